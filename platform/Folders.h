// Where the program and its settings live.
#pragma once

#include <filesystem>

namespace lumora {

// The folder of the running program (empty when it cannot be told).
std::filesystem::path ProgramFolder();

// The folder of the settings file: beside the program when the settings file
// is there or that folder is writable, else $XDG_CONFIG_HOME/lumora
// (~/.config/lumora), created on demand.
std::filesystem::path SettingsFolder();
// Overrides the folder (tests, portable use); empty restores the default.
void SetSettingsFolder(const std::filesystem::path& folder);

}  // namespace lumora
