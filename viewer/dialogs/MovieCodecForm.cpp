/*
 * A settings dialog for writing a movie. It offers a codec list holding only the available codecs,
 * plus spin boxes for frame rate, key frame interval, data rate and quality. Choice converts the
 * widgets back into a MovieCodecChoice. CodecChanged enables only the fields the selected codec's
 * entry uses; it runs once at construction and again on every list change. Extension looks up the
 * chosen codec's container extension.
 */
#include "viewer/dialogs/MovieCodecForm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "viewer/settings/Texts.h"

namespace lumora {

namespace {

// Returns the localized text for a number, with the Hungarian text as the fallback.
QString T(int number, const char* hungarian) {
  return QString::fromStdString(LocalText(number, hungarian));
}

}  // namespace

TMovieCodecForm::TMovieCodecForm(int fps, QWidget* parent) : QDialog(parent) {
  setObjectName("MovieCodecForm");
  setWindowTitle(T(751, "Tömörítés"));
  const MovieCodecChoice defaults;
  codec_ = new QComboBox;
  codec_->setObjectName("Codec");
  for (const MovieCodecEntry& e : MovieCodecs())
    if (MovieCodecAvailable(e.codec)) codec_->addItem(e.name, int(e.codec));
  fps_ = new QSpinBox;
  fps_->setObjectName("Fps");
  fps_->setRange(1, 120);
  // The frame rate is clamped to the spin box range, so 0 shows as 1 and 240 shows as 120.
  fps_->setValue(std::clamp(fps, 1, 120));
  keyEvery_ = new QSpinBox;
  keyEvery_->setObjectName("KeyEvery");
  keyEvery_->setRange(1, 1000);
  // The key frame interval starts at the frame rate, which gives one key frame a second.
  keyEvery_->setValue(fps_->value());
  rate_ = new QSpinBox;
  rate_->setObjectName("Rate");
  rate_->setRange(10, 100000);
  // The rate is shown in kB/s and Choice multiplies it back by 1024, so 153600 bytes a second
  // shows as 150 and returns as 153600; any remainder below 1024 is dropped.
  rate_->setValue(defaults.bytesPerSecond / 1024);
  quality_ = new QSpinBox;
  quality_->setObjectName("Quality");
  quality_->setRange(0, 100);
  // Quality is shown as a percentage of the stored value; 5000 shows as 50 and Choice returns it
  // as 5000.
  quality_->setValue(defaults.quality / 100);

  auto* form = new QFormLayout;
  form->addRow(T(752, "Kódoló"), codec_);
  form->addRow(T(753, "Képkocka másodpercenként"), fps_);
  form->addRow(T(754, "Kulcskocka ennyi kockánként"), keyEvery_);
  form->addRow(T(755, "Adatsebesség (kB/s)"), rate_);
  form->addRow(T(756, "Minőség (%)"), quality_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  connect(codec_, &QComboBox::currentIndexChanged, this, &TMovieCodecForm::CodecChanged);
  // Runs once so the enabled fields match the codec that is selected at the start.
  CodecChanged();
}

void TMovieCodecForm::CodecChanged() {
  const MovieCodecChoice c = Choice();
  for (const MovieCodecEntry& e : MovieCodecs())
    if (e.codec == c.codec) {
      rate_->setEnabled(e.usesRate);
      quality_->setEnabled(e.usesQuality);
    }
}

MovieCodecChoice TMovieCodecForm::Choice() const {
  MovieCodecChoice c;
  // With an empty list (no codec available), the codec keeps MovieCodecChoice's default.
  if (codec_->currentIndex() >= 0) c.codec = MovieCodecChoice::Codec(codec_->currentData().toInt());
  c.keyFrameEvery = keyEvery_->value();
  c.bytesPerSecond = rate_->value() * 1024;
  c.quality = quality_->value() * 100;
  return c;
}

int TMovieCodecForm::FramesPerSecond() const {
  return fps_->value();
}

QString TMovieCodecForm::Extension() const {
  const MovieCodecChoice c = Choice();
  for (const MovieCodecEntry& e : MovieCodecs())
    if (e.codec == c.codec) return e.extension;
  // Returns "avi" when no entry matches the chosen codec.
  return "avi";
}

}  // namespace lumora
