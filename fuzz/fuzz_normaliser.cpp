// Deflated and big endian data sets: the first byte picks the encoding, the rest is the
// data set. The little endian result, when there is one, must parse without reading
// outside itself, and a failure must say why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dicom/Buffer.h"
#include "dicom/DICOMObject.h"
#include "dicom/DataSetNormaliser.h"
#include "dicom/DicomCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<std::uint8_t> out;
  std::string why;
  const int r = (data[0] & 1) ? lumora::InflateDataSet(data + 1, size - 1, out, why)
                              : lumora::BigEndianToLittle(data + 1, size - 1, out, why);
  if (r != 0) {
    if (why.empty() || !out.empty()) std::abort();
    return 0;
  }
  if (out.size() > 64u << 20) return 0;
  lumora::MemoryBuffer in(out.data(), out.size());
  lumora::DICOMObject ds(false);
  lumora::DicomCodec codec;
  codec.DecodeExplicit(in, &ds, 0);
  return 0;
}
