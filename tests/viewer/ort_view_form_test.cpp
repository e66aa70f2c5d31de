// The "3D" tab over a real viewer window (offscreen) and the hand-over to a volume module:
// views built on entering the tab for a CT series and freed on leaving it or closing the
// images, drags in the boxes moving the cross point, the recording module's calls in the
// volume window's own process with the catalogue untouched (what the user drew and set
// stays), the viewer serving its events while a volume window is open and after it is
// killed, and the results for a missing module and too few images.
#include <signal.h>

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "QtTestApp.h"
#include "ToolsFixture.h"
#include "image/DibBase.h"
#include "viewer/window/OrtViewForm.h"
#include "viewer/window/VolumeViews.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Pixels of a widget's picture that are not black.
int LitPixels(QWidget* w) {
  const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int lit = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) lit += (image.pixel(x, y) & 0xffffff) != 0;
  return lit;
}

// Serves the events until every volume window has ended (false when one is still open after
// `seconds`).
bool WaitForVolumeWindows(TVolumeViews& views, int seconds = 20) {
  QElapsedTimer clock;
  clock.start();
  while (!views.Running().empty() && clock.elapsed() < seconds * 1000) QTest::qWait(20);
  return views.Running().empty();
}

class OrtViewFormTest : public test::ViewerWindowTest {
 protected:
  void SetUp() override {
    ViewerWindowTest::SetUp();
    const auto r =
        test::Run("/usr/bin/python3 " +
                  test::Quote((test::SourceDir() / "tests/views/make_ort_phantom.py").string()) +
                  " " + test::Quote(images_.path().string()));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::vector<std::string> Files(const std::string& series) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(images_ / series))
      if (e.path().extension() == ".dcm") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }
  QWidget* Box(const char* name) { return form_->findChild<QWidget*>(name); }
  std::vector<TDibBase*> CatalogueImages() {
    std::vector<TDibBase*> out;
    for (int n = 0; TDibBase* image = dm_->ImageByRow(n); ++n) out.push_back(image);
    return out;
  }
  QAction* Action(const char* text) {
    for (QAction* a : form_->findChildren<QAction*>())
      if (a->text() == text) return a;
    ADD_FAILURE() << "no menu entry " << text;
    return new QAction(form_.get());
  }
  std::vector<std::string> CatalogueFiles() {
    std::vector<std::string> out;
    for (int n = 0; TDibBase* image = dm_->ImageByRow(n); ++n) out.push_back(image->fileName);
    return out;
  }
};

TEST_F(OrtViewFormTest, TabBuildsTheViewsAndLeavingOrClosingFreesThem) {
  OpenWindow(Files("gap5"), QSize(1000, 800));
  ASSERT_EQ(dm_->ImageCount(1, false), 20);
  form_->ImagePages()->setCurrentIndex(TImageForm::k3DTab);
  QApplication::processEvents();
  const char* boxes[] = {"PaintBoxTx", "PaintBoxVol", "PaintBoxCr", "PaintBoxSg"};
  for (const char* name : boxes) {
    ASSERT_TRUE(Box(name)) << name;
    EXPECT_GT(Box(name)->width(), 100) << name;
    EXPECT_GT(LitPixels(Box(name)), 1000) << name;
  }
  // The quarters of the tab.
  EXPECT_EQ(Box("PaintBoxTx")->width(), Box("PaintBoxVol")->width());
  EXPECT_LT(Box("PaintBoxTx")->x(), Box("PaintBoxVol")->x());
  EXPECT_LT(Box("PaintBoxTx")->y(), Box("PaintBoxCr")->y());
  // Leaving for the mosaic frees them (the boxes paint black); entering again builds them
  // anew.
  form_->ImagePages()->setCurrentIndex(TImageForm::kMosaicTab);
  QApplication::processEvents();
  EXPECT_EQ(LitPixels(Box("PaintBoxTx")), 0);
  form_->ImagePages()->setCurrentIndex(TImageForm::k3DTab);
  QApplication::processEvents();
  EXPECT_GT(LitPixels(Box("PaintBoxTx")), 1000);
  // Closing every image while the tab shows takes the views with it.
  dm_->ClearImages();
  QApplication::processEvents();
  EXPECT_EQ(LitPixels(Box("PaintBoxTx")), 0);
  EXPECT_EQ(LitPixels(Box("PaintBoxVol")), 0);
}

