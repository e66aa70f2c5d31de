// Why a file given to the viewer shows no image: what the window's status line counts and
// its list of files not shown says, in the interface language of the moment.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

// Entries of the text table that name a reason (%1: the detail).
inline constexpr int kRefusedNotFound = 606;
inline constexpr int kRefusedNotImage = 607;
inline constexpr int kRefusedPicture = 609;
inline constexpr int kRefusedTransferSyntax = 610;
inline constexpr int kRefusedNotDicom = 611;
inline constexpr int kRefusedNotOnDisc = 612;
inline constexpr int kRefusedMovieUnreadable = 750;

struct LoadRefusal {
  int text = 0;        // the entry of the reason; 0 when `detail` is the whole reason
  std::string detail;  // what the entry's %1 stands for, or the loader's own words
  bool Refused() const { return text != 0 || !detail.empty(); }
};

// The reason as the user reads it now.
std::string RefusalText(const LoadRefusal& refusal);

// A transfer syntax by its name and UID ("RLE Lossless (1.2.840.10008.1.2.5)"), or by its
// UID alone when it is not one of the well-known ones.
std::string TransferSyntaxLabel(std::string_view uid);

}  // namespace lumora
