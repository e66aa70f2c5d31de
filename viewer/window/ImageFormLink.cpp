// The image window: the series tab's step buttons and the link button, which makes every
// step move all series of the window together.
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include "viewer/catalogue/DM.h"
#include "viewer/window/ImageForm.h"

namespace lumora {

namespace {

// Two chain links: joined when the series step together, apart when each steps alone.
QIcon LinkIcon(bool linked) {
  constexpr int kSize = 20;
  QPixmap picture(kSize, kSize);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(linked ? QColor(0, 0, 160) : QColor(96, 96, 96), 2));
  const int gap = linked ? 0 : 3;
  p.drawRoundedRect(QRectF(2 - gap, 6, 10, 8), 4, 4);
  p.drawRoundedRect(QRectF(8 + gap, 6, 10, 8), 4, 4);
  if (!linked) {
    p.setPen(QPen(QColor(192, 0, 0), 2));
    p.drawLine(QPointF(8, 3), QPointF(12, 17));
  }
  return QIcon(picture);
}

}  // namespace

void TImageForm::SetUpLinkButton() {
  linkButton_->setCheckable(true);
  linkButton_->setEnabled(true);
  linkButton_->setIcon(LinkIcon(false));
  connect(linkButton_, &QToolButton::toggled, this,
          [this](bool down) { linkButton_->setIcon(LinkIcon(down)); });
}

bool TImageForm::SeriesLinked() const {
  return linkButton_->isChecked();
}

void TImageForm::StepSeries(bool forward) {
  if (!seriesMode_) return;
  const auto step = [this, forward](int series) {
    if (forward)
      dm_.SeriesStepForward(window_, series);
    else
      dm_.SeriesStepBack(window_, series);
  };
  if (SeriesLinked()) {
    for (int i = 0, n = dm_.ImageCount(window_, true); i < n; ++i) step(i);
  } else {
    step(page_.active);
  }
  Navigate(kRefresh);
}

}  // namespace lumora
