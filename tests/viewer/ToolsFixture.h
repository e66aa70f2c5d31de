// What the tool and caption tests share: the offscreen application, a viewer window with
// real files loaded, DICOM fixtures written by pydicom, and synthetic mouse, wheel and key
// events sent to real cells.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "dicom/Counters.h"
#include "support/TestSupport.h"
#include "viewer/catalogue/DM.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/MainForm.h"

namespace lumora::tooltest {

inline QApplication& App() {
  return test::QtApp();
}

// One DICOM file written by pydicom: `modality` "CT" (signed 16 bits, rescale -1024, with
// technique attributes) or anything else (8-bit secondary capture); pixels a ramp
// (x + 2 y) so that every position is known. Returns its path.
inline std::string MakeImage(const std::filesystem::path& dir, const std::string& name,
                             const std::string& modality, int rows, int columns, int index = 1) {
  const std::string script =
      "import sys, numpy as np, pydicom\n"
      "from pydicom.dataset import Dataset, FileMetaDataset\n"
      "from pydicom.uid import ExplicitVRLittleEndian\n"
      "path, mod, rows, cols, idx = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), "
      "int(sys.argv[5])\n"
      "ds = Dataset(); m = FileMetaDataset()\n"
      "ds.SOPClassUID = m.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.2' if mod == 'CT' "
      "else '1.2.840.10008.5.1.4.1.1.7'\n"
      "ds.SOPInstanceUID = m.MediaStorageSOPInstanceUID = '1.2.826.0.1.3680043.10.1146.33.%d' % "
      "idx\n"
      "m.TransferSyntaxUID = ExplicitVRLittleEndian\n"
      "ds.file_meta = m; ds.preamble = b'\\0' * 128\n"
      "ds.StudyInstanceUID = '1.2.826.0.1.3680043.10.1146.33'\n"
      "ds.SeriesInstanceUID = '1.2.826.0.1.3680043.10.1146.33.0'\n"
      "ds.Modality = mod; ds.PatientName = 'Proba^Janos'; ds.PatientID = 'ID-42'\n"
      "ds.PatientBirthDate = '19800102'; ds.ContentDate = '20240115'; ds.ContentTime = '101530'\n"
      "ds.InstanceNumber = 7; ds.AcquisitionNumber = 3; ds.SeriesNumber = 5\n"
      "ds.InstitutionName = 'Lumora Klinika'; ds.StudyDescription = 'Koponya'\n"
      "ds.Rows = rows; ds.Columns = cols; ds.SamplesPerPixel = 1; ds.PhotometricInterpretation = "
      "'MONOCHROME2'\n"
      "y, x = np.mgrid[0:rows, 0:cols]\n"
      "if mod == 'CT':\n"
      "  ds.BitsAllocated = ds.BitsStored = 16; ds.HighBit = 15; ds.PixelRepresentation = 1\n"
      "  ds.RescaleIntercept = -1024; ds.RescaleSlope = 1; ds.WindowWidth = 400; ds.WindowCenter = "
      "40\n"
      "  ds.PixelSpacing = [0.5, 0.5]; ds.KVP = 120; ds.Exposure = 100; ds.SliceThickness = 1.0\n"
      "  ds.SliceLocation = 12.5; ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]\n"
      "  ds.ImagePositionPatient = [0, 0, 12.5]; ds.PatientPosition = 'HFS'\n"
      "  ds.PixelData = ((x + 2 * y) % 2048).astype(np.int16).tobytes()\n"
      "else:\n"
      "  ds.BitsAllocated = ds.BitsStored = 8; ds.HighBit = 7; ds.PixelRepresentation = 0\n"
      "  ds.PixelData = ((x + 2 * y) % 256).astype(np.uint8).tobytes()\n"
      "pydicom.dcmwrite(path, ds, write_like_original=False)\n";
  const auto py = dir / "make_image.py";
  test::WriteBytes(py, std::vector<std::uint8_t>(script.begin(), script.end()));
  const auto path = dir / name;
  const auto r =
      test::Run("/usr/bin/python3 " + test::Quote(py.string()) + " " + test::Quote(path.string()) +
                " " + modality + " " + std::to_string(rows) + " " + std::to_string(columns) + " " +
                std::to_string(index));
  EXPECT_EQ(r.status, 0) << r.err;
  return path.string();
}

// Mouse events as the window system delivers them, with buttons and modifiers.
inline void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button,
                  Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, mods);
  QApplication::sendEvent(w, &e);
}

// Press at `from`, move in two steps to `to`, release there.
inline void Drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier,
                 Qt::MouseButton button = Qt::LeftButton) {
  Mouse(w, QEvent::MouseButtonPress, from, button, button, mods);
  Mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button, mods);
  Mouse(w, QEvent::MouseMove, to, Qt::NoButton, button, mods);
  Mouse(w, QEvent::MouseButtonRelease, to, button, Qt::NoButton, mods);
}

inline void Wheel(QWidget* w, QPoint p, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWheelEvent e(QPointF(p), w->mapToGlobal(QPointF(p)), QPoint(), QPoint(0, delta), Qt::NoButton,
                mods, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

inline QImage Grab(QWidget* w) {
  return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class ViewerFixture : public test::ViewerWindowTest {
 protected:
  TMainForm& Open(const std::vector<std::string>& files, int tab = TImageForm::kMosaicTab) {
    return OpenWindow(files, QSize(1200, 900), tab);
  }
  // The cell showing the active image.
  TCellBox* Cell() { return form_->ActiveBox(); }
};

}  // namespace lumora::tooltest
