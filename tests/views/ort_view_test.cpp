// The orthogonal views over phantom CT series written by pydicom at test time (a box and a
// ball over a ramp that differs per slice; gaps of 5 mm, 0.7 mm with a 1.5 mm thickness,
// and a series placed by Image Position alone): ordering, geometry, the three planes against
// an independent NumPy reslice of the same volume, the cross lines' clamping, the volume
// picture's placement, and the series the views refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OrtPhantom.h"
#include "image/DibDcm.h"
#include "image/PixelMap16.h"
#include "measure/GraphicKind.h"
#include "measure/MeasureElement.h"
#include "support/TestSupport.h"
#include "views/OrtView.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

using Series = test::PhantomSeries;
using Cross = test::Cross;
using OrtViewTest = test::OrtPhantomTest;

// The stored value of a slice pixel (the planes keep stored values and the modality scale
// beside them).
int Stored(const TDibBase& image, int x, int y) {
  const TPixelMap& map = *image.pixelMap;
  const std::size_t i = std::size_t(y) * std::size_t(map.Width()) + std::size_t(x);
  if (auto* s = dynamic_cast<const TGrayMap<std::int16_t>*>(&map)) return s->Pixels()[i];
  return dynamic_cast<const TGrayMap<std::uint16_t>&>(map).Pixels()[i];
}

