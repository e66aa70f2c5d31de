// lumora-tool render against dcmtk's dcm2pnm: at zoom 1 with the rulers off every pixel
// must agree within one level per channel.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>

#include "image/DibDcm.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

class RenderOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    const auto r = test::Run(
        "/usr/bin/python3 " +
        test::Quote((test::SourceDir() / "tests/image/make_render_fixtures.py").string()) + " " +
        test::Quote(dir_->path().string()));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path Source(const std::string& name) {
    if (fs::exists(dir_->path() / name)) return dir_->path() / name;
    return test::PydicomFile(name);
  }

  // Largest difference over all pixels and channels; -1 when the sizes differ.
  static int Compare(const std::string& name, const std::string& window, int frame = 0) {
    return CompareWith(name, frame, name, frame, window, -1);
  }

  // Our render of frame `frame` of `name` against dcm2pnm's of frame `peerFrame` of
  // `peerName`. With `rows` >= 0 ours must be that many rows high (and as wide as
  // theirs), and only those rows are compared.
  static int CompareWith(const std::string& name, int frame, const std::string& peerName,
                         int peerFrame, const std::string& window, int rows) {
    const fs::path file = Source(name);
    const fs::path peerFile = Source(peerName);
    EXPECT_FALSE(file.empty()) << name;
    const fs::path ours = dir_->path() / (name + std::to_string(frame) + ".png");
    const fs::path theirs = dir_->path() / (peerName + std::to_string(peerFrame) + ".pnm");
    std::string cmd = test::Quote(test::ToolPath()) + " render " + test::Quote(file.string()) +
                      " --no-rulers --frame " + std::to_string(frame) + " --out " +
                      test::Quote(ours.string());
    std::string peer = "dcm2pnm --frame " + std::to_string(peerFrame + 1) + " ";
    if (!window.empty()) {
      const auto comma = window.find(',');
      cmd += " --window " + window;
      peer += "+Ww " + window.substr(comma + 1) + " " + window.substr(0, comma) + " ";
    }
    auto r = test::Run(cmd);
    EXPECT_EQ(r.status, 0) << r.err;
    r = test::Run(peer + test::Quote(peerFile.string()) + " " + test::Quote(theirs.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    return Difference(ours, theirs, rows);
  }

  // Largest difference between two pictures over all pixels and channels; -1 when their
  // sizes differ (with `rows` >= 0 only that many rows of the second are compared).
  static int Difference(const fs::path& ours, const fs::path& theirs, int rows = -1) {
    const QImage a =
        QImage(QString::fromStdString(ours.string())).convertToFormat(QImage::Format_RGB888);
    const QImage b =
        QImage(QString::fromStdString(theirs.string())).convertToFormat(QImage::Format_RGB888);
    if (a.isNull() || b.isNull() || a.width() != b.width()) return -1;
    if (rows < 0 ? a.height() != b.height() : (a.height() != rows || rows > b.height())) return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
      const uchar* p = a.constScanLine(y);
      const uchar* q = b.constScanLine(y);
      for (int x = 0; x < a.width() * 3; ++x)
        worst = std::max(worst, std::abs(int(p[x]) - int(q[x])));
    }
    return worst;
  }

  static test::TempDir* dir_;
};

test::TempDir* RenderOracle::dir_ = nullptr;

