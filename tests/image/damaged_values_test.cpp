// Files that claim sizes and numbers no device writes: a picture derived from an image costs
// no more than the place it is shown in, and spacings and rescales far outside any real
// range are taken for the damage they are instead of overflowing what is computed from them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "image/DibDcm.h"
#include "image/PixelMap16.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

TEST(DamagedSizes, WholePicturesFitTheirBox) {
  const struct {
    int W, H, box;
    int width, height;
  } cases[] = {
      {64, 32, 128, 128, 64},   // wider than high: the box's width, the image's shape
      {64, 64, 128, 128, 128},  // square
      {64, 128, 128, 64, 128},  // higher than wide: narrower, never higher than the box
      {65535, 1, 128, 128, 1},  // one row: at least one pixel high
      {1, 65535, 128, 1, 128},  // one column: the box's height, not 8 million rows
      {0, 10, 128, 0, 0},       // nothing to paint
  };
  for (const auto& c : cases) {
    const PictureSize s = WholePictureSize(c.W, c.H, c.box);
    EXPECT_EQ(s.width, c.width) << c.W << " x " << c.H;
    EXPECT_EQ(s.height, c.height) << c.W << " x " << c.H;
  }
}

// One column of 65535 rows (131 KB on disc): its thumbnail once took 128 x 8.4 million
// pixels, 3 GB with 2 GB of scratch beside it.
TEST(DamagedSizes, OneColumnImageLoadsWithASmallThumbnail) {
  test::TempDir dir;
  for (const auto& [rows, columns] : {std::pair{65535, 1}, std::pair{1, 65535}}) {
    test::ImageSpec fixture;
    fixture.file = "line.dcm";
    fixture.rows = rows;
    fixture.columns = columns;
    fixture.bits = 16;
    fixture.pixels = "ramp:4000";
    ASSERT_TRUE(test::WriteImages(dir.path(), {fixture}));
    TDibDcm image;
    ASSERT_EQ(LoadImageFrame(image, (dir / "line.dcm").string(), 0), "");
    ASSERT_NE(image.pixelMap, nullptr);
    const Bitmap24& thumbnail = image.pixelMap->Thumbnail();
    EXPECT_LE(thumbnail.Width(), 128) << rows << " x " << columns;
    EXPECT_LE(thumbnail.Height(), 128) << rows << " x " << columns;
    EXPECT_GE(thumbnail.Width() * thumbnail.Height(), 128) << rows << " x " << columns;
  }
}

// Pixel spacings and rescales no device writes: the image shows uncalibrated, or with its
// stored values, and a map handed such a spacing directly still draws its rulers in a
// time and memory bounded by its bitmap.
TEST(DamagedValues, ExtremeSpacingAndRescaleAreIgnored) {
  test::TempDir dir;
  const struct {
    const char* file;
    const char* keyword;
    const char* value;
    bool calibrated;
    double slope;
  } cases[] = {
      {"tiny.dcm", "PixelSpacing", "1e-308\\1e-308", false, 1},
      {"huge.dcm", "PixelSpacing", "1e308\\1e308", false, 1},
      {"negative.dcm", "PixelSpacing", "-0.5\\0.5", false, 1},
      {"fine.dcm", "PixelSpacing", "0.25\\0.25", true, 1},
      {"slope-up.dcm", "RescaleSlope", "1e308", false, 1},
      {"slope-down.dcm", "RescaleSlope", "-1e308", false, 1},
      {"slope-real.dcm", "RescaleSlope", "0.5", false, 0.5},
  };
  std::vector<test::ImageSpec> fixtures;
  for (const auto& c : cases) {
    test::ImageSpec s;
    s.file = c.file;
    s.bits = 16;
    s.pixels = "ramp:100";
    s.attributes = {{c.keyword, c.value}};
    if (std::string(c.keyword) == "RescaleSlope") s.attributes.push_back({"RescaleIntercept", "0"});
    fixtures.push_back(s);
  }
  ASSERT_TRUE(test::WriteImages(dir.path(), fixtures));
  for (const auto& c : cases) {
    TDibDcm image;
    ASSERT_EQ(LoadImageFrame(image, (dir / c.file).string(), 0), "") << c.file;
    EXPECT_EQ(image.calibrated, c.calibrated) << c.file;
    EXPECT_EQ(image.rescaleSlope, c.slope) << c.file;
    ASSERT_NE(image.pixelMap, nullptr);
    // Stored 5 at (5, 0): the modality value is the stored one unless the slope is real.
    EXPECT_EQ(image.pixelMap->ValueAt(5, 0), 5 * c.slope) << c.file;
  }

  for (const double spacing :
       {1e-308, 1e308, 5e-324, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    TPixelMap16 map;
    map.AttachPixels(PixelBuffer<std::int16_t>(64 * 64, 100), 64, spacing, spacing, 64);
    map.SetViewport(2000, 2000, 2);
    Bitmap24 bitmap(2000, 2000);
    const auto start = std::chrono::steady_clock::now();
    map.Render(bitmap, kFileDicom, true);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0) << spacing;
  }
}

}  // namespace
}  // namespace lumora
