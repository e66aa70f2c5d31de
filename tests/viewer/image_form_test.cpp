// The viewer window on the offscreen platform with real images: paging, the counter, the
// default layout, layouts read from the settings file, cell geometry and painting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QLocalSocket>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "dicom/Counters.h"
#include "image/Captions.h"
#include "image/PixelCache.h"
#include "platform/IniFile.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"
#include "viewer/browser/StudyBrowser.h"
#include "viewer/catalogue/DM.h"
#include "viewer/catalogue/LoadRefusal.h"
#include "viewer/dialogs/AboutForm.h"
#include "viewer/dialogs/RefusedFilesForm.h"
#include "viewer/settings/Layout.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/DisplayForm.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/LocalChannels.h"
#include "viewer/window/MainForm.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// `n` secondary-capture files of 64 x 64 with distinct UIDs, a white square on grey.
std::vector<std::string> MakeImages(const std::filesystem::path& dir, int n) {
  const std::string root = "1.2.826.0.1.3680043.10.1146.9";
  std::vector<test::ImageSpec> images;
  for (int i = 0; i < n; ++i) {
    test::ImageSpec s;
    char name[16];
    std::snprintf(name, sizeof name, "im%03d.dcm", i);
    s.file = name;
    s.attributes = {{"SOPInstanceUID", root + "." + std::to_string(i + 1)},
                    {"StudyInstanceUID", root},
                    {"SeriesInstanceUID", root + ".0"},
                    {"PatientName", "Teszt^Elek"},
                    {"InstanceNumber", std::to_string(i + 1)}};
    images.push_back(s);
  }
  EXPECT_TRUE(test::WriteImages(dir, images));
  return TMainForm::FolderFiles(dir.string());
}

