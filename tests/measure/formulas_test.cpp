// Lengths, angles, Cobb constructions, texts and the factories' refusals, through the
// elements the factories make.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "measure/Factories.h"
#include "measure/MeasureFixtures.h"
#include "measure/Spline.h"

namespace lumora {
namespace {

using test::MakeImage;
using test::OptionsScope;

// Every case measures from (10,10) to (13,14), a step of 3 columns and 4 rows on a 4x4 image; a
// length needs no pixels, so points outside the image are fine. With spacing 0.5 the 5-pixel
// length reads 2.50 mm, and halves to 1.25 when the duplication option matches the modality. In
// the CR case spacing1 = 1 scales the 3 columns and spacing2 = 2 the 4 rows, giving sqrt(3^2 +
// 8^2) = 8.54.
TEST(MeasureFormulas, LengthsFollowSpacingUnitAndLengthFactor) {
  const struct {
    const char* modality;
    double s1, s2;
    const char* unit;
    bool mrDup, ctDup;
    GraphicKind kind;
    const char* label;
  } cases[] = {
      {"OT", 0.5, 0.5, " mm", false, false, kDistance, "2.50 mm"},
      {"MR", 0.5, 0.5, " mm", true, false, kDistance, "1.25 mm"},
      {"MR", 0.5, 0.5, " mm", false, true, kDistance, "2.50 mm"},  // the CT option only
      {"CT", 0.5, 0.5, " mm", false, true, kDistance, "1.25 mm"},
      {"MRI", 0.5, 0.5, " mm", true, true, kDistance, "2.50 mm"},   // exactly "MR" only
      {"CR", 1.0, 2.0, " mm", false, false, kDistance, "8.54 mm"},  // sqrt(3^2 + 8^2)
      {"", 0.0, 0.0, "", false, false, kDistance, "5.00 pixel"},    // no spacing, no unit
      {"XA", 0.25, 0.25, " cm", false, false, kDistance, "1.25 cm"},
      {"CR", 1.0, 0.5, " mm", false, false, kPelvisHeight, "2.00 mm"},  // vertical only
      {"MR", 1.0, 0.5, " mm", true, false, kPelvisHeight, "1.00 mm"},
  };
  // Each case gets its own scope, so its options are reset before the next case sets its own.
  for (const auto& c : cases) {
    MeasureOptions o;
    o.mrPixelDup = c.mrDup;
    o.ctPixelDup = c.ctDup;
    OptionsScope scope(o);
    auto image = MakeImage(4, 4, {}, {c.s1, c.s2, c.unit, c.modality});
    // The pelvis height counts only the 4-row vertical step: 4 x 0.5 = 2.00 mm, halved to 1.00 by
    // the MR option.
    const TLineElement* e = c.kind == kDistance ? AddDistance(*image, {10, 10}, {13, 14})
                                                : AddPelvisHeight(*image, {10, 10}, {13, 14});
    EXPECT_EQ(e->Label(), c.label) << c.modality << " " << c.s1 << " " << c.s2;
  }
}

// The first point is the vertex. For arms (10,0) and (-10,1) the angle is 180 - atan(1/10) = 180 -
// 5.71 = 174.29 degrees; values below 10 are padded with a leading space. For a cross angle the
// first number is 180 minus the angle between the two drawn directions, and the bracketed one is
// that angle: directions (10,0) and (10,10) give 135.00 (45.00).
TEST(MeasureFormulas, AngleKinds) {
  auto image = MakeImage(4, 4);
  const struct {
    GraphicKind kind;
    PointD p[4];
    const char* label;
  } cases[] = {
      {kAngle, {{0, 0}, {10, 0}, {0, 10}}, "90.00\u00b0"},
      {kAngle, {{0, 0}, {10, 0}, {-10, 1}}, "174.29\u00b0"},
      {kAngle, {{0, 0}, {-10, 1}, {10, 0}}, "174.29\u00b0"},  // arms swapped: the same angle
      {kAngle, {{0, 0}, {10, 0}, {10, -10}}, "45.00\u00b0"},
      {kAngle, {{5, 5}, {10, 5}, {0, 5}}, "180.00\u00b0"},
      {kAngle, {{5, 5}, {10, 5}, {20, 5}}, " 0.00\u00b0"},
      // Parallel lines drawn in opposite directions, then in the same direction.
      {kCrossAngle, {{0, 0}, {10, 0}, {10, 5}, {0, 5}}, " 0.00\u00b0 (180.00\u00b0)"},
      {kCrossAngle, {{0, 0}, {10, 0}, {0, 5}, {10, 5}}, "180.00\u00b0 ( 0.00\u00b0)"},
      {kCrossAngle, {{0, 0}, {10, 0}, {3, -5}, {3, 5}}, "90.00\u00b0 (90.00\u00b0)"},
      {kCrossAngle, {{0, 0}, {10, 10}, {0, 10}, {10, 0}}, "90.00\u00b0 (90.00\u00b0)"},
      {kCrossAngle, {{0, 0}, {10, 0}, {0, 0}, {10, 10}}, "135.00\u00b0 (45.00\u00b0)"},
  };
  // All cases add to the same image; every case here has non-zero arms, so each factory call must
  // return an element.
  for (const auto& c : cases) {
    const TAngleElement* e = c.kind == kAngle
                                 ? AddAngle(*image, c.p[0], c.p[1], c.p[2])
                                 : AddCrossAngle(*image, c.p[0], c.p[1], c.p[2], c.p[3]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Label(), c.label)
        << c.p[1].x << "," << c.p[1].y << " " << c.p[2].x << "," << c.p[2].y;
  }
}

// An arm of zero length in both coordinates is refused with nullptr, and the count shows that
// nothing was added to the image.
TEST(MeasureFormulas, DegenerateAnglesAreRefusedAndEditedOnesShowNoValue) {
  auto image = MakeImage(4, 4);
  EXPECT_EQ(AddAngle(*image, {1, 1}, {1, 1}, {5, 5}), nullptr);
  EXPECT_EQ(AddAngle(*image, {1, 1}, {5, 5}, {1, 1}), nullptr);
  EXPECT_EQ(AddCrossAngle(*image, {1, 1}, {1, 1}, {5, 5}, {6, 6}), nullptr);
  EXPECT_EQ(AddCrossAngle(*image, {1, 1}, {2, 2}, {5, 5}, {5, 5}), nullptr);
  EXPECT_EQ(image->CountGraphElements(kAngle) + image->CountGraphElements(kCrossAngle), 0);
  // A zero-length arm in one coordinate only is a real arm.
  TAngleElement* e = AddAngle(*image, {1, 1}, {1, 9}, {9, 1});
  ASSERT_NE(e, nullptr);
  // The hit at (1,9) must pick the handle of that arm's end, which MoveHandle then drags.
  ASSERT_TRUE(e->HitTest(1, 9, 0));
  e->MoveHandle(1, 1);  // drags the arm end onto the vertex
  EXPECT_FALSE(e->Value().has_value());
  EXPECT_EQ(e->Label(), "");
}

// Consecutive point pairs make the segments, which are sorted by the y of their middles: 50, 11
// and 85 become 11, 50, 85.
TEST(MeasureFormulas, CobbKeepsSegmentsSortedAndMeasuresTheAcuteAngle) {
  auto image = MakeImage(4, 4);
  const TSegmentElement* cobb =
      AddCobb(*image, {{0, 50}, {10, 50}, {0, 10}, {10, 12}, {0, 90}, {10, 80}, {99, 99}});
  ASSERT_EQ(cobb->segments.size(), 3u);  // the odd last point is left out
  // A trailing unpaired point makes no segment, so three segments remain.
  const double mids[] = {11, 50, 85};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(cobb->segments[i].Mid().y, mids[i]) << i;

  // Lines at 100 degrees to each other read 80 degrees, whichever way they were drawn.
  const double c = 10 * std::cos(100 * std::numbers::pi / 180),
               s = 10 * std::sin(100 * std::numbers::pi / 180);
  const struct {
    std::vector<PointD> points;
    double degrees;
  } cases[] = {
      {{{0, 0}, {10, 0}, {0, 20}, {c, 20 + s}}, 80},
      {{{10, 0}, {0, 0}, {c, 20 + s}, {0, 20}}, 80},
      {{{0, 0}, {10, 0}, {0, 20}, {10, 20}}, 0},
      {{{0, 0}, {10, 0}, {5, 15}, {5, 25}}, 90},
      {{{0, 0}, {10, 10}, {0, 20}, {10, 30}, {0, 45}, {10, 35}}, 0},  // then 90
  };
  // Each angle is the acute angle between neighbouring segments; the last case has three segments,
  // giving 0 between the first two parallel ones and then 90 between directions (10,10) and
  // (10,-10).
  for (const auto& k : cases) {
    const std::vector<double> angles = AddCobb(*image, k.points)->CobbAngles();
    ASSERT_FALSE(angles.empty());
    EXPECT_NEAR(angles[0], k.degrees, 1e-9);
    // Comparing the texts as well checks that a value within 1e-9 still prints the same.
    EXPECT_EQ(AngleText(angles[0]), AngleText(k.degrees));
  }
  EXPECT_NEAR(AddCobb(*image, cases[4].points)->CobbAngles().at(1), 90, 1e-9);
  // A zero-length segment ends the angles.
  EXPECT_TRUE(AddCobb(*image, {{0, 0}, {0, 0}, {0, 20}, {10, 20}})->CobbAngles().empty());
}

// The length is 50 pixels, the distance from (0,0) to N's middle (30,40), times the 0.5 spacing,
// giving 25; a last argument of 0.5 halves it again to 12.5.
TEST(MeasureFormulas, GoniometryLengthAndAngle) {
  // C centred at (0, 0); E along the x axis; M's middle above E at x = 20; N's middle at (30, 40).
  const std::array<PointD, 8> p = {PointD{0, 0}, {5, 0},   {10, 60}, {50, 60},
                                   {15, 20},     {25, 20}, {30, 35}, {30, 45}};
  EXPECT_DOUBLE_EQ(GoniometryLength(p, 0.5, 0.5, 1.0), 25.0);
  EXPECT_DOUBLE_EQ(GoniometryLength(p, 0.5, 0.5, 0.5), 12.5);
  const GoniometryFigure g = Goniometry(p);
  EXPECT_DOUBLE_EQ(g.foot.x, 20);
  EXPECT_DOUBLE_EQ(g.foot.y, 60);
  // At the foot (20, 60): towards C (-20, -60) and towards N (10, -20).
  const double between =
      std::acos((-20 * 10 + -60 * -20) / (std::hypot(20, 60) * std::hypot(10, 20)));
  ASSERT_TRUE(g.angle.has_value());
  EXPECT_NEAR(*g.angle, 180 - between * 180 / std::numbers::pi, 1e-9);
}

// A backslash ends a line unless it is the text's last character, which stays in the line. Two
// backslashes in a row give an empty line between them, and an empty text gives one empty line.
TEST(MeasureFormulas, SetTextBreaksAtBackslashesButTheLast) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"A\\B", {"A", "B"}},
      {"A\\", {"A\\"}},
      {"\\A", {"", "A"}},
      {"A\\\\B", {"A", "", "B"}},
      {"left\\right\\", {"left", "right\\"}},
      {"", {""}},
  };
  auto image = MakeImage(4, 4);
  for (const auto& c : cases) EXPECT_EQ(AddText(*image, 3, 4, c.text)->lines, c.lines) << c.text;
}

