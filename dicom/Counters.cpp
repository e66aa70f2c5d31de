#include "dicom/Counters.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace lumora {

namespace fs = std::filesystem;

namespace {
std::mutex gMutex;
fs::path gOverride;
long gLastValue = 0;

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}
}  // namespace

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

long NextCounterValue(const std::string& fileName) {
  fs::path path = SettingsFolder() / fileName;
  std::lock_guard<std::mutex> lock(gMutex);
  long value = gLastValue;
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    long read = 0;
    value = std::fscanf(f, "%ld", &read) == 1 ? read : 1;
    std::fclose(f);
  }
  ++value;
  if (std::FILE* f = std::fopen(path.c_str(), "w")) {
    std::fprintf(f, "%ld", value);
    std::fclose(f);
  }
  gLastValue = value;
  return value;
}

}  // namespace lumora
