// The display settings dialog: grid rows and columns, colour or monochrome drawing, the
// volume-rendering divisor, the image order, line ends, the JPEG key and smooth magnification.
#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace lumora {

class TDisplayForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDisplayForm(QWidget* parent = nullptr);

  QSpinBox* RowsEdit() const { return rows_; }
  QSpinBox* ColumnsEdit() const { return columns_; }
  QButtonGroup* Monitor() const { return monitor_; }  // 0 colour, 1 monochrome
  QButtonGroup* Vrt() const { return vrt_; }          // 0 1:1, 1 1:2, 2 1:4
  QComboBox* Order() const { return order_; }
  QCheckBox* LineEnds() const { return lineEnds_; }
  QCheckBox* Jpeg() const { return jpeg_; }
  QCheckBox* SmoothZoom() const { return smoothZoom_; }
  QSpinBox* PixelBudget() const { return pixelBudget_; }  // MB

  // Captions in the interface language.
  void ApplyLanguage();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QGroupBox* layoutGroup_ = nullptr;
  QGroupBox* orderGroup_ = nullptr;
  QLabel* rowsLabel_ = nullptr;
  QLabel* columnsLabel_ = nullptr;
  QSpinBox* rows_ = nullptr;
  QSpinBox* columns_ = nullptr;
  QButtonGroup* monitor_ = nullptr;
  QButtonGroup* vrt_ = nullptr;
  QComboBox* order_ = nullptr;
  QCheckBox* lineEnds_ = nullptr;
  QCheckBox* jpeg_ = nullptr;
  QCheckBox* smoothZoom_ = nullptr;
  QLabel* pixelBudgetLabel_ = nullptr;
  QSpinBox* pixelBudget_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace lumora
