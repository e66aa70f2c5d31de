#include "image/Orientation.h"

#include <cmath>

namespace lumora {

Matrix4::Matrix4() {
  for (int i = 0; i < 4; ++i) m_[std::size_t(i)][std::size_t(i)] = 1.0;
}

Matrix4 Matrix4::RotationX(double a) {
  Matrix4 r;
  r.m_[1][1] = std::cos(a);
  r.m_[1][2] = std::sin(a);
  r.m_[2][1] = -std::sin(a);
  r.m_[2][2] = std::cos(a);
  return r;
}

Matrix4 Matrix4::RotationY(double a) {
  Matrix4 r;
  r.m_[0][0] = std::cos(a);
  r.m_[0][2] = -std::sin(a);
  r.m_[2][0] = std::sin(a);
  r.m_[2][2] = std::cos(a);
  return r;
}

Matrix4 Matrix4::RotationZ(double a) {
  Matrix4 r;
  r.m_[0][0] = std::cos(a);
  r.m_[0][1] = std::sin(a);
  r.m_[1][0] = -std::sin(a);
  r.m_[1][1] = std::cos(a);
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
      for (std::size_t k = 0; k < 4; ++k) s += m_[i][k] * o.m_[k][j];
      r.m_[i][j] = s;
    }
  return r;
}

PointD Matrix4::Apply(double x, double y) const {
  return {x * m_[0][0] + y * m_[1][0] + m_[3][0], x * m_[0][1] + y * m_[1][1] + m_[3][1]};
}

bool Matrix4::NearlyEquals(const Matrix4& o, double eps) const {
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j)
      if (std::fabs(m_[i][j] - o.m_[i][j]) > eps) return false;
  return true;
}

}  // namespace lumora
