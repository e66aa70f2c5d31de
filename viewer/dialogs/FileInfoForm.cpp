/*
 * Builds a small modal dialog of four labelled rows and fills them from one image. The constructor
 * lays out rows for type, width, height and name, plus an OK button that accepts. Fill sets the
 * row texts from the image's source kind, pixel map and file name, and the four getters read the
 * label texts back. Fill can run any number of times. When the kind matches no table entry, the
 * type label keeps whatever text it last had, which is "ismeretlen" before the first match.
 */
#include "viewer/dialogs/FileInfoForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>

#include "image/DibBase.h"

namespace lumora {

namespace {

// Type text by the image's source kind; any other kind (a movie) stays unknown.
struct KindText {
  FileKind sourceKind;
  const char* text;
};
// Fill scans the whole table, so a kind listed twice would end up with the later entry's text.
constexpr KindText kKinds[] = {{kFileBitmap, "BMP"}, {kFileJpeg, "Jpeg"}};

}  // namespace

TFileInfoForm::TFileInfoForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("FileInfoForm");
  setWindowTitle(QString::fromUtf8("File információ"));
  QFont f("MS Sans Serif");
  f.setPixelSize(11);
  setFont(f);
  type_ = new QLabel("ismeretlen", this);
  width_ = new QLabel(this);
  height_ = new QLabel(this);
  name_ = new QLabel(this);
  type_->setObjectName("TypeLabel");
  width_->setObjectName("WidthLabel");
  height_->setObjectName("HeightLabel");
  name_->setObjectName("NameLabel");
  // Lets the user select the file name with the mouse; the other labels are display only.
  name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* form = new QFormLayout(this);
  form->addRow("File tipus:", type_);
  form->addRow(QString::fromUtf8("Szélesség:"), width_);
  form->addRow(QString::fromUtf8("Magasság:"), height_);
  form->addRow("File neve:", name_);
  auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
  form->addRow(ok);
  resize(338, 106);
}

void TFileInfoForm::Fill(const TDibBase& image) {
  for (const KindText& k : kKinds)
    if (k.sourceKind == image.sourceKind) type_->setText(k.text);
  // A missing pixel map reports a size of 0 x 0, so both size rows read "0 pixel".
  const int w = image.pixelMap ? image.pixelMap->Width() : 0;
  const int h = image.pixelMap ? image.pixelMap->Height() : 0;
  width_->setText(QString::number(w) + " pixel");
  height_->setText(QString::number(h) + " pixel");
  name_->setText(QString::fromStdString(image.fileName));
}

QString TFileInfoForm::TypeText() const {
  return type_->text();
}
QString TFileInfoForm::WidthText() const {
  return width_->text();
}
QString TFileInfoForm::HeightText() const {
  return height_->text();
}
QString TFileInfoForm::NameText() const {
  return name_->text();
}

}  // namespace lumora
