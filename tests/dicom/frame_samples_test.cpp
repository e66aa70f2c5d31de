// ReadFrameSamples on files made at test time by pydicom + numpy, dcmcjpeg and gdcmconv, some
// of them damaged or relabelled the way real files are; pixels compared against pydicom's
// pixel_array (colour converted by pydicom) and dcmdjpeg's decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dicom/DicomCodec.h"
#include "dicom/FrameSamples.h"
#include "dicom/LosslessJPEG.h"
#include "dicom/ResultCodes.h"
#include "support/FixtureScriptTest.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::Quote;

// Commands, one a line (words separated by blanks):
//   image OUT rows cols frames spp bitsAllocated bitsStored signed planar photometric seed
//         -- a native file; photometric YBR_FULL or YBR_FULL_422 stores the RGB image as such
//   float OUT rows cols frames bytes seed    -- Float (4) or Double Float (8) Pixel Data
//   shortel OUT rows cols frames keep        -- 16-bit native pixel data holding only `keep`
//                                               bytes, then a trailing padding element
//   jpeg OUT SRC photometric edit...         -- the one-frame JPEG file SRC with its stream
//                                               edited (noapp: APP0/APP14 dropped; ids012,
//                                               ids123: component ids renumbered; pad: 0xFF
//                                               bytes after the end; cut: entropy data cut to
//                                               60% and closed; cutopen: cut, left open; junk:
//                                               bytes before the end marker; keep)
//   header OUT SRC bitsAllocated bitsStored   -- SRC relabelled
//   ref RAW DICOM convert                     -- pixel_array as ReadFrameSamples gives it: masked,
//                                               and with convert=1 YCbCr turned into RGB
const char* const kFixtureScript = R"PY(
import numpy as np, pydicom
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.uid import ExplicitVRLittleEndian
from pydicom.pixel_data_handlers.util import convert_color_space
from dicom_fixtures import base, ref, run