TEST_F(OrtViewFormTest, DraggingTheVerticalCrossLineMovesTheCrossPoint) {
  OpenWindow(Files("gap5"), QSize(1000, 800));
  TOrtPaintBox* tx = form_->findChild<TOrtPaintBox*>("PaintBoxTx");
  ASSERT_TRUE(tx);
  TOrtViewForm form(*dm_, {tx, nullptr, nullptr, nullptr});
  ASSERT_EQ(form.OpenViews(dm_->ImageByRow(0)->seriesUid, tx->width(), tx->height(), 0, 0),
            TOrtViewForm::kDone);
  TOrtVolume& v = form.Volume();
  ASSERT_TRUE(v.Built());
  TPixelMap& map = *v.Plane(OrtPlane::kTransverse)->pixelMap;
  map.SetViewport(tx->width(), tx->height(), 2);
  const ImagePoint line = map.ImageToScreen(v.CrossX(), 10);
  const ImagePoint target = map.ImageToScreen(48, 10);
  QTest::mousePress(tx, Qt::LeftButton, {}, QPoint(line.x, line.y));
  QTest::mouseMove(tx, QPoint(target.x, target.y));
  QMouseEvent move(QEvent::MouseMove, QPointF(target.x, target.y), QPointF(), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tx, &move);
  QTest::mouseRelease(tx, Qt::LeftButton, {}, QPoint(target.x, target.y));
  EXPECT_NEAR(v.CrossX(), 48, 1);
  // A drag elsewhere changes only the transverse window.
  const int width = map.WindowWidth();
  const ImagePoint away = map.ImageToScreen(20, 40);
  QTest::mousePress(tx, Qt::LeftButton, {}, QPoint(away.x, away.y));
  QMouseEvent drag(QEvent::MouseMove, QPointF(away.x + 30, away.y), QPointF(), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tx, &drag);
  QTest::mouseRelease(tx, Qt::LeftButton, {}, QPoint(away.x + 30, away.y));
  EXPECT_EQ(map.WindowWidth(), width + 30);
  EXPECT_EQ(v.Plane(OrtPlane::kCoronal)->pixelMap->WindowWidth(), width);
}

TEST_F(OrtViewFormTest, HandOverLeavesTheCatalogueAsItIs) {
  // Two series: only the thin one is handed over; nothing is put aside or loaded again.
  std::vector<std::string> files = Files("thin");
  for (const std::string& f : Files("gap5")) files.push_back(f);
  OpenWindow(files, QSize(1000, 800));
  const std::vector<TDibBase*> before = CatalogueImages();
  ASSERT_EQ(before.size(), 32u);
  const std::string thinSeries = [&] {
    for (TDibBase* i : before)
      if (i->fileName.find("/thin/") != std::string::npos) return i->seriesUid;
    return std::string();
  }();
  const std::string index = dm_->ImgCont.CurrentIndex();
  const fs::path record = images_ / "record";
  setenv("LUMORA_ORVE_RECORD", record.c_str(), 1);
  {
    TVolumeViews views;
    TOrtViewForm form(*dm_, {});
    form.SetVolumeModule(ORVE_DOUBLE_PATH, 2, &views);
    EXPECT_EQ(form.OpenViews(thinSeries, 300, 300, 1, 1), TOrtViewForm::kDone);
    EXPECT_EQ(views.Running().size(), 1u);
    EXPECT_TRUE(WaitForVolumeWindows(views));
  }
  unsetenv("LUMORA_ORVE_RECORD");
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // 12 slices 40 x 40 at 0.5 mm, 0.7 mm apart; halved.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines.front(), "init 20 20 12 1 1 0.7");
  EXPECT_EQ(lines[12], "copy 11");
  EXPECT_EQ(lines.back(), "mip 1");
  EXPECT_EQ(fs::file_size(record.string() + ".raw"), 12u * 20 * 20 * 2);
  EXPECT_EQ(CatalogueImages(), before);
  EXPECT_EQ(dm_->ImgCont.CurrentIndex(), index);
}

