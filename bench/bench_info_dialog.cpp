// The DICOM information dialog on a file of 20,000 elements (2,000 sequence items of ten
// elements each, as a large structured report or an enhanced multi-frame header has):
// listing the file and opening the dialog until its grid has painted. Goal: under 300 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "dicom/DICOMObject.h"
#include "dicom/DicomCodec.h"
#include "dicom/ElementListing.h"
#include "viewer/dialogs/DcmInfoForm.h"

namespace {

using lumora::DatEl;
using lumora::DICOMObject;

// Builds four top-level elements, a sequence, and 2,000 items of ten elements each, for 20,005
// elements in all. The file's name carries the process id, so concurrent runs do not share a file.
// An empty string means the write failed.
std::string MakeFile() {
  auto ds = std::make_unique<DICOMObject>(false);
  ds->Push(std::make_unique<DatEl>(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.88.33", "UI"));
  ds->Push(std::make_unique<DatEl>(0x0008, 0x0018, "1.2.826.0.1.3680043.10.1146.9.9", "UI"));
  ds->Push(std::make_unique<DatEl>(0x0008, 0x0060, "SR", "CS"));
  ds->Push(std::make_unique<DatEl>(0x0010, 0x0010, "Info^Bench", "PN"));
  ds->Push(std::make_unique<DatEl>(0x0040, 0xA730, 0, false, "SQ"));
  for (int i = 0; i < 2000; ++i) {
    auto item = std::make_unique<DICOMObject>(false);
    const std::string n = std::to_string(i);
    item->Push(std::make_unique<DatEl>(0x0040, 0xA010, "CONTAINS", "CS"));
    item->Push(std::make_unique<DatEl>(0x0040, 0xA040, "TEXT", "CS"));
    item->Push(std::make_unique<DatEl>(0x0040, 0xA050, "CONTINUOUS", "CS"));
    item->Push(std::make_unique<DatEl>(0x0040, 0xA160, ("finding " + n).c_str(), "UT"));
    item->Push(std::make_unique<DatEl>(0x0040, 0xA032, "20261214101500", "DT"));
    item->Push(std::make_unique<DatEl>(0x0040, 0xA121, "20261214", "DA"));
    item->Push(std::make_unique<DatEl>(0x0040, 0xA122, "101500", "TM"));
    item->Push(std::make_unique<DatEl>(0x0040, 0xA123, "Doe^Jane", "PN"));
    item->Push(std::make_unique<DatEl>(0x0040, 0xA124, ("1.2.3." + n).c_str(), "UI"));
    item->Push(std::make_unique<DatEl>(0x0040, 0xA30A, "1.5", "DS"));
    ds->PushItem(std::move(item), false);
  }
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("lumora-info-bench-" + std::to_string(getpid()) + ".dcm"))
                               .string();
  if (lumora::DicomCodec().WriteFile(path, *ds, lumora::kWritePart10Explicit) != 0) return {};
  return path;
}

// A function-local static, so MakeFile runs once, on the first call. main makes that call before
// any benchmark, which keeps the file's creation out of the timings and lets a failed write end
// the run with a message.
std::string& File() {
  static std::string path = MakeFile();
  return path;
}

void BM_ListFileElements20000(benchmark::State& state) {
  for (auto _ : state) {
    lumora::ElementListing listing;
    std::string why;
    // SkipWithError marks the benchmark as failed; the rest of this iteration still runs on the
    // empty listing.
    if (!lumora::ListFileElements(File(), listing, why)) state.SkipWithError(why.c_str());
    benchmark::DoNotOptimize(listing.rows.size());
  }
}
BENCHMARK(BM_ListFileElements20000)->Unit(benchmark::kMillisecond);

void BM_OpenInfoDialog20000(benchmark::State& state) {
  for (auto _ : state) {
    // A new dialog in each iteration, so each timing covers filling it, showing it, its first
    // paint, and destroying it.
    lumora::TDcmInfoForm form;
    if (!form.Fill(File())) state.SkipWithError("the file cannot be listed");
    form.show();
    QApplication::processEvents();  // the grid paints its first rows
    state.counters["rows"] = form.RowCount();
  }
}
BENCHMARK(BM_OpenInfoDialog20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // This must be set before QApplication is constructed, because the platform is chosen then. The
  // offscreen platform lets the benchmark run with no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (File().empty()) {
    std::fprintf(stderr, "cannot write the benchmark's file\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs only after the benchmarks have finished; the early return above has no file to remove.
  std::remove(File().c_str());
  return 0;
}
