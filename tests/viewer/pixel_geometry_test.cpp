// What a cell shows of the pixels' geometry: pixels that are not square (Pixel Spacing, or
// Pixel Aspect Ratio without it) in their true proportions on the mosaic and single-image
// tabs, with the graphic elements on the image where it shows; and strongly magnified
// pixels as blocks unless the display dialog asks for smooth magnification.
#include <QCheckBox>
#include <QDialog>
#include <QTimer>
#include <set>

#include "ToolsFixture.h"
#include "image/DibBase.h"
#include "image/DisplaySettings.h"
#include "measure/Factories.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "viewer/settings/ViewerSettings.h"

namespace lumora {
namespace {

using namespace tooltest;

// The bounding box of the bright grey pixels of a cell picture (the image's white ball),
// leaving out the selection box in the top-right corner.
QRect BrightBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      if (x > image.width() - 30 && y < 30) continue;
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 127 && std::abs(c.red() - c.green()) < 16 &&
          std::abs(c.green() - c.blue()) < 16)
        box |= QRect(x, y, 1, 1);
    }
  return box;
}

// A 30 mm ball on a 128 x 128 image whose pixels are 0.75 mm wide and 0.6 mm high: 40
// columns and 50 rows across its radius.
std::string MakeBall(const std::filesystem::path& dir, const std::string& name,
                     std::vector<std::pair<std::string, std::string>> geometry) {
  test::ImageSpec s;
  s.file = name;
  s.rows = s.columns = 128;
  s.bits = 16;
  s.pixels = "ellipse:0,1000,40,50";
  s.attributes = {{"Modality", "OT"}, {"WindowCenter", "500"}, {"WindowWidth", "1000"}};
  s.attributes.insert(s.attributes.end(), geometry.begin(), geometry.end());
  EXPECT_TRUE(test::WriteImages(dir, {s}));
  return (dir / name).string();
}

class PixelGeometryTest : public ViewerFixture {};

TEST_F(PixelGeometryTest, BallsAreRoundOnEveryTab) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> geometry;
  } cases[] = {
      {"pixel spacing 0.6 high, 0.75 wide", {{"PixelSpacing", "0.6\\0.75"}}},
      {"pixel aspect ratio 4:5 without a spacing", {{"PixelAspectRatio", "4\\5"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMainForm& form =
        Open({MakeBall(images_.path(), "ball.dcm", c.geometry)}, TImageForm::kMosaicTab);
    for (const int tab : {TImageForm::kMosaicTab, TImageForm::kSingleTab}) {
      form.ImagePages()->setCurrentIndex(tab);
      form.Navigate(kRefresh);
      QApplication::processEvents();
      const QRect ball = BrightBox(Grab(Cell()));
      ASSERT_GT(ball.height(), 40) << tab;
      EXPECT_NEAR(double(ball.width()) / ball.height(), 1.0, 0.04)
          << tab << ": " << ball.width() << " x " << ball.height();
    }
    // A distance line from the ball's top to its bottom is drawn where the ball shows.
    TDibBase& image = *form.ActiveImage();
    AddDistance(image, {64, 14}, {64, 113});
    form.Navigate(kRefresh);
    QApplication::processEvents();
    const QImage shown = Grab(Cell());
    const QRect ball = BrightBox(shown);
    QRect line;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = ball.left(); x <= ball.right(); ++x) {
        const QColor p = shown.pixelColor(x, y);
        if (p.red() < 64 && p.green() > 192 && p.blue() > 192) line |= QRect(x, y, 1, 1);
      }
    ASSERT_FALSE(line.isEmpty());
    // Within a row of the ball's edges (a row is ZoomY screen pixels high).
    const double row = image.pixelMap->ZoomY() + 1;
    EXPECT_NEAR(line.top(), ball.top(), row);
    EXPECT_NEAR(line.bottom(), ball.bottom(), row);
  }
}

// The grey levels of the cell's picture (pixels with three equal channels).
std::set<int> GreyLevels(const QImage& image) {
  std::set<int> levels;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() == c.green() && c.green() == c.blue()) levels.insert(c.red());
    }
  return levels;
}

TEST_F(PixelGeometryTest, TinyMatricesShowBlocksUnlessSmoothMagnificationIsChosen) {
  // 3 x 3 values (3x + y) 30: nine levels; fitted to the single-image cell, a pixel is
  // hundreds of screen pixels wide.
  test::ImageSpec s;
  s.file = "tiny.dcm";
  s.rows = s.columns = 3;
  s.bits = 16;
  s.pixels = "scaled:30";
  s.attributes = {{"Modality", "OT"}, {"WindowCenter", "120"}, {"WindowWidth", "256"}};
  ASSERT_TRUE(test::WriteImages(images_.path(), {s}));
  TMainForm& form = Open({(images_.path() / "tiny.dcm").string()}, TImageForm::kSingleTab);
  const TPixelMap& map = *form.ActiveImage()->pixelMap;
  ASSERT_GT(map.Zoom(), 4 * kBlockMagnification);
  const QImage blocks = Grab(Cell());
  // Nine data levels, the black around them and the selection box's white at most.
  EXPECT_LE(GreyLevels(blocks).size(), 11u);
  // The middle row of the picture: three runs of one level each, of nearly equal length.
  const int y = 2 + map.MarginY() + map.DisplayedHeight() / 2;
  std::vector<int> runs;
  QRgb last = 0;
  for (int x = 2 + map.MarginX(); x < 2 + map.MarginX() + map.DisplayedWidth(); ++x) {
    const QRgb p = blocks.pixel(x, y);
    if (runs.empty() || p != last) runs.push_back(0);
    ++runs.back();
    last = p;
  }
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_LE(
      *std::max_element(runs.begin(), runs.end()) - *std::min_element(runs.begin(), runs.end()), 1);

  // The display dialog's "Sima nagyítás" interpolates again, and is remembered.
  QTimer::singleShot(0, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_TRUE(dialog);
    auto* smooth = dialog->findChild<QCheckBox*>("SmoothZoom");
    ASSERT_TRUE(smooth);
    EXPECT_FALSE(smooth->isChecked());
    smooth->setChecked(true);
    static_cast<QDialog*>(dialog)->accept();
  });
  form.ShowDisplayDialog();
  struct Restore {
    ~Restore() { Display().smoothMagnification = false; }
  } restore;
  EXPECT_TRUE(Display().smoothMagnification);
  EXPECT_GT(GreyLevels(Grab(Cell())).size(), 50u);
  EXPECT_TRUE(ReadViewerSettings(IniFile(SettingsFolder() / "lumora.ini")).smoothZoom);
}

}  // namespace
}  // namespace lumora
