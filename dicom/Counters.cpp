/*
 * Keeps counters as decimal text files in the settings folder, each update reading, adding to and
 * rewriting the file under one mutex for the whole process.
 */
#include "dicom/Counters.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/Folders.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {
std::mutex gMutex;
fs::path gOverride;
long gLastValue = 0;

}  // namespace

long NextCounterValue(const std::string& fileName) {
  return AddToCounter(fileName, 1);
}

long AddToCounter(const std::string& fileName, long amount) {
  fs::path path = SettingsFolder() / fileName;
  std::lock_guard<std::mutex> lock(gMutex);
  // gLastValue is shared by all counter files and is used only when the file cannot be opened for
  // reading.
  long value = gLastValue;
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    long read = 0;
    // An existing file without a number reads as 1, so incrementing it gives 2.
    value = std::fscanf(f, "%ld", &read) == 1 ? read : 1;
    std::fclose(f);
  }
  value += amount;
  if (std::FILE* f = std::fopen(path.c_str(), "w")) {
    std::fprintf(f, "%ld", value);
    std::fclose(f);
  }
  gLastValue = value;
  return value;
}

}  // namespace lumora
