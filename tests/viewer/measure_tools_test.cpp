// The measuring tools on real cells of the viewer window, offscreen, driven by synthetic
// mouse and key events: every creation gesture on a zoomed, panned and turned image,
// handle editing, hover, moving several elements at once, Delete, and distance
// calibration with its dialog.
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>

#include "ToolsFixture.h"
#include "image/DibBase.h"
#include "image/FiltersFile.h"
#include "measure/Factories.h"
#include "measure/MeasureElement.h"
#include "measure/MeasureOptions.h"
#include "platform/IniFile.h"
#include "viewer/dialogs/SetTavHitForm.h"
#include "viewer/window/ToolController.h"

namespace lumora {
namespace {

using namespace tooltest;

// Answers the next modal dialog (a calibration, a text query or a message) once it shows;
// gives up after a while so that a dialog that never comes leaves no timer behind.
void AnswerNextDialog(std::function<void(QWidget*)> answer, int tries = 100) {
  QTimer::singleShot(0, [answer, tries] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog) return answer(dialog);
    if (tries > 0) AnswerNextDialog(answer, tries - 1);
  });
}

class MeasureToolsTest : public ViewerFixture {
 protected:
  // A 96 x 64 ramp on the single tab, zoomed to 10, turned right and panned: every
  // mapping between the cell and the image's load coordinates is exercised.
  TDibBase& OpenTurned() {
    TMainForm& form =
        Open({MakeImage(images_.path(), "ot.dcm", "OT", 64, 96)}, TImageForm::kSingleTab);
    TDibBase& image = *form.ActiveImage();
    form.RotateActive(true);
    image.pixelMap->SetZoom(10);
    image.pixelMap->Pan(0, 12);
    form.Navigate(kRefresh);
    return image;
  }
  // The cell point over the middle of load pixel p.
  QPoint At(const TDibBase& image, PointD p) {
    const PointD s = image.Mapping().ToScreen(p.x, p.y);
    const int half = int(image.pixelMap->Zoom() / 2);
    const QPoint q(int(s.x) + half + 2, int(s.y) + half + 2);
    EXPECT_TRUE(Cell()->rect().adjusted(3, 3, -3, -3).contains(q)) << p.x << "," << p.y;
    return q;
  }
  void Click(const char* button) {
    auto* b = form_->findChild<QToolButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void Trigger(const QString& item, const QString& sub = {}) {
    for (QAction* m : form_->menuBar()->actions())
      if (m->menu() && m->text() == "Műveletek")
        for (QAction* a : m->menu()->actions()) {
          if (a->text() != item) continue;
          if (sub.isEmpty()) return a->trigger();
          for (QAction* s : a->menu()->actions())
            if (s->text() == sub) return s->trigger();
        }
    ADD_FAILURE() << "no menu item " << item.toStdString();
  }
  // A drag between the screen corners of the box of p and q, so that the end lies right
  // of and below the start as the rubber band demands.
  void DragBox(const TDibBase& image, PointD p, PointD q) {
    const QRect r = QRect(At(image, p), At(image, q)).normalized();
    Drag(Cell(), r.topLeft(), r.bottomRight());
  }
  void ClickAt(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(Cell(), QEvent::MouseButtonPress, p, button, button);
    Mouse(Cell(), QEvent::MouseButtonRelease, p, button, Qt::NoButton);
  }
  static TMeasureElement* Last(TDibBase& image) {
    return image.Graphics().empty()
               ? nullptr
               : static_cast<TMeasureElement*>(image.Graphics().back().second.get());
  }
};

void ExpectNear(PointD got, PointD want, const char* what) {
  // Points entered with the mouse are whole pixels after the .4 rounding.
  EXPECT_NEAR(got.x, want.x, 1.0) << what;
  EXPECT_NEAR(got.y, want.y, 1.0) << what;
}

TEST_F(MeasureToolsTest, EachGestureMakesItsElementAtTheImagePoints) {
  TDibBase& image = OpenTurned();
  const PointD a{40, 20}, b{60, 45};
  // Two-point gestures: a drag from a to b with the tool's button or the ROI menu entry.
  const struct {
    const char* button;
    const char* roi;
    GraphicKind kind;
    bool box;
    PointD p0, p1;
  } twoPoint[] = {
      {"TavMerGomb", nullptr, kDistance, false, a, b},
      {"DenzitasGomb", nullptr, kDistance, false, a, b},
      {"ArrowGomb", nullptr, kArrow, false, a, b},  // tip where the drag starts
      {"BlendeGomb", nullptr, kRectShutter, true, a, b},
      {nullptr, "Négyszögletes", kRectRoi, true, a, b},
      {nullptr, "Ellipszis", kEllipseRoi, true, a, b},
  };
  for (const auto& t : twoPoint) {
    image.ClearGraphElements();
    if (t.button) Click(t.button);
    if (t.roi) Trigger("ROI", t.roi);
    // The density line opens its profile window, a modal dialog: close it once it shows.
    bool profileShown = false;
    if (t.button && std::string(t.button) == "DenzitasGomb") {
      QTimer::singleShot(0, [&profileShown] {
        if (QWidget* w = QApplication::activeModalWidget()) {
          profileShown = true;
          w->close();
        }
      });
    }
    if (t.box)
      DragBox(image, a, b);
    else
      Drag(Cell(), At(image, a), At(image, b));
    if (t.button && std::string(t.button) == "DenzitasGomb") {
      EXPECT_TRUE(profileShown);
    }
    ASSERT_EQ(image.Graphics().size(), 1u) << int(t.kind);
    const TMeasureElement& e = *Last(image);
    EXPECT_EQ(e.kind, t.kind);
    ExpectNear(e.pts[0], t.p0, "start");
    ExpectNear(e.pts[1], t.p1, "end");
    EXPECT_EQ(form_->Tools().Menu(), MenuMode::kNone);  // the ROI entries uncheck after one shape
  }

  // The circular shutter: centre at the press, radius the distance to the release.
  image.ClearGraphElements();
  Click("KorBlendeGomb");
  Drag(Cell(), At(image, a), At(image, b));
  ASSERT_NE(Last(image), nullptr);
  EXPECT_EQ(Last(image)->kind, kCircleShutter);
  ExpectNear(Last(image)->pts[0], a, "centre");
  EXPECT_NEAR(Last(image)->radius, std::hypot(b.x - a.x, b.y - a.y), 1.5);
  // A second one is refused (drawn away from the first one's handles), and so is a second
  // rectangular shutter.
  const PointD p{70, 55}, q{78, 60};
  Drag(Cell(), At(image, p), At(image, q));
  EXPECT_EQ(image.CountGraphElements(kCircleShutter), 1);
  image.ClearGraphElements();
  Click("BlendeGomb");
  DragBox(image, a, b);
  DragBox(image, p, q);
  EXPECT_EQ(image.CountGraphElements(kRectShutter), 1);

  // The angles take two gestures: the first makes nothing.
  const PointD v{50, 30}, c{35, 50}, d{70, 25};
  image.ClearGraphElements();
  Click("SzogMerGomb");
  Drag(Cell(), At(image, v), At(image, a));
  EXPECT_TRUE(image.Graphics().empty());
  EXPECT_EQ(form_->Tools().AngleStep(), 1);
  ClickAt(At(image, c));
  ASSERT_EQ(image.Graphics().size(), 1u);
  EXPECT_EQ(Last(image)->kind, kAngle);
  ExpectNear(Last(image)->pts[0], v, "vertex");
  ExpectNear(Last(image)->pts[1], a, "first arm");
  ExpectNear(Last(image)->pts[2], c, "second arm");
  image.ClearGraphElements();
  Click("SzogMerGomb2");
  Drag(Cell(), At(image, a), At(image, b));
  Drag(Cell(), At(image, c), At(image, d));
  ASSERT_EQ(image.Graphics().size(), 1u);
  EXPECT_EQ(Last(image)->kind, kCrossAngle);
  for (int i = 0; i < 4; ++i)
    ExpectNear(Last(image)->pts[i], std::array{a, b, c, d}[i], "line point");

  // Clicking every point makes the same angles as the drags.
  image.ClearGraphElements();
  Click("SzogMerGomb");
  for (PointD p : {v, a, c}) ClickAt(At(image, p));
  ASSERT_EQ(image.Graphics().size(), 1u);
  EXPECT_EQ(Last(image)->kind, kAngle);
  for (int i = 0; i < 3; ++i)
    ExpectNear(Last(image)->pts[i], std::array{v, a, c}[i], "clicked angle point");
  image.ClearGraphElements();
  Click("SzogMerGomb2");
  for (PointD p : {a, b, c}) ClickAt(At(image, p));
  EXPECT_TRUE(image.Graphics().empty());
  ClickAt(At(image, d));
  ASSERT_EQ(image.Graphics().size(), 1u);
  EXPECT_EQ(Last(image)->kind, kCrossAngle);
  for (int i = 0; i < 4; ++i)
    ExpectNear(Last(image)->pts[i], std::array{a, b, c, d}[i], "clicked line point");

  // The polygon region: one point per click, ended by the right button.
  image.ClearGraphElements();
  Trigger("ROI", "PolyLine");
  EXPECT_EQ(form_->Tools().Tool(), ToolKind::kWindowLevel);
  for (PointD p : {a, b, c}) ClickAt(At(image, p));
  ClickAt(At(image, d), Qt::RightButton);
  EXPECT_EQ(form_->Tools().Menu(), MenuMode::kNone);
  ASSERT_EQ(image.Graphics().size(), 1u);
  EXPECT_EQ(Last(image)->kind, kSplineRoi);
  ASSERT_EQ(Last(image)->points.size(), 3u);
  for (int i = 0; i < 3; ++i) ExpectNear(Last(image)->points[i], std::array{a, b, c}[i], "vertex");

  // The text asks for its words.
  image.ClearGraphElements();
  Click("Feliratgomb");
  AnswerNextDialog([](QWidget* w) {
    auto* query = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->windowTitle(), "Felirat a képre");
    query->setTextValue("Bal\\Jobb");
    query->accept();
  });
  ClickAt(At(image, a));
  ASSERT_EQ(image.Graphics().size(), 1u);
  EXPECT_EQ(Last(image)->kind, kText);
  ExpectNear(Last(image)->pts[0], a, "anchor");
  EXPECT_EQ(Last(image)->lines, (std::vector<std::string>{"Bal", "Jobb"}));
}

