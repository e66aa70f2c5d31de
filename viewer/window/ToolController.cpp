/*
 * Turns mouse, wheel and key events on the viewer's cell boxes into tool actions. TToolController
 * keeps the chosen tool, from one exclusive button group spanning both tool pages. It also keeps
 * the state of the gesture under way: the box and button pressed, the last point, element drags,
 * selection presses and the probe text. A gesture runs Press, then Move, then Release. EndGesture
 * clears the gesture's state at the start of every press and at every release, and moves or
 * releases in a box other than the pressed one are ignored. The free functions hold the arithmetic
 * behind window/level, zoom and the probe, and the Build pages create the buttons and wire them to
 * the form.
 */
#include "viewer/window/ToolController.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>

#include "image/DibBase.h"
#include "viewer/catalogue/DM.h"
#include "viewer/settings/Layout.h"
#include "viewer/settings/ViewerSettings.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/NumberedText.h"

namespace lumora {

namespace {

// The cell bitmap lies 2 pixels inside its paint box; tools map the point under the mouse
// through the bitmap so that the pixel read or zoomed to is the one the user points at.
constexpr int kMargin = 2;
// For example, box point (10, 7) is bitmap point (8, 5).
QPoint ToBitmap(QPoint boxPoint) {
  return boxPoint - QPoint(kMargin, kMargin);
}

// A square near the top-right corner, with bounds exclusive on every side. For a box 200 wide, x
// runs 184–197 and y 3–16.
bool InSelectionBox(QPoint p, int w) {
  return p.x() > w - 17 && p.x() < w - 2 && p.y() > 2 && p.y() < 17;
}
// The cell's interior, leaving out a 3-pixel band at the top and left and a 2-pixel band at the
// bottom and right.
bool InsideCell(QPoint p, int w, int h) {
  return p.x() >= 3 && p.x() < w - 2 && p.y() >= 3 && p.y() < h - 2;
}

// Rounds up only when the fraction exceeds 0.4, so 2.45 gives 3 and 2.3 gives 2. Negative values
// have a negative fraction and truncate toward zero, so -1.7 gives -1.
double RoundPoint(double v) {
  const double t = std::trunc(v);
  return v - t > 0.4 ? t + 1 : t;
}

// Packs the modifiers as bits: Shift 1, Alt 2, Ctrl 4. For example, Shift+Ctrl gives 5.
int ShiftState(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::AltModifier ? 2 : 0) |
         (m & Qt::ControlModifier ? 4 : 0);
}

// The tools under which a right-button drag pans the image.
bool IsViewTool(ToolKind t) {
  return t == ToolKind::kWindowLevel || t == ToolKind::kMulti;
}

// The paging keys of the window.
struct KeyPage {
  int key;
  NavigateKind kind;
};
// Down and Right both go to the next image, and Up and Left both go to the previous one.
constexpr KeyPage kPagingKeys[] = {
    {Qt::Key_Home, kFirst},           {Qt::Key_End, kLast},        {Qt::Key_Down, kNext},
    {Qt::Key_Up, kPrevious},          {Qt::Key_Right, kNext},      {Qt::Key_Left, kPrevious},
    {Qt::Key_PageDown, kPageForward}, {Qt::Key_PageUp, kPageBack},
};

}  // namespace

// ---------------------------------------------------------------- arithmetic

void WindowLevelStep(TPixelMap& map, QPoint last, QPoint now, bool alt) {
  // Without Alt, a move to the right widens the window by its pixel count; with Alt, by ten times
  // that. For example, width 400 and a move 5 pixels right give 405, or 450 with Alt. Moving up
  // raises the centre, 3 pixels up with Alt adding 30.
  const int width = alt ? map.WindowWidth() - (last.x() - now.x()) * 10
                        : map.WindowWidth() + (now.x() - last.x());
  const int centre = map.WindowCenter() + (last.y() - now.y()) * (alt ? 10 : 1);
  map.SetWindowWidth(width);
  map.SetWindowCenter(centre);
}

