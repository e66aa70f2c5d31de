// Structured reports: reading the flattened content of a 2,000-item report from its data set,
// and rendering its text. Goal: render under 200 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "dicom/DICOMObject.h"
#include "views/StructuredReport.h"

namespace {

// Builds one TEXT content item with relationship CONTAINS and text "finding number i"; continuity
// is SEPARATE only when i % 10 == 0 (i = 0, 10, 20, ...) and CONTINUOUS otherwise, so both cases
// are exercised.
std::unique_ptr<lumora::DICOMObject> Text(int i) {
  auto item = std::make_unique<lumora::DICOMObject>(false);
  item->Push(std::make_unique<lumora::DatEl>(0x0040, 0xA010, "CONTAINS", "CS"));
  item->Push(std::make_unique<lumora::DatEl>(0x0040, 0xA040, "TEXT", "CS"));
  item->Push(
      std::make_unique<lumora::DatEl>(0x0040, 0xA050, i % 10 ? "CONTINUOUS" : "SEPARATE", "CS"));
  const std::string value = "finding number " + std::to_string(i);
  item->Push(std::make_unique<lumora::DatEl>(0x0040, 0xA160, value.c_str(), "UT"));
  return item;
}

// Root container of modality SR with an empty content sequence (0040,A730), followed by `items`
// text items added with PushItem.
std::unique_ptr<lumora::DICOMObject> Report(int items) {
  auto ds = std::make_unique<lumora::DICOMObject>(false);
  ds->Push(std::make_unique<lumora::DatEl>(0x0008, 0x0060, "SR", "CS"));
  ds->Push(std::make_unique<lumora::DatEl>(0x0040, 0xA040, "CONTAINER", "CS"));
  ds->Push(std::make_unique<lumora::DatEl>(0x0040, 0xA050, "SEPARATE", "CS"));
  ds->Push(std::make_unique<lumora::DatEl>(0x0040, 0xA730, 0, false, "SQ"));
  for (int i = 0; i < items; ++i) ds->PushItem(Text(i), false);
  return ds;
}

void BM_ReadReport2000(benchmark::State& state) {
  // 1,999 text items plus the root container make the 2,000 items of the benchmark's name.
  const auto ds = Report(1999);
  lumora::StructuredReport report;
  for (auto _ : state) benchmark::DoNotOptimize(lumora::ReadReport(*ds, report, false));
}
BENCHMARK(BM_ReadReport2000)->Unit(benchmark::kMillisecond);

void BM_RenderReport2000(benchmark::State& state) {
  const auto ds = Report(1999);
  lumora::StructuredReport report;
  // Read once outside the loop, so each timed iteration measures only RenderReport over an already
  // flattened report.
  lumora::ReadReport(*ds, report, false);
  // Captions are built once, so their cost stays out of the render timing.
  const lumora::ReportCaptions captions = lumora::ReportCaptions::Of(false);
  for (auto _ : state)
    benchmark::DoNotOptimize(lumora::RenderReport(report.header, report.items, captions));
}
BENCHMARK(BM_RenderReport2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
