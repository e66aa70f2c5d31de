#include "viewer/dialogs/ImagePickerForm.h"

#include <QDialogButtonBox>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QVBoxLayout>

#include "image/DibBase.h"
#include "viewer/catalogue/DM.h"

namespace lumora {

namespace {

constexpr int kIcon = 128;

// The image as displayed, fitted into the thumbnail square; the image's own view stays as
// it is.
QPixmap Thumbnail(const TDibBase& image) {
  QPixmap square(kIcon, kIcon);
  square.fill(Qt::black);
  if (!image.pixelMap || !image.pixelMap->HasPixels()) return square;
  const Bitmap24 whole = image.DisplayedCopy();
  if (whole.Width() <= 0 || whole.Height() <= 0) return square;
  const QImage view(whole.Bytes(), whole.Width(), whole.Height(), qsizetype(whole.Stride()),
                    QImage::Format_BGR888);
  return QPixmap::fromImage(
      view.scaled(kIcon, kIcon, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

TImagePickerForm::TImagePickerForm(TDM& dm, QWidget* parent) : QDialog(parent) {
  setObjectName("ImagePickerForm");
  setWindowTitle(QString::fromUtf8("Kép választás"));
  grid_ = new QListWidget(this);
  grid_->setObjectName("IconGrid");
  grid_->setViewMode(QListView::IconMode);
  grid_->setIconSize(QSize(kIcon, kIcon));
  grid_->setGridSize(QSize(kIcon + 8, kIcon + 8));
  grid_->setMovement(QListView::Static);
  grid_->setResizeMode(QListView::Adjust);
  grid_->setFixedSize(3 * (kIcon + 8) + 24, 5 * (kIcon + 8) + 4);
  for (int n = 0; TDibBase* image = dm.ImageByRow(n); ++n) {
    auto* item = new QListWidgetItem(QIcon(Thumbnail(*image)), QString(), grid_);
    item->setToolTip(QString::fromStdString(image->fileName));
    files_.push_back(image->fileName);
  }
  if (grid_->count() > 0) grid_->setCurrentRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(grid_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  auto* column = new QVBoxLayout(this);
  column->addWidget(grid_);
  column->addWidget(buttons);
}

std::string TImagePickerForm::ChosenFile() const {
  const int row = grid_->currentRow();
  return row >= 0 && std::size_t(row) < files_.size() ? files_[std::size_t(row)] : "";
}

std::string TImagePickerForm::Pick(TDM& dm, QWidget* parent) {
  TImagePickerForm form(dm, parent);
  return form.exec() == QDialog::Accepted ? form.ChosenFile() : "";
}

}  // namespace lumora
