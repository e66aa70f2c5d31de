// The pelvic measure: a reference line, two circles, and the construction that relates them
// (a perpendicular, a vertical and a horizontal with their angles).
#include <cmath>

#include "measure/Canvas.h"
#include "measure/MeasureElement.h"

namespace lumora {

std::unique_ptr<TGraphElement> TPelvicElement::Clone() const {
  return std::make_unique<TPelvicElement>(*this);
}

void TPelvicElement::Hit(double x, double y, double s) {
  HitPoints(pts.data(), 4, x, y, s);
  // The circles win over the points, the second circle over the first.
  const double f = Factor();
  if (std::fabs(std::trunc(std::hypot(x - pts[2].x, y - pts[2].y) * f - radius1)) < s) Take(4);
  if (std::fabs(std::trunc(std::hypot(x - pts[3].x, y - pts[3].y) * f - radius2)) < s) Take(5);
}

void TPelvicElement::Move(PointD p) {
  if (handle >= 0 && handle < 4) pts[std::size_t(handle)] = p;
  if (handle == 4) radius1 = std::hypot(p.x - pts[2].x, p.y - pts[2].y) * Factor();
  if (handle == 5) radius2 = std::hypot(p.x - pts[3].x, p.y - pts[3].y) * Factor();
}

void TPelvicElement::Paint(TGraphicCanvas& canvas, const ViewMapping& view) {
  PointD P[4];
  for (std::size_t i = 0; i < 4; ++i) P[i] = view.ToScreen(pts[i].x, pts[i].y);
  const bool sel = selected;
  canvas.Line(P[0], P[1], sel, true);
  canvas.Circle(P[2], view.zoom * radius1, view.zoomY * radius1, sel, true);
  canvas.Circle(P[3], view.zoom * radius2, view.zoomY * radius2, sel, true);
  canvas.Line(P[2], P[3], sel, false);
  const PointD m01 = Midpoint(P[0], P[1]), m23 = Midpoint(P[2], P[3]);
  canvas.Line(m01, m23, sel, false);
  const bool p0Lower = P[0].y > P[1].y;
  // The perpendicular to the reference line, 150 pixels from its middle.
  if (P[0].x != P[1].x && P[0].y != P[1].y) {
    const double t =
        p0Lower ? (P[1].x - P[0].x) / (P[0].y - P[1].y) : (P[0].x - P[1].x) / (P[1].y - P[0].y);
    const double ex = std::trunc(150 * std::cos(std::atan(t))),
                 ey = std::trunc(150 * std::sin(std::atan(t)));
    const PointD e = p0Lower ? PointD{m01.x + ex, m01.y + ey} : PointD{m01.x - ex, m01.y - ey};
    canvas.Line(m01, e, sel, false);
    lines.assign(1, canvas.Arc(m01, e, m23, sel, ArmAngle(m01, e, m23)));
  }
  // The vertical through the circles' middle.
  const PointD v{m23.x, m23.y - 200};
  canvas.Line(m23, v, sel, false);
  canvas.Arc(m23, v, m01, sel, ArmAngle(m23, v, m01));
  // The horizontal at the lower end of the reference line.
  const PointD low = p0Lower ? P[0] : P[1], high = p0Lower ? P[1] : P[0];
  const PointD h{low.x - 200, low.y};
  canvas.Line(low, h, sel, false);
  canvas.Arc(low, high, h, sel, ArmAngle(low, high, h));
}

}  // namespace lumora
