// Persistent decimal counters ("uid.txt", "nextid.txt") used to build UIDs and
// identifiers. They live beside the settings file.
#pragma once

#include <filesystem>
#include <string>

#include "platform/Folders.h"

namespace lumora {

// Reads the counter file, adds one, writes it back and returns the new value.
// A file without a number counts as 1; when the file cannot be read, the last
// value handled by any counter in this run is used (0 at start).
long NextCounterValue(const std::string& fileName);
// The same with `amount` added instead of one: n calls of NextCounterValue
// in one file update.
long AddToCounter(const std::string& fileName, long amount);

inline constexpr const char* kUidCounterFile = "uid.txt";
inline constexpr const char* kIdCounterFile = "nextid.txt";

}  // namespace lumora
