// Pixel maps: display table, window limits, layout, pan, coordinate mapping, zoom limits,
// rotations and flips with the orientation matrix, palette tables, FindMinMax, presets,
// the two resampler paths, and the memory a loaded image costs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numeric>

#include "image/DibBase.h"
#include "image/DibDcm.h"
#include "image/EdgeLabels.h"
#include "image/PixelMap16.h"
#include "image/PixelMap24.h"
#include "image/Resampler.h"
#include "support/TestSupport.h"

// Counting allocator: every byte the process holds through operator new. ThreadSanitizer
// brings its own operator new, so under it the memory figure is not counted.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMORA_NO_COUNTING_NEW 1
#endif
#endif
static std::atomic<long long> g_liveBytes{0};
#ifndef LUMORA_NO_COUNTING_NEW
void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  g_liveBytes += (long long)n;
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  g_liveBytes -= (long long)*reinterpret_cast<std::size_t*>(base);
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
#endif

namespace lumora {
namespace {

PixelBuffer<std::int16_t> Ramp(int W, int H) {
  PixelBuffer<std::int16_t> v(std::size_t(W) * H);
  std::iota(v.begin(), v.end(), std::int16_t(0));
  return v;
}

TEST(WindowTable, LinearAndCurveValues) {
  WindowTable t;
  t.Build(3, 1, true, false, 1.0, false);
  const struct {
    int value, shows;
  } linear[] = {{-32768, 0}, {-1, 0}, {0, 63}, {1, 191}, {2, 255}, {32767, 255}};
  for (auto c : linear) EXPECT_EQ(t.ForOffset(32767)[c.value], c.shows) << c.value;
  t.Build(3, 1, true, true, 1.0, false);  // inverted
  EXPECT_EQ(t.ForOffset(32767)[-1], 255);
  EXPECT_EQ(t.ForOffset(32767)[2], 0);
  t.Build(256, 127, false, false, 1.0, false);  // unsigned map, the colour default window
  EXPECT_EQ(t.Entry(0), 0);
  EXPECT_EQ(t.Entry(255), 255);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(t.Entry(i), i) << "the colour default shows stored values as they are";
  BuildGammaCurve(2.2, true);
  const auto& g = SharedGammaCurve();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(g[std::size_t(255 - i)], 255 - g[std::size_t(i)]) << i;
}

TEST(PixelMap, WindowLimitsAndPresets) {
  TPixelMap16 m;
  const struct { int width, stored; } widths[] = {{1, 0}, {2, 2}, {65535, 65535}, {65536, 65535}};
  for (auto c : widths) {
    m.SetWindowWidth(c.width);
    EXPECT_EQ(m.WindowWidth(), c.stored) << c.width;
  }
  m.SetWindowCenter(-65535);
  EXPECT_EQ(m.WindowCenter(), -65535);
  m.SetWindowCenter(-65536);
  EXPECT_EQ(m.WindowCenter(), -65535);
  m.AddWindowWidths("40\\80");
  m.AddWindowCenters("40\\400", 0);
  m.SetGamma(2.0);
  m.SelectWindowPreset(1);
  EXPECT_EQ(m.WindowWidth(), 80);
  EXPECT_EQ(m.WindowCenter(), 400);
  EXPECT_EQ(m.Gamma(), 1.0);
  m.SelectWindowPreset(0);
  EXPECT_EQ(m.WindowWidth(), 40);
  EXPECT_EQ(m.WindowCenter(), 40);
}

TEST(PixelMap, LayoutCases) {
  const struct {
    int W, H, vw, vh;
    double zoom;
    int dw, dh, mx, my;
    SourceRect src;
  } cases[] = {
      {100, 100, 100, 100, 1.0, 100, 100, 0, 0, {0, 0, 100, 100}},     // 1: covers the viewport
      {100, 100, 200, 300, 1.0, 100, 100, 50, 100, {0, 0, 100, 100}},  // 2: smaller both ways
      {200, 100, 100, 300, 1.0, 100, 100, 0, 100, {50, 0, 150, 100}},  // 3: wider, lower
      {100, 200, 300, 100, 1.0, 100, 100, 100, 0, {0, 50, 100, 150}},  // 4: narrower, higher
      {100, 100, 101, 101, 1.0, 100, 100, 0, 0, {0, 0, 100, 100}},     // odd margins truncate
      {100, 100, 100, 100, 2.0, 100, 100, 0, 0, {25, 25, 75, 75}},
      // Odd sizes at zoom 1 keep every column and row: one source pixel a screen pixel.
      {255, 125, 255, 125, 1.0, 255, 125, 0, 0, {0, 0, 255, 125}},
      {255, 125, 300, 200, 1.0, 255, 125, 22, 37, {0, 0, 255, 125}},
      {301, 301, 151, 151, 1.0, 151, 151, 0, 0, {74, 74, 225, 225}},
  };
  for (const auto& c : cases) {
    TPixelMap16 m;
    m.AttachPixels(Ramp(c.W, c.H), c.W, 0, 0, c.H);
    m.SetCenter(c.W / 2, c.H / 2);
    m.SetRememberedZooms(c.zoom, c.zoom);
    m.SetViewport(c.vw, c.vh, 2);
    EXPECT_EQ(m.DisplayedWidth(), c.dw) << c.W << "x" << c.H << " in " << c.vw << "x" << c.vh;
    EXPECT_EQ(m.DisplayedHeight(), c.dh);
    EXPECT_EQ(m.MarginX(), c.mx);
    EXPECT_EQ(m.MarginY(), c.my);
    EXPECT_EQ(m.Source(), c.src);
  }
}

TEST(PixelMap, PanClampsZoomLimitsAndScreenToImage) {
  TPixelMap16 m;
  m.AttachPixels(Ramp(200, 100), 200, 0, 0, 100);
  m.SetCenter(100, 50);
  m.SetRememberedZooms(2.0, 1.0);
  m.SetViewport(100, 100, 2);  // zoom 2: 50 x 50 image pixels in view
  m.Pan(-1000, 1000);          // far left, far down
  EXPECT_EQ(m.CenterX(), 25);
  EXPECT_EQ(m.CenterY(), 25);
  m.Pan(1000, -1000);
  EXPECT_EQ(m.CenterX(), 175);
  EXPECT_EQ(m.CenterY(), 75);
  m.SetZoom(0.25);  // 50 pixels high: refused
  EXPECT_EQ(m.Zoom(), 2.0);
  m.SetZoom(0.51);  // 51 pixels: accepted
  EXPECT_DOUBLE_EQ(m.Zoom(), 0.51);
  m.SetViewport(400, 200, 1);  // grid mode keeps its own zoom
  EXPECT_EQ(m.Zoom(), 1.0);
  m.SetViewport(400, 200, 2);
  EXPECT_DOUBLE_EQ(m.Zoom(), 0.51);
  m.SetRememberedZooms(1.0, 1.0);
  m.SetViewport(300, 300, 2);  // zoom 1, margins 50 and 100
  const struct {
    int sx, sy;
    ImagePoint p;
  } points[] = {{0, 0, {0, 0}}, {50, 100, {0, 0}}, {60, 110, {10, 10}}, {299, 299, {200, 100}}};
  for (auto c : points) EXPECT_EQ(m.ScreenToImage(c.sx, c.sy), c.p) << c.sx << "," << c.sy;
}

TEST(PixelMap, RotationsAndFlipsKeepTheOrientationMatrixInStep) {
  // 3 x 2: rows {0 1 2} {3 4 5}
  TDibBase image;
  auto map = std::make_unique<TPixelMap16>();
  map->AttachPixels(Ramp(3, 2), 3, 0, 0, 2);
  auto* m = map.get();
  image.pixelMap = std::move(map);
  image.columns = 3;
  image.rows = 2;
  image.RotateClockwise();
  ASSERT_EQ(m->Width(), 2);
  EXPECT_EQ(m->PixelAt(1, 0), 0);  // old top-left is the new top-right
  EXPECT_EQ(m->PixelAt(0, 0), 3);
  const PointD p = image.orientation.Apply(0, 0);  // corner (0,0) goes to (columns, 0)
  EXPECT_NEAR(p.x, 2, 1e-9);
  EXPECT_NEAR(p.y, 0, 1e-9);
  for (int i = 0; i < 3; ++i) image.RotateClockwise();
  EXPECT_TRUE(image.orientation.NearlyEquals(Matrix4::Identity()));
  EXPECT_EQ(m->Pixels(), Ramp(3, 2));
  EXPECT_EQ(image.columns, 3);
  image.RotateCounterClockwise();
  EXPECT_EQ(m->PixelAt(0, 0), 2);
  image.RotateClockwise();
  image.FlipHorizontal();
  EXPECT_EQ(m->PixelAt(0, 0), 2);
  const PointD q = image.orientation.Apply(0, 10);
  EXPECT_NEAR(q.x, 3, 1e-9);
  EXPECT_NEAR(q.y, 10, 1e-9);
  image.FlipVertical();
  EXPECT_EQ(m->PixelAt(0, 0), 5);
  EXPECT_EQ(image.ImageToDisplay({10.25, 10.5}).x, 3 - 10);  // mirrored: 3 - 10.25 = -7.25
}

// An axial image (left edge R, top edge A) turned and mirrored through the image object:
// the labels of all four edges as displayed.
TEST(EdgeLabels, FollowTheDisplayedOrientation) {
  enum Op { kCw, kCcw, kH, kV };
  const struct {
    std::vector<Op> ops;
    const char *left, *top, *right, *bottom;
  } cases[] = {
      {{}, "R", "A", "L", "P"},        {{kCw}, "P", "R", "A", "L"},
      {{kCcw}, "A", "L", "P", "R"},    {{kH}, "L", "A", "R", "P"},
      {{kV}, "R", "P", "L", "A"},      {{kCw, kH}, "A", "R", "P", "L"},
      {{kH, kCw}, "P", "L", "A", "R"}, {{kCw, kCw}, "L", "P", "R", "A"},
      {{kH, kV}, "L", "P", "R", "A"},  {{kCw, kCcw}, "R", "A", "L", "P"},
  };
  for (const auto& c : cases) {
    TDibBase image;
    auto map = std::make_unique<TPixelMap16>();
    map->AttachPixels(Ramp(3, 2), 3, 0, 0, 2);
    image.pixelMap = std::move(map);
    image.columns = 3;
    image.rows = 2;
    std::string name;
    for (Op op : c.ops) {
      name += "CcHV"[op];
      if (op == kCw) image.RotateClockwise();
      if (op == kCcw) image.RotateCounterClockwise();
      if (op == kH) image.FlipHorizontal();
      if (op == kV) image.FlipVertical();
    }
    const EdgeLabels l = DisplayedEdgeLabels("R", "A", image.orientation);
    EXPECT_EQ(l.left, c.left) << name;
    EXPECT_EQ(l.top, c.top) << name;
    EXPECT_EQ(l.right, c.right) << name;
    EXPECT_EQ(l.bottom, c.bottom) << name;
  }
  EXPECT_EQ(OppositeEdgeLabel("RAH"), "LPF");
  const EdgeLabels none = DisplayedEdgeLabels("", "", Matrix4::RotationZ(1.5707963267948966));
  EXPECT_EQ(none.left + none.top + none.right + none.bottom, "");
}

TEST(PixelMap, FindMinMax) {
  const struct {
    PixelBuffer<std::int16_t> samples;
    int min, max;
  } cases[] = {{{5000, 6000}, 4096, 6000}, {{-5, -100}, -100, 0}, {{10, 20}, 10, 20}};
  for (const auto& c : cases) {
    TPixelMap16 m;
    m.AttachPixels(c.samples, 2, 0, 0, 1);
    m.FindMinMax();
    EXPECT_EQ(m.Minimum(), c.min);
    EXPECT_EQ(m.Maximum(), c.max);
  }
  TPixelMap16 empty;
  empty.FindMinMax();
  EXPECT_EQ(empty.Minimum(), -1);
  TPixelMap24 colour;
  colour.FindMinMax();
  EXPECT_EQ(colour.Maximum(), 255);
}

TEST(PixelMap, PaletteTables) {
  TPixelMapPaletteColor m;
  std::vector<std::uint8_t> words(512);
  for (int i = 0; i < 256; ++i) words[2 * std::size_t(i) + 1] = std::uint8_t(0x12 + i % 7);
  m.SetRedTable(256, 0, words.data(), words.size(), 16);
  EXPECT_EQ(m.RedEntry(0), 0x12);
  EXPECT_EQ(m.RedEntry(256), 65535);
  EXPECT_EQ(m.RedEntry(65534), 65535);
  // A descriptor longer than its data reads no further than the data.
  m.SetGreenTable(0, 10, words.data(), 8, 16);
  EXPECT_EQ(m.GreenEntry(9), 0);
  EXPECT_EQ(m.GreenEntry(10), 0x1200);
  EXPECT_EQ(m.GreenEntry(14), 65535);
  // Eight-bit entries packed two to a word.
  const std::uint8_t packed[4] = {1, 2, 3, 4};
  m.SetBlueTable(4, 0, packed, 4, 8);
  EXPECT_EQ(m.BlueEntry(3), 4);
  EXPECT_EQ(m.BlueEntry(4), 255);
}

TEST(Resampler, VectorRowsRoundLikeScalarRows) {
  std::vector<std::int16_t> src(97 * 61);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = std::int16_t((i * 7919) % 65536 - 32768);
  for (auto [dw, dh] : {std::pair{250, 170}, std::pair{40, 30}, std::pair{97, 61}}) {
    std::vector<std::int16_t> a(std::size_t(dw) * dh), b(a.size());
    ResampleScratch s;
    ForceScalarKernels(true);
    ResampleBilinear(src.data(), 97, 61, 1, SourceRect{3, 2, 90, 59}, a.data(), dw, dh, s);
    ForceScalarKernels(false);
    ResampleBilinear(src.data(), 97, 61, 1, SourceRect{3, 2, 90, 59}, b.data(), dw, dh, s);
    EXPECT_EQ(a, b) << dw << "x" << dh << " " << ResamplerKernels();
  }
  // Zoom 1 copies the samples.
  std::vector<std::int16_t> out(src.size());
  ResampleScratch s;
  ResampleBilinear(src.data(), 97, 61, 1, SourceRect{0, 0, 97, 61}, out.data(), 97, 61, s);
  EXPECT_EQ(out, src);
}

TEST(DicomLoader, NamesEdgeLabelsAndMemory) {
  EXPECT_EQ(FormatPersonName("Doe^John^Q^Dr", false), "Dr John Q Doe");
  EXPECT_EQ(FormatPersonName("Doe^John^Q^Dr", true), "Dr Doe, Q John");
  EXPECT_EQ(EdgeLabel(1, 0, 0), "R");
  EXPECT_EQ(EdgeLabel(0, 1, 0), "A");
  EXPECT_EQ(EdgeLabel(0, 0, -1), "S");

  const auto file = test::PydicomFile("693_J2KI.dcm");  // 512 x 512 16-bit
  if (file.empty()) GTEST_SKIP() << "pydicom data missing";
  {
    // What is made once on first use (the pixel cache, decoder tables) is not the image's.
    TDibDcm first;
    ASSERT_EQ(first.Load(file.string(), 0, true), 0) << first.LastError();
  }
  const long long before = g_liveBytes;
  {
    TDibDcm image;
    ASSERT_EQ(image.Load(file.string(), 0, true), 0) << image.LastError();
    ASSERT_TRUE(image.pixelMap);
    image.pixelMap->SetRememberedZooms(1.0, 1.0);
    image.pixelMap->SetViewport(512, 512, 2);
    const long long cost = g_liveBytes - before;
    const long long pixels = 512 * 512 * 2, view = 512 * 512 * 2, thumb = 128 * 128 * 3;
    std::printf("loaded 512x512 16-bit image: %lld bytes (pixels+view+thumbnail %lld, +%lld)\n",
                cost, pixels + view + thumb, cost - (pixels + view + thumb));
    EXPECT_LE(cost, pixels + view + thumb + 64 * 1024);
  }
  EXPECT_LE(g_liveBytes - before, 0);
}

// A batch that decodes the next file ahead gives the same images as loading one by one,
// whatever the mix of files: a repeated file, one that is no image, colour, JPEG.
TEST(DicomLoader, BatchWithDecodingAheadGivesTheSameImages) {
  std::vector<std::string> files;
  for (const char* name :
       {"CT_small.dcm", "MR_small.dcm", "JPEG-lossy.dcm", "693_J2KI.dcm", "SC_rgb_small_odd.dcm",
        "CT_small.dcm", "rtplan.dcm", "liver_1frame.dcm", "MR_small.dcm"}) {
    const auto f = test::PydicomFile(name);
    if (f.empty()) GTEST_SKIP() << "pydicom data missing: " << name;
    files.push_back(f.string());
  }
  files.insert(files.begin() + 3, "/nonexistent/file.dcm");
  const auto pixels = [](TDibDcm& image) {
    std::vector<int> v;
    if (!image.pixelMap) return v;
    for (int y = 0; y < image.pixelMap->Height(); ++y)
      for (int x = 0; x < image.pixelMap->Width(); ++x) v.push_back(image.pixelMap->PixelAt(x, y));
    return v;
  };
  std::vector<std::vector<int>> single;
  for (const std::string& f : files) {
    TDibDcm image;
    image.Load(f, 0, true);
    single.push_back(pixels(image));
  }
  TDibDcm::LoadBatch batch(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    TDibDcm image;
    image.Load(files[i], 0, true);
    EXPECT_EQ(pixels(image), single[i]) << files[i];
  }
  // Decoding ahead of paging: the first file starts at once, and paging may skip files.
  {
    TDibDcm::LoadBatch ahead(files, true);
    for (std::size_t i = 0; i < files.size(); i += 2) {
      TDibDcm image;
      image.Load(files[i], 0, true);
      EXPECT_EQ(pixels(image), single[i]) << files[i];
    }
  }
  EXPECT_FALSE(single[0].empty());
}

// The values a user measures are the modality values to the slope's precision, below zero
// where the intercept puts them, over the whole 16-bit range: pydicom's reading of the same
// files, pixel for pixel.
TEST(DicomLoader, ValuesAreTheModalityValuesOfEveryPixel) {
  test::TempDir dir;
  auto r =
      test::Run("/usr/bin/python3 " +
                test::Quote((test::SourceDir() / "tests/image/make_render_fixtures.py").string()) +
                " " + test::Quote(dir.path().string()));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"pet_slope.dcm", "ct_u16_negative_intercept.dcm", "ct_fullrange.dcm",
                           "mr_slope.dcm", "dose32.dcm", "float32.dcm"}) {
    const std::string file = (dir.path() / name).string();
    r = test::Run(
        "/usr/bin/python3 -c \"import pydicom, numpy as np, sys; ds = "
        "pydicom.dcmread(sys.argv[1]); "
        "v = ds.pixel_array.astype(np.float64) * float(ds.get('RescaleSlope', 1)) + "
        "float(ds.get('RescaleIntercept', 0)); "
        "np.savetxt(sys.stdout, v.reshape(-1), fmt='%.10g')\" " +
        test::Quote(file));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<double> expected;
    for (const char* p = r.out.c_str(); *p;) {
      char* end = nullptr;
      const double v = std::strtod(p, &end);
      if (end == p) break;
      expected.push_back(v);
      p = end;
    }
    TDibDcm image;
    ASSERT_EQ(image.Load(file, 0, true), 0) << name << ": " << image.LastError();
    ASSERT_TRUE(image.pixelMap) << name;
    const TPixelMap& map = *image.pixelMap;
    ASSERT_EQ(std::size_t(map.Width()) * std::size_t(map.Height()), expected.size()) << name;
    int wrong = 0;
    for (int y = 0; y < map.Height(); ++y)
      for (int x = 0; x < map.Width(); ++x) {
        const double e = expected[std::size_t(y) * std::size_t(map.Width()) + std::size_t(x)];
        if (std::abs(map.ValueAt(x, y) - e) > 1e-6 * std::max(1.0, std::abs(e))) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << name << ": pixels whose value differs from pydicom's";
    // Turned, each value moves with its pixel.
    image.RotateClockwise();
    const int H = map.Width();  // the height before the turn
    wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < map.Height(); ++x) {
        const double e = expected[std::size_t(y) * std::size_t(map.Height()) + std::size_t(x)];
        if (std::abs(map.ValueAt(H - 1 - y, x) - e) > 1e-6 * std::max(1.0, std::abs(e))) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << name << ": values after a clockwise turn";
  }
}

}  // namespace
}  // namespace lumora
