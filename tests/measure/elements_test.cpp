// Graphic elements as the viewer meets them: hit tests and their handle priorities, edits
// by handle, and drawing on a cell bitmap in the colour and monochrome styles.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <functional>

#include "measure/Factories.h"
#include "measure/MeasureFixtures.h"

namespace lumora {
namespace {

using test::MakeImage;
using test::OptionsScope;

MeasureOptions Snap(int distance) {
  MeasureOptions o;
  o.snapDistance = distance;
  return o;
}

TEST(GraphicHitTest, BoxHandlesEdgesThenCornersThenCentre) {
  auto image = MakeImage(200, 200);
  TBoxElement* box = AddRectRoi(*image, {110, 70}, {10, 10});  // centre (60, 40)
  const struct {
    double x, y;
    int snap;
    int handle;  // -1: not hit
  } cases[] = {
      {60, 12, 10, 2},  {12, 40, 10, 3},    {60, 68, 10, 4},   {108, 40, 10, 5},  // edges
      {12, 12, 10, 0},  {108, 68, 10, 1},   {12, 68, 10, 6},   {108, 12, 10, 7},  // corners win
      {62, 42, 10, 8},  {200, 200, 10, -1}, {60, 40.5, 10, 8}, {60, 14, 3, -1},
      {60, 14, 266, 2},  // the snap distance is read as a byte: 266 is 10
  };
  for (const auto& c : cases) {
    OptionsScope scope(Snap(c.snap));
    const bool hit = box->HitTest(c.x, c.y, 0);
    EXPECT_EQ(hit, c.handle >= 0) << c.x << "," << c.y;
    EXPECT_EQ(box->Selected(), hit);
    if (hit) {
      EXPECT_EQ(box->handle, c.handle) << c.x << "," << c.y;
    }
  }
}

TEST(GraphicHitTest, CirclesLinesPelvicAndSegments) {
  MeasureOptions mr;
  mr.mrPixelDup = true;
  OptionsScope scope(mr);
  auto image = MakeImage(200, 200, {}, {1, 1, " mm", "MR"});
  TCircleElement* circle = AddCircle(*image, {50, 50}, {70, 50});  // radius 20
  // The centre grabs within twice the snap distance; the rim is found at the pointer's
  // distance times the length factor (0.5 here).
  EXPECT_TRUE(circle->HitTest(55, 62, 0));
  EXPECT_EQ(circle->handle, 0);
  EXPECT_FALSE(circle->HitTest(70, 50, 0));  // on the drawn rim, but 10 from it after the factor
  EXPECT_FALSE(circle->HitTest(150, 50, 0));
  EXPECT_TRUE(circle->HitTest(90, 50, 0));
  EXPECT_EQ(circle->handle, 1);
  circle->MoveHandle(100, 50);
  EXPECT_DOUBLE_EQ(circle->radius, 25);

  TLineElement* vertical = AddVerticalCrossLine(*image, 30);
  EXPECT_EQ(vertical->pts[1].y, 200);
  EXPECT_TRUE(vertical->HitTest(35, 180, 0));
  vertical->MoveHandle(44, 3);
  EXPECT_EQ(vertical->pts[0].x, 44);
  EXPECT_EQ(vertical->pts[1].x, 44);
  EXPECT_EQ(vertical->pts[0].y, 0);

  // Pelvic: the circle rims win over the points.
  TPelvicElement* pelvic = AddPelvic(*image, {10, 10}, {100, 20}, {40, 100}, {80, 100}, 10, 30);
  EXPECT_TRUE(pelvic->HitTest(40, 100, 0));
  EXPECT_EQ(pelvic->handle, 2);
  EXPECT_TRUE(pelvic->HitTest(80, 160, 0));  // 60 pixels, 30 after the factor
  EXPECT_EQ(pelvic->handle, 5);

  // Goniometry: the rim of C's circle grabs C's second point; handle 0 moves C whole.
  TSegmentElement* gonio = AddGoniometry(
      *image, {{100, 100}, {140, 100}, {0, 0}, {9, 0}, {0, 50}, {9, 50}, {0, 90}, {9, 90}});
  EXPECT_FALSE(gonio->HitTest(100, 180, 0));  // 40 beyond the rim, 20 after the factor
  EXPECT_TRUE(gonio->HitTest(100, 140, 0));   // on the rim
  EXPECT_EQ(gonio->handle, 1);
  ASSERT_TRUE(gonio->HitTest(101, 101, 0));
  EXPECT_EQ(gonio->handle, 0);
  gonio->MoveHandle(150, 120);
  EXPECT_EQ(gonio->segments[0].a.x, 150);
  EXPECT_EQ(gonio->segments[0].b.x, 190);
  EXPECT_EQ(gonio->segments[0].b.y, 120);

  TSegmentElement* cobb = AddCobb(*image, {{0, 50}, {10, 50}, {0, 10}, {10, 12}});
  ASSERT_TRUE(cobb->HitTest(9, 49, 0));  // the second point of the lower segment
  EXPECT_EQ(cobb->handle, 3);
  cobb->MoveHandle(20, 60);
  EXPECT_EQ(cobb->segments[1].b.x, 20);
}

TEST(GraphicEditing, ElementsNearThePointerAreAllSelectedAndMoveTogether) {
  auto image = MakeImage(100, 100);
  EXPECT_FALSE(image->HitTestGraphElements(5, 5, 0));  // no elements
  TLineElement* a = AddDistance(*image, {20, 20}, {60, 20});
  TLineElement* b = AddDistance(*image, {22, 22}, {22, 80});
  TLineElement* far = AddDistance(*image, {90, 90}, {95, 95});
  ASSERT_TRUE(image->HitTestGraphElements(21, 21, 0));
  EXPECT_TRUE(a->Selected());
  EXPECT_TRUE(b->Selected());
  EXPECT_FALSE(far->Selected());
  image->MoveSelectedGraphElements(30, 31);
  EXPECT_EQ(a->pts[0].x, 30);
  EXPECT_EQ(b->pts[0].y, 31);
  EXPECT_EQ(far->pts[0].x, 90);
  EXPECT_FALSE(image->HitTestGraphElements(0, 99, 0));
  EXPECT_FALSE(a->Selected());
}

TEST(GraphicEditing, ABoxDraggedPastItsOppositeCornerMeasuresTheSortedBox) {
  OptionsScope scope(Snap(2));
  auto image = MakeImage(20, 20, test::Values(20, 20, [](int x, int y) { return x * y; }));
  TBoxElement* dragged = AddRectRoi(*image, {2, 3}, {6, 9});
  TBoxElement* sorted = AddRectRoi(*image, {6, 9}, {12, 15});
  ASSERT_TRUE(dragged->HitTest(2, 3, 0));
  EXPECT_EQ(dragged->handle, 0);
  dragged->ComputeStatistics();
  dragged->MoveHandle(12, 15);  // the top-left corner, beyond the bottom-right
  EXPECT_FALSE(dragged->statsValid);
  dragged->ComputeStatistics();
  sorted->ComputeStatistics();
  EXPECT_EQ(dragged->statistics.pixelCount, 36);
  EXPECT_EQ(dragged->statistics.pixelCount, sorted->statistics.pixelCount);
  EXPECT_EQ(dragged->statistics.mean, sorted->statistics.mean);
  EXPECT_EQ(dragged->Area(), sorted->Area());
  // The centre handle moves the box and keeps its size.
  ASSERT_TRUE(sorted->HitTest(9, 12, 0));
  EXPECT_EQ(sorted->handle, 8);
  sorted->MoveHandle(4, 5);
  EXPECT_EQ(sorted->pts[0].x, 1);
  EXPECT_EQ(sorted->pts[0].y, 2);
  EXPECT_EQ(sorted->pts[1].x, 7);
  EXPECT_EQ(sorted->pts[1].y, 8);
}

// ---- drawing ----

// The one application of the drawing tests (text needs fonts), on the offscreen platform;
// deleted when the tests end, before the static objects it still uses go.
QGuiApplication*& AppInstance() {
  static QGuiApplication* app = nullptr;
  return app;
}

class AppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete AppInstance();
    AppInstance() = nullptr;
  }
};
const auto* const kAppEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "elements_test";
  static char* argv[] = {name, nullptr};
  if (!AppInstance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    AppInstance() = new QGuiApplication(argc, argv);
  }
  return *AppInstance();
}

class GraphicDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    bitmap_.Resize(120, 100);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 120; ++x) bitmap_.SetPixel(x, y, 128, 128, 128);
    view_.source = {0, 0, 120, 100};
    view_.imageHeight = 100;
  }
  bool Is(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    const std::uint8_t* p = bitmap_.Pixel(x, y);
    return p[2] == r && p[1] == g && p[0] == b;
  }
  int Count(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    int n = 0;
    for (int y = 0; y < bitmap_.Height(); ++y)
      for (int x = 0; x < bitmap_.Width(); ++x) n += Is(x, y, r, g, b);
    return n;
  }
  Bitmap24 bitmap_;
  ViewMapping view_;
};

TEST_F(GraphicDrawing, ColourStyleAndTheStatisticsLabelOnlyWhileNotSelected) {
  auto image = MakeImage(120, 100);
  TBoxElement* roi = AddRectRoi(*image, {10, 10}, {60, 40});
  roi->Draw(bitmap_, view_);
  EXPECT_TRUE(roi->statsValid);
  EXPECT_TRUE(Is(30, 10, 0, 255, 255));  // aqua outline
  EXPECT_GT(Count(255, 255, 0), 0);      // a yellow label
  EXPECT_EQ(Count(0, 255, 0), 0);
  SetUp();
  ASSERT_TRUE(roi->HitTest(10, 10, 0));
  roi->Draw(bitmap_, view_);
  EXPECT_TRUE(Is(30, 10, 0, 255, 0));  // lime when selected
  EXPECT_EQ(Count(255, 255, 0), 0);    // and no label
}

