// The image window: paging.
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
#include <set>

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
#include "viewer/dialogs/ScanViewerForm.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/DisplayForm.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/ToolController.h"

namespace lumora {

// On the single-image tab this is always 1, whatever the grid holds; on the other tabs it is the
// grid's cell count.
int TImageForm::CellCountShown() const {
  return pages_->currentIndex() == kSingleTab ? 1 : CellCount();
}

// In series mode dm_ counts one entry per series, so this is the number of series rather than the
// number of images.
int TImageForm::ImageCountShown() const {
  return dm_.ImageCount(window_, seriesMode_);
}

// On the single tab the first image shown is the active one; elsewhere it is the page's first
// cell.
int TImageForm::FirstShownIndex() const {
  return pages_->currentIndex() == kSingleTab ? page_.active : page_.first;
}

QString TImageForm::CounterText() const {
  return counter_->text();
}
QString TImageForm::FrameCounterText() const {
  return frameCounter_->text();
}
// Navigate shows this group only when the active image has two or more frames.
bool TImageForm::FrameGroupShown() const {
  return !frameGroup_->isHidden();
}

// NavigateIndex recomputes the page from the current count and cell count. Then the counter,
// active image, title, scout, frame counter, report button and pixel budget are refreshed, in that
// order. activeImage_ must be set before KeepShownPixels, which keeps it first among the shown
// images.
void TImageForm::Navigate(NavigateKind kind) {
  const int count = dm_.ImageCount(window_, seriesMode_);
  page_ = NavigateIndex(page_, kind, count, CellCount());
  counter_->setText(QString::fromStdString(lumora::CounterText(page_, count)));
  activeImage_ = count > 0 ? dm_.ImageInWindow(window_, page_.active, seriesMode_) : nullptr;
  // The title names the patient of the image now active, never one shown before.
  if (activeImage_)
    SetCaptionFrom(*activeImage_);
  else
    setWindowTitle(fallbackCaption_.isEmpty() ? QApplication::applicationName() : fallbackCaption_);
  // With no images activeImage_ is null, so the scout view is left untouched rather than handed a
  // null slice.
  if (scoutOn_ && scoutView_ && count > 0) scoutView_->SetSlice(activeImage_);
  const int frames = activeImage_ ? activeImage_->FrameCount() : 0;
  // For example, frameIndex 4 of a 12-frame image shows "5/12".
  if (frames >= 2)
    frameCounter_->setText(QString::asprintf("%d/%d", activeImage_->frameIndex + 1, frames));
  frameGroup_->setVisible(frames >= 2);
  reportButton_->setVisible(dm_.SRCont.RecordCount() > 0);
  KeepShownPixels();
  RepaintCells();
  DrawCellFrames();
}

// The index is clamped: with 10 entries, 15 becomes 9 and -3 becomes 0. An empty window gives 0.
// Navigate(kRefresh) then rebuilds the page around it.
void TImageForm::SetActiveIndex(int index) {
  const int count = dm_.ImageCount(window_, seriesMode_);
  page_.active = count <= 0 ? 0 : std::clamp(index, 0, count - 1);
  Navigate(kRefresh);
}

// The first match is taken in window order, not in the order of files. Duplicate names collapse in
// the set, and nothing changes when no file matches.
void TImageForm::ShowFirstOf(const std::vector<std::string>& files) {
  const std::set<std::string> wanted(files.begin(), files.end());
  const int count = dm_.ImageCount(window_, seriesMode_);
  for (int i = 0; i < count; ++i) {
    const TDibBase* image = dm_.ImageInWindow(window_, i, seriesMode_);
    if (image && wanted.count(image->fileName)) {
      SetActiveIndex(i);
      return;
    }
  }
}

// Only the visible tab's boxes are repainted. CellBoxes takes 1 for the series tab and 0 for the
// others.
void TImageForm::RepaintCells() {
  if (pages_->currentIndex() == kSingleTab) {
    singleBox_->update();
    return;
  }
  for (TCellBox* b : CellBoxes(pages_->currentIndex() == kSeriesTab ? 1 : 0)) b->update();
}

// Returns 3 with no active image, 2 for a negative frame, 1 past the last frame, and 0 once the
// frame is shown.
int TImageForm::ShowFrame(int frame) {
  if (!activeImage_) return 3;
  if (frame < 0) return 2;
  if (frame >= activeImage_->FrameCount()) return 1;
  activeImage_->GoToFrame(frame);
  frameCounter_->setText(
      QString::asprintf("%d/%d", activeImage_->frameIndex + 1, activeImage_->FrameCount()));
  if (pages_->currentIndex() == kSingleTab) {
    singleBox_->update();
  } else if (CellCount() > 0) {
    // Only the active image's cell is repainted. With 4 cells, active index 9 maps to cell box 1.
    CellBoxes(seriesMode_ ? 1 : 0)[page_.active % CellCount()]->update();
  }
  return 0;
}

// Any cine is stopped before the mode and the active index change.
void TImageForm::TabChanged(int index) {
  StopCine();
  seriesMode_ = index == kSeriesTab;
  seriesBack_->setVisible(seriesMode_);
  seriesForward_->setVisible(seriesMode_);
  linkButton_->setVisible(seriesMode_);
  if (index == k3DTab) Open3DViews();
  // Tabs numbered above kSingleTab, the 3D tab among them, return here. The active index is
  // therefore remapped only on the paging tabs.
  if (index > kSingleTab) return;
  // Switching to a paging tab drops the orthogonal views and unpins their series.
  Close3DViews();
  if (activeImage_) {
    const int rank = dm_.IndexInWindow(window_, activeImage_, seriesMode_);
    if (!seriesMode_) {
      // A negative rank, meaning the image is not listed, keeps the previous active index.
      if (rank >= 0) page_.active = rank;
    } else {
      // In series mode the active index counts series: find the active image's one.
      const int n = dm_.ImageCount(window_, true);
      // The first series entry with the active image's seriesUid wins. With no match, page_.active
      // stays as it was.
      for (int i = 0; i < n; ++i) {
        const TDibBase* s = dm_.ImageInWindow(window_, i, true);
        if (s && s->seriesUid == activeImage_->seriesUid) {
          page_.active = i;
          break;
        }
      }
    }
  }
  Navigate(kRefresh);
}

}  // namespace lumora