class ImageFormTest : public test::ViewerWindowTest {
 protected:
  TMainForm& Open(const std::vector<std::string>& files = {}) { return OpenWindow(files); }
  static QImage Grab(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
};

TEST_F(ImageFormTest, PagingTwelveCellsThirtyImages) {
  TMainForm& form = Open(MakeImages(images_.path(), 30));
  ASSERT_EQ(form.CellCount(), 12);
  ASSERT_EQ(dm_->ImageCount(1, false), 30);
  struct Step {
    int start;
    NavigateKind kind;
    int active, first;
    const char* counter;
  };
  const Step steps[] = {
      {5, kPageForward, 17, 12, "18/30"},  {17, kPageForward, 29, 24, "30/30"},
      {29, kPageForward, 29, 24, "30/30"}, {29, kPageBack, 17, 12, "18/30"},
      {17, kPageBack, 5, 0, "6/30"},       {5, kPageBack, 5, 0, "6/30"},
      {0, kPrevious, 0, 0, "1/30"},        {29, kNext, 29, 24, "30/30"},
      {11, kNext, 12, 12, "13/30"},        {12, kPrevious, 11, 0, "12/30"},
      {17, kFirst, 0, 0, "1/30"},          {3, kLast, 29, 24, "30/30"},
      {14, kRefresh, 14, 12, "15/30"},
  };
  for (const Step& s : steps) {
    form.SetActiveIndex(s.start);
    form.Navigate(s.kind);
    EXPECT_EQ(form.ActiveIndex(), s.active) << "from " << s.start << " kind " << s.kind;
    EXPECT_EQ(form.FirstShown(), s.first) << "from " << s.start << " kind " << s.kind;
    EXPECT_EQ(form.CounterText().toStdString(), s.counter);
    EXPECT_EQ(form.ActiveImage(), dm_->ImageInWindow(1, s.active, false));
  }
  // Out-of-range requests are clamped.
  form.SetActiveIndex(99);
  EXPECT_EQ(form.ActiveIndex(), 29);
  form.SetActiveIndex(-4);
  EXPECT_EQ(form.ActiveIndex(), 0);
}

TEST_F(ImageFormTest, EmptyWindowShowsZeroOfZeroAndBlackCells) {
  TMainForm& form = Open();
  for (const NavigateKind kind :
       {kRefresh, kFirst, kPrevious, kNext, kLast, kPageForward, kPageBack}) {
    form.Navigate(kind);
    EXPECT_EQ(form.CounterText(), "0/0");
    EXPECT_EQ(form.ActiveIndex(), 0);
    EXPECT_EQ(form.ActiveImage(), nullptr);
  }
  for (TCellBox* box : {form.CellBoxes(0).front(), form.CellBoxes(0).back()}) {
    const QImage cell = Grab(box);
    ASSERT_FALSE(cell.isNull());
    for (int y = 0; y < cell.height(); y += 3)
      for (int x = 0; x < cell.width(); x += 3)
        ASSERT_EQ(cell.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
  }
}

TEST_F(ImageFormTest, NoSettingsFileGivesFourByThreeOverTheWorkArea) {
  ASSERT_FALSE(std::filesystem::exists(settings_ / "lumora.ini"));
  TMainForm& form = Open();
  EXPECT_EQ(form.CellCount(), 12);
  EXPECT_EQ(form.Columns(), 4);
  EXPECT_EQ(form.Rows(), 3);
  EXPECT_EQ(dm_->ImgCont.CurrentIndex(), "NRindex");
  EXPECT_EQ(form.geometry().size(), QGuiApplication::primaryScreen()->availableGeometry().size());
  // Cells named by window, cell and tab, the grid filling the mosaic tab row by row.
  const auto& boxes = form.CellBoxes(0);
  EXPECT_EQ(boxes[0]->objectName(), "PB010000");
  EXPECT_EQ(boxes[11]->objectName(), "PB011100");
  EXPECT_EQ(form.CellBoxes(1)[7]->objectName(), "PB010701");
  const QSize page = boxes[0]->parentWidget()->size();
  EXPECT_EQ(boxes[5]->geometry(), QRect(page.width() / 4, page.height() / 3,
                                        (page.width() / 4) & ~1, (page.height() / 3) & ~1));
  for (TCellBox* b : boxes) {
    EXPECT_EQ(b->width() % 2, 0);
    EXPECT_EQ(b->height() % 2, 0);
    EXPECT_LE(b->geometry().right(), page.width());
  }
  // A missing file is never created by reading it.
  EXPECT_FALSE(std::filesystem::exists(settings_ / "lumora.ini"));
}

TEST_F(ImageFormTest, LayoutReadFromTheSettingsFile) {
  IniFile ini(settings_ / "lumora.ini");
  LayoutSettings l;
  l.cellCount = 6;
  l.columns = 3;
  l.rows = 2;
  l.cells = GridCells(3, 2, 600, 400);
  l.left = 10;
  l.top = 20;
  l.right = 810;
  l.bottom = 620;
  ASSERT_TRUE(WriteLayoutSettings(ini, 1, l));
  EXPECT_EQ(ini.ReadInteger("ImgWin1", "NumberOfImageBox", 0), 6);
  EXPECT_EQ(ini.ReadInteger("ImgWin1", "BoxPosRight_5", 0), 600);

  TMainForm& form = Open();
  EXPECT_EQ(form.CellCount(), 6);
  EXPECT_EQ(form.Columns(), 3);
  EXPECT_EQ(form.Rows(), 2);
  EXPECT_EQ(form.size(), QSize(800, 600));
  EXPECT_EQ(form.CellRects()[4], (CellRect{200, 200, 400, 400}));
  // The cells keep their proportions within the mosaic tab.
  const auto& boxes = form.CellBoxes(0);
  const QSize page = boxes[0]->parentWidget()->size();
  EXPECT_NEAR(boxes[1]->x(), page.width() / 3, 2);
  EXPECT_NEAR(boxes[3]->y(), page.height() / 2, 2);
  EXPECT_NEAR(boxes[5]->geometry().right(), page.width(), 3);
  EXPECT_NEAR(boxes[5]->geometry().bottom(), page.height(), 3);
  // Resizing keeps them filling the tab.
  form.resize(1000, 700);
  QApplication::processEvents();
  const QSize bigger = boxes[0]->parentWidget()->size();
  ASSERT_NE(bigger, page);
  EXPECT_NEAR(boxes[5]->geometry().right(), bigger.width(), 3);
  EXPECT_NEAR(boxes[5]->geometry().bottom(), bigger.height(), 3);
  // A new grid is made for the tab's current size.
  form.BuildGrid(2, 2);
  EXPECT_EQ(form.CellCount(), 4);
  EXPECT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[3]->geometry().topLeft(), QPoint(bigger.width() / 2, bigger.height() / 2));
}

TEST(LayoutTest, GridCellsAreEvenAndScaledByTruncation) {
  struct Case {
    int columns, rows, width, height, cell;
    CellRect expected;
  };
  const Case cases[] = {
      {3, 1, 303, 100, 0, {0, 0, 100, 100}},  // 101 wide becomes 100
      {3, 1, 303, 100, 2, {202, 0, 302, 100}}, {4, 3, 800, 600, 5, {200, 200, 400, 400}},
      {2, 2, 101, 101, 3, {50, 50, 100, 100}},  // 50: already even
      {1, 1, 7, 9, 0, {0, 0, 6, 8}},
  };
  for (const Case& c : cases) {
    const auto cells = GridCells(c.columns, c.rows, c.width, c.height);
    ASSERT_EQ(int(cells.size()), c.columns * c.rows);
    EXPECT_EQ(cells[c.cell], c.expected) << c.columns << "x" << c.rows << " cell " << c.cell;
  }
  EXPECT_TRUE(GridCells(0, 3, 100, 100).empty());
  // Resizing: trunc(v * size / reference), odd sizes pulled in.
  EXPECT_EQ(ScaleCell({100, 50, 200, 150}, 1010, 300, 1000, 200), (CellRect{101, 75, 201, 225}));
  EXPECT_EQ(ScaleCell({0, 0, 101, 101}, 100, 100, 100, 100), (CellRect{0, 0, 100, 100}));
}

TEST_F(ImageFormTest, PaintsImagesFramesAndSelection) {
  TMainForm& form = Open(MakeImages(images_.path(), 3));
  form.SetActiveIndex(1);
  const QImage active = Grab(form.CellBoxes(0)[1]);
  const QImage other = Grab(form.CellBoxes(0)[0]);
  const QImage empty = Grab(form.CellBoxes(0)[5]);
  const int w = active.width(), h = active.height();
  // Frames: yellow around the active cell, black around the others and empty cells.
  EXPECT_EQ(active.pixel(0, h / 2), qRgb(255, 255, 0));
  EXPECT_EQ(active.pixel(1, h / 2), qRgb(255, 255, 0));
  EXPECT_EQ(other.pixel(0, h / 2), qRgb(0, 0, 0));
  EXPECT_EQ(empty.pixel(w / 2, h / 2), qRgb(0, 0, 0));
  // The image fills the middle of the cell: its white square lies there.
  EXPECT_EQ(qGray(active.pixel(w / 2, h / 2)), 255);
  EXPECT_EQ(qGray(other.pixel(w / 2, h / 2)), 255);
  // Unselected: a white square outline with black inside, top right of the bitmap.
  EXPECT_EQ(active.pixel(2 + w - 20, 2 + 1), qRgb(255, 255, 255));
  EXPECT_EQ(active.pixel(2 + w - 12, 2 + 8), qRgb(0, 0, 0));
  form.SelectActive();
  const QImage selected = Grab(form.CellBoxes(0)[1]);
  EXPECT_EQ(selected.pixel(2 + w - 12, 2 + 8), qRgb(255, 255, 255));
  EXPECT_EQ(selected.pixel(0, h / 2), qRgb(0, 255, 0));  // active and selected: lime
  form.InvertSelection();
  EXPECT_EQ(Grab(form.CellBoxes(0)[0]).pixel(0, h / 2), qRgb(0, 0, 255));  // selected: blue
}

TEST_F(ImageFormTest, SingleAndSeriesTabs) {
  TMainForm& form = Open(MakeImages(images_.path(), 14));
  form.SetActiveIndex(13);
  TDibBase* active = form.ActiveImage();
  form.ImagePages()->setCurrentIndex(TImageForm::kSingleTab);
  EXPECT_EQ(form.CellCountShown(), 1);
  EXPECT_EQ(form.FirstShownIndex(), 13);
  EXPECT_FALSE(form.SeriesMode());
  const QImage single = Grab(form.SingleBox());
  EXPECT_EQ(single.width() % 2, 0);
  EXPECT_EQ(qGray(single.pixel(single.width() / 2, single.height() / 2)), 255);
  // All fourteen images are one series: the series tab has one cell to show.
  form.ImagePages()->setCurrentIndex(TImageForm::kSeriesTab);
  EXPECT_TRUE(form.SeriesMode());
  EXPECT_EQ(form.CounterText(), "1/1");
  EXPECT_EQ(form.CellCountShown(), 12);
  const QImage seriesCell = Grab(form.CellBoxes(1)[0]);
  EXPECT_EQ(qGray(seriesCell.pixel(seriesCell.width() / 2, seriesCell.height() / 2)), 255);
  EXPECT_EQ(Grab(form.CellBoxes(1)[1]).pixel(20, 20), qRgb(0, 0, 0));
  // Back on the mosaic the active image keeps its place.
  form.ImagePages()->setCurrentIndex(TImageForm::kMosaicTab);
  EXPECT_FALSE(form.SeriesMode());
  EXPECT_EQ(form.ActiveImage(), active);
  EXPECT_EQ(form.ActiveIndex(), 13);
  EXPECT_EQ(form.FirstShown(), 12);
}

// Images loaded while the single-image tab has never been open fill its box when it
// opens, as fit-to-window places them: the fit must not use the size the hidden box had
// before it was ever laid out.
TEST_F(ImageFormTest, SingleTabFitsImagesLoadedBeforeItFirstOpened) {
  TMainForm& form = Open(MakeImages(images_.path(), 2));  // loaded on the mosaic tab
  form.ImagePages()->setCurrentIndex(TImageForm::kSingleTab);
  QApplication::processEvents();
  TCellBox* box = form.SingleBox();
  TPixelMap& map = *form.ActiveImage()->pixelMap;
  map.SetWindowWidth(256);  // the grey background shows grey, not black
  map.SetWindowCenter(128);
  const QImage shown = Grab(box);
  const int vw = box->width() - 4, vh = box->height() - 4;
  ASSERT_EQ(shown.width(), box->width());
  const struct {
    double zoom;
    int dw, dh, mx, my;
  } loaded{map.Zoom(), map.DisplayedWidth(), map.DisplayedHeight(), map.MarginX(), map.MarginY()};
  // The square image spans the box's shorter side and is centred along the longer one.
  EXPECT_GE(loaded.dw, std::min(vw, vh) - 1) << vw << "x" << vh;
  EXPECT_GE(loaded.dh, std::min(vw, vh) - 1) << vw << "x" << vh;
  EXPECT_NEAR(loaded.mx, (vw - loaded.dw) / 2, 1);
  EXPECT_NEAR(loaded.my, (vh - loaded.dh) / 2, 1);
  // What the picture shows: the grey image from edge to edge, black beyond (or the box's
  // own edge where the image meets it).
  const int x = 2 + loaded.mx + loaded.dw / 4, y = 2 + loaded.my + loaded.dh / 2;
  const struct {
    int x, y;
    bool image;
  } points[] = {
      {2 + loaded.mx, y, true},  {2 + loaded.mx + loaded.dw - 1, y, true},
      {x, 2 + loaded.my, true},  {x, 2 + loaded.my + loaded.dh - 1, true},
      {1 + loaded.mx, y, false}, {2 + loaded.mx + loaded.dw, y, false},
      {x, 1 + loaded.my, false}, {x, 2 + loaded.my + loaded.dh, false},
  };
  for (const auto& p : points) {
    if (p.x < 0 || p.y < 0 || p.x >= shown.width() || p.y >= shown.height()) continue;
    EXPECT_EQ(qGray(shown.pixel(p.x, p.y)) > 50, p.image) << p.x << "," << p.y;
  }
  form.FitActiveToWindow();
  EXPECT_NEAR(map.Zoom(), loaded.zoom, 1e-6);
  EXPECT_NEAR(map.DisplayedWidth(), loaded.dw, 1);
  EXPECT_NEAR(map.DisplayedHeight(), loaded.dh, 1);
}

// At zoom 1 ("Eredeti méret") a cell shows the stored pixels themselves, also for odd
// sizes: noise under a window of width 256 and centre 128, which shows each stored value
// within one level, compared pixel by pixel.
TEST_F(ImageFormTest, OriginalSizeShowsTheStoredPixels) {
  test::ImageSpec noise;
  noise.file = "noise.dcm";
  noise.rows = 101;
  noise.columns = 151;
  noise.pixels = "noise:7";
  noise.attributes = {{"WindowCenter", "128"}, {"WindowWidth", "256"}};
  ASSERT_TRUE(test::WriteImages(images_.path(), {noise}));
  const std::vector<std::uint8_t> stored = test::ReadBytes(images_ / "noise.dcm.raw");
  ASSERT_EQ(stored.size(), 101u * 151u);
  for (int tab : {int(TImageForm::kMosaicTab), int(TImageForm::kSingleTab)}) {
    TMainForm& form = OpenWindow({(images_ / "noise.dcm").string()}, QSize(1200, 900), tab);
    form.SetCaptions(false);
    Grab(form.ActiveBox());  // shown once, as the user sees it before choosing the size
    form.OriginalSize();
    const TPixelMap& map = *form.ActiveImage()->pixelMap;
    ASSERT_EQ(map.DisplayedWidth(), 151) << tab;
    ASSERT_EQ(map.DisplayedHeight(), 101) << tab;
    const QImage shown = Grab(form.ActiveBox());
    int wrong = 0;
    for (int y = 0; y < 101; ++y)
      for (int x = 0; x < 151; ++x)
        wrong += std::abs(qGray(shown.pixel(2 + map.MarginX() + x, 2 + map.MarginY() + y)) -
                          stored[std::size_t(y) * 151 + x]) > 1;
    EXPECT_EQ(wrong, 0) << "tab " << tab;
  }
}

TEST_F(ImageFormTest, ClosingTheLastImageMovesToTheNewLast) {
  TMainForm& form = Open(MakeImages(images_.path(), 3));
  form.Navigate(kLast);
  ASSERT_EQ(form.CounterText(), "3/3");
  form.CloseActiveImage();
  EXPECT_EQ(form.ActiveIndex(), 1);
  EXPECT_EQ(form.CounterText(), "2/2");
  EXPECT_EQ(form.ActiveImage(), dm_->ImageInWindow(1, 1, false));
  form.SetActiveIndex(0);
  form.CloseActiveImage();
  EXPECT_EQ(form.CounterText(), "1/1");
  form.CloseAllImages();
  EXPECT_EQ(form.CounterText(), "0/0");
  form.CloseActiveImage();  // nothing to close: no change, no crash
  EXPECT_EQ(form.CounterText(), "0/0");
}

TEST_F(ImageFormTest, FolderWithUnreadableFilesLoadsTheRest) {
  auto files = MakeImages(images_.path(), 3);
  test::WriteBytes(images_ / "notes.txt", {'h', 'i', '\n'});
  test::WriteBytes(images_ / "broken.dcm", std::vector<std::uint8_t>(300, 0x41));
  files = TMainForm::FolderFiles(images_.path().string());
  ASSERT_EQ(files.size(), 5u);
  TMainForm& form = Open();
  TStartupForm splash;
  form.StartUp({images_.path().string()}, &splash);
  EXPECT_EQ(dm_->ImageCount(1, false), 3);
  EXPECT_EQ(splash.Progress2()->maximum(), 5);
  EXPECT_EQ(splash.Progress2()->value(), 5);
  EXPECT_EQ(form.CounterText(), "1/3");
}

// A folder with files the viewer cannot show: the status line counts them in both
// languages, and the list (opened from the keyboard) names each with its reason; the
// DICOMDIR beside the images is no failure. A drop is a load of its own.
TEST_F(ImageFormTest, FilesNotShownAreCountedAndListedWithTheirReasons) {
  if (!test::HaveProgram("dcmcrle")) GTEST_SKIP() << "dcmcrle missing";
  const auto good = MakeImages(images_.path(), 3);
  const fs::path dicomdir = test::PydicomFile("DICOMDIR");
  if (dicomdir.empty()) GTEST_SKIP() << "pydicom test data missing";
  fs::copy_file(dicomdir, images_ / "DICOMDIR");
  // An RLE file relabelled JPEG 2000 Part 2 multi-component, a syntax the viewer does not
  // read (the UID grows by two bytes, and so does the meta group length).
  const fs::path rle = images_ / "rle-source.dcm";
  ASSERT_EQ(test::Run("dcmcrle " + test::Quote(good[0]) + " " + test::Quote(rle.string())).status,
            0);
  {
    std::vector<std::uint8_t> b = test::ReadBytes(rle);
    fs::remove(rle);
    const std::string from = std::string("\x02\x00\x10\x00UI\x14\x00", 8) + "1.2.840.10008.1.2.5";
    const std::string to = std::string("\x02\x00\x10\x00UI\x16\x00", 8) + "1.2.840.10008.1.2.4.92";
    auto at = std::search(b.begin(), b.end(), from.begin(), from.end());
    ASSERT_NE(at, b.end());
    const std::size_t pos = std::size_t(at - b.begin());
    b.erase(b.begin() + std::ptrdiff_t(pos), b.begin() + std::ptrdiff_t(pos + from.size() + 1));
    b.insert(b.begin() + std::ptrdiff_t(pos), to.begin(), to.end());
    ASSERT_EQ(b[132], 0x02);  // (0002,0000) first: its value grows by two
    const std::uint32_t group =
        (b[140] | b[141] << 8 | b[142] << 16 | std::uint32_t(b[143]) << 24) + 2;
    for (int i = 0; i < 4; ++i) b[140 + std::size_t(i)] = std::uint8_t(group >> (8 * i));
    test::WriteBytes(images_ / "rle.dcm", b);
  }
  const std::vector<std::uint8_t> whole = test::ReadBytes(good[1]);
  test::WriteBytes(images_ / "cut.dcm",
                   {whole.begin(), whole.begin() + 300});  // ends inside the header
  std::vector<std::uint8_t> noise(4000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t((i * 2654435761u) >> 13);
  test::WriteBytes(images_ / "noise.dcm", noise);
  test::WriteBytes(images_ / "notes.txt", {'h', 'i', '\n'});

  // The folder's files handed over as they are (a folder argument would open its DICOMDIR
  // as a disc instead).
  TMainForm& form = Open();
  {
    TImageForm::RefusalScope report(form);
    form.LoadFiles(TMainForm::FolderFiles(images_.path().string()), nullptr);
  }
  form.Navigate(kRefresh);
  EXPECT_EQ(dm_->ImageCount(1, false), 3);
  const auto reasons = [&] {
    std::map<std::string, std::string> by;
    for (const RefusedFile& f : form.RefusedFiles())
      by[fs::path(f.path).filename().string()] = RefusalText(f.why);
    return by;
  };
  std::map<std::string, std::string> why = reasons();
  ASSERT_EQ(why.size(), 4u) << "expected rle, cut, noise and notes";
  EXPECT_NE(
      why["rle.dcm"].find("JPEG 2000 Part 2 Multi-component Lossless (1.2.840.10008.1.2.4.92)"),
      std::string::npos)
      << why["rle.dcm"];
  EXPECT_NE(why["rle.dcm"].find("átviteli szintaxis"), std::string::npos) << why["rle.dcm"];
  for (const char* damaged : {"cut.dcm", "noise.dcm"})
    EXPECT_EQ(why[damaged], "nem DICOM-fájl, vagy sérült") << damaged;
  EXPECT_EQ(why["notes.txt"], "sem kép, sem DICOM-fájl");
  auto* status = form.findChild<QLabel*>("NemMegjelenitettSzoveg");
  auto* details = form.findChild<QPushButton*>("ReszletekGomb");
  ASSERT_TRUE(status && details);
  EXPECT_EQ(status->text(), "4 fájl nem jelent meg");
  EXPECT_TRUE(details->isVisible());
  EXPECT_TRUE(details->focusPolicy() & Qt::TabFocus);

  // The list opens from the keyboard, shows file and reason, and Escape closes it.
  details->setFocus();
  QTest::keyClick(details, Qt::Key_Space);
  TRefusedFilesForm* list = form.RefusedFilesForm();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(list->windowTitle(), "Nem megjelenített fájlok");
  QTableWidget* table = list->Table();
  ASSERT_EQ(table->rowCount(), 4);
  for (int row = 0; row < 4; ++row) {
    const std::string name =
        fs::path(table->item(row, 0)->text().toStdString()).filename().string();
    EXPECT_EQ(table->item(row, 1)->text().toStdString(), why[name]) << name;
  }
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(list->isVisible());

  // English: the line, the File menu item and the reasons.
  form.SetLanguage(kLanguageEnglish);
  EXPECT_EQ(status->text(), "4 files not shown");
  EXPECT_EQ(details->text(), "Details...");
  QAction* item = nullptr;
  for (QAction* a : form.menuBar()->actions()[0]->menu()->actions())
    if (a->text() == "Files not shown") item = a;
  ASSERT_NE(item, nullptr);
  item->trigger();
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(list->Table()->horizontalHeaderItem(1)->text(), "Reason");
  EXPECT_EQ(reasons()["notes.txt"], "neither a picture nor a DICOM file");
  list->close();
  form.SetLanguage(kLanguageHungarian);

  // A drop starts a list of its own: one good file and one that is no image.
  QMimeData dropped;
  dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(good[2])),
                   QUrl::fromLocalFile(QString::fromStdString((images_ / "notes.txt").string()))});
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  static_cast<QObject&>(form).event(&drop);  // as the drag manager hands it over
  EXPECT_EQ(dm_->ImageCount(1, false), 4);
  ASSERT_EQ(form.RefusedFiles().size(), 1u);
  EXPECT_EQ(status->text(), "1 fájl nem jelent meg");
  // A load that shows everything clears the line.
  form.LoadFiles({good[0]}, nullptr);
  EXPECT_TRUE(form.RefusedFiles().empty());
  EXPECT_EQ(status->text(), "");
  EXPECT_FALSE(details->isVisible());
  EXPECT_FALSE(item->isEnabled());
}

