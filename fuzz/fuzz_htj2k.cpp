// The HTJ2K frame decoder (OpenJPH) over arbitrary streams (see FrameCodecFuzz.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FrameCodecFuzz.h"
#include "dicom/CodecModule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // OpenJPH lives in the codec module: without it every signed stream would only fail.
  static const bool ready = [] {
    std::string why;
    if (lumora::CodecModule(why)) return true;
    std::fprintf(stderr, "fuzz_htj2k: %s\n", why.c_str());
    std::abort();
  }();
  (void)ready;
  return FuzzFrameDecoder(lumora::DecodeHtj2kFrame, lumora::kTsHtj2kLossless, data, size);
}
