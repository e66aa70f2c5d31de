/*
 * Writes a synthetic DICOM test image. Pattern draws a 1024 x 1024 grid of intensities scaled to
 * the stored bit depth. WriteTestImage builds a data set of text, UID and unsigned-short elements
 * around it, packs the pattern into one or two bytes a pixel, and writes it with DicomCodec under
 * the folder's first free numbered name.
 */
#include "viewer/catalogue/TestImage.h"

#include <QDateTime>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "dicom/DicomCodec.h"
#include "platform/DebugLog.h"

namespace lumora {

namespace {

constexpr int kSize = 1024;

// Full-scale border; the upper half holds eleven grey steps of 10 % each, the lower half
// groups of bars 1, 2, 3, 4, 6, 8 and 16 pixels wide on black.
std::vector<int> Pattern(int fullScale) {
  // One int per pixel, row by row: pixel (x, y) sits at y * 1024 + x.
  std::vector<int> p(std::size_t(kSize) * kSize, 0);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      int v = 0;
      if (x < 16 || y < 16 || x >= kSize - 16 || y >= kSize - 16) {
        v = fullScale;
      } else if (y < kSize / 2) {
        // The 992 inner columns fall into eleven steps of about 90 pixels. For example, x = 16
        // gives step 0, and x = 1007 gives 991 * 11 / 992 = 10. With fullScale 1023, step 5 is
        // 511.
        const int step = std::min((x - 16) * 11 / (kSize - 32), 10);
        v = fullScale * step / 10;
      } else {
        static const int widths[] = {1, 2, 3, 4, 6, 8, 16};
        // There are seven groups of about 141 columns, each with its own bar width. Stripes
        // alternate, counted from the border column, and only rows 545 to 959 carry bars, so black
        // bands stay above and below.
        const int group = std::min((x - 16) * 7 / (kSize - 32), 6);
        const int w = widths[group];
        const bool bar = ((x - 16) / w) % 2 == 0 && y > kSize / 2 + 32 && y < kSize - 64;
        v = bar ? fullScale : 0;
      }
      p[std::size_t(y) * kSize + std::size_t(x)] = v;
    }
  }
  return p;
}

}  // namespace

std::string WriteTestImage(const std::string& folder, int bytes, int bitsStored) {
  // Any value other than 1 means two bytes.
  bytes = bytes == 1 ? 1 : 2;
  // For example, one byte with 12 bits stored becomes 8 bits stored.
  bitsStored = std::clamp(bitsStored, 1, bytes * 8);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::path path;
  // k counts up from 0 and stops at the first name that does not exist yet.
  for (int k = 0;; ++k) {
    path = std::filesystem::path(folder) / ("t1$$$" + std::to_string(k) + ".dcm");
    if (!std::filesystem::exists(path, ec)) break;
  }

  DICOMObject ds;
  const auto text = [&](std::uint16_t g, std::uint16_t e, const char* vr, const std::string& v) {
    ds.Push(std::make_unique<DatEl>(g, e, v.c_str(), vr));
  };
  const auto uid = [&](std::uint16_t g, std::uint16_t e, const std::string& v) {
    UIDString u(v.c_str());
    ds.Push(std::make_unique<DatEl>(&u, g, e));
  };
  // Every UID grows from the toolkit root R: study R.7.1, series R.7.1.1 and instance R.7.1.1.1.
  const std::string study = std::string(ToolkitImplementationClassUID()) + ".7.1";
  const QDateTime now = QDateTime::currentDateTime();
  // (0008,0016) is the SOP Class UID and (0008,0018) the SOP Instance UID.
  uid(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
  uid(0x0008, 0x0018, study + ".1.1");
  // The study date and time come from the local clock, written as DA and TM strings.
  text(0x0008, 0x0020, "DA", now.toString("yyyyMMdd").toStdString());
  text(0x0008, 0x0030, "TM", now.toString("HHmmss").toStdString());
  text(0x0008, 0x0050, "SH", "1");
  text(0x0008, 0x0060, "CS", "OT");
  text(0x0008, 0x0064, "CS", "WSD");
  text(0x0008, 0x0070, "LO", "ORVELIN Ltd.");
  text(0x0008, 0x0201, "SH", "Lumora 0.1");
  text(0x0010, 0x0010, "PN",
       "DICOM Test Pattern 1024x1024 " + std::to_string(bitsStored) + " Bits Stored " +
           std::to_string(bytes * 8) + " Bits Allocated");
  text(0x0010, 0x0020, "LO", "1");
  text(0x0010, 0x0030, "DA", "20040901");
  text(0x0010, 0x0040, "CS", "");
  uid(0x0020, 0x000D, study);
  uid(0x0020, 0x000E, study + ".1");
  text(0x0020, 0x0010, "SH", "1");
  text(0x0020, 0x0011, "IS", "1");
  text(0x0020, 0x0013, "IS", "1");
  ds.Push(DatEl::FromU16(0x0028, 0x0002, 1, "US"));
  // The trailing space pads the value to twelve characters, because DICOM values have even length.
  text(0x0028, 0x0004, "CS", "MONOCHROME2 ");
  ds.Push(DatEl::FromU16(0x0028, 0x0010, kSize, "US"));
  ds.Push(DatEl::FromU16(0x0028, 0x0011, kSize, "US"));
  // These are Bits Allocated, Bits Stored, High Bit (bitsStored - 1, so 11 for 12 bits) and Pixel
  // Representation 0, meaning unsigned.
  ds.Push(DatEl::FromU16(0x0028, 0x0100, std::uint16_t(bytes * 8), "US"));
  ds.Push(DatEl::FromU16(0x0028, 0x0101, std::uint16_t(bitsStored), "US"));
  ds.Push(DatEl::FromU16(0x0028, 0x0102, std::uint16_t(bitsStored - 1), "US"));
  ds.Push(DatEl::FromU16(0x0028, 0x0103, 0, "US"));
  // Full scale is the largest stored value; for example, 10 bits give 1023.
  const std::vector<int> pattern = Pattern((1 << bitsStored) - 1);
  std::vector<std::uint8_t> pixels(pattern.size() * std::size_t(bytes));
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (bytes == 1) {
      pixels[i] = std::uint8_t(pattern[i]);
    } else {
      // Two-byte pixels go low byte first, so 1023 becomes 0xFF, 0x03.
      pixels[2 * i] = std::uint8_t(pattern[i]);
      pixels[2 * i + 1] = std::uint8_t(pattern[i] >> 8);
    }
  }
  ds.Push(std::make_unique<DatEl>(0x7FE0, 0x0010, std::move(pixels), bytes == 1 ? "OB" : "OW"));
  DicomCodec codec;
  // A nonzero result counts as a failed write. The path and code are logged and the caller gets an
  // empty path.
  if (const int r = codec.WriteFile(path.string(), ds, kWriteRawImplicit)) {
    DebugLogf("Test image not written: %s (code %d)", path.string().c_str(), r);
    return "";
  }
  return path.string();
}

}  // namespace lumora
