// The convolution filter dialog: the 3 x 3 filters listed in "filters.ini"; the one chosen
// is applied to the pixels of the active image, which keep it until the image is loaded
// again.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "measure/FilterList.h"

class QListWidget;
class QPushButton;

namespace lumora {

class TImageForm;

class TKonvolForm : public QDialog {
 public:
  explicit TKonvolForm(QWidget* parent = nullptr);

  // Shows the dialog modally: the section name of the chosen filter on OK, empty on Cancel
  // or when the entry names no usable section.
  std::string ChooseFilter();
  // Fills the list from the file (done on show); the section of the selected item.
  void LoadList();
  std::string ChosenSection() const;

  QListWidget* List() const { return list_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<FilterEntry> filters_;
  QListWidget* list_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// "Műveletek" > "Szűrők": with images in the viewer window, the chosen filter is applied
// to the active image and the window repainted.
void RunFilterMenu(TImageForm& viewer);

}  // namespace lumora
