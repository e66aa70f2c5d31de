/*
 * Reads the user's filter list from the INI file. The count comes from [Filters] Number and is
 * reset to zero, with a log line, when it lies outside 0 to 1000. The section names are then read
 * from the keys "0" up to the count.
 */
#include "measure/FilterList.h"

#include "platform/DebugLog.h"
#include "platform/IniFile.h"

namespace lumora {

namespace {

constexpr int kMaxFilters = 1000;

// Characters, not bytes: a short accented name is still short.
std::size_t Utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::vector<FilterEntry> ReadFilterList(const IniFile& ini) {
  std::vector<FilterEntry> out;
  int n = ini.ReadInteger("Filters", "Number", 0);
  if (n < 0 || n > kMaxFilters) {
    DebugLog(ini.Path().string() + ": [Filters] Number " + std::to_string(n) + " is out of range");
    n = 0;
  }
  for (int i = 0; i < n; ++i) {
    std::string section = ini.ReadString("Filters", std::to_string(i), "");
    // A missing key, or a short name, skips only that index, and the later keys are still read.
    if (Utf8Length(section) <= 3) continue;
    std::string name = ini.ReadString(section, "Name", "noname");
    out.push_back({std::move(section), std::move(name)});
  }
  return out;
}

}  // namespace lumora
