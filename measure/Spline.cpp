#include "measure/Spline.h"

#include <cstddef>

namespace lumora {

namespace {

// Solves the tridiagonal system sub x[i-1] + diag[i] x[i] + super x[i+1] = r[i] (no
// wrapping) by elimination; the matrices here are strictly diagonally dominant, so no
// pivoting is needed.
void SolveTridiagonal(double sub, const std::vector<double>& diag, double super,
                      const std::vector<PointD>& r, std::vector<PointD>& x,
                      std::vector<double>& scratch) {
  const std::size_t n = diag.size();
  scratch.resize(n);
  x.resize(n);
  double beta = diag[0];
  x[0] = {r[0].x / beta, r[0].y / beta};
  for (std::size_t i = 1; i < n; ++i) {
    scratch[i] = super / beta;
    beta = diag[i] - sub * scratch[i];
    x[i] = {(r[i].x - sub * x[i - 1].x) / beta, (r[i].y - sub * x[i - 1].y) / beta};
  }
  for (std::size_t i = n - 1; i-- > 0;) {
    x[i].x -= scratch[i + 1] * x[i + 1].x;
    x[i].y -= scratch[i + 1] * x[i + 1].y;
  }
}

}  // namespace

std::vector<PointD> SplineTangents(const std::vector<PointD>& p) {
  const std::size_t n = p.size();
  std::vector<PointD> d(n);
  if (n < 3) return d;
  // The cyclic matrix (8 on the diagonal, 2 beside it and in the two far corners) is the
  // tridiagonal one plus a rank-one correction u v^T (Sherman-Morrison): the same solution
  // as a dense elimination, in linear time.
  constexpr double kDiag = 8, kSide = 2, kCorner = 2;
  const double gamma = -kDiag;
  std::vector<double> diag(n, kDiag);
  diag[0] = kDiag - gamma;
  diag[n - 1] = kDiag - kCorner * kCorner / gamma;
  std::vector<PointD> rhs(n), u(n), z, x;
  std::vector<double> scratch;
  for (std::size_t i = 0; i < n; ++i) {
    const PointD next = p[(i + 1) % n], prev = p[(i + n - 1) % n];
    rhs[i] = {6 * (next.x - prev.x), 6 * (next.y - prev.y)};
  }
  u[0] = {gamma, gamma};
  u[n - 1] = {kCorner, kCorner};
  SolveTridiagonal(kSide, diag, kSide, rhs, x, scratch);
  SolveTridiagonal(kSide, diag, kSide, u, z, scratch);
  const double fx =
      (x[0].x + kCorner * x[n - 1].x / gamma) / (1 + z[0].x + kCorner * z[n - 1].x / gamma);
  const double fy =
      (x[0].y + kCorner * x[n - 1].y / gamma) / (1 + z[0].y + kCorner * z[n - 1].y / gamma);
  for (std::size_t i = 0; i < n; ++i) d[i] = {x[i].x - fx * z[i].x, x[i].y - fy * z[i].y};
  return d;
}

void SampleSpline(const std::vector<PointD>& p, bool closed, std::vector<PointD>& samples) {
  samples.clear();
  const std::size_t n = p.size();
  if (n < 3) {
    samples = p;
    return;
  }
  const std::vector<PointD> d = SplineTangents(p);
  const std::size_t spans = closed ? n : n - 1;
  samples.reserve(spans * (kSplineStepsPerSpan + 1));
  for (std::size_t i = 0; i < spans; ++i) {
    const std::size_t j = (i + 1) % n;
    for (int k = 0; k <= kSplineStepsPerSpan; ++k) {
      const double t = k / double(kSplineStepsPerSpan), t2 = t * t, t3 = t2 * t;
      const double h00 = 2 * t3 - 3 * t2 + 1, h01 = -2 * t3 + 3 * t2;
      const double h10 = t3 - 2 * t2 + t, h11 = t3 - t2;
      samples.push_back({h00 * p[i].x + h01 * p[j].x + h10 * d[i].x + h11 * d[j].x,
                         h00 * p[i].y + h01 * p[j].y + h10 * d[i].y + h11 * d[j].y});
    }
  }
}

}  // namespace lumora
