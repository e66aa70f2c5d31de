// `lumora-tool render`, `measure`, `report` and `scout` run as programs of their own
// beside this one (or, installed, in its helper folder, libexec/lumora): they load images or
// reports as the viewer does, which needs Qt, and loading Qt's libraries would double the start-up
// time of every other command (dump, frame, the network commands), which are often run once per
// file.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "apps/lumora-tool/Commands.h"
#include "platform/Folders.h"

namespace lumora::tool {

namespace {

int Launch(const std::string& command, const Args& args) {
  std::string name = "lumora-tool-" + command;
  const std::filesystem::path program = FindProgramFile(ProgramPart::kHelper, name);
  std::vector<char*> argv;
  argv.push_back(name.data());
  std::vector<std::string> copies(args.begin(), args.end());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  execv(program.c_str(), argv.data());
  std::fprintf(stderr, "lumora-tool %s: cannot start %s: %s\n", command.c_str(), program.c_str(),
               std::strerror(errno));
  return kExitInput;
}

}  // namespace

int LaunchRender(const Args& args) {
  return Launch("render", args);
}
int LaunchMeasure(const Args& args) {
  return Launch("measure", args);
}
int LaunchReport(const Args& args) {
  return Launch("report", args);
}
int LaunchScout(const Args& args) {
  return Launch("scout", args);
}

}  // namespace lumora::tool