TEST_F(OrtViewFormTest, MissingModuleAndTooFewImages) {
  std::vector<std::string> files = Files("gap5");
  OpenWindow(files, QSize(800, 600));
  {
    TOrtViewForm form(*dm_, {});
    form.SetVolumeModule((images_ / "libviv5.so").string(), 1, &form_->VolumeViews());
    EXPECT_EQ(form.OpenViews(dm_->ImageByRow(0)->seriesUid, 300, 300, 0, 1),
              TOrtViewForm::kNoModule);
    EXPECT_FALSE(form.ModuleError().empty());
    EXPECT_TRUE(form_->VolumeViews().Running().empty());
  }
  EXPECT_EQ(dm_->ImageCount(1, false), 20) << "nothing else changes";
  // A module file that is no module: its program says so when it ends, and the viewer
  // tells the user.
  {
    const fs::path fake = images_ / "fake.so";
    std::ofstream(fake) << "not a module";
    TVolumeViews views;
    QString reason;
    views.failed = [&reason](const QString&, const QString& why) { reason = why; };
    TOrtViewForm form(*dm_, {});
    form.SetVolumeModule(fake.string(), 1, &views);
    EXPECT_EQ(form.OpenViews(dm_->ImageByRow(0)->seriesUid, 300, 300, 0, 1), TOrtViewForm::kDone);
    EXPECT_TRUE(WaitForVolumeWindows(views));
    EXPECT_TRUE(reason.contains("fake.so")) << reason.toStdString();
  }
  files.resize(4);
  OpenWindow(files, QSize(800, 600));
  TOrtViewForm form(*dm_, {});
  form.SetVolumeModule(ORVE_DOUBLE_PATH, 1, &form_->VolumeViews());
  EXPECT_EQ(form.OpenViews(dm_->ImageByRow(0)->seriesUid, 300, 300, 0, 1),
            TOrtViewForm::kTooFewImages);
  EXPECT_EQ(form.OpenViews(dm_->ImageByRow(0)->seriesUid, 300, 300, 0, 0),
            TOrtViewForm::kTooFewImages);
  EXPECT_FALSE(form.Volume().Built());
}

TEST_F(OrtViewFormTest, VrtAndMipKeepWhatTheUserDrewAndSetOnEverySeries) {
  std::vector<std::string> files = Files("thin");
  for (const std::string& f : Files("gap5")) files.push_back(f);
  OpenWindow(files, QSize(1000, 800));
  TDibBase* active = form_->ActiveImage();
  ASSERT_TRUE(active);
  // A distance drawn with its tool on the active image, and on an image of the other series
  // a window of the user's.
  auto* distance = form_->findChild<QToolButton*>("TavMerGomb");
  ASSERT_TRUE(distance);
  QTest::mouseClick(distance, Qt::LeftButton);
  QWidget* cell = form_->ActiveBox();
  const QPoint from = cell->rect().center() - QPoint(30, 20), to = from + QPoint(60, 40);
  tooltest::Drag(cell, from, to);
  ASSERT_EQ(active->Graphics().size(), 1u);
  TDibBase* other = nullptr;
  for (TDibBase* i : CatalogueImages())
    if (i->seriesUid != active->seriesUid) other = i;
  ASSERT_TRUE(other);
  other->pixelMap->SetWindowWidth(123);
  other->pixelMap->SetWindowCenter(45);
  form_->Navigate(kRefresh);
  QApplication::processEvents();
  const std::vector<TDibBase*> images = CatalogueImages();
  const QImage shown = tooltest::Grab(form_->ImagePages()->currentWidget());

  form_->SetVolumeModule(ORVE_DOUBLE_PATH);
  for (const char* entry : {"VRT", "MIP"}) {
    Action(entry)->trigger();
    EXPECT_TRUE(WaitForVolumeWindows(form_->VolumeViews())) << entry;
    EXPECT_EQ(CatalogueImages(), images) << entry << ": the same images, not loaded again";
    EXPECT_EQ(form_->ActiveImage(), active) << entry;
    ASSERT_EQ(active->Graphics().size(), 1u) << entry;
    EXPECT_EQ(other->pixelMap->WindowWidth(), 123) << entry;
    EXPECT_EQ(other->pixelMap->WindowCenter(), 45) << entry;
    QApplication::processEvents();
    EXPECT_EQ(tooltest::Grab(form_->ImagePages()->currentWidget()), shown) << entry;
  }
}