bool ZoomToRectangle(TPixelMap& map, QPoint s, QPoint e, int boxWidth, int boxHeight) {
  const int dx = e.x() - s.x(), dy = e.y() - s.y();
  // Rectangles of 15 or less on either side are rejected. Otherwise the zoom makes the rectangle
  // fit the box: a 300×200 box and a 60×20 rectangle give min(5, 10) = 5, centred on the
  // rectangle's midpoint.
  if (dx <= 15 || dy <= 15) return false;
  map.SetZoom(std::min(double(boxWidth) / dx, double(boxHeight) / dy));
  map.CenterOn((s.x() + e.x()) / 2, (s.y() + e.y()) / 2);
  return true;
}

bool WheelZoom(TPixelMap& map, int delta) {
  const double before = map.Zoom();
  // Each unit of delta adds 0.001, so a delta of 120 adds 0.12. The result is false when the zoom
  // came out unchanged.
  map.SetZoom(before + delta * 0.001);
  return map.Zoom() != before;
}

PointD ElementPoint(const TDibBase& image, QPoint bitmapPoint) {
  // With no pixel map the result is a value-initialised point.
  if (!image.pixelMap) return {};
  const ImagePoint q = image.pixelMap->ScreenToImage(bitmapPoint.x(), bitmapPoint.y());
  // The grid pixel under the point back to the load pixel it shows.
  const PointD p = image.GridToLoad({double(q.x), double(q.y)});
  return {RoundPoint(p.x), RoundPoint(p.y)};
}

QString ProbeText(const TDibBase& image, QPoint bp, const ViewerSettings& settings) {
  // Shown when there are no pixels or the point lies outside the displayed image.
  static const QString outside = QStringLiteral("(x,y) = !!!      ");
  const TPixelMap* pixels = image.Pixels();
  if (!pixels || !pixels->HasPixels()) return outside;
  const TPixelMap& map = *pixels;
  // The point must lie inside the displayed part of the image, offset by the map's margins. Its
  // image coordinates must also fall within the map's width and height.
  const bool inView = bp.x() >= map.MarginX() && bp.x() < map.MarginX() + map.DisplayedWidth() &&
                      bp.y() >= map.MarginY() && bp.y() < map.MarginY() + map.DisplayedHeight();
  const ImagePoint q = map.ScreenToImage(bp.x(), bp.y());
  if (!inView || q.x >= map.Width() || q.y >= map.Height()) return outside;
  int x = q.x, y = q.y;
  // Images whose pixels were doubled on the way in report the coordinates of the file.
  if ((image.modality == "MR" && settings.mrPixelDup == 1) ||
      (image.modality == "CT" && settings.ctPixelDup == 1)) {
    // Integer halving, so doubled pixel (101, 60) reports (50, 30). The pixel value is still read
    // at the undivided point.
    x /= 2;
    y /= 2;
  }
  const int v = map.PixelAt(q.x, q.y);
  if (map.PixelKind() == kPixelColor || map.PixelKind() == kPixelPalette) {
    // DICOM colour keeps red in the low byte; pictures keep blue there.
    const int low = v & 0xFF, mid = (v >> 8) & 0xFF, high = (v >> 16) & 0xFF;
    const bool redLow = image.sourceKind == kFileDicom;
    return QString::asprintf("(%3d,%3d) R=%3d G=%3d B=%3d      ", x, y, redLow ? low : high, mid,
                             redLow ? high : low);
  }
  // Modality values with a real slope read to the slope's precision.
  const double value = map.ValueAt(q.x, q.y);
  // A non-integral modality value prints with %.6g. An integral one prints the raw stored pixel v
  // instead.
  if (value != std::floor(value)) return QString::asprintf("(%3d,%3d)=%.6g     ", x, y, value);
  return QString::asprintf("(%3d,%3d)=%3d     ", x, y, v);
}

// ---------------------------------------------------------------- controller

TToolController::TToolController(TImageForm& form) : form_(form) {
  // One group over both pages: choosing a tool releases every other.
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  // idToggled fires both for the button released and the one checked; only the checked one chooses
  // a tool.
  connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) ToolChosen(ToolKind(id));
  });
}
TToolController::~TToolController() = default;

