// Where the program and its settings live.
#pragma once

#include <filesystem>
#include <string_view>

namespace lumora {

// The folder of the running program (empty when it cannot be told).
std::filesystem::path ProgramFolder();

// The parts a program may look for around itself. A program run from the build tree or a
// portable copy has them all beside it; an installed copy (GNU layout under any prefix)
// keeps each in a folder of its own, found relative to the program's folder.
enum class ProgramPart {
  kHelper,  // lumora-tool's helper programs (libexec/lumora)
  kModule,  // the volume module (lib/lumora)
  kData,    // the help page, the shipped filters.ini and query files (share/lumora)
};

// `name` of that part: beside the program when it is there, else in the part's installed
// folder when it is there; else the path beside the program (for the message that names
// what is missing). `programFolder` defaults to the running program's.
std::filesystem::path FindProgramFile(ProgramPart part, std::string_view name);
std::filesystem::path FindProgramFile(const std::filesystem::path& programFolder, ProgramPart part,
                                      std::string_view name);

// True when the program runs from an installed tree (its data folder is there): such a
// program writes nothing beside itself, even where it may.
bool IsInstalledCopy(const std::filesystem::path& programFolder);

// The user's own configuration folder for this program: $XDG_CONFIG_HOME/lumora, else
// ~/.config/lumora; empty when neither variable is set. Not created here.
std::filesystem::path UserConfigFolder();

// The folder of the settings file: beside the program when the settings file is there or
// that folder is writable (a portable copy, not an installed one), else
// $XDG_CONFIG_HOME/lumora (~/.config/lumora), created on demand.
std::filesystem::path SettingsFolder();
// Overrides the folder (tests, portable use); empty restores the default.
void SetSettingsFolder(const std::filesystem::path& folder);

}  // namespace lumora