TEST_F(RenderOracle, GrayscaleWithExplicitWindowMatchesDcm2pnm) {
  if (!test::HaveProgram("dcm2pnm")) GTEST_SKIP() << "dcm2pnm missing";
  struct Case {
    const char* file;
    const char* window;  // width,centre
  } cases[] = {
      {"CT_small.dcm", "400,40"},  // signed 16-bit, intercept -1024
      {"CT_small.dcm", "2000,300"},
      {"MR_small.dcm", "1600,600"},      // signed 16-bit
      {"mr_u16.dcm", "30000,20000"},     // unsigned, 16 bits stored
      {"mr_slope.dcm", "700,400"},       // slope 0.5, intercept 100
      {"gray8.dcm", "200,100"},          // 8-bit
      {"mono1_12bit.dcm", "1600,1000"},  // MONOCHROME1, 12 of 16 bits with stray high bits
      {"mono1_12bit.dcm", "3,900"},      // a narrow window keeps the inversion exact
      {"ct_fullrange.dcm", "400,40"},    // signed values over the whole 16-bit range
      {"ct_u16_negative_intercept.dcm", "400,40"},  // unsigned, modality values below zero
  };
  for (const Case& c : cases) {
    const int worst = Compare(c.file, c.window);
    EXPECT_GE(worst, 0) << c.file << ": sizes differ";
    EXPECT_LE(worst, 1) << c.file << " window " << c.window;
  }
}

