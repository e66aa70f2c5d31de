// Region statistics: the counting rules of the three region kinds, their labels, regions
// reaching past the image, and statistics that stay the same when the image is turned.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "image/DibDcm.h"
#include "measure/Factories.h"
#include "measure/MeasureFixtures.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

using test::MakeImage;

TEST(RegionStatistics, TwoByTwoRectangleAndItsLabel) {
  auto image = MakeImage(3, 3, {1, 2, 9, 3, 4, 9, 9, 9, 9}, {0.5, 2, " mm", "OT"});
  TBoxElement* box = AddRectRoi(*image, {2, 2}, {0, 0});  // the value 1 at its first corner
  EXPECT_FALSE(box->statsValid);
  box->ComputeStatistics();
  ASSERT_TRUE(box->statsValid);
  const RegionStatistics& s = box->statistics;
  EXPECT_EQ(s.pixelCount, 4);
  EXPECT_EQ(s.minimum, 1);
  EXPECT_EQ(s.maximum, 4);
  EXPECT_EQ(s.mean, 2);                        // 10 / 4, truncated
  EXPECT_DOUBLE_EQ(s.stdDev, std::sqrt(1.5));  // about the integer mean 2
  EXPECT_DOUBLE_EQ(box->Area(), 4.0);          // 2 * 0.5 * 2 * 2
  const std::vector<std::string> hungarian = {"Tartom\u00e1ny: 1 ... 4", "\u00c1tl.= 2", "s=  1.22",
                                              "Ter.=  4.00  mm"};
  EXPECT_EQ(box->StatisticsLabel(), hungarian);
  MeasureOptions english;
  english.english = true;
  test::OptionsScope scope(english);
  const std::vector<std::string> englishLines = {"Range: 1 ... 4", "Mean= 2", "s=  1.22",
                                                 "Area=  4.00  mm"};
  EXPECT_EQ(box->StatisticsLabel(), englishLines);
}

TEST(RegionStatistics, CountingRulesAtTheEdges) {
  // v(x, y) = 100 y + x: the minimum names the first column and row counted, the maximum
  // the last.
  auto image = MakeImage(10, 8, test::Values(10, 8, [](int x, int y) { return 100 * y + x; }));
  const struct {
    PointD p0, p1;
    int count;
    double minimum, maximum;
  } rectangles[] = {
      {{2, 3}, {5, 5}, 6, 302, 404},          // right and bottom edges left out
      {{-5, -5}, {3, 2}, 6, 0, 102},          // past the top-left corner
      {{8, 6}, {30, 30}, 4, 608, 709},        // past the bottom-right corner
      {{2.5, 3.5}, {4.5, 4.5}, 6, 302, 404},  // fractions: from trunc(x0) while x < x1
      {{20, 20}, {30, 30}, 0, 0, 0},
  };
  for (const auto& c : rectangles) {
    TBoxElement* e = AddRectRoi(*image, c.p0, c.p1);
    e->ComputeStatistics();
    EXPECT_EQ(e->statistics.pixelCount, c.count) << c.p0.x << "," << c.p0.y;
    EXPECT_EQ(e->statistics.minimum, c.minimum) << c.p0.x << "," << c.p0.y;
    EXPECT_EQ(e->statistics.maximum, c.maximum) << c.p0.x << "," << c.p0.y;
  }
  // Ellipses never count column 0 or row 0, not even where they cross them: those pixels
  // hold 1, all others 0.
  auto edges = MakeImage(10, 8, test::Values(10, 8, [](int x, int y) { return x == 0 || y == 0; }));
  const struct {
    PointD p0, p1;
    int count;
  } ellipses[] = {
      {{0, 2}, {6, 8}, 26},   // touching the left edge
      {{-2, 2}, {6, 8}, 24},  // across it: five points of column 0 left out
      {{2, 0}, {8, 6}, 25},   // touching the top edge
      {{-3, -3}, {5, 5}, 15},
  };
  for (const auto& c : ellipses) {
    TBoxElement* e = AddEllipseRoi(*edges, c.p0, c.p1);
    e->ComputeStatistics();
    EXPECT_EQ(e->statistics.pixelCount, c.count) << c.p0.x << "," << c.p0.y;
    EXPECT_EQ(e->statistics.maximum, 0) << c.p0.x << "," << c.p0.y;
  }
}

