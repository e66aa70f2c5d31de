// The interactive tools on real cells of the viewer window, offscreen, driven by synthetic
// mouse, wheel and key events: window/level, zoom, pan, probe, magnifier, rotations,
// selection and paging.
#include <QMenuBar>
#include <QToolButton>

#include "ToolsFixture.h"
#include "image/DibBase.h"
#include "viewer/window/ToolController.h"

namespace lumora {
namespace {

using namespace tooltest;

class ToolsTest : public ViewerFixture {
 protected:
  void Click(const char* button) {
    auto* b = form_->findChild<QToolButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void Trigger(const QString& menu, const QString& item, const QString& sub = {}) {
    for (QAction* m : form_->menuBar()->actions()) {
      if (!m->menu() || m->text() != menu) continue;
      for (QAction* a : m->menu()->actions()) {
        if (a->text() != item) continue;
        if (sub.isEmpty()) {
          a->trigger();
          return;
        }
        for (QAction* s : a->menu()->actions())
          if (s->text() == sub) {
            s->trigger();
            return;
          }
      }
    }
    ADD_FAILURE() << "no menu item " << item.toStdString();
  }
  // The cell point at the middle of image pixel (x, y).
  QPoint PointOf(const TPixelMap& map, int x, int y) {
    const ImagePoint s = map.ImageToScreen(x, y);
    const int half = int(map.Zoom() / 2);
    return QPoint(s.x + half + 2, s.y + half + 2);
  }
};

TEST_F(ToolsTest, WindowLevelDragChangesWidthAndCentre) {
  TMainForm& form = Open({MakeImage(images_.path(), "ct.dcm", "CT", 128, 128)});
  TPixelMap& map = *form.ActiveImage()->pixelMap;
  EXPECT_EQ(form.Tools().Tool(), ToolKind::kWindowLevel);  // the tool at start
  struct Case {
    Qt::KeyboardModifiers mods;
    int width, centre;
    QPoint from, to;
    int expectWidth, expectCentre;
  } cases[] = {
      {Qt::NoModifier, 400, 40, {50, 60}, {80, 40}, 430, 60},        // 30 right, 20 up
      {Qt::AltModifier, 400, 40, {50, 60}, {80, 40}, 700, 240},      // ten times
      {Qt::NoModifier, 10, 40, {80, 60}, {60, 60}, 10, 40},          // width would fall below 2
      {Qt::NoModifier, 400, 65530, {50, 60}, {50, 40}, 400, 65530},  // centre out of range
  };
  for (const Case& c : cases) {
    map.SetWindowWidth(c.width);
    map.SetWindowCenter(c.centre);
    TCellBox* cell = Cell();
    Mouse(cell, QEvent::MouseButtonPress, c.from, Qt::LeftButton, Qt::LeftButton, c.mods);
    Mouse(cell, QEvent::MouseMove, c.to, Qt::NoButton, Qt::LeftButton, c.mods);
    EXPECT_TRUE(form.Dragging());  // the fast path while the mouse moves
    Mouse(cell, QEvent::MouseButtonRelease, c.to, Qt::LeftButton, Qt::NoButton, c.mods);
    EXPECT_FALSE(form.Dragging());
    EXPECT_EQ(map.WindowWidth(), c.expectWidth) << c.width << " " << int(c.mods);
    EXPECT_EQ(map.WindowCenter(), c.expectCentre) << c.width << " " << int(c.mods);
  }
  // The drag shows: the captions' window line follows.
  map.SetWindowWidth(400);
  map.SetWindowCenter(40);
  const QImage before = Grab(Cell());
  Drag(Cell(), {50, 60}, {250, 60});
  EXPECT_EQ(map.WindowWidth(), 600);
  EXPECT_NE(Grab(Cell()), before);
}

TEST_F(ToolsTest, ZoomToARectangleAndByWheel) {
  TMainForm& form =
      Open({MakeImage(images_.path(), "ct.dcm", "CT", 512, 512)}, TImageForm::kSingleTab);
  TPixelMap& map = *form.ActiveImage()->pixelMap;
  TCellBox* cell = form.SingleBox();
  Click("ZoomGomb");
  ASSERT_EQ(form.Tools().Tool(), ToolKind::kZoom);
  form.FitActiveToWindow();
  const double fitted = map.Zoom();
  ASSERT_NEAR(fitted, std::min((cell->width() - 4) / 512.0, (cell->height() - 4) / 512.0), 1e-6);

  // 10 cell pixels are fewer than 15 image pixels: nothing changes.
  Drag(cell, {300, 200}, {310, 500});
  EXPECT_EQ(map.Zoom(), fitted);

  const QPoint s(300, 200), e(500, 350);
  const ImagePoint si = map.ScreenToImage(s.x() - 2, s.y() - 2),
                   ei = map.ScreenToImage(e.x() - 2, e.y() - 2);
  Drag(cell, s, e);
  const double expected =
      std::min(double(cell->width()) / (ei.x - si.x), double(cell->height()) / (ei.y - si.y));
  EXPECT_DOUBLE_EQ(map.Zoom(), expected);
  // The middle of the rectangle is now the middle of the view.
  const ImagePoint middle = map.ScreenToImage(map.ViewportWidth() / 2, map.ViewportHeight() / 2);
  EXPECT_NEAR(middle.x, (si.x + ei.x) / 2, 2);
  EXPECT_NEAR(middle.y, (si.y + ei.y) / 2, 2);

  // Wheel with Ctrl or Shift: 0.12 a notch, refused when the image would be 50 pixels or less.
  form.OriginalSize();
  Wheel(cell, {100, 100}, 120, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(map.Zoom(), 1.12);
  map.SetZoom(0.2);
  Wheel(cell, {100, 100}, -120, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(map.Zoom(), 0.2);  // 0.08 x 512 = 41 pixels
  // The multi tool zooms with the plain wheel and still does window/level by drag.
  Click("MultiGomb");
  Wheel(cell, {100, 100}, 120);
  EXPECT_DOUBLE_EQ(map.Zoom(), 0.32);
  map.SetWindowWidth(400);
  Drag(cell, {100, 100}, {110, 100});
  EXPECT_EQ(map.WindowWidth(), 410);
}

TEST_F(ToolsTest, PanStopsAtTheEdges) {
  TMainForm& form =
      Open({MakeImage(images_.path(), "ct.dcm", "CT", 512, 512)}, TImageForm::kSingleTab);
  TPixelMap& map = *form.ActiveImage()->pixelMap;
  TCellBox* cell = form.SingleBox();
  map.SetZoom(4.0);
  Click("MozgatGomb");
  const int centreY = map.CenterY();
  Drag(cell, {100, 300}, {400, 300});  // the image follows the mouse to the right
  EXPECT_EQ(map.CenterY(), centreY);
  EXPECT_LT(map.Source().left, 256);
  for (int i = 0; i < 3; ++i) Drag(cell, {100, 300}, {500, 300});
  EXPECT_EQ(map.Source().left, 0);
  const int atLeftEdge = map.CenterX();
  Drag(cell, {100, 300}, {500, 300});
  EXPECT_EQ(map.CenterX(), atLeftEdge);  // no further
  // The far edges: the pixel map's centre clamp truncates, which may leave the last
  // column or row a pixel short; either way the view stops there.
  for (int i = 0; i < 4; ++i) Drag(cell, {500, 300}, {100, 300});
  EXPECT_GE(map.Source().right, 511);
  const int atRightEdge = map.CenterX();
  Drag(cell, {500, 300}, {100, 300});
  EXPECT_EQ(map.CenterX(), atRightEdge);
  for (int i = 0; i < 4; ++i) Drag(cell, {300, 100}, {300, 500});
  EXPECT_GE(map.Source().high, 511);  // rows counted from the bottom: the top edge reached
  const int atTop = map.CenterY();
  Drag(cell, {300, 100}, {300, 500});
  EXPECT_EQ(map.CenterY(), atTop);
  // With Alt, ten image pixels a cell pixel.
  const int x = map.CenterX();
  Drag(cell, {300, 300}, {305, 300}, Qt::AltModifier);
  EXPECT_EQ(map.CenterX(), x - 50);
  // Right drag pans with the window/level tool.
  Click("WindowGomb");
  const int x2 = map.CenterX();
  Drag(cell, {300, 300}, {290, 300}, Qt::NoModifier, Qt::RightButton);
  EXPECT_EQ(map.CenterX(), x2 + 10);
}

TEST_F(ToolsTest, ProbeReportsTheStoredValueUnderTheMouse) {
  const auto file = test::PydicomFile("CT_small.dcm");
  if (file.empty()) GTEST_SKIP() << "pydicom test data missing";
  // The oracle: pydicom's pixel with the rescale applied.
  const auto oracle =
      test::Run("/usr/bin/python3 -c \"import pydicom; ds = pydicom.dcmread('" + file.string() +
                "'); print(int(ds.pixel_array[40, 70] * ds.RescaleSlope + ds.RescaleIntercept), "
                "int(ds.pixel_array[100, 5] * ds.RescaleSlope + ds.RescaleIntercept))\"");
  ASSERT_EQ(oracle.status, 0) << oracle.err;
  int v1 = 0, v2 = 0;
  ASSERT_EQ(std::sscanf(oracle.out.c_str(), "%d %d", &v1, &v2), 2);

  TMainForm& form = Open({file.string()}, TImageForm::kSingleTab);
  TPixelMap& map = *form.ActiveImage()->pixelMap;
  TCellBox* cell = form.SingleBox();
  Click("PixelGomb");
  ASSERT_EQ(form.Tools().Tool(), ToolKind::kProbe);
  const QPoint p = PointOf(map, 70, 40);
  Mouse(cell, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(form.Tools().ProbeShown(), QString::asprintf("( 70, 40)=%3d     ", v1));
  // The text is painted yellow beside the mouse.
  const QImage shown = Grab(cell);
  int yellow = 0;
  for (int y = p.y(); y < p.y() + 20; ++y)
    for (int x = p.x() + 10; x < p.x() + 160 && x < shown.width(); ++x) {
      const QRgb c = shown.pixel(x, y);
      yellow += qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 80;
    }
  EXPECT_GT(yellow, 20);
  // It follows the mouse.
  Mouse(cell, QEvent::MouseMove, PointOf(map, 5, 100), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(form.Tools().ProbeShown(), QString::asprintf("(  5,100)=%3d     ", v2));
  // Beside the image (the box is wider than the image): outside.
  ASSERT_GT(map.MarginX(), 10);
  Mouse(cell, QEvent::MouseMove, {map.MarginX() / 2, 100}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(form.Tools().ProbeShown(), "(x,y) = !!!      ");
  Mouse(cell, QEvent::MouseButtonRelease, {map.MarginX() / 2, 100}, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(form.Tools().ProbeShown().isEmpty());
  // Images whose pixels the settings double report half the coordinates.
  form.Settings().ctPixelDup = 1;
  EXPECT_EQ(ProbeText(*form.ActiveImage(), PointOf(map, 70, 40) - QPoint(2, 2), form.Settings()),
            QString::asprintf("( 35, 20)=%3d     ", v1));
}

TEST_F(ToolsTest, MagnifierShowsWhilePressedAndGoesOnRelease) {
  const auto file = test::PydicomFile("CT_small.dcm");
  if (file.empty()) GTEST_SKIP() << "pydicom test data missing";
  TMainForm& form = Open({file.string()}, TImageForm::kSingleTab);
  TCellBox* cell = form.SingleBox();
  form.FitActiveToWindow();
  const QImage plain = Grab(cell);
  Click("LupeGomb");
  const QPoint p(cell->width() / 2 - 60, cell->height() / 2);
  Mouse(cell, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
  Mouse(cell, QEvent::MouseMove, p + QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
  const QImage lens = Grab(cell);
  // A 100-pixel box around the mouse differs from the plain image; far from it nothing does.
  const QPoint m = p + QPoint(20, 0);
  int changed = 0;
  for (int y = m.y() - 45; y < m.y() + 45; y += 3)
    for (int x = m.x() - 45; x < m.x() + 45; x += 3)
      changed += lens.pixel(x, y) != plain.pixel(x, y);
  EXPECT_GT(changed, 200);
  EXPECT_EQ(lens.pixel(m.x() + 200, m.y() + 150), plain.pixel(m.x() + 200, m.y() + 150));
  Mouse(cell, QEvent::MouseButtonRelease, m, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(Grab(cell), plain);
}

TEST_F(ToolsTest, RotationsAndMirrorsKeepImageAndOrientationInStep) {
  TMainForm& form = Open({MakeImage(images_.path(), "ot.dcm", "OT", 32, 48)});
  TDibBase& image = *form.ActiveImage();
  const Bitmap24 original = image.DisplayedCopy();
  const Matrix4 orientation = image.orientation;
  // Turn right: pixel (x, y) goes to (H - 1 - y, x); the element point of the new grid is
  // the load point again.
  Click("JobbraGomb");
  EXPECT_EQ(image.rotation, 90);
  ASSERT_EQ(image.pixelMap->Width(), 32);
  ASSERT_EQ(image.pixelMap->Height(), 48);
  const Bitmap24 turned = image.DisplayedCopy();
  for (const auto& [x, y] : {std::pair{0, 0}, {47, 0}, {10, 20}, {47, 31}})
    EXPECT_EQ(std::memcmp(turned.Pixel(31 - y, x), original.Pixel(x, y), 3), 0) << x << "," << y;
  for (int turn = 2; turn <= 4; ++turn) {
    Trigger("Műveletek", "Forgatás jobbra");
    EXPECT_EQ(image.rotation, turn * 90 % 360);
  }
  EXPECT_TRUE(image.orientation.NearlyEquals(orientation));
  const Bitmap24 back = image.DisplayedCopy();
  ASSERT_EQ(back.SizeInBytes(), original.SizeInBytes());
  EXPECT_EQ(std::memcmp(back.Bytes(), original.Bytes(), back.SizeInBytes()), 0);
  // Left turns wrap below 0 to 270 and back.
  Click("BalraGomb");
  EXPECT_EQ(image.rotation, 270);
  Click("JobbraGomb");
  EXPECT_EQ(image.rotation, 0);
  // Mirrors toggle the flip flag and undo themselves.
  for (const char* mirror : {"Vizszintes tükrözés", "Függőleges tükrözés"}) {
    Trigger("Műveletek", mirror);
    EXPECT_EQ(image.horizontalFlip, "Y") << mirror;
    EXPECT_NE(std::memcmp(image.DisplayedCopy().Bytes(), original.Bytes(), original.SizeInBytes()),
              0);
    Trigger("Műveletek", mirror);
    EXPECT_EQ(image.horizontalFlip, "N");
    EXPECT_TRUE(image.orientation.NearlyEquals(orientation));
    EXPECT_EQ(std::memcmp(image.DisplayedCopy().Bytes(), original.Bytes(), original.SizeInBytes()),
              0);
  }
}

TEST_F(ToolsTest, ElementPointsUndoTheOrientation) {
  TMainForm& form =
      Open({MakeImage(images_.path(), "ot.dcm", "OT", 32, 48)}, TImageForm::kSingleTab);
  TDibBase& image = *form.ActiveImage();
  form.RotateActive(true);
  form.MirrorActive(true);
  // Rotated right, then mirrored: the current pixel (cx, cy) came from load pixel
  // (cy, cx) of the 48 x 32 original; a point is whole after the .4 rounding.
  const TPixelMap& map = *image.pixelMap;
  for (const auto& [lx, ly] : {std::pair{5, 9}, {40, 3}, {0, 0}}) {
    const PointD shown = image.ImageToDisplay({double(lx), double(ly)});
    const ImagePoint s = map.ImageToScreen(int(shown.x), int(shown.y));
    const int half = int(map.Zoom() / 2);
    const PointD back = ElementPoint(image, {s.x + half, s.y + half});
    EXPECT_NEAR(back.x, lx, 1.0) << lx << "," << ly;
    EXPECT_NEAR(back.y, ly, 1.0) << lx << "," << ly;
  }
}

TEST_F(ToolsTest, ActionsOnTheActiveImage) {
  TMainForm& form = Open({MakeImage(images_.path(), "ct.dcm", "CT", 128, 128)});
  TPixelMap& map = *form.ActiveImage()->pixelMap;
  Trigger("Nézet", "Eredeti méret");
  EXPECT_EQ(map.Zoom(), 1.0);
  Trigger("Nézet", "Ablakba illeszt");
  TCellBox* cell = Cell();
  EXPECT_NEAR(map.Zoom(), std::min((cell->width() - 4) / 128.0, (cell->height() - 4) / 128.0),
              1e-6);
  // Normalise: the ramp spans -1024 .. -643 after the rescale; the pixel map's range
  // always reaches up to 0.
  Trigger("Nézet", "Normalizálás");
  EXPECT_EQ(map.WindowWidth(), 1024);
  EXPECT_EQ(map.WindowCenter(), -512);
  const int polarity = map.Polarity();
  Click("InverzGomb");
  EXPECT_NE(map.Polarity(), polarity);
  Trigger("Nézet", "Inverz");
  EXPECT_EQ(map.Polarity(), polarity);
}

TEST_F(ToolsTest, CopyingWindowZoomAndPositionToOtherImages) {
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i)
    files.push_back(
        MakeImage(images_.path(), "ct" + std::to_string(i) + ".dcm", "CT", 128, 128, i + 1));
  TMainForm& form = Open(files);
  TPixelMap& active = *form.ActiveImage()->pixelMap;
  active.SetWindowWidth(1234);
  active.SetWindowCenter(-321);
  dm_->ImageInWindow(1, 2, false)->selected = true;
  Trigger("Szerkeszt", "Fényerő, kontraszt", "Kijelölt képekre");
  EXPECT_EQ(dm_->ImageInWindow(1, 2, false)->pixelMap->WindowWidth(), 1234);
  EXPECT_EQ(dm_->ImageInWindow(1, 1, false)->pixelMap->WindowWidth(), 400);
  Trigger("Szerkeszt", "Fényerő, kontraszt", "Minden képre");
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(dm_->ImageInWindow(1, i, false)->pixelMap->WindowCenter(), -321);
  // Each image's own first window comes back, not the active one's.
  Trigger("Szerkeszt", "Eredeti fényerő", "Aktív sorozatra");
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(dm_->ImageInWindow(1, i, false)->pixelMap->WindowWidth(), 400);
  active.SetZoom(3.0);
  active.CenterOn(30, 40);
  Trigger("Szerkeszt", "Nagyítás", "Minden képre");
  const TPixelMap& other = *dm_->ImageInWindow(1, 3, false)->pixelMap;
  EXPECT_FLOAT_EQ(float(other.Zoom()), 3.0f);
  EXPECT_EQ(other.CenterX(), active.CenterX());
  EXPECT_EQ(other.CenterY(), active.CenterY());
  Trigger("Szerkeszt", "Ablakba illeszt", "Minden képre");
  EXPECT_NEAR(other.Zoom(), std::min((Cell()->width() - 4) / 128.0, (Cell()->height() - 4) / 128.0),
              1e-6);
}

TEST_F(ToolsTest, PressesSelectActivateAndCaptionTheWindow) {
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i)
    files.push_back(
        MakeImage(images_.path(), "ot" + std::to_string(i) + ".dcm", "OT", 64, 64, i + 1));
  TMainForm& form = Open(files);
  TCellBox* third = form.CellBoxes(0)[2];
  Mouse(third, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, Qt::LeftButton,
        Qt::ControlModifier);
  Mouse(third, QEvent::MouseButtonRelease, {30, 30}, Qt::LeftButton, Qt::NoButton,
        Qt::ControlModifier);
  EXPECT_EQ(form.ActiveIndex(), 2);
  EXPECT_TRUE(dm_->ImageInWindow(1, 2, false)->selected);
  EXPECT_EQ(form.windowTitle().toStdString(), dm_->ImageInWindow(1, 2, false)->patientName);
  // The selection box at the top right toggles the flag and leaves the window alone.
  TCellBox* fourth = form.CellBoxes(0)[3];
  TPixelMap& map = *dm_->ImageInWindow(1, 3, false)->pixelMap;
  const int width = map.WindowWidth();
  const QPoint box(fourth->width() - 10, 8);
  Drag(fourth, box, box + QPoint(-3, 3));
  EXPECT_TRUE(dm_->ImageInWindow(1, 3, false)->selected);
  EXPECT_EQ(map.WindowWidth(), width);
  EXPECT_EQ(form.ActiveIndex(), 3);
  // A press on an empty cell does nothing.
  Drag(form.CellBoxes(0)[7], {30, 30}, {60, 30});
  EXPECT_EQ(form.ActiveIndex(), 3);
}

TEST_F(ToolsTest, PagingKeysAndWheelPage) {
  std::vector<std::string> files;
  for (int i = 0; i < 30; ++i)
    files.push_back(
        MakeImage(images_.path(), "p" + std::to_string(100 + i) + ".dcm", "OT", 16, 16, i + 1));
  TMainForm& form = Open(files);
  ASSERT_EQ(form.CellCount(), 12);
  TCellBox* cell = form.CellBoxes(0)[5];
  Mouse(cell, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
  Mouse(cell, QEvent::MouseButtonRelease, {20, 20}, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(form.ActiveIndex(), 5);
  struct Step {
    int key;
    int active, first;
  } steps[] = {
      {Qt::Key_PageUp, 5, 0},  // on the first page: nothing
      {Qt::Key_PageDown, 17, 12}, {Qt::Key_End, 29, 24}, {Qt::Key_PageDown, 29, 24},
      {Qt::Key_PageUp, 17, 12},   {Qt::Key_Home, 0, 0},  {Qt::Key_Up, 0, 0},
      {Qt::Key_Down, 1, 0},       {Qt::Key_Right, 2, 0}, {Qt::Key_Left, 1, 0},
  };
  for (const Step& s : steps) {
    QTest::keyClick(cell, Qt::Key(s.key));
    EXPECT_EQ(form.ActiveIndex(), s.active) << s.key;
    EXPECT_EQ(form.FirstShown(), s.first) << s.key;
  }
  EXPECT_EQ(form.CounterText(), "2/30");
  // Scrolling down (the wheel turned towards the user) goes forward.
  Wheel(cell, {20, 20}, -120);
  EXPECT_EQ(form.ActiveIndex(), 2);
  Wheel(cell, {20, 20}, 120);
  Wheel(cell, {20, 20}, 120);
  EXPECT_EQ(form.ActiveIndex(), 0);
  // On the query tab the keys do nothing.
  form.ImagePages()->setCurrentIndex(TImageForm::kQueryTab);
  QTest::keyClick(form.ImagePages(), Qt::Key_End);
  EXPECT_EQ(form.ActiveIndex(), 0);
}

TEST_F(ToolsTest, HomeOnAnEmptyWindowShowsZeroOfZero) {
  TMainForm& form = Open({});
  QTest::keyClick(form.CellBoxes(0)[0], Qt::Key_Home);
  EXPECT_EQ(form.CounterText(), "0/0");
  Wheel(form.CellBoxes(0)[0], {20, 20}, 120, Qt::ControlModifier);  // nothing to zoom
  EXPECT_EQ(form.CounterText(), "0/0");
}

TEST_F(ToolsTest, ChoosingAToolReleasesTheOthers) {
  TMainForm& form = Open({});
  const struct {
    const char* button;
    ToolKind tool;
  } tools[] = {{"ZoomGomb", ToolKind::kZoom},      {"MozgatGomb", ToolKind::kPan},
               {"LupeGomb", ToolKind::kMagnifier}, {"PixelGomb", ToolKind::kProbe},
               {"MultiGomb", ToolKind::kMulti},    {"WindowGomb", ToolKind::kWindowLevel}};
  for (const auto& t : tools) {
    Click(t.button);
    EXPECT_EQ(form.Tools().Tool(), t.tool) << t.button;
    int down = 0;
    for (QToolButton* b : form.findChildren<QToolButton*>())
      down += b->isCheckable() && b->isChecked();
    EXPECT_EQ(down, 1) << t.button;
  }
}

}  // namespace
}  // namespace lumora
