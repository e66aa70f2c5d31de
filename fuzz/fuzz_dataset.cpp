// Reads a data set from arbitrary bytes as a file image (with or without
// preamble), then writes what was read back in both encodings.
#include <cstddef>
#include <cstdint>

#include "dicom/DicomCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumora::DicomCodec codec;
  auto ds = codec.ReadMemory(data, size, true);
  if (!ds) return 0;
  lumora::DICOMObject copy(*ds);
  lumora::MemoryBuffer sink(std::vector<std::uint8_t>{});
  codec.EncodeExplicit(*ds, sink);
  sink.DiscardOutput();
  codec.EncodeImplicit(copy, sink);
  return 0;
}
