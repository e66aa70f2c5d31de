// "Prezentáció": the presentation states filed for the active image, one of which replaces the
// applied one, the applied one removed, and the image's current elements and display state
// saved as a new state file that is then loaded back like any file.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "views/PresentationState.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace lumora {

class TDibBase;
class TImageForm;

class TPresentationForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPresentationForm(QWidget* parent = nullptr);

  // Prepares the dialog for `image` of `form`; with an empty file name shows it modally,
  // otherwise writes the state to that file without showing. False when a write failed.
  bool Open(TImageForm& form, TDibBase& image, const std::string& fileName);
  // What Open does before it shows: remembers the image, computes the values the builder
  // writes and lists the image's states by their content labels.
  void Prepare(TImageForm& form, TDibBase& image);

  // "Prezentáció cseréje": the applied state removed and the selected one applied.
  void ReplaceWithSelected();
  // "Prezentáció törlése".
  void RemoveApplied();
  // "File-ba": asks for a name, then SaveTo.
  void SaveToChosenFile();
  // Builds and writes the state (".pre" added to a name without extension), then loads the
  // file into the viewer window, which applies it to the image. False with a message when
  // the file cannot be written.
  bool SaveTo(std::string path);
  // "DICOM szerverre": builds and saves the state as SaveTo does, into the viewer's
  // temporary folder, then sends that file to the node chosen below. False when the state
  // was not written or not stored.
  bool SaveToServer();
  // The outcome of the last sending, as told to the user.
  const QString& LastSendSummary() const { return lastSendSummary_; }
  QComboBox* NodeChoice() const { return nodes_; }

  QListWidget* List() const { return list_; }
  const PresentationValues& Values() const { return values_; }
  // The states listed, in list order.
  const std::vector<TDibBase*>& States() const { return states_; }
  QPushButton* FileButton() const { return toFile_; }
  QPushButton* ServerButton() const { return toServer_; }

 private:
  TImageForm* form_ = nullptr;
  TDibBase* image_ = nullptr;
  PresentationValues values_;
  std::vector<TDibBase*> states_;

  QListWidget* list_ = nullptr;
  QPushButton* replace_ = nullptr;
  QPushButton* remove_ = nullptr;
  QGroupBox* saveGroup_ = nullptr;
  QGroupBox* deviceGroup_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* creator_ = nullptr;
  QLineEdit* description_ = nullptr;
  QPushButton* toFile_ = nullptr;
  QPushButton* toServer_ = nullptr;
  QComboBox* nodes_ = nullptr;
  QString lastSendSummary_;
  int sentCount_ = 0;  // names the state files sent
};

}  // namespace lumora
