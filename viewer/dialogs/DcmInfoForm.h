// The DICOM information dialog ("DICOM Info"): every element of an image's file, nested
// sequences included, with tag, VR, length, value and name. Ctrl+C copies the last chosen
// cell, Ctrl+P the whole list (rich text with tab stops, and plain text).
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "dicom/ElementListing.h"

class QLineEdit;
class QTableView;

namespace lumora {

class TDibBase;

class TDcmInfoForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDcmInfoForm(QWidget* parent = nullptr);
  // Lists the file's elements; false (nothing listed) when it is missing or unreadable.
  bool Fill(const std::string& path);
  QTableView* Grid() const { return grid_; }
  // A cell's text as the grid shows it (the row after the last element is empty).
  QString CellText(int row, int column) const;
  int RowCount() const;
  // The text Ctrl+C copies: the last chosen cell's.
  QString CellCarrierText() const;
  // What Ctrl+P puts on the clipboard.
  void CopyWholeList();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Model;
  QTableView* grid_ = nullptr;
  Model* model_ = nullptr;
  QLineEdit* carrier_ = nullptr;  // hidden: holds the chosen cell's text for the clipboard
};

// The "DICOM infó" command on a viewer window's active image: the element list of a DICOM
// image's file, the file information of any other image; modal. Nothing without an image
// or when the file cannot be read.
void ShowImageInformation(TDibBase* image, QWidget* parent);

}  // namespace lumora