// A folder load takes the folder's own files: links that lead out of it (to a file of
// someone else's, to /proc/self/environ) and special files are skipped and listed with
// their reason, as a DICOMDIR's file IDs that leave its folder are; a link within the
// folder loads.
TEST_F(ImageFormTest, FolderLoadSkipsLinksOutOfTheFolderAndSpecialFiles) {
  const auto good = MakeImages(images_.path(), 2);
  test::TempDir outside;
  const auto foreign = MakeImages(outside.path(), 1);
  fs::create_symlink(foreign[0], images_ / "foreign.dcm");
  fs::create_symlink("/proc/self/environ", images_ / "environ");
  fs::create_symlink(fs::path("..") / images_.path().filename() / "im000.dcm",
                     images_ / "dotdot.dcm");  // leaves and comes back: stays inside
  fs::create_symlink("im001.dcm", images_ / "alias.dcm");
  fs::create_symlink(outside / "gone.dcm", images_ / "dangling.dcm");
  ASSERT_EQ(mkfifo((images_ / "pipe").c_str(), 0600), 0);

  TMainForm& form = Open();
  form.StartUp({images_.path().string()}, nullptr);  // a pipe read would never end
  EXPECT_EQ(dm_->ImageCount(1, false), 4);           // two files, two links within
  std::map<std::string, std::string> why;
  for (const RefusedFile& f : form.RefusedFiles())
    why[fs::path(f.path).filename().string()] = RefusalText(f.why);
  const std::map<std::string, std::string> expected = {
      {"foreign.dcm", "a mappán kívülre mutató hivatkozás"},
      {"environ", "a mappán kívülre mutató hivatkozás"},
      {"dangling.dcm", "nem található"},  // leads nowhere
      {"pipe", "nem közönséges fájl (eszköz, cső vagy socket)"}};
  EXPECT_EQ(why, expected);
  EXPECT_EQ(TMainForm::FolderFiles(images_.path().string()).size(), 4u);
}

