/*
 * Finds the running program through /proc/self/exe and resolves helper, module and data files
 * either beside it or in installed folders given by build-time relative paths. SettingsFolder
 * tries these in order: an override guarded by gMutex; the program folder if it holds lumora.ini
 * or is writable and not an installed copy; the user config folder; a temp folder. It creates the
 * last two.
 */
#include "platform/Folders.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/BuildInfo.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {
std::mutex gMutex;
fs::path gOverride;
}  // namespace

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Returns an empty path when the link cannot be read. Callers treat empty as "folder unknown".
  return ec ? fs::path() : exe.parent_path();
}

namespace {

// Each part's installed folder relative to the programs' folder.
struct PartFolder {
  ProgramPart part;
  const char* fromPrograms;
};
constexpr PartFolder kPartFolders[] = {
    {ProgramPart::kHelper, build::kHelpersFromPrograms},
    {ProgramPart::kModule, build::kModulesFromPrograms},
    {ProgramPart::kData, build::kDataFromPrograms},
};

fs::path InstalledFolder(const fs::path& programFolder, ProgramPart part) {
  for (const PartFolder& f : kPartFolders)
    if (f.part == part) return (programFolder / f.fromPrograms).lexically_normal();
  return {};
}

}  // namespace

fs::path FindProgramFile(const fs::path& programFolder, ProgramPart part, std::string_view name) {
  const fs::path beside = programFolder / name;
  std::error_code ec;
  // With an empty programFolder, `beside` is just the bare name, a relative path, returned without
  // any check.
  if (programFolder.empty() || fs::exists(beside, ec)) return beside;
  const fs::path installed = InstalledFolder(programFolder, part) / name;
  // Falls back to `beside` so a caller's message can name the missing file.
  return fs::exists(installed, ec) ? installed : beside;
}

fs::path FindProgramFile(ProgramPart part, std::string_view name) {
  return FindProgramFile(ProgramFolder(), part, name);
}

bool IsInstalledCopy(const fs::path& programFolder) {
  if (programFolder.empty()) return false;
  std::error_code ec;
  const fs::path data = InstalledFolder(programFolder, ProgramPart::kData);
  // Counts as installed only when the data folder exists and is a different folder from the
  // program's own. A mapping that resolves to the program folder itself does not count.
  return fs::is_directory(data, ec) && !fs::equivalent(data, programFolder, ec);
}

fs::path UserConfigFolder() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return fs::path(x) / "lumora";
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".config" / "lumora";
  return {};
}

fs::path SettingsFolder() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // The lock covers only the override check. The filesystem probing below runs unlocked.
    if (!gOverride.empty()) return gOverride;
  }
  fs::path program = ProgramFolder();
  if (!program.empty()) {
    std::error_code ec;
    if (fs::exists(program / "lumora.ini", ec) ||
        (access(program.c_str(), W_OK) == 0 && !IsInstalledCopy(program)))
      return program;
  }
  fs::path folder = UserConfigFolder();
  if (folder.empty()) folder = fs::temp_directory_path() / "lumora";
  std::error_code ec;
  // A creation failure is swallowed through `ec`, and the folder is returned anyway.
  fs::create_directories(folder, ec);
  return folder;
}

void SetSettingsFolder(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(gMutex);
  gOverride = folder;
}

}  // namespace lumora