// A real slope (PET, 0.0123456) keeps the modality values exact: dcm2pnm truncates them to
// whole numbers, so the oracle here is the linear window of PS3.3 over pydicom's values.
TEST_F(RenderOracle, RealSlopeIsWindowedOnExactValues) {
  for (const char* window : {"40,20", "4,10"}) {
    const std::string w = window;
    const fs::path file = dir_->path() / "pet_slope.dcm";
    const fs::path ours = dir_->path() / ("pet" + w + ".png");
    const fs::path theirs = dir_->path() / ("pet" + w + ".pgm");
    auto r = test::Run(test::Quote(test::ToolPath()) + " render " + test::Quote(file.string()) +
                       " --no-rulers --window " + w + " --out " + test::Quote(ours.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    r = test::Run(
        "/usr/bin/python3 -c \"import sys, pydicom, numpy as np; ds = "
        "pydicom.dcmread(sys.argv[1]); "
        "w, c = map(float, sys.argv[3].split(',')); "
        "v = ds.pixel_array * float(ds.RescaleSlope) + float(ds.RescaleIntercept); "
        "t = np.clip(np.floor(((v - (c - 0.5)) / (w - 1) + 0.5) * 255), 0, 255).astype(np.uint8); "
        "open(sys.argv[2], 'wb').write(b'P5 %d %d 255\\n' % (t.shape[1], t.shape[0]) + "
        "t.tobytes())\" " +
        test::Quote(file.string()) + " " + test::Quote(theirs.string()) + " " + w);
    ASSERT_EQ(r.status, 0) << r.err;
    const int worst = Difference(ours, theirs);
    EXPECT_GE(worst, 0) << w << ": sizes differ";
    EXPECT_LE(worst, 1) << "window " << w;
  }
}

TEST_F(RenderOracle, ColourImagesShowDcm2pnmColours) {
  if (!test::HaveProgram("dcm2pnm")) GTEST_SKIP() << "dcm2pnm missing";
  for (const char* file :
       {"SC_rgb_jpeg_dcmd.dcm", "rgb_planar1.dcm", "palette.dcm", "palette8_in_words.dcm"}) {
    const int worst = Compare(file, "");
    EXPECT_GE(worst, 0) << file << ": sizes differ";
    EXPECT_LE(worst, 1) << file;
  }
}

TEST_F(RenderOracle, EveryFrameOfAMultiFrameFileRenders) {
  if (!test::HaveProgram("dcm2pnm")) GTEST_SKIP() << "dcm2pnm missing";
  for (int frame = 0; frame < 3; ++frame) {
    const int worst = Compare("three_frames.dcm", "4000,2000", frame);
    EXPECT_GE(worst, 0) << "frame " << frame;
    EXPECT_LE(worst, 1) << "frame " << frame;
  }
}

// At zoom 1 an image of odd width or height shows its stored pixels, none resampled: the
// fixtures are noise, so a blend of neighbours or a black last row or column shows.
TEST_F(RenderOracle, OddSizesShowTheStoredPixels) {
  if (!test::HaveProgram("dcm2pnm")) GTEST_SKIP() << "dcm2pnm missing";
  const struct {
    const char* file;
    int frames;
    const char* window;
  } cases[] = {
      {"odd_columns.dcm", 1, "200,100"},         // 255 columns, 8-bit
      {"odd_rows_4frames.dcm", 4, "3000,1800"},  // 125 rows, 12-bit, four frames
  };
  for (const auto& c : cases)
    for (int frame = 0; frame < c.frames; ++frame) {
      const int worst = CompareWith(c.file, frame, c.file, frame, c.window, -1);
      EXPECT_GE(worst, 0) << c.file << " frame " << frame << ": sizes differ";
      EXPECT_LE(worst, 1) << c.file << " frame " << frame;
    }
}

// Pixel data 1,000 bytes short of a 512 x 512 16-bit image: the rows that are whole,
// less one, are shown (510), and they are the full image's first rows.
TEST_F(RenderOracle, ShortPixelDataShowsTheWholeRows) {
  if (!test::HaveProgram("dcm2pnm")) GTEST_SKIP() << "dcm2pnm missing";
  const int worst = CompareWith("short512.dcm", 0, "full512.dcm", 0, "400,40", 510);
  EXPECT_GE(worst, 0) << "not 510 rows of 512 columns";
  EXPECT_LE(worst, 1);
}

// Mask subtraction (AVG_SUB, mask frame 1): frames 2 and 3 show themselves less the
// first frame, which is what dcm2pnm shows of the differences written as images.
TEST_F(RenderOracle, MaskSubtractionShowsTheDifferenceToTheMaskFrame) {
  if (!test::HaveProgram("dcm2pnm")) GTEST_SKIP() << "dcm2pnm missing";
  for (int frame : {1, 2}) {
    const int worst = CompareWith("mask_sub.dcm", frame, "mask_diff.dcm", frame - 1, "300,150", -1);
    EXPECT_GE(worst, 0) << "frame " << frame;
    EXPECT_LE(worst, 1) << "frame " << frame;
  }
}

// Turned and mirrored with its captions, an image shows exactly what a file holding the
// turned pixels with their true orientation shows: the same pixels and the same captions,
// orientation labels included (numpy and pydicom made the second file).
// Overlay planes in their own elements are drawn white where dcm2pnm draws them: one plane,
// two planes (one at an origin inside the image), a plane partly off the image, and a
// multi-frame overlay that starts at the second frame.
TEST_F(RenderOracle, OverlayPlanesMatchDcm2pnm) {
  if (!test::HaveProgram("dcm2pnm")) GTEST_SKIP() << "dcm2pnm missing";
  for (const char* file : {"overlay_one.dcm", "overlay_two.dcm", "overlay_origin.dcm"}) {
    const int worst = Compare(file, "1600,600");
    EXPECT_GE(worst, 0) << file;
    EXPECT_LE(worst, 1) << file;
  }
  for (int frame = 0; frame < 3; ++frame) {
    const int worst = Compare("overlay_frames.dcm", "4000,2000", frame);
    EXPECT_GE(worst, 0) << "frame " << frame;
    EXPECT_LE(worst, 1) << "frame " << frame;
  }
  // Turned and zoomed, the overlay stays on the pixels it marks: dcm2pnm turns the image
  // with its overlays, and a render at twice the size doubles every overlay pixel.
  const fs::path file = Source("overlay_two.dcm");
  const fs::path ours = dir_->path() / "overlay_cw.png", theirs = dir_->path() / "overlay_cw.pnm";
  auto r =
      test::Run(test::Quote(test::ToolPath()) + " render " + test::Quote(file.string()) +
                " --no-rulers --rotate cw --window 1600,600 --out " + test::Quote(ours.string()));
  ASSERT_EQ(r.status, 0) << r.err;
  r = test::Run("dcm2pnm +Rr +Ww 600 1600 " + test::Quote(file.string()) + " " +
                test::Quote(theirs.string()));
  ASSERT_EQ(r.status, 0) << r.err;
  const int worst = Difference(ours, theirs);
  EXPECT_GE(worst, 0);
  EXPECT_LE(worst, 1);

  // At zoom 2 each overlay pixel covers its two by two screen pixels, as the image pixel
  // under it does (a window far above the image's values leaves only the overlay white).
  TDibDcm image;
  ASSERT_EQ(image.Load(file.string(), 0, true), 0) << image.LastError();
  TPixelMap& map = *image.pixelMap;
  map.SetWindowWidth(100);
  map.SetWindowCenter(30000);
  Bitmap24 plain(64, 64), doubled(128, 128);
  map.SetRememberedZooms(1.0, 1.0);
  map.SetViewport(64, 64, 2);
  map.Render(plain, image.sourceKind, false);
  image.DrawOverlayPlanes(plain);
  map.SetRememberedZooms(2.0, 2.0);
  map.SetViewport(128, 128, 2);
  ASSERT_DOUBLE_EQ(map.Zoom(), 2.0);
  map.Render(doubled, image.sourceKind, false);
  image.DrawOverlayPlanes(doubled);
  const auto white = [](const Bitmap24& b, int x, int y) {
    const std::uint8_t* p = b.Row(y) + 3 * x;
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  };
  int marked = 0, wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool w = white(plain, x, y);
      marked += w;
      for (int d = 0; d < 4; ++d) wrong += white(doubled, 2 * x + d % 2, 2 * y + d / 2) != w;
    }
  EXPECT_GT(marked, 200);
  EXPECT_EQ(wrong, 0);
}

TEST_F(RenderOracle, TurnsAndMirrorsCarryTheOrientationLabels) {
  const std::string base = (dir_->path() / "turn_base.dcm").string();
  const auto render = [&](const std::string& file, const std::string& turns,
                          const std::string& out) {
    const auto r =
        test::Run(test::Quote(test::ToolPath()) + " render " + test::Quote(file) + turns +
                  " --window 256,128 --no-rulers --captions --out " + test::Quote(out));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    return QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB888);
  };
  const struct {
    const char* name;  // of the fixture
    const char* turns;
  } cases[] = {
      {"cw", " --rotate cw"},
      {"ccw", " --rotate ccw"},
      {"h", " --flip h"},
      {"v", " --flip v"},
      {"cw_h", " --rotate cw --flip h"},
      {"h_cw", " --flip h --rotate cw"},
      {"cw_cw", " --rotate cw --rotate cw"},
      {"ccw_v", " --rotate ccw --flip v"},
      {"v_h_ccw", " --flip v --flip h --rotate ccw"},
  };
  const QImage unturned = render(base, "", (dir_->path() / "turn_base.png").string());
  for (const auto& c : cases) {
    const std::string name = std::string("turn_") + c.name;
    const QImage turned = render(base, c.turns, (dir_->path() / (name + "_ours.png")).string());
    const QImage truth = render((dir_->path() / (name + ".dcm")).string(), "",
                                (dir_->path() / (name + ".png")).string());
    ASSERT_FALSE(truth.isNull()) << name;
    EXPECT_EQ(turned.size(), truth.size()) << name;
    EXPECT_TRUE(turned == truth) << name;
    EXPECT_FALSE(turned == unturned) << name;
  }
}

TEST_F(RenderOracle, UnreadableInputGivesExitTwoNamingTheFile) {
  const struct {
    std::string file, frame;
  } cases[] = {
      {"no_pixels.dcm", "0"},     // no pixel data
      {"cut_frames.dcm", "1"},    // the second frame is cut short
      {"three_frames.dcm", "3"},  // past the last frame
      {"missing.dcm", "0"},       // no such file
  };
  for (const auto& c : cases) {
    const fs::path file = dir_->path() / c.file;
    const fs::path out = dir_->path() / (c.file + ".bad.png");
    const auto r =
        test::Run(test::Quote(test::ToolPath()) + " render " + test::Quote(file.string()) +
                  " --frame " + c.frame + " --out " + test::Quote(out.string()));
    EXPECT_EQ(r.status, 2) << c.file << ": " << r.err;
    EXPECT_NE(r.err.find(file.string()), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.file;
  }
}

}  // namespace
}  // namespace lumora