TEST(RegionStatistics, EllipseCountMatchesTheRuleWrittenOut) {
  auto image = MakeImage(40, 30);
  const struct {
    PointD p0, p1;
  } boxes[] = {
      {{5, 5}, {25, 19}}, {{0, 0}, {40, 30}}, {{-7, 3}, {12, 26}}, {{3.5, 2.25}, {20.75, 9.5}}};
  for (const auto& b : boxes) {
    TBoxElement* e = AddEllipseRoi(*image, b.p0, b.p1);
    e->ComputeStatistics();
    const double rx = (b.p1.x - b.p0.x) / 2, ry = (b.p1.y - b.p0.y) / 2;
    const double cx = (b.p0.x + b.p1.x) / 2, cy = (b.p0.y + b.p1.y) / 2;
    int expected = 0;
    for (int a = int(std::trunc(-rx)); a < rx; ++a) {
      const double w = std::sqrt((1 - (double(a) * a) / (rx * rx)) * (ry * ry));
      for (int v = int(std::trunc(-w)); v < w; ++v)
        expected += 0 < cx + a && cx + a < 40 && 0 < cy + v && cy + v < 30;
    }
    EXPECT_EQ(e->statistics.pixelCount, expected) << b.p0.x << "," << b.p0.y;
  }
}

TEST(RegionStatistics, ClosedCurves) {
  auto image = MakeImage(64, 48, test::Values(64, 48, [](int x, int) { return x; }));
  // Fewer than three points make no region.
  TPointListElement* two = AddSplineRoi(*image, {{3, 3}, {20, 20}});
  two->ComputeStatistics();
  EXPECT_EQ(two->statistics.pixelCount, 0);
  // A curve around the whole image, reaching far past it, counts every pixel once.
  TPointListElement* around =
      AddSplineRoi(*image, {{-1e6, -1e6}, {1e6, -1e6}, {1e6, 1e6}, {-1e6, 1e6}});
  around->ComputeStatistics();
  EXPECT_EQ(around->statistics.pixelCount, 64 * 48);
  EXPECT_EQ(around->statistics.minimum, 0);
  EXPECT_EQ(around->statistics.maximum, 63);
  // Eight points on a circle of radius 15: the curve stays within a fraction of a pixel of
  // the circle, so the count lies between the areas of circles a pixel and a half smaller
  // and larger; the mean of v = x is the centre's column.
  std::vector<PointD> ring;
  for (int k = 0; k < 8; ++k)
    ring.push_back({30 + 15 * std::cos(k * std::numbers::pi / 4),
                    24 + 15 * std::sin(k * std::numbers::pi / 4)});
  TPointListElement* circle = AddSplineRoi(*image, ring);
  circle->ComputeStatistics();
  const int n = circle->statistics.pixelCount;
  EXPECT_GT(n, int(std::numbers::pi * 13.5 * 13.5));
  EXPECT_LT(n, int(std::numbers::pi * 16.5 * 16.5));
  EXPECT_NEAR(circle->statistics.mean, 30, 1.0);
  EXPECT_DOUBLE_EQ(circle->Area(), n);
  // Points that are not numbers make no region.
  TPointListElement* broken = AddSplineRoi(*image, {{3, 3}, {NAN, 20}, {20, 3}});
  broken->ComputeStatistics();
  EXPECT_EQ(broken->statistics.pixelCount, 0);
  TBoxElement* box = AddEllipseRoi(*image, {NAN, 3}, {20, 20});
  box->ComputeStatistics();
  EXPECT_EQ(box->statistics.pixelCount, 0);
  // Adding a point invalidates the statistics.
  circle->AddPoint(30, 5);
  EXPECT_FALSE(circle->statsValid);
}

