// The orthogonal views over a 300-slice 512 x 512 series: UpdateCross (the three planes
// resliced, laid out in 512 x 512 boxes, and the volume picture), and the hand-over of the
// series to a volume module that copies each slice into its volume (divisor 1, extremes
// found, values shifted), beside reading the 300 buffers once (a sum of every value).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "image/DibBase.h"
#include "image/PixelMap16.h"
#include "platform/DebugLog.h"
#include "views/OrtView.h"
#include "views/VolumeHandOver.h"

namespace {

constexpr int kSide = 512, kSlices = 300;

struct Series {
  std::vector<std::unique_ptr<lumora::TDibBase>> images;
  std::vector<lumora::TDibBase*> pointers;
  Series() {
    for (int k = 0; k < kSlices; ++k) {
      auto image = std::make_unique<lumora::TDibBase>();
      auto map = std::make_unique<lumora::TPixelMap16>();
      lumora::PixelBuffer<std::int16_t> px(std::size_t(kSide) * kSide);
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
          px[std::size_t(y) * kSide + x] = std::int16_t((x * 7 + y * 13 + k * 5) % 3000 - 1000);
      map->AttachPixels(std::move(px), kSide, 0.7, 0.7, kSide);
      map->SetModalityTransform(1, -1024);
      map->SetWindowWidth(400);
      map->SetWindowCenter(40);
      image->pixelMap = std::move(map);
      image->spacing1 = image->spacing2 = 0.7;
      image->sliceLocation = k * 1.0;  // 1 mm apart: 1.43 planes a slice, Z = 428
      pointers.push_back(image.get());
      images.push_back(std::move(image));
    }
  }
};

Series& TheSeries() {
  static Series s;
  return s;
}

void Quiet() {
  lumora::SetDebugSink([](std::string_view) {});
}

void BM_UpdateCross(benchmark::State& state) {
  Quiet();
  lumora::TOrtVolume views;
  views.Build(lumora::OrderSeries(TheSeries().pointers), kSide, kSide);
  int step = 0;
  for (auto _ : state) {
    ++step;
    views.SetCross(100 + step % 300, 120 + step % 250, 10 + step % 400);
    views.UpdateCross();
    benchmark::DoNotOptimize(views.VolumePicture().Bytes());
  }
  state.counters["Z"] = views.Planes();
}

// The module's side: one volume, each slice copied in.
std::vector<std::int16_t> g_volume;
int g_w = 0, g_h = 0;
int Init(int w, int h, int n, double, double, double) {
  g_w = w;
  g_h = h;
  g_volume.resize(std::size_t(w) * h * n);
  return 0;
}
int Copy(const short* b, int i) {
  std::memcpy(g_volume.data() + std::size_t(i) * g_w * g_h, b, std::size_t(g_w) * g_h * 2);
  return 0;
}
int Start(int) {
  return 0;
}

void BM_HandOver(benchmark::State& state) {
  Quiet();
  lumora::VolumeModuleEntries module{Init, Copy, Start, Start};
  for (auto _ : state) {
    const lumora::VolumePlan plan = lumora::PlanVolume(TheSeries().pointers, 1);
    lumora::SendVolume(plan, module, false, nullptr);
    benchmark::DoNotOptimize(g_volume.data());
  }
}

void BM_ReadBuffersOnce(benchmark::State& state) {
  for (auto _ : state) {
    long long sum = 0;
    for (const lumora::TDibBase* image : TheSeries().pointers) {
      const auto& px = static_cast<const lumora::TPixelMap16&>(*image->pixelMap).Pixels();
      for (std::int16_t v : px) sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
}

}  // namespace

BENCHMARK(BM_UpdateCross)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBuffersOnce)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
