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
  fs::path base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    base = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    base = fs::path(h) / ".config";
  else
    base = fs::temp_directory_path();
  fs::path folder = base / "lumora";
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

void SetSettingsFolder(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(gMutex);
  gOverride = folder;
}

}  // namespace lumora
