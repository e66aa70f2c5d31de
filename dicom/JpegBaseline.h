// Baseline (and other 8-bit DCT) JPEG frames through libjpeg-turbo.
#pragma once

#include <cstdint>
#include <vector>

#include "dicom/DicomCodec.h"

namespace lumora {

// Decodes the JPEG image held in `in` from its read position. On success returns 0 and
// fills `out` with 8-bit samples, rows top to bottom, components interleaved; the library's
// defaults apply, so three-component YCbCr comes out as RGB and one component as gray.
// Returns rc::kNoImage when the library rejects the stream or the data are corrupt or cut
// short (a fatal library error never ends the program).
int DecodeJpegBaseline(OrveFile& in, std::vector<std::uint8_t>& out);

}  // namespace lumora
