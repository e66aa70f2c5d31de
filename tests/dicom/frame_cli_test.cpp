// `lumora-tool frame` against real peers: lossless JPEG frames made by dcmtk's dcmcjpeg are
// bit-exact against dcmdjpeg's decoding, baseline JPEG and JPEG 2000 frames equal dcmdjpeg's
// and GDCM's, native frames equal pydicom's pixel_array; and the command's errors.
//
// Sources and references are made at test time by the Python script below (pydicom and
// numpy through Debian's interpreter). It also writes lossless JPEG streams with restart
// markers, which no installed peer produces; dcmdjpeg decoding them to their source
// pixels shows that those fixtures are sound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dicom/DicomCodec.h"
#include "support/FixtureScriptTest.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::Quote;

// Commands, one a line (words separated by blanks, so paths must not contain any):
//   native OUT rows cols frames spp bitsAllocated bitsStored signed planar photometric seed
//   [garbage] palette OUT seed ref RAW DICOM      -- the frames of a native file as `lumora-tool
//   frame --frame all` writes them restart OUT RAW rows cols frames spp precision psv restartRows
//   seed
const char* const kFixtureScript = R"PY(
import numpy as np
from pydicom.encaps import encapsulate
from pydicom.uid import ExplicitVRLittleEndian
from dicom_fixtures import base, ref, run

