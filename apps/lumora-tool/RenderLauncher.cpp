// `lumora-tool render` runs as a program of its own beside this one: painting
// needs Qt, and loading Qt's libraries would double the start-up time of every
// other command (dump, frame, the network commands), which are often run once
// per file.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "apps/lumora-tool/Commands.h"

namespace lumora::tool {

int LaunchRender(const Args& args) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path program = self.parent_path() / "lumora-tool-render";
  std::vector<char*> argv;
  std::string name = "lumora-tool-render";
  argv.push_back(name.data());
  std::vector<std::string> copies(args.begin(), args.end());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  execv(program.c_str(), argv.data());
  std::fprintf(stderr, "lumora-tool render: cannot start %s: %s\n", program.c_str(),
               std::strerror(errno));
  return kExitInput;
}

}  // namespace lumora::tool
