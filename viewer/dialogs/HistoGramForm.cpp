#include "viewer/dialogs/HistoGramForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "viewer/settings/Texts.h"

namespace lumora {

namespace {

constexpr int kClientWidth = 676, kClientHeight = 494, kBoxHeight = 453;

// The plot: one point a column, joined by black lines.
class TProfileBox : public QWidget {
 public:
  TProfileBox(const DensityProfile& profile, QLabel* minLabel)
      : profile_(profile), minLabel_(minLabel) {
    setObjectName("PaintBox");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const std::vector<int> ys = ProfileColumns(profile_, width(), height());
    if (ys.empty()) return;
    std::vector<QPoint> points;
    points.reserve(ys.size());
    for (std::size_t c = 0; c < ys.size(); ++c) points.emplace_back(int(c), ys[c]);
    QPainter p(this);
    p.setPen(Qt::black);
    p.drawPolyline(points.data(), int(points.size()));
    // The raster engine may leave out a segment's end pixel; every column's own point is
    // set, so each sample shows where its column says.
    p.drawPoints(points.data(), int(points.size()));
    minLabel_->clear();
  }

 private:
  const DensityProfile& profile_;
  QLabel* minLabel_;
};

}  // namespace

THistoGramForm::THistoGramForm(QWidget* parent) : QDialog(parent) {
  setObjectName("HistoGramForm");
  setWindowTitle(QString::fromStdString(LocalText(471, "Denzitás")));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  minLabel_ = new QLabel("0");
  minLabel_->setObjectName("MinLabel");
  paintBox_ = new TProfileBox(profile_, minLabel_);
  paintBox_->setMinimumSize(100, 60);
  column->addWidget(paintBox_, 1);
  auto* bottom = new QWidget;
  bottom->setObjectName("BottomPanel");
  bottom->setFixedHeight(kClientHeight - kBoxHeight);
  auto* row = new QHBoxLayout(bottom);
  row->addWidget(minLabel_, 1);
  closeButton_ = new QPushButton(QString::fromStdString(LocalText(682, "Bezár")));
  closeButton_->setObjectName("CloseButton");
  row->addWidget(closeButton_);
  column->addWidget(bottom);
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
  resize(kClientWidth, kClientHeight);
}

void THistoGramForm::SetProfile(const TDibBase& image, double x1, double y1, double x2, double y2) {
  profile_ = MakeDensityProfile(image, x1, y1, x2, y2);
  paintBox_->update();
}

void ShowProfile(const TDibBase& image, double x1, double y1, double x2, double y2,
                 QWidget* parent) {
  THistoGramForm form(parent);
  form.SetProfile(image, x1, y1, x2, y2);
  if (form.Profile().samples.empty()) return;
  form.exec();
}

}  // namespace lumora
