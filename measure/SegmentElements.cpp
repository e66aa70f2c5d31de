// Elements over a list of segments: the Cobb angle (its lines sorted from top to bottom, an
// angle between each neighbouring pair) and goniometry (four segments C, E, M, N).
#include <cmath>
#include <cstdio>

#include "measure/Canvas.h"
#include "measure/MeasureElement.h"

namespace lumora {

namespace {

// Text longer than 159 characters is cut off by snprintf.
std::string Printf(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

}  // namespace

std::unique_ptr<TGraphElement> TSegmentElement::Clone() const {
  return std::make_unique<TSegmentElement>(*this);
}

// Each angle comes from one neighbouring pair of image segments. The first pair without an angle
// ends the list, so four segments give at most three angles.
std::vector<double> TSegmentElement::CobbAngles() const {
  std::vector<double> out;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    const std::optional<double> a = CobbAngle(segments[i], segments[i + 1]);
    if (!a) break;
    out.push_back(*a);
  }
  return out;
}

void TSegmentElement::Hit(double x, double y, double s) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const PointD ends[] = {segments[i].a, segments[i].b};
    // Segment i owns handles 2i (end a) and 2i+1 (end b).
    HitPoints(ends, 2, x, y, s, int(2 * i));
    if (i == 0 && kind == kGoniometry) {
      // The rim of C's circle grabs its second point, which sets the radius.
      const Segment& c = segments[0];
      // This is the cursor's distance from C's centre less C's length, so it is near zero on the
      // rim. For example, radius 20, cursor 23 away and Factor 1 give 3, which takes handle 1 when
      // the tolerance is above 3.
      const double d = std::hypot(x - c.a.x, y - c.a.y) - std::hypot(c.b.x - c.a.x, c.b.y - c.a.y);
      if (std::fabs(std::trunc(d * Factor())) < s) Take(1);
    }
  }
}

void TSegmentElement::Move(PointD p) {
  if (handle < 0 || std::size_t(handle / 2) >= segments.size()) return;
  Segment& s = segments[std::size_t(handle / 2)];
  // Dragging C's centre carries the second point along, so the radius stays. For example, a
  // (10,10) and b (30,10) dragged to (15,12) puts b at (35,12).
  if (kind == kGoniometry && handle == 0) {
    s.b = {s.b.x + p.x - s.a.x, s.b.y + p.y - s.a.y};
    s.a = p;
    return;
  }
  (handle % 2 == 0 ? s.a : s.b) = p;
}

void TSegmentElement::Paint(TGraphicCanvas& canvas, const ViewMapping& view) {
  if (kind == kCobb) PaintCobb(canvas, view);
  if (kind == kGoniometry) PaintGoniometry(canvas, view);
}

void TSegmentElement::PaintCobb(TGraphicCanvas& canvas, const ViewMapping& view) {
  const std::size_t n = segments.size();
  // Each segment after the first draws a perpendicular to this height. With a single segment, only
  // the segment itself is drawn.
  double row = 0;  // where the previous angle's label went
  const auto screen = [&](std::size_t i) {
    return Segment{view.ToScreen(segments[i].a.x, segments[i].a.y),
                   view.ToScreen(segments[i].b.x, segments[i].b.y)};
  };
  // The point where the perpendicular to s through its middle m reaches height y.
  const auto perpendicular = [](const Segment& s, PointD m, double y) {
    if (s.b.x == s.a.x) return PointD{m.x, y};
    return PointD{m.x - (y - m.y) * (s.b.y - s.a.y) / (s.b.x - s.a.x), y};
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Segment s = screen(i);
    canvas.Line(s.a, s.b, selected, true);
    const PointD m = s.Mid();
    if (i + 1 == n) {
      if (n >= 2) canvas.Line(m, perpendicular(s, m, row), selected, false);
      break;
    }
    const std::optional<double> alpha = CobbAngle(segments[i], segments[i + 1]);
    // Drawing stops at the first pair without an angle, so later segments are left unpainted.
    if (!alpha) return;
    const Segment t = screen(i + 1);
    // The label sits at the mean of the pair's four screen ends. This segment's perpendicular
    // reaches its height here, and the next segment's perpendicular reaches it through row.
    const PointD label{(s.a.x + s.b.x + t.a.x + t.b.x) / 4, (s.a.y + s.b.y + t.a.y + t.b.y) / 4};
    canvas.Line(m, perpendicular(s, m, label.y), selected, false);
    if (i >= 1) canvas.Line(m, perpendicular(s, m, row), selected, false);
    canvas.Text(label, AngleText(*alpha), selected);
    row = label.y;
  }
}

void TSegmentElement::PaintGoniometry(TGraphicCanvas& canvas, const ViewMapping& view) {
  // Until all four segments exist, they are drawn as plain lines.
  if (segments.size() < 4) {
    for (const Segment& s : segments)
      canvas.Line(view.ToScreen(s.a.x, s.a.y), view.ToScreen(s.b.x, s.b.y), selected, true);
    return;
  }
  // q keeps the image points and p their screen places.
  std::array<PointD, 8> p, q;
  for (std::size_t i = 0; i < 4; ++i) {
    q[2 * i] = segments[i].a;
    q[2 * i + 1] = segments[i].b;
    p[2 * i] = view.ToScreen(q[2 * i].x, q[2 * i].y);
    p[2 * i + 1] = view.ToScreen(q[2 * i + 1].x, q[2 * i + 1].y);
  }
  const bool sel = selected;
  // C is drawn as a circle about its first point through its second, with the radius measured on
  // screen.
  const double r = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y);
  canvas.Circle(p[0], r, r, sel, true);
  for (std::size_t i = 1; i < 4; ++i) canvas.Line(p[2 * i], p[2 * i + 1], sel, true);
  const char* names[] = {"C%d", "E%d", "M%d", "N%d"};
  // The names go beside C's centre and the second point of E, M and N.
  const std::size_t at[] = {0, 3, 5, 7};
  for (std::size_t i = 0; i < 4; ++i)
    canvas.Text({p[at[i]].x + 5, p[at[i]].y + 5}, Printf(names[i], ordinal), sel);
  const GoniometryFigure g = Goniometry(p);
  canvas.Line(p[0], g.m67, sel, false);
  canvas.Line(g.m45, g.foot, sel, true);
  canvas.Line(p[0], g.foot, sel, false);
  canvas.Line(g.m67, g.foot, sel, false);
  // The length is taken from the image points with the spacings and Factor, not from screen
  // positions.
  const double d = GoniometryLength(q, Spacing1(), Spacing2(), Factor());
  // The name, length and angle lines stack one line height apart, next to the middle of C's centre
  // and g.m67. The angle line appears only when both the screen figure and the image figure have
  // an angle.
  const int h = canvas.LineHeight();
  const double x = (p[0].x + g.m67.x) / 2 + 5, y = (p[0].y + g.m67.y) / 2;
  const MeasureOptions& o = canvas.Options();
  canvas.Text({x, y}, Printf("Goniometry%d", ordinal), sel);
  canvas.Text({x, y + h}, Printf("%s: %8.2f %s", Word(MeasureWord::kLength, o), d, Unit().c_str()),
              sel);
  // The angle comes from the image points, like the other angles.
  if (const std::optional<double> angle = Goniometry(q).angle; angle && g.angle)
    canvas.Text({x, y + 2 * h}, Printf("%s: %5.2f\u00b0", Word(MeasureWord::kAngle, o), *angle),
                sel);
}

}  // namespace lumora