TEST_F(MeasureToolsTest, ElementsStayOnTheAnatomyWhenTurnedAndMirrored) {
  TDibBase& image = OpenTurned();
  Click("TavMerGomb");
  const PointD a{40, 20}, b{60, 45};
  Drag(Cell(), At(image, a), At(image, b));
  ASSERT_NE(Last(image), nullptr);
  const TMeasureElement& line = *Last(image);
  const std::array<PointD, 2> stored{line.pts[0], line.pts[1]};
  // The ramp value (x + 2 y) shown where the element's points are drawn stays that of
  // their load pixels, give or take the one pixel by which the orientation transform's
  // edges and the pixel grid may differ: a turn the wrong way would be far off.
  const auto shownAt = [&](PointD p) {
    const PointD d = image.ImageToDisplay(p);
    return image.pixelMap->PixelAt(int(d.x), int(d.y));
  };
  const auto expectOnAnatomy = [&](const char* after) {
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(line.pts[i].x, stored[i].x) << after;  // kept in load coordinates
      EXPECT_EQ(line.pts[i].y, stored[i].y) << after;
      EXPECT_NEAR(shownAt(stored[i]), stored[i].x + 2 * stored[i].y, 3) << after;
    }
  };
  expectOnAnatomy("turned right");
  const struct {
    const char* name;
    std::function<void()> turn;
  } turns[] = {{"turned again", [&] { form_->RotateActive(true); }},
               {"mirrored", [&] { form_->MirrorActive(true); }},
               {"mirrored both ways", [&] { form_->MirrorActive(false); }},
               {"turned back", [&] { form_->RotateActive(false); }}};
  for (const auto& t : turns) {
    t.turn();
    expectOnAnatomy(t.name);
  }
}

