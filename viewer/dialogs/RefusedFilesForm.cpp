/*
 * Read-only two-column table of files a load refused, each with the text for its reason. The
 * constructor builds the table and Close button. Fill sets every caption and rebuilds all rows
 * each time it is called, so the current interface language applies on each fill.
 */
#include "viewer/dialogs/RefusedFilesForm.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "viewer/settings/Texts.h"

namespace lumora {

namespace {
QString Text(int number, const char* hungarian) {
  return QString::fromStdString(LocalText(number, hungarian));
}
}  // namespace

TRefusedFilesForm::TRefusedFilesForm(QWidget* parent) : QDialog(parent) {
  setObjectName("NemMegjelenitettForm");
  // The title bar offers only a close button.
  setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
  table_ = new QTableWidget(0, 2, this);
  table_->setObjectName("NemMegjelenitettTabla");
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setTabKeyNavigation(false);  // Tab leaves the list for the button
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setWordWrap(false);
  auto* buttons = new QDialogButtonBox(this);
  close_ = buttons->addButton(QDialogButtonBox::Close);
  close_->setObjectName("BezarasGomb");
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addWidget(buttons);
  resize(720, 300);
}

void TRefusedFilesForm::Fill(const std::vector<RefusedFile>& files) {
  setWindowTitle(Text(603, "Nem megjelenített fájlok"));
  table_->setHorizontalHeaderLabels({Text(604, "Fájl"), Text(605, "Indok")});
  close_->setText(Text(247, "Bezárás"));
  // The row count is set first; setItem then fills each cell, and the table owns the new items.
  table_->setRowCount(int(files.size()));
  for (int i = 0; i < int(files.size()); ++i) {
    const RefusedFile& f = files[std::size_t(i)];
    auto* path = new QTableWidgetItem(QString::fromStdString(f.path));
    // The tooltip holds the full path, since the column may be narrower than the text.
    path->setToolTip(path->text());
    table_->setItem(i, 0, path);
    table_->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(RefusalText(f.why))));
  }
  table_->resizeColumnToContents(0);
  // The path column is capped at 460 pixels so the stretched reason column stays visible.
  table_->setColumnWidth(0, std::min(table_->columnWidth(0), 460));
  // Starting on the first row puts keyboard focus in the list with a row selected.
  if (!files.empty()) table_->setCurrentCell(0, 0);
  table_->setFocus();
}

}  // namespace lumora
