// Measurement: the hover hit test over 1,000 elements of one image (run on every pointer
// move), the statistics of an ellipse covering a 512 x 512 image, and of a 200-point closed
// curve covering 400 x 400 pixels, on the image as loaded and turned a quarter; and the
// render of that image into a 1024 x 1024 bitmap, alone and with 50 elements drawn on it
// in either style (the viewer's repaint without its widgets).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "image/DibBase.h"
#include "image/PixelMap16.h"
#include "measure/Factories.h"
#include "measure/MeasureOptions.h"

namespace {

using lumora::PointD;
constexpr int kSide = 512;

std::unique_ptr<lumora::TDibBase> MakeImage() {
  auto image = std::make_unique<lumora::TDibBase>();
  auto map = std::make_unique<lumora::TPixelMap16>();
  lumora::PixelBuffer<std::int16_t> px(std::size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      px[std::size_t(y) * kSide + std::size_t(x)] = std::int16_t((x * 7 + y * 13) % 4096 - 1024);
  map->AttachPixels(std::move(px), kSide, 0.5, 0.5, kSide);
  image->pixelMap = std::move(map);
  image->columns = image->rows = kSide;
  image->spacing1 = image->spacing2 = 0.5;
  image->spacingUnit = " mm";
  image->modality = "CT";
  return image;
}

void BM_HoverHitTest1000(benchmark::State& state) {
  auto image = MakeImage();
  // Seven kinds in turn, spread over the image.
  for (int i = 0; i < 1000; ++i) {
    const double x = (i * 37) % 480, y = (i * 53) % 480;
    switch (i % 7) {
      case 0:
        lumora::AddDistance(*image, {x, y}, {x + 20, y + 9});
        break;
      case 1:
        lumora::AddRectRoi(*image, {x, y}, {x + 25, y + 15});
        break;
      case 2:
        lumora::AddEllipseRoi(*image, {x, y}, {x + 30, y + 20});
        break;
      case 3:
        lumora::AddAngle(*image, {x, y}, {x + 20, y}, {x, y + 20});
        break;
      case 4:
        lumora::AddSplineRoi(*image, {{x, y}, {x + 20, y + 3}, {x + 15, y + 25}, {x, y + 18}});
        break;
      case 5:
        lumora::AddText(*image, int(x), int(y), "note");
        break;
      default:
        lumora::AddCircle(*image, {x + 10, y + 10}, {x + 20, y + 10});
        break;
    }
  }
  int step = 0;
  for (auto _ : state) {
    const double x = (step * 29) % kSide, y = (step * 31) % kSide;
    ++step;
    benchmark::DoNotOptimize(image->HitTestGraphElements(x, y, 0));
  }
  state.SetLabel("1000 elements");
}

void BM_EllipseStatistics512(benchmark::State& state) {
  auto image = MakeImage();
  if (state.range(0)) image->RotateClockwise();
  lumora::TBoxElement* e = lumora::AddEllipseRoi(*image, {0, 0}, {kSide, kSide});
  for (auto _ : state) {
    e->ComputeStatistics();
    benchmark::DoNotOptimize(e->statistics.mean);
  }
  state.SetLabel(state.range(0) ? "turned" : "as loaded");
  state.counters["pixels"] = e->statistics.pixelCount;
}

void BM_ClosedCurveStatistics200(benchmark::State& state) {
  auto image = MakeImage();
  if (state.range(0)) image->RotateClockwise();
  std::vector<PointD> ring;
  for (int k = 0; k < 200; ++k) {
    const double a = 2 * std::numbers::pi * k / 200;
    ring.push_back({256 + 200 * std::cos(a), 256 + 200 * std::sin(a)});
  }
  lumora::TPointListElement* e = lumora::AddSplineRoi(*image, ring);
  for (auto _ : state) {
    e->ComputeStatistics();
    benchmark::DoNotOptimize(e->statistics.mean);
  }
  state.SetLabel(state.range(0) ? "turned" : "as loaded");
  state.counters["pixels"] = e->statistics.pixelCount;
}

// 50 elements: 10 rectangle and ellipse regions, 20 distances, 10 angles, 5 arrows, 5 texts.
void AddFiftyElements(lumora::TDibBase& image) {
  for (int i = 0; i < 5; ++i) {
    const double x = 40 + 80 * i;
    lumora::AddRectRoi(image, {x, 40}, {x + 50, 90});
    lumora::AddEllipseRoi(image, {x, 120}, {x + 60, 170});
    lumora::AddArrow(image, {x, 450}, {x + 30, 480});
    lumora::AddText(image, int(x), 500, "Megjegyzes");
  }
  for (int i = 0; i < 20; ++i)
    lumora::AddDistance(image, {20.0 + 22 * i, 200}, {40.0 + 22 * i, 260.0 + 3 * i});
  for (int i = 0; i < 10; ++i)
    lumora::AddAngle(image, {40.0 + 45 * i, 330}, {70.0 + 45 * i, 300}, {60.0 + 45 * i, 390});
}

// Arg 0: the render alone; 1: with the elements in colour; 2: in the monochrome style.
void BM_RenderWithElements(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench_measure";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(argc, argv);
  auto image = MakeImage();
  lumora::TPixelMap& map = *image->pixelMap;
  map.SetRememberedZooms(2, 2);
  map.SetViewport(1024, 1024, 2);
  if (state.range(0)) AddFiftyElements(*image);
  lumora::MeasureOptions options = lumora::CurrentMeasureOptions();
  options.colorDisplay = state.range(0) != 2;
  lumora::SetMeasureOptions(options);
  lumora::Bitmap24 bitmap;
  bitmap.Resize(1024, 1024);
  map.Render(bitmap, lumora::kFileDicom, false);
  image->DrawGraphElements(bitmap);  // the regions compute their statistics once
  for (auto _ : state) {
    map.Render(bitmap, lumora::kFileDicom, false);
    image->DrawGraphElements(bitmap);
  }
  state.SetLabel(state.range(0) == 0   ? "no elements"
                 : state.range(0) == 1 ? "colour"
                                       : "monochrome");
}

}  // namespace

BENCHMARK(BM_HoverHitTest1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EllipseStatistics512)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosedCurveStatistics200)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWithElements)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