TEST_F(MeasureToolsTest, HandlesEditBoxCircleListAndCobb) {
  TDibBase& image = OpenTurned();
  const PointD to{55, 48};
  const struct {
    const char* name;
    std::function<TMeasureElement*()> make;
    PointD handle;                                        // where the drag starts
    std::function<PointD(const TMeasureElement&)> moved;  // what should follow the pointer
  } cases[] = {
      {"box corner",
       [&] {
         return AddRectRoi(image, {20, 10}, {70, 50});
       },
       {20, 10},
       [](const TMeasureElement& e) { return e.pts[0]; }},
      {"box bottom edge",
       [&] {
         return AddRectShutter(image, {20, 10}, {70, 50});
       },
       {45, 50},
       [&](const TMeasureElement& e) {
         return PointD{to.x, e.pts[1].y};
       }},  // y only
      {"circle centre",
       [&] {
         return AddCircleShutter(image, {40, 30}, 12);
       },
       {40, 30},
       [](const TMeasureElement& e) { return e.pts[0]; }},
      {"list point",
       [&] {
         return AddSplineRoi(image, {{30, 20}, {45, 22}, {40, 38}});
       },
       {45, 22},
       [](const TMeasureElement& e) { return e.points[1]; }},
      {"cobb point",
       [&] {
         return AddCobb(image, {{30, 20}, {45, 22}, {30, 40}, {45, 36}});
       },
       {45, 36},
       [](const TMeasureElement& e) { return e.segments[1].b; }},
  };
  Click("WindowGomb");
  const int width = image.pixelMap->WindowWidth();
  for (const auto& c : cases) {
    image.ClearGraphElements();
    TMeasureElement* e = c.make();
    ASSERT_NE(e, nullptr) << c.name;
    Drag(Cell(), At(image, c.handle), At(image, to));
    const PointD got = c.moved(*e);
    EXPECT_NEAR(got.y, to.y, 1.0) << c.name;
    EXPECT_NEAR(got.x, to.x, 1.0) << c.name;
    EXPECT_EQ(image.pixelMap->WindowWidth(), width) << c.name;  // the element took the drag
  }
  // The circle's rim sets its radius.
  image.ClearGraphElements();
  TMeasureElement* circle = AddCircleShutter(image, {40, 30}, 12);
  Drag(Cell(), At(image, {52, 30}), At(image, {60, 30}));
  EXPECT_NEAR(circle->radius, 20, 1.5);
}

