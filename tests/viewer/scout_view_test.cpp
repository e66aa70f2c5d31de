// The scout view over a real viewer window, offscreen: the scout chosen through the slices'
// reference, the yellow line following paging, the three line modes with their labels,
// a click choosing the nearest slice, copies of the scout joining the viewer, doubling,
// resizing and choosing another scout.
#include <QApplication>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "QtTestApp.h"
#include "image/DibBase.h"
#include "support/ImageFixtures.h"
#include "viewer/dialogs/ScanViewerForm.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<TScanViewerForm::DrawnLine>;

class ScoutViewTest : public test::ViewerWindowTest {
 protected:
  void SetUp() override {
    ViewerWindowTest::SetUp();
    if (test::PydicomDataDir().empty()) GTEST_SKIP() << "pydicom missing";
    const auto r =
        test::Run("/usr/bin/python3 " +
                  test::Quote((test::SourceDir() / "tests/viewer/make_scout_series.py").string()) +
                  " " + test::Quote(images_.path().string()));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> files = {(images_ / "scout.dcm").string()};
    for (int i = 1; i <= 5; ++i)
      files.push_back((images_ / ("slice" + std::to_string(i) + ".dcm")).string());
    OpenWindow(files, QSize(1000, 800));
    ASSERT_EQ(dm_->ImageCount(1, false), 6);
    form_->SetActiveIndex(1);  // slice 1
    QToolButton* toggle = form_->findChild<QToolButton*>("SzeletGomb");
    ASSERT_TRUE(toggle);
    toggle->click();
    ASSERT_TRUE(toggle->isChecked());
    view_ = form_->ScoutView();
    ASSERT_TRUE(view_);
    ASSERT_TRUE(view_->isVisible());
    ASSERT_TRUE(view_->Scout());
  }
  // The slice's row on the scout: z = 40, 20, 0, -20, -40 at rows 73, 87, 100, 113, 127.
  static int RowOfSlice(int instance) { return int((150 - (-60 + 20 * instance)) / 1.5 + 0.5); }
  TDibBase* Slice(int instance) { return dm_->ImageInWindow(1, instance, false); }
  Lines Drawn() { return view_->LinesToDraw(); }

  TScanViewerForm* view_ = nullptr;
};

TEST_F(ScoutViewTest, TheReferencedScoutShowsAndPagingMovesTheYellowLine) {
  EXPECT_EQ(fs::path(view_->Scout()->fileName).filename(), "scout.dcm");
  for (int instance = 1; instance <= 5; ++instance) {
    form_->SetActiveIndex(instance);
    ASSERT_EQ(view_->CurrentSlice(), Slice(instance)) << "Navigate hands the active image over";
    const Lines lines = Drawn();
    ASSERT_FALSE(lines.empty());
    const auto& yellow = lines.back();
    EXPECT_EQ(yellow.colour, QColor(Qt::yellow));
    EXPECT_EQ(yellow.line, (ScoutLine{64, RowOfSlice(instance), 192, RowOfSlice(instance)}));
    EXPECT_EQ(yellow.label, instance);
    // And the picture shows it: yellow on the line's row, at the scout's zoom and margins.
    const TPixelMap& map = *view_->Scout()->pixelMap;
    const QImage picture = view_->Picture();
    const int y = int(RowOfSlice(instance) * map.Zoom() + map.MarginY());
    const int x = int(128 * map.Zoom() + map.MarginX());
    EXPECT_EQ(picture.pixelColor(x, y), QColor(Qt::yellow)) << instance;
  }
}

TEST_F(ScoutViewTest, ModesDrawTheirLinesAndLabels) {
  form_->SetActiveIndex(3);
  struct Case {
    const char* button;
    std::vector<int> whiteLabels;
  } cases[] = {
      {"SliceFullGomb", {1, 2, 3, 4, 5}},  // every slice, in catalogue order
      {"SliceGomb", {}},                   // the active one only
      {"SliceEVGomb", {5, 1}},             // largest instance number, then smallest
  };
  for (const Case& c : cases) {
    view_->findChild<QToolButton*>(c.button)->click();
    const Lines lines = Drawn();
    ASSERT_EQ(lines.size(), c.whiteLabels.size() + 1) << c.button;
    for (std::size_t i = 0; i < c.whiteLabels.size(); ++i) {
      EXPECT_EQ(lines[i].colour, QColor(Qt::white)) << c.button;
      EXPECT_EQ(lines[i].label, c.whiteLabels[i]) << c.button;
      EXPECT_EQ(lines[i].line.y1, RowOfSlice(c.whiteLabels[i])) << c.button;
    }
    EXPECT_EQ(lines.back().colour, QColor(Qt::yellow)) << c.button;
    EXPECT_EQ(lines.back().label, 3) << c.button;
  }
}

