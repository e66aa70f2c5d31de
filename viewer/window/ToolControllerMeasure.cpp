// The measuring tools of the tool controller: the gestures that draw graphic elements
// (distance, density line, arrow, both angles, text, the shutters, the region menus and
// the calibration line), their previews, the hover test and the menu check items.
#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <cmath>

#include "image/DibBase.h"
#include "measure/Canvas.h"
#include "measure/Factories.h"
#include "measure/MeasureOptions.h"
#include "viewer/dialogs/HistoGramForm.h"
#include "viewer/dialogs/SetTavHitForm.h"
#include "viewer/settings/Texts.h"
#include "viewer/settings/ViewerSettings.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/ToolController.h"

namespace lumora {

namespace {

// Two screen points further apart than a hand's tremor during a click.
bool Apart(QPoint a, QPoint b) {
  // The Manhattan length sums the x and y offsets, so an offset of (1,1) gives 2 and still counts
  // as a click, while (2,1) gives 3 and counts as apart.
  return (a - b).manhattanLength() > 2;
}

}  // namespace

namespace {

// Box pixels become bitmap pixels by subtracting this margin on both axes; e.g. a press at (10,7)
// in the box is the bitmap point (8,5).
constexpr int kMargin = 2;
QPoint ToBitmap(QPoint boxPoint) {
  return boxPoint - QPoint(kMargin, kMargin);
}
PointD BitmapPointD(QPoint boxPoint) {
  const QPoint b = ToBitmap(boxPoint);
  return {double(b.x()), double(b.y())};
}
// Accepts x from 3 up to w-3, and y likewise; for a cell 100 pixels wide x runs 3..97, so a band
// of two or three pixels along each edge is left out.
bool InsideCell(QPoint p, int w, int h) {
  return p.x() >= 3 && p.x() < w - 2 && p.y() >= 3 && p.y() < h - 2;
}
double Distance(PointD a, PointD b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

}  // namespace

// Copies the settings field by field into the graphic elements' options. The two pixel duplication
// flags are on only when their setting equals 1, and the English flag follows the current
// interface language.
void ApplyMeasureOptions(const ViewerSettings& s) {
  MeasureOptions o;
  o.colorDisplay = s.colorDisplay;
  o.lineEnds = s.lineEnds;
  o.snapDistance = s.snapDistance;
  o.mrPixelDup = s.mrPixelDup == 1;
  o.ctPixelDup = s.ctPixelDup == 1;
  o.english = InterfaceLanguage() == kLanguageEnglish;
  SetMeasureOptions(o);
}

void OpenDensityProfile(TDibBase& image, TLineElement& line) {
  // The line keeps load coordinates; the profile reads the pixels as they lie now.
  const PointD a = image.orientation.Apply(line.pts[0].x, line.pts[0].y);
  const PointD b = image.orientation.Apply(line.pts[1].x, line.pts[1].y);
  // The length and unit passed along are the line's own, and the profile's parent is whichever
  // window is active.
  ShowProfile(image, a.x, a.y, b.x, b.y, line.Length(), line.Unit(), QApplication::activeWindow());
}

// ---------------------------------------------------------------- menu check items

void TToolController::RegisterMenu(MenuMode mode, QAction* action) {
  // Made checkable here so that SetMenuMode can mark the mode in force. Modes are kept in
  // registration order, and a mode registered twice has both its actions checked together.
  action->setCheckable(true);
  menuActions_.emplace_back(mode, action);
}

void TToolController::SetMenuMode(MenuMode mode) {
  menu_ = mode;
  for (const auto& [m, action] : menuActions_) {
    // Signals are blocked while the check state is set, so nothing connected to the actions is
    // called back into from here; only the actions of the matching mode end checked.
    const QSignalBlocker block(action);
    action->setChecked(m == mode);
  }
  // Entering the polygon mode drops any polygon under way, so the next release starts a new one,
  // and switches the tool to window/level.
  if (mode == MenuMode::kPolyline) {
    polyline_ = nullptr;
    Choose(ToolKind::kWindowLevel);
  }
}

void TToolController::ToolChosen(ToolKind tool) {
  tool_ = tool;
  cobb_ = nullptr;  // choosing the Cobb tool starts a new angle
  shape_ = Shape::kNone;
  // A tool choice cancels a pending rectangle or ellipse region, but it leaves the polygon and
  // calibration modes in force.
  if (menu_ == MenuMode::kRectRoi || menu_ == MenuMode::kEllipseRoi) SetMenuMode(MenuMode::kNone);
  // Only the two angle tools and the text tool restart the angle's step; choosing any other tool
  // leaves it unchanged.
  if (tool == ToolKind::kAngle3 || tool == ToolKind::kAngle2 || tool == ToolKind::kText)
    angleStep_ = 0;
}

// Clears each pointer that may refer into an image's elements, together with the angle and preview
// state tied to them; the menu mode itself is kept.
void TToolController::ForgetImages() {
  polyline_ = nullptr;
  cobb_ = nullptr;
  angleStep_ = 0;
  shape_ = Shape::kNone;
  hover_ = false;
}

// ---------------------------------------------------------------- gestures

bool TToolController::MeasurePress(TCellBox& box, TDibBase& image, QPoint p) {
  // Start and end both begin at the press point, so a release without a drag has zero length and
  // adds no shape.
  start_ = end_ = p;
  // A checked menu mode takes the press before the tool does; each of them sets the preview shape
  // and claims the event.
  switch (menu_) {
    case MenuMode::kRectRoi:
      shape_ = Shape::kBox;
      return true;
    case MenuMode::kEllipseRoi:
      shape_ = Shape::kEllipse;
      return true;
    case MenuMode::kPolyline:
      // The polygon mode has no preview; its point is taken from last_ at release.
      shape_ = Shape::kNone;
      return true;
    case MenuMode::kCalibration:
      shape_ = Shape::kLine;
      return true;
    case MenuMode::kNone:
      break;
  }
  switch (tool_) {
    case ToolKind::kDistance:
    case ToolKind::kDensity:
    case ToolKind::kArrow:
    case ToolKind::kCobb:
      shape_ = Shape::kLine;
      return true;
    case ToolKind::kAngle3:
    case ToolKind::kAngle2:
      // A fresh angle puts all four points at the press. After a click that fixed only the vertex,
      // the press begins the first arm's end. Otherwise it begins the second arm, or, for the
      // two-line angle, the second line with both of its ends together.
      switch (angleStep_) {
        case kAngleNone:
          angle_.fill(p);
          break;
        case kAngleFirstPoint:  // the first arm or line was begun with a click
          angle_[1] = p;
          break;
        case kAngleSecondLineStart:  // the second line was begun with a click
          angle_[3] = p;
          break;
        default:
          if (tool_ == ToolKind::kAngle3)
            angle_[2] = p;
          else
            angle_[2] = angle_[3] = p;
      }
      shape_ = tool_ == ToolKind::kAngle3 ? Shape::kAngle3 : Shape::kAngle2;
      // Remembered so that the preview keeps showing on this cell between the gestures of one
      // angle.
      angleBox_ = &box;
      return true;
    case ToolKind::kText:
      AskText(image, p);
      box.update();
      return true;
    case ToolKind::kRectShutter:
      // At most one rectangle shutter per image: when the image already has one, the press is
      // claimed but no box is drawn, and the release adds nothing.
      shape_ = image.CountGraphElements(kRectShutter) ? Shape::kNone : Shape::kBox;
      return true;
    case ToolKind::kCircleShutter:
      shape_ = image.CountGraphElements(kCircleShutter) ? Shape::kNone : Shape::kCircle;
      return true;
    // Window/level, zoom, pan and the other non-measuring tools return false, so the caller
    // handles them.
    default:
      return false;
  }
}

bool TToolController::MeasureMove(TCellBox& box, QPoint p) {
  // With no preview, a move is claimed only while a menu mode is checked; a shutter press refused
  // because one already exists lets the move pass on.
  if (shape_ == Shape::kNone) return menu_ != MenuMode::kNone;
  // Points in the edge band are ignored but still claimed, so the preview stays at the last inside
  // point.
  if (!InsideCell(p, box.width(), box.height())) return true;
  switch (shape_) {
    // Dragging left of or above the start pins that side 10 pixels from it; e.g. from a start of
    // (50,50), the point (40,80) gives an end of (60,80).
    case Shape::kBox:
    case Shape::kEllipse:
      // The box only grows right and down from where it started.
      end_ = QPoint(p.x() < start_.x() ? start_.x() + 10 : p.x(),
                    p.y() < start_.y() ? start_.y() + 10 : p.y());
      break;
    case Shape::kLine:
    case Shape::kCircle:
      end_ = p;
      break;
    case Shape::kAngle3:
      // The three-point angle moves the second arm's end once the first arm is complete, and the
      // first arm's end before that.
      angle_[angleStep_ == kAngleFirstArm ? 2 : 1] = p;
      break;
    case Shape::kAngle2:
      // The two-line angle moves the first line's end until that line is complete, then the second
      // line's end.
      angle_[angleStep_ == kAngleNone || angleStep_ == kAngleFirstPoint ? 1 : 3] = p;
      break;
    case Shape::kNone:
      break;
  }
  // Marks the form as dragging and repaints, so DrawPreview draws the new shape.
  form_.SetDragging(true);
  box.update();
  return true;
}

void TToolController::MeasureRelease(TCellBox& box, TDibBase& image) {
  // Both ends become image points in load coordinates before anything is measured; "apart" needs
  // more than one image pixel between them, so a click adds nothing.
  const PointD a = ElementPoint(image, ToBitmap(start_)), b = ElementPoint(image, ToBitmap(end_));
  const double length = Distance(a, b);
  const bool apart = length > 1;
  // The preview is cleared at once; the copy lets the switches below still know what was drawn.
  const Shape shape = shape_;
  shape_ = Shape::kNone;
  switch (menu_) {
    case MenuMode::kCalibration:
      if (shape == Shape::kLine && apart) Calibrate(image, a, b);
      // The calibration and region modes end after one release whether or not a shape was added,
      // and start_ is moved to end_.
      SetMenuMode(MenuMode::kNone);
      start_ = end_;
      return;
    case MenuMode::kRectRoi:
    case MenuMode::kEllipseRoi:
      if (apart && shape == Shape::kBox) AddRectRoi(image, a, b);
      if (apart && shape == Shape::kEllipse) AddEllipseRoi(image, a, b);
      SetMenuMode(MenuMode::kNone);
      start_ = end_;
      return;
    case MenuMode::kPolyline: {
      // Each release in the polygon mode adds the point under the last mouse position, which need
      // not be the press point.
      const PointD at = ElementPoint(image, ToBitmap(last_));
      // The polygon under construction may have gone with its image's elements.
      bool alive = false;
      // The stored pointer is looked for among the image's elements and used only when found;
      // otherwise a new region with this single point is started and remembered.
      for (const auto& [key, element] : image.Graphics())
        alive = alive || element.get() == polyline_;
      if (alive)
        polyline_->AddPoint(at.x, at.y);
      else
        polyline_ = AddSplineRoi(image, {at});
      return;
    }
    case MenuMode::kNone:
      break;
  }
  switch (shape) {
    case Shape::kLine:
      if (!apart) break;
      if (tool_ == ToolKind::kArrow) {
        AddArrow(image, a, b);
      } else if (tool_ == ToolKind::kCobb) {
        AddCobbSegment(image, a, b);
      } else if (TLineElement* line = AddDistance(image, a, b);
                 line && tool_ == ToolKind::kDensity && length > 5) {
        box.update();
        OpenDensityProfile(image, *line);
      }
      break;
    case Shape::kBox:
      if (apart) AddRectShutter(image, a, b);
      break;
    case Shape::kCircle:
      // The circle shutter is centred on the press point, with the radius truncated to whole
      // pixels; e.g. a drag of 12.7 gives 12.
      if (apart) AddCircleShutter(image, a, int(length));
      break;
    // Both gestures make an angle: drag the first arm (or line) and press at the end of the
    // second, or click every point in turn. A press released where it began is a click.
    case Shape::kAngle3:
      if (angleStep_ == kAngleNone || angleStep_ == kAngleFirstPoint) {
        // A first gesture whose ends lie more than 2 pixels apart completes the first arm; a click
        // only fixes the vertex, and the next press begins the arm's end.
        angleStep_ = Apart(angle_[0], angle_[1]) ? kAngleFirstArm : kAngleFirstPoint;
      } else if (InsideCell(last_, box.width(), box.height())) {
        angleStep_ = kAngleNone;
        AddAngle(image, ElementPoint(image, ToBitmap(angle_[0])),
                 ElementPoint(image, ToBitmap(angle_[1])),
                 ElementPoint(image, ToBitmap(angle_[2])));
      }
      // Returns without moving start_ to end_, unlike the other shapes.
      return;
    case Shape::kAngle2:
      if (angleStep_ == kAngleNone || angleStep_ == kAngleFirstPoint) {
        angleStep_ = Apart(angle_[0], angle_[1]) ? kAngleFirstArm : kAngleFirstPoint;
      } else if (angleStep_ == kAngleFirstArm && !Apart(angle_[2], angle_[3])) {
        angleStep_ = kAngleSecondLineStart;
      } else {
        angleStep_ = kAngleNone;
        AddCrossAngle(image, ElementPoint(image, ToBitmap(angle_[0])),
                      ElementPoint(image, ToBitmap(angle_[1])),
                      ElementPoint(image, ToBitmap(angle_[2])),
                      ElementPoint(image, ToBitmap(angle_[3])));
      }
      return;
    default:
      return;
  }
  // Collapses the rectangle onto the release point.
  start_ = end_;
}

void TToolController::AddCobbSegment(TDibBase& image, PointD a, PointD b) {
  // The angle under construction may have gone with its image's elements, or belong to
  // another image.
  bool alive = false;
  // The Cobb pointer is used only while this image still holds it; otherwise the segment starts a
  // new Cobb angle, which is kept for the next drag.
  for (const auto& [key, element] : image.Graphics()) alive = alive || element.get() == cobb_;
  if (alive)
    cobb_->InsertSegmentSorted(a, b);
  else
    cobb_ = AddCobb(image, {a, b});
}

void TToolController::AskText(TDibBase& image, QPoint p) {
  bool ok = false;
  // The suggested text is the press point as x/y in box pixels; cancelling the dialog adds
  // nothing.
  const QString text =
      QInputDialog::getText(&form_, QString::fromStdString(LocalText(428, "Felirat a képre")),
                            QString::fromStdString(LocalText(429, "Szöveg:")), QLineEdit::Normal,
                            QString::asprintf("%d/%d", p.x(), p.y()), &ok);
  if (!ok) return;
  const PointD at = ElementPoint(image, ToBitmap(p));
  // The image point is truncated to whole pixels to anchor the text.
  AddText(image, int(at.x), int(at.y), text.toStdString());
}

void TToolController::Calibrate(TDibBase& image, PointD a, PointD b) {
  TSetTavHitForm dialog(&form_);
  double spacing = 0;
  std::string unit;
  // The dialog is given the line's length in image pixels, truncated; any answer other than 1
  // leaves the image untouched.
  if (dialog.Calibrate(int(Distance(a, b)), spacing, unit) != 1) return;
  // Both pixel spacings take the same value, and the calibration line is then kept as a distance
  // measured in the new unit.
  image.spacing1 = image.spacing2 = spacing;
  image.spacingUnit = unit;
  AddDistance(image, a, b);
}

// ---------------------------------------------------------------- preview

void TToolController::DrawPreview(const TCellBox& box, Bitmap24& bitmap) const {
  // An angle between gestures stays visible on its own cell after release, as long as no menu mode
  // is checked.
  const bool angleShown = (tool_ == ToolKind::kAngle3 || tool_ == ToolKind::kAngle2) &&
                          (angleStep_ == kAngleFirstArm || angleStep_ == kAngleSecondLineStart) &&
                          menu_ == MenuMode::kNone && angleBox_ == &box;
  // Nothing is drawn outside the pressed cell, without a preview shape, or while an element is
  // being dragged, unless a pending angle is shown.
  if ((box_ != &box || shape_ == Shape::kNone || draggingElement_) && !angleShown) return;
  TGraphicCanvas canvas(bitmap, CurrentMeasureOptions());
  if (!canvas.Ready()) return;
  // The stored points are box pixels while the canvas draws on the bitmap, so each point is
  // shifted by the margin.
  const PointD s = BitmapPointD(start_), e = BitmapPointD(end_);
  std::array<PointD, 4> q;
  for (int i = 0; i < 4; ++i) q[i] = BitmapPointD(angle_[i]);
  // Between gestures shape_ is none, so the angle's shape is taken from the tool instead.
  switch (angleShown && box_ != &box
              ? (tool_ == ToolKind::kAngle3 ? Shape::kAngle3 : Shape::kAngle2)
              : shape_) {
    case Shape::kLine:
      canvas.Line(s, e, true, true);
      break;
    case Shape::kBox:
      canvas.Rectangle(s, e, true);
      break;
    case Shape::kEllipse:
      canvas.Ellipse(s, e, true);
      break;
    case Shape::kCircle: {
      // The radius is truncated to whole pixels, as in the shutter added on release.
      const double r = std::trunc(Distance(s, e));
      canvas.Circle(s, r, r, true, false);
      break;
    }
    case Shape::kAngle3:
      canvas.Line(q[0], q[1], true, true);
      canvas.Line(q[0], q[2], true, true);
      break;
    case Shape::kAngle2:
      canvas.Line(q[0], q[1], true, true);
      // The second line is drawn once the angle has passed its first step.
      if (angleStep_ != kAngleNone) canvas.Line(q[2], q[3], true, true);
      break;
    case Shape::kNone:
      break;
  }
}

}  // namespace lumora
