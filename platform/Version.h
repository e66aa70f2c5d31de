// The project's version and the versions of the libraries a program is linked with, as
// `--version` prints them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora {

struct LibraryVersion {
  std::string name;
  std::string version;
};

// The project's version (from the build), e.g. "0.1.0".
std::string_view ProjectVersion();

// "PROGRAM VERSION" on the first line, then one "  library version" line per library.
std::string VersionText(std::string_view program, const std::vector<LibraryVersion>& libraries);

}  // namespace lumora
