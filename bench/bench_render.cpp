// Rendering a 512 x 512 16-bit frame into a 1024 x 1024 cell: Layout + Render, and Render
// alone of an unchanged view, each beside a memcpy of the 1024 x 1024 x 3 bitmap; and
// Layout + Render at zoom 1 into a cell of the image's own size (the view buffer copied);
// Render through a colour palette (with and without a gamma curve) beside the gray Render
// of the same cell; a 3 x 3 filter over the 512 x 512 frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "image/PixelMap16.h"
#include "image/Resampler.h"

namespace {

constexpr int kSide = 512, kCell = 1024;

void MakeMap(lumora::TPixelMap16& map) {
  lumora::PixelBuffer<std::int16_t> px(std::size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      px[std::size_t(y) * kSide + x] = std::int16_t((x * 7 + y * 13) % 4096 - 1024);
  map.AttachPixels(std::move(px), kSide, 0.5, 0.5, kSide);
  map.SetWindowWidth(400);
  map.SetWindowCenter(40);
  map.SetCenter(kSide / 2, kSide / 2);
  map.SetRememberedZooms(2.0, 2.0);
  map.SetViewport(kCell, kCell, 2);
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> a(std::size_t(kCell) * kCell * 3, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.counters["MP/s"] = benchmark::Counter(double(kCell) * kCell * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_LayoutRender(benchmark::State& state) {
  lumora::TPixelMap16 map;
  MakeMap(map);
  lumora::Bitmap24 bitmap(kCell, kCell);
  for (auto _ : state) {
    map.Layout();
    map.Render(bitmap, lumora::kFileDicom, false);
    benchmark::DoNotOptimize(bitmap.Bytes());
  }
  state.SetLabel(lumora::ResamplerKernels());
  state.counters["MP/s"] = benchmark::Counter(double(kCell) * kCell * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_Render(benchmark::State& state) {
  lumora::TPixelMap16 map;
  MakeMap(map);
  lumora::Bitmap24 bitmap(kCell, kCell);
  for (auto _ : state) {
    map.Render(bitmap, lumora::kFileDicom, false);
    benchmark::DoNotOptimize(bitmap.Bytes());
  }
  state.SetLabel(lumora::ResamplerKernels());
  state.counters["MP/s"] = benchmark::Counter(double(kCell) * kCell * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_LayoutRenderOwnSize(benchmark::State& state) {
  lumora::TPixelMap16 map;
  MakeMap(map);
  map.SetRememberedZooms(1.0, 1.0);
  map.SetViewport(kSide, kSide, 2);
  lumora::Bitmap24 bitmap(kSide, kSide);
  for (auto _ : state) {
    map.Layout();
    map.Render(bitmap, lumora::kFileDicom, false);
    benchmark::DoNotOptimize(bitmap.Bytes());
  }
  state.counters["MP/s"] = benchmark::Counter(double(kSide) * kSide * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

// The same cell as BM_Render through the NIH palette; the argument 1 adds an S-shaped
// gamma curve (the curve lives in the display table, so it costs nothing per pixel).
void BM_RenderPalette(benchmark::State& state) {
  lumora::TPixelMap16 map;
  MakeMap(map);
  map.SetPaletteMode(3);
  if (state.range(0)) {
    map.SetGamma(2.0);
    map.SetSCurve(true);
  }
  lumora::Bitmap24 bitmap(kCell, kCell);
  for (auto _ : state) {
    map.Render(bitmap, lumora::kFileDicom, false);
    benchmark::DoNotOptimize(bitmap.Bytes());
  }
  state.counters["MP/s"] = benchmark::Counter(double(kCell) * kCell * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

// A sharpening kernel over the 512 x 512 frame, with the Layout that follows it (cell of
// the image's own size).
void BM_Filter3x3(benchmark::State& state) {
  lumora::TPixelMap16 map;
  MakeMap(map);
  map.SetRememberedZooms(1.0, 1.0);
  map.SetViewport(kSide, kSide, 2);
  const int k[3][3] = {{0, -1, 0}, {-1, 8, -1}, {0, -1, 0}};
  for (auto _ : state) {
    map.ApplyFilter(k, 4);
    benchmark::DoNotOptimize(map.Pixels().data());
  }
  state.counters["MP/s"] = benchmark::Counter(double(kSide) * kSide * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_RenderPalette)->Arg(0)->Arg(1);
BENCHMARK(BM_Filter3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutRender);
BENCHMARK(BM_Render);
BENCHMARK(BM_LayoutRenderOwnSize);

}  // namespace

BENCHMARK_MAIN();
