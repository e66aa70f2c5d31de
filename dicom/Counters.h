// Persistent decimal counters ("uid.txt", "nextid.txt") used to build UIDs and
// identifiers. They live beside the settings file.
#pragma once

#include <filesystem>
#include <string>

namespace lumora {

// The folder of the settings file: beside the program when the settings file
// is there or that folder is writable, else $XDG_CONFIG_HOME/lumora
// (~/.config/lumora), created on demand.
std::filesystem::path SettingsFolder();
// Overrides the folder (tests, portable use); empty restores the default.
void SetSettingsFolder(const std::filesystem::path& folder);

// Reads the counter file, adds one, writes it back and returns the new value.
// A file without a number counts as 1; when the file cannot be read, the last
// value handled by any counter in this run is used (0 at start).
long NextCounterValue(const std::string& fileName);

inline constexpr const char* kUidCounterFile = "uid.txt";
inline constexpr const char* kIdCounterFile = "nextid.txt";

}  // namespace lumora
