// Statistics of the three region kinds (rectangle, ellipse, closed curve) over the values a
// user measures, and the label that shows them.
//
// Regions are stored in load coordinates (the image as loaded), while the pixel map holds
// the current grid after the user's rotations and mirrors. Every region is enumerated on the
// load grid and each pixel's value read where that pixel now lies, so a region counts the
// pixels the user sees inside its outline whatever the orientation, and its statistics do
// not change when the image is turned. Only pixels inside the image count.
#pragma once

#include <string>
#include <vector>

#include "image/Orientation.h"
#include "measure/MeasureOptions.h"

namespace lumora {

class TPixelMap;

struct RegionStatistics {
  int pixelCount = 0;
  double minimum = 0, maximum = 0;
  // Whole-numbered values (the usual case): the integer quotient of the sum by the count,
  // truncated toward zero. Otherwise the real quotient.
  double mean = 0;
  double stdDev = 0;  // population deviation about the mean above
  bool wholeValues = true;
};

// The pixel map seen through the orientation: load pixel (i, j) lies at current pixel
// (ax i + bx j + ox, ay i + by j + oy). Orientations are quarter turns and mirrors.
class LoadGrid {
 public:
  LoadGrid(const TPixelMap& map, const Matrix4& orientation);
  int Width() const { return width_; }  // of the image as loaded
  int Height() const { return height_; }
  double ValueAt(int i, int j) const;

 private:
  const TPixelMap& map_;
  int width_ = 0, height_ = 0;
  int ax_ = 1, bx_ = 0, ox_ = 0, ay_ = 0, by_ = 1, oy_ = 0;
};

// Pixels with x from trunc(smaller x) while x < larger x, y likewise (right and bottom edges
// left out).
RegionStatistics RectangleStatistics(const LoadGrid& grid, PointD p0, PointD p1);
// The ellipse in the box: for each whole a from trunc(-rx) while a < rx, and whole b from
// trunc(-w) while b < w, w = sqrt((1 - a^2/rx^2) ry^2), the point (cx + a, cy + b) counts when
// 0 < x < width and 0 < y < height (so column 0 and row 0 never count).
RegionStatistics EllipseStatistics(const LoadGrid& grid, PointD p0, PointD p1);
// The pixels enclosed by the closed spline through the points, with its outline, within the
// bounding box of the outline less its right and bottom edges. Fewer than three points count
// nothing.
RegionStatistics ClosedCurveStatistics(const LoadGrid& grid, const std::vector<PointD>& points);

// Areas in the image's squared unit.
double RectangleArea(PointD p0, PointD p1, double s1, double s2);
double EllipseArea(PointD p0, PointD p1, double s1, double s2);
double ClosedCurveArea(const RegionStatistics& stats, double s1, double s2);

// A value as the label shows it: whole numbers without decimals, others with two.
std::string ValueText(double v);
// The four lines of the statistics label: range, mean, deviation, area with its unit (the
// raised "2" of the squared unit is drawn after the last line).
std::vector<std::string> StatisticsLines(const RegionStatistics& stats, double area,
                                         const std::string& unit, const MeasureOptions& options);

}  // namespace lumora
