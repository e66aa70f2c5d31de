#include "dicom/CodecVersions.h"

#include <charls/charls.h>
#include <openjpeg.h>
#include <openjph/ojph_version.h>
#include <zlib.h>

#include <cstdio>
#include <string>

extern "C" {
#include <jpeglib.h>

#include "gdcmjpeg/jversion.h"
}

namespace lumora {

namespace {

std::string Dotted(int major, int minor, int patch) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// The 12-bit build's version text is "6b  27-Mar-1998": the release is its first word.
std::string FirstWord(std::string_view text) {
  return std::string(text.substr(0, text.find(' ')));
}

}  // namespace

std::vector<LibraryVersion> CodecLibraryVersions() {
  // libjpeg-turbo's and OpenJPH's APIs have no version call: their headers tell.
  constexpr int kTurbo = LIBJPEG_TURBO_VERSION_NUMBER;
  return {
      {"libjpeg-turbo", Dotted(kTurbo / 1000000, kTurbo / 1000 % 1000, kTurbo % 1000)},
      {"IJG libjpeg 12-bit", FirstWord(JVERSION)},
      {"OpenJPEG", opj_version()},
      {"CharLS", charls_get_version_string()},
      {"OpenJPH", Dotted(OPENJPH_VERSION_MAJOR, OPENJPH_VERSION_MINOR, OPENJPH_VERSION_PATCH)},
      {"zlib", zlibVersion()},
  };
}

}  // namespace lumora
