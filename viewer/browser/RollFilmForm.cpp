/*
 * A small tool window kept above others that steps a position through a list of references and
 * shows it as "position/count". Start records the filter values and empties the list. It then
 * closes the form's images, switches the form to its single-image page and shows itself at the top
 * centre of the primary screen.
 */
#include "viewer/browser/RollFilmForm.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <algorithm>

#include "viewer/window/ImageForm.h"

namespace lumora {

TRollFilmForm::TRollFilmForm(TImageForm& form)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), form_(form) {
  setObjectName("RollFilmForm");
  setWindowTitle("RollFilm");
  auto* layout = new QHBoxLayout(this);
  progress_ = new QProgressBar;
  counter_ = new QLabel;
  counter_->setObjectName("RollFilmSzamlalo");
  auto* back = new QPushButton("<");
  auto* forward = new QPushButton(">");
  auto* close = new QPushButton("&Bezár");
  close->setObjectName("BezarGomb");
  layout->addWidget(progress_);
  layout->addWidget(counter_);
  layout->addWidget(back);
  layout->addWidget(forward);
  layout->addWidget(close);
  connect(back, &QPushButton::clicked, this, [this] { Step(-1); });
  connect(forward, &QPushButton::clicked, this, [this] { Step(1); });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
}

void TRollFilmForm::Start(const QString& modalities, const QString& keyObject,
                          std::vector<std::string> studyUids, std::vector<std::string> seriesUids) {
  modalities_ = modalities;
  keyObject_ = keyObject;
  studyUids_ = std::move(studyUids);
  seriesUids_ = std::move(seriesUids);
  // Key objects, series and images are looked up on a server, which the viewer has not.
  references_.clear();
  position_ = 0;
  form_.CloseAllImages();
  form_.ImagePages()->setCurrentIndex(TImageForm::kSingleTab);
  progress_->setValue(0);
  ShowCounter();
  adjustSize();
  if (QScreen* s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center().x() - width() / 2, s->availableGeometry().top());
  show();
  raise();
}

// The position stays between 0 and the last reference: with five references, Step(1) at 4 stays 4,
// and with none it stays 0.
void TRollFilmForm::Step(int by) {
  const int last = std::max(int(references_.size()) - 1, 0);
  position_ = std::clamp(position_ + by, 0, last);
  ShowCounter();
}

// One-based position over the count, e.g. "3/5".
void TRollFilmForm::ShowCounter() {
  counter_->setText(QString::asprintf("%d/%d", position_ + 1, int(references_.size())));
}

QString TRollFilmForm::CounterText() const {
  return counter_->text();
}

}  // namespace lumora