def pixels(rows, cols, frames, spp, bs, signed, seed):
    # Smooth ramps plus noise: every predictor sees real differences of all sizes.
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:rows, 0:cols]
    out = np.empty((frames, rows, cols, spp), np.int64)
    top = (1 << bs) - 1
    for f in range(frames):
        for s in range(spp):
            ramp = (x * (37 + 11 * s) + y * (23 + 5 * f)) * top // max(1, 60 * (rows + cols))
            wave = ((np.sin((x + 3 * f) / 5.0 + s) + 1) * top / 8).astype(np.int64)
            noise = rng.integers(0, max(2, top // 16), size=(rows, cols))
            v = (ramp + wave + noise) % (top + 1)
            v[rng.random((rows, cols)) < 0.01] = top      # extremes
            v[rng.random((rows, cols)) < 0.01] = 0
            out[f, :, :, s] = v
    if signed:
        out = out - (1 << (bs - 1))
    return out

def store(ds, arr, ba, planar):
    frames, rows, cols, spp = arr.shape
    dt = {8: '<u1', 16: '<u2', 32: '<u4'}[ba]
    mask = (1 << ba) - 1
    a = arr & mask
    if planar:
        ds.PlanarConfiguration = 1
        a = a.transpose(0, 3, 1, 2)
    ds.PixelData = a.astype(dt).tobytes()
    ds['PixelData'].VR = 'OB' if ba == 8 else 'OW'

def native(out, rows, cols, frames, spp, ba, bs, signed, planar, photometric, seed, garbage=0):
    ds = base(ExplicitVRLittleEndian, rows, cols, frames, spp, ba, bs, signed, photometric)
    arr = pixels(rows, cols, frames, spp, bs, signed, seed)
    if garbage:  # bits above Bits Stored that readers must clear
        arr = arr | (np.int64(garbage) << bs)
    store(ds, arr, ba, planar)
    ds.save_as(out, write_like_original=False)

def palette(out, seed):
    ds = base(ExplicitVRLittleEndian, 40, 50, 1, 1, 8, 8, False, 'PALETTE COLOR')
    lut = np.arange(256, dtype=np.uint16) * 257
    for c in ('Red', 'Green', 'Blue'):
        setattr(ds, c + 'PaletteColorLookupTableDescriptor', [256, 0, 16])
        setattr(ds, c + 'PaletteColorLookupTableData', lut.tobytes())
    store(ds, pixels(40, 50, 1, 1, 8, False, seed), 8, False)
    ds.save_as(out, write_like_original=False)

# ---- lossless JPEG writer with a restart interval (no peer tool writes one)
def huffman():
    counts = [0] * 17
    counts[3], counts[5], counts[6] = 5, 11, 1
    values = list(range(17))
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return counts, values, codes

class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0
    def put(self, v, n):
        self.acc = (self.acc << n) | (v & ((1 << n) - 1))
        self.n += n
        while self.n >= 8:
            self.n -= 8
            b = (self.acc >> self.n) & 0xFF
            self.out.append(b)
            if b == 0xFF:
                self.out.append(0)
    def flush(self):
        if self.n:
            self.put((1 << (8 - self.n)) - 1, 8 - self.n)

def encode(img, P, psv, pt, restart_rows):
    rows, cols, nc = img.shape
    x = [[[int(v) >> pt for v in px] for px in row] for row in img]
    counts, values, codes = huffman()
    seg = lambda m, body: bytes([0xFF, m]) + (len(body) + 2).to_bytes(2, 'big') + body
    out = bytearray(b'\xff\xd8')
    out += seg(0xC3, bytes([P]) + rows.to_bytes(2, 'big') + cols.to_bytes(2, 'big') + bytes([nc]) +
               b''.join(bytes([i + 1, 0x11, 0]) for i in range(nc)))
    out += seg(0xC4, bytes([0]) + bytes(counts[1:]) + bytes(values))
    if restart_rows:
        out += seg(0xDD, (restart_rows * cols).to_bytes(2, 'big'))
    out += seg(0xDA, bytes([nc]) + b''.join(bytes([i + 1, 0]) for i in range(nc)) + bytes([psv, 0, pt]))
    bits, rst = Bits(), 0
    for r in range(rows):
        leading = r == 0 or (restart_rows and r % restart_rows == 0)
        if r and leading:
            bits.flush()
            bits.out += bytes([0xFF, 0xD0 + rst])
            rst = (rst + 1) & 7
        for c in range(cols):
            for k in range(nc):
                if leading:
                    pred = (1 << (P - pt - 1)) if c == 0 else x[r][c - 1][k]
                elif c == 0:
                    pred = x[r - 1][c][k]
                else:
                    ra, rb, rc = x[r][c - 1][k], x[r - 1][c][k], x[r - 1][c - 1][k]
                    pred = {1: ra, 2: rb, 3: rc, 4: ra + rb - rc, 5: ra + ((rb - rc) >> 1),
                            6: rb + ((ra - rc) >> 1), 7: (ra + rb) >> 1}[psv]
                d = (x[r][c][k] - pred) & 0xFFFF
                if d >= 32768:
                    d -= 65536
                s = 16 if d == -32768 else abs(d).bit_length()
                code, length = codes[s]
                bits.put(code, length)
                if 0 < s < 16:
                    bits.put(d if d > 0 else d + (1 << s) - 1, s)
    bits.flush()
    out += bits.out + b'\xff\xd9'
    return bytes(out)

def restart(out, expected, rows, cols, frames, spp, P, psv, restart_rows, seed):
    ts = '1.2.840.10008.1.2.4.70' if psv == 1 else '1.2.840.10008.1.2.4.57'
    ba = 8 if P <= 8 else 16
    ds = base(ts, rows, cols, frames, spp, ba, P, False, 'RGB' if spp == 3 else 'MONOCHROME2')
    arr = pixels(rows, cols, frames, spp, P, False, seed)
    ds.PixelData = encapsulate([encode(f, P, psv, 0, restart_rows) for f in arr], has_bot=True)
    ds['PixelData'].VR = 'OB'
    ds['PixelData'].is_undefined_length = True
    ds.save_as(out, write_like_original=False)
    open(expected, 'wb').write(arr.astype('<u1' if ba == 8 else '<u2').tobytes())

run({'native': native, 'palette': palette, 'ref': ref, 'restart': restart})
)PY";

// Fixtures, Peer, P and RequirePeers come from the fixture-script base, which takes this class as
// its template argument; kScript makes the Python script above a static member of this class.
class FrameCliTest : public test::FixtureScriptTest<FrameCliTest> {
 public:
  static inline const char* const kScript = kFixtureScript;

 protected:
  // Every test in this suite first requires all three programs, even tests that use only one of
  // them.
  void SetUp() override { RequirePeers({"dcmcjpeg", "dcmdjpeg", "gdcmconv"}); }

  // The arguments are pasted in unquoted, so callers must Quote every path themselves; paths with
  // blanks in args are otherwise split into several words.
  static test::CommandResult Tool(const std::string& args) {
    return test::Run(Quote(test::ToolPath()) + " frame " + args);
  }

  // Every frame of `file` through the tool.
  static Bytes AllFrames(const fs::path& file) {
    // The output lives in the fixture directory and is removed first. Without that, a run that
    // writes nothing would hand back the bytes of an earlier call and could still match.
    const fs::path out = P("out.raw");
    fs::remove(out);
    auto r = Tool(Quote(file.string()) + " --frame all --raw " + Quote(out.string()));
    // EXPECT rather than ASSERT because the helper returns a value. A failed run is recorded, and
    // whatever file is left, possibly none, is still read back.
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
    return test::ReadBytes(out);
  }
};

// Largest difference between two 8-bit sample streams (-1 when the sizes differ).
int MaxDifference(const Bytes& a, const Bytes& b) {
  // A size mismatch gives -1, which no real difference can produce, so callers can tell it apart
  // from a match. Example: {10,200} against {12,199} gives max(2,1) = 2.
  if (a.size() != b.size()) return -1;
  int d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

// Sources use the script's "native" command fields in order. For example, g12 is 48 rows by 64
// columns, 1 frame, 1 sample, 16 bits allocated, 12 stored, unsigned, interleaved, MONOCHROME2,
// seed 2.
TEST_F(FrameCliTest, LosslessFramesAreBitExactAgainstDcmdjpeg) {
  Fixtures({
      "native g8.dcm 48 64 1 1 8 8 0 0 MONOCHROME2 1",
      "native g12.dcm 48 64 1 1 16 12 0 0 MONOCHROME2 2",
      "native g16.dcm 48 64 1 1 16 16 0 0 MONOCHROME2 3",
      "native rgb.dcm 48 64 1 3 8 8 0 0 RGB 4",
      "native s12.dcm 48 64 1 1 16 12 1 0 MONOCHROME2 5",
      "native s16.dcm 48 64 1 1 16 16 1 0 MONOCHROME2 6",
      "native rgbp.dcm 24 32 2 3 8 8 0 1 RGB 7",
      "native mf.dcm 32 40 5 1 16 16 0 0 MONOCHROME2 8",
      "native mfrgb.dcm 24 32 3 3 8 8 0 0 RGB 9",
  });
  struct Case {
    std::string source, options;
  };
  std::vector<Case> cases;
  // Four sources times predictors 1 to 7 give 28 cases; the 12 appended below bring the total to
  // 40.
  for (const char* source : {"g8", "g12", "g16", "rgb"})
    for (int sv = 1; sv <= 7; ++sv) cases.push_back({source, "+el +sv " + std::to_string(sv)});
  cases.insert(cases.end(), {
                                {"g8", "+el +sv 2 +pt 1"},
                                {"g12", "+el +sv 1 +pt 2"},
                                {"g16", "+el +sv 5 +pt 4"},
                                {"rgb", "+el +sv 7 +pt 3"},
                                {"s12", "+e1"},
                                {"s16", "+el +sv 6"},
                                {"rgbp", "+e1"},
                                {"mf", "+e1"},
                                {"mf", "+el +sv 3 -ot"},
                                {"mf", "+e1 +fs 1"},
                                {"mf", "+e1 +fs 1 -ot"},
                                {"mfrgb", "+el +sv 4 -ot"},
                            });
  std::vector<std::string> refs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case is compressed by dcmcjpeg and decompressed again by dcmdjpeg. The reference is
    // dcmdjpeg's output, not the source, because a point transform (+pt) drops low bits and the
    // decoded pixels then differ from the source.
    const std::string n = "ll" + std::to_string(i);
    // Peer must run before Fixtures(refs), because every "ref" line reads an _ref.dcm file that
    // only these commands create.
    Peer("dcmcjpeg " + cases[i].options + " " + cases[i].source + ".dcm " + n +
         ".dcm && dcmdjpeg " + n + ".dcm " + n + "_ref.dcm");
    refs.push_back("ref " + n + ".raw " + n + "_ref.dcm");
  }
  Fixtures(refs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string n = "ll" + std::to_string(i);
    SCOPED_TRACE(cases[i].source + " " + cases[i].options);
    DicomCodec codec;
    // The transfer syntax check guards against dcmcjpeg leaving the data native, in which case the
    // comparison would not exercise the JPEG decoder at all.
    ASSERT_GT(codec.ScanFile(P(n + ".dcm").string()), 0);
    ASSERT_EQ(codec.Index().code, kTsJpegLossless);  // really compressed
    const Bytes expected = test::ReadBytes(P(n + ".raw"));
    ASSERT_FALSE(expected.empty());
    // Comparing inside EXPECT_TRUE keeps a failure from printing every byte of both vectors.
    EXPECT_TRUE(AllFrames(P(n + ".dcm")) == expected);
  }
}

// Restart fields are OUT RAW rows cols frames spp precision predictor restartRows seed. rst16
// restarts after every one of its 20 rows, so 19 markers cycle through RST0 to RST7 more than
// twice.
TEST_F(FrameCliTest, LosslessFramesWithRestartIntervals) {
  Fixtures({
      "restart rst8.dcm rst8.raw 24 32 2 3 8 4 2 21",     // restart every 2 rows, predictor 4
      "restart rst12.dcm rst12.raw 30 20 1 1 12 7 3 22",  // every 3 rows, predictor 7
      "restart rst16.dcm rst16.raw 20 16 1 1 16 1 1 23",  // every row (more than 8 markers)
  });
  std::vector<std::string> refs;
  for (const char* n : {"rst8", "rst12", "rst16"}) {
    SCOPED_TRACE(n);
    // The script stores the exact source samples next to each file. With no point transform the
    // decoding is lossless, so the tool must reproduce them byte for byte.
    const Bytes source = test::ReadBytes(P(std::string(n) + ".raw"));
    ASSERT_FALSE(source.empty());
    EXPECT_TRUE(AllFrames(P(std::string(n) + ".dcm")) == source);
    // dcmdjpeg decodes the same fixture. That output becomes _d.raw through the script's "ref"
    // command after the loop.
    Peer(std::string("dcmdjpeg ") + n + ".dcm " + n + "_d.dcm");
    refs.push_back(std::string("ref ") + n + "_d.raw " + n + "_d.dcm");
  }
  Fixtures(refs);
  // This half checks the fixture rather than the tool: if dcmdjpeg disagrees with the source, the
  // hand-written stream is at fault.
  for (const char* n : {"rst8", "rst12", "rst16"})
    EXPECT_TRUE(test::ReadBytes(P(std::string(n) + "_d.raw")) ==
                test::ReadBytes(P(std::string(n) + ".raw")))
        << n << ": dcmdjpeg does not decode the fixture to its source";
}

// Lossy frames may differ by the rounding of the colour conversion and upsampling between
// JPEG libraries: at most 2 (of 255) per sample. dcmdjpeg +cg converts colour exactly when
// the library's own guess says YCbCr; for a stream that says nothing of its colour in a file
// that calls it RGB, the guess is wrong and +cn (no conversion) is the reference.
TEST_F(FrameCliTest, BaselineFramesMatchDcmdjpegWithinTwo) {
  // b8 is one 40 by 56 frame and bmf is four 24 by 40 frames, both 8-bit grey. Baseline JPEG only
  // takes 8-bit samples here.
  Fixtures({"native b8.dcm 40 56 1 1 8 8 0 0 MONOCHROME2 31",
            "native bmf.dcm 24 40 4 1 8 8 0 0 MONOCHROME2 32"});
  // conversion is the dcmdjpeg colour option used for this file's reference; only the last file
  // below overrides the +cg default.
  struct File {
    fs::path path;
    std::string name;
    const char* conversion = "+cg";
  };
  std::vector<File> files;
  // eb1 comes from the single-frame source. eb2 and eb3 both come from the four-frame source, with
  // and without -ot.
  Peer(
      "dcmcjpeg +eb b8.dcm eb1.dcm && dcmcjpeg +eb -ot bmf.dcm eb2.dcm && dcmcjpeg +eb bmf.dcm "
      "eb3.dcm");
  for (const char* n : {"eb1.dcm", "eb2.dcm", "eb3.dcm"}) files.push_back({P(n), n});
  for (const char* n :
       {"SC_rgb_jpeg_dcmtk.dcm", "SC_rgb_jpeg_gdcm.dcm", "SC_rgb_jpeg_lossy_gdcm.dcm",
        "SC_rgb_dcmtk_+eb+cr.dcm", "SC_rgb_dcmtk_+eb+cy+s2.dcm", "SC_rgb_dcmtk_+eb+cy+s4.dcm",
        "SC_rgb_dcmtk_+eb+cy+n1.dcm", "SC_rgb_dcmtk_+eb+cy+n2.dcm", "SC_rgb_dcmtk_+eb+cy+np.dcm",
        "SC_rgb_small_odd_jpeg.dcm", "SC_rgb_jpeg_dcmd.dcm", "SC_rgb_jpeg_app14_dcmd.dcm",
        "SC_jpeg_no_color_transform_2.dcm"}) {
    // PydicomFile yields an empty path when the file is not found, which the assertion turns into
    // a named failure.
    const fs::path p = test::PydicomFile(n);
    ASSERT_FALSE(p.empty()) << n;
    files.push_back({p, n});
  }
  // No JFIF or Adobe marker and component ids 0, 1, 2: RGB, as the file says.
  files.push_back({test::PydicomFile("SC_jpeg_no_color_transform.dcm"),
                   "SC_jpeg_no_color_transform.dcm", "+cn"});
  // Only the entry just pushed is checked, because its path came from a separate lookup.
  ASSERT_FALSE(files.back().path.empty());
  std::vector<std::string> refs;
  // Reference blN is dcmdjpeg's decoding of file N with that file's conversion option, turned into
  // raw frames by the script.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string n = "bl" + std::to_string(i);
    Peer("dcmdjpeg " + std::string(files[i].conversion) + " " + Quote(files[i].path.string()) +
         " " + n + ".dcm");
    refs.push_back("ref " + n + ".raw " + n + ".dcm");
  }
  Fixtures(refs);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    const Bytes expected = test::ReadBytes(P("bl" + std::to_string(i) + ".raw"));
    ASSERT_FALSE(expected.empty());
    // When sizes differ d is -1, which still passes EXPECT_LE. EXPECT_GE is therefore the check
    // that catches a size mismatch.
    const int d = MaxDifference(AllFrames(files[i].path), expected);
    EXPECT_GE(d, 0) << "sizes differ";
    EXPECT_LE(d, 2);
  }
}

