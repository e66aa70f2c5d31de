// A volume module for the tests: exports the four entry points and records every call, in
// order, as a line of the file named by LUMORA_ORVE_RECORD; the slices' values are appended
// to that file name + ".raw". With LUMORA_ORVE_HOLD=S a start returns only after S seconds
// (at most 60), as a window the user keeps open would.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "views/VolumeModuleApi.h"

#define ORVE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int g_width = 0, g_height = 0;

void Record(const char* format, double a = 0, double b = 0, double c = 0, double d = 0,
            double e = 0, double f = 0) {
  const char* path = std::getenv("LUMORA_ORVE_RECORD");
  if (!path) return;
  if (FILE* out = std::fopen(path, "a")) {
    std::fprintf(out, format, a, b, c, d, e, f);
    std::fclose(out);
  }
}

int Hold() {
  if (const char* s = std::getenv("LUMORA_ORVE_HOLD"))
    sleep(unsigned(std::clamp(std::atoi(s), 0, 60)));
  return 0;
}

}  // namespace

ORVE_EXPORT int Orve_InitvtkData(int width, int height, int count, double sx, double sy,
                                 double sz) {
  g_width = width;
  g_height = height;
  Record("init %g %g %g %g %g %g\n", width, height, count, sx, sy, sz);
  return 0;
}

ORVE_EXPORT int Orve_CopyImage(const short* buffer, int index) {
  Record("copy %g\n", index);
  const char* path = std::getenv("LUMORA_ORVE_RECORD");
  if (!path) return 1;
  if (FILE* out = std::fopen((std::string(path) + ".raw").c_str(), "ab")) {
    std::fwrite(buffer, sizeof(short), std::size_t(g_width) * std::size_t(g_height), out);
    std::fclose(out);
  }
  return 0;
}

ORVE_EXPORT int Orve_StartMPR(int mode) {
  Record("mpr %g\n", mode);
  return Hold();
}

ORVE_EXPORT int Orve_StartMIP(int mode) {
  Record("mip %g\n", mode);
  return Hold();
}