// The Cobb tool: each drag adds a segment to one Cobb angle, kept in the order of their
// middles' heights, until the right button ends it and gives the window back to
// window/level. On the turned image the segments land on the pixels dragged over.
TEST_F(MeasureToolsTest, CobbToolAddsDraggedSegmentsUntilTheRightButton) {
  TDibBase& image = OpenTurned();
  Click("CobbGomb");
  const Segment dragged[] = {{{20, 40}, {60, 40}}, {{30, 10}, {50, 20}}, {{25, 50}, {45, 45}}};
  for (const Segment& s : dragged) Drag(Cell(), At(image, s.a), At(image, s.b));
  ASSERT_EQ(image.Graphics().size(), 1u);
  auto* cobb = dynamic_cast<TSegmentElement*>(Last(image));
  ASSERT_NE(cobb, nullptr);
  EXPECT_EQ(cobb->kind, kCobb);
  // Sorted by the heights of their middles: 15, 40, 47.5.
  const Segment sorted[] = {dragged[1], dragged[0], dragged[2]};
  ASSERT_EQ(cobb->segments.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cobb->segments[i].a.x, sorted[i].a.x) << i;
    EXPECT_EQ(cobb->segments[i].a.y, sorted[i].a.y) << i;
    EXPECT_EQ(cobb->segments[i].b.x, sorted[i].b.x) << i;
    EXPECT_EQ(cobb->segments[i].b.y, sorted[i].b.y) << i;
  }
  // atan(1/2) against the horizontal, then the horizontal against atan(1/4).
  const std::vector<double> angles = cobb->CobbAngles();
  ASSERT_EQ(angles.size(), 2u);
  EXPECT_NEAR(angles[0], std::atan(0.5) * 180 / std::numbers::pi, 1e-9);
  EXPECT_NEAR(angles[1], std::atan(0.25) * 180 / std::numbers::pi, 1e-9);

  ClickAt(At(image, {30, 30}), Qt::RightButton);
  auto* windowLevel = form_->findChild<QToolButton*>("WindowGomb");
  ASSERT_NE(windowLevel, nullptr);
  EXPECT_TRUE(windowLevel->isChecked());
  Drag(Cell(), At(image, {38, 30}), At(image, {55, 32}));  // no handle near the press
  EXPECT_EQ(image.Graphics().size(), 1u);                  // a window/level drag, no segment
  EXPECT_EQ(cobb->segments.size(), 3u);
  // Chosen again, the tool starts a new angle.
  Click("CobbGomb");
  Drag(Cell(), At(image, {38, 30}), At(image, {55, 32}));
  ASSERT_EQ(image.Graphics().size(), 2u);
  EXPECT_EQ(static_cast<TSegmentElement*>(Last(image))->segments.size(), 1u);
}