// A file whose pixel data are cut short is shown with the rows that arrived, its cell says
// how many, and the list of files not shown names it as damaged, so no one takes it for
// the whole image.
TEST_F(ImageFormTest, FileCutShortIsShownMarkedAndListed) {
  const auto good = MakeImages(images_.path(), 1);
  std::vector<std::uint8_t> bytes = test::ReadBytes(good[0]);
  bytes.resize(bytes.size() - bytes.size() / 4);
  const std::string cut = (images_ / "cut.dcm").string();
  test::WriteBytes(cut, bytes);
  fs::remove(good[0]);

  TMainForm& form = Open();
  form.LoadFiles({cut}, nullptr);
  ASSERT_EQ(dm_->ImageCount(1, false), 1);
  const TDibBase* image = form.ActiveImage();
  ASSERT_NE(image, nullptr);
  EXPECT_GT(image->rowsPresent, 0);
  EXPECT_LT(image->rowsPresent, image->rowsPromised);
  EXPECT_EQ(image->rowsPresent, image->rows);
  const std::string rows =
      std::to_string(image->rowsPresent) + " of " + std::to_string(image->rowsPromised) + " rows";
  ASSERT_EQ(form.RefusedFiles().size(), 1u);
  EXPECT_EQ(form.RefusedFiles()[0].path, cut);
  EXPECT_EQ(RefusalText(form.RefusedFiles()[0].why), "damaged, shown incomplete: " + rows);
  const QFontMetrics fm(form.SingleBox()->font());
  bool marked = false;
  for (const CaptionText& c : CaptionLayout(*image, 400, 300, fm))
    marked |= c.text == QString::fromStdString("incomplete: " + rows);
  EXPECT_TRUE(marked);
  auto* status = form.findChild<QLabel*>("NemMegjelenitettSzoveg");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), "1 fájl nem jelent meg");
}

