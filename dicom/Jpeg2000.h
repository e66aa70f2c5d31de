// JPEG 2000 frames (raw code streams or JP2 files) through OpenJPEG.
#pragma once

#include <cstdint>
#include <vector>

#include "dicom/DicomCodec.h"

namespace lumora {

// Decodes the JPEG 2000 image held in `in`. A gray image gives one component, an RGB
// image three (R, G, B interleaved per pixel); a code stream that names no colour space is
// gray with one or two components and RGB with three or more. Samples are one byte when the
// largest component precision is at most 8 bits (the low byte), else two bytes little-endian
// (the low 16 bits, so signed data keep their two's complement form). Rows top to bottom.
// Returns 0, or rc::kNoImage when the stream cannot be decoded, is cut short, or has
// another colour family or components of unequal size.
int DecodeJpeg2000(const OrveFile& in, std::vector<std::uint8_t>& out);

}  // namespace lumora
