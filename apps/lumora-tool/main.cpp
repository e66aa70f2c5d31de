// lumora-tool: the toolkit's command line.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "apps/lumora-tool/Commands.h"
#include "apps/lumora-tool/DicomdirCommand.h"
#include "dicom/CodecVersions.h"
#include "dicom/MovieFile.h"
#include "platform/Version.h"

namespace {

// One entry of the dispatch table: `name` is compared exactly with the first argument, `run`
// receives the remaining arguments and returns the process's exit status, and `usage` is printed
// by both Usage and Help.
struct Command {
  std::string_view name;
  int (*run)(const lumora::tool::Args&);
  std::string_view usage;
  std::string_view what;  // one line for --help (and so the manual page)
};

// This order is the order of the usage listing and of --help. Lookup in main is a linear scan, so
// with two entries of the same name only the first could ever run. An entry added here is both
// dispatched and listed with no other change.
constexpr Command kCommands[] = {
    {"dump", lumora::tool::Dump, "dump FILE... [--json]",
     "every element of each file; --json: the DICOM JSON model"},
    {"demo", lumora::tool::Demo, "demo OUT.dcm", "writes a small synthetic image"},
    {"frame", lumora::tool::Frame, "frame FILE... [--frame N|all] --raw OUT",
     "the samples of a frame, native or decoded, little-endian"},
    {"echo", lumora::tool::Echo, "echo HOST PORT [--aet A] [--aec C] [--timeout S]",
     "C-ECHO to a DICOM peer"},
    {"store", lumora::tool::Store, "store HOST PORT FILE... [--aet A] [--aec C] [--timeout S]",
     "C-STORE of files to a DICOM peer"},
    {"scp", lumora::tool::Scp,
     "scp --port P --out DIR [--aet A] [--timeout S] [--bind ADDRESS] [--calling AE]... "
     "[--max-associations N] [--association-limit S] [--min-rate B] [--max-dataset MB]",
     "accepts C-ECHO and C-STORE, writes what it receives into DIR"},
    {"find", lumora::tool::Find,
     "find HOST PORT [--aet A] [--aec C] --level STUDY|SERIES|IMAGE [--model study|patient] "
     "[--timeout S] [--max-answers N] [--max-mb MB] [--max-seconds S] [--max-dataset MB] "
     "KEY=VALUE... [--json]",
     "C-FIND: the matches of a query, one line each or as DICOM JSON"},
    {"move", lumora::tool::Move,
     "move HOST PORT [--aet A] [--aec C] --dest AE [--port P --out DIR] [--model study|patient] "
     "[--timeout S] [--max-files N] [--max-answers N] [--max-mb MB] [--max-seconds S] "
     "[--max-dataset MB] QueryRetrieveLevel=L KEY=VALUE...",
     "C-MOVE to DEST, received here into DIR when --out is given"},
    {"get", lumora::tool::Get,
     "get HOST PORT [--aet A] [--aec C] --out DIR [--model study|patient] [--timeout S] "
     "[--max-files N] [--max-answers N] [--max-mb MB] [--max-seconds S] [--max-dataset MB] "
     "QueryRetrieveLevel=L KEY=VALUE...",
     "C-GET: the node sends the instances back on the same association into DIR"},
    {"render", lumora::tool::LaunchRender,
     "render FILE [--frame N] [--size WxH] [--window W,C] [--rotate cw|ccw] [--flip h|v] "
     "[--captions] [--pstate PR] [--no-rulers] [--out PNG]",
     "paints one viewer cell into a PNG"},
    {"measure", lumora::tool::LaunchMeasure,
     "measure FILE [--frame N] SHAPE... [--json]   (SHAPE: --distance|--rect|--ellipse "
     "x0,y0,x1,y1, "
     "--angle vx,vy,ax,ay,bx,by, --polygon x,y,x,y,x,y,...)",
     "what the viewer's measurement labels show"},
    {"report", lumora::tool::LaunchReport, "report FILE [--html]",
     "a structured report as the report window shows it"},
    {"scout", lumora::tool::LaunchScout, "scout SCOUT_FILE SLICE_FILE...",
     "each slice's reference line on the scout image"},
    {"dicomdir", lumora::tool::Dicomdir,
     "dicomdir PATH [--patient-name P] [--patient-id I] [--date-from D] [--date-to D] "
     "[--modalities CT\\MR] [--no-icons] [--all]",
     "the study browser's tables of a DICOMDIR, tab-separated"},
};

// Used when no command is given or the name matches no entry. It writes to stderr and returns
// kExitUsage, which is status 1 in the help text. `%.*s` with an explicit length is needed because
// a string_view's data is not guaranteed to end in a null character.
int Usage() {
  std::fprintf(stderr, "usage: lumora-tool COMMAND ...\n");
  for (const Command& c : kCommands)
    std::fprintf(stderr, "  lumora-tool %.*s\n", int(c.usage.size()), c.usage.data());
  return lumora::tool::kExitUsage;
}

// Unlike Usage, this writes to stdout and returns success. Each command takes two lines: its
// usage, then its one-line description indented below it.
int Help() {
  std::printf(
      "Usage: lumora-tool COMMAND [ARGUMENTS...]\n"
      "The command line over Lumora's DICOM toolkit: reads, decodes, paints and measures DICOM\n"
      "files as the viewer does, and talks to DICOM peers.\n\n"
      "Commands:\n");
  for (const Command& c : kCommands)
    std::printf("  %.*s\n      %.*s\n", int(c.usage.size()), c.usage.data(), int(c.what.size()),
                c.what.data());
  std::printf(
      "\nOptions:\n"
      "  --help     print this help and exit\n"
      "  --version  print the version and those of the libraries in use, and exit\n\n"
      "Exit status: 0 done, 1 wrong usage, 2 input that cannot be read or is not supported.\n");
  return lumora::tool::kExitOk;
}

// The codec libraries come first and the movie libraries after them. The movie entries are moved
// into the same list before one text is formatted from it.
int Version() {
  std::vector<lumora::LibraryVersion> libraries = lumora::CodecLibraryVersions();
  for (lumora::LibraryVersion& l : lumora::MovieLibraryVersions())
    libraries.push_back(std::move(l));
  std::fputs(lumora::VersionText("lumora-tool", libraries).c_str(), stdout);
  return lumora::tool::kExitOk;
}

}  // namespace

// --help and --version are recognised only as the first argument, so "lumora-tool dump --help"
// hands "--help" to the dump command.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string_view name = argv[1];
  if (name == "--help") return Help();
  if (name == "--version") return Version();
  for (const Command& c : kCommands) {
    if (c.name != name) continue;
    // The command name itself is left out: for "lumora-tool dump a.dcm" Args holds only "a.dcm",
    // and it is empty when only the name is given.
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
  // Reached only when no table entry has the given name.
  return Usage();
}
