// The "3D" tab: the four boxes of the orthogonal views, building and closing the views as
// the tab is entered and left, and the "VRT" and "MIP" entries that hand the active series
// to the volume-rendering module in a window of its own.
#include <QGridLayout>
#include <QMessageBox>

#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/OrtViewForm.h"
#include "viewer/window/VolumeViews.h"

namespace lumora {

namespace {

bool ShowsVolume(const TDibBase* image) {
  return image && (image->modality == "CT" || image->modality == "MR");
}

}  // namespace

void TImageForm::Build3DPage(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  const TOrtPaintBox::Which order[] = {TOrtPaintBox::kTransverse, TOrtPaintBox::kVolume,
                                       TOrtPaintBox::kCoronal, TOrtPaintBox::kSagittal};
  for (int i = 0; i < 4; ++i) {
    auto* box = new TOrtPaintBox(order[i], page);
    ortBoxes_[std::size_t(order[i])] = box;
    grid->addWidget(box, i / 2, i % 2);
  }
  ortBoxes_[TOrtPaintBox::kTransverse]->resized = [this] {
    if (!ortView_) return;
    const TOrtPaintBox* tx = ortBoxes_[TOrtPaintBox::kTransverse];
    ortView_->FitViews(tx->width(), tx->height());
    ortView_->RepaintAll();
  };
}

void TImageForm::Open3DViews() {
  Close3DViews();
  if (!ShowsVolume(activeImage_)) {
    DebugLog("OrtView: the active image is not a CT or MR image; no views");
    return;
  }
  // The views reslice the series at every move of the cross lines: it stays decoded.
  PinVolumeSeries(activeImage_->seriesUid);
  ortView_ = std::make_unique<TOrtViewForm>(dm_, ortBoxes_);
  const TOrtPaintBox* tx = ortBoxes_[TOrtPaintBox::kTransverse];
  ortView_->OpenViews(activeImage_->seriesUid, tx->width(), tx->height(), 0, 0);
}

void TImageForm::Close3DViews() {
  ortView_.reset();
  PinVolumeSeries({});
}

TVolumeViews& TImageForm::VolumeViews() {
  if (!volumeViews_) {
    volumeViews_ = std::make_unique<TVolumeViews>();
    // A module that cannot be loaded is told when its program ends.
    volumeViews_->failed = [this](const QString& title, const QString& reason) {
      QMessageBox::warning(
          this, title,
          QString::fromStdString(LocalText(860, "A térfogat-megjelenítő modul nem tölthető be:")) +
              "\n" + reason);
    };
  }
  return *volumeViews_;
}

void TImageForm::RunVolumeModule(bool mip) {
  if (!activeImage_) return;
  // The volume window shows a copy of the series; the images, their elements and display
  // settings stay as the user left them, and so does the "3D" tab.
  TOrtViewForm form(dm_, {});
  const std::string module = volumeModule_.empty()
                                 ? FindProgramFile(ProgramPart::kModule, "libviv5.so").string()
                                 : volumeModule_;
  form.SetVolumeModule(module, settings_.vrtDivisor, &VolumeViews());
  const TOrtPaintBox* tx = ortBoxes_[TOrtPaintBox::kTransverse];
  const int result =
      form.OpenViews(activeImage_->seriesUid, tx->width(), tx->height(), mip ? 1 : 0, 1);
  if (result == TOrtViewForm::kNoModule)
    QMessageBox::warning(
        this, mip ? "MIP" : "VRT",
        QString::fromStdString(LocalText(860, "A térfogat-megjelenítő modul nem tölthető be:")) +
            "\n" + QString::fromStdString(form.ModuleError()));
  else if (result == TOrtViewForm::kTooFewImages)
    DebugLog("OrtView: too few images for the volume module");
}

}  // namespace lumora
