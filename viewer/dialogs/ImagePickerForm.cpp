/*
 * A modal picker that wraps a thumbnail-only grid of three columns with five rows visible. OK,
 * Cancel and activation in the grid each close it, and Pick returns the current panel's file name
 * only when the dialog was accepted.
 */
#include "viewer/dialogs/ImagePickerForm.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "viewer/dialogs/ImagePanelGrid.h"
#include "viewer/settings/Texts.h"

namespace lumora {

TImagePickerForm::TImagePickerForm(TDM& dm, QWidget* parent) : QDialog(parent) {
  setObjectName("ImagePickerForm");
  setWindowTitle(QString::fromStdString(LocalText(800, "Kép választás")));
  grid_ = new TImagePanelGrid(dm, {3, 5, false}, this);
  grid_->setObjectName("IconGrid");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A double click or Enter in the grid accepts the dialog just as OK does.
  connect(grid_, &TImagePanelGrid::Activated, this, &QDialog::accept);
  auto* column = new QVBoxLayout(this);
  column->addWidget(grid_);
  column->addWidget(buttons);
}

std::string TImagePickerForm::ChosenFile() const {
  return grid_->CurrentFile();
}

std::string TImagePickerForm::Pick(TDM& dm, QWidget* parent) {
  TImagePickerForm form(dm, parent);
  // An accepted dialog over an empty catalogue also gives an empty string, the same as Cancel.
  return form.exec() == QDialog::Accepted ? form.ChosenFile() : "";
}

}  // namespace lumora
