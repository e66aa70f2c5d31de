// Shared by the frame decoder fuzz targets: the first six input bytes give the image
// attributes a file's header would (rows, columns, bits allocated, samples), the rest is
// the frame's code stream. A decoder must never read outside the stream, must give a
// reason with every failure, and an image it gives must have the size it reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dicom/FrameCodec.h"
#include "platform/DebugLog.h"

inline int FuzzFrameDecoder(lumora::FrameDecodeFn decode, lumora::TransferSyntax code,
                            const std::uint8_t* data, std::size_t size) {
  // Label mismatches are logged on every run; the log is no finding.
  static const bool quiet = (lumora::SetDebugSink([](std::string_view) {}), true);
  (void)quiet;
  if (size < 6) return 0;
  lumora::ImageIndex ix;
  ix.code = code;
  ix.rows = 1 + (data[0] | (data[1] & 0x03) << 8);  // up to 1024: the header's promise
  ix.columns = 1 + (data[2] | (data[3] & 0x03) << 8);
  static constexpr int kBits[] = {8, 16, 32, 12};
  ix.bitsAllocated = kBits[data[4] & 3];
  ix.samplesPerPixel = (data[5] & 1) ? 3 : 1;
  for (bool tolerant : {false, true}) {
    lumora::OrveFile frame;
    frame.bytes.assign(data + 6, data + size);
    lumora::FrameBytesOptions options;
    options.tolerant = tolerant;
    lumora::FrameBytes out;
    const int r = decode(ix, frame, options, out);
    if (r == 0) {
      const std::size_t expected = std::size_t(out.columns) * std::size_t(out.rows) *
                                   std::size_t(out.components) * std::size_t(out.bytesPerSample);
      if (out.bytes.size() != expected || expected == 0) std::abort();
    } else if (out.failure.empty() && out.decoderError == 0) {
      std::abort();  // a failure without a reason
    }
  }
  return 0;
}
