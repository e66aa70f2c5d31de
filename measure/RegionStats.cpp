#include "measure/RegionStats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <utility>

#include "image/PixelMap.h"
#include "measure/Spline.h"

namespace lumora {

namespace {

// Whole coordinates far outside any image are clamped before they become ints (a NaN
// becomes 0; the loops it bounds then end at once).
constexpr double kFar = 1 << 30;
int ToIndex(double v) {
  return std::isnan(v) ? 0 : int(std::clamp(v, -kFar, kFar));
}

// The sums of the pixels an enumerator visits, each value read once: count, range, and the
// sums of the values and their squares shifted by the first value (which keeps the squares
// small, so the deviation about the mean loses nothing to cancellation). Values that are not
// numbers (a damaged floating-point sample) have no place in a statistic and are left out.
template <typename Real>
struct Sums {
  long long count = 0;
  Real sum = 0, shift = 0, shifted = 0, squares = 0;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  bool whole = true;

  template <typename Enumerate>
  void Add(const LoadGrid& grid, Enumerate& each) {
    each([&](int i, int j) {
      const double v = grid.ValueAt(i, j);
      if (!std::isfinite(v)) return;
      if (count++ == 0) shift = v;
      sum += v;
      shifted += v - shift;
      squares += (Real(v) - shift) * (Real(v) - shift);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      whole = whole && v == std::trunc(v);
    });
  }
  bool Finite() const { return std::isfinite(sum) && std::isfinite(squares); }

