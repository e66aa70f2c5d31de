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
#include "support/ImageFixtures.h"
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
  const std::string root = "1.2.826.0.1.3680043.10.1146.33";
  test::ImageSpec s;
  s.file = name;
  s.rows = rows;
  s.columns = columns;
  s.pixels = "ramp:256";
  s.attributes = {{"SOPInstanceUID", root + "." + std::to_string(index)},
                  {"StudyInstanceUID", root},
                  {"SeriesInstanceUID", root + ".0"},
                  {"Modality", modality},
                  {"PatientName", "Proba^Janos"},
                  {"PatientID", "ID-42"},
                  {"PatientBirthDate", "19800102"},
                  {"ContentDate", "20240115"},
                  {"ContentTime", "101530"},
                  {"InstanceNumber", "7"},
                  {"AcquisitionNumber", "3"},
                  {"SeriesNumber", "5"},
                  {"InstitutionName", "Lumora Klinika"},
                  {"StudyDescription", "Koponya"}};
  if (modality == "CT") {
    s.bits = 16;
    s.isSigned = true;
    s.pixels = "ramp:2048";
    const std::pair<std::string, std::string> ct[] = {
        {"SOPClassUID", "1.2.840.10008.5.1.4.1.1.2"},
        {"RescaleIntercept", "-1024"},
        {"RescaleSlope", "1"},
        {"WindowWidth", "400"},
        {"WindowCenter", "40"},
        {"PixelSpacing", "0.5\\0.5"},
        {"KVP", "120.0"},
        {"Exposure", "100"},
        {"SliceThickness", "1.0"},
        {"SliceLocation", "12.5"},
        {"ImageOrientationPatient", "1\\0\\0\\0\\1\\0"},
        {"ImagePositionPatient", "0\\0\\12.5"},
        {"PatientPosition", "HFS"}};
    s.attributes.insert(s.attributes.end(), std::begin(ct), std::end(ct));
  }
  EXPECT_TRUE(test::WriteImages(dir, {s}));
  return (dir / name).string();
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