TEST_F(MeasureToolsTest, HoverSelectsTogetherTheyMoveDeleteRemovesOne) {
  TDibBase& image = OpenTurned();
  TMeasureElement* first = AddDistance(image, {30, 20}, {50, 40});
  TMeasureElement* second = AddDistance(image, {50, 40}, {60, 20});
  TMeasureElement* far = AddArrow(image, {20, 55}, {35, 58});
  // Hover: moving without a button over the shared end selects both, away selects none.
  Mouse(Cell(), QEvent::MouseMove, At(image, {50, 40}), Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(first->selected);
  EXPECT_TRUE(second->selected);
  EXPECT_FALSE(far->selected);
  Mouse(Cell(), QEvent::MouseMove, At(image, {75, 50}), Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(first->selected || second->selected || far->selected);
  // A drag from the shared end carries both ends along.
  Drag(Cell(), At(image, {50, 40}), At(image, {45, 50}));
  ExpectNear(first->pts[1], {45, 50}, "first");
  ExpectNear(second->pts[0], {45, 50}, "second");
  ExpectNear(first->pts[0], {30, 20}, "first's other end stays");
  // Delete removes the first selected element only.
  ClickAt(At(image, {20, 55}));
  ASSERT_TRUE(far->selected);
  QTest::keyClick(form_.get(), Qt::Key_Delete);
  ASSERT_EQ(image.Graphics().size(), 2u);
  EXPECT_EQ(image.CountGraphElements(kArrow), 0);
  // "Mérések törlése" clears the rest.
  Click("GrElClearButton");
  EXPECT_TRUE(image.Graphics().empty());
}

TEST_F(MeasureToolsTest, CalibrationOfALineSetsSpacingUnitAndLabel) {
  TMainForm& form =
      Open({MakeImage(images_.path(), "ot.dcm", "OT", 64, 256)}, TImageForm::kSingleTab);
  TDibBase& image = *form.ActiveImage();
  image.pixelMap->SetZoom(2);
  form.Navigate(kRefresh);
  ASSERT_FALSE(image.calibrated);
  // No "filters.ini" anywhere: neither the program's nor the user's folder holds one.
  test::TempDir noFilters;
  SetFiltersFolders(noFilters.path(), noFilters.path() / "user");
  struct Restore {
    ~Restore() { SetFiltersFolders({}, {}); }
  } restore;
  Trigger("Távolság hitelesítése");
  ASSERT_EQ(form.Tools().Menu(), MenuMode::kCalibration);
  AnswerNextDialog([](QWidget* w) {
    auto* edit = w->findChild<QLineEdit*>("TavEdit");
    auto* units = w->findChild<QComboBox*>("TCEgyseg");
    ASSERT_TRUE(edit && units);
    EXPECT_EQ(units->count(), 5);  // the built-in list: no filters.ini anywhere
    edit->setText(" 50 ");
    units->setCurrentIndex(units->findText(" mm"));
    static_cast<QDialog*>(w)->accept();
  });
  Drag(Cell(), At(image, {20, 30}), At(image, {220, 30}));
  EXPECT_EQ(form.Tools().Menu(), MenuMode::kNone);
  EXPECT_DOUBLE_EQ(image.spacing1, 0.25);
  EXPECT_DOUBLE_EQ(image.spacing2, 0.25);
  EXPECT_EQ(image.spacingUnit, " mm");
  ASSERT_NE(Last(image), nullptr);
  EXPECT_EQ(static_cast<TLineElement*>(Last(image))->Label(), "50.00 mm");
}

// A known distance of 0 or less is refused like text that is not a number: the image keeps
// measuring in pixels and gets no line, rather than lengths of 0 or below labelled " mm".
TEST_F(MeasureToolsTest, CalibrationRefusesZeroAndNegativeDistances) {
  TMainForm& form =
      Open({MakeImage(images_.path(), "ot.dcm", "OT", 64, 256)}, TImageForm::kSingleTab);
  TDibBase& image = *form.ActiveImage();
  image.pixelMap->SetZoom(2);
  form.Navigate(kRefresh);
  for (const char* typed : {"0", "-50", "0.0"}) {
    SCOPED_TRACE(typed);
    Trigger("Távolság hitelesítése");
    ASSERT_EQ(form.Tools().Menu(), MenuMode::kCalibration);
    QString shown;
    AnswerNextDialog([&shown, typed](QWidget* w) {
      auto* edit = w->findChild<QLineEdit*>("TavEdit");
      auto* units = w->findChild<QComboBox*>("TCEgyseg");
      ASSERT_TRUE(edit && units);
      edit->setText(typed);
      units->setCurrentIndex(units->findText(" mm"));
      // The refusal follows the dialog.
      AnswerNextDialog([&shown](QWidget* box) {
        if (auto* m = qobject_cast<QMessageBox*>(box)) shown = m->text();
        static_cast<QDialog*>(box)->accept();
      });
      static_cast<QDialog*>(w)->accept();
    });
    Drag(Cell(), At(image, {20, 30}), At(image, {220, 30}));
    EXPECT_EQ(shown, QString("Nem szám: %1").arg(typed));
    EXPECT_EQ(form.Tools().Menu(), MenuMode::kNone);
    EXPECT_DOUBLE_EQ(image.spacing1, 1.0);
    EXPECT_DOUBLE_EQ(image.spacing2, 1.0);
    EXPECT_EQ(image.spacingUnit, " pixel");
    EXPECT_TRUE(image.Graphics().empty());
  }
}

TEST_F(MeasureToolsTest, CalibrationRefusedWhereTheFileGaveTheSpacing) {
  TMainForm& form =
      Open({MakeImage(images_.path(), "ct.dcm", "CT", 64, 64)}, TImageForm::kSingleTab);
  ASSERT_TRUE(form.ActiveImage()->calibrated);
  QString shown;
  AnswerNextDialog([&shown](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) shown = box->text();
    static_cast<QDialog*>(w)->accept();
  });
  Trigger("Távolság hitelesítése");
  EXPECT_EQ(shown, "A kép már kalibrált!");
  EXPECT_EQ(form.Tools().Menu(), MenuMode::kNone);
}

// Every kind the tools make, on one image, in both drawing styles; the pictures go to the
// folder named by LUMORA_SHOTS when it is set.
TEST_F(MeasureToolsTest, EveryInteractiveKindInColourAndMonochrome) {
  TMainForm& form =
      Open({MakeImage(images_.path(), "ot.dcm", "OT", 64, 96)}, TImageForm::kSingleTab);
  TDibBase& image = *form.ActiveImage();
  image.pixelMap->SetZoom(8);
  AddRectShutter(image, {2, 2}, {93, 61});
  AddCircleShutter(image, {48, 32}, 52);
  AddDistance(image, {8, 8}, {40, 12});
  AddArrow(image, {50, 10}, {62, 18});
  AddAngle(image, {12, 40}, {30, 30}, {30, 52});
  AddCrossAngle(image, {40, 30}, {52, 50}, {40, 50}, {56, 36});
  AddText(image, 66, 6, "Bal\\oldal");
  AddRectRoi(image, {66, 20}, {86, 32});
  AddEllipseRoi(image, {64, 38}, {88, 56});
  AddSplineRoi(image, {{8, 54}, {20, 58}, {30, 60}, {14, 61}});
  AddCobb(image, {{22, 17}, {38, 20}, {22, 27}, {38, 24}});
  AddDistance(image, {44, 56}, {58, 58})->selected = true;
  const auto aqua = [](const QImage& shot) {
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) n += shot.pixel(x, y) == qRgb(0, 255, 255);
    return n;
  };
  for (const bool colour : {true, false}) {
    form.Settings().colorDisplay = colour;
    ApplyMeasureOptions(form.Settings());
    form.Navigate(kRefresh);
    const QImage shot = Grab(Cell());
    if (colour)
      EXPECT_GT(aqua(shot), 500);  // the unselected lines
    else
      EXPECT_EQ(aqua(shot), 0);
    const QString name = colour ? "measure-colour.png" : "measure-mono.png";
    EXPECT_TRUE(shot.save(QString::fromStdString((images_.path() / name.toStdString()).string())));
    if (const QByteArray folder = qgetenv("LUMORA_SHOTS"); !folder.isEmpty())
      shot.save(QString::fromUtf8(folder) + "/" + name);
  }
  form.Settings().colorDisplay = true;
  ApplyMeasureOptions(form.Settings());
}

