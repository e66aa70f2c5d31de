// "filters.ini": the units list, the window presets, the filter list and one section per
// 3 x 3 filter. The program's copy sits beside the program; when that folder cannot be
// written (an installed program, a disc) the presets go to a copy in the user's config
// folder, which is then read first so that nothing written there is lost.
#pragma once

#include <filesystem>
#include <string_view>

namespace lumora {

class IniFile;

// The copy to read: the user's when it exists, else the one beside the program (which
// may be missing: a missing file has no keys).
std::filesystem::path FiltersFileToRead();
// The copy to write: the user's when it exists; else the program's when its folder is
// writable; else a new user copy, seeded with the program's file so that its filters,
// units and presets carry over. Empty when no copy can be made.
std::filesystem::path FiltersFileToWrite();
// Tests: the program folder and the user's config folder to use instead (empty paths
// restore the real ones); `programWritable` false makes the program folder count as
// read-only even for a user who may write everywhere.
void SetFiltersFolders(std::filesystem::path programFolder, std::filesystem::path userFolder,
                       bool programWritable = true);

// One 3 x 3 filter: k[r][c] weighs the neighbour at row offset r - 1 and column offset c - 1.
struct FilterKernel {
  int weight = 1;
  int k[3][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
};
// The filter of section `section`: `Weight` (default 1, 0 read as 1) and the keys "0C0R".
// Missing keys take the default; a key that is not a number takes it too, with a log line
// naming the file, the section and the key.
FilterKernel ReadFilterKernel(const IniFile& ini, std::string_view section);

}  // namespace lumora
