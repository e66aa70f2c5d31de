// Cine playback on the offscreen platform with real files: the frames of a 30-frame
// image and the images of a series rendered into bitmaps and played by the panel's timer
// into the active cell; loop marks, speed, fitting, cancelling, and the bitmaps freed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "dicom/Counters.h"
#include "image/DibBase.h"
#include "platform/IniFile.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"
#include "viewer/catalogue/DM.h"
#include "viewer/dialogs/CineControlForm.h"
#include "viewer/settings/Layout.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/MainForm.h"

namespace lumora {
namespace {

// Grey value of frame k of the multi-frame file, and of image i of a series: distinct
// and rising, so that the rendered bitmaps tell their order. The files carry the window
// 128/256, under which a stored value shows as itself (within one).
int FrameValue(int k) {
  return 8 + 8 * k;
}
int SeriesValue(int i) {
  return 20 + 40 * i;
}

// "multi" a 64 x 64 image of `n` frames (frame time `frameTime` unless empty); "series" `n`
// single images of one series and two of another.
std::vector<std::string> MakeFiles(const std::filesystem::path& dir, const std::string& what, int n,
                                   const std::string& frameTime = "") {
  const std::string root = "1.2.826.0.1.3680043.10.1146.77";
  auto image = [&](const std::string& name, int series, int number, std::string pixels,
                   int frames) {
    test::ImageSpec s;
    s.file = name + ".dcm";
    s.frames = frames;
    s.pixels = std::move(pixels);
    const std::string seriesUid = root + "." + std::to_string(series);
    s.attributes = {{"SOPInstanceUID", seriesUid + "." + std::to_string(number)},
                    {"StudyInstanceUID", root},
                    {"SeriesInstanceUID", seriesUid},
                    {"SeriesNumber", std::to_string(series)},
                    {"InstanceNumber", std::to_string(number)},
                    {"PatientName", "Cine^Teszt"},
                    {"WindowCenter", "128"},
                    {"WindowWidth", "256"}};
    if (frames > 1 && !frameTime.empty()) s.attributes.push_back({"FrameTime", frameTime});
    return s;
  };
  std::vector<test::ImageSpec> images;
  if (what == "multi") {
    std::string values;
    for (int k = 0; k < n; ++k) values += (k ? "," : "") + std::to_string(8 + 8 * k);
    images.push_back(image("multi", 1, 1, "frames:" + values, n));
  } else {
    for (int i = 0; i < n; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "a%02d", i);
      images.push_back(image(name, 1, i + 1, "fill:" + std::to_string(20 + 40 * i), 1));
    }
    for (int i = 0; i < 2; ++i)
      images.push_back(image("b0" + std::to_string(i), 2, i + 1, "fill:250", 1));
  }
  EXPECT_TRUE(test::WriteImages(dir, images));
  return TMainForm::FolderFiles(dir.string());
}

// Grey at the centre of a bitmap.
int CentreGrey(const Bitmap24& b) {
  return b.Pixel(b.Width() / 2, b.Height() / 2)[1];
}

class CineTest : public test::ViewerWindowTest {
 protected:
  TMainForm& Open(const std::vector<std::string>& files) {
    return OpenWindow(files, {}, TImageForm::kMosaicTab, kFirst);
  }
  QToolButton* Paging(const char* name) { return form_->findChild<QToolButton*>(name); }
  bool PagingEnabled() {
    for (const char* n : {"ElsoGomb", "UtolsoGomb", "ElozoGomb", "KovetkezoGomb", "GyorsHatraGomb",
                          "GyorsEloreGomb"})
      if (!Paging(n)->isEnabled()) return false;
    return true;
  }
  // The playback ended: panel hidden, timer stopped, every bitmap and file gone.
  void ExpectEnded(TCineControlForm& cine) {
    EXPECT_FALSE(cine.Running());
    EXPECT_FALSE(cine.isVisible());
    EXPECT_FALSE(cine.Timer().isActive());
    EXPECT_EQ(cine.FrameCount(), 0);
    EXPECT_EQ(cine.FrameBytes(), 0u);
    EXPECT_TRUE(cine.Files().empty());
    EXPECT_EQ(cine.Screen(), nullptr);
    EXPECT_FALSE(form_->MovieButton()->isChecked());
    EXPECT_FALSE(form_->SeriesCineButton()->isChecked());
    EXPECT_TRUE(PagingEnabled());
  }
};

TEST(CineInterval, IntegerPartOfTheFrameTimeElse200) {
  const struct {
    const char* text;
    int ms;
  } cases[] = {{"33.3", 33},   {"40", 40},  {"100.9", 100}, {" 25 ", 25}, {"", 200},   {"abc", 200},
               {"12abc", 200}, {".5", 200}, {"0", 200},     {"0.5", 200}, {"-40", 200}};
  for (const auto& c : cases) EXPECT_EQ(CineInterval(c.text), c.ms) << "'" << c.text << "'";
}

TEST_F(CineTest, PanelIsAlwaysOnTopWithItsControlsAndTexts) {
  TMainForm& form = Open({});
  TCineControlForm& cine = *form.Cine();
  EXPECT_TRUE(cine.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(cine.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(cine.windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_EQ(cine.size(), QSize(384, 58));
  EXPECT_EQ(cine.FrameLabel()->text(), "0000/0000");
  EXPECT_EQ(cine.FrameLabel()->pos(), QPoint(4, 4));
  const struct {
    QWidget* control;
    QPoint at;
  } places[] = {
      {cine.StartButton(), {4, 26}}, {cine.PlayButton(), {28, 26}}, {cine.StopButton(), {52, 26}},
      {cine.EndButton(), {76, 26}},  {cine.FromButton(), {120, 2}}, {cine.ToButton(), {348, 2}},
      {cine.Track(), {144, 5}},      {cine.SpeedBar(), {152, 28}},  {cine.SpeedLabel(), {324, 32}}};
  for (const auto& p : places)
    EXPECT_EQ(p.control->pos(), p.at) << p.control->objectName().toStdString();
  EXPECT_EQ(cine.StartButton()->size(), QSize(24, 24));
  EXPECT_EQ(cine.Track()->size(), QSize(202, 24));
  EXPECT_EQ(cine.Track()->tickPosition(), QSlider::NoTicks);
  EXPECT_EQ(cine.SpeedBar()->size(), QSize(150, 21));
  EXPECT_EQ(cine.SpeedBar()->minimum(), 1);
  EXPECT_EQ(cine.SpeedBar()->maximum(), 50);
  EXPECT_EQ(cine.SpeedBar()->value(), 25);
  EXPECT_EQ(cine.SpeedBar()->tickInterval(), 5);
  EXPECT_EQ(cine.SpeedLabel()->text(), "frame/sec");
  EXPECT_TRUE(cine.SpeedLabel()->alignment() & Qt::AlignRight);
  EXPECT_EQ(cine.Timer().interval(), 50);
  EXPECT_FALSE(cine.Timer().isActive());
  EXPECT_EQ(form.MovieButton()->toolTip(), "Movi lejátszás");

  // The caption follows the interface language each time the panel is shown.
  cine.show();
  EXPECT_EQ(cine.windowTitle(), "Cine vezérlő panel");
  cine.hide();
  SetInterfaceLanguage(kLanguageEnglish);
  cine.show();
  EXPECT_EQ(cine.windowTitle(), "Cine control panel");
  cine.hide();

  // Without an active image neither button starts anything.
  form.MovieButton()->click();
  form.SeriesCineButton()->click();
  EXPECT_FALSE(cine.Running());
  EXPECT_FALSE(form.MovieButton()->isChecked());
  EXPECT_FALSE(form.SeriesCineButton()->isChecked());
}

TEST_F(CineTest, MultiFrameImagePlaysEveryFrameInOrderAtItsFrameTimeAndStopsOnTabChange) {
  TMainForm& form = Open(MakeFiles(images_.path(), "multi", 30, "33.3"));
  ASSERT_TRUE(form.ActiveImage());
  ASSERT_TRUE(form.FrameGroupShown());
  TCineControlForm& cine = *form.Cine();

  form.MovieButton()->click();  // renders every frame before it returns
  ASSERT_TRUE(cine.Running());
  EXPECT_TRUE(cine.isVisible());
  EXPECT_TRUE(form.MovieButton()->isChecked());
  EXPECT_FALSE(PagingEnabled());
  // The panel sits over the bottom of the playing cell, clear of the menu bar.
  const TCellBox* cell = form.CellBoxes(0)[0];
  EXPECT_GE(cine.pos().y(), cell->mapToGlobal(QPoint(0, 0)).y());
  EXPECT_GT(cine.pos().y(), form.menuBar()->mapToGlobal(QPoint(0, form.menuBar()->height())).y());
  ASSERT_EQ(cine.FrameCount(), 30);
  for (int k = 0; k < 30; ++k)
    EXPECT_NEAR(CentreGrey(cine.Frame(k)), FrameValue(k), 1) << "frame " << k;
  EXPECT_EQ(cine.Timer().interval(), 33);
  EXPECT_EQ(cine.SpeedBar()->value(), 30);
  EXPECT_EQ(cine.SpeedLabel()->text(), "30 frame/sec");
  EXPECT_EQ(cine.Track()->maximum(), 29);
  EXPECT_EQ(cine.From(), 0);
  EXPECT_EQ(cine.To(), 29);
  EXPECT_EQ(cine.FrameLabel()->text(), "0001/0030");
  // The active image itself is left at its first frame.
  EXPECT_EQ(form.ActiveImage()->frameIndex, 0);

  std::vector<int> shown;
  QObject::connect(&cine, &TCineControlForm::FrameShown, [&](int i) { shown.push_back(i); });
  cine.PlayButton()->click();
  EXPECT_TRUE(cine.PlayButton()->isChecked());
  EXPECT_TRUE(cine.Timer().isActive());
  EXPECT_EQ(cine.Timer().interval(), 33);
  for (int t = 0; t < 31; ++t) cine.Tick();
  std::vector<int> expected;
  for (int k = 1; k < 30; ++k) expected.push_back(k);
  expected.insert(expected.end(), {0, 1});
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(cine.FrameLabel()->text(), "0002/0030");

  // What the cell shows is the current frame.
  QApplication::processEvents();
  const QImage screen = cine.Screen()->grab().toImage();
  EXPECT_NEAR(qGray(screen.pixel(screen.width() / 2, screen.height() / 2)), FrameValue(1), 1);
  EXPECT_EQ(cine.Screen()->parentWidget(), form.CellBoxes(0)[0]);

  // The timer itself steps the frames on.
  const std::size_t before = shown.size();
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown.size() >= before + 3; }, 5000));
  EXPECT_EQ(shown[before], 2);
  EXPECT_EQ(shown[before + 1], 3);
  // The counter follows the frames as they play: current first, then the count.
  EXPECT_EQ(cine.FrameLabel()->text(), QString::asprintf("%04d/0030", shown.back() + 1));

  cine.StopButton()->click();
  EXPECT_FALSE(cine.Timer().isActive());
  EXPECT_FALSE(cine.PlayButton()->isChecked());

  cine.PlayButton()->click();
  form.ImagePages()->setCurrentIndex(TImageForm::kSingleTab);
  ExpectEnded(cine);
}

TEST_F(CineTest, LoopMarksSpeedAndRenderingAgainForANewWindow) {
  TMainForm& form = Open(MakeFiles(images_.path(), "multi", 10));
  TCineControlForm& cine = *form.Cine();
  form.MovieButton()->click();
  ASSERT_EQ(cine.FrameCount(), 10);
  EXPECT_EQ(cine.Timer().interval(), 200);  // no usable frame time
  EXPECT_EQ(cine.SpeedBar()->value(), 5);

  std::vector<int> shown;
  QObject::connect(&cine, &TCineControlForm::FrameShown, [&](int i) { shown.push_back(i); });
  cine.Track()->setValue(2);
  cine.FromButton()->click();
  EXPECT_EQ(cine.FrameLabel()->text(), "0003/0010");
  cine.Track()->setValue(5);
  cine.ToButton()->click();
  EXPECT_EQ(cine.From(), 2);
  EXPECT_EQ(cine.To(), 5);
  EXPECT_EQ(cine.Track()->SelectionStart(), 2);
  EXPECT_EQ(cine.Track()->SelectionEnd(), 5);
  cine.EndButton()->click();
  EXPECT_EQ(cine.Current(), 5);
  cine.StartButton()->click();
  shown.clear();
  for (int t = 0; t < 5; ++t) cine.Tick();
  EXPECT_EQ(shown, (std::vector<int>{3, 4, 5, 2, 3}));

  // A "from" mark right of the "to" mark lands just before it; a "to" mark left of the
  // "from" mark just after it.
  cine.Track()->setValue(8);
  cine.FromButton()->click();
  EXPECT_EQ(cine.From(), 4);
  cine.Track()->setValue(1);
  cine.ToButton()->click();
  EXPECT_EQ(cine.To(), 5);

  cine.SpeedBar()->setValue(10);
  EXPECT_EQ(cine.Timer().interval(), 100);
  EXPECT_EQ(cine.SpeedLabel()->text(), "10 frame/sec");

  // Play renders again when the active image's window changed meanwhile.
  const int before = CentreGrey(cine.Frame(3));
  form.ActiveImage()->pixelMap->SetWindowCenter(64);
  cine.PlayButton()->click();
  ASSERT_EQ(cine.FrameCount(), 10);
  EXPECT_GT(CentreGrey(cine.Frame(3)), before + 40);
  EXPECT_TRUE(cine.Timer().isActive());

  // Closing the image it was made from leaves a playback that still runs and stops.
  form.CloseActiveImage();
  cine.StopButton()->click();
  cine.PlayButton()->click();
  EXPECT_TRUE(cine.Timer().isActive());
  form.MovieButton()->click();
  ExpectEnded(cine);
}

TEST_F(CineTest, SeriesCinePlaysTheImagesOfTheActiveSeriesInOrder) {
  TMainForm& form = Open(MakeFiles(images_.path(), "series", 5));
  ASSERT_EQ(dm_->ImageCount(1, false), 7);
  TCineControlForm& cine = *form.Cine();
  form.SetActiveIndex(2);
  ASSERT_EQ(form.ActiveImage()->seriesNumber, 1);

  form.SeriesCineButton()->click();
  ASSERT_TRUE(cine.Running());
  EXPECT_TRUE(form.SeriesCineButton()->isChecked());
  EXPECT_TRUE(PagingEnabled());
  EXPECT_GT(cine.pos().y(), form.menuBar()->mapToGlobal(QPoint(0, form.menuBar()->height())).y());
  EXPECT_EQ(cine.Screen()->parentWidget(), form.CellBoxes(0)[2]);
  ASSERT_EQ(cine.Files().size(), 5u);
  ASSERT_EQ(cine.FrameCount(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(CentreGrey(cine.Frame(i)), SeriesValue(i), 1) << "image " << i;
  EXPECT_EQ(cine.Timer().interval(), 200);
  EXPECT_EQ(cine.FrameLabel()->text(), "0001/0005");

  // Presses on other cells leave the playing image active.
  QTest::mouseClick(form.CellBoxes(0)[4], Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(form.ActiveIndex(), 2);

  // The movie button does nothing while the series plays.
  form.MovieButton()->click();
  EXPECT_FALSE(form.MovieButton()->isChecked());
  EXPECT_TRUE(cine.Running());
  EXPECT_EQ(cine.FrameCount(), 5);

  form.SeriesCineButton()->click();
  ExpectEnded(cine);
}

// While a movie plays the paging keys leave the active image where it is, as the paging
// buttons do; series cine leaves paging on.
TEST_F(CineTest, PagingKeysWaitWhileAMoviePlays) {
  TMainForm& form = Open(MakeFiles(images_.path(), "series", 5));
  TCineControlForm& cine = *form.Cine();
  form.SetActiveIndex(2);
  TCellBox* cell = form.CellBoxes(0)[2];
  form.MovieButton()->click();
  ASSERT_TRUE(cine.Running());
  QTest::keyClick(cell, Qt::Key_Down);
  QTest::keyClick(cell, Qt::Key_End);
  EXPECT_EQ(form.ActiveIndex(), 2);
  form.MovieButton()->click();
  ExpectEnded(cine);
  QTest::keyClick(cell, Qt::Key_Down);
  EXPECT_EQ(form.ActiveIndex(), 3);

  form.SeriesCineButton()->click();
  ASSERT_TRUE(cine.Running());
  QTest::keyClick(cell, Qt::Key_Down);
  EXPECT_EQ(form.ActiveIndex(), 4);
  form.SeriesCineButton()->click();
}

TEST_F(CineTest, RenderingShowsProgressAndIsCancelledByStopOrByClosing) {
  TMainForm& form = Open(MakeFiles(images_.path(), "multi", 30, "40"));
  TCineControlForm& cine = *form.Cine();

  // Stop while rendering: the frames made so far stay and can be played.
  std::vector<int> done;
  auto progress = QObject::connect(&cine, &TCineControlForm::RenderProgress, [&](int d, int total) {
    done.push_back(d);
    EXPECT_EQ(total, 30);
    EXPECT_TRUE(cine.Rendering());
    EXPECT_FALSE(cine.Progress()->isHidden());
    EXPECT_EQ(cine.Progress()->value(), d);
    EXPECT_EQ(cine.Progress()->maximum(), 30);
    if (d == 5) cine.StopButton()->click();
  });
  form.MovieButton()->click();
  EXPECT_EQ(done, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(cine.Rendering());
  EXPECT_TRUE(cine.Progress()->isHidden());
  ASSERT_EQ(cine.FrameCount(), 5);
  EXPECT_EQ(cine.Track()->maximum(), 4);
  EXPECT_EQ(cine.To(), 4);
  EXPECT_EQ(cine.Timer().interval(), 40);
  cine.PlayButton()->click();
  EXPECT_TRUE(cine.Timer().isActive());
  form.MovieButton()->click();
  ExpectEnded(cine);
  QObject::disconnect(progress);

  // Closing the panel while rendering: it stops at once and keeps nothing.
  done.clear();
  QObject::connect(&cine, &TCineControlForm::RenderProgress, [&](int d, int) {
    done.push_back(d);
    if (d == 3) form.MovieButton()->click();
  });
  form.MovieButton()->click();
  EXPECT_EQ(done, (std::vector<int>{1, 2, 3}));
  ExpectEnded(cine);
}

TEST_F(CineTest, FitToWindowSettingStretchesFramesToTheCell) {
  const std::vector<std::string> files = MakeFiles(images_.path(), "multi", 3, "50");
  for (const bool fit : {false, true}) {
    IniFile(settings_ / "lumora.ini").WriteBool("Display", "AviFitToWindow", fit);
    TMainForm& form = Open(files);
    form.ImagePages()->setCurrentIndex(TImageForm::kSingleTab);
    QApplication::processEvents();
    TCineControlForm& cine = *form.Cine();
    form.MovieButton()->click();
    ASSERT_EQ(cine.FrameCount(), 3);
    EXPECT_EQ(cine.Fit(), fit);
    EXPECT_EQ(cine.Screen()->parentWidget(), form.SingleBox());
    ASSERT_GT(form.SingleBox()->height(), 200);
    QApplication::processEvents();
    const QImage screen = cine.Screen()->grab().toImage();
    const int cx = screen.width() / 2, cy = screen.height() / 2;
    // The 64 x 64 frame at its own size is centred; fitted it fills the shorter side.
    EXPECT_NEAR(qGray(screen.pixel(cx, cy)), FrameValue(0), 1);
    EXPECT_EQ(qGray(screen.pixel(cx, cy - 60)) > 0, fit) << "fit " << fit;
    const QPoint edge = screen.width() <= screen.height() ? QPoint(2, cy) : QPoint(cx, 2);
    EXPECT_EQ(qGray(screen.pixel(edge)) > 0, fit) << "fit " << fit;
    form.MovieButton()->click();
    ExpectEnded(cine);
    form_.reset();
  }
}

}  // namespace
}  // namespace lumora
