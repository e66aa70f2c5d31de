// The compressions beyond JPEG and JPEG 2000 through `lumora-tool frame`, against the peers
// that encode and decode them: RLE (dcmcrle / dcmdrle, gdcmconv --rle / --raw), JPEG-LS
// lossless and near-lossless (dcmcjpls / dcmdjpls, gdcmconv --jpegls), 12-bit DCT JPEG (dcmcjpeg /
// dcmdjpeg), HTJ2K (OpenJPH's ojph_compress, checked against the source pixels), streams whose JPEG
// label disagrees with their frame marker, and pydicom's big endian and deflated files
// (frames equal to dcmconv's little endian copy, dump equal to dcm2json). Damaged streams of
// each kind end in a message naming the file, never in a crash.
//
// Sources are written at test time by the Python script below (pydicom and numpy through
// Debian's interpreter); every reference comes from a peer's decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/FixtureScriptTest.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::Quote;

// Commands, one a line:
//   native OUT rows cols frames spp bitsAllocated bitsStored signed photometric seed
//   ref RAW DICOM          -- the frames of a native file as `lumora-tool frame` writes them
//   relabel OUT IN UID     -- IN with another transfer syntax UID in its meta group
//   htj2k OUT rows cols bits signed seed  -- encapsulates OUT.j2c (made by ojph_compress from
//                                            OUT.pgm/OUT.raw written by `htsource`)
//   htsource OUT rows cols bits signed seed
const char* const kFixtureScript = R"PY(
import numpy as np, pydicom
from pydicom.encaps import encapsulate
from pydicom.uid import ExplicitVRLittleEndian
from dicom_fixtures import base, ref, run