TEST_F(MeasureToolsTest, LanguageReachesTheLabelsMenusAndHints) {
  TMainForm& form = Open({});
  const auto hasAction = [&](const QString& text) {
    for (QAction* a : form.findChildren<QAction*>())
      if (a->text() == text) return true;
    return false;
  };
  const auto hint = [&](const char* button) {
    auto* b = form.findChild<QToolButton*>(button);
    return b ? b->toolTip() : QString();
  };
  form.SetLanguage(kLanguageEnglish);
  EXPECT_TRUE(CurrentMeasureOptions().english);
  EXPECT_TRUE(hasAction("Distance calibration"));
  EXPECT_TRUE(hasAction("Ellipse"));
  EXPECT_EQ(hint("ArrowGomb"), "Arrow");
  EXPECT_EQ(hint("GrElClearButton"), "Delete Measurement");
  form.SetLanguage(kLanguageHungarian);
  EXPECT_FALSE(CurrentMeasureOptions().english);
  EXPECT_TRUE(hasAction("Távolság hitelesítése"));
  EXPECT_EQ(hint("ArrowGomb"), "Nyíl");
}

TEST(Calibration, UnitsAndDecimalSeparator) {
  test::TempDir dir;
  const auto ini = dir.path() / "filters.ini";
  std::ofstream(ini) << "[Units]\nNumber=2\n0=mm\n1=hüvelyk\n";
  EXPECT_EQ(CalibrationUnits(IniFile(ini)), (std::vector<std::string>{" mm", " hüvelyk"}));
  EXPECT_EQ(CalibrationUnits(IniFile(dir.path() / "none.ini")).size(), 5u);
  const QLocale hu(QLocale::Hungarian), c(QLocale::C);
  const struct {
    const char* text;
    const QLocale* locale;
    std::optional<double> value;
  } cases[] = {{"12.5", &hu, 12.5},     {"12,5", &hu, 12.5},        {" 50 ", &c, 50.0},
               {"12.5", &c, 12.5},      {"", &c, std::nullopt},     {"ötven", &c, std::nullopt},
               {"0", &c, std::nullopt}, {"-3,5", &hu, std::nullopt}};
  for (const auto& t : cases)
    EXPECT_EQ(ParseCalibratedDistance(t.text, *t.locale), t.value) << t.text;
}

}  // namespace
}  // namespace lumora
