// "Film mentése": the codec and its settings for a movie about to be written, offered
// before the file is created so that cancelling leaves nothing behind. The defaults: one
// key frame a second, 150 kB a second, medium quality.
#pragma once

#include <QDialog>

#include "dicom/MovieFile.h"

class QComboBox;
class QSpinBox;

namespace lumora {

class TMovieCodecForm : public QDialog {
  Q_OBJECT
 public:
  // `fps`: the rate the frames play at in the viewer (from the image's frame time).
  explicit TMovieCodecForm(int fps, QWidget* parent = nullptr);

  MovieCodecChoice Choice() const;
  int FramesPerSecond() const;
  // The file name extension of the chosen codec's container ("avi", "mkv").
  QString Extension() const;

 private:
  void CodecChanged();

  QComboBox* codec_ = nullptr;
  QSpinBox* fps_ = nullptr;
  QSpinBox* keyEvery_ = nullptr;
  QSpinBox* rate_ = nullptr;
  QSpinBox* quality_ = nullptr;
};

}  // namespace lumora
