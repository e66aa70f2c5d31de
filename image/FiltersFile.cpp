#include "image/FiltersFile.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "filters.ini";

struct Folders {
  fs::path program, user;
  bool overridden = false;
  bool programWritable = true;
};

Folders& Override() {
  static Folders folders;
  return folders;
}

// The shipped file: beside the program, or in an installed copy's data folder.
fs::path ShippedFile() {
  if (Override().overridden)
    return Override().program.empty() ? fs::path() : Override().program / kFileName;
  return FindProgramFile(ProgramPart::kData, kFileName);
}

// The shipped file may take the user's presets only in a portable copy, where it lies
// beside the program; an installed copy's data folder is never written.
bool ShippedFileWritable(const fs::path& shipped) {
  if (Override().overridden) return Override().programWritable;
  return shipped.parent_path() == ProgramFolder() && !IsInstalledCopy(ProgramFolder());
}

fs::path UserDir() {
  return Override().overridden ? Override().user : UserConfigFolder();
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}

}  // namespace

void SetFiltersFolders(fs::path programFolder, fs::path userFolder, bool programWritable) {
  Folders& f = Override();
  f.programWritable = programWritable;
  f.overridden = !programFolder.empty() || !userFolder.empty();
  f.program = std::move(programFolder);
  f.user = std::move(userFolder);
}

fs::path FiltersFileToRead() {
  const fs::path user = UserDir().empty() ? fs::path() : UserDir() / kFileName;
  if (Exists(user)) return user;
  return ShippedFile();
}

fs::path FiltersFileToWrite() {
  const fs::path userDir = UserDir();
  const fs::path user = userDir.empty() ? fs::path() : userDir / kFileName;
  if (Exists(user)) return user;
  const fs::path program = ShippedFile();
  const fs::path programDir = program.parent_path();
  // The file is replaced whole through a temporary file beside it: the folder must be
  // writable, and the file itself when it is there.
  if (!programDir.empty() && ShippedFileWritable(program) &&
      access(programDir.c_str(), W_OK) == 0 &&
      (!Exists(program) || access(program.c_str(), W_OK) == 0))
    return program;
  if (userDir.empty()) return {};
  std::error_code ec;
  fs::create_directories(userDir, ec);
  if (Exists(program)) {
    fs::copy_file(program, user, fs::copy_options::skip_existing, ec);
    if (ec) {
      DebugLog("Cannot copy " + program.string() + " to " + user.string() + ": " + ec.message());
      return {};
    }
  }
  DebugLog("The shipped " + program.string() + " is not written; presets go to " + user.string());
  return user;
}

FilterKernel ReadFilterKernel(const IniFile& ini, std::string_view section) {
  FilterKernel f;
  // A present key whose text is no number reads as the fallback whatever it is; two
  // different fallbacks tell it from a key that holds that number.
  auto read = [&](const std::string& key, int fallback) {
    const int a = ini.ReadInteger(section, key, fallback);
    if (a == fallback && ini.HasKey(section, key) &&
        ini.ReadInteger(section, key, fallback + 1) != a)
      DebugLog(ini.Path().string() + ": [" + std::string(section) + "] " + key +
               " is not a number; " + std::to_string(fallback) + " is used");
    return a;
  };
  if (!ini.HasSection(section))
    DebugLog(ini.Path().string() + ": no filter section [" + std::string(section) +
             "]; the default kernel is used");
  f.weight = read("Weight", 1);
  if (f.weight == 0) f.weight = 1;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      f.k[r][c] = read("0" + std::to_string(c) + "0" + std::to_string(r), 1);
  return f;
}

}  // namespace lumora
