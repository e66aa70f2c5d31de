#include "image/DibDcm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dicom/DicomCodec.h"
#include "dicom/FrameSamples.h"
#include "image/DisplaySettings.h"
#include "image/FramePrefetch.h"
#include "image/PixelMap16.h"
#include "image/PixelMap24.h"
#include "platform/DebugLog.h"

namespace lumora {

namespace {

// Stored grayscale samples of the toolkit's frame (already shifted, masked and
// sign-extended) as values; the sample type is a template argument so that the conversion
// loops carry no per-pixel choices and vectorise.
template <typename In>
inline int StoredValue(const std::uint8_t* bytes, std::size_t p) {
  In v;
  std::memcpy(&v, bytes + p * sizeof(In), sizeof(In));
  return int(v);
}

template <typename Out, typename In>
void CopyStored(const std::uint8_t* bytes, std::size_t n, Out* out) {
  for (std::size_t p = 0; p < n; ++p) out[p] = Out(StoredValue<In>(bytes, p));
}

// Stored values of one or two bytes, signed or not, as ints.
void StoredValues(const FrameSamples& fs, std::size_t n, std::vector<int>& out) {
  out.resize(n);
  const bool s = fs.format == SampleFormat::kSigned;
  for (std::size_t p = 0; p < n; ++p)
    out[p] = fs.bytesPerSample == 1 ? (s ? StoredValue<std::int8_t>(fs.bytes.data(), p)
                                         : StoredValue<std::uint8_t>(fs.bytes.data(), p))
                                    : (s ? StoredValue<std::int16_t>(fs.bytes.data(), p)
                                         : StoredValue<std::uint16_t>(fs.bytes.data(), p));
}

// The samples straight into the map's type (they fit it by the choice of map).
template <typename Out>
void CopyFrame(const FrameSamples& fs, std::size_t n, Out* out) {
  const bool s = fs.format == SampleFormat::kSigned;
  if (fs.bytesPerSample == 1)
    s ? CopyStored<Out, std::int8_t>(fs.bytes.data(), n, out)
      : CopyStored<Out, std::uint8_t>(fs.bytes.data(), n, out);
  else
    s ? CopyStored<Out, std::int16_t>(fs.bytes.data(), n, out)
      : CopyStored<Out, std::uint16_t>(fs.bytes.data(), n, out);
}

// A sample of 32-bit integer or floating-point data as a real number.
double WideSample(const FrameSamples& fs, std::size_t p) {
  const std::uint8_t* b = fs.bytes.data() + p * std::size_t(fs.bytesPerSample);
  if (fs.format == SampleFormat::kFloat) {
    if (fs.bytesPerSample == 8) {
      double d;
      std::memcpy(&d, b, 8);
      return d;
    }
    float f;
    std::memcpy(&f, b, 4);
    return f;
  }
  std::uint32_t u;
  std::memcpy(&u, b, 4);
  return fs.format == SampleFormat::kSigned ? double(std::int32_t(u)) : double(u);
}

// 32-bit and floating-point samples go into the 16-bit map as steps above their minimum:
// one step per value when the values are whole and span at most 65,536 of them (exact),
// else 65,535 equal steps over their range. The map's modality transformation gives each
// step its value back.
struct WideScale {
  double low = 0, step = 1;
};

WideScale QuantizeWide(const FrameSamples& fs, std::size_t n, std::uint16_t* out) {
  double lo = 0, hi = 0;
  bool whole = true, any = false;
  for (std::size_t p = 0; p < n; ++p) {
    const double v = WideSample(fs, p);
    if (!std::isfinite(v)) continue;
    if (!any) lo = hi = v;
    any = true;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    whole = whole && v == std::floor(v);
  }
  WideScale s{lo, 1.0};
  if (!(whole && hi - lo <= 65535.0)) s.step = hi > lo ? (hi - lo) / 65535.0 : 1.0;
  for (std::size_t p = 0; p < n; ++p) {
    const double v = WideSample(fs, p);
    const double q = std::isfinite(v) ? std::round((v - lo) / s.step) : 0.0;
    out[p] = std::uint16_t(std::clamp(q, 0.0, 65535.0));
  }
  return s;
}

// The samples of the frame being loaded, kept between the loads of a batch. A buffer left
// over from a very large frame is given back even then.
thread_local FrameSamples sampleScratch;
thread_local int batchDepth = 0;
thread_local TFramePrefetch* prefetch = nullptr;  // of the innermost batch that has one

void ReleaseScratch() {
  constexpr std::size_t kKeep = std::size_t(64) << 20;
  if (batchDepth == 0 || sampleScratch.bytes.capacity() > kKeep) {
    std::vector<std::uint8_t>().swap(sampleScratch.bytes);
    std::vector<std::uint8_t>().swap(sampleScratch.overlay);
  }
}

}  // namespace

TDibDcm::LoadBatch::LoadBatch(std::vector<std::string> files, bool decodeFirstNow) {
  ++batchDepth;
  if (files.size() > 1 || (decodeFirstNow && !files.empty())) {
    prefetch_ = std::make_unique<TFramePrefetch>(std::move(files));
    outer_ = prefetch;
    prefetch = prefetch_.get();
    if (decodeFirstNow) prefetch_->Begin();
  }
}

TDibDcm::LoadBatch::~LoadBatch() {
  if (prefetch_) prefetch = outer_;
  prefetch_.reset();
  --batchDepth;
  ReleaseScratch();
}

TDibDcm::TDibDcm() {
  sourceKind = kFileDicom;
  spacingUnit = " pixel";
}

std::unique_ptr<TDibBase> TDibDcm::NewOfSameKind() const {
  return std::make_unique<TDibDcm>();
}

int TDibDcm::FrameCount() {
  DicomCodec codec;
  return codec.ScanFile(path);
}

bool TDibDcm::ReadSamples(DicomCodec& codec, const DICOMObject& header, int frame,
                          const FrameRequest& request, FrameSamples& out) {
  // The frame decoded ahead was read with the default request.
  if (request.overlayBit < 0 && prefetch && prefetch->Take(path, frame, out)) return true;
  const int r = ReadFrameSamples(codec, path, header, frame, request, out);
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
    map->SetSourceKind(kFileDicom);
    pixelMap = std::move(map);
  } else if (subtractionMode == "AVG_SUB" ||
             (pixelRepresentation == 1 && bitsAllocated <= 16 && !UsesVoiTable())) {
    // Stored values keep their own type; the modality transformation is the map's, so no
    // slope or intercept can push a value out of its range.
    pixelMap = std::make_unique<TPixelMap16>();
  } else {
    pixelMap = std::make_unique<TPixelMapUInt16>();
  }
  return true;
}