// A linear search over the registered tool buttons. It returns null for a tool that has no button.
QAbstractButton* TToolController::Button(ToolKind tool) const {
  for (const auto& [kind, button] : buttons_)
    if (kind == tool) return button;
  return nullptr;
}

void TToolController::Choose(ToolKind tool) {
  // Checking the button makes the group emit idToggled, which chooses the tool. A disabled or
  // missing button leaves the tool as it is.
  if (QAbstractButton* b = Button(tool); b && b->isEnabled()) b->setChecked(true);
}

TDibBase* TToolController::ImageOf(const TCellBox& box) const {
  // Null unless the box shows an image with pixels, so no tool step runs on an image whose pixels
  // are not there.
  TDibBase* image = form_.ImageOfBox(box);
  const TPixelMap* map = image ? image->Pixels() : nullptr;
  return map && map->HasPixels() ? image : nullptr;
}

void TToolController::Press(TCellBox& box, QMouseEvent* event) {
  cellDrag_ = false;
  // Each press starts from a clean gesture, even if the previous release never arrived.
  EndGesture();
  TDibBase* image = ImageOf(box);
  if (!image) return;
  const QPoint p = event->position().toPoint();
  const Qt::KeyboardModifiers mods = event->modifiers();
  // Shift+Ctrl in the cell's top-left corner: the information of the image active before
  // this press.
  const Qt::KeyboardModifiers infoKeys = Qt::ShiftModifier | Qt::ControlModifier;
  // The press carries on after the info menu, so with Ctrl held the selection below toggles as
  // well.
  if ((mods & infoKeys) == infoKeys && p.x() < 25 && p.y() < 25) form_.DICOMinfomenuClick();
  // Ctrl toggles the image's selection on any press, with either button, Shift or not.
  if (mods & Qt::ControlModifier) image->selected = !image->selected;
  if (event->button() == Qt::RightButton) {
    // The right button ends the polygon region under construction.
    if (menu_ == MenuMode::kPolyline) SetMenuMode(MenuMode::kNone);
    polyline_ = nullptr;
    // ... and the Cobb angle: the tool goes back to window/level.
    cobb_ = nullptr;
    // Choosing window/level goes through its button, so the group and ToolChosen see the change.
    if (tool_ == ToolKind::kCobb) Choose(ToolKind::kWindowLevel);
  }
  // A Shift press records no box_, so the moves and release that follow in any box are ignored
  // here.
  if ((mods & Qt::ShiftModifier) && !CineRunning()) {
    cellDrag_ = true;  // the cell itself is dragged to another cell
    return;
  }
  last_ = p;
  // angleStep_ starts over when the press lands on an image other than the active one.
  if (image != form_.ActiveImage()) angleStep_ = 0;
  // While cine runs, the press leaves the active box as it is.
  if (!CineRunning()) form_.ActivateBox(box);
  box_ = &box;
  // A right press is still recorded, so its drag pans in Move.
  button_ = event->button();
  if (event->button() != Qt::LeftButton) return;
  // The selection square takes the press. selectionPress_ then keeps the moves and the release of
  // this gesture from acting.
  if (InSelectionBox(p, box.width())) {
    selectionPress_ = true;
    image->selected = !image->selected;
    form_.DrawCellFrames();
    return;
  }
  // Graphic elements come first: a press on one grabs it, whatever the tool.
  const PointD at = ElementPoint(*image, ToBitmap(p));
  // Elements are hit-tested in load coordinates, with the modifiers packed by ShiftState.
  if (image->HitTestGraphElements(at.x, at.y, ShiftState(mods))) {
    draggingElement_ = true;
    return;
  }
  // When the measuring step takes the press, the tool switch below is skipped.
  if (MeasurePress(box, *image, p)) return;
  switch (tool_) {
    case ToolKind::kWindowLevel:
    case ToolKind::kMulti:
      box.setCursor(Qt::SizeAllCursor);
      break;
    case ToolKind::kZoom:
      box.setCursor(Qt::CrossCursor);
      start_ = end_ = p;
      break;
    case ToolKind::kPan:
      box.setCursor(Qt::ClosedHandCursor);
      break;
    case ToolKind::kMagnifier:
      // The cursor is hidden because the box draws the magnifier itself at the point given by
      // MagnifierIn.
      box.setCursor(Qt::BlankCursor);
      box.update();
      break;
    case ToolKind::kProbe:
      // The probe text appears on the press itself, not only once the mouse moves.
      probeText_ = ProbeText(*image, ToBitmap(p), form_.Settings());
      probeAt_ = p;
      box.update();
      break;
    default:
      break;  // the measuring tools arrive with the graphic elements
  }
}