// JPEG 2000 through OpenJPEG against GDCM's decoding (and, for the lossless files, against
// the source pixels). Lossy frames may differ by 1 in the last bit of the inverse
// irreversible transform between builds.
TEST_F(FrameCliTest, Jpeg2000FramesMatchGdcmAndTheirSources) {
  // Field order is the same as in the lossless test. j16s is the signed 16-bit case and jmf the
  // four-frame one.
  Fixtures({
      "native j8.dcm 40 56 1 1 8 8 0 0 MONOCHROME2 41",
      "native j12.dcm 40 56 1 1 16 12 0 0 MONOCHROME2 42",
      "native j16s.dcm 40 56 1 1 16 16 1 0 MONOCHROME2 43",
      "native jrgb.dcm 40 56 1 3 8 8 0 0 RGB 44",
      "native jmf.dcm 24 40 4 1 16 16 0 0 MONOCHROME2 45",
  });
  // A tolerance of 0 means byte-exact. Otherwise it is the largest allowed difference per sample.
  struct Case {
    fs::path file;
    std::string reference;  // native file whose pixels the frames must equal
    int tolerance;
  };
  std::vector<Case> cases;
  std::vector<std::string> refs;
  // Each gdcmconv --j2k output is compared with tolerance 0 against its native source n.raw, so
  // these conversions must be lossless.
  for (const char* n : {"j8", "j12", "j16s", "jrgb", "jmf"}) {
    Peer(std::string("gdcmconv --j2k ") + n + ".dcm " + n + "_j2k.dcm");
    cases.push_back({P(std::string(n) + "_j2k.dcm"), n, 0});
    refs.push_back(std::string("ref ") + n + ".raw " + n + ".dcm");
  }
  // The lossy file's reference is GDCM's own decoding to native, not the source, and one step of
  // difference per sample is allowed.
  Peer("gdcmconv --j2k --lossy -q 30 jrgb.dcm lossy.dcm && gdcmconv --raw lossy.dcm lossy_ref.dcm");
  cases.push_back({P("lossy.dcm"), "lossy_ref", 1});
  refs.push_back("ref lossy_ref.raw lossy_ref.dcm");
  // pydicom's lossless JPEG 2000 file must equal the pixels of its native counterpart
  // MR_small.dcm.
  cases.push_back({test::PydicomFile("MR_small_jp2klossless.dcm"), "MR_small", 0});
  refs.push_back("ref MR_small.raw " + test::PydicomFile("MR_small.dcm").string());
  // For these files GDCM's native decoding is the reference. For example, 693_J2KI.dcm becomes
  // 693_J2KI_ref.dcm and then 693_J2KI_ref.raw.
  for (const char* n : {"JPEG2000.dcm", "693_J2KI.dcm", "GDCMJ2K_TextGBR.dcm"}) {
    const std::string base = fs::path(n).stem().string();
    Peer("gdcmconv --raw " + Quote(test::PydicomFile(n).string()) + " " + base + "_ref.dcm");
    cases.push_back({test::PydicomFile(n), base + "_ref", 1});
    refs.push_back("ref " + base + "_ref.raw " + base + "_ref.dcm");
  }
  Fixtures(refs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    const Bytes expected = test::ReadBytes(P(c.reference + ".raw"));
    ASSERT_FALSE(expected.empty());
    const Bytes got = AllFrames(c.file);
    if (c.tolerance == 0) {
      EXPECT_TRUE(got == expected);
    } else {
      // Sizes are asserted first because the numeric loop below walks both buffers by the same
      // index.
      ASSERT_EQ(got.size(), expected.size());
      // 16-bit samples are compared as numbers.
      DicomCodec codec;
      ASSERT_GT(codec.ScanFile(c.file.string()), 0);
      int worst = 0;
      // With 16-bit samples a byte-wise comparison overstates errors. Bytes 00 01 against FF 00
      // differ by 255 as bytes, but as little-endian numbers 256 against 255 they differ by only
      // 1.
      if (codec.Index().bitsAllocated == 16) {
        // Samples are taken in byte pairs; a trailing odd byte, if any, is not compared.
        for (std::size_t i = 0; i + 1 < got.size(); i += 2)
          worst = std::max(worst, std::abs(std::int16_t(got[i] | got[i + 1] << 8) -
                                           std::int16_t(expected[i] | expected[i + 1] << 8)));
      } else {
        worst = MaxDifference(got, expected);
      }
      EXPECT_LE(worst, c.tolerance);
    }
  }
}

