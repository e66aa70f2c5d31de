// The JPEG-LS frame decoder (CharLS) over arbitrary streams (see FrameCodecFuzz.h).
#include "FrameCodecFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzFrameDecoder(lumora::DecodeJpegLsFrame, lumora::kTsJpegLsLossless, data, size);
}