void TToolController::Move(TCellBox& box, QMouseEvent* event) {
  if (!(event->buttons() & (Qt::LeftButton | Qt::RightButton))) {
    // Hover: elements under the pointer show selected; repaint only when that changes.
    TDibBase* image = ImageOf(box);
    // Hover feedback is given only on the active image.
    if (!image || image != form_.ActiveImage()) return;
    const PointD at = ElementPoint(*image, ToBitmap(event->position().toPoint()));
    const bool hit = image->HitTestGraphElements(at.x, at.y, ShiftState(event->modifiers()));
    if (hit != hover_) {
      hover_ = hit;
      box.update();
    }
    return;
  }
  // box_ is null after any release, so moves without a recorded press stop here too.
  if (box_ != &box) return;  // only the cell a press started in follows the mouse
  TDibBase* image = ImageOf(box);
  if (!image) return;
  TPixelMap& map = *image->pixelMap;
  const QPoint p = event->position().toPoint();
  const bool alt = event->modifiers() & Qt::AltModifier;
  const double factor = alt ? 10.0 : 1.0;
  if (button_ == Qt::RightButton) {
    // A right drag pans only under window/level or the multi tool. Alt makes each pixel of
    // movement count ten.
    if (!(event->buttons() & Qt::RightButton) || !IsViewTool(tool_)) return;
    form_.SetDragging(true);
    map.Pan((last_.x() - p.x()) * factor, (last_.y() - p.y()) * factor);
    last_ = p;
    box.update();
    return;
  }
  // A drag that began on the selection square, or that reaches it, does nothing.
  if (!(event->buttons() & Qt::LeftButton) || selectionPress_ || InSelectionBox(p, box.width()))
    return;
  if (draggingElement_) {
    const PointD at = ElementPoint(*image, ToBitmap(p));
    image->MoveSelectedGraphElements(at.x, at.y);
    form_.SetDragging(true);
    box.update();
    return;
  }
  // When the measuring step handles the move, the tool switch below is skipped.
  if (MeasureMove(box, p)) return;
  switch (tool_) {
    case ToolKind::kWindowLevel:
    case ToolKind::kMulti:
      form_.SetDragging(true);
      WindowLevelStep(map, last_, p, alt);
      last_ = p;
      box.update();
      break;
    case ToolKind::kZoom:
      if (!InsideCell(p, box.width(), box.height())) return;
      // The rectangle only grows right and down from where it started.
      end_ = QPoint(p.x() < start_.x() ? start_.x() + 10 : p.x(),
                    p.y() < start_.y() ? start_.y() + 10 : p.y());
      form_.SetDragging(true);
      box.update();
      break;
    case ToolKind::kPan:
      form_.SetDragging(true);
      map.Pan((last_.x() - p.x()) * factor, (last_.y() - p.y()) * factor);
      last_ = p;
      box.update();
      break;
    case ToolKind::kMagnifier:
      last_ = p;
      box.update();
      break;
    case ToolKind::kProbe:
      probeText_ = ProbeText(*image, ToBitmap(p), form_.Settings());
      probeAt_ = p;
      box.update();
      break;
    default:
      break;
  }
}

