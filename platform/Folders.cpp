#include "platform/Folders.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace lumora {

namespace fs = std::filesystem;

namespace {
std::mutex gMutex;
fs::path gOverride;
}  // namespace

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

fs::path UserConfigFolder() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return fs::path(x) / "lumora";
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".config" / "lumora";
  return {};
}

fs::path SettingsFolder() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gOverride.empty()) return gOverride;
  }
  fs::path program = ProgramFolder();
  if (!program.empty()) {
    std::error_code ec;
    if (fs::exists(program / "lumora.ini", ec) || access(program.c_str(), W_OK) == 0)
      return program;
  }
  fs::path folder = UserConfigFolder();
  if (folder.empty()) folder = fs::temp_directory_path() / "lumora";
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

void SetSettingsFolder(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(gMutex);
  gOverride = folder;
}

}  // namespace lumora
