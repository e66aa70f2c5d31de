// The viewer window's side of cine playback: the movie button (the frames of the active
// image) and the series-cine button (the images of the active image's series), each of
// which starts playback in the cell showing the active image and, pressed again, ends it.
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>

#include "image/DibBase.h"
#include "viewer/catalogue/DM.h"
#include "viewer/dialogs/CineControlForm.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/ImageForm.h"

namespace lumora {

namespace {
// The paging buttons that a movie disables: paging away would leave it playing an image
// that is no longer shown.
constexpr const char* kPagingButtons[] = {"ElsoGomb",      "UtolsoGomb",     "ElozoGomb",
                                          "KovetkezoGomb", "GyorsHatraGomb", "GyorsEloreGomb"};
}  // namespace

bool TImageForm::CineRunning() const {
  return cine_ && cine_->Running();
}

bool TImageForm::PagingLocked() const {
  return movieButton_ && movieButton_->isChecked();
}

void TImageForm::SetPagingEnabled(bool on) {
  for (const char* name : kPagingButtons)
    if (auto* b = findChild<QToolButton*>(name)) b->setEnabled(on);
}

TCellBox* TImageForm::CineCanvas() const {
  const int tab = pages_->currentIndex();
  if (tab == kSingleTab) return singleBox_;
  if (tab != kMosaicTab && tab != kSeriesTab) return nullptr;
  const auto& boxes = CellBoxes(tab);
  const int cell = page_.active - page_.first;
  return cell >= 0 && cell < int(boxes.size()) ? boxes[std::size_t(cell)] : nullptr;
}

void TImageForm::StopCine() {
  if (movieButton_) movieButton_->setChecked(false);
  if (seriesCineButton_) seriesCineButton_->setChecked(false);
  SetPagingEnabled(true);
  if (CineRunning()) cine_->CineClose();
}

// The panel sits over the bottom of the cell it plays in, moved right by `offset`, so that
// it covers neither the menu bar nor the top of the picture; it stays on the screen.
QPoint TImageForm::CinePanelPosition(const QWidget& canvas, QSize panel, QPoint offset) const {
  QPoint at = canvas.mapToGlobal(QPoint(offset.x(), std::max(0, canvas.height() - panel.height())));
  const QScreen* screen = canvas.screen();
  if (!screen) return at;
  const QRect room = screen->availableGeometry();
  at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - panel.width())));
  at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - panel.height())));
  return at;
}

bool TImageForm::BeginCine(QToolButton* own, QToolButton* other, QPoint offset) {
  // The other kind of cine owns the panel while it runs.
  if (other->isChecked()) {
    own->setChecked(false);
    return false;
  }
  if (CineRunning()) {
    StopCine();
    Navigate(kRefresh);
    return false;
  }
  TCellBox* canvas = activeImage_ ? CineCanvas() : nullptr;
  own->setChecked(canvas != nullptr);
  if (!canvas) return false;
  cine_->CineSetup(activeImage_, canvas, canvas->rect());
  cine_->move(CinePanelPosition(*canvas, cine_->frameGeometry().size(), offset));
  cine_->show();
  return true;
}

void TImageForm::MovieClicked() {
  if (!BeginCine(movieButton_, seriesCineButton_, QPoint(0, 0))) return;
  SetPagingEnabled(false);
  cine_->CineAddFile(activeImage_->fileName);
  cine_->CineRender();
}

void TImageForm::SeriesCineClicked() {
  if (!BeginCine(seriesCineButton_, movieButton_, QPoint(400, 0))) return;
  const std::string series = activeImage_->seriesUid;
  const int n = dm_.ImageCount(window_, false);
  for (int i = 0; i < n; ++i) {
    const TDibBase* image = dm_.ImageInWindow(window_, i, false);
    if (image && image->seriesUid == series) cine_->CineAddFile(image->fileName);
  }
  cine_->CineRender();
}

}  // namespace lumora