// A second shutter of a kind already on the image is refused with nullptr, and the count stays 1.
TEST(MeasureFactories, OneShutterOfEachKindAndSortedBoxes) {
  auto image = MakeImage(4, 4);
  ASSERT_NE(AddRectShutter(*image, {9, 8}, {1, 2}), nullptr);
  EXPECT_EQ(AddRectShutter(*image, {0, 0}, {3, 3}), nullptr);
  ASSERT_NE(AddCircleShutter(*image, {5, 5}, 4), nullptr);
  EXPECT_EQ(AddCircleShutter(*image, {2, 2}, 1), nullptr);
  EXPECT_EQ(image->CountGraphElements(kRectShutter), 1);
  EXPECT_EQ(image->CountGraphElements(kCircleShutter), 1);

  // Box corners are sorted so that pts[0] holds the smaller x and y.
  const TBoxElement* box = AddRectRoi(*image, {9, 2}, {1, 8});
  EXPECT_EQ(box->pts[0].x, 1);
  EXPECT_EQ(box->pts[0].y, 2);
  EXPECT_EQ(box->pts[1].x, 9);
  EXPECT_EQ(box->pts[1].y, 8);
  // The ellipse spans the four points' bounding box with fractions dropped: x from 0.9 to 8.2
  // gives 0 to 8, y from 1.2 to 9.9 gives 1 to 9.
  const TBoxElement* four =
      AddEllipseRoiAround(*image, {{{3.7, 9.9}, {8.2, 4.5}, {5.5, 1.2}, {0.9, 6.6}}});
  EXPECT_EQ(four->pts[0].x, 0);
  EXPECT_EQ(four->pts[0].y, 1);
  EXPECT_EQ(four->pts[1].x, 8);
  EXPECT_EQ(four->pts[1].y, 9);
  // The radius is the distance from centre to rim point: a 3-4-5 triangle gives 5.
  EXPECT_DOUBLE_EQ(AddCircle(*image, {1, 1}, {4, 5})->radius, 5);
}

