// Feeds arbitrary bytes as a file image to the image file scan, the header read and the
// frame reads (native, baseline JPEG, lossless JPEG, JPEG 2000). Nothing may read outside
// the image, a failed read must leave no bytes behind, and a native frame, when read, must
// have the length the index gives it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dicom/DicomCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> image(data, data + size);
  std::FILE* f = fmemopen(image.data(), image.size(), "rb");
  if (!f) return 0;
  lumora::DicomCodec codec;
  const int frames = codec.ScanFile(f);
  codec.ReadHeader(f, false);
  const lumora::ImageIndex& ix = codec.Index();
  std::vector<std::uint8_t> frame;
  for (int i : {0, 1, frames - 1, frames}) {
    const int r = codec.ReadFrame(f, i, frame);
    if (r != 0 && !frame.empty()) std::abort();
    if (r == 0 && ix.frameLength != -1 && std::int64_t(frame.size()) != ix.frameLength)
      std::abort();
    if (r == 0 && (i < 0 || i >= frames)) std::abort();
  }
  std::fclose(f);
  return 0;
}
