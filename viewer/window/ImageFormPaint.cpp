// The image window: painting.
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

// The single-tab box always shows the active image. A grid box shows page_.first plus its tag, so
// first 8 and tag 3 give image 11.
int TImageForm::ImageIndexOfBox(const TCellBox& box) const {
  return box.Page() == kSingleTab ? page_.active : page_.first + box.Tag();
}

// Selected images get green when active and blue otherwise. Unselected images get yellow when
// active and black otherwise. An empty cell past the count is black.
QColor TImageForm::FrameColor(const TCellBox& box) const {
  const bool series = box.Page() == kSeriesTab;
  const int index = ImageIndexOfBox(box);
  if (index < 0 || index >= dm_.ImageCount(window_, series)) return Qt::black;
  const TDibBase* image = dm_.ImageInWindow(window_, index, series);
  const bool active = index == page_.active;
  if (image && image->selected) return active ? QColor(0, 255, 0) : QColor(0, 0, 255);
  return active ? QColor(Qt::yellow) : QColor(Qt::black);
}

// The cell is drawn into bitmap_, which is 4 pixels smaller than the box, and placed at (2,2).
// This leaves a 2-pixel border for the frame rectangles drawn last.
void TImageForm::PaintCell(TCellBox& box, QPainter& painter) {
  const int w = box.width(), h = box.height();
  painter.fillRect(box.rect(), Qt::black);
  const bool series = box.Page() == kSeriesTab;
  const int index = ImageIndexOfBox(box);
  const int count = dm_.ImageCount(window_, series);
  TDibBase* image =
      index >= 0 && index < count ? dm_.ImageInWindow(window_, index, series) : nullptr;
  // Drawing reads the pixels: an image released to keep the memory budget is decoded again.
  TPixelMap* pixels = image && w > 4 && h > 4 ? image->Pixels() : nullptr;
  if (pixels) {
    TPixelMap& map = *pixels;
    // bitmap_ is shared by every cell, so it is resized and cleared on each paint. A
    // 200-pixel-wide box gives a 196-pixel bitmap.
    bitmap_.Resize(w - 4, h - 4);
    bitmap_.Clear();
    map.SetViewport(w - 4, h - 4, box.Page());
    QPoint lens;
    // While the magnifier lens is in this box, the image is rendered around the lens point
    // converted to image coordinates. Otherwise the normal render is used, with its last argument
    // false while dragging_.
    if (tools_->MagnifierIn(box, &lens)) {
      const ImagePoint at = map.ScreenToImage(lens.x(), lens.y());
      map.RenderMagnifier(bitmap_, lens.x(), image->sourceKind, lens.y(), at.x, at.y);
    } else {
      map.Render(bitmap_, image->sourceKind, !dragging_);
    }
    // Overlay planes, graphic elements, the tool preview and captions are drawn into the bitmap in
    // that order, each on top of the image and the ones before it.
    image->DrawOverlayPlanes(bitmap_);
    image->DrawGraphElements(bitmap_);
    tools_->DrawPreview(box, bitmap_);
    if (captionsOn_) DrawCaptions(bitmap_, *image, box.font());
    // Selection box in the top-right corner: filled white when selected, a white
    // outline around black otherwise.
    const auto fill = [this](int l, int t, int r, int b, std::uint8_t v) {
      for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) bitmap_.SetPixel(x, y, v, v, v);
    };
    // A 17x17 white square fills x from w-21 to w-5 and y from 0 to 16, ending at the bitmap's
    // last column. An unselected image has a 13x13 black inside cut out, leaving a 2-pixel white
    // outline.
    fill(w - 21, 0, w - 4, 17, 255);
    if (!image->selected) fill(w - 19, 2, w - 6, 15, 0);
    // This QImage wraps bitmap_'s bytes with its stride rather than copying them. It is drawn at
    // once, before bitmap_ changes again.
    const QImage view(bitmap_.Bytes(), bitmap_.Width(), bitmap_.Height(),
                      qsizetype(bitmap_.Stride()), QImage::Format_BGR888);
    painter.drawImage(2, 2, view);
    tools_->DrawOverlay(box, painter);
  }
  // The two 1-pixel rectangles fill the 2-pixel border left around the image.
  if (box.Page() != kSingleTab) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(FrameColor(box), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, w - 1, h - 1);
    painter.drawRect(1, 1, w - 3, h - 3);
  }
}

void TImageForm::DrawCellFrames() {
  // The frames are drawn with each cell; a repaint of every cell of the page shows them.
  const int tab = pages_->currentIndex();
  // The tab index is passed directly to CellBoxes, so the mosaic and series tabs get their own
  // boxes.
  if (tab == kMosaicTab || tab == kSeriesTab)
    for (TCellBox* b : CellBoxes(tab)) b->update();
}

void TImageForm::CellPressed(TCellBox& box, QMouseEvent* event) {
  tools_->Press(box, event);
}

TDibBase* TImageForm::ImageOfBox(const TCellBox& box) const {
  const bool series = box.Page() == kSeriesTab;
  const int index = ImageIndexOfBox(box);
  // This uses the same bounds check as FrameColor: a cell past the last image yields null.
  if (index < 0 || index >= dm_.ImageCount(window_, series)) return nullptr;
  return dm_.ImageInWindow(window_, index, series);
}

void TImageForm::SetCaptionFrom(const TDibBase& image) {
  // An image with an empty patient name falls back to fallbackCaption_.
  setWindowTitle(image.patientName.empty() ? fallbackCaption_
                                           : QString::fromStdString(image.patientName));
}

void TImageForm::CellDropped(const QString& sourceName, TCellBox& target) {
  // "PB", two digits of window, two of cell, two of tab.
  bool okWindow = false, okCell = false;
  // For example, "PB010307" gives window 1 and cell 3. A name that is not 8 long yields -1 and
  // leaves the ok flags false.
  const int sourceWindow = sourceName.size() == 8 ? sourceName.mid(2, 2).toInt(&okWindow) : -1;
  const int sourceCell = sourceName.size() == 8 ? sourceName.mid(4, 2).toInt(&okCell) : -1;
  if (!sourceName.startsWith("PB") || !okWindow || !okCell) return;
  if (sourceWindow != window_) {
    // This program opens one viewer window; images never come from another.
    DebugLogf("Drop from window %d ignored", sourceWindow);
    return;
  }
  const bool series = target.Page() == kSeriesTab;
  const int count = dm_.ImageCount(window_, series);
  // The source and target cells are both taken from the current page. With first 8, source cell 1
  // and target cell 4, images 9 and 12 swap.
  const int from = page_.first + sourceCell, to = page_.first + target.Tag();
  if (from < 0 || from >= count || to < 0 || to >= count) return;  // an empty cell
  // After the swap the image order is switched to the custom one so the swap is visible. The
  // active index then follows the dropped image to its new place.
  dm_.SwapCustomOrder(window_, from, to);
  dm_.ImgCont.SetCurrentIndex("CustomNRindex");
  page_.active = to;
  Navigate(kRefresh);
}

}  // namespace lumora