void TToolController::Release(TCellBox& box, QMouseEvent* event) {
  // A release in a box other than the pressed one is ignored, and its gesture state stays.
  if (box_ != &box) return;
  last_ = event->position().toPoint();
  form_.SetDragging(false);
  TDibBase* image = ImageOf(box);
  // Only a left release that did not start on the selection square acts. The first matching case
  // wins: element drag, then measuring, then zoom.
  if (image && button_ == Qt::LeftButton && !selectionPress_) {
    TPixelMap& map = *image->pixelMap;
    if (draggingElement_) {
      const PointD at = ElementPoint(*image, ToBitmap(last_));
      image->MoveSelectedGraphElements(at.x, at.y);
    } else if (menu_ != MenuMode::kNone || shape_ != Shape::kNone) {
      MeasureRelease(box, *image);
    } else if (tool_ == ToolKind::kZoom) {
      // start_ and end_ are box points. They go to the bitmap and then into image coordinates, so
      // ZoomToRectangle's 15-pixel minimum counts image pixels.
      const ImagePoint s = map.ScreenToImage(ToBitmap(start_).x(), ToBitmap(start_).y());
      const ImagePoint e = map.ScreenToImage(ToBitmap(end_).x(), ToBitmap(end_).y());
      ZoomToRectangle(map, {s.x, s.y}, {e.x, e.y}, box.width(), box.height());
    }
  }
  // Clearing the gesture also clears the probe text, so the repaint below shows no overlay.
  EndGesture();
  box.unsetCursor();
  box.update();  // full quality, without probe text, magnifier or rubber band
}

void TToolController::EndGesture() {
  box_ = nullptr;
  button_ = Qt::NoButton;
  draggingElement_ = false;
  selectionPress_ = false;
  probeText_.clear();
  shape_ = Shape::kNone;
}

void TToolController::Wheel(TCellBox&, QWheelEvent* event) {
  // The wheel does nothing on the query tab or when the window has no images.
  if (form_.ImagePages()->currentIndex() == TImageForm::kQueryTab) return;
  TDM& dm = form_.Catalogue();
  const int window = form_.WindowNumber();
  if (dm.ImageCount(window, form_.SeriesMode()) == 0) return;
  const int delta = event->angleDelta().y();
  const Qt::KeyboardModifiers mods = event->modifiers();
  // Shift or Ctrl, or the multi tool, zoom the active image and then refresh. This works even
  // while paging is locked.
  if ((mods & (Qt::ShiftModifier | Qt::ControlModifier)) || tool_ == ToolKind::kMulti) {
    if (TDibBase* image = form_.ActiveImage(); image && image->pixelMap)
      WheelZoom(*image->pixelMap, delta);
    form_.Navigate(kRefresh);
  } else if (form_.PagingLocked()) {
    return;
  } else if (delta == 0) {
    return;
  } else if (form_.SeriesMode()) {
    // Turning the wheel towards oneself (scrolling down) goes forward, as in a document.
    form_.StepSeries(delta < 0);
  } else {
    form_.Navigate(delta < 0 ? kNext : kPrevious);
  }
}

bool TToolController::Key(QKeyEvent* event) {
  // The result is true when the key was used. Paging keys count as used even while paging is
  // locked.
  if (form_.ImagePages()->currentIndex() == TImageForm::kQueryTab) return false;
  const int key = event->key();
  for (const KeyPage& k : kPagingKeys)
    if (k.key == key) {
      if (!form_.PagingLocked()) form_.Navigate(k.kind);
      return true;
    }
  // Only the keypad's plus and minus step the series, and they are used up even outside series
  // mode.
  if ((key == Qt::Key_Plus || key == Qt::Key_Minus) && (event->modifiers() & Qt::KeypadModifier)) {
    if (form_.SeriesMode()) form_.StepSeries(key == Qt::Key_Plus);
    return true;
  }
  if (key == Qt::Key_Delete) {
    form_.DeleteSelectedElement();
    return true;
  }
  return false;
}

