// The roll-film panel: steps through the key images a study or series refers to. The
// viewer keeps no key-object references, so the panel finds none: it shows position 1
// of 0 and loads nothing.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;

namespace lumora {

class TImageForm;

class TRollFilmForm : public QWidget {
  Q_OBJECT
 public:
  explicit TRollFilmForm(TImageForm& form);

  // Hands over what to look for and shows the panel: the viewer's images are closed and
  // its single-image page shown.
  void Start(const QString& modalities, const QString& keyObject,
             std::vector<std::string> studyUids, std::vector<std::string> seriesUids);
  const std::vector<std::string>& StudyUids() const { return studyUids_; }
  const std::vector<std::string>& SeriesUids() const { return seriesUids_; }
  const QString& Modalities() const { return modalities_; }
  QString CounterText() const;

 private:
  void Step(int by);
  void ShowCounter();

  TImageForm& form_;
  std::vector<std::string> studyUids_, seriesUids_;
  std::vector<std::string> references_;  // key-object references found (none here)
  QString modalities_, keyObject_;
  int position_ = 0;
  QLabel* counter_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

}  // namespace lumora
