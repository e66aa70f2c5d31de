// RLE Lossless frames (PS3.5 Annex G): a 64-byte header of up to 15 segment offsets, then
// one PackBits segment per byte plane (sample by sample, most significant byte first).
// Each plane is written straight into its place in the interleaved little-endian output.
#include <cstring>
#include <string>

#include "dicom/FrameCodec.h"
#include "dicom/ResultCodes.h"

namespace lumora {

namespace {

constexpr std::size_t kHeaderBytes = 64;
constexpr int kMaxSegments = 15;

std::uint32_t U32At(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

// Unpacks one segment into every `stride`-th byte of `dst`, `count` bytes in all. Returns
// the bytes written (fewer than `count` when the segment ends early); bytes the segment
// holds beyond `count` (padding, or a writer's slack) are ignored.
std::size_t UnpackSegment(const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
                          std::size_t stride, std::size_t count) {
  std::size_t in = 0, done = 0;
  if (stride == 1) {
    while (in < n && done < count) {
      const int c = std::int8_t(src[in++]);
      if (c >= 0) {
        std::size_t run = std::size_t(c) + 1;
        run = std::min({run, n - in, count - done});
        std::memcpy(dst + done, src + in, run);
        in += run;
        done += run;
      } else if (c != -128) {
        if (in >= n) break;
        const std::size_t run = std::min(std::size_t(1 - c), count - done);
        std::memset(dst + done, src[in++], run);
        done += run;
      }
    }
    return done;
  }
  std::uint8_t* d = dst;
  while (in < n && done < count) {
    const int c = std::int8_t(src[in++]);
    if (c >= 0) {
      std::size_t run = std::size_t(c) + 1;
      run = std::min({run, n - in, count - done});
      const std::uint8_t* s = src + in;
      for (std::size_t i = 0; i < run; ++i, d += stride) *d = s[i];
      in += run;
      done += run;
    } else if (c != -128) {
      if (in >= n) break;
      const std::uint8_t v = src[in++];
      const std::size_t run = std::min(std::size_t(1 - c), count - done);
      for (std::size_t i = 0; i < run; ++i, d += stride) *d = v;
      done += run;
    }
  }
  return done;
}

}  // namespace

bool StartsRleFrame(const std::uint8_t* p, std::size_t n) {
  if (n < 8) return false;
  const std::uint32_t segments = U32At(p);
  return segments >= 1 && segments <= kMaxSegments && U32At(p + 4) == kHeaderBytes;
}

int DecodeRleFrame(const ImageIndex& ix, OrveFile& frame, const FrameBytesOptions& options,
                   FrameBytes& out) {
  const std::uint8_t* data = frame.bytes.data();
  const std::size_t size = frame.bytes.size();
  const int samples = ix.samplesPerPixel > 0 ? ix.samplesPerPixel : ix.photometric == 3 ? 3 : 1;
  const int bytesPerSample = ix.bitsAllocated / 8;
  if (ix.rows <= 0 || ix.columns <= 0 || ix.bitsAllocated % 8 != 0 ||
      (bytesPerSample != 1 && bytesPerSample != 2 && bytesPerSample != 4) ||
      (samples != 1 && samples != 3)) {
    out.failure = "the RLE frame's image attributes are not ones RLE can hold";
    return rc::kUnsupportedPixels;
  }
  if (size < kHeaderBytes) {
    out.failure = "the RLE frame is shorter than its 64-byte header";
    return rc::kNoImage;
  }
  const std::uint32_t segments = U32At(data);
  const int wanted = samples * bytesPerSample;
  if (segments != std::uint32_t(wanted)) {
    out.failure = ("the RLE frame has " + std::to_string(segments) + " segments where " +
                   std::to_string(wanted) + " are needed");
    return rc::kNoImage;
  }
  std::size_t offsets[kMaxSegments + 1];
  for (int i = 0; i < wanted; ++i) offsets[i] = U32At(data + 4 + 4 * i);
  offsets[wanted] = size;
  for (int i = 0; i < wanted; ++i) {
    if (offsets[i] < kHeaderBytes || offsets[i] > offsets[i + 1]) {
      out.failure = "the RLE segment offsets are out of order or past the data";
      return rc::kNoImage;
    }
  }
  const std::size_t pixels = std::size_t(ix.rows) * std::size_t(ix.columns);
  // A PackBits run of two bytes gives at most 128: a header promising more than the
  // segments could hold is refused before anything is allocated.
  const std::size_t payload = size - kHeaderBytes;
  if (pixels / 64 > payload) {
    out.failure = "the RLE data are far too short for the image the header describes";
    return rc::kNoImage;
  }
  const std::size_t pixelBytes = std::size_t(wanted);
  out.bytes.resize(pixels * pixelBytes);
  std::size_t shortest = pixels;
  for (int s = 0; s < samples; ++s) {
    for (int b = 0; b < bytesPerSample; ++b) {
      const int segment = s * bytesPerSample + b;
      // Most significant byte first in the segments, little-endian in the output.
      std::uint8_t* dst = out.bytes.data() + std::size_t(s) * std::size_t(bytesPerSample) +
                          std::size_t(bytesPerSample - 1 - b);
      const std::size_t got =
          UnpackSegment(data + offsets[segment], offsets[segment + 1] - offsets[segment], dst,
                        pixelBytes, pixels);
      shortest = std::min(shortest, got);
    }
  }
  out.columns = ix.columns;
  out.rows = ix.rows;
  out.components = samples;
  out.bytesPerSample = bytesPerSample;
  out.precision = 8 * bytesPerSample;
  if (shortest < pixels) {
    const int intact = int(shortest / std::size_t(ix.columns));
    if (!options.tolerant || intact == 0) {
      out.failure = "the RLE data end before the frame is complete";
      return rc::kNoImage;
    }
    out.bytes.resize(std::size_t(intact) * std::size_t(ix.columns) * pixelBytes);
    out.warnings.push_back("the RLE data end after " + std::to_string(intact) + " of " +
                           std::to_string(ix.rows) + " rows");
    out.rows = intact;
  }
  return rc::kOk;
}

}  // namespace lumora