def pixels(rows, cols, frames, spp, bs, signed, seed):
    # Ramps and noise for literal runs, flat blocks for repeat runs, and the extremes.
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:rows, 0:cols]
    top = (1 << bs) - 1
    out = np.empty((frames, rows, cols, spp), np.int64)
    for f in range(frames):
        for s in range(spp):
            v = (x * (31 + 7 * s) + y * (17 + 3 * f)) * top // max(1, 50 * (rows + cols))
            v = (v + rng.integers(0, max(2, top // 32), size=(rows, cols))) % (top + 1)
            v[rows // 4: rows // 2, :] = (top // 3 + 97 * f + 5 * s) % (top + 1)
            v[rng.random((rows, cols)) < 0.02] = top
            v[rng.random((rows, cols)) < 0.02] = 0
            out[f, :, :, s] = v
    if signed:
        out -= 1 << (bs - 1)
    return out

def native(out, rows, cols, frames, spp, ba, bs, signed, photometric, seed):
    ds = base(ExplicitVRLittleEndian, rows, cols, frames, spp, ba, bs, signed, photometric)
    a = pixels(rows, cols, frames, spp, bs, signed, seed) & ((1 << ba) - 1)
    ds.PixelData = a.astype({8: '<u1', 16: '<u2', 32: '<u4'}[ba]).tobytes()
    ds.save_as(out, write_like_original=False)

def relabel(out, src, uid):
    ds = pydicom.dcmread(src)
    ds.file_meta.TransferSyntaxUID = uid
    ds.save_as(out, write_like_original=True)

def htsource(out, rows, cols, bits, signed, seed):
    a = pixels(rows, cols, 1, 1, bits, signed, seed)[0, :, :, 0]
    if signed:
        a.astype('<i2').tofile(out + '.raw')
    else:
        with open(out + '.pgm', 'wb') as f:
            f.write(b'P5 %d %d %d\n' % (cols, rows, (1 << bits) - 1))
            f.write(a.astype('>u2' if bits > 8 else 'u1').tobytes())
    open(out + '.expected', 'wb').write(a.astype('<u1' if bits <= 8 else '<u2').tobytes()
                                        if not signed else a.astype('<i2').tobytes())

def htj2k(out, rows, cols, bits, signed, seed):
    # This pydicom predates the HTJ2K UIDs: written as JPEG 2000, then relabelled in place
    # (the UID grows by two bytes, and so does the meta group length).
    ds = base('1.2.840.10008.1.2.4.90', rows, cols, 1, 1, 8 if bits <= 8 else 16, bits, signed,
              'MONOCHROME2')
    ds.PixelData = encapsulate([open(out + '.j2c', 'rb').read()])
    ds['PixelData'].VR = 'OB'
    ds['PixelData'].is_undefined_length = True
    ds.save_as(out, write_like_original=False)
    b = bytearray(open(out, 'rb').read())
    old = b'\x02\x00\x10\x00UI\x16\x001.2.840.10008.1.2.4.90'
    at = b.index(old)
    b[at:at + len(old)] = b'\x02\x00\x10\x00UI\x18\x001.2.840.10008.1.2.4.201\x00'
    group = int.from_bytes(b[140:144], 'little') + 2
    b[140:144] = group.to_bytes(4, 'little')
    open(out, 'wb').write(b)

run({'native': native, 'ref': ref, 'relabel': relabel, 'htsource': htsource,
     'htj2k': htj2k})
)PY";

class CodecPeers : public test::FixtureScriptTest<CodecPeers> {
 public:
  static inline const char* const kScript = kFixtureScript;

 protected:
  void SetUp() override {
    RequirePeers({"dcmcrle", "dcmdrle", "dcmcjpls", "dcmdjpls", "dcmcjpeg", "dcmdjpeg", "dcmconv",
                  "gdcmconv", "dcm2json", "ojph_compress"});
  }

  static test::CommandResult Tool(const fs::path& file, const fs::path& out) {
    return test::Run(Quote(test::ToolPath()) + " frame " + Quote(file.string()) +
                     " --frame all --raw " + Quote(out.string()));
  }

  // Every frame of `file` through the tool (empty when it fails).
  static Bytes AllFrames(const fs::path& file) {
    const fs::path out = P("out.raw");
    fs::remove(out);
    auto r = Tool(file, out);
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
    return test::ReadBytes(out);
  }

  // Encodes each source with each peer command ("IN" and "OUT" stand for the file names),
  // decodes it with its peer decoder, and expects the tool's frames to equal the decoding.
  struct Case {
    std::string source, encode, decode;
  };
  static void ExpectBitExact(const std::vector<Case>& cases) {
    std::vector<std::string> refs;
    auto subst = [](std::string cmd, const std::string& in, const std::string& out) {
      cmd.replace(cmd.find("IN"), 2, in);
      cmd.replace(cmd.find("OUT"), 3, out);
      return cmd;
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const std::string n = "c" + std::to_string(i);
      Peer(subst(cases[i].encode, cases[i].source + ".dcm", n + ".dcm"));
      Peer(subst(cases[i].decode, n + ".dcm", n + "_ref.dcm"));
      refs.push_back("ref " + n + ".raw " + n + "_ref.dcm");
    }
    Fixtures(refs);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const std::string n = "c" + std::to_string(i);
      SCOPED_TRACE(cases[i].source + ": " + cases[i].encode);
      const Bytes expected = test::ReadBytes(P(n + ".raw"));
      ASSERT_FALSE(expected.empty());
      EXPECT_TRUE(AllFrames(P(n + ".dcm")) == expected);
    }
  }
};

const std::vector<std::string> kSources = {
    "native g8.dcm 40 52 1 1 8 8 0 MONOCHROME2 1",
    "native g12.dcm 40 52 1 1 16 12 0 MONOCHROME2 2",
    "native g16.dcm 40 52 1 1 16 16 0 MONOCHROME2 3",
    "native s12.dcm 40 52 1 1 16 12 1 MONOCHROME2 4",
    "native s16.dcm 40 52 1 1 16 16 1 MONOCHROME2 5",
    "native rgb.dcm 40 52 1 3 8 8 0 RGB 6",
    "native rgb16.dcm 24 30 1 3 16 16 0 RGB 7",
    "native mf.dcm 64 70 4 1 16 16 0 MONOCHROME2 8",
    "native mfrgb.dcm 24 31 3 3 8 8 0 RGB 9",
    "native odd.dcm 7 13 1 1 8 8 0 MONOCHROME2 10",
};

TEST_F(CodecPeers, RleFramesEqualDcmdrleAndGdcm) {
  Fixtures(kSources);
  std::vector<Case> cases;
  for (const char* s : {"g8", "g16", "s16", "rgb", "rgb16", "mf", "mfrgb", "odd"})
    cases.push_back({s, "dcmcrle IN OUT", "dcmdrle IN OUT"});
  cases.push_back({"mf", "dcmcrle +fs 1 -ot IN OUT", "dcmdrle IN OUT"});  // fragments, no table
  cases.push_back({"mfrgb", "dcmcrle +fs 1 IN OUT", "dcmdrle IN OUT"});
  for (const char* s : {"g12", "s12", "rgb", "mf"})
    cases.push_back({s, "gdcmconv --rle IN OUT", "gdcmconv --raw IN OUT"});
  ExpectBitExact(cases);
}

TEST_F(CodecPeers, PydicomRleFilesEqualPydicomsDecoding) {
  // 32-bit samples, three samples of 16 and 32 bits, multi-frame: beyond what dcmcrle
  // makes; pydicom's own RLE decoder gives the reference.
  const char* names[] = {"SC_rgb_rle_32bit_2frame.dcm", "SC_rgb_rle_16bit_2frame.dcm",
                         "rtdose_rle.dcm", "MR_small_RLE.dcm"};
  std::vector<std::string> refs;
  for (const char* name : names) {
    ASSERT_FALSE(test::PydicomFile(name).empty()) << name;
    refs.push_back("ref " + std::string(name) + ".ref " + test::PydicomFile(name).string());
  }
  Fixtures(refs);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(AllFrames(test::PydicomFile(name)) ==
                test::ReadBytes(P(std::string(name) + ".ref")));
  }
}

TEST_F(CodecPeers, JpegLsFramesEqualDcmdjpls) {
  Fixtures(kSources);
  std::vector<Case> cases;
  for (const char* s : {"g8", "g12", "g16", "s16", "rgb", "mf", "odd"})
    cases.push_back({s, "dcmcjpls IN OUT", "dcmdjpls IN OUT"});
  for (const char* il : {"+is", "+in", "+il"})
    cases.push_back({"mfrgb", std::string("dcmcjpls ") + il + " IN OUT", "dcmdjpls IN OUT"});
  cases.push_back({"mf", "dcmcjpls +fs 1 -ot IN OUT", "dcmdjpls IN OUT"});
  cases.push_back({"g12", "dcmcjpls +en +md 3 IN OUT", "dcmdjpls IN OUT"});
  cases.push_back({"rgb", "dcmcjpls +en +md 2 +in IN OUT", "dcmdjpls IN OUT"});
  cases.push_back({"g16", "gdcmconv --jpegls IN OUT", "gdcmconv --raw IN OUT"});
  ExpectBitExact(cases);
}

TEST_F(CodecPeers, NearLosslessJpegLsStaysWithinNear) {
  Fixtures(kSources);
  Fixtures({"ref g12.src g12.dcm"});
  Peer("dcmcjpls +en +md 4 g12.dcm nl.dcm");
  const Bytes source = test::ReadBytes(P("g12.src"));
  const Bytes got = AllFrames(P("nl.dcm"));
  ASSERT_EQ(got.size(), source.size());
  int worst = 0;
  for (std::size_t i = 0; i + 1 < got.size(); i += 2)
    worst =
        std::max(worst, std::abs((got[i] | got[i + 1] << 8) - (source[i] | source[i + 1] << 8)));
  EXPECT_LE(worst, 4);
  EXPECT_GT(worst, 0);  // really lossy: the bound is what is being shown
}

TEST_F(CodecPeers, TwelveBitJpegEqualsDcmdjpeg) {
  Fixtures(kSources);
  ExpectBitExact({
      {"g12", "dcmcjpeg +ee IN OUT", "dcmdjpeg IN OUT"},
      {"s12", "dcmcjpeg +ee IN OUT", "dcmdjpeg IN OUT"},
      {"mf", "dcmcjpeg +ee +fs 1 IN OUT", "dcmdjpeg IN OUT"},
  });
}

TEST_F(CodecPeers, JpegStreamsAreDecodedAsTheirFrameMarkerSays) {
  Fixtures(kSources);
  // Lossless under the baseline label, 12 bits under the 8-bit label, JPEG-LS lossless
  // under the lossless JPEG label: decoded as what they are, the mismatch logged.
  Peer("dcmcjpeg +e1 g16.dcm ll.dcm && dcmcjpeg +ee g12.dcm ee.dcm && dcmcjpls g8.dcm ls.dcm");
  Fixtures({"relabel ll_as_base.dcm ll.dcm 1.2.840.10008.1.2.4.50",
            "relabel ee_as_base.dcm ee.dcm 1.2.840.10008.1.2.4.50",
            "relabel ls_as_ll.dcm ls.dcm 1.2.840.10008.1.2.4.70"});
  for (const char* pair : {"ll", "ee", "ls"}) {
    const std::string good = std::string(pair) + ".dcm";
    const std::string wrong =
        std::string(pair) + (pair[1] == 's' && pair[0] == 'l' ? "_as_ll.dcm" : "_as_base.dcm");
    SCOPED_TRACE(wrong);
    const Bytes expected = AllFrames(P(good));
    ASSERT_FALSE(expected.empty());
    auto r = Tool(P(wrong), P("wrong.raw"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(test::ReadBytes(P("wrong.raw")) == expected);
    EXPECT_NE(r.err.find("not what the transfer syntax says"), std::string::npos) << r.err;
  }
}

TEST_F(CodecPeers, Htj2kFramesEqualTheirSources) {
  struct Ht {
    const char* name;
    int rows, cols, bits, signedness;
    const char* options;
  };
  const Ht cases[] = {{"h8", 40, 52, 8, 0, ""},
                      {"h12", 33, 47, 12, 0, ""},
                      {"h16", 40, 52, 16, 0, " -num_decomps 3"},
                      {"hs16", 40, 52, 16, 1, ""}};
  std::vector<std::string> sources, wraps;
  for (const Ht& c : cases) {
    const std::string dims = std::to_string(c.rows) + " " + std::to_string(c.cols) + " " +
                             std::to_string(c.bits) + " " + std::to_string(c.signedness) + " 11";
    sources.push_back(std::string("htsource ") + c.name + " " + dims);
    wraps.push_back(std::string("htj2k ") + c.name + " " + dims);
  }
  Fixtures(sources);
  for (const Ht& c : cases) {
    const std::string n = c.name;
    const std::string input = c.signedness ? "-i " + n + ".raw -dims {" + std::to_string(c.cols) +
                                                 "," + std::to_string(c.rows) +
                                                 "} -num_comps 1 -signed true -bit_depth " +
                                                 std::to_string(c.bits) + " -downsamp {1,1}"
                                           : "-i " + n + ".pgm";
    Peer("ojph_compress " + input + " -o " + n + ".j2c -reversible true" + c.options);
  }
  Fixtures(wraps);
  for (const Ht& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(AllFrames(P(c.name)) == test::ReadBytes(P(std::string(c.name) + ".expected")));
  }
}

TEST_F(CodecPeers, BigEndianAndDeflatedFilesReadLikeTheirLittleEndianCopies) {
  const char* names[] = {"MR_small_bigendian.dcm", "image_dfl.dcm", "ExplVR_BigEnd.dcm"};
  std::vector<std::string> refs;
  for (const char* name : names) {
    const std::string src = test::PydicomFile(name).string();
    ASSERT_FALSE(src.empty()) << name;
    Peer("dcmconv +te " + Quote(src) + " " + std::string(name) + ".le.dcm");
    refs.push_back("ref " + std::string(name) + ".ref " + name + ".le.dcm");
  }
  Fixtures(refs);
  std::string files;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(AllFrames(test::PydicomFile(name)) ==
                test::ReadBytes(P(std::string(name) + ".ref")));
    files += " " + Quote(test::PydicomFile(name).string());
  }
  // The data sets themselves: the dump's JSON model equals dcm2json's.
  auto script = test::SourceDir() / "tests/apps/compare_dump_json.py";
  auto r = test::Run("/usr/bin/python3 " + Quote(script.string()) + " " + Quote(test::ToolPath()) +
                     files);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// Damaged streams of every kind: cut at several lengths and with bytes overwritten. Each
// run must end with the frames or with exit status 2 and a message naming the file; a
// signal (a crash) or another status fails. Run under the sanitizers by ./test.sh.
TEST_F(CodecPeers, DamagedStreamsEndInAMessage) {
  Fixtures(kSources);
  Peer("dcmcrle mf.dcm rle.dcm && dcmcjpls mfrgb.dcm jls.dcm && dcmcjpeg +ee g12.dcm j12.dcm");
  Fixtures({"htsource ht 40 52 16 0 3"});
  Peer("ojph_compress -i ht.pgm -o ht.j2c -reversible true");
  Fixtures({"htj2k ht 40 52 16 0 3"});
  for (const char* name : {"rle.dcm", "jls.dcm", "j12.dcm", "ht"}) {
    const Bytes whole = test::ReadBytes(P(name));
    ASSERT_GT(whole.size(), 600u);
    std::vector<Bytes> damaged;
    for (std::size_t keep : {whole.size() - 1, whole.size() - 200, whole.size() / 2 + 300})
      damaged.emplace_back(whole.begin(), whole.begin() + std::ptrdiff_t(keep));
    for (int seed = 1; seed <= 6; ++seed) {
      Bytes b = whole;
      std::srand(unsigned(seed));
      for (int k = 0; k < 8; ++k) b[b.size() - 1 - std::size_t(std::rand()) % 400] ^= 0xA5;
      damaged.push_back(b);
    }
    for (std::size_t i = 0; i < damaged.size(); ++i) {
      SCOPED_TRACE(std::string(name) + " damage " + std::to_string(i));
      const fs::path file = P("damaged.dcm");
      test::WriteBytes(file, damaged[i]);
      auto r = Tool(file, P("damaged.raw"));
      EXPECT_TRUE(r.status == 0 || r.status == 2) << r.status << " " << r.err;
      if (r.status == 2) {
        EXPECT_NE(r.err.find(file.string()), std::string::npos) << r.err;
      }
    }
  }
}

}  // namespace
}  // namespace lumora
