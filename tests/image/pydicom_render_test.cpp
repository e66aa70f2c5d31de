// Every image among pydicom's bundled files, painted by lumora-tool render at zoom 1 with
// the rulers off, against dcm2pnm with the same window: every pixel of frame 0 within one
// level per channel. pydicom_render_cases.py lists the images with the window both sides
// use (the file's first window, else the viewer's min-max rule over the values pydicom
// decodes) and the file dcm2pnm reads: the image itself, or a copy decoded by dcmtk or
// GDCM where dcm2pnm has no decoder of its own.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

enum class Why {
  kPeerCannotRead,  // nothing to compare with; lumora-tool must still end normally
  kPendingCodec,    // lumora-tool may refuse it (exit 2) until the decoder lands
  kUnsupported,     // lumora-tool refuses it (exit 2): samples the pixel maps do not hold
};

struct Exclusion {
  const char* file;  // relative to pydicom's data folder
  Why why;
  const char* reason;
};

// Files left out of the comparison. An image here that lumora-tool does render is
// compared all the same, and must then match.
constexpr Exclusion kExclusions[] = {
    {"test_files/MR_truncated.dcm", Why::kPeerCannotRead,
     "Pixel Data runs past the end of the file; dcmtk refuses it"},
    {"test_files/SC_rgb_jpeg.dcm", Why::kPeerCannotRead,
     "meta header says explicit VR, the data set is implicit VR; dcmtk stops in the header"},
    {"test_files/SC_rgb_jpeg_lossy_gdcm.dcm", Why::kPeerCannotRead,
     "its stream is YCbCr (component ids 1, 2, 3, no Adobe marker) under an RGB label: "
     "dcmtk and GDCM show the YCbCr samples as RGB, we convert what the stream holds"},
    {"test_files/JPEG2000-embedded-sequence-delimiter.dcm", Why::kPeerCannotRead,
     "its one fragment holds 250 bytes of code stream that OpenJPEG (through GDCM) rejects"},

    {"test_files/rtdose_expb.dcm", Why::kPeerCannotRead,
     "dcmtk swaps big endian 32-bit samples as 16-bit words (250085395 where pydicom and the "
     "little endian twin rtdose.dcm hold 1249000); frame_cli_test checks ours against pydicom"},
    {"test_files/rtdose_expb_1frame.dcm", Why::kPeerCannotRead,
     "as rtdose_expb.dcm: dcmtk swaps big endian 32-bit samples as 16-bit words"},
    {"test_files/badVR.dcm", Why::kPeerCannotRead,
     "Number of Frames \"1A\": pydicom reads no pixels, so the window both sides need is unknown"},
    {"test_files/liver_1frame.dcm", Why::kUnsupported, "1 bit allocated (segmentation)"},
    {"test_files/liver_expb_1frame.dcm", Why::kUnsupported, "1 bit allocated (and big endian)"},
};

const Exclusion* FindExclusion(const std::string& file) {
  for (const Exclusion& e : kExclusions)
    if (file == e.file) return &e;
  return nullptr;
}

struct Case {
  std::string file;    // relative to pydicom's data folder
  std::string window;  // "W,C", empty for colour images
  std::string source;  // "file", "minmax", "none" (colour), or why there is none
  std::string peer;    // the file dcm2pnm reads; empty when no peer could decode it
  std::string facts;   // transfer syntax and pixel attributes, for messages
};

std::vector<Case> ListCases(const fs::path& dir, const std::string& kind) {
  const auto r =
      test::Run("/usr/bin/python3 " +
                test::Quote((test::SourceDir() / "tests/image/pydicom_render_cases.py").string()) +
                " " + test::Quote(dir.string()) + " " + kind);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Case> cases;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string s; std::getline(fields, s, '\t');) f.push_back(s);
    f.resize(5);
    cases.push_back({f[0], f[1], f[2], f[3], f[4]});
  }
  return cases;
}

// Where and how two pictures differ by more than one level in a channel.
struct Difference {
  std::string sizes;  // "WxH against WxH" when the sizes differ
  int worst = 0;
  long off = 0, pixels = 0;
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // the box around the pixels that are off
  long long signedSum = 0;               // ours less theirs over those channels
  bool swapMatches = true, inverseMatches = true;

  bool Matches() const { return sizes.empty() && worst <= 1; }

  std::string Describe() const {
    if (!sizes.empty()) return "size " + sizes;
    std::ostringstream s;
    s << "max diff " << worst << "; " << off << " of " << pixels
      << " pixels off by more than 1, in x " << x0 << ".." << x1 << ", y " << y0 << ".." << y1
      << "; ours " << (signedSum >= 0 ? "brighter" : "darker") << " on average";
    if (swapMatches) s << "; red and blue swapped would match";
    if (inverseMatches) s << "; the inverse would match";
    return s.str();
  }
};

