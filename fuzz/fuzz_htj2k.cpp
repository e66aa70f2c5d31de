// The HTJ2K frame decoder (OpenJPH) over arbitrary streams (see FrameCodecFuzz.h).
#include "FrameCodecFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzFrameDecoder(lumora::DecodeHtj2kFrame, lumora::kTsHtj2kLossless, data, size);
}
