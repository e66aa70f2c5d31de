// Pixels given back to keep the memory budget and decoded again from the file: whatever was
// measured, turned, mirrored or filtered before the release reads the same after it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "image/DibDcm.h"
#include "image/PixelCache.h"
#include "image/PixelMap.h"
#include "measure/Factories.h"
#include "measure/MeasureElement.h"
#include "measure/MeasureFixtures.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

// Every value the probe reads, and the displayed colours, on the current grid.
struct Reading {
  // Width and height stay 0 when there are no pixels, and Read then leaves every vector empty, so
  // two empty Readings compare equal.
  int width = 0, height = 0;
  std::vector<double> values;
  std::vector<int> stored;
  // The displayed copy's rows laid end to end, three bytes per pixel.
  std::vector<std::uint8_t> shown;
  bool operator==(const Reading&) const = default;
};

// Values and stored pixels are taken row by row on the current grid, so after a turn they follow
// the turned layout; without a map or pixels the display is not read at all.
Reading Read(const TDibBase& image) {
  Reading r;
  const TPixelMap* map = image.Pixels();
  if (!map || !map->HasPixels()) return r;
  r.width = map->Width();
  r.height = map->Height();
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      r.values.push_back(map->ValueAt(x, y));
      r.stored.push_back(map->PixelAt(x, y));
    }
  const Bitmap24 copy = image.DisplayedCopy();
  for (int y = 0; y < copy.Height(); ++y)
    r.shown.insert(r.shown.end(), copy.Row(y), copy.Row(y) + std::size_t(copy.Width()) * 3);
  return r;
}

// Every field is compared exactly, stdDev too: the same pixels read again must give the same
// numbers, not merely close ones.
void ExpectSameStatistics(const RegionStatistics& a, const RegionStatistics& b,
                          const std::string& what) {
  EXPECT_EQ(a.pixelCount, b.pixelCount) << what;
  EXPECT_EQ(a.minimum, b.minimum) << what;
  EXPECT_EQ(a.maximum, b.maximum) << what;
  EXPECT_EQ(a.mean, b.mean) << what;
  EXPECT_EQ(a.stdDev, b.stdDev) << what;
}

enum class Edit { kNone, kTurnAndMirror, kFilterThenTurn };

TEST(ReleasedPixels, DecodedAgainTheyReadAsBeforeWithTheMeasurementsAndDisplayKept) {
  test::TempDir dir;
  // The script writes float32.dcm into the temporary folder; a non-zero status fails the test and
  // shows the script's stderr.
  const auto r =
      test::Run("/usr/bin/python3 " +
                test::Quote((test::SourceDir() / "tests/image/make_render_fixtures.py").string()) +
                " " + test::Quote(dir.path().string()));
  ASSERT_EQ(r.status, 0) << r.err;
  struct Case {
    std::string file;
    Edit edit;
  };
  std::vector<Case> cases = {{(dir.path() / "float32.dcm").string(), Edit::kTurnAndMirror}};
  for (const auto& [name, edit] : std::vector<std::pair<const char*, Edit>>{
           {"CT_small.dcm", Edit::kNone},
           {"CT_small.dcm", Edit::kTurnAndMirror},
           {"MR_small_jpeg_ls_lossless.dcm", Edit::kFilterThenTurn},
           {"MR_small_RLE.dcm", Edit::kTurnAndMirror},
           {"SC_rgb_small_odd.dcm", Edit::kFilterThenTurn}}) {
    const auto f = test::PydicomFile(name);
    // GTEST_SKIP returns from the whole test, so one missing pydicom file skips every case, the
    // generated one too.
    if (f.empty()) GTEST_SKIP() << "pydicom data missing: " << name;
    cases.push_back({f.string(), edit});
  }
  // A sharpening kernel whose weights add up to 1.
  const int sharpen[3][3] = {{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " edit " + std::to_string(int(c.edit)));
    TDibDcm image;
    ASSERT_EQ(image.Load(c.file, 0, true), 0);
    ASSERT_TRUE(image.pixelMap && image.pixelMap->HasPixels());
    // The filter comes before the turn, so the reading after the release checks that both edits
    // reappear in that order.
    if (c.edit == Edit::kFilterThenTurn) image.pixelMap->ApplyFilter(sharpen, 1);
    if (c.edit != Edit::kNone) image.RotateClockwise();
    if (c.edit == Edit::kTurnAndMirror) image.FlipHorizontal();
    TPixelMap& map = *image.pixelMap;
    // Viewport, zoom and window are set after the edits; the checks after the release show they
    // outlast it.
    map.SetViewport(300, 200, 2);
    map.SetZoom(1.5);
    map.SetWindowWidth(321);
    map.SetWindowCenter(77);
    TBoxElement* rect = AddRectRoi(image, {3, 4}, {40, 30});
    TBoxElement* ellipse = AddEllipseRoi(image, {10, 5}, {50, 45});
    rect->ComputeStatistics();
    ellipse->ComputeStatistics();
    const RegionStatistics rectBefore = rect->statistics, ellipseBefore = ellipse->statistics;
    const Reading before = Read(image);
    const SourceRect viewBefore = map.Source();
    const double zoomBefore = map.Zoom();
    ASSERT_GT(before.values.size(), 0u);

    const std::size_t held = map.BufferBytes();
    // ReleasePixels returns the bytes it freed, which must equal what the buffer held.
    EXPECT_EQ(image.ReleasePixels(), held);
    EXPECT_TRUE(image.PixelsReleased());
    EXPECT_EQ(map.BufferBytes(), 0u);
    // Everything but the pixels stays.
    EXPECT_EQ(image.graphics.size(), 2u);
    EXPECT_EQ(map.WindowWidth(), 321);
    EXPECT_EQ(map.WindowCenter(), 77);
    EXPECT_EQ(map.Zoom(), zoomBefore);
    EXPECT_EQ(map.Width(), before.width);
    EXPECT_GT(map.Thumbnail().Width(), 0);

    // Measuring again decodes the pixels, which is why PixelsReleased is false afterwards.
    rect->ComputeStatistics();
    ellipse->ComputeStatistics();
    ExpectSameStatistics(rect->statistics, rectBefore, "rectangle");
    ExpectSameStatistics(ellipse->statistics, ellipseBefore, "ellipse");
    EXPECT_FALSE(image.PixelsReleased());
    // Grid size, probe values, stored values and displayed colours all match the reading taken
    // before.
    EXPECT_EQ(Read(image), before);
    EXPECT_EQ(map.Source(), viewBefore);
    EXPECT_EQ(map.DisplayedWidth() > 0, true);
  }
}

