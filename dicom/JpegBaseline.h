// Baseline (and other 8-bit DCT) JPEG frames through libjpeg-turbo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dicom/DicomCodec.h"

namespace lumora {

struct JpegBaselineOptions {
  // The file's photometric interpretation is RGB. A three-component stream that does not say
  // its colour space (no JFIF or Adobe marker, component ids neither 1, 2, 3 nor 'R', 'G',
  // 'B') then holds RGB; otherwise such a stream holds YCbCr, as libjpeg guesses.
  bool fileSaysRgb = false;
  // A YCbCr stream comes out as RGB (the library's own conversion); off: as YCbCr.
  bool toRgb = true;
};

struct JpegBaselineReport {
  int width = 0;
  int height = 0;
  int components = 0;
  bool ycc = false;        // the stream holds YCbCr
  bool converted = false;  // ... and its samples were turned into RGB
  // Warnings that mean image data were lost or made up (corrupt or missing entropy data).
  int corruptWarnings = 0;
  // The row being decoded when the stream's data ran out (the rows above it are whole), or
  // -1 when they did not run out before the last row.
  int rowsBeforeEnd = -1;
  // The library's warnings, one text for each kind met, in the order met.
  std::vector<std::string> warnings;
  std::string fatal;  // why no image came out (empty when one did)
};

// Decodes the JPEG image held in `in` from its read position into 8-bit samples, rows top to
// bottom, components interleaved. Returns 0 when the library produced an image, even one it
// warned about (the report says so); rc::kNoImage when it rejected the stream (a fatal
// library error never ends the program) or the header promises more than the data can hold.
int DecodeJpegBaseline(OrveFile& in, std::vector<std::uint8_t>& out,
                       const JpegBaselineOptions& options, JpegBaselineReport& report);

}  // namespace lumora