  RegionStatistics Statistics() const {
    RegionStatistics s;
    if (count == 0) return s;
    s.pixelCount = int(std::min<long long>(count, std::numeric_limits<int>::max()));
    s.minimum = lo;
    s.maximum = hi;
    s.wholeValues = whole;
    // The whole-number quotient by integers while the sum fits them.
    constexpr Real kIntegral = Real(9.0e18);
    if (whole && std::abs(sum) < kIntegral)
      s.mean = double(static_cast<long long>(sum) / count);
    else
      s.mean = double(whole ? std::trunc(sum / Real(count)) : sum / Real(count));
    // Sum of (v - mean)^2 = sum of (v - shift - d)^2 with d = mean - shift.
    const Real d = Real(s.mean) - shift;
    const Real deviations = squares - 2 * d * shifted + Real(count) * d * d;
    s.stdDev = double(std::sqrt(std::max(deviations, Real(0)) / Real(count)));
    return s;
  }
};

// Sums in double; values so large that their squares overflow it (up to 1e308 a pixel) are
// summed again in long double, whose range holds them.
template <typename Enumerate>
RegionStatistics Collect(const LoadGrid& grid, Enumerate each) {
  Sums<double> sums;
  sums.Add(grid, each);
  if (sums.Finite()) return sums.Statistics();
  Sums<long double> wide;
  wide.Add(grid, each);
  return wide.Statistics();
}

struct Box {
  double x0, y0, x1, y1;  // sorted
};
Box Sorted(PointD p, PointD q) {
  return {std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
}

// ---- closed curves ----

// The part of a closed polygon inside an axis-aligned window (Sutherland-Hodgman), so that a
// curve reaching far beyond the image needs no mask larger than the image.
std::vector<PointD> ClipToWindow(std::vector<PointD> poly, double left, double top, double right,
                                 double bottom) {
  struct Edge {
    int axis;      // 0: x, 1: y
    double limit;  // the kept side is value >= limit (keepAbove) or <= limit
    bool keepAbove;
  };
  const Edge edges[] = {{0, left, true}, {0, right, false}, {1, top, true}, {1, bottom, false}};
  std::vector<PointD> out;
  for (const Edge& e : edges) {
    out.clear();
    const auto coord = [&](PointD p) { return e.axis == 0 ? p.x : p.y; };
    const auto inside = [&](PointD p) {
      return e.keepAbove ? coord(p) >= e.limit : coord(p) <= e.limit;
    };
    for (std::size_t k = 0; k < poly.size(); ++k) {
      const PointD a = poly[(k + poly.size() - 1) % poly.size()], b = poly[k];
      const bool ina = inside(a), inb = inside(b);
      if (ina != inb) {
        const double t = (e.limit - coord(a)) / (coord(b) - coord(a));
        PointD c{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        (e.axis == 0 ? c.x : c.y) = e.limit;
        out.push_back(c);
      }
      if (inb) out.push_back(b);
    }
    poly.swap(out);
    if (poly.empty()) break;
  }
  return poly;
}

// The rasterized region: the outline drawn 8-connected, then everything 4-connected to the
// outside filled from a seed outside the outline's box; what is neither filled nor outside
// the box belongs to the region.
class CurveMask {
 public:
  static constexpr std::uint8_t kOpen = 0, kOutline = 1, kOutside = 2;

  explicit CurveMask(const std::vector<PointD>& samples) {
    cells_.reserve(samples.size());
    for (const PointD& p : samples) cells_.push_back({int(std::floor(p.x)), int(std::floor(p.y))});
    minX_ = maxX_ = cells_[0].first;
    minY_ = maxY_ = cells_[0].second;
    for (auto [x, y] : cells_) {
      minX_ = std::min(minX_, x), maxX_ = std::max(maxX_, x);
      minY_ = std::min(minY_, y), maxY_ = std::max(maxY_, y);
    }
    // The fill runs inside a frame 5 pixels outside the box and starts 2 pixels out.
    ox_ = minX_ - 5;
    oy_ = minY_ - 5;
    w_ = maxX_ - minX_ + 11;
    h_ = maxY_ - minY_ + 11;
    mask_.assign(std::size_t(w_) * std::size_t(h_), kOpen);
    for (std::size_t k = 0; k < cells_.size(); ++k)
      Line(cells_[k], cells_[(k + 1) % cells_.size()]);
    Fill(minX_ - 2 - ox_, minY_ - 2 - oy_);
  }

  // Visits every region pixel of the box (right and bottom edges left out) inside w x h.
  template <typename Visit>
  void ForEach(int width, int height, Visit visit) const {
    const int x0 = std::max(minX_, 0), x1 = std::min(maxX_, width);
    const int y0 = std::max(minY_, 0), y1 = std::min(maxY_, height);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* row = &mask_[std::size_t(y - oy_) * std::size_t(w_)];
      for (int x = x0; x < x1; ++x)
        if (row[x - ox_] != kOutside) visit(x, y);
    }
  }

 private:
  std::uint8_t& At(int x, int y) {
    return mask_[std::size_t(y) * std::size_t(w_) + std::size_t(x)];
  }

  void Line(std::pair<int, int> a, std::pair<int, int> b) {
    int x = a.first - ox_, y = a.second - oy_;
    const int xe = b.first - ox_, ye = b.second - oy_;
    const int dx = std::abs(xe - x), dy = -std::abs(ye - y);
    const int sx = x < xe ? 1 : -1, sy = y < ye ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      At(x, y) = kOutline;
      if (x == xe && y == ye) break;
      const int e2 = 2 * err;
      if (e2 >= dy) err += dy, x += sx;
      if (e2 <= dx) err += dx, y += sy;
    }
  }

  // Scan-line fill with an explicit stack: no depth that grows with the region.
  void Fill(int sx, int sy) {
    std::vector<std::pair<int, int>> stack{{sx, sy}};
    while (!stack.empty()) {
      const auto [x, y] = stack.back();
      stack.pop_back();
      if (At(x, y) != kOpen) continue;
      int left = x, right = x;
      while (left > 0 && At(left - 1, y) == kOpen) --left;
      while (right + 1 < w_ && At(right + 1, y) == kOpen) ++right;
      for (int i = left; i <= right; ++i) At(i, y) = kOutside;
      for (const int ny : {y - 1, y + 1}) {
        if (ny < 0 || ny >= h_) continue;
        for (int i = left; i <= right; ++i)
          if (At(i, ny) == kOpen && (i == left || At(i - 1, ny) != kOpen)) stack.push_back({i, ny});
      }
    }
  }

  std::vector<std::pair<int, int>> cells_;
  std::vector<std::uint8_t> mask_;
  int minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
  int ox_ = 0, oy_ = 0, w_ = 0, h_ = 0;
};

}  // namespace

// ---- the grid ----

LoadGrid::LoadGrid(const TPixelMap& map, const Matrix4& m) : map_(map) {
  const auto whole = [](double v) { return int(std::lround(v)); };
  ax_ = whole(m.At(0, 0));
  bx_ = whole(m.At(1, 0));
  ay_ = whole(m.At(0, 1));
  by_ = whole(m.At(1, 1));
  // The centre of load pixel (0, 0) maps into the current pixel (ox, oy).
  ox_ = int(std::floor(0.5 * (ax_ + bx_) + m.At(3, 0)));
  oy_ = int(std::floor(0.5 * (ay_ + by_) + m.At(3, 1)));
  const bool turned = ax_ == 0;
  width_ = turned ? map.Height() : map.Width();
  height_ = turned ? map.Width() : map.Height();
}

double LoadGrid::ValueAt(int i, int j) const {
  return map_.ValueAt(ax_ * i + bx_ * j + ox_, ay_ * i + by_ * j + oy_);
}

// ---- the three regions ----

RegionStatistics RectangleStatistics(const LoadGrid& grid, PointD p0, PointD p1) {
  const Box b = Sorted(p0, p1);
  const int i0 = std::max(ToIndex(std::trunc(b.x0)), 0),
            i1 = std::min(ToIndex(std::ceil(b.x1)), grid.Width());
  const int j0 = std::max(ToIndex(std::trunc(b.y0)), 0),
            j1 = std::min(ToIndex(std::ceil(b.y1)), grid.Height());
  return Collect(grid, [&](auto visit) {
    for (int j = j0; j < j1; ++j)
      for (int i = i0; i < i1; ++i) visit(i, j);
  });
}

RegionStatistics EllipseStatistics(const LoadGrid& grid, PointD p0, PointD p1) {
  const Box b = Sorted(p0, p1);
  const double rx = (b.x1 - b.x0) / 2, ry = (b.y1 - b.y0) / 2;
  const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
  const double W = grid.Width(), H = grid.Height();
  // Loop bounds clipped to the image first (one whole step of slack), the exact test after.
  const int a0 = std::max(ToIndex(std::trunc(-rx)), ToIndex(std::floor(-cx)));
  const int a1 = std::min(ToIndex(std::ceil(rx)), ToIndex(std::ceil(W - cx)) + 1);
  return Collect(grid, [&](auto visit) {
    for (int a = a0; a < a1 && a < rx; ++a) {
      const double x = cx + a;
      if (!(0 < x && x < W)) continue;
      const double w = std::sqrt((1 - (double(a) * a) / (rx * rx)) * (ry * ry));
      const int b0 = std::max(ToIndex(std::trunc(-w)), ToIndex(std::floor(-cy)));
      const int b1 = std::min(ToIndex(std::ceil(w)), ToIndex(std::ceil(H - cy)) + 1);
      for (int bb = b0; bb < b1 && bb < w; ++bb) {
        const double y = cy + bb;
        if (0 < y && y < H) visit(int(x), int(y));
      }
    }
  });
}

RegionStatistics ClosedCurveStatistics(const LoadGrid& grid, const std::vector<PointD>& points) {
  const auto finite = [](PointD p) { return std::isfinite(p.x) && std::isfinite(p.y); };
  if (points.size() < 3 || !std::all_of(points.begin(), points.end(), finite)) return {};
  std::vector<PointD> samples;
  SampleSpline(points, true, samples);
  // Beyond two pixels outside the image nothing counts: a curve reaching further is cut
  // there (the region inside the image stays the same).
  const double left = -2, top = -2, right = grid.Width() + 2.0, bottom = grid.Height() + 2.0;
  const bool within = std::all_of(samples.begin(), samples.end(), [&](PointD p) {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  });
  if (!within) samples = ClipToWindow(std::move(samples), left, top, right, bottom);
  if (samples.empty()) return {};
  const CurveMask mask(samples);
  return Collect(grid, [&](auto visit) { mask.ForEach(grid.Width(), grid.Height(), visit); });
}

double RectangleArea(PointD p0, PointD p1, double s1, double s2) {
  return std::fabs(p0.x - p1.x) * s1 * std::fabs(p0.y - p1.y) * s2;
}

double EllipseArea(PointD p0, PointD p1, double s1, double s2) {
  return RectangleArea(p0, p1, s1, s2) * std::numbers::pi / 4;
}

double ClosedCurveArea(const RegionStatistics& stats, double s1, double s2) {
  return stats.pixelCount * s1 * s2;
}

std::string ValueText(double v) {
  char text[48];
  std::snprintf(text, sizeof text, v == std::trunc(v) ? "%.0f" : "%.2f", v);
  return text;
}

std::vector<std::string> StatisticsLines(const RegionStatistics& s, double area,
                                         const std::string& unit, const MeasureOptions& options) {
  char deviation[48], areaText[96];
  std::snprintf(deviation, sizeof deviation, "s= %5.2f", s.stdDev);
  std::snprintf(areaText, sizeof areaText, "%s= %5.2f %s", Word(MeasureWord::kArea, options), area,
                unit.c_str());
  return {std::string(Word(MeasureWord::kRange, options)) + ": " + ValueText(s.minimum) + " ... " +
              ValueText(s.maximum),
          std::string(Word(MeasureWord::kMean, options)) + "= " + ValueText(s.mean), deviation,
          areaText};
}

}  // namespace lumora