Difference Compare(const QImage& ours, const QImage& theirs) {
  Difference d;
  if (ours.size() != theirs.size()) {
    d.sizes = std::to_string(ours.width()) + "x" + std::to_string(ours.height()) + " against " +
              std::to_string(theirs.width()) + "x" + std::to_string(theirs.height());
    return d;
  }
  d.pixels = long(ours.width()) * ours.height();
  d.x0 = ours.width();
  d.y0 = ours.height();
  for (int y = 0; y < ours.height(); ++y) {
    const uchar* p = ours.constScanLine(y);
    const uchar* q = theirs.constScanLine(y);
    for (int x = 0; x < ours.width(); ++x, p += 3, q += 3) {
      int pixelWorst = 0;
      for (int c = 0; c < 3; ++c) {
        const int diff = int(p[c]) - int(q[c]);
        pixelWorst = std::max(pixelWorst, std::abs(diff));
        if (std::abs(diff) > 1) d.signedSum += diff;
        d.swapMatches = d.swapMatches && std::abs(int(p[c]) - int(q[2 - c])) <= 1;
        d.inverseMatches = d.inverseMatches && std::abs(int(p[c]) + int(q[c]) - 255) <= 1;
      }
      d.worst = std::max(d.worst, pixelWorst);
      if (pixelWorst > 1) {
        ++d.off;
        d.x0 = std::min(d.x0, x);
        d.y0 = std::min(d.y0, y);
        d.x1 = std::max(d.x1, x);
        d.y1 = std::max(d.y1, y);
      }
    }
  }
  return d;
}

QImage LoadRgb(const fs::path& p) {
  return QImage(QString::fromStdString(p.string())).convertToFormat(QImage::Format_RGB888);
}

class PydicomRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::PydicomDataDir().empty()) GTEST_SKIP() << "pydicom's test files missing";
    for (const char* program : {"dcm2pnm", "dcmdjpeg", "dcmdjpls", "gdcmconv"})
      if (!test::HaveProgram(program)) GTEST_SKIP() << program << " missing";
  }

  // Renders and compares every image of the kind; one failure per image that is not
  // excluded and differs, with what the difference looks like.
  void CompareAll(const std::string& kind) {
    const std::vector<Case> cases = ListCases(dir_.path(), kind);
    ASSERT_FALSE(cases.empty()) << "no " << kind << " images listed";
    int compared = 0, refused = 0, skipped = 0;
    for (const Case& c : cases) {
      const Exclusion* ex = FindExclusion(c.file);
      const fs::path file = test::PydicomDataDir() / c.file;
      std::string name = c.file;
      std::replace(name.begin(), name.end(), '/', '_');
      const fs::path ours = dir_.path() / (name + ".png");
      const fs::path theirs = dir_.path() / (name + ".pnm");

      std::string cmd = test::Quote(test::ToolPath()) + " render " + test::Quote(file.string()) +
                        " --no-rulers --no-aspect --out " + test::Quote(ours.string());
      if (c.source == "file") cmd += " --window " + c.window;
      const auto r = test::Run(cmd);
      if (ex && ex->why == Why::kPeerCannotRead) {
        EXPECT_TRUE(r.status == 0 || r.status == 2)
            << c.file << ": lumora-tool ended with " << r.status;
        ++skipped;
        continue;
      }
      if (r.status != 0) {
        if (ex && r.status == 2 && r.err.find(file.string()) != std::string::npos &&
            !fs::exists(ours)) {
          ++refused;
          continue;
        }
        ADD_FAILURE() << c.file << " [" << c.facts << "]: lumora-tool render ended with "
                      << r.status << ": " << r.err;
        continue;
      }
      if (c.peer.empty() || (c.window.empty() && kind == "grey")) {
        ADD_FAILURE() << c.file << " [" << c.facts << "]: no peer picture (" << c.source
                      << "); list the file with the reason";
        continue;
      }

      std::string peer = "dcm2pnm ";
      if (!c.window.empty()) {
        const auto comma = c.window.find(',');
        peer += "+Ww " + c.window.substr(comma + 1) + " " + c.window.substr(0, comma) + " ";
      }
      const auto p = test::Run(peer + test::Quote(c.peer) + " " + test::Quote(theirs.string()));
      if (p.status != 0) {
        ADD_FAILURE() << c.file << ": dcm2pnm cannot read it; list it with the reason: " << p.err;
        continue;
      }
      ++compared;
      const Difference d = Compare(LoadRgb(ours), LoadRgb(theirs));
      const std::string window =
          c.window.empty() ? "" : "; window " + c.window + " from " + c.source;
      EXPECT_TRUE(d.Matches()) << c.file << " [" << c.facts << window << "]: " << d.Describe();
      if (ex && d.Matches())
        std::cout << c.file << " renders and matches now; its exclusion (" << ex->reason
                  << ") can go\n";
    }
    std::cout << kind << ": " << compared << " compared, " << refused << " refused as listed, "
              << skipped << " without a peer picture\n";
  }

  test::TempDir dir_;
};

TEST_F(PydicomRender, GreyImagesMatchDcm2pnm) {
  CompareAll("grey");
}

TEST_F(PydicomRender, ColourImagesMatchDcm2pnm) {
  CompareAll("colour");
}

}  // namespace
}  // namespace lumora
