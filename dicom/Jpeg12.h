// 12-bit DCT JPEG frames (extended process 2/4) through GDCM's 12-bit build of the IJG
// library, the packaged decoder of that precision on the platforms we build on. The library
// lives in the codec module, loaded by the first such frame.
#pragma once

#include <cstdint>
#include <vector>

#include "dicom/DicomCodec.h"
#include "dicom/JpegBaseline.h"

namespace lumora {

// As DecodeJpegBaseline, with samples of two bytes (little-endian, 0..4095).
int DecodeJpeg12(OrveFile& in, std::vector<std::uint8_t>& out, const JpegBaselineOptions& options,
                 JpegBaselineReport& report);

}  // namespace lumora
