// The image window: menu commands.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "dicom/Counters.h"
#include "image/Captions.h"
#include "image/DibDcm.h"
#include "image/DisplaySettings.h"
#include "platform/DebugLog.h"
#include "platform/IniFile.h"
#include "viewer/browser/StudyBrowser.h"
#include "viewer/catalogue/DM.h"
#include "viewer/catalogue/LoadRefusal.h"
#include "viewer/dialogs/CineControlForm.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/DisplayForm.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/ToolController.h"

namespace lumora {

void TImageForm::CloseActiveImage() {
  if (!activeImage_) return;
  dm_.RemoveImage(activeImage_);
  activeImage_ = nullptr;
  dm_.PrintCont.EmptyTable();
  // When the removed image was the last one, page_.active now equals the count; for example, 5
  // images with active index 4 leave 4 images, so the view moves to the last page. Otherwise the
  // same index now shows the image that followed.
  Navigate(page_.active == dm_.ImageCount(window_, seriesMode_) ? kLast : kRefresh);
}

void TImageForm::CloseSelectedImages() {
  // The wait cursor is shown only while the catalogue removes the selected images.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  dm_.RemoveSelected();
  QApplication::restoreOverrideCursor();
  // Cleared because the active image may have been among those removed.
  activeImage_ = nullptr;
  dm_.PrintCont.EmptyTable();
  Navigate(kRefresh);
}

void TImageForm::CloseActiveSeries() {
  if (!activeImage_) return;
  // Removes every image of the active image's series from this window only.
  dm_.RemoveSeries(window_, activeImage_->seriesUid);
  activeImage_ = nullptr;
  Navigate(kRefresh);
}

void TImageForm::CloseAllImages() {
  dm_.ClearImages();
  activeImage_ = nullptr;
  dm_.PrintCont.EmptyTable();
  Navigate(kRefresh);
}

// Acts only on this window's images; the same holds for the other selection commands.
void TImageForm::SelectAll() {
  dm_.ForEachImageInWindow(window_, [](TDibBase& i) { i.selected = true; });
  Navigate(kRefresh);
}

void TImageForm::ClearSelection() {
  dm_.ForEachImageInWindow(window_, [](TDibBase& i) { i.selected = false; });
  Navigate(kRefresh);
}

void TImageForm::InvertSelection() {
  dm_.ForEachImageInWindow(window_, [](TDibBase& i) { i.selected = !i.selected; });
  Navigate(kRefresh);
}

void TImageForm::SelectActive() {
  // Toggles rather than sets; the view is refreshed even when no image is active.
  if (activeImage_) activeImage_->selected = !activeImage_->selected;
  Navigate(kRefresh);
}

void TImageForm::SelectActiveSeries() {
  if (activeImage_) {
    // The uid is copied so that the comparison does not go through activeImage_ while the window's
    // images are walked.
    const std::string uid = activeImage_->seriesUid;
    dm_.ForEachImageInWindow(window_, [&uid](TDibBase& i) {
      if (i.seriesUid == uid) i.selected = true;
    });
  }
  Navigate(kRefresh);
}

void TImageForm::SetImageOrder(int order) {
  // No window is passed, so the order is set in the catalogue as a whole; only this window is
  // refreshed here.
  dm_.SetImageOrder(order);
  Navigate(kRefresh);
}

}  // namespace lumora