QStringList MenuTitles(QMainWindow& w) {
  QStringList t;
  for (QAction* a : w.menuBar()->actions()) t << a->text();
  return t;
}

QAction* FindAction(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) return a;
    if (a->menu())
      if (QAction* found = FindAction(a->menu(), text)) return found;
  }
  return nullptr;
}

TEST_F(ImageFormTest, LanguageSwitchRecaptionsTheWindow) {
  TMainForm& form = Open();
  QMenu* language = form.menuBar()->actions()[5]->menu();
  ASSERT_NE(language, nullptr);
  auto* first = form.findChild<QToolButton*>("ElsoGomb");
  ASSERT_NE(first, nullptr);
  struct Case {
    int code;
    QStringList menus;
    const char* closeAll;
    const char* mosaicTab;
    const char* hint;
  };
  const QStringList hungarian = {"File",  "Nézet", "Szerkeszt", "Műveletek", "Beállítások",
                                 "Nyelv", "DICOM", "DSA",       "Súgó",      "Névjegy"};
  const Case cases[] = {
      {kLanguageEnglish,
       {"File", "View", "Edit", "Operation", "Settings", "Language", "DICOM", "DSA", "Help",
        "About"},
       "Close all images",
       "Multi Images",
       "First Image"},
      {kLanguageHungarian, hungarian, "Minden kép bezárása", "Mozaik képes", "Első képre"},
      {0, hungarian, "Minden kép bezárása", "Mozaik képes", "Első képre"},  // any other locale
  };
  for (const Case& c : cases) {
    if (c.code == kLanguageEnglish) {
      FindAction(language, "English")->trigger();  // through the menu itself
    } else {
      form.SetLanguage(c.code);
    }
    EXPECT_EQ(MenuTitles(form), c.menus) << c.code;
    QMenu* file = form.menuBar()->actions()[0]->menu();
    EXPECT_NE(FindAction(file, c.closeAll), nullptr) << c.code;
    EXPECT_EQ(form.ImagePages()->tabText(0), c.mosaicTab);
    EXPECT_EQ(first->toolTip(), c.hint);
  }
  SetInterfaceLanguage(kLanguageHungarian);
  EXPECT_EQ(LocalText(427, "x"), "Vezérlőpanel");
  SetInterfaceLanguage(kLanguageEnglish);
  EXPECT_EQ(LocalText(427, "x"), "Control Panel");
  EXPECT_EQ(LocalText(9999, "nincs"), "nincs");
  SetInterfaceLanguage(kLanguageHungarian);
}

