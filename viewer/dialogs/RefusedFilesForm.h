// "Nem megjelenített fájlok": the files the last load did not show, each with its reason,
// in a small window the user opens from the status line or the File menu. It lists; it
// asks nothing, so it never stands in the way of the viewer.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "viewer/catalogue/LoadRefusal.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace lumora {

struct RefusedFile {
  std::string path;
  LoadRefusal why;
};

class TRefusedFilesForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRefusedFilesForm(QWidget* parent = nullptr);

  // Shows these files, captions and reasons in the interface language of the moment.
  void Fill(const std::vector<RefusedFile>& files);
  QTableWidget* Table() const { return table_; }

 private:
  QTableWidget* table_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace lumora
