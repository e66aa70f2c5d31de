// "Film mentése": the frames of the active multi-frame image, or the images of the active
// series, written as a movie so that a cine loop can be shared.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <algorithm>

#include "image/DibAvi.h"
#include "viewer/catalogue/DM.h"
#include "viewer/dialogs/CineControlForm.h"
#include "viewer/dialogs/MovieCodecForm.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/ImageForm.h"

namespace lumora {

namespace {

// The images a movie of the active image is made of: itself when it has frames, else its
// series in the window's order.
std::vector<TDibBase*> MovieImages(TDM& dm, int window, TDibBase* active) {
  if (!active) return {};
  if (active->frameCount > 1) return {active};
  std::vector<TDibBase*> images;
  dm.ForEachImageInWindow(window, [&](TDibBase& image) {
    if (image.seriesUid == active->seriesUid) images.push_back(&image);
  });
  if (images.empty()) images.push_back(active);
  return images;
}

}  // namespace

std::string TImageForm::SaveMovieTo(const std::string& file, int fps,
                                    const MovieCodecChoice& choice) {
  const std::vector<TDibBase*> images = MovieImages(dm_, window_, activeImage_);
  if (images.empty()) return LocalText(759, "Nincs menthető kép");
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string why = lumora::SaveMovie(file, images, fps, choice);
  QApplication::restoreOverrideCursor();
  return why;
}

void TImageForm::SaveMovie() {
  const QString title = QString::fromStdString(LocalText(757, "Film mentése"));
  if (!activeImage_) {
    QMessageBox::information(this, title,
                             QString::fromStdString(LocalText(759, "Nincs menthető kép")));
    return;
  }
  // The rate the viewer plays it at.
  const int fps = std::max(1, 1000 / CineInterval(activeImage_->frameTime));
  TMovieCodecForm codec(fps, this);
  if (codec.exec() != QDialog::Accepted) return;
  const QString extension = codec.Extension();
  const QString file = QFileDialog::getSaveFileName(this, title, "film." + extension,
                                                    extension.toUpper() + " (*." + extension + ")");
  if (file.isEmpty()) return;
  const std::string why = SaveMovieTo(file.toStdString(), codec.FramesPerSecond(), codec.Choice());
  if (!why.empty())
    QMessageBox::warning(this, title,
                         QString::fromStdString(LocalText(758, "A film nem menthető: %1"))
                             .arg(QString::fromStdString(why)));
}

}  // namespace lumora
