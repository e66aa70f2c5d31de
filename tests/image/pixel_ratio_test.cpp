// Pixels that are not square: the pixel map's layout and coordinate mapping with rows of
// another height than the columns' width, the ratio through quarter turns, and lumora-tool
// render of files written by pydicom, whose ball must come out round.
#include <gtest/gtest.h>

#include <QImage>
#include <numeric>

#include "image/PixelMap16.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

TEST(PixelAspect, LayoutAndMappingUseTheRowHeight) {
  TPixelMap16 map;
  PixelBuffer<std::int16_t> pixels(100 * 100);
  std::iota(pixels.begin(), pixels.end(), std::int16_t(0));
  // Rows 0.5 mm apart, columns 1 mm: a row is half as high on the screen as a column is wide.
  map.AttachPixels(std::move(pixels), 100, 0.5, 1.0, 100);
  EXPECT_DOUBLE_EQ(map.Aspect(), 0.5);
  map.SetViewport(200, 200, 2);
  map.FitToViewport(200, 200);
  EXPECT_DOUBLE_EQ(map.Zoom(), 2.0);
  EXPECT_DOUBLE_EQ(map.ZoomY(), 1.0);
  EXPECT_EQ(map.DisplayedWidth(), 200);
  EXPECT_EQ(map.DisplayedHeight(), 100);
  EXPECT_EQ(map.MarginY(), 50);
  EXPECT_EQ(map.ScreenToImage(100, 50 + 60), (ImagePoint{50, 60}));
  EXPECT_EQ(map.ImageToScreen(50, 60), (ImagePoint{100, 110}));
  // A quarter turn: the rows are now 1 mm apart, the columns 0.5 mm.
  map.RotateClockwise();
  EXPECT_DOUBLE_EQ(map.Aspect(), 2.0);
  EXPECT_DOUBLE_EQ(map.Spacing1(), 0.5);
  EXPECT_DOUBLE_EQ(map.Spacing2(), 1.0);
  // Rounding in the file keeps the pixels square; ratios no device makes are shown square.
  for (const double ratio : {1.00001, 0.0, -2.0, 1000.0, std::nan("")}) {
    map.SetAspect(ratio);
    EXPECT_DOUBLE_EQ(map.Aspect(), 1.0) << ratio;
  }
}

class RenderAspectTest : public ::testing::Test {
 protected:
  // lumora-tool render of `file` with `flags`: the picture, or a null image.
  QImage Render(const std::string& file, const std::string& flags) {
    const std::string png = (dir_.path() / "out.png").string();
    const auto r = test::Run(test::Quote(test::ToolPath()) + " render " + test::Quote(file) +
                             " --no-rulers " + flags + " --out " + test::Quote(png));
    EXPECT_EQ(r.status, 0) << r.err;
    return QImage(QString::fromStdString(png));
  }
  test::TempDir dir_;
};

TEST_F(RenderAspectTest, BallsComeOutRound) {
  // A 30 mm ball over 128 x 128 pixels: 40 columns and 50 rows across its radius when the
  // pixels are 0.75 mm wide and 0.6 mm high.
  const struct {
    const char* what;
    std::pair<std::string, std::string> geometry;
    const char* pixels;
    const char* flags;
    int width, height;
    double shape;  // the ball's width over its height
  } cases[] = {
      {"spacing 0.6 x 0.75",
       {"PixelSpacing", "0.6\\0.75"},
       "ellipse:0,1000,40,50",
       "",
       128,
       103,
       1.0},
      {"aspect ratio 4:5", {"PixelAspectRatio", "4\\5"}, "ellipse:0,1000,40,50", "", 128, 103, 1.0},
      {"turned right",
       {"PixelSpacing", "0.6\\0.75"},
       "ellipse:0,1000,40,50",
       "--rotate cw",
       128,
       160,
       1.0},
      {"square pixels", {"PixelSpacing", "0.75\\0.75"}, "ellipse:0,1000,40,40", "", 128, 128, 1.0},
      {"as stored",
       {"PixelSpacing", "0.6\\0.75"},
       "ellipse:0,1000,40,50",
       "--no-aspect",
       128,
       128,
       0.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ImageSpec s;
    s.file = "ball.dcm";
    s.rows = s.columns = 128;
    s.bits = 16;
    s.pixels = c.pixels;
    s.attributes = {{"WindowCenter", "500"}, {"WindowWidth", "1000"}, c.geometry};
    ASSERT_TRUE(test::WriteImages(dir_.path(), {s}));
    const QImage picture = Render((dir_.path() / "ball.dcm").string(), c.flags);
    ASSERT_EQ(picture.size(), QSize(c.width, c.height));
    QRect ball;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        if (qGray(picture.pixel(x, y)) > 127) ball |= QRect(x, y, 1, 1);
    EXPECT_NEAR(double(ball.width()) / ball.height(), c.shape, 0.03)
        << ball.width() << " x " << ball.height();
  }
}

}  // namespace
}  // namespace lumora