TEST(MeasureFactories, PelvicFromSixPointsAndFromTheTextForm) {
  auto image = MakeImage(4, 4);
  const TPelvicElement* six =
      AddPelvic(*image, {{{0, 0}, {10, 5}, {3, 20}, {8, 20}, {0, 32}, {0, 27}}});
  EXPECT_DOUBLE_EQ(six->radius1, 12);
  EXPECT_DOUBLE_EQ(six->radius2, 7);
  // With these inputs the figure is rebuilt: the first two points come back in x order, the third
  // moves to y 52, the fourth to y 52, and both radii become 40.
  const TPelvicElement* none = AddPelvic(*image, {30, 12}, {10, 4}, {0, 50}, {60, 50}, 9, 9);
  EXPECT_EQ(none->pts[0].x, 10);
  EXPECT_EQ(none->pts[0].y, 4);
  EXPECT_EQ(none->pts[1].x, 30);
  EXPECT_EQ(none->pts[1].y, 12);
  EXPECT_EQ(none->pts[2].x, 30);
  EXPECT_EQ(none->pts[2].y, 52);
  EXPECT_EQ(none->pts[3].y, 52);
  EXPECT_EQ(none->radius1, 40);
  EXPECT_EQ(none->radius2, 40);
  // This call, which differs in the third point's x and the second radius, keeps the points and
  // radii it was given.
  const TPelvicElement* kept = AddPelvic(*image, {30, 12}, {10, 4}, {5, 50}, {60, 50}, 9, 11);
  EXPECT_EQ(kept->pts[0].x, 30);
  EXPECT_EQ(kept->pts[2].x, 5);
  EXPECT_EQ(kept->radius2, 11);
}

