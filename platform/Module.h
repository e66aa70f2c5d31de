// Parts of the program kept in shared modules beside it (lib/lumora when installed) and
// opened on first use: the libraries behind them (FFmpeg's codec stack, the rarely met
// image codecs) then cost nothing to a command that never needs them.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

// The entry point a module exports with C linkage, `entry`, from the module file `name`
// (looked for as FindProgramFile(ProgramPart::kModule, name) says, and in an installed
// copy also from lumora-tool's helper folder). The module is opened
// once and stays loaded; later calls return the same entry. nullptr when the file is
// missing or the entry is not in it; `error` then says why, naming the file.
void* ModuleEntry(std::string_view name, const char* entry, std::string& error);

}  // namespace lumora
