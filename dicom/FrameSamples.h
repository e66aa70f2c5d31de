// The samples of one frame as every user of pixels wants them, done in one place: pixel by
// pixel (colour stored plane by plane interleaved, native 4:2:2 spread to three samples a
// pixel), YBR colour turned into RGB (native YBR, and JPEG streams whose markers say they
// carry YCbCr), the sample size the decoder delivered (a codestream's own precision wins
// over Bits Allocated), the stored bits below High Bit shifted down with the bits above
// Bits Stored cleared (sign-extended for signed data), and the rows that arrived when the
// pixel data end early. The viewer's loader and `lumora-tool frame` both read through here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dicom/DICOMObject.h"
#include "dicom/DicomCodec.h"

namespace lumora {

enum class SampleFormat { kUnsigned, kSigned, kFloat };

struct FrameRequest {
  // Shift the stored bits down by High Bit + 1 - Bits Stored, clear the bits above Bits
  // Stored and sign-extend signed samples. Off: the samples as stored (interleaved and
  // colour-converted still).
  bool maskToBitsStored = true;
  // YBR_FULL, YBR_FULL_422 and JPEG streams that carry YCbCr become RGB.
  bool convertToRgb = true;
  // Bit position of an overlay embedded in the unused high bits (60xx,0102), or -1. When
  // given, `overlay` holds one byte per pixel, 1 where the bit is set (read before masking).
  int overlayBit = -1;
};

struct FrameSamples {
  std::vector<std::uint8_t> bytes;  // little-endian samples, rows top to bottom
  int columns = 0;
  int rows = 0;        // rows present: fewer than headerRows when the pixel data end early
  int headerRows = 0;  // rows the header promises
  // Rows whose data arrived: `rows`, or fewer when a JPEG stream ended early and its decoder
  // made up the rows after (they are in `bytes`, as other readers show them).
  int intactRows = 0;
  int samplesPerPixel = 1;  // 1, or 3 (interleaved; RGB after conversion)
  int bytesPerSample = 1;   // 1, 2 or 4 (8 for Double Float Pixel Data)
  SampleFormat format = SampleFormat::kUnsigned;
  // Significant bits of each sample after masking: Bits Stored, or the codestream's own
  // precision when a decoder delivered fewer bits than the header says; 32 or 64 for floats.
  int bitsStored = 0;
  // The photometric interpretation of `bytes`: "RGB" after a colour conversion, otherwise
  // the file's own (trimmed).
  std::string photometric;
  std::vector<std::uint8_t> overlay;  // see FrameRequest::overlayBit
  std::vector<std::string> warnings;  // damage that was tolerated, one sentence each
  // The lossless JPEG decoder's own code (LosslessJPEG.h) when it gave no image, else 0.
  int decoderError = 0;
  // Why the decoder gave no image, one sentence (empty when it did not say).
  std::string failure;
};

// Frame `index` of a file after codec.ScanFile(file) and with the header read from it (the
// image attributes of group 0028 come from there). Returns 0, or a result code of
// ResultCodes.h; pixel data that end early give 0 with the whole rows that arrived and a
// warning, unless not one row arrived.
int ReadFrameSamples(DicomCodec& codec, std::FILE* file, const DICOMObject& header, int index,
                     const FrameRequest& request, FrameSamples& out);
int ReadFrameSamples(DicomCodec& codec, const std::string& path, const DICOMObject& header,
                     int index, const FrameRequest& request, FrameSamples& out);

}  // namespace lumora
