// The scout command as its own program (see lumora-tool/RenderLauncher.cpp).
#include <cstdio>
#include <exception>
#include <new>

#include "apps/lumora-tool/ScoutCommand.h"

// Args holds the arguments after the program name, which is what the commands take.
int main(int argc, char** argv) {
  lumora::tool::Args args(argv + 1, argv + argc);
  try {
    return lumora::tool::Scout(args);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "lumora-tool scout: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumora-tool scout: %s\n", e.what());
  }
  // Reached only after an exception, which is reported as unreadable input (status 2).
  return lumora::tool::kExitInput;
}
