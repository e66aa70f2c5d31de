// The 3 x 3 filters offered to the user: section [Filters] of "filters.ini" names, under
// the keys "0" .. Number - 1, the sections that define them (Name, Weight and the kernel
// keys read by the pixel map's ApplyFilter).
#pragma once

#include <string>
#include <vector>

namespace lumora {

class IniFile;

struct FilterEntry {
  std::string section;  // what ApplyFilter is given
  std::string name;     // what the list shows: the section's Name, "noname" without one
};

// In file order; entries whose section name has 3 characters or fewer are left out.
std::vector<FilterEntry> ReadFilterList(const IniFile& ini);

}  // namespace lumora