// Images built in memory have no file to come back from: they keep their pixels.
TEST(ReleasedPixels, ImagesWithoutAFileKeepThem) {
  // v = x * y, so pixel (7, 7) holds 49.
  auto image = test::MakeImage(8, 8, test::Values(8, 8, [](int x, int y) { return x * y; }));
  // With no file to decode again, nothing is freed and 0 is returned.
  EXPECT_EQ(image->ReleasePixels(), 0u);
  EXPECT_FALSE(image->PixelsReleased());
  EXPECT_EQ(image->Pixels()->PixelAt(7, 7), 49);
}

// A file gone since: the image stays without pixels, and the readers see none rather than
// reading freed memory.
TEST(ReleasedPixels, AFileGoneLeavesTheImageEmptyAndReadersSafe) {
  const auto f = test::PydicomFile("CT_small.dcm");
  if (f.empty()) GTEST_SKIP() << "pydicom data missing";
  test::TempDir dir;
  const auto copy = dir.path() / "ct.dcm";
  // Working on a copy lets the test delete it without touching the pydicom data.
  std::filesystem::copy_file(f, copy);
  TDibDcm image;
  ASSERT_EQ(image.Load(copy.string(), 0, true), 0);
  TBoxElement* rect = AddRectRoi(image, {3, 4}, {40, 30});
  rect->ComputeStatistics();
  const RegionStatistics kept = rect->statistics;
  image.pixelMap->SetViewport(100, 100, 2);
  ASSERT_GT(image.ReleasePixels(), 0u);
  // The file is removed only after the release, so the pixels have nothing to be decoded from.
  std::filesystem::remove(copy);
  const TPixelMap* map = image.Pixels();
  ASSERT_NE(map, nullptr);
  // Pixels() still gives a map, but one that reports no pixels.
  EXPECT_FALSE(map->HasPixels());
  rect->ComputeStatistics();
  // The statistics from before the release are kept when the pixels cannot come back.
  ExpectSameStatistics(rect->statistics, kept, "kept from before");
  Bitmap24 bitmap(100, 100);
  image.pixelMap->Render(bitmap, image.sourceKind, false);  // black, not a crash
  // Byte 150 of row 50 is the first channel of pixel 50, which must be black.
  EXPECT_EQ(bitmap.Row(50)[150], 0);
}

}  // namespace
}  // namespace lumora
