// The RLE Lossless frame decoder over arbitrary streams (see FrameCodecFuzz.h).
#include "FrameCodecFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzFrameDecoder(lumora::DecodeRleFrame, lumora::kTsRle, data, size);
}