TEST_F(OrtViewFormTest, TheViewerServesItsEventsWhileAVolumeWindowIsOpenAndAfterItIsKilled) {
  OpenWindow(Files("gap5"), QSize(1000, 800));
  form_->SetVolumeModule(ORVE_DOUBLE_PATH);
  // The module keeps its window for 30 seconds unless it is ended first.
  setenv("LUMORA_ORVE_HOLD", "30", 1);
  QElapsedTimer clock;
  clock.start();
  Action("MIP")->trigger();
  unsetenv("LUMORA_ORVE_HOLD");
  EXPECT_LT(clock.elapsed(), 5000) << "the menu entry waits for the window";
  ASSERT_EQ(form_->VolumeViews().Running().size(), 1u);
  // Timers fire and the window pages while the volume window stays open.
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start(20);
  const TDibBase* first = form_->ActiveImage();
  form_->Navigate(kNext);
  QTest::qWait(600);
  EXPECT_GT(ticks, 10);
  EXPECT_NE(form_->ActiveImage(), first);
  EXPECT_EQ(form_->VolumeViews().Running().size(), 1u);
  // Ended from outside without a word: the viewer notices and goes on.
  kill(pid_t(form_->VolumeViews().Running().front()), SIGKILL);
  EXPECT_TRUE(WaitForVolumeWindows(form_->VolumeViews(), 5));
  ticks = 0;
  QTest::qWait(200);
  EXPECT_GT(ticks, 3);
  EXPECT_EQ(dm_->ImageCount(1, false), 20);
  // A window left open when the viewer closes goes with it.
  setenv("LUMORA_ORVE_HOLD", "30", 1);
  Action("VRT")->trigger();
  unsetenv("LUMORA_ORVE_HOLD");
  ASSERT_EQ(form_->VolumeViews().Running().size(), 1u);
  const pid_t left = pid_t(form_->VolumeViews().Running().front());
  clock.restart();
  form_.reset();
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_NE(kill(left, 0), 0) << "the volume window outlived the viewer";
}

#ifdef LUMORA_VIEWER_PATH
TEST_F(OrtViewFormTest, ScreenshotOfTheTabShowsTheViews) {
  const fs::path png = images_ / "tab3.png";
  const auto r =
      test::Run("QT_QPA_PLATFORM=offscreen " + test::Quote(LUMORA_VIEWER_PATH) + " --screenshot " +
                test::Quote(png.string()) + " --tab 3 " + test::Quote((images_ / "gap5").string()));
  ASSERT_EQ(r.status, 0) << r.err;
  QImage shot(QString::fromStdString(png.string()));
  ASSERT_FALSE(shot.isNull());
  // The volume picture's lime edges show in the top right quarter of the tab.
  int lime = 0;
  for (int y = 0; y < shot.height() / 2; ++y)
    for (int x = shot.width() / 4; x < shot.width(); ++x)
      lime += shot.pixelColor(x, y) == QColor(0, 255, 0);
  EXPECT_GT(lime, 50);
}
#endif