bool TToolController::MagnifierIn(const TCellBox& box, QPoint* bitmapPoint) const {
  // Shows the magnifier only during a left-button magnifier gesture in this box. bitmapPoint is
  // written only when the result is true.
  if (box_ != &box || tool_ != ToolKind::kMagnifier || button_ != Qt::LeftButton ||
      draggingElement_ || selectionPress_)
    return false;
  *bitmapPoint = ToBitmap(last_);
  return true;
}

void TToolController::DrawOverlay(const TCellBox& box, QPainter& painter) const {
  // The overlay belongs only to the box the gesture started in.
  if (box_ != &box) return;
  if (tool_ == ToolKind::kZoom && end_ != start_ && !draggingElement_) {
    painter.setPen(QPen(Qt::yellow, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(start_, end_).normalized());
  }
  if (!probeText_.isEmpty()) {
    const QFontMetrics fm(box.font());
    const int tw = fm.horizontalAdvance(probeText_), th = fm.height();
    int x = probeAt_.x() + 10, y = probeAt_.y();
    // The text moves to the left of the point when it would cross the right edge, and up by its
    // height when it would cross the bottom.
    if (x + tw > box.width() - 2) x = probeAt_.x() - (tw + 10);
    if (y + th > box.height() - 2) y -= th;
    painter.fillRect(QRect(x, y, tw, th), Qt::black);
    painter.setPen(Qt::yellow);
    painter.drawText(QRect(x, y, tw, th), Qt::AlignLeft | Qt::AlignTop, probeText_);
  }
}

// ---------------------------------------------------------------- buttons

namespace {

// kTool buttons join the exclusive group, kAction buttons run a form method, and kLater buttons
// stay disabled.
enum class ButtonKind { kTool, kAction, kLater };

struct ButtonDef {
  const char* name;
  const char* label;
  int hint;  // text number, 0 for none
  ButtonKind kind;
  ToolKind tool;
  void (TImageForm::*action)();
};

QWidget* BuildPage(const std::vector<ButtonDef>& defs, TImageForm& form, QButtonGroup* group,
                   std::vector<std::pair<ToolKind, QAbstractButton*>>& buttons) {
  // Buttons fill the grid four to a row. The stretch row after the last row keeps them at the top:
  // 10 buttons use rows 0–2 and stretch row 3.
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(2);
  int i = 0;
  for (const ButtonDef& d : defs) {
    auto* b = new QToolButton;
    b->setObjectName(d.name);
    b->setText(QString::fromUtf8(d.label));
    if (d.hint) SetHintNumber(b, d.hint);
    // Buttons never take the keyboard, which pages the images.
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(30, 26);
    if (d.kind == ButtonKind::kTool) {
      b->setCheckable(true);
      // The button's id in the group is the tool's int value, which idToggled turns back into a
      // ToolKind.
      group->addButton(b, int(d.tool));
      buttons.emplace_back(d.tool, b);
    } else if (d.kind == ButtonKind::kAction) {
      // Action buttons with no method get no click handler here; rotations and mirrors are wired
      // by name afterwards.
      if (d.action)
        QObject::connect(b, &QToolButton::clicked, &form, [&form, a = d.action] { (form.*a)(); });
    } else {
      b->setEnabled(false);  // arrives with the graphic elements, shutters and presentation states
    }
    grid->addWidget(b, i / 4, i % 4);
    ++i;
  }
  grid->setRowStretch(i / 4 + 1, 1);
  return page;
}
}  // namespace

QWidget* TToolController::BuildGeneralPage() {
  const std::vector<ButtonDef> defs = {
      {"WindowGomb", "W/L", 321, ButtonKind::kTool, ToolKind::kWindowLevel, nullptr},
      {"ZoomGomb", "Zoom", 323, ButtonKind::kTool, ToolKind::kZoom, nullptr},
      {"MozgatGomb", "Pan", 325, ButtonKind::kTool, ToolKind::kPan, nullptr},
      {"LupeGomb", "Lupe", 327, ButtonKind::kTool, ToolKind::kMagnifier, nullptr},
      {"IllesztGomb", "Fit", 324, ButtonKind::kAction, {}, &TImageForm::FitActiveToWindow},
      {"InverzGomb", "Inv", 326, ButtonKind::kAction, {}, &TImageForm::InvertActive},
      {"VisszaGomb", "Undo", 371, ButtonKind::kAction, {}, &TImageForm::ReloadActive},
      {"BlendeGomb", "▭", 615, ButtonKind::kTool, ToolKind::kRectShutter, nullptr},
      {"KorBlendeGomb", "◯", 616, ButtonKind::kTool, ToolKind::kCircleShutter, nullptr},
      {"MultiGomb", "W+Z", 0, ButtonKind::kTool, ToolKind::kMulti, nullptr},
      {"BalraGomb", "↺", 336, ButtonKind::kAction, {}, nullptr},
      {"VizszintesGomb", "⇔", 333, ButtonKind::kAction, {}, nullptr},
      {"FuggolegesGomb", "⇕", 334, ButtonKind::kAction, {}, nullptr},
      {"JobbraGomb", "↻", 335, ButtonKind::kAction, {}, nullptr},
      {"SzeletGomb", "Scout", 322, ButtonKind::kLater, {}, nullptr},
      {"PresentationGomb", "PR", 383, ButtonKind::kAction, {}, &TImageForm::OpenPresentation},
  };
  QWidget* page = BuildPage(defs, form_, group_, buttons_);
  // Scout is declared as kLater, which disables it, and is then enabled and made checkable. It
  // stays outside the group, so it toggles on its own beside the chosen tool.
  if (auto* scout = page->findChild<QToolButton*>("SzeletGomb")) {
    scout->setEnabled(true);
    scout->setCheckable(true);
    connect(scout, &QToolButton::toggled, this, [this](bool on) { form_.ScoutToggled(on); });
  }
  // Rotations and mirrors take an argument; wire them by name.
  const struct {
    const char* name;
    std::function<void()> run;
  } turns[] = {
      {"BalraGomb", [this] { form_.RotateActive(false); }},
      {"JobbraGomb", [this] { form_.RotateActive(true); }},
      {"VizszintesGomb", [this] { form_.MirrorActive(true); }},
      {"FuggolegesGomb", [this] { form_.MirrorActive(false); }},
  };
  // Buttons are looked up by object name, so these names must match those in the table above.
  for (const auto& t : turns)
    if (auto* b = page->findChild<QToolButton*>(t.name))
      connect(b, &QToolButton::clicked, this, t.run);
  // Checking W/L fires the group's idToggled, connected in the constructor, so the window starts
  // with window/level chosen.
  if (QAbstractButton* wl = Button(ToolKind::kWindowLevel)) wl->setChecked(true);
  return page;
}

QWidget* TToolController::BuildMeasurePage() {
  const std::vector<ButtonDef> defs = {
      {"TavMerGomb", "⟷", 329, ButtonKind::kTool, ToolKind::kDistance, nullptr},
      {"PixelGomb", "Px", 330, ButtonKind::kTool, ToolKind::kProbe, nullptr},
      {"SzogMerGomb", "∠3", 331, ButtonKind::kTool, ToolKind::kAngle3, nullptr},
      {"SzogMerGomb2", "∠2", 332, ButtonKind::kTool, ToolKind::kAngle2, nullptr},
      {"CobbGomb", "Cobb", 620, ButtonKind::kTool, ToolKind::kCobb, nullptr},
      {"Feliratgomb", "T", 428, ButtonKind::kTool, ToolKind::kText, nullptr},
      {"DenzitasGomb", "D", 471, ButtonKind::kTool, ToolKind::kDensity, nullptr},
      {"ArrowGomb", "↗", 614, ButtonKind::kTool, ToolKind::kArrow, nullptr},
      {"PresentationGomb2", "PR", 383, ButtonKind::kAction, {}, &TImageForm::OpenPresentation},
      {"GrElClearButton", "✕", 454, ButtonKind::kAction, {}, &TImageForm::ClearMeasurements},
  };
  // Sharing group_ with the general page makes measuring tools and view tools exclude one another.
  return BuildPage(defs, form_, group_, buttons_);
}

}  // namespace lumora
