// The JPEG family entry over arbitrary streams: the frame marker choice and the 8-bit,
// 12-bit and lossless decoders behind it (see FrameCodecFuzz.h).
#include "FrameCodecFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzFrameDecoder(lumora::DecodeJpegFamilyFrame, lumora::kTsJpegExtended, data, size);
}
