#include "platform/Version.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

#include "platform/BuildInfo.h"

namespace lumora {

namespace {

std::string DottedVersion(unsigned v) {
  return std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) + "." +
         std::to_string(AV_VERSION_MICRO(v));
}

}  // namespace

std::string_view ProjectVersion() {
  return build::kVersion;
}

std::vector<LibraryVersion> MovieLibraryVersions() {
  // The versions of the libraries loaded at run time, which may be newer than the headers.
  return {
      {"FFmpeg", av_version_info()},
      {"libavcodec", DottedVersion(avcodec_version())},
      {"libavformat", DottedVersion(avformat_version())},
      {"libswscale", DottedVersion(swscale_version())},
  };
}

std::string VersionText(std::string_view program, const std::vector<LibraryVersion>& libraries) {
  std::string text = std::string(program) + " " + std::string(ProjectVersion()) + "\n";
  for (const LibraryVersion& l : libraries) text += "  " + l.name + " " + l.version + "\n";
  return text;
}

}  // namespace lumora
