// The image window: "Másol", the active image as shown, to the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPixmap>

#include "viewer/window/CellBox.h"
#include "viewer/window/ImageForm.h"

namespace lumora {

QImage TImageForm::ActiveCellPicture() const {
  if (!activeImage_) return {};
  TCellBox* box = ActiveBox();
  if (!box || box->width() <= 4 || box->height() <= 4) return {};
  // The cell paints its bitmap at (2, 2) inside its frame: that bitmap is the image as the
  // user sees it, with window, zoom, rotation, graphics and captions, without the frame.
  return box->grab(QRect(2, 2, box->width() - 4, box->height() - 4)).toImage();
}

void TImageForm::CopyActiveToClipboard() {
  const QImage picture = ActiveCellPicture();
  if (picture.isNull()) return;
  QApplication::clipboard()->setImage(picture);
}

}  // namespace lumora