// Largest difference between two int16 planes of the same size.
int MaxDifference(const std::int16_t* a, const std::vector<std::int16_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST_F(OrtViewTest, GeometryOfEachSeries) {
  struct Case {
    const char* name;
    double gap;
    int Z;
    bool byPosition;
  } cases[] = {
      {"gap5", 10.0, 200, false},  // 5 mm at 0.5 mm: 10 planes a slice
      {"thin", 1.4, 16, false},    // 0.7 mm at 0.5 mm, not rounded to whole millimetres
      {"ipp", 2.5, 40, true},      // 2.5 mm at 1 mm pixels, from Image Position alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Series s = Load(c.name);
    OrderedSeries ordered = OrderSeries(s.Pointers());
    ASSERT_EQ(int(ordered.slices.size()), s.n);
    EXPECT_EQ(ordered.byImagePosition, c.byPosition);
    EXPECT_TRUE(std::is_sorted(ordered.positions.begin(), ordered.positions.end()));
    // Spatial order: the slices' pixels are the volume's slices in order.
    const std::vector<std::int16_t> volume = s.Raw("volume.raw");
    const std::size_t plane = std::size_t(s.W) * std::size_t(s.H);
    for (int k = 0; k < s.n; ++k) {
      const TDibBase& slice = *ordered.slices[std::size_t(k)];
      ASSERT_EQ(Stored(slice, 3, 5), volume[std::size_t(k) * plane + 5 * s.W + 3]) << k;
    }
    EXPECT_NEAR(SliceGapPixels(ordered), c.gap, 1e-9);
    TOrtVolume views;
    ASSERT_TRUE(views.Build(std::move(ordered), 300, 300));
    EXPECT_EQ(views.Planes(), c.Z);
    EXPECT_EQ(views.Planes(), s.Z);  // NumPy's count from the same rule
    EXPECT_EQ(views.Plane(OrtPlane::kCoronal)->pixelMap->Width(), s.W);
    EXPECT_EQ(views.Plane(OrtPlane::kCoronal)->pixelMap->Height(), c.Z);
    EXPECT_EQ(views.Plane(OrtPlane::kSagittal)->pixelMap->Width(), s.H);
    EXPECT_EQ(views.Plane(OrtPlane::kSagittal)->pixelMap->Height(), c.Z);
    EXPECT_EQ(views.CrossX(), s.W / 2);
    EXPECT_EQ(views.CrossY(), s.H / 2);
    EXPECT_EQ(views.CrossZ(), c.Z / 2);
    // The planes take the first slice's window and modality scale.
    const TPixelMap& t = *views.Plane(OrtPlane::kTransverse)->pixelMap;
    EXPECT_EQ(t.WindowWidth(), 1600);
    EXPECT_EQ(t.WindowCenter(), 600 - 1024);
    EXPECT_DOUBLE_EQ(t.ModalityIntercept(), -1024);
  }
}

TEST_F(OrtViewTest, PlanesMatchNumpyReslice) {
  for (const char* name : {"gap5", "thin", "ipp"}) {
    Series s = Load(name);
    TOrtVolume views;
    ASSERT_TRUE(views.Build(OrderSeries(s.Pointers()), 256, 256));
    for (std::size_t i = 0; i < s.crosses.size(); ++i) {
      const Cross c = s.crosses[i];
      SCOPED_TRACE(std::string(name) + " cross " + std::to_string(i));
      views.SetCross(c.x, c.y, c.z);
      views.UpdateCross();
      ASSERT_EQ(views.CrossZ(), c.z);
      // The transverse plane is the truncated blend of the two slices around it: exact.
      EXPECT_EQ(MaxDifference(views.PlanePixels(OrtPlane::kTransverse),
                              s.Raw("T" + std::to_string(i) + ".raw")),
                0);
      EXPECT_LE(MaxDifference(views.PlanePixels(OrtPlane::kCoronal),
                              s.Raw("C" + std::to_string(i) + ".raw")),
                1);
      EXPECT_LE(MaxDifference(views.PlanePixels(OrtPlane::kSagittal),
                              s.Raw("S" + std::to_string(i) + ".raw")),
                1);
      // Coronal row 0 is row y of the last slice, as stored.
      const TDibBase& last = *views.SliceImage(s.n - 1);
      for (int x = 0; x < s.W; ++x)
        ASSERT_EQ(views.PlanePixels(OrtPlane::kCoronal)[x], Stored(last, x, c.y)) << x;
    }
  }
}

TEST_F(OrtViewTest, TransverseBlendsTheTwoSlicesAroundThePlane) {
  // gap5: r = 19/199; at z = 100, p = 100 r = 9.547..: slices 9 and 10, e = 0.547.. The box
  // covers slices 5..9 only, so its inside shows 0.452.. of 1200 above the ramp.
  Series s = Load("gap5");
  TOrtVolume views;
  ASSERT_TRUE(views.Build(OrderSeries(s.Pointers()), 256, 256));
  views.SetCross(32, 24, 100);
  views.UpdateCross();
  const std::int16_t* t = views.PlanePixels(OrtPlane::kTransverse);
  const int a = Stored(*views.SliceImage(9), 20, 17);
  const int b = Stored(*views.SliceImage(10), 20, 17);
  EXPECT_EQ(a - b, 1200 - 20);  // in the box on slice 9, outside on slice 10
  const float r = 19.0f / 199.0f, p = 100.0f * r, e = p - 9.0f;
  EXPECT_EQ(t[17 * s.W + 20], int((1 - e) * float(a) + e * float(b)));
  EXPECT_GT(t[17 * s.W + 20], b + 500);
}

TEST_F(OrtViewTest, CrossLineDragsClampAndMoveTheCrossPoint) {
  Series s = Load("gap5");
  TOrtVolume views;
  ASSERT_TRUE(views.Build(OrderSeries(s.Pointers()), 256, 256));
  struct Drag {
    const char* what;
    OrtPlane plane;
    double fromX, fromY, toX, toY;
    int x, y, z;  // the cross point afterwards
  } drags[] = {
      {"transverse vertical line to x = 0", OrtPlane::kTransverse, 32, 5, 0, 5, 1, 24, 100},
      {"transverse vertical line past the right edge", OrtPlane::kTransverse, 1, 5, 64, 5, 63, 24,
       100},
      {"transverse horizontal line down", OrtPlane::kTransverse, 5, 24, 5, 40.7, 63, 40, 100},
      {"coronal horizontal line moves z", OrtPlane::kCoronal, 5, 100, 5, 150, 63, 40, 150},
      {"coronal horizontal line past the bottom", OrtPlane::kCoronal, 5, 150, 5, 200, 63, 40, 199},
      {"sagittal vertical line moves y", OrtPlane::kSagittal, 40, 7, 0, 7, 63, 1, 199},
  };
  for (const Drag& d : drags) {
    SCOPED_TRACE(d.what);
    ASSERT_TRUE(views.Press(d.plane, d.fromX, d.fromY));
    views.DragTo(d.plane, d.toX, d.toY);
    views.Release(d.plane, d.toX, d.toY);
    EXPECT_EQ(views.CrossX(), d.x);
    EXPECT_EQ(views.CrossY(), d.y);
    EXPECT_EQ(views.CrossZ(), d.z);
  }
  // Every plane's lines follow the cross point.
  const auto linesAt = [](const TDibBase& plane) {
    std::pair<double, double> at{-1, -1};
    for (const auto& g : plane.graphics) {
      const auto& e = dynamic_cast<const TMeasureElement&>(*g.second);
      if (e.kind == kVerticalCrossLine) at.first = e.pts[1].x;
      if (e.kind == kHorizontalCrossLine) at.second = e.pts[1].y;
    }
    return at;
  };
  EXPECT_EQ(linesAt(*views.Plane(OrtPlane::kTransverse)), std::pair(63.0, 1.0));
  EXPECT_EQ(linesAt(*views.Plane(OrtPlane::kCoronal)), std::pair(63.0, 199.0));
  EXPECT_EQ(linesAt(*views.Plane(OrtPlane::kSagittal)), std::pair(1.0, 199.0));
  // A press away from the lines takes none; its release leaves the cross point alone.
  EXPECT_FALSE(views.Press(OrtPlane::kTransverse, 30, 20));
  views.Release(OrtPlane::kTransverse, 30, 20);
  EXPECT_EQ(views.CrossX(), 63);
}

TEST_F(OrtViewTest, WindowDragTouchesOnlyThatPlane) {
  Series s = Load("thin");
  TOrtVolume views;
  ASSERT_TRUE(views.Build(OrderSeries(s.Pointers()), 256, 256));
  views.DragWindow(OrtPlane::kCoronal, 7, -3, false);
  views.DragWindow(OrtPlane::kSagittal, 7, -3, true);
  EXPECT_EQ(views.Plane(OrtPlane::kCoronal)->pixelMap->WindowWidth(), 1607);
  EXPECT_EQ(views.Plane(OrtPlane::kCoronal)->pixelMap->WindowCenter(), 600 - 1024 + 3);
  EXPECT_EQ(views.Plane(OrtPlane::kSagittal)->pixelMap->WindowWidth(), 1670);
  EXPECT_EQ(views.Plane(OrtPlane::kSagittal)->pixelMap->WindowCenter(), 600 - 1024 + 30);
  EXPECT_EQ(views.Plane(OrtPlane::kTransverse)->pixelMap->WindowWidth(), 1600);
  views.DragWindow(OrtPlane::kTransverse, -5000, 0, false);  // width below 2: refused
  EXPECT_EQ(views.Plane(OrtPlane::kTransverse)->pixelMap->WindowWidth(), 1600);
}

TEST_F(OrtViewTest, VolumePictureSitsOnTheSideAwayFromTheCross) {
  Series s = Load("gap5");
  TOrtVolume views;
  ASSERT_TRUE(views.Build(OrderSeries(s.Pointers()), 256, 256));
  const int W = s.W, H = s.H, Z = s.Z;
  // The transverse plane face-on at 1:1: grey levels rise with its values.
  const auto check = [&](int left) {
    const Bitmap24& v = views.VolumePicture();
    ASSERT_EQ(v.Width(), W + Z);
    ASSERT_EQ(v.Height(), H + Z);
    const std::int16_t* t = views.PlanePixels(OrtPlane::kTransverse);
    // Inside the box (bright) and on the ramp outside it, both away from the cut lines.
    const int inBox = t[20 * W + 20], outside = t[4 * W + 4];
    ASSERT_GT(inBox, outside + 300);
    EXPECT_GT(v.Pixel(left + 20, 20)[0], v.Pixel(left + 4, 4)[0]);
    EXPECT_EQ(v.Pixel(left + 4, 4)[0], v.Pixel(left + 4, 4)[2]);  // grey
  };
  views.SetCross(50, 24, 120);  // right of the middle: transverse at (0, 0)
  views.UpdateCross();
  check(0);
  // The bottom-left corner is never drawn when the faces recede to the right.
  EXPECT_EQ(views.VolumePicture().Pixel(0, H + Z - 1)[1], 0);
  views.SetCross(20, 24, 120);  // left of the middle: mirrored, transverse at (Z, 0)
  views.UpdateCross();
  check(Z);
  EXPECT_EQ(views.VolumePicture().Pixel(W + Z - 1, H + Z - 1)[1], 0);
  // The lime pen closes the sagittal face at its last plane.
  bool lime = false;
  const Bitmap24& v = views.VolumePicture();
  for (int y = 0; y < v.Height() && !lime; ++y)
    for (int x = 0; x < v.Width() && !lime; ++x)
      lime = v.Pixel(x, y)[1] == 255 && v.Pixel(x, y)[0] == 0 && v.Pixel(x, y)[2] == 0;
  EXPECT_TRUE(lime);
}

TEST_F(OrtViewTest, SeriesWithoutGapOrOfMixedSizes) {
  // Slices with neither location, position nor thickness stack nowhere: nothing is built.
  std::vector<std::unique_ptr<TDibBase>> flat;
  std::vector<TDibBase*> pointers;
  for (int k = 0; k < 6; ++k) {
    auto image = std::make_unique<TDibBase>();
    auto map = std::make_unique<TPixelMap16>();
    const int w = k == 3 ? 16 : 8;  // one slice of another size
    PixelBuffer<std::int16_t> pixels(std::size_t(w) * 8);
    std::fill(pixels.begin(), pixels.end(), std::int16_t(k));
    map->AttachPixels(std::move(pixels), w, 1, 1, 8);
    image->pixelMap = std::move(map);
    image->spacing1 = image->spacing2 = 1;
    image->fileName = "slice" + std::to_string(k);
    pointers.push_back(image.get());
    flat.push_back(std::move(image));
  }
  pointers.push_back(nullptr);
  OrderedSeries ordered = OrderSeries(pointers);
  EXPECT_EQ(ordered.slices.size(), 5u);
  EXPECT_EQ(ordered.leftOut, 2);
  TOrtVolume views;
  EXPECT_FALSE(views.Build(ordered, 200, 200));
  EXPECT_FALSE(views.Built());
  // With a thickness the same slices build: 2 mm at 1 mm pixels, 5 slices, Z = 10.
  for (auto& image : flat) image->sliceThickness = "2";
  EXPECT_TRUE(views.Build(OrderSeries(pointers), 200, 200));
  EXPECT_EQ(views.Planes(), 10);
  views.Close();
  EXPECT_FALSE(views.Built());
  EXPECT_EQ(views.VolumePicture().Width(), 0);
}

}  // namespace
}  // namespace lumora