TEST_F(ImageFormTest, DisplayDialogLayoutIsReadBackAtTheNextStart) {
  TMainForm& form = Open(MakeImages(images_.path(), 8));
  {
    TDisplayForm d(&form);
    form.FillDisplayDialog(d);
    EXPECT_EQ(d.RowsEdit()->value(), 3);
    EXPECT_EQ(d.ColumnsEdit()->value(), 4);
    EXPECT_EQ(d.Order()->currentIndex(), 2);
    EXPECT_EQ(d.Monitor()->checkedId(), 0);
    EXPECT_EQ(d.Vrt()->checkedId(), 2);
    EXPECT_TRUE(d.Jpeg()->isChecked());
    d.RowsEdit()->setValue(2);
    d.ColumnsEdit()->setValue(3);
    d.Monitor()->button(1)->setChecked(true);
    d.Order()->setCurrentIndex(1);
    d.Jpeg()->setChecked(false);
    EXPECT_EQ(d.PixelBudget()->value(), int(DefaultPixelBudgetMB()));
    d.PixelBudget()->setValue(512);
    ASSERT_TRUE(form.ApplyDisplayDialog(d));
    EXPECT_EQ(TPixelCache::Shared().Budget(), std::size_t(512) << 20);
  }
  EXPECT_EQ(form.CellCount(), 6);
  EXPECT_EQ(form.CounterText(), "1/8");
  EXPECT_EQ(dm_->ImgCont.CurrentIndex(), TDM::ImageOrderIndex(1));
  IniFile ini(settings_ / "lumora.ini");
  EXPECT_EQ(ini.ReadInteger("ImgWin1", "NumberOfImageBox", 0), 6);
  EXPECT_EQ(ini.ReadInteger("ImgWin1", "ColImageBox", 0), 3);
  EXPECT_EQ(ini.ReadInteger("ImgWin1", "RawImageBox", 0), 2);
  EXPECT_EQ(ini.ReadInteger("ImgWin1", "BoxPosRight_5", 0), form.CellRects()[5].right);
  EXPECT_EQ(
      ini.ReadInteger("ImgWin1", "DispPosRight", 0) - ini.ReadInteger("ImgWin1", "DispPosLeft", 0),
      form.width());
  EXPECT_EQ(ini.ReadInteger("Display", "ColorDisp", 9), 0);
  EXPECT_EQ(ini.ReadInteger("Display", "DefIndex", 9), 1);
  EXPECT_EQ(ini.ReadInteger("Dicom", "JPEG", 9), 0);
  EXPECT_EQ(ini.ReadInteger("Memory", "PixelBudgetMB", 0), 512);
  std::vector<QRect> cells;
  for (TCellBox* b : form.CellBoxes(0)) cells.push_back(b->geometry());
  const QSize size = form.size();

  form_.reset();
  dm_.reset();
  TMainForm& again = Open();
  EXPECT_EQ(TPixelCache::Shared().Budget(), std::size_t(512) << 20);
  EXPECT_EQ(again.CellCount(), 6);
  EXPECT_EQ(again.Columns(), 3);
  EXPECT_EQ(again.size(), size);
  EXPECT_EQ(dm_->ImgCont.CurrentIndex(), TDM::ImageOrderIndex(1));
  for (int i = 0; i < 6; ++i) {
    const QRect g = again.CellBoxes(0)[std::size_t(i)]->geometry();
    EXPECT_NEAR(g.left(), cells[std::size_t(i)].left(), 2) << i;
    EXPECT_NEAR(g.top(), cells[std::size_t(i)].top(), 2) << i;
    EXPECT_NEAR(g.width(), cells[std::size_t(i)].width(), 2) << i;
    EXPECT_NEAR(g.height(), cells[std::size_t(i)].height(), 2) << i;
  }
}

