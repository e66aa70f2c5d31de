// `lumora --screenshot` on the offscreen platform: the viewer starts, loads the demo disc,
// paints its mosaic and saves the window as a PNG.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace lumora {
namespace {

std::string Viewer() {
  return LUMORA_VIEWER_PATH;
}

test::CommandResult Screenshot(const std::filesystem::path& png, const std::string& folder) {
  return test::Run("QT_QPA_PLATFORM=offscreen " + test::Quote(Viewer()) + " --screenshot " +
                   test::Quote(png.string()) + (folder.empty() ? "" : " " + test::Quote(folder)));
}

// The bounding box of the straight lines (runs of at least 40 pixels across or down) of
// one colour: a cell's frame, not the captions written in the same colour.
QRect BoxOf(const QImage& image, QRgb colour) {
  constexpr int kRun = 40;
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    int run = 0;
    for (int x = 0; x < image.width(); ++x) {
      run = image.pixel(x, y) == colour ? run + 1 : 0;
      if (run >= kRun) box |= QRect(x - run + 1, y, run, 1);
    }
  }
  for (int x = 0; x < image.width(); ++x) {
    int run = 0;
    for (int y = 0; y < image.height(); ++y) {
      run = image.pixel(x, y) == colour ? run + 1 : 0;
      if (run >= kRun) box |= QRect(x, y - run + 1, 1, run);
    }
  }
  return box;
}

TEST(ScreenshotTest, DemoDiscFillsTheMosaic) {
  test::TempDir dir;
  const auto disc = dir / "disc";
  const auto made =
      test::Run(test::Quote((test::SourceDir() / "scripts" / "make-demo-disc").string()) + " " +
                test::Quote(disc.string()));
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_TRUE(std::filesystem::exists(disc / "DICOMDIR"));

  const auto png = dir / "shot.png";
  const auto r = Screenshot(png, disc.string());
  ASSERT_EQ(r.status, 0) << r.err;
  // The folder holds a DICOMDIR: it opens as that disc, and its images fill the mosaic.
  const QImage shot =
      QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shot.isNull());

  // The active first cell is framed in yellow; the grid is 4 x 3 cells of that size.
  const QRect first = BoxOf(shot, qRgb(255, 255, 0));
  ASSERT_TRUE(first.isValid());
  ASSERT_GT(first.width(), 40);
  ASSERT_GT(first.height(), 40);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Cells are made even, so the grid's pitch may be a pixel more than a cell.
      QPoint origin = first.topLeft() + QPoint(j * first.width(), i * first.height());
      for (int dy = 0; dy <= i; ++dy)
        for (int dx = 0; dx <= j; ++dx) {
          const QPoint o = origin + QPoint(dx, dy);
          if (shot.pixel(o + QPoint(first.width() - 19, 3)) == qRgb(255, 255, 255) &&
              shot.pixel(o + QPoint(first.width() - 3, 3)) == qRgb(255, 255, 255)) {
            origin = o;
            dx = dy = 99;
          }
        }
      const QPoint centre = origin + QPoint(first.width() / 2, first.height() / 2);
      ASSERT_TRUE(shot.rect().contains(centre));
      // Every cell shows an image: grey matter, body or bone in its middle ...
      EXPECT_GT(qGray(shot.pixel(centre)), 20) << "cell " << i * 4 + j;
      // ... and the unselected selection box top right: white outline, black inside.
      EXPECT_EQ(shot.pixel(origin + QPoint(first.width() - 18, 3)), qRgb(255, 255, 255))
          << "cell " << i * 4 + j;
      EXPECT_EQ(shot.pixel(origin + QPoint(first.width() - 10, 10)), qRgb(0, 0, 0))
          << "cell " << i * 4 + j;
    }
  }
}

TEST(ScreenshotTest, EmptyStartAndBadOutput) {
  test::TempDir dir;
  const auto png = dir / "empty.png";
  const auto r = Screenshot(png, "");
  ASSERT_EQ(r.status, 0) << r.err;
  const QImage shot(QString::fromStdString(png.string()));
  ASSERT_FALSE(shot.isNull());
  EXPECT_FALSE(BoxOf(shot.convertToFormat(QImage::Format_RGB32), qRgb(255, 255, 0)).isValid())
      << "no active cell in an empty window";

  const auto bad = Screenshot(dir / "no" / "such" / "folder.png", "");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("cannot write"), std::string::npos) << bad.err;

  const auto usage =
      test::Run("QT_QPA_PLATFORM=offscreen " + test::Quote(Viewer()) + " --screenshot");
  EXPECT_EQ(usage.status, 1);
}

}  // namespace
}  // namespace lumora
