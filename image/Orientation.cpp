/*
 * Builds and applies orientation matrices in row-vector layout. The rotation constructors write
 * snapped sines and cosines, operator* composes them, and Apply uses only the 2-D part plus the
 * translation row. ApplyToPixel and UnapplyToPixel shift by half a pixel so that pixel centres are
 * mapped rather than corners.
 */
#include "image/Orientation.h"

#include <cmath>

namespace lumora {

namespace {

// Quarter turns and mirrors are the only rotations images take; their sines and cosines are
// kept exact so that whole pixels map to whole pixels with no drift after many turns.
double Snapped(double v) {
  const double r = std::round(v);
  // Example: cos(pi/2) comes out near 6e-17 and snaps to 0, while cos(pi/4) is far from any whole
  // number and stays as it is.
  return std::fabs(v - r) < 1e-12 ? r : v;
}
double Cos(double a) {
  return Snapped(std::cos(a));
}
double Sin(double a) {
  return Snapped(std::sin(a));
}

}  // namespace

Matrix4::Matrix4() {
  for (int i = 0; i < 4; ++i) m_[std::size_t(i)][std::size_t(i)] = 1.0;
}

Matrix4 Matrix4::RotationX(double a) {
  Matrix4 r;
  r.m_[1][1] = Cos(a);
  r.m_[1][2] = Sin(a);
  r.m_[2][1] = -Sin(a);
  r.m_[2][2] = Cos(a);
  return r;
}

Matrix4 Matrix4::RotationY(double a) {
  Matrix4 r;
  r.m_[0][0] = Cos(a);
  r.m_[0][2] = -Sin(a);
  r.m_[2][0] = Sin(a);
  r.m_[2][2] = Cos(a);
  return r;
}

Matrix4 Matrix4::RotationZ(double a) {
  Matrix4 r;
  r.m_[0][0] = Cos(a);
  // With row vectors, (x, y) times this matrix gives (x cos a - y sin a, x sin a + y cos a).
  r.m_[0][1] = Sin(a);
  r.m_[1][0] = -Sin(a);
  r.m_[1][1] = Cos(a);
  return r;
}

Matrix4 Matrix4::Translation(double tx, double ty) {
  Matrix4 r;
  r.m_[3][0] = tx;
  r.m_[3][1] = ty;
  return r;
}

Matrix4 Matrix4::operator*(const Matrix4& o) const {
  Matrix4 r;
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) {
      double s = 0;
      // Row vectors compose left to right, so a point times (A * B) is moved by A first and then
      // by B.
      for (std::size_t k = 0; k < 4; ++k) s += m_[i][k] * o.m_[k][j];
      r.m_[i][j] = s;
    }
  return r;
}

PointD Matrix4::Apply(double x, double y) const {
  return {x * m_[0][0] + y * m_[1][0] + m_[3][0], x * m_[0][1] + y * m_[1][1] + m_[3][1]};
}

PointD Matrix4::ApplyToPixel(double x, double y) const {
  // Example: with m_[0][0] = -1 and a translation of 4, pixel 0 has centre 0.5, which maps to 3.5
  // and then to pixel 3, that is W - 1 - 0.
  const PointD c = Apply(x + 0.5, y + 0.5);
  return {c.x - 0.5, c.y - 0.5};
}

PointD Matrix4::UnapplyToPixel(double x, double y) const {
  const double a = m_[0][0], b = m_[0][1], c = m_[1][0], d = m_[1][1];
  const double det = a * d - b * c;
  // A singular 2-D part has no inverse, so the point is returned unchanged.
  if (std::fabs(det) < 1e-12) return {x, y};
  // u and v remove the translation in centre coordinates; then the inverse of the 2 x 2 block, (d,
  // -c; -b, a) / det, solves x*a + y*c = u and x*b + y*d = v.
  const double u = x + 0.5 - m_[3][0], v = y + 0.5 - m_[3][1];
  return {(u * d - v * c) / det - 0.5, (v * a - u * b) / det - 0.5};
}

bool Matrix4::NearlyEquals(const Matrix4& o, double eps) const {
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j)
      if (std::fabs(m_[i][j] - o.m_[i][j]) > eps) return false;
  return true;
}

}  // namespace lumora
