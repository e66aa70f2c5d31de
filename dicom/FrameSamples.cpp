// ReadFrameSamples: a frame's bytes (native or decoded) put into the one layout every user
// of pixels works on. The steps run in place or through one buffer per frame: arrange
// (interleave planes, spread 4:2:2), read the overlay bit, mask, convert YCbCr.
#include "dicom/FrameSamples.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "dicom/DatEl.h"
#include "dicom/FrameBytes.h"
#include "dicom/ResultCodes.h"

namespace lumora {

namespace {

// ---------------------------------------------------------------- header attributes

// A 16-bit attribute of the header, or `fallback` when it is absent or empty.
unsigned HeaderUS(const DICOMObject& ds, std::uint16_t g, std::uint16_t e, unsigned fallback) {
  const DatEl* el = ds.GetElement(g, e);
  if (!el || el->ValueSize() < 2 || el->Length() < 2) return fallback;
  return ValueUS(*el, 0);
}

std::string HeaderText(const DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
  const DatEl* el = ds.GetElement(g, e);
  if (!el) return {};
  std::string s = ValueAsString(*el);
  const auto blank = [](char c) { return c == ' ' || c == '\0'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

// What the header and the scan say about the samples of every frame.
struct Layout {
  int columns = 0;
  int rows = 0;
  int samplesPerPixel = 1;
  int bytes = 0;           // native: stored bytes per sample
  bool planar = false;     // native colour stored plane by plane
  bool chroma422 = false;  // native colour stored Y1 Y2 Cb Cr for each pair of pixels
  SampleFormat format = SampleFormat::kUnsigned;
  int bitsStored = 0;  // 0: the header does not say
  int highBit = -1;    // -1: the header does not say
  std::string photometric;
  bool ycc = false;  // the photometric interpretation says YCbCr at full range
};

int ReadLayout(const ImageIndex& ix, const DICOMObject& header, Layout& l) {
  l.columns = ix.columns;
  l.rows = ix.rows;
  if (l.columns <= 0 || l.rows <= 0) return rc::kUnsupportedPixels;
  l.samplesPerPixel = int(HeaderUS(header, 0x0028, 0x0002, ix.photometric == 3 ? 3 : 1));
  if (l.samplesPerPixel != 1 && l.samplesPerPixel != 3) return rc::kUnsupportedPixels;
  l.photometric = HeaderText(header, 0x0028, 0x0004);
  l.ycc =
      l.samplesPerPixel == 3 && (l.photometric == "YBR_FULL" || l.photometric == "YBR_FULL_422");
  const bool native = ix.code == kTsImplicitLE || ix.code == kTsExplicitLE;
  l.planar = native && l.samplesPerPixel == 3 && HeaderUS(header, 0x0028, 0x0006, 0) == 1;
  l.chroma422 = native && ix.chroma422 && l.samplesPerPixel == 3 && !l.planar;
  if (l.chroma422 && l.columns % 2 != 0) return rc::kUnsupportedPixels;
  if (ix.pixelElement == 0x0008 || ix.pixelElement == 0x0009) {
    if (l.samplesPerPixel != 1) return rc::kUnsupportedPixels;
    l.format = SampleFormat::kFloat;
    l.bytes = ix.pixelElement == 0x0008 ? 4 : 8;
  } else {
    l.format =
        HeaderUS(header, 0x0028, 0x0103, 0) == 1 ? SampleFormat::kSigned : SampleFormat::kUnsigned;
    l.bytes = ix.bitsAllocated / 8;
    const bool whole = ix.bitsAllocated % 8 == 0 && l.bytes >= 1 && l.bytes <= 4 && l.bytes != 3;
    if (native && !whole) return rc::kUnsupportedPixels;
  }
  l.bitsStored = int(HeaderUS(header, 0x0028, 0x0101, 0));
  l.highBit = int(HeaderUS(header, 0x0028, 0x0102, 0xFFFF));
  if (l.highBit == 0xFFFF) l.highBit = -1;
  return rc::kOk;
}

// ---------------------------------------------------------------- samples of any size

template <typename T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big && sizeof(T) == 2) v = __builtin_bswap16(v);
  if constexpr (std::endian::native == std::endian::big && sizeof(T) == 4) v = __builtin_bswap32(v);
  return v;
}

template <typename T>
void Store(std::uint8_t* p, T v) {
  if constexpr (std::endian::native == std::endian::big && sizeof(T) == 2) v = __builtin_bswap16(v);
  if constexpr (std::endian::native == std::endian::big && sizeof(T) == 4) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

// Calls f.template operator()<T>() with the unsigned type of `bytes` bytes (1, 2 or 4).
template <typename F>
void BySize(int bytes, F&& f) {
  if (bytes == 1) f.template operator()<std::uint8_t>();
  if (bytes == 2) f.template operator()<std::uint16_t>();
  if (bytes == 4) f.template operator()<std::uint32_t>();
}

// Planes of `planeSamples` samples each (red, green, blue) into pixels of three samples;
// `pixels` pixels from the start of each plane.
template <typename T>
void Interleave(const std::uint8_t* src, std::size_t planeSamples, std::size_t pixels,
                std::uint8_t* dst) {
  for (std::size_t c = 0; c < 3; ++c) {
    const std::uint8_t* s = src + c * planeSamples * sizeof(T);
    std::uint8_t* d = dst + c * sizeof(T);
    for (std::size_t p = 0; p < pixels; ++p, s += sizeof(T), d += 3 * sizeof(T))
      std::memcpy(d, s, sizeof(T));
  }
}

// Native 4:2:2: Y1 Y2 Cb Cr for each pair of pixels becomes Y1 Cb Cr Y2 Cb Cr.
template <typename T>
void Expand422(const std::uint8_t* src, std::size_t pixels, std::uint8_t* dst) {
  constexpr std::size_t b = sizeof(T);
  for (std::size_t p = 0; p < pixels / 2; ++p, src += 4 * b, dst += 6 * b) {
    std::memcpy(dst, src, b);                  // Y1
    std::memcpy(dst + b, src + 2 * b, 2 * b);  // Cb Cr
    std::memcpy(dst + 3 * b, src + b, b);      // Y2
    std::memcpy(dst + 4 * b, src + 2 * b, 2 * b);
  }
}

// One byte per pixel: the bit `bit` of the pixel's first sample.
template <typename T>
void ExtractOverlay(const std::uint8_t* data, std::size_t pixels, int samplesPerPixel, int bit,
                    std::uint8_t* overlay) {
  const std::size_t step = std::size_t(samplesPerPixel) * sizeof(T);
  for (std::size_t p = 0; p < pixels; ++p, data += step)
    overlay[p] = std::uint8_t((Load<T>(data) >> bit) & 1u);
}

// The stored bits: shifted down by `shift`, the bits above `bits` cleared, sign-extended.
template <typename T>
void MaskSamples(std::uint8_t* data, std::size_t count, int shift, int bits, bool isSigned) {
  const T keep = bits >= int(8 * sizeof(T)) ? T(~T(0)) : T((T(1) << bits) - 1);
  const T sign = T(T(1) << (bits - 1));
  for (std::size_t i = 0; i < count; ++i, data += sizeof(T)) {
    T v = T(T(Load<T>(data) >> shift) & keep);
    if (isSigned) v = T(T(v ^ sign) - sign);
    Store<T>(data, v);
  }
}

// ---------------------------------------------------------------- YCbCr to RGB

// PS3.3 C.7.6.3.1.2 at full range: R = Y + 1.402 (Cr - m), G = Y - 0.344136 (Cb - m)
// - 0.714136 (Cr - m), B = Y + 1.772 (Cb - m), m the middle of the sample range, each result
// rounded and limited to the range. Fixed point with 16 fraction bits.
constexpr int kFraction = 16;
constexpr std::int64_t kHalf = std::int64_t(1) << (kFraction - 1);
constexpr std::int64_t Fixed(double v) {
  return std::int64_t(v * (1 << kFraction) + (v < 0 ? -0.5 : 0.5));
}
constexpr std::int64_t kCrToR = Fixed(1.402);
constexpr std::int64_t kCbToG = Fixed(-0.344136);
constexpr std::int64_t kCrToG = Fixed(-0.714136);
constexpr std::int64_t kCbToB = Fixed(1.772);

inline std::uint32_t Clamp(std::int64_t v, std::int64_t top) {
  return std::uint32_t(v < 0 ? 0 : v > top ? top : v);
}

// 8-bit samples through tables of each chroma term (the rounding half folded into them).
void YccToRgb8(std::uint8_t* data, std::size_t pixels) {
  std::array<std::int32_t, 256> crR, cbG, crG, cbB;
  for (int v = 0; v < 256; ++v) {
    const std::int64_t d = v - 128;
    crR[v] = std::int32_t(kCrToR * d + kHalf);
    cbG[v] = std::int32_t(kCbToG * d + kHalf);
    crG[v] = std::int32_t(kCrToG * d);
    cbB[v] = std::int32_t(kCbToB * d + kHalf);
  }
  for (std::size_t p = 0; p < pixels; ++p, data += 3) {
    const std::int32_t y = std::int32_t(data[0]) << kFraction;
    const std::uint8_t cb = data[1], cr = data[2];
    data[0] = std::uint8_t(Clamp((y + crR[cr]) >> kFraction, 255));
    data[1] = std::uint8_t(Clamp((y + cbG[cb] + crG[cr]) >> kFraction, 255));
    data[2] = std::uint8_t(Clamp((y + cbB[cb]) >> kFraction, 255));
  }
}

// Wider samples of `bits` significant bits, computed directly (rare: no tables).
template <typename T>
void YccToRgbWide(std::uint8_t* data, std::size_t pixels, int bits) {
  const std::int64_t top = (std::int64_t(1) << bits) - 1;
  const std::int64_t mid = std::int64_t(1) << (bits - 1);
  constexpr std::size_t b = sizeof(T);
  for (std::size_t p = 0; p < pixels; ++p, data += 3 * b) {
    const std::int64_t y = std::int64_t(Load<T>(data)) << kFraction;
    const std::int64_t cb = std::int64_t(Load<T>(data + b)) - mid;
    const std::int64_t cr = std::int64_t(Load<T>(data + 2 * b)) - mid;
    Store<T>(data, T(Clamp((y + kCrToR * cr + kHalf) >> kFraction, top)));
    Store<T>(data + b, T(Clamp((y + kCbToG * cb + kCrToG * cr + kHalf) >> kFraction, top)));
    Store<T>(data + 2 * b, T(Clamp((y + kCbToB * cb + kHalf) >> kFraction, top)));
  }
}

void YccToRgb(std::uint8_t* data, std::size_t pixels, int bytes, int bits) {
  if (bytes == 1) return YccToRgb8(data, pixels);
  bits = std::clamp(bits, 2, 8 * bytes);
  if (bytes == 2) YccToRgbWide<std::uint16_t>(data, pixels, bits);
  if (bytes == 4) YccToRgbWide<std::uint32_t>(data, pixels, std::min(bits, 31));
}

// ---------------------------------------------------------------- the common tail

// Overlay, masking and colour on `out.bytes` (interleaved, out.rows rows). `bits` are the
// significant bits, `shift` the position of the lowest stored bit.
void Finish(const Layout& l, const FrameRequest& request, int bits, int shift, bool ycc,
            FrameSamples& out) {
  const std::size_t pixels = std::size_t(out.columns) * std::size_t(out.rows);
  const int bytes = out.bytesPerSample;
  if (request.overlayBit >= 0) {
    out.overlay.assign(pixels, 0);
    if (l.format != SampleFormat::kFloat && request.overlayBit < 8 * bytes)
      BySize(bytes, [&]<typename T>() {
        ExtractOverlay<T>(out.bytes.data(), pixels, out.samplesPerPixel, request.overlayBit,
                          out.overlay.data());
      });
  }
  if (l.format == SampleFormat::kFloat) {
    out.bitsStored = 8 * bytes;
    return;
  }
  out.bitsStored = bits;
  if (request.maskToBitsStored && (bits < 8 * bytes || shift > 0)) {
    const bool isSigned = l.format == SampleFormat::kSigned;
    BySize(bytes, [&]<typename T>() {
      MaskSamples<T>(out.bytes.data(), pixels * std::size_t(out.samplesPerPixel), shift, bits,
                     isSigned);
    });
  }
  if (ycc && request.convertToRgb) {
    YccToRgb(out.bytes.data(), pixels, bytes, bits);
    out.photometric = "RGB";
  } else if (ycc) {
    out.photometric = "YBR_FULL";  // 4:2:2 has been spread to every pixel
  }
}

std::string RowsWarning(const char* what, int rows, int headerRows) {
  return std::string(what) + " end after " + std::to_string(rows) + " of " +
         std::to_string(headerRows) + " rows";
}

int FromNative(const Layout& l, const FrameRequest& request, FrameBytes& frame, FrameSamples& out) {
  const std::size_t b = std::size_t(l.bytes);
  const std::size_t columns = std::size_t(l.columns);
  const std::size_t spp = std::size_t(l.samplesPerPixel);
  const std::size_t stored = frame.bytes.size();
  // Whole rows of every sample: with planes, the rows of the last plane.
  std::size_t rows;
  if (l.planar) {
    const std::size_t plane = std::size_t(l.rows) * columns * b;
    rows = stored >= 2 * plane ? (stored - 2 * plane) / (columns * b) : 0;
  } else {
    rows = stored / (columns * (l.chroma422 ? 2 : spp) * b);
  }
  rows = std::min(rows, std::size_t(l.rows));
  if (rows == 0) return rc::kShortFrame;
  if (int(rows) < l.rows) out.warnings.push_back(RowsWarning("the pixel data", int(rows), l.rows));
  out.rows = out.intactRows = int(rows);
  out.bytesPerSample = l.bytes;

  const std::size_t pixels = rows * columns;
  const std::size_t bytes = pixels * spp * b;
  if (l.planar || l.chroma422) {
    out.bytes.resize(bytes);
    BySize(l.bytes, [&]<typename T>() {
      if (l.planar)
        Interleave<T>(frame.bytes.data(), std::size_t(l.rows) * columns, pixels, out.bytes.data());
      else
        Expand422<T>(frame.bytes.data(), pixels, out.bytes.data());
    });
  } else {
    out.bytes.swap(frame.bytes);
    out.bytes.resize(bytes);  // drops a padding byte or a longer element's tail
  }

  const int width = 8 * l.bytes;
  int bits = l.bitsStored >= 1 && l.bitsStored <= width ? l.bitsStored : width;
  int shift = 0;
  if (l.highBit >= bits - 1 && l.highBit < width) shift = l.highBit + 1 - bits;
  Finish(l, request, bits, shift, l.ycc, out);
  return rc::kOk;
}

int FromDecoded(const Layout& l, const FrameRequest& request, FrameBytes& frame,
                FrameSamples& out) {
  if (frame.columns != l.columns || frame.components != l.samplesPerPixel || frame.rows <= 0 ||
      frame.rows > l.rows ||
      (frame.bytesPerSample != 1 && frame.bytesPerSample != 2 && frame.bytesPerSample != 4))
    return rc::kDecodedSizeMismatch;
  out.warnings = std::move(frame.warnings);
  if (frame.rows < l.rows && out.warnings.empty())
    out.warnings.push_back(RowsWarning("the decoded image", frame.rows, l.rows));
  out.rows = frame.rows;
  out.intactRows = frame.intactRows >= 0 ? std::min(frame.intactRows, frame.rows) : frame.rows;
  out.bytesPerSample = frame.bytesPerSample;
  out.bytes.swap(frame.bytes);
  if (l.format == SampleFormat::kFloat) return rc::kDecodedSizeMismatch;

  // The header's Bits Stored, unless the code stream has fewer bits.
  const int width = 8 * out.bytesPerSample;
  int bits = l.bitsStored >= 1 && l.bitsStored <= width ? l.bitsStored : width;
  if (frame.precision >= 1 && frame.precision < bits) bits = frame.precision;

  bool ycc = false;
  if (l.samplesPerPixel == 3) {
    if (frame.colourChosen) {
      // The decoder has chosen from the stream's markers and the file's colour.
      if (frame.colour == FrameBytes::Colour::kYcc)
        out.photometric = "YBR_FULL";
      else
        out.photometric = "RGB";
    } else if (frame.componentTransform) {
      out.photometric = "RGB";
    } else {
      ycc = l.ycc;
    }
  }
  Finish(l, request, bits, 0, ycc, out);
  return rc::kOk;
}

}  // namespace

int ReadFrameSamples(DicomCodec& codec, std::FILE* file, const DICOMObject& header, int index,
                     const FrameRequest& request, FrameSamples& out) {
  out = FrameSamples{};
  const ImageIndex& ix = codec.Index();
  if (!file) return rc::kCannotOpen;
  if (ix.code == kTsUnknown || ix.code == kTsExplicitBE) return rc::kUnsupportedSyntax;
  if (index < 0 || index >= ix.frameCount) return rc::kFrameOutOfRange;
  Layout l;
  if (int r = ReadLayout(ix, header, l)) return r;
  out.columns = l.columns;
  out.headerRows = l.rows;
  out.samplesPerPixel = l.samplesPerPixel;
  out.format = l.format;
  out.photometric = l.photometric;

  FrameBytesOptions options;
  options.tolerant = true;
  options.yccToRgb = request.convertToRgb;
  FrameBytes frame;
  int r = ReadFrameBytes(codec, file, index, options, frame);
  if (r == rc::kOk) {
    try {
      r = frame.decoded ? FromDecoded(l, request, frame, out) : FromNative(l, request, frame, out);
    } catch (const std::bad_alloc&) {
      r = rc::kNoImage;
    }
  }
  out.decoderError = frame.decoderError;
  if (r != rc::kOk) {
    const int decoderError = out.decoderError;
    out = FrameSamples{};
    out.decoderError = decoderError;
    out.failure = std::move(frame.failure);
  }
  return r;
}

int ReadFrameSamples(DicomCodec& codec, const std::string& path, const DICOMObject& header,
                     int index, const FrameRequest& request, FrameSamples& out) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    out = FrameSamples{};
    return rc::kCannotOpen;
  }
  return ReadFrameSamples(codec, file.get(), header, index, request, out);
}

}  // namespace lumora
