// Feeds arbitrary bytes to the lossless JPEG decoder: it must never read outside the input,
// and an image, when one results, must have the size its header announces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dicom/LosslessJPEG.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumora::LosslessJPEG decoder;
  const std::vector<std::uint8_t> image = decoder.Decode(data, size);
  if (!image.empty()) {
    const std::size_t expected = static_cast<std::size_t>(decoder.Width()) * decoder.Height() *
                                 decoder.Components() * (decoder.Precision() <= 8 ? 1 : 2);
    if (image.size() != expected) std::abort();
  } else if (decoder.ErrorCode() == 0) {
    std::abort();  // no image must always come with a reason
  }
  return 0;
}
