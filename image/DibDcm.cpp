#include "image/DibDcm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dicom/DicomCodec.h"
#include "image/DisplaySettings.h"
#include "image/FramePrefetch.h"
#include "image/PixelMap16.h"
#include "image/PixelMap24.h"

namespace lumora {

namespace {

bool NativeSyntax(int code) {
  return code == kTsImplicitLE || code == kTsExplicitLE || code == kTsExplicitBE;
}

// How a stored grayscale sample becomes a value: the Bits Stored bits below High Bit
// (sign-extended for signed data), plus the burnt-in overlay bit when it is shown.
struct SampleBits {
  unsigned shift = 0;
  std::uint32_t keep = 0xFFFF;
  std::uint32_t sign = 0;  // 0: unsigned
  std::uint32_t overlay = 0;

  // Branch-free so that the conversion loops vectorise: (v ^ sign) - sign sign-extends a
  // two's-complement value of the stored width (and leaves it alone when sign is 0), and
  // the overlay bit, which lies above the stored bits, lands on the bit it is shown as.
  int Value(std::uint32_t raw) const {
    const std::uint32_t v = (raw >> shift) & keep;
    return (int(v ^ sign) - int(sign)) | int((raw & overlay) >> shift);
  }
};

template <typename T>
T Saturate(long long v) {
  return T(std::clamp<long long>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// How stored values become the map's values: unchanged, shifted by a whole intercept, or
// through the VOI table and a real slope and intercept.
enum class RescaleKind { kIdentity, kIntegerShift, kGeneral };

struct Rescale {
  const std::vector<std::uint16_t>* voi = nullptr;
  double slope = 1, intercept = 0;
  long long shift = 0;  // the intercept, for kIntegerShift
};

template <typename T>
inline T SaturateInt(int v) {
  return T(std::clamp<int>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Values of at most 17 bits plus a shift within kMaxIntegerShift stay far inside int.
constexpr long long kMaxIntegerShift = 1 << 24;

template <typename Out, RescaleKind K>
inline Out Transform(int v, const Rescale& r) {
  if constexpr (K == RescaleKind::kIdentity) {
    return SaturateInt<Out>(v);
  } else if constexpr (K == RescaleKind::kIntegerShift) {
    return SaturateInt<Out>(v + int(r.shift));
  } else {
    const double x = r.voi ? (*r.voi)[std::size_t(v) & 0xFFFF] : v;
    return Saturate<Out>(static_cast<long long>(x * r.slope + r.intercept));
  }
}

inline std::uint32_t SampleAt(const std::uint8_t* raw, std::size_t i, std::size_t bps) {
  return bps == 1 ? raw[i] : std::uint32_t(raw[2 * i] | (raw[2 * i + 1] << 8));
}

// One pass from the stored samples to the map's values; the sample size and the kind of
// rescale are template arguments so that the loop carries no per-pixel choices.
template <typename Out, std::size_t Bps, RescaleKind K>
void ConvertSamples(const std::uint8_t* raw, std::size_t n, const SampleBits& bits, int offset,
                    const Rescale& r, Out* out) {
  for (std::size_t p = 0; p < n; ++p) out[p] = Transform<Out, K>(bits.Value(SampleAt(raw, p, Bps)) + offset, r);
}

template <typename Out, RescaleKind K>
void ConvertValues(const std::vector<int>& values, const Rescale& r, Out* out) {
  for (std::size_t p = 0; p < values.size(); ++p) out[p] = Transform<Out, K>(values[p], r);
}

template <typename Out>
void Convert(const std::uint8_t* raw, std::size_t bps, std::size_t n, const SampleBits& bits, int offset,
             const std::vector<int>* values, RescaleKind kind, const Rescale& r, Out* out) {
  using K = RescaleKind;
  if (values) {
    if (kind == K::kIdentity) ConvertValues<Out, K::kIdentity>(*values, r, out);
    if (kind == K::kIntegerShift) ConvertValues<Out, K::kIntegerShift>(*values, r, out);
    if (kind == K::kGeneral) ConvertValues<Out, K::kGeneral>(*values, r, out);
    return;
  }
  const bool one = bps == 1;
  switch (kind) {
    case K::kIdentity:
      one ? ConvertSamples<Out, 1, K::kIdentity>(raw, n, bits, offset, r, out)
          : ConvertSamples<Out, 2, K::kIdentity>(raw, n, bits, offset, r, out);
      break;
    case K::kIntegerShift:
      one ? ConvertSamples<Out, 1, K::kIntegerShift>(raw, n, bits, offset, r, out)
          : ConvertSamples<Out, 2, K::kIntegerShift>(raw, n, bits, offset, r, out);
      break;
    case K::kGeneral:
      one ? ConvertSamples<Out, 1, K::kGeneral>(raw, n, bits, offset, r, out)
          : ConvertSamples<Out, 2, K::kGeneral>(raw, n, bits, offset, r, out);
      break;
  }
}

// The samples of the frame being loaded, kept between the loads of a batch. A buffer left
// over from a very large frame is given back even then.
thread_local std::vector<std::uint8_t> sampleScratch;
thread_local int batchDepth = 0;
thread_local TFramePrefetch* prefetch = nullptr;  // of the innermost batch that has one

void ReleaseScratch() {
  constexpr std::size_t kKeep = std::size_t(64) << 20;
  if (batchDepth == 0 || sampleScratch.capacity() > kKeep) std::vector<std::uint8_t>().swap(sampleScratch);
}

}  // namespace

TDibDcm::LoadBatch::LoadBatch(std::vector<std::string> files) {
  ++batchDepth;
  if (files.size() > 1) {
    prefetch_ = std::make_unique<TFramePrefetch>(std::move(files));
    outer_ = prefetch;
    prefetch = prefetch_.get();
  }
}

TDibDcm::LoadBatch::~LoadBatch() {
  if (prefetch_) prefetch = outer_;
  prefetch_.reset();
  --batchDepth;
  ReleaseScratch();
}

TDibDcm::TDibDcm() {
  sourceKind = kSourceDicom;
  spacingUnit = " pixel";
}

int TDibDcm::FrameCount() {
  DicomCodec codec;
  return codec.ScanFile(path);
}

bool TDibDcm::ReadSamples(DicomCodec& codec, int frame, std::vector<std::uint8_t>& raw) {
  if (prefetch && prefetch->Take(path, frame, raw)) return true;
  const int r = codec.ReadFrame(path, frame, raw);
  if (r != 0) {
    lastError_ = "cannot read frame " + std::to_string(frame) + " (code " + std::to_string(r) + ")";
    return false;
  }
  return true;
}

bool TDibDcm::ChooseMap(const DICOMObject& ds) {
  if (photometric == "PALETTE COLOR") {
    auto map = std::make_unique<TPixelMapPaletteColor>();
    int n = 0, first = 0, bits = 16;
    for (int c = 0; c < 3; ++c) {
      const std::uint16_t e = std::uint16_t(0x1101 + c);
      if (const DatEl* d = ds.GetElement(0x0028, e); d && d->ValueSize() >= 6) {
        n = ValueUS(*d, 0);
        first = ValueUS(*d, 1);
        bits = ValueUS(*d, 2);
      }
      const DatEl* data = ds.GetElement(0x0028, std::uint16_t(0x1201 + c));
      const std::uint8_t* bytes = data ? data->Data() : nullptr;
      const std::size_t size = data ? data->ValueSize() : 0;
      if (c == 0) map->SetRedTable(n, first, bytes, size, bits);
      if (c == 1) map->SetGreenTable(n, first, bytes, size, bits);
      if (c == 2) map->SetBlueTable(n, first, bytes, size, bits);
    }
    pixelMap = std::move(map);
  } else if (samplesPerPixel == 3) {
    auto map = std::make_unique<TPixelMap24>();
    map->SetSourceKind(kSourceDicom);
    pixelMap = std::move(map);
  } else if (bitsStored != 16 || pixelRepresentation == 1 ||
             ((rescaleIntercept < 0 || rescaleSlope < 0) &&
              rescaleIntercept + 65535 * rescaleSlope <= 32767 && rescaleIntercept >= -32768)) {
    // Unsigned 16-bit data whose rescaled values are negative and still fit signed samples
    // go to the signed map rather than wrapping.
    pixelMap = std::make_unique<TPixelMap16>();
  } else {
    pixelMap = std::make_unique<TPixelMapUInt16>();
  }
  return true;
}

bool TDibDcm::BuildPixels(DicomCodec& codec) {
  const int f = frameIndex;
  const int spp = std::max(samplesPerPixel, 1);
  if (!pixelMap) return false;
  if (storedColumns <= 0 || rows <= 0) {
    lastError_ = "no rows or columns";
    pixelMap.reset();
    return false;
  }
  if (bitsAllocated != 8 && bitsAllocated != 16) {
    lastError_ = "unsupported bits allocated " + std::to_string(bitsAllocated);
    pixelMap.reset();
    return false;
  }
  std::vector<std::uint8_t>& raw = sampleScratch;
  struct Release {
    ~Release() { ReleaseScratch(); }
  } release;
  if (!ReadSamples(codec, f, raw)) {
    pixelMap.reset();
    return false;
  }
  const bool native = NativeSyntax(codec.Index().code);
  const std::size_t bps = std::size_t(bitsAllocated / 8);
  const std::size_t rowBytes = std::size_t(storedColumns) * bps * std::size_t(spp);
  // Short pixel data: keep the whole rows that arrived, less one.
  storedRows = rows;
  if (raw.size() < rowBytes * std::size_t(storedRows)) {
    storedRows = rows = int(raw.size() / rowBytes) - 1;
    if (storedRows <= 0) {
      lastError_ = "pixel data too short for one row";
      pixelMap.reset();
      return false;
    }
  }
  const std::size_t pixels = std::size_t(storedColumns) * std::size_t(storedRows);
  const double sp2 = calibrated ? spacing2 : 0, sp1 = calibrated ? spacing1 : 0;
  auto sampleAt = [&](const std::vector<std::uint8_t>& b, std::size_t i) -> std::uint32_t {
    return bps == 1 ? b[i] : std::uint32_t(b[2 * i] | (b[2 * i + 1] << 8));
  };

  if (auto* rgb = dynamic_cast<TPixelMap24*>(pixelMap.get())) {
    PixelBuffer<std::uint8_t> out(pixels * 3);
    const bool planar = native && planarConfiguration == 1;
    const unsigned down = bps == 2 ? unsigned(std::clamp(bitsStored - 8, 0, 8)) : 0;
    for (std::size_t p = 0; p < pixels; ++p)
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t i = planar ? c * std::size_t(storedColumns) * std::size_t(rows) + p : p * 3 + c;
        out[p * 3 + c] = std::uint8_t(std::min<std::uint32_t>(sampleAt(raw, i) >> down, 255));
      }
    rgb->AttachPixels(std::move(out), storedColumns, sp2, sp1, storedRows);
    return true;
  }

  SampleBits bits;
  const int stored = std::clamp(bitsStored, 1, bitsAllocated);
  bits.shift = unsigned(std::clamp(highBit + 1 - stored, 0, bitsAllocated - stored));
  bits.keep = (1u << stored) - 1;
  bits.sign = pixelRepresentation == 1 ? 1u << (stored - 1) : 0;
  if (overlayPresent && Display().overlayBits && modelName != "POLYTRON-TOP" &&
      overlayBitPosition >= 0 && overlayBitPosition < bitsAllocated &&
      unsigned(overlayBitPosition) >= bits.shift + unsigned(stored))
    bits.overlay = 1u << overlayBitPosition;

  if (auto* palette = dynamic_cast<TPixelMapPaletteColor*>(pixelMap.get())) {
    std::vector<std::uint16_t> indices(pixels);
    for (std::size_t p = 0; p < pixels; ++p) indices[p] = std::uint16_t(sampleAt(raw, p) >> bits.shift & bits.keep);
    palette->AttachPixels(indices, storedColumns, sp2, sp1, storedRows);
    return true;
  }

  // Mask subtraction: every frame but the mask shows the difference from the mask. Other
  // images go from the samples to the map's values in one pass.
  std::vector<int> values;
  if (subtractionMode == "AVG_SUB" && maskFrame >= 0 && maskFrame != f) {
    values.resize(pixels);
    for (std::size_t p = 0; p < pixels; ++p) values[p] = bits.Value(sampleAt(raw, p));
    std::vector<std::uint8_t> mask;
    if (ReadSamples(codec, maskFrame, mask) && mask.size() >= pixels * bps) {
      int m = 0;
      for (std::size_t p = 0; p < pixels; ++p) {
        const int d = std::min(values[p] - bits.Value(sampleAt(mask, p)), 32767);
        values[p] = d;
        m = std::min(m, d);
      }
      for (int& v : values) v += m;
    }
  }

  // Signed data written with an offset of -32768 are shown shifted back by 32767.
  int offset = 0;
  const int first = values.empty() ? (pixels ? bits.Value(sampleAt(raw, 0)) : 0) : values[0];
  if (pixelRepresentation == 1 && highBit > 13 && pixels > 0 && first < -32000) {
    if (values.empty()) {
      offset = 32767;
    } else {
      for (int& v : values) v += 32767;
    }
  }

  const bool monochrome1 = photometric.rfind("MONOCHROME1", 0) == 0;
  Rescale r;
  r.voi = (monochrome1 || bitsAllocated == 8) && voiTable ? voiTable.get() : nullptr;
  r.slope = rescaleSlope;
  r.intercept = rescaleIntercept;
  RescaleKind kind = RescaleKind::kGeneral;
  if (!r.voi && r.slope == 1.0 && r.intercept == std::floor(r.intercept) &&
      std::abs(r.intercept) <= double(kMaxIntegerShift)) {
    r.shift = static_cast<long long>(r.intercept);
    kind = r.shift == 0 ? RescaleKind::kIdentity : RescaleKind::kIntegerShift;
  }
  const std::vector<int>* from = values.empty() ? nullptr : &values;
  // MONOCHROME1 keeps its values: the file's window applies to them as they stand, and the
  // map shows low values white.
  pixelMap->SetPhotometricInverted(monochrome1);
  if (auto* s16 = dynamic_cast<TPixelMap16*>(pixelMap.get())) {
    PixelBuffer<std::int16_t> out(pixels);
    Convert(raw.data(), bps, pixels, bits, offset, from, kind, r, out.data());
    s16->AttachPixels(std::move(out), storedColumns, sp2, sp1, storedRows);
  } else if (auto* u16 = dynamic_cast<TPixelMapUInt16*>(pixelMap.get())) {
    PixelBuffer<std::uint16_t> out(pixels);
    Convert(raw.data(), bps, pixels, bits, offset, from, kind, r, out.data());
    u16->AttachPixels(std::move(out), storedColumns, sp2, sp1, storedRows);
  }
  return true;
}

int TDibDcm::Load(const std::string& file, int frame, bool firstLoad) {
  fileName = path = file;
  frameIndex = frame;
  lastError_.clear();
  DicomCodec codec;
  codec.ScanFile(path);
  std::unique_ptr<DICOMObject> header;
  try {
    header = codec.ReadHeader(path, false);
  } catch (const std::exception& e) {
    lastError_ = e.what();
    header.reset();
  }
  if (!header) {
    if (lastError_.empty()) lastError_ = "cannot be read as DICOM";
    return 0;
  }
  if (header->Empty()) {
    std::unique_ptr<DICOMObject> whole = DicomCodec().ReadFile(path, false);
    lastError_ = "no pixel data";
    if (whole) {
      const DatEl* el = whole->GetElement(0x0008, 0x0060);
      const std::string m = el ? ValueAsString(*el).substr(0, 2) : std::string();
      // The readers of reports and presentation states fill this object later.
      if (m == "SR" || m == "PR" || m == "KO") modality = m;
    }
    return 0;
  }
  ReadAttributes(*header, firstLoad);
  if (frameIndex >= std::max(frameCount, 1)) frameIndex = std::max(frameCount, 1) - 1;
  ChooseMap(*header);
  header.reset();
  if (!BuildPixels(codec)) return -1;
  pixelMap->SetCenter(pixelMap->Width() / 2, pixelMap->Height() / 2);
  std::string width = windowWidthText_, centre = windowCenterText_;
  if (width.empty() || centre.empty() || subtractionMode == "AVG_SUB") {
    if (samplesPerPixel == 3 && subtractionMode != "AVG_SUB") {
      width = "256";
      centre = "127";
    } else {
      pixelMap->FindMinMax();
      width = std::to_string(pixelMap->Maximum() - pixelMap->Minimum());
      centre = std::to_string((pixelMap->Maximum() + pixelMap->Minimum()) / 2);
    }
  }
  pixelMap->AddWindowWidths(width);
  pixelMap->AddWindowCenters(centre, 0);
  pixelMap->SetWindowWidth(std::atoi(pixelMap->WindowWidths().front().c_str()));
  pixelMap->SetWindowCenter(std::atoi(pixelMap->WindowCenters().front().c_str()));
  pixelMap->RenderThumbnail();
  return 0;
}

void TDibDcm::Reload() {
  DicomCodec codec;
  codec.ScanFile(path);
  std::unique_ptr<DICOMObject> header = codec.ReadHeader(path, false);
  if (header && pixelMap) BuildPixels(codec);
  if (!pixelMap) return;
  pixelMap->Layout();
  pixelMap->RenderThumbnail();
}

void TDibDcm::ChangeFrame(int n) {
  frameIndex = std::clamp(n, 0, std::max(frameCount, 1) - 1);
  if (pixelMap) pixelMap->FreePixels();
  Reload();
}

void TDibDcm::FirstFrame() { ChangeFrame(0); }
void TDibDcm::PreviousFrame() { ChangeFrame(frameIndex - 1); }
void TDibDcm::NextFrame() { ChangeFrame(frameIndex + 1); }
void TDibDcm::GoToFrame(int n) { ChangeFrame(n); }
void TDibDcm::LastFrame() { ChangeFrame(std::max(frameCount, 1) - 1); }

}  // namespace lumora
