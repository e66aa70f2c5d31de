// Interaction speed of the viewer window on the offscreen platform, through the real
// widgets: one window/level drag step (a mouse move on the cell, then its repaint) of a
// 512 x 512 CT in a 1024 x 1024 single-image cell, and a repaint of a 4 x 4 mosaic of
// such images. Targets: under 8 ms and under 16 ms. And the repaint of that cell with 50
// graphic elements on it (10 of them regions, their statistics cached after the first
// paint) against the same repaint without them: goal at most 1.5x.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTabWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dicom/Counters.h"
#include "image/DibBase.h"
#include "measure/Factories.h"
#include "viewer/catalogue/DM.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/MainForm.h"

namespace {

using namespace lumora;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_interaction";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// `n` 512 x 512 signed CT files written by pydicom into a fresh folder.
std::vector<std::string> CtFiles(int n) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("lumora_bench_interaction_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "make.py")
      << "import sys, numpy as np, pydicom\n"
         "from pydicom.dataset import Dataset, FileMetaDataset\n"
         "from pydicom.uid import ExplicitVRLittleEndian\n"
         "y, x = np.mgrid[0:512, 0:512]\n"
         "for i in range(int(sys.argv[2])):\n"
         "  ds = Dataset(); m = FileMetaDataset()\n"
         "  ds.SOPClassUID = m.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.2'\n"
         "  ds.SOPInstanceUID = m.MediaStorageSOPInstanceUID = '1.2.826.0.1.3680043.10.1146.77.%d' "
         "% (i + 1)\n"
         "  m.TransferSyntaxUID = ExplicitVRLittleEndian; ds.file_meta = m; ds.preamble = b'\\0' * "
         "128\n"
         "  ds.StudyInstanceUID = '1.2.826.0.1.3680043.10.1146.77'\n"
         "  ds.SeriesInstanceUID = '1.2.826.0.1.3680043.10.1146.77.0'\n"
         "  ds.Modality = 'CT'; ds.PatientName = 'Bench^CT'; ds.InstanceNumber = i + 1\n"
         "  ds.Rows = ds.Columns = 512; ds.SamplesPerPixel = 1; ds.PhotometricInterpretation = "
         "'MONOCHROME2'\n"
         "  ds.BitsAllocated = ds.BitsStored = 16; ds.HighBit = 15; ds.PixelRepresentation = 1\n"
         "  ds.RescaleIntercept = -1024; ds.RescaleSlope = 1; ds.WindowWidth = 400; "
         "ds.WindowCenter = 40\n"
         "  ds.PixelSpacing = [0.7, 0.7]; ds.KVP = 120; ds.ImageOrientationPatient = [1, 0, 0, 0, "
         "1, 0]\n"
         "  a = (1024 + 600 * np.sin(x / 23.0) * np.cos(y / 31.0) + 3 * ((x * 7 + y * 13) % "
         "50)).astype(np.int16)\n"
         "  ds.PixelData = a.tobytes()\n"
         "  pydicom.dcmwrite('%s/ct%03d.dcm' % (sys.argv[1], i), ds, write_like_original=False)\n";
  const std::string cmd = "/usr/bin/python3 '" + (dir / "make.py").string() + "' '" + dir.string() +
                          "' " + std::to_string(n);
  if (std::system(cmd.c_str()) != 0) return {};
  std::filesystem::remove(dir / "make.py");
  return TMainForm::FolderFiles(dir.string());
}

struct Viewer {
  TDM dm;
  std::unique_ptr<TMainForm> form;
  explicit Viewer(int images, int tab) {
    App();
    form = std::make_unique<TMainForm>(dm);
    form->resize(1400, 1250);
    form->show();
    QApplication::processEvents();
    form->ImagePages()->setCurrentIndex(tab);
    form->LoadFiles(CtFiles(images), nullptr);
    form->Navigate(kRefresh);
    QApplication::processEvents();
  }
  ~Viewer() {
    const std::string folder =
        dm.ImageCount(1, false) > 0 ? dm.ImageInWindow(1, 0, false)->fileName : "";
    form.reset();
    if (!folder.empty()) std::filesystem::remove_all(std::filesystem::path(folder).parent_path());
  }
};

void Send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void BM_WindowLevelDragStep(benchmark::State& state) {
  Viewer v(1, TImageForm::kSingleTab);
  TCellBox* cell = v.form->SingleBox();
  cell->resize(1024, 1024);
  v.form->FitActiveToWindow();
  cell->repaint();
  Send(cell, QEvent::MouseButtonPress, {500, 500}, Qt::LeftButton, Qt::LeftButton);
  int step = 0;
  for (auto _ : state) {
    // Back and forth, so that the window stays in a useful range.
    const int dx = (step++ / 50) % 2 ? -1 : 1;
    Send(cell, QEvent::MouseMove, {500 + (step % 50) * dx, 500 - (step % 50) * dx}, Qt::NoButton,
         Qt::LeftButton);
    cell->repaint();
  }
  Send(cell, QEvent::MouseButtonRelease, {500, 500}, Qt::LeftButton, Qt::NoButton);
  state.counters["cell"] = cell->width();
}
BENCHMARK(BM_WindowLevelDragStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MosaicRepaint4x4(benchmark::State& state) {
  Viewer v(16, TImageForm::kMosaicTab);
  v.form->BuildGrid(4, 4);
  v.form->CopyToImages(TImageForm::CopyWhat::kFit, TImageForm::CopyTo::kAll);
  const auto& cells = v.form->CellBoxes(0);
  for (TCellBox* c : cells) c->repaint();
  for (auto _ : state)
    for (TCellBox* c : cells) c->repaint();
  state.counters["cellWidth"] = cells.front()->width();
}
BENCHMARK(BM_MosaicRepaint4x4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 50 elements spread over a 512 x 512 image: 10 rectangle and ellipse regions, 20
// distances, 10 angles, 5 arrows and 5 texts.
void AddFiftyElements(TDibBase& image) {
  for (int i = 0; i < 5; ++i) {
    const double x = 40 + 80 * i;
    AddRectRoi(image, {x, 40}, {x + 50, 90});
    AddEllipseRoi(image, {x, 120}, {x + 60, 170});
    AddArrow(image, {x, 450}, {x + 30, 480});
    AddText(image, int(x), 500, "Megjegyzes");
  }
  for (int i = 0; i < 20; ++i)
    AddDistance(image, {20.0 + 22 * i, 200}, {40.0 + 22 * i, 260.0 + 3 * i});
  for (int i = 0; i < 10; ++i)
    AddAngle(image, {40.0 + 45 * i, 330}, {70.0 + 45 * i, 300}, {60.0 + 45 * i, 390});
}

void BM_RepaintWithElements(benchmark::State& state) {
  Viewer v(1, TImageForm::kSingleTab);
  TCellBox* cell = v.form->SingleBox();
  cell->resize(1024, 1024);
  v.form->FitActiveToWindow();
  if (state.range(0)) AddFiftyElements(*v.form->ActiveImage());
  cell->repaint();  // the regions compute their statistics once
  for (auto _ : state) cell->repaint();
  state.counters["elements"] = double(v.form->ActiveImage()->Graphics().size());
}
BENCHMARK(BM_RepaintWithElements)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