// Native frames equal pydicom's pixel_array: implicit and explicit VR, odd lengths and
// padding, 32-bit multi-frame data (little and big endian), planar and 4:2:2 colour (turned
// into RGB by pydicom), palette indices, and bits above Bits Stored cleared or sign-extended.
TEST_F(FrameCliTest, NativeFramesMatchPydicom) {
  // The optional last field is ORed in above Bits Stored. For s12dirty, 5<<12 sets bits 12 and 14;
  // for u6dirty, 3<<6 sets bits 6 and 7 of each byte. The tool must clear those bits, or
  // sign-extend for signed data, to match pydicom.
  Fixtures({
      "palette pal.dcm 51",
      "native planar.dcm 24 32 3 3 8 8 0 1 RGB 52",
      "native s12dirty.dcm 24 32 2 1 16 12 1 0 MONOCHROME2 53 5",
      "native u10dirty.dcm 24 32 1 1 16 10 0 0 MONOCHROME2 54 9",
      "native u6dirty.dcm 24 32 1 1 8 6 0 0 MONOCHROME2 55 3",
  });
  // Generated files come first and pydicom's files are appended. Position i in this list names
  // reference natI.raw for both kinds.
  std::vector<fs::path> files = {P("pal.dcm"), P("planar.dcm"), P("s12dirty.dcm"),
                                 P("u10dirty.dcm"), P("u6dirty.dcm")};
  for (const char* n :
       {"CT_small.dcm", "MR_small.dcm", "MR_small_implicit.dcm", "MR_small_padded.dcm",
        "rtdose.dcm", "rtdose_1frame.dcm", "rtdose_expb.dcm", "rtdose_expb_1frame.dcm",
        "MR_small_bigendian.dcm", "SC_rgb_small_odd.dcm", "SC_ybr_full_422_uncompressed.dcm"}) {
    files.push_back(test::PydicomFile(n));
    ASSERT_FALSE(files.back().empty()) << n;
  }
  std::vector<std::string> refs;
  // "ref" makes each reference with pydicom from the file itself, so no peer program is involved
  // for native data.
  for (std::size_t i = 0; i < files.size(); ++i)
    refs.push_back("ref nat" + std::to_string(i) + ".raw " + files[i].string());
  Fixtures(refs);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].filename().string());
    const Bytes expected = test::ReadBytes(P("nat" + std::to_string(i) + ".raw"));
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(AllFrames(files[i]) == expected);
  }
  // One frame alone is that frame of the whole run.
  const Bytes all = AllFrames(test::PydicomFile("rtdose.dcm"));
  auto r = Tool(Quote(test::PydicomFile("rtdose.dcm").string()) + " --frame 7 --raw " +
                Quote(P("one.raw").string()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::ReadBytes(P("one.raw")) == Bytes(all.begin() + 7 * 400, all.begin() + 8 * 400));
}