// Values near the ends of the double range (a slope of 1e308 on whole stored values, or
// floating-point samples as large) overflow sums of their squares: the statistics are still
// numbers, and samples that are not numbers are left out.
TEST(RegionStatistics, ValuesAtTheEndsOfTheRangeGiveNumbers) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double slope;
    std::vector<double> exact;  // the values themselves, when not stored x slope
    int count;
    double mean, stdDev;
  } cases[] = {
      {1e308, {}, 4, 1e308, 0},
      {-1e308, {}, 4, -1e308, 0},
      {1, {1e308, -1e308, 1e308, -1e308}, 4, 0, 1e308},
      {1, {-1e308, -1e308, 0, 0}, 4, -5e307, 5e307},
      {1, {kInf, std::nan(""), 3, 5}, 2, 4, 1},
  };
  for (const auto& c : cases) {
    auto image = MakeImage(2, 2, {1, 1, 1, 1});
    auto& map = static_cast<TPixelMap16&>(*image->pixelMap);
    map.SetModalityTransform(c.slope, 0);
    if (!c.exact.empty()) map.SetExactValues(c.exact);
    TBoxElement* box = AddRectRoi(*image, {0, 0}, {2, 2});
    box->ComputeStatistics();
    const RegionStatistics& s = box->statistics;
    EXPECT_EQ(s.pixelCount, c.count) << c.slope;
    EXPECT_DOUBLE_EQ(s.mean, c.mean) << c.slope;
    ASSERT_TRUE(std::isfinite(s.stdDev)) << c.slope;
    EXPECT_NEAR(s.stdDev, c.stdDev, c.stdDev * 1e-12) << c.slope;
  }
}

// The same regions on a real CT image as loaded and after every turn and mirror the viewer
// offers: each region counts the same pixels, so its statistics stay the same.
TEST(RegionStatistics, TurnedAndMirroredImagesMeasureTheSamePixels) {
  const auto file = test::PydicomFile("CT_small.dcm");
  if (file.empty()) GTEST_SKIP() << "pydicom's CT_small.dcm not found";
  TDibDcm image;
  ASSERT_EQ(image.Load(file.string(), 0, true), 0);
  TBoxElement* rect = AddRectRoi(image, {10, 20}, {70, 50});
  TBoxElement* ellipse = AddEllipseRoi(image, {0, 30}, {90, 100});
  TPointListElement* curve = AddSplineRoi(image, {{20, 20}, {100, 30}, {80, 110}, {25, 90}});
  const auto measure = [&] {
    std::vector<RegionStatistics> out;
    for (TMeasureElement* e : std::initializer_list<TMeasureElement*>{rect, ellipse, curve}) {
      e->ComputeStatistics();
      out.push_back(e->statistics);
    }
    return out;
  };
  const std::vector<RegionStatistics> before = measure();
  const int corner = image.pixelMap->PixelAt(0, 0);
  const struct {
    const char* name;
    void (TDibBase::*turn)();
  } turns[] = {{"clockwise", &TDibBase::RotateClockwise},
               {"mirrored", &TDibBase::FlipHorizontal},
               {"upside down", &TDibBase::FlipVertical},
               {"counter-clockwise", &TDibBase::RotateCounterClockwise},
               {"counter-clockwise again", &TDibBase::RotateCounterClockwise}};
  bool moved = false;
  for (const auto& t : turns) {
    (image.*t.turn)();
    moved = moved || image.pixelMap->PixelAt(0, 0) != corner;
    const std::vector<RegionStatistics> after = measure();
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].pixelCount, before[i].pixelCount) << t.name << " region " << i;
      EXPECT_EQ(after[i].minimum, before[i].minimum) << t.name << " region " << i;
      EXPECT_EQ(after[i].maximum, before[i].maximum) << t.name << " region " << i;
      EXPECT_EQ(after[i].mean, before[i].mean) << t.name << " region " << i;
      EXPECT_NEAR(after[i].stdDev, before[i].stdDev, 1e-9) << t.name << " region " << i;
    }
  }
  EXPECT_TRUE(moved) << "the turns did not move the pixels";
  EXPECT_GT(before[0].pixelCount, 0);
}

}  // namespace
}  // namespace lumora
