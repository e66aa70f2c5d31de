/*
 * Builds the --version text from the build's version and the caller's library list.
 */
#include "platform/Version.h"

#include "platform/BuildInfo.h"

namespace lumora {

std::string_view ProjectVersion() {
  return build::kVersion;
}

std::string VersionText(std::string_view program, const std::vector<LibraryVersion>& libraries) {
  // Each line ends with a newline, the last one too.
  std::string text = std::string(program) + " " + std::string(ProjectVersion()) + "\n";
  for (const LibraryVersion& l : libraries) text += "  " + l.name + " " + l.version + "\n";
  return text;
}

}  // namespace lumora
