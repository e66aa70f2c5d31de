// One frame's bytes as the file or the decoder gives them, with what the decoder said about
// them: the layer below ReadFrameSamples. DicomCodec::ReadFrame is the strict use of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dicom/DicomCodec.h"

namespace lumora {

struct FrameBytesOptions {
  // Keep what can be kept: a native frame cut short gives the bytes that are there, and a
  // decoder's image with lost or made-up data is kept with warnings (a lossless stream cut
  // short keeps only the rows decoded before its data ran out). Off: such frames fail.
  bool tolerant = false;
  // A JPEG baseline stream holding YCbCr comes out as RGB; off: as YCbCr.
  bool yccToRgb = true;
};

struct FrameBytes {
  std::vector<std::uint8_t> bytes;
  bool decoded = false;  // false: native, the stored bytes (in tolerant reads perhaps fewer)
  // Decoded frames only: the image the decoder delivered.
  int columns = 0;
  int rows = 0;  // rows delivered (a lossless stream cut short: the intact ones)
  // A DCT stream cut short: the rows decoded before its data ended (the decoder made up the
  // rest of `rows`); -1 when they did not end early.
  int intactRows = -1;
  int components = 0;
  int bytesPerSample = 0;  // 1 or 2
  int precision = 0;       // bits of the code stream's samples
  // The colour of three decoded components: YCbCr (only without yccToRgb), already turned
  // from YCbCr into RGB by the decoder, or as they are in the code stream.
  enum class Colour { kAsCoded, kYcc, kConvertedToRgb } colour = Colour::kAsCoded;
  // The DCT JPEG decoders chose the colour from the stream's markers: `colour` is final.
  bool colourChosen = false;
  // JPEG 2000: the code stream's own component transform made the components R, G, B.
  bool componentTransform = false;
  std::vector<std::string> warnings;  // tolerated damage, one sentence each
  int decoderError = 0;               // the lossless decoder's own code when it gave no image
  std::string failure;                // why no image came out, one sentence (when known)
};

// Frame `index` of the file scanned by `codec`. Returns 0, or a result code of ResultCodes.h
// (and then `out.bytes` is empty).
int ReadFrameBytes(DicomCodec& codec, std::FILE* file, int index, const FrameBytesOptions& options,
                   FrameBytes& out);

}  // namespace lumora
