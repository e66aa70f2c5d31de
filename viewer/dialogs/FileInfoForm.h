// The file information dialog ("File információ") of an image that is not DICOM: its type,
// its size in pixels and its file name.
#pragma once

#include <QDialog>

class QLabel;

namespace lumora {

class TDibBase;

class TFileInfoForm : public QDialog {
  Q_OBJECT
 public:
  explicit TFileInfoForm(QWidget* parent = nullptr);
  void Fill(const TDibBase& image);
  QString TypeText() const;
  QString WidthText() const;
  QString HeightText() const;
  QString NameText() const;

 private:
  QLabel* type_ = nullptr;
  QLabel* width_ = nullptr;
  QLabel* height_ = nullptr;
  QLabel* name_ = nullptr;
};

}  // namespace lumora
