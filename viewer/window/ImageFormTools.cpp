// The viewer window's commands on the active image and on groups of images: fit, original
// size, normalise, invert, reload, rotations and mirrors, copying window, zoom and
// position to other images, the display switches, and the keys of the window.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabWidget>
#include <algorithm>
#include <cstdlib>

#include "image/DisplaySettings.h"
#include "viewer/catalogue/DM.h"
#include "viewer/dialogs/WindowingForm.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/ToolController.h"

namespace lumora {

namespace {

// The hourglass while a command walks many images.
class WaitCursor {
 public:
  // Each instance pushes one override cursor and its destructor pops it, so the hourglass ends
  // with the scope, even on an early return. Copying is deleted so that no second destructor pops
  // a cursor it did not set.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// ---------------------------------------------------------------- cells

TCellBox* TImageForm::ActiveBox() const {
  // The single tab has one box. The mosaic and series tabs hold one box per cell of the page, and
  // the active image's cell is its index minus the page's first index: active 7 with first 4 gives
  // cell 3. Any other tab, or a cell outside the boxes, gives null.
  const int tab = pages_->currentIndex();
  if (tab == kSingleTab) return singleBox_;
  if (tab != kMosaicTab && tab != kSeriesTab) return nullptr;
  const int cell = page_.active - page_.first;
  const auto& boxes = CellBoxes(tab);
  return cell >= 0 && cell < int(boxes.size()) ? boxes[std::size_t(cell)] : nullptr;
}

void TImageForm::ActivateBox(TCellBox& box) {
  // A box past the window's last image, such as an empty cell on the last page, changes nothing.
  const int index = ImageIndexOfBox(box);
  if (index < 0 || index >= dm_.ImageCount(window_, seriesMode_)) return;
  // The index is set before the refresh, so the page is redrawn around the new active image, and
  // the caption is read from activeImage_ only after that refresh.
  page_.active = index;
  Navigate(kRefresh);
  if (activeImage_) SetCaptionFrom(*activeImage_);
}

// ---------------------------------------------------------------- active image

void TImageForm::FitToItsCell(TDibBase& image, int index) {
  if (!image.pixelMap) return;
  int tab = pages_->currentIndex();
  // Any tab other than single or series fits against the mosaic boxes.
  if (tab != kSingleTab && tab != kSeriesTab) tab = kMosaicTab;
  // Cells repeat on every page, so the image index modulo the cell count picks the box: index 13
  // with 9 cells uses box 4. With no cells there is no box and nothing is fitted.
  const TCellBox* box = tab == kSingleTab ? singleBox_
                        : CellCount() > 0 ? CellBoxes(tab)[std::size_t(index % CellCount())]
                                          : nullptr;
  // Four pixels come off each side length, so a box of 4 pixels or less would leave no room to fit
  // into.
  if (!box || box->width() <= 4 || box->height() <= 4) return;
  TPixelMap& map = *image.pixelMap;
  // The viewport first, so that the fitted zoom is remembered for this tab's layout.
  map.SetViewport(box->width() - 4, box->height() - 4, tab);
  map.FitToViewport(box->width() - 4, box->height() - 4);
}

void TImageForm::FitActiveToWindow() {
  if (!activeImage_) return;
  {
    // The cursor is restored when this block closes, before the refresh redraws.
    WaitCursor wait;
    FitToItsCell(*activeImage_, page_.active);
  }
  Navigate(kRefresh);
}

void TImageForm::OriginalSize() {
  if (!activeImage_ || !activeImage_->pixelMap) return;
  activeImage_->pixelMap->SetZoom(1.0);
  Navigate(kRefresh);
}

void TImageForm::NormalizeActive() {
  TPixelMap* pixels = activeImage_ ? activeImage_->Pixels() : nullptr;
  if (!pixels || !pixels->HasPixels()) return;
  TPixelMap& map = *pixels;
  // The extremes must be found before they are read. The window then spans the whole pixel range:
  // minimum -1000 and maximum 3000 give width 4000 and centre 1000. The difference is taken in
  // long long and capped at the int maximum, so wide ranges cannot overflow the width.
  map.FindMinMax();
  const long long lo = map.Minimum(), hi = map.Maximum();
  map.SetWindowWidth(int(std::min<long long>(hi - lo, 2147483647LL)));
  map.SetWindowCenter(int((hi + lo) / 2));
  Navigate(kRefresh);
}

void TImageForm::InvertActive() {
  if (!activeImage_ || !activeImage_->pixelMap) return;
  TPixelMap& map = *activeImage_->pixelMap;
  // Polarity toggles between 0 and 1, and any non-zero value becomes 0.
  map.SetPolarity(map.Polarity() ? 0 : 1);
  Navigate(kRefresh);
}

void TImageForm::ReloadActive() {
  if (!activeImage_) return;
  // The fresh image takes the old one's row: it stays where it was in the window's order.
  if (TDibBase* again = dm_.ReloadImage(activeImage_, Target())) activeImage_ = again;
  Navigate(kRefresh);
}

void TImageForm::RotateActive(bool clockwise) {
  if (!activeImage_ || !activeImage_->pixelMap) return;
  TDibBase& image = *activeImage_;
  if (clockwise) {
    image.RotateClockwise();
    // The rotation field follows the quarter turns in degrees. 270 plus 90 wraps to 0, and 0 minus
    // 90 wraps to 270.
    image.rotation += 90;
    if (image.rotation > 270) image.rotation = 0;
  } else {
    image.RotateCounterClockwise();
    image.rotation -= 90;
    if (image.rotation < 0) image.rotation = 270;
  }
  Navigate(kRefresh);
}

void TImageForm::MirrorActive(bool horizontal) {
  if (!activeImage_ || !activeImage_->pixelMap) return;
  TDibBase& image = *activeImage_;
  if (horizontal)
    image.FlipHorizontal();
  else
    image.FlipVertical();
  // "Y" or "N", assigned as one character: the text form draws a false overlapping-copy
  // warning from GCC 12.
  image.horizontalFlip.assign(1, image.horizontalFlip == "Y" ? 'N' : 'Y');
  Navigate(kRefresh);
}

void TImageForm::DeleteSelectedElement() {
  if (!activeImage_) return;
  auto& g = activeImage_->graphics;
  // Only the first selected element is removed. The refresh runs even when none was selected.
  const auto it =
      std::find_if(g.begin(), g.end(), [](const auto& e) { return e.second->Selected(); });
  if (it != g.end()) g.erase(it);
  Navigate(kRefresh);
}

// ---------------------------------------------------------------- copying to images

void TImageForm::CopyToImages(CopyWhat what, CopyTo to) {
  if (!activeImage_ || !activeImage_->pixelMap) return;
  const TDibBase& source = *activeImage_;
  const TPixelMap& from = *source.pixelMap;
  // The view centre in image rows from the top, so that images of another height show the
  // same region.
  const int centreX = from.CenterX(), centreY = from.Height() - from.CenterY();
  {
    WaitCursor wait;
    const int n = dm_.ImageCount(window_, false);
    for (int i = 0; i < n; ++i) {
      TDibBase* image = dm_.ImageInWindow(window_, i, false);
      if (!image || !image->pixelMap) continue;
      // kAll lets every image with pixels through, and the source image itself is visited too and
      // gets its own values back.
      if ((to == CopyTo::kSelected && !image->selected) ||
          (to == CopyTo::kActiveSeries && image->seriesUid != source.seriesUid))
        continue;
      TPixelMap& map = *image->pixelMap;
      switch (what) {
        case CopyWhat::kWindow:
          map.SetWindowWidth(from.WindowWidth());
          map.SetWindowCenter(from.WindowCenter());
          break;
        case CopyWhat::kOwnWindow:
          // Each image's own first stored width and centre are used, parsed with atoi, so text
          // that is not a number gives 0. An image lacking either list keeps its present window.
          if (!map.WindowWidths().empty() && !map.WindowCenters().empty()) {
            map.SetWindowWidth(std::atoi(map.WindowWidths().front().c_str()));
            map.SetWindowCenter(std::atoi(map.WindowCenters().front().c_str()));
          }
          break;
        case CopyWhat::kZoom:
          // The centre was taken once from the source before the loop, so every image is centred
          // on the same point counted from its top row.
          map.SetZoom(float(from.Zoom()));
          map.CenterOn(centreX, centreY);
          break;
        case CopyWhat::kPosition:
          map.CenterOn(centreX, centreY);
          break;
        case CopyWhat::kFit:
          // The window index i picks the image's cell through the modulo in FitToItsCell.
          FitToItsCell(*image, i);
          break;
      }
    }
  }
  Navigate(kRefresh);
}

// ---------------------------------------------------------------- display switches

void TImageForm::SetCaptions(bool on) {
  captionsOn_ = on;
  Navigate(kRefresh);
}

void TImageForm::SetOverlay(bool on) {
  // The setting is stored before the reloads so that they decode with it. Images whose pixels are
  // released are skipped here and pick it up on their next read.
  Display().overlayBits = on;
  {
    WaitCursor wait;
    const int n = dm_.ImageCount(window_, false);
    for (int i = 0; i < n; ++i)
      // Released pixels are decoded with the new setting when they are next read.
      if (TDibBase* image = dm_.ImageInWindow(window_, i, false);
          image && image->pixelMap && !image->PixelsReleased())
        image->Reload();
  }
  Navigate(kRefresh);
}

void TImageForm::SetGrayWedge(bool on) {
  Display().showGrayBar = on;
  Navigate(kRefresh);
}

// ---------------------------------------------------------------- menus

void TImageForm::AddViewToolItems(QMenu* view) {
  connect(view->addAction("Ablakba illeszt"), &QAction::triggered, this,
          &TImageForm::FitActiveToWindow);
  connect(view->addAction("Eredeti méret"), &QAction::triggered, this, &TImageForm::OriginalSize);
  // The windowing dialog is opened for this form rather than for one image.
  connect(view->addAction("Saját Window"), &QAction::triggered, this,
          [this] { OpenWindowingDialog(*this); });
  connect(view->addAction("Normalizálás"), &QAction::triggered, this, &TImageForm::NormalizeActive);
  connect(view->addAction("Inverz"), &QAction::triggered, this, &TImageForm::InvertActive);
  connect(view->addAction("Mérések törlése"), &QAction::triggered, this,
          &TImageForm::ClearMeasurements);
}

void TImageForm::AddCopySubmenus(QMenu* edit) {
  const struct {
    const char* text;
    CopyWhat what;
  } menus[] = {{"Fényerő, kontraszt", CopyWhat::kWindow},
               {"Eredeti fényerő", CopyWhat::kOwnWindow},
               {"Nagyítás", CopyWhat::kZoom},
               {"Pozíció", CopyWhat::kPosition},
               {"Ablakba illeszt", CopyWhat::kFit}};
  const struct {
    const char* text;
    CopyTo to;
  } targets[] = {{"Minden képre", CopyTo::kAll},
                 {"Kijelölt képekre", CopyTo::kSelected},
                 {"Aktív sorozatra", CopyTo::kActiveSeries}};
  // Each of the five copy kinds gets a submenu with all three targets, fifteen actions in all. The
  // lambda copies both enum values, so each action keeps its own pair after the arrays are gone.
  for (const auto& m : menus) {
    QMenu* sub = edit->addMenu(m.text);
    for (const auto& t : targets)
      connect(sub->addAction(t.text), &QAction::triggered, this,
              [this, what = m.what, to = t.to] { CopyToImages(what, to); });
  }
}

void TImageForm::AddImageOperations(QMenu* ops) {
  connect(ops->addAction("Vizszintes tükrözés"), &QAction::triggered, this,
          [this] { MirrorActive(true); });
  connect(ops->addAction("Függőleges tükrözés"), &QAction::triggered, this,
          [this] { MirrorActive(false); });
  connect(ops->addAction("Forgatás jobbra"), &QAction::triggered, this,
          [this] { RotateActive(true); });
  connect(ops->addAction("Forgatás balra"), &QAction::triggered, this,
          [this] { RotateActive(false); });
}

void TImageForm::AddMeasureMenus(QMenu* ops) {
  QMenu* roi = ops->addMenu("ROI");
  const struct {
    const char* text;
    MenuMode mode;
  } regions[] = {{"Négyszögletes", MenuMode::kRectRoi},
                 {"Ellipszis", MenuMode::kEllipseRoi},
                 {"PolyLine", MenuMode::kPolyline}};
  for (const auto& r : regions) {
    QAction* a = roi->addAction(r.text);
    // The controller gets each action, so it can keep the checks in step with its mode. Unchecking
    // an action sets no mode.
    tools_->RegisterMenu(r.mode, a);
    connect(a, &QAction::triggered, this,
            [this, mode = r.mode](bool on) { tools_->SetMenuMode(on ? mode : MenuMode::kNone); });
  }
  QAction* calibration = ops->addAction("Távolság hitelesítése");
  tools_->RegisterMenu(MenuMode::kCalibration, calibration);
  // The calibration action goes through BeginCalibration, which decides whether its mode may be
  // set.
  connect(calibration, &QAction::triggered, this, &TImageForm::BeginCalibration);
}

void TImageForm::ClearMeasurements() {
  if (activeImage_) activeImage_->ClearGraphElements();
  // The active image's graphics are cleared before the controller forgets its images.
  tools_->ForgetImages();
  Navigate(kRefresh);
}

void TImageForm::BeginCalibration() {
  // Until it is known the gesture may start, nothing stays checked.
  tools_->SetMenuMode(MenuMode::kNone);
  // With no active image or an empty window, no mode is left set. An image already calibrated only
  // gets a message.
  if (!activeImage_ || dm_.ImageCount(window_, false) == 0) return;
  if (activeImage_->calibrated) {
    QMessageBox::information(this, windowTitle(),
                             QString::fromStdString(LocalText(372, "A kép már kalibrált!")));
    return;
  }
  tools_->SetMenuMode(MenuMode::kCalibration);
}

void TImageForm::AddDisplaySwitches(QMenu* settings) {
  const struct {
    const char* text;
    bool on;
    void (TImageForm::*set)(bool);
  } switches[] = {{"Feliratok", captionsOn_, &TImageForm::SetCaptions},
                  {"Overlay", Display().overlayBits, &TImageForm::SetOverlay},
                  {"Szürke ék", Display().showGrayBar, &TImageForm::SetGrayWedge}};
  for (const auto& s : switches) {
    QAction* a = settings->addAction(s.text);
    a->setCheckable(true);
    // The checked state is read once, when the menu is built.
    a->setChecked(s.on);
    // The connection is made after setChecked, so the starting state does not call the setter,
    // which for the overlay would reload every image.
    connect(a, &QAction::toggled, this, [this, set = s.set](bool on) { (this->*set)(on); });
  }
}

// ---------------------------------------------------------------- keys

void TImageForm::keyPressEvent(QKeyEvent* event) {
  // The measuring tools see each key first, and a key they take goes no further.
  if (tools_->Key(event)) return;
  switch (event->key()) {
    case Qt::Key_F1:
      // Help only in Hungarian, but the key is taken in both languages.
      if (InterfaceLanguage() == kLanguageHungarian)
        for (QAction* a : menuBar()->actions())
          if (a->property("huText").toString() == "Súgó" || a->text() == "Súgó") a->trigger();
      return;
    case Qt::Key_F9:
      // F9 brings the panel back even after it was closed.
      panel_->show();
      return;
    default:
      // Any key not handled here goes to the main window's default handling.
      QMainWindow::keyPressEvent(event);
  }
}

}  // namespace lumora