TEST_F(GraphicDrawing, MonochromeSelectedLineIsDashDotWhiteWithBlackEdges) {
  MeasureOptions mono;
  mono.colorDisplay = false;
  OptionsScope scope(mono);
  auto image = MakeImage(120, 100);
  TLineElement* line = AddBaseLine(*image, {10, 20}, {90, 20});
  line->Draw(bitmap_, view_);
  for (int x = 10; x <= 90; ++x)
    ASSERT_TRUE(Is(x, 20, 255, 255, 255)) << x;  // solid when not selected
  SetUp();
  ASSERT_TRUE(line->HitTest(10, 20, 0));
  line->Draw(bitmap_, view_);
  int white = 0, gaps = 0;
  for (int x = 10; x <= 90; ++x) {
    white += Is(x, 20, 255, 255, 255);
    gaps += Is(x, 20, 128, 128, 128);
    EXPECT_TRUE(Is(x, 19, 0, 0, 0) && Is(x, 21, 0, 0, 0)) << x;
  }
  EXPECT_GT(white, 20);
  EXPECT_GT(gaps, 10);
}

// A damaged file can put an end point billions of pixels away: the line still draws its
// visible part, in finite time, with no undefined conversion (the sanitizer build checks).
TEST_F(GraphicDrawing, LineToAFarAwayPointDrawsItsVisiblePart) {
  MeasureOptions mono;
  mono.colorDisplay = false;
  OptionsScope scope(mono);
  auto image = MakeImage(120, 100);
  for (const PointD far : {PointD{3e10, 20}, PointD{-3e10, 20}, PointD{1e300, 20}}) {
    SetUp();
    TLineElement* line = AddBaseLine(*image, {60, 20}, far);
    line->Draw(bitmap_, view_);
    const int from = far.x > 0 ? 60 : 0, to = far.x > 0 ? 119 : 60;
    for (int x = from; x <= to; ++x) ASSERT_TRUE(Is(x, 20, 255, 255, 255)) << far.x << " " << x;
  }
}

