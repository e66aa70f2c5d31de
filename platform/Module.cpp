#include "platform/Module.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/BuildInfo.h"
#include "platform/Folders.h"

namespace lumora {

namespace {

struct Opened {
  void* handle = nullptr;
  std::string error;
};

std::mutex gMutex;
// One entry per module file: a module that failed to open is not tried again, so a
// missing one costs one look, and its reason is given to every caller.
std::map<std::string, Opened, std::less<>> gModules;

// Beside the program, else in the module folder of an installed copy, seen from the
// programs' folder or from the helper programs' one.
std::filesystem::path ModulePath(std::string_view name) {
  const std::filesystem::path found = FindProgramFile(ProgramPart::kModule, name);
  std::error_code ec;
  if (std::filesystem::exists(found, ec)) return found;
  const std::filesystem::path fromHelpers =
      (ProgramFolder() / build::kModulesFromHelpers / name).lexically_normal();
  return std::filesystem::exists(fromHelpers, ec) ? fromHelpers : found;
}

}  // namespace

void* ModuleEntry(std::string_view name, const char* entry, std::string& error) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gModules.find(name);
  if (it == gModules.end()) {
    Opened opened;
    const std::string path = ModulePath(name).string();
    // Never unloaded: the objects it makes outlive any caller's handle.
    opened.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!opened.handle) {
      const char* why = dlerror();
      opened.error = "cannot load the module " + path + " (" + (why ? why : "unknown reason") + ")";
    }
    it = gModules.emplace(std::string(name), std::move(opened)).first;
  }
  if (!it->second.handle) {
    error = it->second.error;
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(it->second.handle, entry);
  if (!symbol) error = "the module " + std::string(name) + " has no entry " + entry;
  return symbol;
}

}  // namespace lumora
