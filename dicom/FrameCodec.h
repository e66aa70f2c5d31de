// The decoders of encapsulated frames behind one signature, chosen by transfer syntax in
// one table. Each decodes one frame's gathered fragments into FrameBytes (samples
// interleaved pixel by pixel, little-endian, rows top to bottom), so the frame reader and
// everything above it read every compression the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dicom/DicomCodec.h"
#include "dicom/FrameBytes.h"

namespace lumora {

// Decodes `frame` (the image attributes the scan captured are in `ix`). Returns 0 and fills
// `out` (columns, rows, components, bytesPerSample, precision, bytes), or a result code of
// ResultCodes.h. A damaged stream gives a code and a sentence in out.warnings, never a crash.
using FrameDecodeFn = int (*)(const ImageIndex& ix, OrveFile& frame,
                              const FrameBytesOptions& options, FrameBytes& out);
// True when a fragment's first bytes open a frame of this compression (used to find the
// frames of a multi-frame file without an offset table).
using FrameStartFn = bool (*)(const std::uint8_t* p, std::size_t n);

struct FrameCodec {
  TransferSyntax code;
  const char* name;  // for messages
  FrameDecodeFn decode;
  FrameStartFn startsFrame;
};

// The decoder of a transfer syntax code, or nullptr when its frames are native or unknown.
const FrameCodec* FrameCodecFor(TransferSyntax code);

// The decoders, one file each.
int DecodeJpegFamilyFrame(const ImageIndex& ix, OrveFile& frame, const FrameBytesOptions& options,
                          FrameBytes& out);
int DecodeJpeg2000Frame(const ImageIndex& ix, OrveFile& frame, const FrameBytesOptions& options,
                        FrameBytes& out);
int DecodeRleFrame(const ImageIndex& ix, OrveFile& frame, const FrameBytesOptions& options,
                   FrameBytes& out);
int DecodeJpegLsFrame(const ImageIndex& ix, OrveFile& frame, const FrameBytesOptions& options,
                      FrameBytes& out);
int DecodeHtj2kFrame(const ImageIndex& ix, OrveFile& frame, const FrameBytesOptions& options,
                     FrameBytes& out);

bool StartsJpegStream(const std::uint8_t* p, std::size_t n);
bool StartsJpeg2000Stream(const std::uint8_t* p, std::size_t n);
bool StartsRleFrame(const std::uint8_t* p, std::size_t n);

}  // namespace lumora