TEST_F(GraphicDrawing, PolygonOfOnePointIsACrossOfTwoALine) {
  auto image = MakeImage(120, 100);
  TPointListElement* polygon = AddSplineRoi(*image, {{50, 50}});
  polygon->Draw(bitmap_, view_);
  for (const auto& [x, y] : {std::pair{40, 50}, {43, 50}, {54, 50}, {60, 50}, {50, 40}, {50, 60}})
    EXPECT_TRUE(Is(x, y, 0, 255, 255)) << x << "," << y;
  for (const auto& [x, y] : {std::pair{50, 50}, {48, 50}, {53, 50}, {50, 52}, {39, 50}})
    EXPECT_TRUE(Is(x, y, 128, 128, 128)) << x << "," << y;
  polygon->AddPoint(80, 50);
  SetUp();
  polygon->Draw(bitmap_, view_);
  for (int x = 50; x <= 80; ++x) EXPECT_TRUE(Is(x, 50, 0, 255, 255)) << x;
}

TEST_F(GraphicDrawing, ShutterBlackensOutsideItsBoxAndTheAngleKeepsItsText) {
  auto image = MakeImage(120, 100);
  ASSERT_NE(AddRectShutter(*image, {20, 30}, {70, 60}), nullptr);
  image->ClearGraphElements();
  TBoxElement* shutter = AddRectShutter(*image, {20, 30}, {70, 60});
  ASSERT_NE(shutter, nullptr);  // allowed again once the list is cleared
  shutter->Draw(bitmap_, view_);
  EXPECT_TRUE(Is(5, 5, 0, 0, 0));
  EXPECT_TRUE(Is(100, 45, 0, 0, 0));
  EXPECT_TRUE(Is(45, 80, 0, 0, 0));
  EXPECT_TRUE(Is(45, 45, 128, 128, 128));
  TAngleElement* angle = AddAngle(*image, {40, 45}, {60, 45}, {40, 35});
  angle->Draw(bitmap_, view_);
  EXPECT_EQ(angle->lines, std::vector<std::string>{"90.00\u00b0"});
}

// In the monochrome style every region's statistics label sits on a black backing: the
// rectangle's below right of its top-left corner, the polygon's below right of its last point.
TEST_F(GraphicDrawing, MonochromeStatisticsLabelsHaveABlackBacking) {
  MeasureOptions mono;
  mono.colorDisplay = false;
  OptionsScope scope(mono);
  auto image = MakeImage(120, 100);
  const struct {
    const char* name;
    std::function<TMeasureElement*()> make;
    PointD at;  // where the label starts, 4 pixels right of and below it
  } cases[] = {
      {"rectangle",
       [&] {
         return AddRectRoi(*image, {10, 10}, {40, 30});
       },
       {10, 10}},
      {"polygon",
       [&] {
         return AddSplineRoi(*image, {{5, 5}, {40, 8}, {30, 35}, {8, 30}});
       },
       {8, 30}},
  };
  for (const auto& c : cases) {
    SetUp();
    image->ClearGraphElements();
    TMeasureElement* e = c.make();
    ASSERT_NE(e, nullptr) << c.name;
    e->Draw(bitmap_, view_);
    ASSERT_TRUE(e->statsValid) << c.name;
    // The first label line: black where the letters are not, white letters, no grey.
    int black = 0, white = 0, grey = 0;
    for (int y = int(c.at.y) + 4; y < int(c.at.y) + 12; ++y)
      for (int x = int(c.at.x) + 4; x < int(c.at.x) + 34; ++x) {
        black += Is(x, y, 0, 0, 0);
        white += Is(x, y, 255, 255, 255);
        grey += Is(x, y, 128, 128, 128);
      }
    EXPECT_GT(black, 100) << c.name;
    EXPECT_GT(white, 5) << c.name;
    EXPECT_EQ(grey, 0) << c.name;
  }
}

}  // namespace
}  // namespace lumora
