// The density profile window: the pixel values along a line just drawn with the density
// tool, plotted left to right over the whole box.
#pragma once

#include <QDialog>

#include "measure/DensityProfile.h"

class QLabel;
class QPushButton;

namespace lumora {

class TDibBase;

class THistoGramForm : public QDialog {
 public:
  explicit THistoGramForm(QWidget* parent = nullptr);

  // Takes the samples between the two image points (current pixel grid) and the bit depth
  // that scales them; the window is then ready to show.
  void SetProfile(const TDibBase& image, double x1, double y1, double x2, double y2);
  const DensityProfile& Profile() const { return profile_; }

  QWidget* PaintBox() const { return paintBox_; }
  QLabel* MinLabel() const { return minLabel_; }

 private:
  DensityProfile profile_;
  QWidget* paintBox_ = nullptr;
  QLabel* minLabel_ = nullptr;
  QPushButton* closeButton_ = nullptr;
};

// Opens the profile window modally for the line between the two image points; the window
// is gone when this returns.
void ShowProfile(const TDibBase& image, double x1, double y1, double x2, double y2,
                 QWidget* parent = nullptr);

}  // namespace lumora
