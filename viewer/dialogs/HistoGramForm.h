// The density profile window: the pixel values along a line just drawn with the density
// tool, plotted left to right over their own range, with value and distance axes.
#pragma once

#include <QDialog>
#include <QRect>
#include <string>

#include "measure/DensityProfile.h"

class QLabel;
class QPushButton;

namespace lumora {

class TDibBase;

class THistoGramForm : public QDialog {
 public:
  explicit THistoGramForm(QWidget* parent = nullptr);

  // Takes the samples between the two image points (current pixel grid); `length` and `unit`
  // label the distance axis (the line's measured length; 0 keeps its length in pixels).
  void SetProfile(const TDibBase& image, double x1, double y1, double x2, double y2,
                  double length = 0, const std::string& unit = " pixel");
  // Where the samples are plotted inside the paint box.
  QRect PlotArea() const;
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
void ShowProfile(const TDibBase& image, double x1, double y1, double x2, double y2, double length,
                 const std::string& unit, QWidget* parent = nullptr);

}  // namespace lumora
