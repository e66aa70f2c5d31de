// The measured values of the line and angle kinds and their label texts. Points are image
// pixel coordinates unless a function says otherwise; s1 multiplies differences in x, s2
// differences in y, f is the length factor (MeasureOptions).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "image/Orientation.h"

namespace lumora {

struct Segment {
  PointD a, b;
  PointD Mid() const { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
};

// Both coordinates equal: a line or arm of zero length.
inline bool SamePoint(PointD p, PointD q) {
  return p.x == q.x && p.y == q.y;
}
inline PointD Midpoint(PointD p, PointD q) {
  return {(p.x + q.x) / 2, (p.y + q.y) / 2};
}

// The length of a distance line.
double LineLength(PointD p, PointD q, double s1, double s2, double f);
// The vertical distance of a pelvis height: f |y0 - y1| s2.
double VerticalLength(PointD p, PointD q, double s2, double f);

// The angle between the arms vertex-a and vertex-b, 0 to 180 degrees; none when an arm has
// zero length. Only its magnitude counts, so bitmap and image points give the same value.
std::optional<double> ArmAngle(PointD vertex, PointD a, PointD b);
// The angle of two lines p0-p1 and p2-p3, 0 to 180 degrees; none when a line has zero length.
std::optional<double> LineAngle(PointD p0, PointD p1, PointD p2, PointD p3);
// The acute angle (0 to 90 degrees) of two Cobb lines; none when one has zero length.
std::optional<double> CobbAngle(const Segment& s, const Segment& t);

// Goniometry of four segments C, E, M, N (points p[0] ... p[7]): the middles of M and N, the
// foot of the perpendicular from M's middle on the line through E, and the angle shown
// (180 - the angle at the foot between C's centre and N's middle) when it is defined.
struct GoniometryFigure {
  PointD m45, m67, foot;
  std::optional<double> angle;
};
GoniometryFigure Goniometry(const std::array<PointD, 8>& p);
// The distance from C's centre to the middle of N.
double GoniometryLength(const std::array<PointD, 8>& p, double s1, double s2, double f);

// Label texts.
std::string LengthText(double length, const std::string& unit);  // "2.50 mm"
std::string AngleText(double degrees);                           // "%5.2lf°"
std::string LineAngleText(double degrees);                       // "%5.2lf° (%5.2lf°)"

}  // namespace lumora