TEST_F(ScoutViewTest, AClickMakesTheNearestSliceActive) {
  const TPixelMap& map = *view_->Scout()->pixelMap;
  auto at = [&](double x, double y) {
    return QPoint(int(x * map.Zoom() + map.MarginX()), int(y * map.Zoom() + map.MarginY()));
  };
  struct {
    double x, y;
    int instance;
  } clicks[] = {
      {100, RowOfSlice(4) + 2.0, 4},   // just below slice 4's line
      {20, RowOfSlice(2) - 1.0, 2},    // beside the line's end: lines count as extended
      {150, RowOfSlice(1) + 20.0, 1},  // below the lowest line
  };
  for (const auto& c : clicks) {
    QTest::mouseClick(view_->ScanImageBox(), Qt::LeftButton, {}, at(c.x, c.y));
    EXPECT_EQ(form_->ActiveImage(), Slice(c.instance)) << c.instance;
    EXPECT_EQ(view_->CurrentSlice(), Slice(c.instance)) << c.instance;
    EXPECT_EQ(view_->LabelNumber(), c.instance);
  }
}

TEST_F(ScoutViewTest, CopiesJoinTheViewerAndKeepTheActiveImage) {
  form_->SetActiveIndex(2);
  TDibBase* active = form_->ActiveImage();
  const std::string first = view_->CopyScout();
  const std::string second = view_->CopyScout();
  EXPECT_EQ(fs::path(first).filename(), "t1$$$0.bmp");
  EXPECT_EQ(fs::path(second).filename(), "t1$$$1.bmp");
  EXPECT_EQ(fs::path(first).parent_path(), fs::path(form_->TempFolder()));
  EXPECT_EQ(dm_->ImageCount(1, false), 8);
  EXPECT_EQ(form_->ActiveImage(), active);
  // The copy is the scout at its own size with the lines burnt in.
  const QImage copy(QString::fromStdString(first));
  ASSERT_EQ(copy.size(), QSize(256, 200));
  EXPECT_EQ(copy.pixelColor(128, RowOfSlice(2)), QColor(Qt::yellow));
  EXPECT_EQ(copy.pixelColor(128, RowOfSlice(4)), QColor(Qt::white));
}

TEST_F(ScoutViewTest, DuplicatedPixelsDoubleTheLinesOfACtScout) {
  form_->SetActiveIndex(3);
  const ScoutLine plain = Drawn().back().line;
  form_->Settings().ctPixelDup = 1;
  EXPECT_EQ(Drawn().back().line,
            (ScoutLine{plain.x1 * 2, plain.y1 * 2, plain.x2 * 2, plain.y2 * 2}));
  form_->Settings().mrPixelDup = 1;
  form_->Settings().ctPixelDup = 0;
  EXPECT_EQ(Drawn().back().line, plain);  // MR doubling leaves a CT scout alone
}

TEST_F(ScoutViewTest, ResizeRefitsAndAnotherScoutCanBeChosen) {
  const double before = view_->Scout()->pixelMap->Zoom();
  view_->resize(300, 340);
  QApplication::processEvents();
  view_->Picture();
  EXPECT_LT(view_->Scout()->pixelMap->Zoom(), before);
  EXPECT_EQ(view_->Picture().size(), view_->ScanImageBox()->size());

  const std::string other = (images_ / "other.dcm").string();
  view_->SetPicker([&] { return other; });
  view_->findChild<QToolButton*>("ScanoChangeGomb")->click();
  ASSERT_TRUE(view_->Scout());
  EXPECT_EQ(view_->Scout()->fileName, other);
  form_->SetActiveIndex(3);  // z = 0 on the other scout: 3 mm pixels from z = 150
  EXPECT_EQ(Drawn().back().line, (ScoutLine{32, 50, 96, 50}));
  view_->SetPicker([] { return std::string(); });  // cancelled: the scout stays
  view_->findChild<QToolButton*>("ScanoChangeGomb")->click();
  EXPECT_EQ(view_->Scout()->fileName, other);
}

