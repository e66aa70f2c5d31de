// The orientation matrix of an image object: 4 x 4, row vectors, so a point (x, y) becomes
// (x, y, 0, 1) x M. It maps load coordinates (the image as loaded) to the current pixel
// coordinates after the user's flips and rotations.
#pragma once

#include <array>

namespace lumora {

struct PointD {
  double x = 0;
  double y = 0;
};

class Matrix4 {
 public:
  Matrix4();  // identity
  static Matrix4 Identity() { return Matrix4(); }
  static Matrix4 RotationX(double a);
  static Matrix4 RotationY(double a);
  static Matrix4 RotationZ(double a);
  static Matrix4 Translation(double tx, double ty);
  Matrix4 operator*(const Matrix4& o) const;
  PointD Apply(double x, double y) const;
  // Apply maps the continuous plane, corners of pixels: a mirror takes the left edge 0 of a
  // W-wide image to its right edge W. A whole point (i, j) names the pixel whose top-left
  // corner it is, and that pixel lands at W - 1 - i, not W - i: these two map pixels through
  // their centres, so (i, j) goes to the pixel that shows pixel (i, j) and back, exactly.
  PointD ApplyToPixel(double x, double y) const;
  // The inverse of ApplyToPixel through the 2-D part (quarter turns, mirrors, shifts); the
  // point unchanged when that part is singular.
  PointD UnapplyToPixel(double x, double y) const;
  double At(int r, int c) const { return m_[std::size_t(r)][std::size_t(c)]; }
  bool NearlyEquals(const Matrix4& o, double eps = 1e-9) const;

 private:
  std::array<std::array<double, 4>, 4> m_{};
};

}  // namespace lumora