bool TDibDcm::UsesVoiTable() const {
  return voiTable && (photometric.rfind("MONOCHROME1", 0) == 0 || bitsAllocated == 8);
}

bool TDibDcm::BuildPixels(DicomCodec& codec, const DICOMObject& header) {
  const int f = frameIndex;
  if (!pixelMap) return false;
  if (storedColumns <= 0 || rows <= 0) {
    lastError_ = "no rows or columns";
    pixelMap.reset();
    return false;
  }
  FrameSamples& fs = sampleScratch;
  struct Release {
    ~Release() { ReleaseScratch(); }
  } release;
  // A burnt-in overlay in the unused high bits is shown as a bit above the stored ones.
  const int storedBits = std::clamp(bitsStored, 1, std::max(bitsAllocated, 1));
  const int shift =
      std::clamp(highBit + 1 - storedBits, 0, std::max(bitsAllocated - storedBits, 0));
  FrameRequest request;
  if (overlayPresent && Display().overlayBits && modelName != "POLYTRON-TOP" &&
      overlayBitPosition >= 0 && overlayBitPosition < bitsAllocated &&
      overlayBitPosition >= shift + storedBits && bitsAllocated <= 16)
    request.overlayBit = overlayBitPosition;
  if (!ReadSamples(codec, header, f, request, fs)) {
    pixelMap.reset();
    return false;
  }
  for (const std::string& w : fs.warnings) DebugLog(path + ": " + w);
  // Pixel data that end early: keep the whole rows that arrived, less one.
  storedRows = rows = fs.rows < fs.headerRows ? fs.rows - 1 : fs.rows;
  storedColumns = fs.columns;
  if (storedRows <= 0 || storedColumns <= 0) {
    lastError_ = "pixel data too short for one row";
    pixelMap.reset();
    return false;
  }
  // So that no one reads a cut image as complete, it carries how much of it arrived.
  const int present = fs.rows < fs.headerRows ? storedRows : fs.intactRows;
  rowsPromised = present < fs.headerRows ? fs.headerRows : 0;
  rowsPresent = rowsPromised ? present : 0;
  const std::size_t pixels = std::size_t(storedColumns) * std::size_t(storedRows);
  const double sp2 = calibrated ? spacing2 : 0, sp1 = calibrated ? spacing1 : 0;

  if (auto* rgb = dynamic_cast<TPixelMap24*>(pixelMap.get())) {
    if (fs.samplesPerPixel != 3) {
      lastError_ =
          "colour image whose frame has " + std::to_string(fs.samplesPerPixel) + " samples a pixel";
      pixelMap.reset();
      return false;
    }
    PixelBuffer<std::uint8_t> out(pixels * 3);
    if (fs.bytesPerSample == 1) {
      std::memcpy(out.data(), fs.bytes.data(), pixels * 3);
    } else if (fs.bytesPerSample == 2) {
      const unsigned down = unsigned(std::clamp(fs.bitsStored - 8, 0, 8));
      for (std::size_t i = 0; i < pixels * 3; ++i)
        out[i] = std::uint8_t(
            std::min<int>(StoredValue<std::uint16_t>(fs.bytes.data(), i) >> down, 255));
    } else {
      // 32-bit samples (RLE allows them): the top eight stored bits.
      const unsigned down = unsigned(std::clamp(fs.bitsStored - 8, 0, 24));
      for (std::size_t i = 0; i < pixels * 3; ++i) {
        std::uint32_t v;
        std::memcpy(&v, fs.bytes.data() + i * 4, 4);
        out[i] = std::uint8_t(std::min<std::uint32_t>(v >> down, 255));
      }
    }
    rgb->AttachPixels(std::move(out), storedColumns, sp2, sp1, storedRows);
    return true;
  }
  if (fs.samplesPerPixel != 1) {
    lastError_ = "grayscale image whose frame has " + std::to_string(fs.samplesPerPixel) +
                 " samples a pixel";
    pixelMap.reset();
    return false;
  }
  const bool wide = fs.bytesPerSample > 2 || fs.format == SampleFormat::kFloat;

  if (auto* palette = dynamic_cast<TPixelMapPaletteColor*>(pixelMap.get())) {
    if (wide) {
      lastError_ = "palette colour with more than 16 bits a sample";
      pixelMap.reset();
      return false;
    }
    std::vector<std::uint16_t> indices(pixels);
    CopyFrame(fs, pixels, indices.data());
    palette->AttachPixels(indices, storedColumns, sp2, sp1, storedRows);
    return true;
  }

  const bool monochrome1 = photometric.rfind("MONOCHROME1", 0) == 0;
  pixelMap->SetPhotometricInverted(monochrome1);
  double slope = rescaleSlope, intercept = rescaleIntercept;
  if (wide) {
    auto* u16 = dynamic_cast<TPixelMapUInt16*>(pixelMap.get());
    if (!u16) {
      pixelMap = std::make_unique<TPixelMapUInt16>();
      u16 = static_cast<TPixelMapUInt16*>(pixelMap.get());
      u16->SetPhotometricInverted(monochrome1);
    }
    PixelBuffer<std::uint16_t> out(pixels);
    const WideScale q = QuantizeWide(fs, pixels, out.data());
    u16->SetModalityTransform(slope * q.step, intercept + slope * q.low);
    u16->AttachPixels(std::move(out), storedColumns, sp2, sp1, storedRows);
    if (q.step != 1.0) {
      // The steps only approximate the values: the probe and measurements read them exactly.
      std::vector<double> exact(pixels);
      for (std::size_t p = 0; p < pixels; ++p) exact[p] = WideSample(fs, p) * slope + intercept;
      u16->SetExactValues(std::move(exact));
    }
    return true;
  }

  // Values that are not the stored samples themselves: the difference from the mask frame,
  // a VOI table applied first, the overlay bit shown above the stored bits.
  std::vector<int> values;
  const bool subtract = subtractionMode == "AVG_SUB" && maskFrame >= 0 && maskFrame != f;
  const bool withOverlay = request.overlayBit >= 0 && fs.overlay.size() >= pixels;
  if (subtract || UsesVoiTable() || withOverlay) StoredValues(fs, pixels, values);
  if (withOverlay) {
    const int bit = request.overlayBit - shift;
    for (std::size_t p = 0; p < pixels; ++p) values[p] |= int(fs.overlay[p]) << bit;
  }
  if (subtract) {
    FrameSamples mask;
    if (ReadSamples(codec, header, maskFrame, FrameRequest{}, mask) && mask.rows >= storedRows &&
        mask.bytesPerSample == fs.bytesPerSample && mask.samplesPerPixel == 1) {
      std::vector<int> m;
      StoredValues(mask, pixels, m);
      int low = 0;
      for (std::size_t p = 0; p < pixels; ++p) {
        values[p] = std::min(values[p] - m[p], 32767);
        low = std::min(low, values[p]);
      }
      for (int& v : values) v += low;
    }
  }
  // The file's VOI table applies to what is shown, differences included.
  if (UsesVoiTable()) {
    for (int& v : values) v = (*voiTable)[std::size_t(v) & 0xFFFF];
  }

  if (auto* s16 = dynamic_cast<TPixelMap16*>(pixelMap.get())) {
    PixelBuffer<std::int16_t> out(pixels);
    if (values.empty()) {
      CopyFrame(fs, pixels, out.data());
    } else {
      for (std::size_t p = 0; p < pixels; ++p)
        out[p] = std::int16_t(std::clamp(values[p], -32768, 32767));
    }
    // Signed data written with an offset of -32768: a frame lying wholly far below zero is
    // shown shifted back by 32767. A frame that merely contains such values (a full-range
    // test ramp beside a phantom) is shown as it stands.
    if (pixelRepresentation == 1 && highBit > 13 && pixels > 0 && out[0] < -32000 &&
        *std::max_element(out.begin(), out.end()) < 0)
      intercept += 32767.0 * slope;
    s16->SetModalityTransform(slope, intercept);
    s16->AttachPixels(std::move(out), storedColumns, sp2, sp1, storedRows);
  } else if (auto* u16 = dynamic_cast<TPixelMapUInt16*>(pixelMap.get())) {
    PixelBuffer<std::uint16_t> out(pixels);
    if (values.empty()) {
      if (fs.format == SampleFormat::kSigned) {
        // Signed samples in the unsigned map: values below zero cannot be kept there and
        // show as 0 rather than wrapping round to the top of the range.
        std::vector<int> v;
        StoredValues(fs, pixels, v);
        for (std::size_t p = 0; p < pixels; ++p) out[p] = std::uint16_t(std::clamp(v[p], 0, 65535));
      } else {
        CopyFrame(fs, pixels, out.data());
      }
    } else {
      for (std::size_t p = 0; p < pixels; ++p)
        out[p] = std::uint16_t(std::clamp(values[p], 0, 65535));
    }
    u16->SetModalityTransform(slope, intercept);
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
    if (lastError_.empty())
      lastError_ = codec.Index().code == kTsUnknown && !codec.TransferSyntaxUID().empty()
                       ? "unsupported transfer syntax " + codec.TransferSyntaxUID()
                       : "cannot be read as DICOM";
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
      if (m == "PR")
        if (PresentationModuleReader read = InstalledPresentationModuleReader())
          read(*this, *whole, true);
    }
    return 0;
  }
  ReadAttributes(*header, firstLoad);
  if (frameIndex >= std::max(frameCount, 1)) frameIndex = std::max(frameCount, 1) - 1;
  ApplyFrameGroups(*header, true);
  ChooseMap(*header);
  if (!BuildPixels(codec, *header)) return -1;
  if (!calibrated && pixelAspect_ > 0) pixelMap->SetAspect(pixelAspect_);
  // The image's own shutters, annotations and displayed area.
  if (PresentationModuleReader read = InstalledPresentationModuleReader())
    read(*this, *header, false);
  header.reset();
  pixelMap->SetCenter(pixelMap->Width() / 2, pixelMap->Height() / 2);
  std::string width = windowWidthText_, centre = windowCenterText_;
  if (width.empty() || centre.empty() || subtractionMode == "AVG_SUB") {
    if (samplesPerPixel == 3 && subtractionMode != "AVG_SUB") {
      width = "256";
      centre = "127";
    } else {
      pixelMap->FindMinMax();
      const long long lo = pixelMap->Minimum(), hi = pixelMap->Maximum();
      width = std::to_string(hi - lo);
      centre = std::to_string((hi + lo) / 2);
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
  if (!header) return;
  // Another frame of an enhanced image brings its own rescale and plane; the window the
  // user is looking through stays.
  ApplyFrameGroups(*header, false);
  if (pixelMap) BuildPixels(codec, *header);
  if (!pixelMap) return;
  if (!calibrated && pixelAspect_ > 0) pixelMap->SetAspect(pixelAspect_);
  pixelMap->Layout();
  pixelMap->RenderThumbnail();
}

void TDibDcm::ChangeFrame(int n) {
  frameIndex = std::clamp(n, 0, std::max(frameCount, 1) - 1);
  if (pixelMap) pixelMap->FreePixels();
  Reload();
}

void TDibDcm::FirstFrame() {
  ChangeFrame(0);
}
void TDibDcm::PreviousFrame() {
  ChangeFrame(frameIndex - 1);
}
void TDibDcm::NextFrame() {
  ChangeFrame(frameIndex + 1);
}
void TDibDcm::GoToFrame(int n) {
  ChangeFrame(n);
}
void TDibDcm::LastFrame() {
  ChangeFrame(std::max(frameCount, 1) - 1);
}

std::string LoadImageFrame(TDibDcm& image, const std::string& file, long frame) {
  const int r = image.Load(file, int(std::clamp<long>(frame, 0, 0x7FFFFFFF)), true);
  if (!image.pixelMap || !image.pixelMap->HasPixels()) {
    if (!image.modality.empty() && image.LastError() == "no pixel data")
      return "a " + image.modality + " object has no pixels";
    return image.LastError().empty() ? "no image" : image.LastError();
  }
  if (r != 0) return image.LastError();
  if (frame >= std::max(image.frameCount, 1))
    return "frame " + std::to_string(frame) + " out of range (" +
           std::to_string(std::max(image.frameCount, 1)) + " frames)";
  return "";
}

}  // namespace lumora
