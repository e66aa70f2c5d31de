/*
 * Lists the filters read from the filters file and applies the chosen one to the active image. The
 * list is refilled from the file every time the dialog shows, keeping filters_ and the list
 * widget's rows aligned, and ChosenSection maps the current row back to its section name.
 * RunFilterMenu builds the dialog, waits for a choice, then filters the active image's pixels and
 * refreshes the window.
 */
#include "viewer/dialogs/KonvolForm.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "image/DibBase.h"
#include "image/FiltersFile.h"
#include "image/PixelMap.h"
#include "platform/IniFile.h"
#include "viewer/catalogue/DM.h"
#include "viewer/settings/Layout.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/ImageForm.h"

namespace lumora {

TKonvolForm::TKonvolForm(QWidget* parent) : QDialog(parent) {
  setObjectName("KonvolForm");
  setWindowTitle(QString::fromStdString(LocalText(680, "Konvolúciós szűrők")));
  auto* column = new QVBoxLayout(this);
  auto* group = new QGroupBox(QString::fromStdString(LocalText(681, "Szűrő tipusa:")));
  group->setObjectName("TipusGroup");
  auto* groupLayout = new QVBoxLayout(group);
  list_ = new QListWidget;
  list_->setObjectName("FilterList");
  groupLayout->addWidget(list_);
  column->addWidget(group, 1);
  auto* buttons = new QHBoxLayout;
  ok_ = new QPushButton("OK");
  ok_->setObjectName("OkButton");
  ok_->setDefault(true);
  cancel_ = new QPushButton(QString::fromStdString(LocalText(424, "Elvet")));
  cancel_->setObjectName("CancelButton");
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  column->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  resize(320, 300);
}

void TKonvolForm::LoadList() {
  filters_ = ReadFilterList(IniFile(FiltersFileToRead()));
  list_->clear();
  for (const FilterEntry& f : filters_) list_->addItem(QString::fromStdString(f.name));
  // The first entry is preselected, so OK without a click picks it.
  if (!filters_.empty()) list_->setCurrentRow(0);
}

void TKonvolForm::showEvent(QShowEvent* event) {
  // The list is reloaded before the base show, so changes to the file made between two showings
  // appear in the list.
  LoadList();
  QDialog::showEvent(event);
}

std::string TKonvolForm::ChosenSection() const {
  const int row = list_->currentRow();
  if (row < 0 || std::size_t(row) >= filters_.size()) return {};
  const std::string& section = filters_[std::size_t(row)].section;
  // A section shorter than four characters counts as no choice; "F1", for example, gives an empty
  // string.
  return section.size() >= 4 ? section : std::string();
}

std::string TKonvolForm::ChooseFilter() {
  return exec() == QDialog::Accepted ? ChosenSection() : std::string();
}

void RunFilterMenu(TImageForm& viewer) {
  // Nothing happens when the viewer window has no images.
  if (viewer.Catalogue().ImageCount(viewer.WindowNumber(), false) <= 0) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TKonvolForm form(&viewer);
  // The wait cursor covers only building the dialog and is restored before the choice is made.
  QApplication::restoreOverrideCursor();
  const std::string section = form.ChooseFilter();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The section is passed on as it is, empty after Cancel as well, and the window is refreshed in
  // both cases.
  if (TDibBase* image = viewer.ActiveImage())
    if (TPixelMap* map = image->Pixels()) map->ApplyFilter(section);
  viewer.Navigate(kRefresh);
  QApplication::restoreOverrideCursor();
}

}  // namespace lumora
