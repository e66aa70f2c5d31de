// lumora-tool: the toolkit's command line.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "apps/lumora-tool/Commands.h"
#include "apps/lumora-tool/DicomdirCommand.h"

namespace {

struct Command {
  std::string_view name;
  int (*run)(const lumora::tool::Args&);
  std::string_view usage;
};

constexpr Command kCommands[] = {
    {"dump", lumora::tool::Dump, "dump FILE... [--json]"},
    {"demo", lumora::tool::Demo, "demo OUT.dcm"},
    {"frame", lumora::tool::Frame, "frame FILE... [--frame N|all] --raw OUT"},
    {"echo", lumora::tool::Echo, "echo HOST PORT [--aet A] [--aec C] [--timeout S]"},
    {"store", lumora::tool::Store, "store HOST PORT FILE... [--aet A] [--aec C] [--timeout S]"},
    {"scp", lumora::tool::Scp, "scp --port P --out DIR [--aet A] [--timeout S]"},
    {"find", lumora::tool::Find,
     "find HOST PORT [--aet A] [--aec C] --level STUDY|SERIES|IMAGE [--model study|patient] "
     "[--timeout S] KEY=VALUE... [--json]"},
    {"move", lumora::tool::Move,
     "move HOST PORT [--aet A] [--aec C] --dest AE [--port P --out DIR] [--model study|patient] "
     "[--timeout S] QueryRetrieveLevel=L KEY=VALUE..."},
    {"get", lumora::tool::Get,
     "get HOST PORT [--aet A] [--aec C] --out DIR [--model study|patient] [--timeout S] "
     "QueryRetrieveLevel=L KEY=VALUE..."},
    {"render", lumora::tool::LaunchRender,
     "render FILE [--frame N] [--size WxH] [--window W,C] [--rotate cw|ccw] [--flip h|v] "
     "[--captions] [--pstate PR] [--no-rulers] [--out PNG]"},
    {"measure", lumora::tool::LaunchMeasure,
     "measure FILE [--frame N] SHAPE... [--json]   (SHAPE: --distance|--rect|--ellipse "
     "x0,y0,x1,y1, "
     "--angle vx,vy,ax,ay,bx,by, --polygon x,y,x,y,x,y,...)"},
    {"report", lumora::tool::LaunchReport, "report FILE [--html]"},
    {"scout", lumora::tool::LaunchScout, "scout SCOUT_FILE SLICE_FILE..."},
    {"dicomdir", lumora::tool::Dicomdir,
     "dicomdir PATH [--patient-name P] [--patient-id I] [--date-from D] [--date-to D] "
     "[--modalities CT\\MR] [--no-icons] [--all]"},
};

int Usage() {
  std::fprintf(stderr, "usage: lumora-tool COMMAND ...\n");
  for (const Command& c : kCommands)
    std::fprintf(stderr, "  lumora-tool %.*s\n", int(c.usage.size()), c.usage.data());
  return lumora::tool::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string_view name = argv[1];
  for (const Command& c : kCommands) {
    if (c.name != name) continue;
    lumora::tool::Args args(argv + 2, argv + argc);
    try {
      return c.run(args);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "lumora-tool %s: out of memory\n", argv[1]);
      return lumora::tool::kExitInput;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "lumora-tool %s: %s\n", argv[1], e.what());
      return lumora::tool::kExitInput;
    }
  }
  return Usage();
}