TEST_F(ImageFormTest, VolumeDivisorShownAndWrittenBack) {
  TMainForm& form = Open();
  const struct {
    int stored, item, written;
  } cases[] = {{1, 0, 1}, {2, 1, 2}, {3, 2, 4}, {4, 2, 4}};
  for (const auto& c : cases) {
    form.Settings().vrtDivisor = c.stored;
    TDisplayForm d(&form);
    form.FillDisplayDialog(d);
    EXPECT_EQ(d.Vrt()->checkedId(), c.item) << c.stored;
    ASSERT_TRUE(form.ApplyDisplayDialog(d));
    EXPECT_EQ(IniFile(settings_ / "lumora.ini").ReadInteger("Display", "VrtOsztas", 0), c.written);
  }
}

TEST_F(ImageFormTest, PokeOfZeroEmptiesTheViewer) {
  TMainForm& form = Open(MakeImages(images_.path(), 4));
  TControlChannel channel(settings_.path().c_str() + QString("/control"),
                          [&form](const QString& t) { form.PokeNaploSzam(t.toStdString()); });
  ASSERT_TRUE(channel.Listen());
  QLocalSocket client;
  client.connectToServer(settings_.path().c_str() + QString("/control"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QLocalSocket::ConnectedState; }));
  const struct {
    const char* line;
    const char* reply;
    int count;
  } cases[] = {{"POKE NaploSzam abc", "OK", 4},
               {"POKE NaploSzam 12345", "OK", 4},
               {"PEEK NaploSzam", "ERROR", 4},
               {"POKE NaploSzam 0", "OK", 0}};
  for (const auto& c : cases) {
    client.write(QByteArray(c.line) + "\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.canReadLine(); })) << c.line;
    EXPECT_EQ(client.readLine().trimmed(), c.reply) << c.line;
    EXPECT_EQ(dm_->ImageCount(1, false), c.count) << c.line;
  }
  EXPECT_EQ(form.NaploSzam(), "0");
  EXPECT_EQ(form.CounterText(), "0/0");
}

TEST_F(ImageFormTest, TestImagesAreNumberedAndRemovedAtClose) {
  TMainForm& form = Open();
  const struct {
    int bytes, bits;
    const char* name;
    int fullScale;
  } cases[] = {{1, 8, "t1$$$0.dcm", 255}, {2, 12, "t1$$$1.dcm", 4095}, {2, 10, "t1$$$2.dcm", 1023}};
  for (const auto& c : cases) {
    const std::string path = form.AddTestImage(c.bytes, c.bits);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).filename(), c.name);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), form.TempFolder());
    // Raw data set: no preamble, no "DICM".
    const auto bytes = test::ReadBytes(path);
    ASSERT_GT(bytes.size(), 1024u * 1024u);
    EXPECT_NE(std::string(bytes.begin() + 128, bytes.begin() + 132), "DICM");
  }
  ASSERT_EQ(dm_->ImageCount(1, false), 3);
  const TDibBase* twelve = dm_->ImageInWindow(1, 1, false);
  ASSERT_NE(twelve, nullptr);
  EXPECT_EQ(twelve->patientName, "DICOM Test Pattern 1024x1024 12 Bits Stored 16 Bits Allocated");
  EXPECT_EQ(twelve->rows, 1024);
  ASSERT_NE(twelve->pixelMap, nullptr);
  EXPECT_EQ(twelve->pixelMap->PixelAt(2, 2), 4095);  // the border
  const std::string folder = form.TempFolder();
  ASSERT_TRUE(std::filesystem::exists(folder));
  form.close();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(dm_->ImageCount(1, false), 0);
  EXPECT_EQ(form.AddTestImage(1, 8), "");  // no temporary folder any more: nothing written
}

TEST_F(ImageFormTest, SecondStartHandsItsFolderOverAndEnds) {
  TMainForm& form = Open();
  const auto files = MakeImages(images_.path(), 3);
  TSingleInstance instance(UserSocketName("lumora-instance"));
  if (!instance.Listen([&form](const QStringList& list) {
        std::vector<std::string> args;
        for (const QString& a : list) args.push_back(a.toStdString());
        form.OpenFromOtherInstance(args);
      }))
    GTEST_SKIP() << "another viewer of this user is running";
  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  second.setProcessEnvironment(env);
  second.start(LUMORA_VIEWER_PATH, {QString::fromStdString(images_.path().string()), "Felirat"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dm_->ImageCount(1, false) == 3; }, 5000));
  EXPECT_EQ(form.CounterText(), "1/3");
}

TEST_F(ImageFormTest, DroppingACellSwapsTheCustomOrder) {
  TMainForm& form = Open(MakeImages(images_.path(), 5));
  TDibBase* a = dm_->ImageInWindow(1, 1, false);
  TDibBase* b = dm_->ImageInWindow(1, 3, false);
  form.CellDropped("PB010100", *form.CellBoxes(0)[3]);
  EXPECT_EQ(dm_->ImgCont.CurrentIndex(), "CustomNRindex");
  EXPECT_EQ(dm_->ImageInWindow(1, 3, false), a);
  EXPECT_EQ(dm_->ImageInWindow(1, 1, false), b);
  EXPECT_EQ(form.ActiveIndex(), 3);
  EXPECT_EQ(form.ActiveImage(), a);
  // On itself: nothing moves, the custom order stays current.
  dm_->SetImageOrder(2);
  TDibBase* c = dm_->ImageInWindow(1, 2, false);
  form.CellDropped("PB010200", *form.CellBoxes(0)[2]);
  EXPECT_EQ(dm_->ImgCont.CurrentIndex(), "CustomNRindex");
  EXPECT_EQ(dm_->ImageInWindow(1, 2, false), c);
  // Malformed names and empty cells change nothing.
  for (const char* name : {"PB01", "XX010100", "PB0101zz", "PB010900"}) {
    form.CellDropped(name, *form.CellBoxes(0)[0]);
    EXPECT_EQ(dm_->ImageInWindow(1, 2, false), c) << name;
  }
}