def picture(rows, cols, frames, spp, bs, seed):
    # Ramps and noise, with a white block (all bits set) at the top left of every frame.
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:rows, 0:cols]
    top = (1 << bs) - 1
    out = np.empty((frames, rows, cols, spp), np.int64)
    for f in range(frames):
        for s in range(spp):
            v = (x * (31 + 17 * s) + y * (13 + 7 * f)) * top // (4 * (rows + cols))
            out[f, :, :, s] = (v + rng.integers(0, max(2, top // 20), size=(rows, cols))) % (top + 1)
        out[f, :rows // 4, :cols // 4, :] = top
    return out

def image(out, rows, cols, frames, spp, ba, bs, signed, planar, photometric, seed):
    ds = base(ExplicitVRLittleEndian, rows, cols, frames, spp, ba, bs, signed, photometric)
    a = picture(rows, cols, frames, spp, bs, seed)
    if signed:
        a -= 1 << (bs - 1)
    if photometric.startswith('YBR_FULL'):
        a = convert_color_space(a.astype(np.uint8), 'RGB', 'YBR_FULL').astype(np.int64)
    a &= (1 << ba) - 1
    dt = {8: '<u1', 16: '<u2', 32: '<u4'}[ba]
    if photometric == 'YBR_FULL_422':
        y = a[..., 0].reshape(frames, rows, cols // 2, 2)
        c = a[..., 1:].reshape(frames, rows, cols // 2, 2, 2).mean(axis=3).round().astype(np.int64)
        a = np.concatenate([y, c], axis=3)
    elif planar:
        ds.PlanarConfiguration = 1
        a = a.transpose(0, 3, 1, 2)
    ds.PixelData = a.astype(dt).tobytes()
    ds['PixelData'].VR = 'OB' if ba == 8 else 'OW'
    ds.save_as(out, write_like_original=False)

def float_(out, rows, cols, frames, size, seed):
    ds = base(ExplicitVRLittleEndian, rows, cols, frames, 1, 8 * size, 0, 0, 'MONOCHROME2')
    v = np.random.default_rng(seed).normal(0, 1000, (frames, rows, cols))
    if size == 4:
        ds.FloatPixelData = v.astype('<f4').tobytes()
    else:
        ds.DoubleFloatPixelData = v.astype('<f8').tobytes()
    ds.save_as(out, write_like_original=False)

def shortel(out, rows, cols, frames, keep):
    ds = base(ExplicitVRLittleEndian, rows, cols, frames, 1, 16, 16, 0, 'MONOCHROME2')
    ds.PixelData = picture(rows, cols, frames, 1, 16, 5).astype('<u2').tobytes()[:keep]
    ds['PixelData'].VR = 'OW'
    ds.add_new(0xFFFCFFFC, 'OB', b'\xab' * 64)
    ds.save_as(out, write_like_original=False)

def segments(stream):
    i, segs = 2, []
    while True:
        m, n = stream[i + 1], int.from_bytes(stream[i + 2:i + 4], 'big')
        segs.append([m, bytearray(stream[i + 4:i + 2 + n])])
        i += 2 + n
        if m == 0xDA:
            return segs, bytearray(stream[i:])

def renumber(segs, ids):
    for m, body in segs:
        if m in (0xC0, 0xC1):
            for k in range(body[5]):
                body[6 + 3 * k] = ids[k]
        if m == 0xDA:
            for k in range(body[0]):
                body[1 + 2 * k] = ids[k]

def jpeg(out, src, photometric, *edits):
    ds = pydicom.dcmread(src)
    frame = next(generate_pixel_data_frame(ds.PixelData))
    end = frame.rindex(b'\xff\xd9')
    segs, rest = segments(frame[:end + 2])
    for e in edits:
        if e == 'noapp':
            segs = [s for s in segs if s[0] not in (0xE0, 0xEE)]
        elif e == 'ids012':
            renumber(segs, [0, 1, 2])
        elif e == 'ids123':
            renumber(segs, [1, 2, 3])
        elif e == 'pad':
            rest += b'\xff' * (6 + (len(rest) + sum(len(b) + 4 for m, b in segs)) % 2)
        elif e == 'cut':
            rest = rest[:len(rest) * 6 // 10] + b'\xff\xd9'
        elif e == 'cutopen':
            rest = rest[:len(rest) * 6 // 10]
        elif e == 'junk':
            rest = rest[:-2].rstrip(b'\xff') + bytes(range(0x10, 0x38)) + b'\xff\xd9'
    stream = b'\xff\xd8' + b''.join(bytes([0xFF, m]) + (len(b) + 2).to_bytes(2, 'big') + bytes(b)
                                    for m, b in segs) + bytes(rest)
    if len(stream) % 2:
        stream += b'\x00'
    ds.PixelData = encapsulate([stream], has_bot=True)
    ds.PhotometricInterpretation = photometric
    ds.save_as(out, write_like_original=False)

def header(out, src, ba, bs):
    ds = pydicom.dcmread(src)
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = ba, bs, bs - 1
    ds.save_as(out, write_like_original=False)

run({'image': image, 'float': float_, 'shortel': shortel, 'jpeg': jpeg, 'header': header,
     'ref': ref})
)PY";

class FrameSamplesTest : public test::FixtureScriptTest<FrameSamplesTest> {
 public:
  static inline const char* const kScript = kFixtureScript;

 protected:
  void SetUp() override { RequirePeers({"dcmcjpeg", "dcmdjpeg", "gdcmconv"}); }

  // Frame `index` of `file` as ReadFrameSamples gives it; the result code.
  static int Read(const fs::path& file, int index, FrameSamples& out,
                  const FrameRequest& request = {}) {
    DicomCodec codec;
    if (codec.ScanFile(file.string()) == 0) return -1;
    auto header = codec.ReadHeader(file.string(), false);
    if (!header) return -2;
    return ReadFrameSamples(codec, file.string(), *header, index, request, out);
  }

  static bool Warned(const FrameSamples& s, const std::string& part) {
    for (const auto& w : s.warnings)
      if (w.find(part) != std::string::npos) return true;
    return false;
  }
};

int MaxDifference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return -1;
  int d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

Bytes Head(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + std::ptrdiff_t(std::min(n, b.size())));
}

// Native YCbCr is shown as RGB at its full size: YBR_FULL (pixel by pixel and plane by plane)
// and YBR_FULL_422 (two samples a pixel on disk) against pydicom's own conversion, which
// rounds through 32-bit floats (hence 1 of 255); without conversion, pydicom's samples exactly.
TEST_F(FrameSamplesTest, NativeYbrBecomesRgbAtFullSize) {
  Fixtures({"image ybr.dcm 30 40 1 3 8 8 0 0 YBR_FULL 1",
            "image ybrp.dcm 30 40 2 3 8 8 0 1 YBR_FULL 2",
            "image ybr422.dcm 100 40 1 3 8 8 0 0 YBR_FULL_422 3"});
  std::vector<fs::path> files = {P("ybr.dcm"), P("ybrp.dcm"), P("ybr422.dcm"),
                                 test::PydicomFile("SC_ybr_full_422_uncompressed.dcm")};
  std::vector<std::string> refs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    refs.push_back("ref y" + std::to_string(i) + ".rgb " + files[i].string() + " 1");
    refs.push_back("ref y" + std::to_string(i) + ".ybr " + files[i].string() + " 0");
  }
  Fixtures(refs);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].filename().string());
    const Bytes rgb = test::ReadBytes(P("y" + std::to_string(i) + ".rgb"));
    const Bytes ybr = test::ReadBytes(P("y" + std::to_string(i) + ".ybr"));
    ASSERT_FALSE(rgb.empty());
    DicomCodec codec;
    const int frames = codec.ScanFile(files[i].string());
    Bytes all, allYbr;
    for (int f = 0; f < frames; ++f) {
      FrameSamples s;
      ASSERT_EQ(Read(files[i], f, s), 0);
      EXPECT_EQ(s.rows, s.headerRows);
      EXPECT_EQ(s.samplesPerPixel, 3);
      EXPECT_EQ(s.photometric, "RGB");
      all.insert(all.end(), s.bytes.begin(), s.bytes.end());
      FrameRequest asStored;
      asStored.convertToRgb = false;
      ASSERT_EQ(Read(files[i], f, s, asStored), 0);
      EXPECT_EQ(s.photometric, "YBR_FULL");
      allYbr.insert(allYbr.end(), s.bytes.begin(), s.bytes.end());
    }
    EXPECT_LE(MaxDifference(all, rgb), 1);
    EXPECT_GE(MaxDifference(all, rgb), 0) << "sizes differ";
    EXPECT_TRUE(allYbr == ybr);
  }
  // The white block stays white.
  FrameSamples s;
  ASSERT_EQ(Read(P("ybr422.dcm"), 0, s), 0);
  EXPECT_EQ(s.bytes[0], 255);
  EXPECT_EQ(s.bytes[1], 255);
  EXPECT_EQ(s.bytes[2], 255);
}

// Whether a three-component baseline stream holds YCbCr is decided from its own markers
// first (Adobe transform, JFIF, component ids 'R' 'G' 'B' or 1 2 3) and only then from the
// photometric interpretation: RGB streams relabelled or stripped of their markers are not
// converted (white stays white, not magenta), YCbCr streams labelled RGB are.
TEST_F(FrameSamplesTest, JpegColourFollowsTheStreamMarkersThenThePhotometric) {
  Fixtures({"image rgb.dcm 48 64 1 3 8 8 0 0 RGB 11"});
  Peer("dcmcjpeg +eb +cr rgb.dcm rgbjpeg.dcm && dcmcjpeg +eb rgb.dcm yccjpeg.dcm");
  struct Case {
    std::string name, edit;
    bool converted;  // the stream holds YCbCr
  } cases[] = {
      {"adobe0", "rgbjpeg.dcm RGB keep", false},
      {"adobe0ybr", "rgbjpeg.dcm YBR_FULL_422 keep", false},
      {"rgbids", "rgbjpeg.dcm RGB noapp", false},
      {"silent", "rgbjpeg.dcm RGB noapp ids012", false},
      {"silentybr", "rgbjpeg.dcm YBR_FULL_422 noapp ids012", true},
      {"jfif", "yccjpeg.dcm RGB keep", true},
      {"nojfif", "yccjpeg.dcm RGB noapp ids123", true},
  };
  std::vector<std::string> lines, refs;
  for (const Case& c : cases) {
    lines.push_back("jpeg " + c.name + ".dcm " + c.edit);
    refs.push_back("ref " + c.name + ".raw " + c.name + "_d.dcm 0");
  }
  Fixtures(lines);
  // dcmdjpeg converts when told to: always for the YCbCr streams, never for the others.
  for (const Case& c : cases)
    Peer("dcmdjpeg " + std::string(c.converted ? "+ca " : "+cn ") + c.name + ".dcm " + c.name +
         "_d.dcm");
  Fixtures(refs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameSamples s;
    ASSERT_EQ(Read(P(c.name + ".dcm"), 0, s), 0);
    EXPECT_EQ(s.photometric, "RGB");
    const Bytes expected = test::ReadBytes(P(c.name + ".raw"));
    ASSERT_FALSE(expected.empty());
    const int d = MaxDifference(s.bytes, expected);
    EXPECT_GE(d, 0) << "sizes differ";
    EXPECT_LE(d, 2);
    if (!c.converted) {
      for (int k = 0; k < 3; ++k) EXPECT_GE(s.bytes[std::size_t(k)], 250) << "white is not white";
    }
    EXPECT_TRUE(s.warnings.empty());
  }
  // Without conversion a YCbCr stream gives its YCbCr samples, and says so.
  Peer("dcmdjpeg +cn yccjpeg.dcm ycc_d.dcm");
  Fixtures({"ref ycc.raw ycc_d.dcm 0"});
  FrameSamples s;
  FrameRequest asStored;
  asStored.convertToRgb = false;
  ASSERT_EQ(Read(P("yccjpeg.dcm"), 0, s, asStored), 0);
  EXPECT_EQ(s.photometric, "YBR_FULL");
  EXPECT_LE(MaxDifference(s.bytes, test::ReadBytes(P("ycc.raw"))), 2);
  EXPECT_GE(MaxDifference(s.bytes, test::ReadBytes(P("ycc.raw"))), 0);
}

// An 8-bit code stream inside a file that says 16 bits allocated (and 12 stored): one byte a
// sample and 8 significant bits, as the code stream has them.
TEST_F(FrameSamplesTest, CodeStreamPrecisionDecidesTheSampleSize) {
  Fixtures({"image g8.dcm 40 50 1 1 8 8 0 0 MONOCHROME2 21",
            "image c8.dcm 30 40 1 3 8 8 0 0 RGB 22", "ref g8.raw g8.dcm 0", "ref c8.raw c8.dcm 0"});
  Peer(
      "dcmcjpeg +e1 g8.dcm g8ll.dcm && gdcmconv --j2k g8.dcm g8j2k.dcm && dcmcjpeg +e1 c8.dcm "
      "c8ll.dcm");
  Fixtures({"header g8ll16.dcm g8ll.dcm 16 12", "header g8j2k16.dcm g8j2k.dcm 16 12",
            "header c8ll16.dcm c8ll.dcm 16 8"});
  for (const char* name : {"g8ll16", "g8j2k16", "c8ll16"}) {
    SCOPED_TRACE(name);
    FrameSamples s;
    ASSERT_EQ(Read(P(std::string(name) + ".dcm"), 0, s), 0);
    EXPECT_EQ(s.bytesPerSample, 1);
    EXPECT_EQ(s.bitsStored, 8);
    EXPECT_TRUE(s.bytes == test::ReadBytes(P(name[0] == 'g' ? "g8.raw" : "c8.raw")));
  }
}

// Float Pixel Data, Double Float Pixel Data and 32-bit integers (signed, and unsigned with
// bits above Bits Stored to clear) are found by the scan and read with their own sample size.
TEST_F(FrameSamplesTest, FloatAndWideIntegerPixelData) {
  Fixtures({"float f32.dcm 12 10 2 4 31", "float f64.dcm 12 10 1 8 32",
            "image i32.dcm 12 10 3 1 32 32 1 0 MONOCHROME2 33",
            "image u24.dcm 12 10 1 1 32 24 0 0 MONOCHROME2 34"});
  Fixtures({"ref f32.raw f32.dcm 0", "ref f64.raw f64.dcm 0", "ref i32.raw i32.dcm 0",
            "ref u24.raw u24.dcm 0"});
  struct Case {
    const char* name;
    int frames, bytes, bits;
    SampleFormat format;
  } cases[] = {{"f32", 2, 4, 32, SampleFormat::kFloat},
               {"f64", 1, 8, 64, SampleFormat::kFloat},
               {"i32", 3, 4, 32, SampleFormat::kSigned},
               {"u24", 1, 4, 24, SampleFormat::kUnsigned}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = P(std::string(c.name) + ".dcm");
    DicomCodec codec;
    ASSERT_EQ(codec.ScanFile(file.string()), c.frames);
    Bytes all;
    for (int f = 0; f < c.frames; ++f) {
      FrameSamples s;
      ASSERT_EQ(Read(file, f, s), 0);
      EXPECT_EQ(s.bytesPerSample, c.bytes);
      EXPECT_EQ(s.bitsStored, c.bits);
      EXPECT_EQ(s.format, c.format);
      all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    }
    EXPECT_TRUE(all == test::ReadBytes(P(std::string(c.name) + ".raw")));
  }
}

// Pixel data that end early give the whole rows that are there and a warning: a file cut
// inside a frame, an element shorter than its frames (the padding element after it is not
// read as pixels), colour planes cut inside the last plane. Without one whole row: an error.
TEST_F(FrameSamplesTest, PixelDataEndingEarlyKeepWholeRows) {
  // 20 x 30, 16 bits: 60 bytes a row, 1,200 a frame.
  Fixtures({"image full.dcm 20 30 3 1 16 16 0 0 MONOCHROME2 5", "ref full.raw full.dcm 0",
            "shortel el3.dcm 20 30 3 3000", "shortel el1.dcm 20 30 1 650",
            "image planar.dcm 20 30 1 3 8 8 0 1 RGB 6", "ref planar.raw planar.dcm 0"});
  const Bytes full = test::ReadBytes(P("full.raw"));
  Bytes cut = test::ReadBytes(P("full.dcm"));
  cut.resize(cut.size() - 1200 + 7 * 60 + 13);  // 7 rows and a bit of the last frame
  test::WriteBytes(P("cut.dcm"), cut);
  cut.resize(cut.size() - 7 * 60 - 13 + 40);  // not one row of it
  test::WriteBytes(P("cut0.dcm"), cut);
  Bytes planar = test::ReadBytes(P("planar.dcm"));
  planar.resize(planar.size() - 600 + 5 * 30 + 9);  // blue plane: 5 rows and a bit
  test::WriteBytes(P("planarcut.dcm"), planar);
  const Bytes planarFull = test::ReadBytes(P("planar.raw"));

  struct Case {
    const char* file;
    int frame, rows;
    Bytes expected;
  } cases[] = {
      {"cut.dcm", 1, 20, Bytes(full.begin() + 1200, full.begin() + 2400)},
      {"cut.dcm", 2, 7, Bytes(full.begin() + 2400, full.begin() + 2400 + 7 * 60)},
      {"el3.dcm", 2, 10, Bytes(full.begin() + 2400, full.begin() + 2400 + 10 * 60)},
      {"el1.dcm", 0, 10, Head(full, 10 * 60)},
      {"planarcut.dcm", 0, 5, Head(planarFull, 5 * 90)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " frame " + std::to_string(c.frame));
    FrameSamples s;
    ASSERT_EQ(Read(P(c.file), c.frame, s), 0);
    EXPECT_EQ(s.rows, c.rows);
    EXPECT_EQ(s.headerRows, 20);
    EXPECT_EQ(Warned(s, "end after"), c.rows < 20);
    EXPECT_TRUE(s.bytes == c.expected);
  }
  FrameSamples s;
  EXPECT_EQ(Read(P("cut0.dcm"), 2, s), rc::kShortFrame);
  EXPECT_TRUE(s.bytes.empty());
  // The strict frame read refuses the frame that runs into the padding element.
  DicomCodec codec;
  ASSERT_EQ(codec.ScanFile(P("el3.dcm").string()), 3);
  Bytes frame;
  EXPECT_EQ(codec.ReadFrame(P("el3.dcm").string(), 1, frame), 0);
  EXPECT_EQ(codec.ReadFrame(P("el3.dcm").string(), 2, frame), rc::kShortFrame);
}

// Damage the peers decode through is decoded, with the decoder's words as warnings: a
// lossless frame padded with 0xFF after its end, a lossless frame cut short (the rows decoded
// before its data ran out, exactly), baseline frames with corrupt entropy data or extraneous
// bytes (as dcmdjpeg shows them). The strict frame read still refuses made-up rows.
TEST_F(FrameSamplesTest, DamagedStreamsDecodeWithWarnings) {
  Fixtures({"image g16.dcm 40 50 1 1 16 12 0 0 MONOCHROME2 41", "ref g16.raw g16.dcm 0",
            "image g8.dcm 48 64 1 1 8 8 0 0 MONOCHROME2 42"});
  Peer("dcmcjpeg +e1 g16.dcm ll.dcm && dcmcjpeg +eb g8.dcm bl.dcm");
  Fixtures({"jpeg llpad.dcm ll.dcm MONOCHROME2 pad", "jpeg llcut.dcm ll.dcm MONOCHROME2 cutopen",
            "jpeg blcut.dcm bl.dcm MONOCHROME2 cut", "jpeg bljunk.dcm bl.dcm MONOCHROME2 junk"});
  Peer("dcmdjpeg blcut.dcm blcut_d.dcm && dcmdjpeg bljunk.dcm bljunk_d.dcm");
  Fixtures({"ref blcut.raw blcut_d.dcm 0", "ref bljunk.raw bljunk_d.dcm 0"});
  const Bytes g16 = test::ReadBytes(P("g16.raw"));

  FrameSamples s;
  ASSERT_EQ(Read(P("llpad.dcm"), 0, s), 0);
  EXPECT_TRUE(s.bytes == g16);
  EXPECT_TRUE(s.warnings.empty());

  ASSERT_EQ(Read(P("llcut.dcm"), 0, s), 0);
  EXPECT_GT(s.rows, 0);
  EXPECT_LT(s.rows, 40);
  EXPECT_TRUE(Warned(s, "end after " + std::to_string(s.rows) + " of 40 rows"));
  EXPECT_TRUE(s.bytes == Head(g16, std::size_t(s.rows) * 100));
  EXPECT_EQ(s.intactRows, s.rows);

  for (const auto& [name, warning] : {std::pair{"blcut", "premature end of data segment"},
                                      std::pair{"bljunk", "extraneous bytes before marker"}}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Read(P(std::string(name) + ".dcm"), 0, s), 0);
    EXPECT_EQ(s.rows, 48);
    EXPECT_TRUE(Warned(s, warning)) << (s.warnings.empty() ? "" : s.warnings[0]);
    // The stream cut short says how many rows arrived; the rest were made up.
    if (std::string(name) == "blcut") {
      EXPECT_GT(s.intactRows, 0);
      EXPECT_LT(s.intactRows, 48);
      EXPECT_TRUE(Warned(s, "end after " + std::to_string(s.intactRows) + " of 48 rows"));
    } else {
      EXPECT_EQ(s.intactRows, 48);
    }
    const int d = MaxDifference(s.bytes, test::ReadBytes(P(std::string(name) + ".raw")));
    EXPECT_GE(d, 0);
    EXPECT_LE(d, 2);
  }

  // The strict read: padding is no damage, made-up data are.
  DicomCodec codec;
  Bytes frame;
  ASSERT_EQ(codec.ScanFile(P("llpad.dcm").string()), 1);
  EXPECT_EQ(codec.ReadFrame(P("llpad.dcm").string(), 0, frame), 0);
  ASSERT_EQ(codec.ScanFile(P("llcut.dcm").string()), 1);
  EXPECT_EQ(codec.ReadFrame(P("llcut.dcm").string(), 0, frame), rc::kNoImage);
  EXPECT_EQ(codec.Index().decoderError, LosslessJPEG::kTruncated);
  ASSERT_EQ(codec.ScanFile(P("blcut.dcm").string()), 1);
  EXPECT_EQ(codec.ReadFrame(P("blcut.dcm").string(), 0, frame), rc::kNoImage);

  // lumora-tool frame writes a damaged but whole frame and says what was wrong.
  auto r = test::Run(Quote(test::ToolPath()) + " frame " + Quote(P("blcut.dcm").string()) +
                     " --raw " + Quote(P("blcut.out").string()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: frame 0: Corrupt JPEG data: premature end of data segment"),
            std::string::npos)
      << r.err;
}

// The stored bits shifted down from High Bit, the bits above cleared or sign-extended, and
// an overlay in a high bit read before they go; unmasked, the samples as stored.
TEST_F(FrameSamplesTest, MaskShiftAndOverlayBit) {
  Fixtures({"image hb.dcm 6 8 1 1 16 16 0 0 MONOCHROME2 51"});
  // Rewritten by hand: Bits Stored 12, High Bit 13, signed, overlay in bit 15.
  DicomCodec codec;
  ASSERT_EQ(codec.ScanFile(P("hb.dcm").string()), 1);
  auto header = codec.ReadHeader(P("hb.dcm").string(), false);
  ASSERT_TRUE(header);
  for (auto [e, v] : {std::pair{0x0101, 12}, std::pair{0x0102, 13}, std::pair{0x0103, 1}}) {
    DatEl* el = header->GetElement(0x0028, std::uint16_t(e));
    ASSERT_TRUE(el && el->Data());
    el->Data()[0] = std::uint8_t(v);
    el->Data()[1] = 0;
  }
  const Bytes file = test::ReadBytes(P("hb.dcm"));
  const Bytes stored(file.end() - 96, file.end());
  FrameRequest request;
  request.overlayBit = 15;
  FrameSamples s;
  ASSERT_EQ(ReadFrameSamples(codec, P("hb.dcm").string(), *header, 0, request, s), 0);
  FrameRequest raw;
  raw.maskToBitsStored = false;
  FrameSamples r;
  ASSERT_EQ(ReadFrameSamples(codec, P("hb.dcm").string(), *header, 0, raw, r), 0);
  EXPECT_TRUE(r.bytes == stored);
  EXPECT_TRUE(r.overlay.empty());
  ASSERT_EQ(s.overlay.size(), 48u);
  EXPECT_EQ(s.bitsStored, 12);
  EXPECT_EQ(s.format, SampleFormat::kSigned);
  for (std::size_t i = 0; i < 48; ++i) {
    const unsigned v = stored[2 * i] | stored[2 * i + 1] << 8;
    int expected = int((v >> 2) & 0xFFF);
    if (expected & 0x800) expected -= 0x1000;
    EXPECT_EQ(std::int16_t(s.bytes[2 * i] | s.bytes[2 * i + 1] << 8), expected) << i;
    EXPECT_EQ(s.overlay[i], v >> 15) << i;
  }
}

}  // namespace
}  // namespace lumora