#ifdef VOLUME_MODULE_PATH
// Runs the test once more inside a virtual X server, for the module's window; true when
// this run is to do the work itself (a display is there).
bool OnDisplayOrRerun(const char* test) {
  if (std::getenv("DISPLAY")) return true;
  if (!test::HaveProgram("xvfb-run")) {
    if (test::PeersRequired()) ADD_FAILURE() << "no display and no xvfb-run";
    return false;
  }
  const auto r = test::Run("ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s '-screen 0 1024x768x24' " +
                           test::Quote(fs::read_symlink("/proc/self/exe").string()) +
                           " --gtest_filter=OrtViewFormTest." + test);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  return false;
}

TEST_F(OrtViewFormTest, MipMenuRunsTheRealModuleInAWindowOfItsOwn) {
  if (!OnDisplayOrRerun("MipMenuRunsTheRealModuleInAWindowOfItsOwn")) return;
  // The viewer takes the module from its program folder: the test's, where it is built.
  ASSERT_TRUE(fs::exists(fs::read_symlink("/proc/self/exe").parent_path() / "libviv5.so"));
  OpenWindow(Files("gap5"), QSize(1000, 800));
  const std::vector<TDibBase*> before = CatalogueImages();
  const fs::path shot = images_ / "mip.ppm";
  setenv("LUMORA_VOLUME_SNAPSHOT", shot.c_str(), 1);
  Action("MIP")->trigger();
  unsetenv("LUMORA_VOLUME_SNAPSHOT");
  EXPECT_TRUE(WaitForVolumeWindows(form_->VolumeViews(), 60));
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_GT(fs::file_size(shot), 100000u);  // a window 512 pixels high, three bytes a pixel
  EXPECT_EQ(CatalogueImages(), before);
  EXPECT_TRUE(form_->ActiveImage());
}

TEST_F(OrtViewFormTest, ARealVolumeWindowDestroyedFromOutsideLeavesTheViewerRunning) {
  if (!OnDisplayOrRerun("ARealVolumeWindowDestroyedFromOutsideLeavesTheViewerRunning")) return;
  OpenWindow(Files("gap5"), QSize(1000, 800));
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start(20);
  Action("VRT")->trigger();
  ASSERT_EQ(form_->VolumeViews().Running().size(), 1u);
  // The module's window shows on the X server while the viewer goes on.
  std::string id;
  QElapsedTimer clock;
  clock.start();
  int served = 0;  // milliseconds the test itself let the event loop run
  while (id.empty() && clock.elapsed() < 60000) {
    QTest::qWait(100);
    served += 100;
    const auto r = test::Run(
        "xwininfo -int -name VRT 2>/dev/null | sed -n 's/.*Window id: \\([0-9]*\\).*/\\1/p'");
    id = r.out.substr(0, r.out.find('\n'));
  }
  ASSERT_FALSE(id.empty()) << "no volume window appeared";
  EXPECT_GT(ticks, served / 20 / 4) << "the viewer stopped serving its timers";
  // Destroyed as a window tool does it (XDestroyWindow), not closed through the module.
  const auto destroyed = test::Run(test::Python() +
                                   " -c 'import ctypes, sys\n"
                                   "x = ctypes.cdll.LoadLibrary(\"libX11.so.6\")\n"
                                   "x.XOpenDisplay.restype = ctypes.c_void_p\n"
                                   "d = ctypes.c_void_p(x.XOpenDisplay(None))\n"
                                   "x.XDestroyWindow(d, ctypes.c_ulong(int(sys.argv[1])))\n"
                                   "x.XSync(d, 0)' " +
                                   id);
  ASSERT_EQ(destroyed.status, 0) << destroyed.err;
  EXPECT_TRUE(WaitForVolumeWindows(form_->VolumeViews(), 20))
      << "the volume window's program hangs";
  ticks = 0;
  QTest::qWait(200);
  EXPECT_GT(ticks, 3);
  EXPECT_EQ(dm_->ImageCount(1, false), 20);
}
#endif

}  // namespace
}  // namespace lumora
