/*
 * Computes the lengths and angles the measurement elements show, and formats their labels. Lengths
 * scale pixel differences by the spacings and multiply by the length factor. Angles are
 * differences of atan2 directions, converted to degrees and folded into the range each kind
 * reports. A line of zero length gives no value, rather than an angle from an undefined direction.
 */
#include "measure/Geometry.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace lumora {

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;

std::string Format(const char* format, double a, double b = 0) {
  char text[64];
  // Both values are always passed, and one-value formats ignore the second; the text is cut at 63
  // characters.
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

double LineLength(PointD p, PointD q, double s1, double s2, double f) {
  const double dx = (p.x - q.x) * s1, dy = (p.y - q.y) * s2;
  return f * std::sqrt(dx * dx + dy * dy);
}

double VerticalLength(PointD p, PointD q, double s2, double f) {
  return f * std::fabs(p.y - q.y) * s2;
}

std::optional<double> ArmAngle(PointD v, PointD a, PointD b) {
  if (SamePoint(v, a) || SamePoint(v, b)) return std::nullopt;
  // The difference lies in (-360, 360), and the two folds bring it into 0 to 180. For example,
  // directions of -170° and 170° give -340, which becomes 20.
  double alpha = (std::atan2(v.y - a.y, v.x - a.x) - std::atan2(v.y - b.y, v.x - b.x)) * kDegrees;
  if (alpha < 0) alpha += 360;
  if (alpha > 180) alpha = 360 - alpha;
  return alpha;
}

std::optional<double> LineAngle(PointD p0, PointD p1, PointD p2, PointD p3) {
  if (SamePoint(p0, p1) || SamePoint(p2, p3)) return std::nullopt;
  // The first line is taken from its end to its start, the second from start to end.
  const double a1 = std::atan2(p0.y - p1.y, p0.x - p1.x);
  const double a2 = std::atan2(p3.y - p2.y, p3.x - p2.x);
  double alpha = std::fabs(a1 - a2) * kDegrees;
  // |a1 - a2| lies in 0 to 360, and values above 180 lose 180. For example, 200 becomes 20.
  if (alpha > 180) alpha -= 180;
  return alpha;
}

std::optional<double> CobbAngle(const Segment& s, const Segment& t) {
  if (SamePoint(s.a, s.b) || SamePoint(t.a, t.b)) return std::nullopt;
  const double a1 = std::atan2(s.a.y - s.b.y, s.a.x - s.b.x);
  const double a2 = std::atan2(t.a.y - t.b.y, t.a.x - t.b.x);
  double alpha = std::fabs(a1 - a2) * kDegrees;
  // Three folds bring the result to the acute angle between the lines. For example, 300 becomes
  // 60, and 135 becomes 45.
  if (alpha > 180) alpha = std::fabs(alpha - 360);
  if (alpha > 180) alpha = std::fabs(alpha - 180);
  if (alpha > 90) alpha = std::fabs(alpha - 180);
  return alpha;
}

GoniometryFigure Goniometry(const std::array<PointD, 8>& p) {
  GoniometryFigure g;
  g.m45 = Midpoint(p[4], p[5]);
  g.m67 = Midpoint(p[6], p[7]);
  const PointD e0 = p[2], e1 = p[3];
  // When e0 equals e1 this branch is taken, so the division below never sees a zero denominator.
  if (e0.x == e1.x) {
    g.foot = {e0.x, g.m45.y};
  } else if (e0.y == e1.y) {
    g.foot = {g.m45.x, e0.y};
  } else {
    const double dx = e1.x - e0.x, dy = e1.y - e0.y;
    // t projects m45 onto the line through e0 and e1, and the foot is e0 + t(e1 - e0). For
    // example, with e0 (0,0), e1 (2,2) and m45 (2,0), t is 0.5 and the foot is (1,1).
    const double t = ((g.m45.x - e0.x) * dx + (g.m45.y - e0.y) * dy) / (dx * dx + dy * dy);
    g.foot = {e0.x + t * dx, e0.y + t * dy};
  }
  const PointD f = g.foot, c = p[0], n = g.m67;
  // The angle stays empty whenever the foot shares an x or a y coordinate with C's centre or N's
  // middle.
  if (f.x != n.x && f.y != n.y && f.x != c.x && f.y != c.y) {
    double beta = (std::atan2(f.y - c.y, f.x - c.x) - std::atan2(f.y - n.y, f.x - n.x)) * kDegrees;
    if (beta < 0) beta += 360;
    if (beta > 180) beta = 360 - beta;
    // The value shown is the supplement of the angle at the foot.
    g.angle = 180 - beta;
  }
  return g;
}

double GoniometryLength(const std::array<PointD, 8>& p, double s1, double s2, double f) {
  return LineLength(p[0], Midpoint(p[6], p[7]), s1, s2, f);
}

std::string LengthText(double length, const std::string& unit) {
  return Format("%.2f", length) + unit;
}

std::string AngleText(double degrees) {
  return Format("%5.2f\u00b0", degrees);
}

std::string LineAngleText(double degrees) {
  return Format("%5.2f\u00b0 (%5.2f\u00b0)", degrees, 180 - degrees);
}

}  // namespace lumora