// rfind(prefix, 0) == 0 is a starts-with test. It catches out.raw itself and any name beginning
// with it, such as out.raw.tmp.
bool LeftoversIn(const fs::path& dir, const std::string& prefix) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

// File problems exit with 2 and command-line problems with 1. In every case stderr must contain
// the listed text and no out.raw* may be left behind.
TEST_F(FrameCliTest, ErrorsNameTheFileAndLeaveNoOutput) {
  const fs::path outDir = P("errors");
  fs::create_directories(outDir);
  const std::string out = (outDir / "out.raw").string();
  const std::string unknown = test::UnknownSyntaxFile(outDir).string();
  const std::string noPixels = test::PydicomFile("ExplVR_LitEndNoMeta.dcm").string();
  const std::string truncated = test::PydicomFile("MR_truncated.dcm").string();
  const std::string mr = test::PydicomFile("MR_small.dcm").string();
  const std::string missing = (outDir / "missing.dcm").string();
  // For MR_small, frame 1 is out of range because it has one frame and numbering starts at 0.
  struct Case {
    std::string args;
    int status;
    std::string message;  // part of stderr
  } cases[] = {
      {Quote(unknown) + " --raw " + Quote(out), 2,
       std::string("unsupported transfer syntax ") + test::kUnknownSyntax + ": " + unknown},
      {Quote(missing) + " --raw " + Quote(out), 2, missing},
      {Quote(noPixels) + " --raw " + Quote(out), 2, "no pixel data: " + noPixels},
      {Quote(truncated) + " --raw " + Quote(out), 2, truncated},
      {Quote(mr) + " --frame 1 --raw " + Quote(out), 2, "frame 1 out of range (1 frames): " + mr},
      {"", 1, "usage: lumora-tool frame"},
      {Quote(mr), 1, "usage: lumora-tool frame"},
      {Quote(mr) + " --frame x --raw " + Quote(out), 1, "bad frame number x"},
      {Quote(mr) + " --frame -2 --raw " + Quote(out), 1, "bad frame number -2"},
      {Quote(mr) + " --size 3 --raw " + Quote(out), 1, "unknown option --size"},
      {Quote(mr) + " --raw", 1, "--raw needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = Tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(LeftoversIn(outDir, "out.raw"));
  }
}

// Several files write their frames one after the other, as single runs would.
TEST_F(FrameCliTest, SeveralFilesWriteTheirFramesInOrder) {
  // Each file is first extracted on its own, so the combined run has an independent expectation.
  const std::string mr = test::PydicomFile("MR_small.dcm").string();
  const std::string ct = test::PydicomFile("CT_small.dcm").string();
  const fs::path dir = P("several");
  fs::create_directories(dir);
  ASSERT_EQ(Tool(Quote(mr) + " --raw " + Quote((dir / "mr.raw").string())).status, 0);
  ASSERT_EQ(Tool(Quote(ct) + " --raw " + Quote((dir / "ct.raw").string())).status, 0);
  // CT appears twice, showing that a repeated file is written again in its turn, not skipped. The
  // expected output is ct, then mr, then ct, in command order.
  auto r = Tool(Quote(ct) + " " + Quote(mr) + " " + Quote(ct) + " --raw " +
                Quote((dir / "all.raw").string()));
  ASSERT_EQ(r.status, 0) << r.err;
  Bytes expected = test::ReadBytes(dir / "ct.raw");
  const Bytes mrBytes = test::ReadBytes(dir / "mr.raw");
  expected.insert(expected.end(), mrBytes.begin(), mrBytes.end());
  const Bytes ctBytes = test::ReadBytes(dir / "ct.raw");
  expected.insert(expected.end(), ctBytes.begin(), ctBytes.end());
  EXPECT_TRUE(test::ReadBytes(dir / "all.raw") == expected);
}

// A run that fails part way leaves the previous output as it was and no temporary file;
// a device is written in place, never replaced.
TEST_F(FrameCliTest, FailedRunKeepsThePreviousOutput) {
  // A 16 by 16 frame of 16-bit samples is 512 bytes. Cutting 100 bytes from the end damages only
  // the last frame, index 3, which is the frame the error must name.
  Fixtures({"native cut.dcm 16 16 4 1 16 16 0 0 MONOCHROME2 61"});
  Bytes file = test::ReadBytes(P("cut.dcm"));
  file.resize(file.size() - 100);  // the last frame is cut short
  test::WriteBytes(P("cut.dcm"), file);
  const fs::path outDir = P("keep");
  fs::create_directories(outDir);
  const fs::path out = outDir / "out.raw";
  // Known old contents let the test see whether the failed run touched the output.
  test::WriteBytes(out, {'o', 'l', 'd'});
  auto r = Tool(Quote(P("cut.dcm").string()) + " --frame all --raw " + Quote(out.string()));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("frame 3"), std::string::npos) << r.err;
  EXPECT_TRUE(test::ReadBytes(out) == (Bytes{'o', 'l', 'd'}));
  // Exactly one entry in the directory means the old file is still there and no temporary file was
  // left.
  EXPECT_EQ(std::distance(fs::directory_iterator(outDir), fs::directory_iterator()), 1);

  // Several files: a failure in any of them leaves no output either.
  const std::string mr = test::PydicomFile("MR_small.dcm").string();
  // MR_small decodes fine before cut.dcm fails, yet nothing from it may reach the output.
  r = Tool(Quote(mr) + " " + Quote(P("cut.dcm").string()) + " --frame all --raw " +
           Quote(out.string()));
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(test::ReadBytes(out) == (Bytes{'o', 'l', 'd'}));

  // Frame 2 lies wholly before the cut, so this run succeeds. The following check proves /dev/null
  // is still a character device and was not replaced by a regular file.
  r = Tool(Quote(P("cut.dcm").string()) + " --frame 2 --raw /dev/null");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace lumora