TEST_F(ImageFormTest, DemoDiscDicomdirListsEveryImage) {
  const auto disc = images_ / "disc";
  const auto made =
      test::Run(test::Quote((test::SourceDir() / "scripts" / "make-demo-disc").string()) + " " +
                test::Quote(disc.string()));
  ASSERT_EQ(made.status, 0) << made.err;
  // The study browser lists the disc and turns its rows into files.
  TMainForm& form = Open();
  TStudyBrowser& browser = *form.Browser();
  browser.SetSourcePageQuietly(TStudyBrowser::kDicomdirPage);
  browser.ReadStartupDisc(QString::fromStdString(disc.string()));
  EXPECT_EQ(browser.StudyDataSet.RecordCount(), 4u);
  const auto first = browser.MarkedStudyFiles();  // none marked: the current study
  browser.MarkAllStudies();
  const auto all = browser.MarkedStudyFiles();
  EXPECT_EQ(all.size(), TMainForm::FolderFiles(disc.string()).size() - 1);  // all but DICOMDIR
  EXPECT_FALSE(first.empty());
  EXPECT_LT(first.size(), all.size());
  // The folder's files load as images, the DICOMDIR itself being skipped.
  form.LoadFiles(TMainForm::FolderFiles(disc.string()), nullptr);
  form.Navigate(kFirst);
  EXPECT_EQ(dm_->ImageCount(1, false), int(all.size()));
  EXPECT_FALSE(form.FrameGroupShown());  // the first image has one frame

  // The multi-frame image shows its frame counter and steps through its frames.
  int movie = -1;
  for (int i = 0; i < dm_->ImageCount(1, false); ++i)
    if (dm_->ImageInWindow(1, i, false)->FrameCount() == 12) movie = i;
  ASSERT_GE(movie, 0);
  form.SetActiveIndex(movie);
  EXPECT_TRUE(form.FrameGroupShown());
  EXPECT_EQ(form.FrameCounterText(), "1/12");
  const struct {
    int frame, result;
    const char* counter;
  } frames[] = {{3, 0, "4/12"}, {12, 1, "4/12"}, {-1, 2, "4/12"}, {11, 0, "12/12"}, {0, 0, "1/12"}};
  for (const auto& f : frames) {
    EXPECT_EQ(form.ShowFrame(f.frame), f.result) << f.frame;
    EXPECT_EQ(form.FrameCounterText(), f.counter) << f.frame;
  }
  form.CloseAllImages();
  EXPECT_EQ(form.ShowFrame(0), 3);
  EXPECT_FALSE(form.FrameGroupShown());
}

// The splash picture, the about box of the main window and the colour-depth message.
TEST_F(ImageFormTest, SplashPictureAboutBoxAndColourDepth) {
  TStartupForm splash;
  auto* picture = splash.findChild<QLabel*>("StartupPicture");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->geometry(), QRect(188, 8, 128, 49));
  const QImage drawn = picture->pixmap().toImage();
  ASSERT_EQ(drawn.size(), QSize(128, 49));
  EXPECT_NE(drawn.pixel(2, 2), drawn.pixel(64, 20));  // more than an empty field

  TMainForm& form = Open();
  QAction* about = nullptr;
  for (QAction* a : form.menuBar()->actions())
    if (a->text() == "Névjegy" || a->text() == "About") about = a;
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isEnabled());
  const QString info = TAboutForm::SystemInformation();
  EXPECT_TRUE(info.contains(QRegularExpression("Memory: [1-9][0-9]* MiB"))) << info.toStdString();
  EXPECT_TRUE(info.contains("Processor: ")) << info.toStdString();

  const struct {
    int depth;
    bool warned;
  } depths[] = {{8, true}, {16, true}, {24, false}, {32, false}, {0, false}};
  for (const auto& d : depths)
    EXPECT_EQ(TMainForm::ColourDepthWarning(d.depth).isEmpty(), !d.warned) << d.depth;
}

// The control panel stands up along the sides and lies flat along the top and bottom;
// floating it has its caption, docked none.
TEST_F(ImageFormTest, ControlPanelArrangementFollowsWhereItIsDocked) {
  TMainForm& form = Open(MakeImages(images_.path(), 2));
  auto* panel = form.findChild<QDockWidget*>("Vezerlopanel");
  ASSERT_NE(panel, nullptr);
  auto* body = qobject_cast<QBoxLayout*>(panel->widget()->layout());
  ASSERT_NE(body, nullptr);
  const struct {
    Qt::DockWidgetArea area;
    int position;
    QBoxLayout::Direction direction;
  } sides[] = {{Qt::RightDockWidgetArea, 3, QBoxLayout::TopToBottom},
               {Qt::TopDockWidgetArea, 2, QBoxLayout::LeftToRight},
               {Qt::BottomDockWidgetArea, 1, QBoxLayout::LeftToRight},
               {Qt::LeftDockWidgetArea, 4, QBoxLayout::TopToBottom}};
  for (const auto& side : sides) {
    form.addDockWidget(side.area, panel);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.ControlPanelPosition(), side.position);
    EXPECT_EQ(body->direction(), side.direction) << side.position;
    EXPECT_TRUE(panel->windowTitle().isEmpty()) << side.position;
  }
  panel->setFloating(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(form.ControlPanelPosition(), 0);
  EXPECT_EQ(body->direction(), QBoxLayout::TopToBottom);
  EXPECT_EQ(panel->windowTitle(), "Vezérlőpanel");
}

}  // namespace
}  // namespace lumora
