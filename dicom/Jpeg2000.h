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
struct Jpeg2000Report {
  int width = 0;
  int height = 0;
  int components = 0;  // components delivered: 1 or 3
  int precision = 0;   // the largest precision among them
  // The code stream applied a multiple-component transform (reversible or irreversible),
  // which the decoder has undone: three components are then R, G and B.
  bool componentTransform = false;
};

int DecodeJpeg2000(const OrveFile& in, std::vector<std::uint8_t>& out,
                   Jpeg2000Report* report = nullptr);

}  // namespace lumora
