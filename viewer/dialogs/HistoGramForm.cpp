/*
 * Plots a density profile in a dialog. SetProfile computes the samples with MakeDensityProfile,
 * may replace the distance length and unit, and asks the paint box to repaint. TProfileBox holds a
 * reference to the form's profile_ and redraws the axes, ticks and sample polyline from it on
 * every paint, rewriting the bottom label each time. ShowProfile runs the whole sequence modally
 * and never opens the window when the line gave no samples.
 */
#include "viewer/dialogs/HistoGramForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "viewer/settings/Texts.h"

namespace lumora {

namespace {

// The bottom panel gets kClientHeight - kBoxHeight = 41 pixels; the rest of the client height goes
// to the plot.
constexpr int kClientWidth = 676, kClientHeight = 494, kBoxHeight = 453;

// The plot: one point a column, joined by black lines, over the samples' own range, with a
// value axis (modality values) on the left and a distance axis along the bottom.
class TProfileBox : public QWidget {
 public:
  TProfileBox(const DensityProfile& profile, QLabel* minLabel)
      : profile_(profile), minLabel_(minLabel) {
    setObjectName("PaintBox");
  }

  // The plot area inside the box, leaving room for the axes' labels.
  QRect PlotArea() const {
    const QFontMetrics fm(font());
    const int left = fm.horizontalAdvance(QStringLiteral("-00000.0")) + 10;
    const int bottom = fm.height() + 10;
    // Width and height are kept at 1 or more, so ProfileColumns never receives a zero or negative
    // size when the box is very small.
    return QRect(left, 6, std::max(1, width() - left - 10), std::max(1, height() - bottom - 6));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QRect plot = PlotArea();
    // Each entry is drawn at column plot.left() + index and row plot.top() + entry; an empty
    // result returns before anything is painted, including the white background.
    const std::vector<int> ys = ProfileColumns(profile_, plot.width(), plot.height());
    if (ys.empty()) return;
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QFontMetrics fm(font());
    // Axes.
    p.setPen(Qt::darkGray);
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    // The range is in raw sample units; slope and intercept turn samples into the modality values
    // the axis shows.
    const double range = double(profile_.maximum) - profile_.minimum;
    const auto valueOf = [&](double sample) {
      return profile_.slope * sample + profile_.intercept;
    };
    const double low = valueOf(profile_.minimum), high = valueOf(profile_.maximum);
    // With a negative slope, low comes out above high, so min and max order the bounds before the
    // ticks are asked for.
    for (const double v : AxisTicks(std::min(low, high), std::max(low, high), 6)) {
      const double sample = (v - profile_.intercept) / profile_.slope;
      // Each tick is mapped back to a raw sample to be placed. For example, with minimum 0,
      // maximum 100 and a plot 220 high, sample 50 lands at top + 220 - 10 - 50*200/100 = top +
      // 110. A flat profile (range 0) puts every tick 10 pixels above the bottom.
      const int y = range > 0 ? plot.top() + plot.height() - 10 -
                                    int((sample - profile_.minimum) * (plot.height() - 20) / range)
                              : plot.bottom() - 10;
      p.drawLine(plot.left() - 4, y, plot.left(), y);
      const QString text = QString::number(v, 'g', 6);
      p.drawText(plot.left() - 6 - fm.horizontalAdvance(text), y + fm.ascent() / 2, text);
    }
    for (const double d : AxisTicks(0, profile_.length, 6)) {
      // Distance ticks spread over width - 1, so the tick at the full length falls on the last
      // column; a zero length puts every tick at the left edge.
      const int x =
          plot.left() + (profile_.length > 0 ? int(d / profile_.length * (plot.width() - 1)) : 0);
      p.drawLine(x, plot.bottom(), x, plot.bottom() + 4);
      const QString text = QString::number(d, 'g', 5);
      p.drawText(x - fm.horizontalAdvance(text) / 2, plot.bottom() + 4 + fm.ascent(), text);
    }
    // The samples.
    std::vector<QPoint> points;
    points.reserve(ys.size());
    for (std::size_t c = 0; c < ys.size(); ++c)
      points.emplace_back(plot.left() + int(c), plot.top() + ys[c]);
    p.setPen(Qt::black);
    p.drawPolyline(points.data(), int(points.size()));
    // The raster engine may leave out a segment's end pixel; every column's own point is
    // set, so each sample shows where its column says.
    p.drawPoints(points.data(), int(points.size()));
    // The unit is appended directly after the length, so a unit such as " pixel" carries its own
    // leading space, giving "87.0 pixel".
    minLabel_->setText(QString("min %1   max %2   %3%4")
                           .arg(QString::number(low, 'g', 6), QString::number(high, 'g', 6),
                                QString::number(profile_.length, 'f', 1),
                                QString::fromStdString(profile_.unit)));
  }

 private:
  // This references the form's member, so whatever SetProfile assigns is what the next paint
  // draws.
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
  // The fixed height together with the plot's stretch factor of 1 makes the plot take all the
  // remaining height when the window is resized.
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

void THistoGramForm::SetProfile(const TDibBase& image, double x1, double y1, double x2, double y2,
                                double length, const std::string& unit) {
  profile_ = MakeDensityProfile(image, x1, y1, x2, y2);
  // Only a positive, finite length overrides. A length of 0, a negative value, NaN or infinity
  // keeps both the length and the unit from MakeDensityProfile.
  if (length > 0 && std::isfinite(length)) {
    profile_.length = length;
    profile_.unit = unit;
  }
  paintBox_->update();
}

QRect THistoGramForm::PlotArea() const {
  // The cast holds because the constructor always creates paintBox_ as a TProfileBox.
  return static_cast<TProfileBox*>(paintBox_)->PlotArea();
}

void ShowProfile(const TDibBase& image, double x1, double y1, double x2, double y2, double length,
                 const std::string& unit, QWidget* parent) {
  THistoGramForm form(parent);
  form.SetProfile(image, x1, y1, x2, y2, length, unit);
  // A line that yields no samples returns here, so the dialog is never shown for it.
  if (form.Profile().samples.empty()) return;
  form.exec();
}

}  // namespace lumora
