// The catalogue at paging speed: a catalogue of 10,000 rows (50 series of 200 images in the
// main window), switching the image order and fetching the 36 images of one series-mode
// page. Goal: under 1 ms for both together.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "viewer/catalogue/DM.h"

namespace {

constexpr int kSeries = 50;
constexpr int kImagesPerSeries = 200;
constexpr int kPage = 36;

std::unique_ptr<lumora::TDM> MakeCatalogue() {
  auto dm = std::make_unique<lumora::TDM>(2);
  const char* parts[] = {"HEAD", "CHEST", "ABDOMEN", "KNEE", "FOOT"};
  for (int s = 0; s < kSeries; ++s) {
    for (int i = 0; i < kImagesPerSeries; ++i) {
      auto image = std::make_unique<lumora::TDibBase>();
      image->studyUid = "1.2.826.0.1.3680043.2.1143." + std::to_string(s % 7);
      image->seriesUid = image->studyUid + "." + std::to_string(s);
      image->sopInstanceUid = image->seriesUid + "." + std::to_string(i);
      image->instanceNumber = (i * 37) % kImagesPerSeries;  // loaded out of order
      image->sliceLocation = double((i * 53 + s * 11) % 997) * 0.5;
      image->bodyPart = parts[s % 5];
      image->anatomicCode = "T-" + std::to_string(s % 13);
      dm->InsertImage("/cd/IMG" + std::to_string(s * kImagesPerSeries + i), 1, std::move(image));
    }
  }
  return dm;
}

void BM_SwitchOrderAndFetchPage(benchmark::State& state) {
  auto dm = MakeCatalogue();
  int order = 0;
  for (auto _ : state) {
    order = order == 0 ? 1 : 0;  // slice position <-> UID: every switch reorders all rows
    dm->SetImageOrder(order);
    for (int i = 0; i < kPage; ++i) benchmark::DoNotOptimize(dm->ImageInWindow(1, i, true));
  }
  state.counters["rows"] = double(dm->ImgCont.RecordCount());
}
BENCHMARK(BM_SwitchOrderAndFetchPage)->Unit(benchmark::kMicrosecond);

void BM_FetchPageOnly(benchmark::State& state) {
  auto dm = MakeCatalogue();
  for (auto _ : state)
    for (int i = 0; i < kPage; ++i) benchmark::DoNotOptimize(dm->ImageInWindow(1, i, true));
}
BENCHMARK(BM_FetchPageOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
