// The versions of the frame decoders' libraries, for `--version`.
#pragma once

#include <vector>

#include "platform/Version.h"

namespace lumora {

// libjpeg-turbo, the 12-bit IJG build, OpenJPEG, CharLS, OpenJPH and zlib; run-time
// versions where the library can tell them, else those of its headers.
std::vector<LibraryVersion> CodecLibraryVersions();

}  // namespace lumora