// An ordinal counts only elements of the same kind on the same image: the distance in between is
// skipped, so the second goniometry is 2. A clone added to another image is numbered afresh on
// that image and points to it.
TEST(MeasureFactories, OrdinalsCountTheKindAndFollowTheImage) {
  auto image = MakeImage(4, 4), other = MakeImage(4, 4);
  AddGoniometry(*image, {});
  AddDistance(*image, {0, 0}, {1, 1});
  const TSegmentElement* second = AddGoniometry(*image, {});
  EXPECT_EQ(second->ordinal, 2);
  other->AddGraphElement(second->Clone());
  const auto* copy = dynamic_cast<const TMeasureElement*>(other->Graphics().back().second.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ordinal, 1);
  EXPECT_EQ(copy->image, other.get());
}

// The tangents must satisfy the periodic system 2 d[i-1] + 8 d[i] + 2 d[i+1] = 6 (p[i+1] - p[i-1])
// in both coordinates, with indices taken modulo n.
TEST(MeasureSpline, TangentsSolveThePeriodicSystemAndTheCurvePassesThroughThePoints) {
  const std::vector<PointD> p = {{0, 0}, {40, 5}, {55, 30}, {20, 60}, {-10, 35}, {3, 17}, {8, 9}};
  const std::vector<PointD> d = SplineTangents(p);
  const std::size_t n = p.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Adding n before subtracting 1 stops the unsigned index from wrapping at i = 0.
    const PointD prev = d[(i + n - 1) % n], next = d[(i + 1) % n];
    EXPECT_NEAR(8 * d[i].x + 2 * prev.x + 2 * next.x, 6 * (p[(i + 1) % n].x - p[(i + n - 1) % n].x),
                1e-9);
    EXPECT_NEAR(8 * d[i].y + 2 * prev.y + 2 * next.y, 6 * (p[(i + 1) % n].y - p[(i + n - 1) % n].y),
                1e-9);
  }
  std::vector<PointD> closed, open;
  SampleSpline(p, true, closed);
  SampleSpline(p, false, open);
  // Each span gives 11 samples: a closed curve has n spans, an open one n - 1.
  EXPECT_EQ(closed.size(), n * 11);
  EXPECT_EQ(open.size(), (n - 1) * 11);
  // Sample i * 11 starts span i and must lie on point i.
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(closed[i * 11].x, p[i].x, 1e-12);
    EXPECT_NEAR(closed[i * 11].y, p[i].y, 1e-12);
  }
  EXPECT_NEAR(closed.back().x, p[0].x, 1e-12);  // the closing span ends where the curve began
}

}  // namespace
}  // namespace lumora
