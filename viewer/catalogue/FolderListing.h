// The files a folder load takes: the regular files of a folder (or of the tree below it),
// by path. Entries that are not plain files of the folder are skipped and named with
// their reason, so the list of files not shown accounts for them: symbolic links that lead
// out of the folder (to a file anywhere, /proc included) and special files (devices, pipes,
// sockets), whose reading may never end or reads what the folder's owner never put there.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "viewer/catalogue/LoadRefusal.h"

namespace lumora {

inline constexpr int kRefusedLinkOutside = 617;
inline constexpr int kRefusedSpecialFile = 618;

struct FolderListing {
  std::vector<std::string> files;  // sorted by path
  std::vector<std::pair<std::string, LoadRefusal>> skipped;
};

// The folder's own entries, or with `tree` every entry below it (links to folders are not
// followed, so a loop of links cannot make the walk endless). Links that stay inside the
// folder are listed as files. A folder that cannot be read lists nothing.
FolderListing ListFolder(const std::string& folder, bool tree);

}  // namespace lumora