// A scout whose pixels are 0.75 mm wide and 0.6 mm high shows a ball round, and the lines
// where the slices cut it: z = 0 lies 150 mm below its top, 250 rows down.
TEST_F(ScoutViewTest, AScoutOfNonSquarePixelsShowsItsTrueProportions) {
  test::ImageSpec fixture;
  fixture.file = "tall.dcm";
  fixture.rows = fixture.columns = 320;
  fixture.bits = 16;
  fixture.pixels = "ellipse:0,1000,40,50";  // 30 mm across and down
  fixture.attributes = {{"Modality", "CT"},
                        {"SOPClassUID", "1.2.840.10008.5.1.4.1.1.2"},
                        {"ImagePositionPatient", "-120\\0\\150"},
                        {"ImageOrientationPatient", "1\\0\\0\\0\\0\\-1"},
                        {"PixelSpacing", "0.6\\0.75"},
                        {"WindowCenter", "500"},
                        {"WindowWidth", "1000"}};
  ASSERT_TRUE(test::WriteImages(images_.path(), {fixture}));
  const std::string tall = (images_ / "tall.dcm").string();
  view_->SetPicker([&] { return tall; });
  view_->findChild<QToolButton*>("ScanoChangeGomb")->click();
  ASSERT_EQ(view_->Scout()->fileName, tall);
  view_->findChild<QToolButton*>("SliceGomb")->click();
  form_->SetActiveIndex(3);
  EXPECT_EQ(Drawn().back().line, (ScoutLine{32, 250, 288, 250}));
  const QImage picture = view_->Picture();
  QRect ball;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.red() > 127 && c.green() > 127 && c.blue() > 127) ball |= QRect(x, y, 1, 1);
    }
  ASSERT_GT(ball.height(), 40);
  EXPECT_NEAR(double(ball.width()) / ball.height(), 1.0, 0.04)
      << ball.width() << " x " << ball.height();
  // The yellow line lies where row 250 shows.
  const TPixelMap& map = *view_->Scout()->pixelMap;
  const int y = int(250 * map.ZoomY() + map.MarginY());
  EXPECT_EQ(picture.pixelColor(int(160 * map.Zoom() + map.MarginX()), y), QColor(Qt::yellow));
  EXPECT_NEAR(y - map.MarginY(), 250 * 0.8 * map.Zoom(), 1.0);
}

TEST_F(ScoutViewTest, ReleasingTheToggleClosesTheView) {
  form_->findChild<QToolButton*>("SzeletGomb")->click();
  EXPECT_FALSE(view_->isVisible());
  TDibBase* before = view_->CurrentSlice();
  form_->SetActiveIndex(5);
  EXPECT_EQ(view_->CurrentSlice(), before);  // no hand-over while it is closed
}

// The demo disc: its CT slices reference the coronal localizer, which the view opens; in
// "all" mode every one of the 64 slices has its line, inside the scout. With
// LUMORA_SHOT_DIR set the window is saved there as scout-demo.png.
class DemoDiscScoutTest : public test::ViewerWindowTest {};

TEST_F(DemoDiscScoutTest, EverySliceOfTheDiscHasItsLine) {
  const fs::path disc = images_ / "disc";
  const auto made =
      test::Run(test::Quote((test::SourceDir() / "scripts" / "make-demo-disc").string()) + " " +
                test::Quote(disc.string()));
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<std::string> files = {(disc / "CTSC0001").string(), (disc / "CTSC0002").string()};
  for (int i = 1; i <= 64; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "CT%06d", i);
    files.push_back((disc / name).string());
  }
  OpenWindow(files, QSize(1000, 800));
  ASSERT_EQ(dm_->ImageCount(1, false), 66);
  TDibBase* slice = nullptr;
  for (int i = 0; i < 66 && !slice; ++i)
    if (TDibBase* image = dm_->ImageInWindow(1, i, false);
        image->instanceNumber == 32 && image->imageType.find("AXIAL") != std::string::npos)
      slice = image;
  ASSERT_TRUE(slice);
  form_->SetActiveIndex(dm_->IndexInWindow(1, slice, false));
  form_->findChild<QToolButton*>("SzeletGomb")->click();
  TScanViewerForm* view = form_->ScoutView();
  ASSERT_TRUE(view && view->Scout());
  EXPECT_EQ(fs::path(view->Scout()->fileName).filename(), "CTSC0001");
  view->findChild<QToolButton*>("SliceFullGomb")->click();
  const Lines lines = view->LinesToDraw();
  ASSERT_EQ(lines.size(), 65u);  // 64 white, the active one again in yellow
  for (const auto& l : lines) {
    EXPECT_EQ(l.line.x1, 0);
    EXPECT_EQ(l.line.x2, 256);
    EXPECT_EQ(l.line.y1, l.line.y2);
    EXPECT_GT(l.line.y1, 20);
    EXPECT_LT(l.line.y1, 240);
  }
  EXPECT_EQ(lines.back().colour, QColor(Qt::yellow));
  if (const char* shots = std::getenv("LUMORA_SHOT_DIR")) {
    QApplication::processEvents();
    view->grab().save(QString::fromStdString((fs::path(shots) / "scout-demo.png").string()));
  }
}

}  // namespace
}  // namespace lumora
