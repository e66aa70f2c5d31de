// Lines, arrows, the cursor cross, the orthogonal views' cross lines, and texts.
#include <cmath>

#include "measure/Canvas.h"
#include "measure/MeasureElement.h"

namespace lumora {

namespace {

// Maps an image point to screen coordinates through the view's current turn, mirror, zoom and pan.
PointD Screen(const ViewMapping& view, PointD p) {
  return view.ToScreen(p.x, p.y);
}

// The whole-pixel midpoint of two bitmap points, where length labels go.
PointD LabelPoint(PointD a, PointD b) {
  // Each coordinate is truncated to an int before the integer halving. For example, x values 3.7
  // and 8.2 give (3 + 8) / 2 = 5.
  return {double((int(a.x) + int(b.x)) / 2), double((int(a.y) + int(b.y)) / 2)};
}

}  // namespace

// ---- lines ----

std::unique_ptr<TGraphElement> TLineElement::Clone() const {
  return std::make_unique<TLineElement>(*this);
}

double TLineElement::Length() const {
  // A pelvis height counts only the y difference; every other line kind uses the straight length
  // scaled in both axes.
  if (kind == kPelvisHeight) return VerticalLength(pts[0], pts[1], Spacing2(), Factor());
  return LineLength(pts[0], pts[1], Spacing1(), Spacing2(), Factor());
}

std::string TLineElement::Label() const {
  return LengthText(Length(), Unit());
}

void TLineElement::Hit(double x, double y, double s) {
  if (kind == kVerticalCrossLine) {
    // A cross line spans the whole image, so only the distance across it is tested, and a hit
    // grabs handle 0.
    if (std::fabs(pts[0].x - x) < s) Take(0);
  } else if (kind == kHorizontalCrossLine) {
    if (std::fabs(pts[0].y - y) < s) Take(0);
  } else {
    // The point count comes from the kind table: 1 for Cursor, 2 for the other line kinds. When
    // both ends are within reach, the second one wins.
    HitPoints(pts.data(), Info().pointsUsed, x, y, s);
  }
}

void TLineElement::Move(PointD p) {
  if (kind == kVerticalCrossLine) {
    // Both ends move together, so the line stays vertical whichever handle was grabbed.
    pts[0].x = pts[1].x = p.x;
  } else if (kind == kHorizontalCrossLine) {
    pts[0].y = pts[1].y = p.y;
  } else if (handle >= 0 && handle < int(pts.size())) {
    pts[std::size_t(handle)] = p;
  }
}

void TLineElement::Paint(TGraphicCanvas& canvas, const ViewMapping& view) {
  // Both ends are mapped for every kind, although Cursor uses only the first.
  const PointD a = Screen(view, pts[0]), b = Screen(view, pts[1]);
  switch (kind) {
    case kDistance:
      canvas.Line(a, b, selected, true);
      canvas.Text(LabelPoint(a, b), Label(), selected);
      break;
    case kBaseLine:
      canvas.Line(a, b, selected, true);
      break;
    case kVerticalCrossLine:
    case kHorizontalCrossLine:
      canvas.Line(a, b, selected, false);
      break;
    case kArrow:
      canvas.Arrow(a, b, selected);
      break;
    case kCursor:
      canvas.Cross(a, selected);
      break;
    case kPelvisHeight: {
      // A double-headed vertical arrow midway between the two points.
      const double m = double((int(a.x) + int(b.x)) / 2);
      const PointD top{m, a.y}, bottom{m, b.y};
      canvas.StartHandleLine(a, top, selected);
      canvas.StartHandleLine(b, bottom, selected);
      canvas.Arrow(top, bottom, selected);
      canvas.Arrow(bottom, top, selected);
      canvas.Text(LabelPoint(a, b), Label(), selected);
      break;
    }
    // Kinds outside the line family draw nothing here.
    default:
      break;
  }
}

// ---- texts ----

std::unique_ptr<TGraphElement> TTextElement::Clone() const {
  return std::make_unique<TTextElement>(*this);
}

void TTextElement::Hit(double x, double y, double s) {
  // Only the anchor pts[0] can be grabbed.
  HitPoints(pts.data(), 1, x, y, s);
}

void TTextElement::Move(PointD p) {
  pts[0] = p;
}

void TTextElement::Paint(TGraphicCanvas& canvas, const ViewMapping& view) {
  const PointD at = Screen(view, pts[0]);
  const int h = canvas.LineHeight();
  // The lines split by SetText are stacked downward from the anchor, one canvas line height apart.
  for (std::size_t i = 0; i < lines.size(); ++i)
    canvas.Text({at.x, at.y + double(i) * h}, lines[i], selected);
}

}  // namespace lumora
