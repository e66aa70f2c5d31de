// lumora-tool demo: writes a small synthetic CT image with the toolkit, so a
// fresh checkout has a file of its own to show.
#include <cmath>
#include <cstdio>

#include "apps/lumora-tool/Commands.h"
#include "dicom/Counters.h"
#include "dicom/DicomCodec.h"

namespace lumora::tool {

int Demo(const Args& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: lumora-tool demo OUT.dcm\n");
    return kExitUsage;
  }
  constexpr int kSize = 256;
  DICOMObject ds;
  // text pushes a string value with the VR given; uid passes its value through a UIDString and the
  // DatEl constructor that takes one.
  auto text = [&](std::uint16_t g, std::uint16_t e, const char* vr, const char* v) {
    ds.Push(std::make_unique<DatEl>(g, e, v, vr));
  };
  auto uid = [&](std::uint16_t g, std::uint16_t e, const char* v) {
    UIDString u(v);
    ds.Push(std::make_unique<DatEl>(&u, g, e));
  };
  // Instance UIDs grow from the toolkit's implementation class UID plus ".9", so study, series and
  // instance nest as root.1, root.1.1 and root.1.1.1.
  const std::string root = std::string(ToolkitImplementationClassUID()) + ".9";
  text(0x0008, 0x0005, "CS", "ISO_IR 100");
  text(0x0008, 0x0008, "CS", "DERIVED\\SECONDARY\\AXIAL");
  uid(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2");
  uid(0x0008, 0x0018, (root + ".1.1.1").c_str());
  text(0x0008, 0x0020, "DA", "20261213");
  text(0x0008, 0x0030, "TM", "120000");
  text(0x0008, 0x0060, "CS", "CT");
  text(0x0008, 0x0070, "LO", "Lumora");
  text(0x0008, 0x1030, "LO", "Demo phantom");
  text(0x0010, 0x0010, "PN", "Demo^Patient");
  text(0x0010, 0x0020, "LO", "LUMORA-DEMO-1");
  text(0x0010, 0x0030, "DA", "19700101");
  text(0x0010, 0x0040, "CS", "O");
  text(0x0018, 0x0050, "DS", "1.0");
  uid(0x0020, 0x000D, (root + ".1").c_str());
  uid(0x0020, 0x000E, (root + ".1.1").c_str());
  text(0x0020, 0x0011, "IS", "1");
  text(0x0020, 0x0013, "IS", "1");
  ds.Push(DatEl::FromU16(0x0028, 0x0002, 1, "US"));
  text(0x0028, 0x0004, "CS", "MONOCHROME2");
  ds.Push(DatEl::FromU16(0x0028, 0x0010, kSize, "US"));
  ds.Push(DatEl::FromU16(0x0028, 0x0011, kSize, "US"));
  text(0x0028, 0x0030, "DS", "0.5\\0.5");
  // 16 bits allocated, 12 stored, high bit 11, unsigned: stored values must fit 0..4095, and the
  // phantom's range is 24..1924.
  ds.Push(DatEl::FromU16(0x0028, 0x0100, 16, "US"));
  ds.Push(DatEl::FromU16(0x0028, 0x0101, 12, "US"));
  ds.Push(DatEl::FromU16(0x0028, 0x0102, 11, "US"));
  ds.Push(DatEl::FromU16(0x0028, 0x0103, 0, "US"));
  text(0x0028, 0x1050, "DS", "40");
  text(0x0028, 0x1051, "DS", "400");
  // Intercept -1024 with slope 1 gives HU = stored - 1024, the inverse of v = hu + 1024 below.
  text(0x0028, 0x1052, "DS", "-1024");
  text(0x0028, 0x1053, "DS", "1");
  // A water cylinder with a bone ring and two small inserts, in stored values
  // (HU + 1024).
  std::vector<std::uint8_t> pixels(std::size_t(kSize) * kSize * 2);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      double dx = x - kSize / 2.0, dy = y - kSize / 2.0, r = std::sqrt(dx * dx + dy * dy);
      int hu = -1000;
      // Within radius 110 the water is 0 HU and the ring from 100 to 110 is 900 HU; the inserts at
      // x offsets +40 and -40 (radius 15) are applied last, so they override it.
      if (r < 110) hu = r > 100 ? 900 : 0;
      if (std::hypot(dx - 40, dy) < 15) hu = 300;
      if (std::hypot(dx + 40, dy) < 15) hu = -500;
      int v = hu + 1024;
      // Two bytes a pixel, row after row, low byte first: v = 1924 (900 HU) is stored as 0x84 then
      // 0x07.
      std::size_t i = (std::size_t(y) * kSize + x) * 2;
      pixels[i] = std::uint8_t(v);
      pixels[i + 1] = std::uint8_t(v >> 8);
    }
  ds.Push(std::make_unique<DatEl>(0x7FE0, 0x0010, std::move(pixels), "OW"));
  DicomCodec codec;
  // Any nonzero code from WriteFile is printed and counts as input failure.
  if (int r = codec.WriteFile(args[0], ds, kWritePart10Explicit)) {
    std::fprintf(stderr, "cannot write %s (code %d)\n", args[0].c_str(), r);
    return kExitInput;
  }
  return kExitOk;
}

}  // namespace lumora::tool
