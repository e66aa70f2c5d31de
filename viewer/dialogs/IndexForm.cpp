/*
 * A modal dialog around a one-column grid with texts, four panels tall. Choose returns the current
 * panel's image after OK or activation, and null when the dialog is closed.
 */
#include "viewer/dialogs/IndexForm.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "viewer/dialogs/ImagePanelGrid.h"
#include "viewer/settings/Texts.h"

namespace lumora {

TIndexForm::TIndexForm(TDM& dm, QWidget* parent) : QDialog(parent) {
  setObjectName("IndexForm");
  setWindowTitle(QString::fromStdString(LocalText(246, "Index")));
  grid_ = new TImagePanelGrid(dm, {1, 4, true}, this);
  grid_->setObjectName("IndexGrid");
  // Close carries the rejected role, so it ends the dialog through reject.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(grid_, &TImagePanelGrid::Activated, this, &QDialog::accept);
  auto* column = new QVBoxLayout(this);
  column->addWidget(grid_);
  column->addWidget(buttons);
}

TDibBase* TIndexForm::Choose(TDM& dm, QWidget* parent) {
  TIndexForm form(dm, parent);
  // An accepted dialog with no current row also yields null.
  return form.exec() == QDialog::Accepted ? form.Grid()->CurrentImage() : nullptr;
}

}  // namespace lumora
