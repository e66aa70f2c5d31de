// The study browser over a DICOMDIR of 20,000 images (10 patients x 5 studies x 4 series x
// 100 images, made by bench/study_browser.sh): "Keresés" until the study list shows its
// rows, and choosing another study until its series and first series' images are listed,
// in a real viewer window on the offscreen platform. The longest stretch without an
// event-loop turn during the query is reported as max_gap_ms (how long the window could
// not repaint or take input).
//
// usage: LUMORA_DICOMDIR_TREE=DIR bench_study_browser
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "viewer/browser/BrowserGrid.h"
#include "viewer/browser/StudyBrowser.h"
#include "viewer/catalogue/DM.h"
#include "viewer/window/MainForm.h"

namespace {

const char* Tree() {
  return std::getenv("LUMORA_DICOMDIR_TREE");
}

struct Viewer {
  lumora::TDM dm;
  lumora::TMainForm form{dm};
  lumora::TStudyBrowser& browser = *form.Browser();
  Viewer() {
    form.show();
    form.ImagePages()->setCurrentIndex(lumora::TImageForm::kQueryTab);
    browser.SourcePages()->setCurrentIndex(lumora::TStudyBrowser::kDicomdirPage);
    browser.SelectDicomdirDrive(Tree());
    QApplication::processEvents();
  }
};

void BM_QueryListsStudies(benchmark::State& state) {
  Viewer v;
  // A timer that would fire every millisecond: the gaps between its firings are the
  // times the event loop did not run.
  QElapsedTimer clock;
  qint64 last = 0, maxGap = 0;
  QTimer tick;
  tick.setInterval(0);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    maxGap = std::max(maxGap, now - last);
    last = now;
  });
  tick.start();
  for (auto _ : state) {
    clock.restart();
    last = 0;
    v.browser.KeresGombClick();
    QApplication::processEvents();  // the grid paints its rows
    const qint64 end = clock.nsecsElapsed();
    maxGap = std::max(maxGap, end - last);
    if (v.browser.GridStudy()->model()->rowCount() != 50)
      state.SkipWithError("not 50 studies listed");
  }
  state.counters["max_gap_ms"] = double(maxGap) / 1e6;
  state.counters["studies"] = v.browser.GridStudy()->model()->rowCount();
}
BENCHMARK(BM_QueryListsStudies)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ChooseStudyListsSeriesAndImages(benchmark::State& state) {
  Viewer v;
  v.browser.KeresGombClick();
  int row = 0;
  for (auto _ : state) {
    row = (row + 1) % 50;
    v.browser.GridStudy()->setCurrentIndex(v.browser.GridStudy()->model()->index(row, 0));
    QApplication::processEvents();
    if (v.browser.GridImage()->model()->rowCount() != 100)
      state.SkipWithError("not 100 images listed");
  }
}
BENCHMARK(BM_ChooseStudyListsSeriesAndImages)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!Tree()) {
    std::fprintf(
        stderr,
        "set LUMORA_DICOMDIR_TREE to a folder holding a DICOMDIR (bench/study_browser.sh)\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
