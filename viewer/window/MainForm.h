// The application's main window (viewer window 1) with its start-up: the splash form,
// loading the folder named on the command line or every file below the program's folder,
// and the private temporary folder removed at exit.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "viewer/window/ImageForm.h"

class QLabel;
class QProgressBar;
class QTemporaryDir;

namespace lumora {

// The splash form shown while the program starts and loads.
class TStartupForm : public QWidget {
  Q_OBJECT
 public:
  TStartupForm();
  QProgressBar* Progress1() const { return progress1_; }
  QProgressBar* Progress2() const { return progress2_; }

 private:
  QLabel* label_ = nullptr;
  QProgressBar* progress1_ = nullptr;
  QProgressBar* progress2_ = nullptr;
};

class TMainForm : public TImageForm {
  Q_OBJECT
 public:
  explicit TMainForm(TDM& dm, QWidget* parent = nullptr);
  ~TMainForm() override;

  // What the window does when first shown: loads what the command line names (the
  // arguments after the program name: nothing, a folder or "root", then an optional
  // fallback caption; or files, as the desktop hands them over, a DICOMDIR among them
  // opening its disc), advancing the splash form's second bar, and pages to the first
  // image.
  void StartUp(const std::vector<std::string>& args, TStartupForm* splash);

  // The files a folder argument loads: the folder's files (no sub-folders), by name.
  static std::vector<std::string> FolderFiles(const std::string& folder);
  // Every file below a folder, recursively, by path.
  static std::vector<std::string> TreeFiles(const std::string& folder);
  // Loads a folder's files (with `tree`, every file below it); a folder whose files all sit
  // in subfolders is read as a tree. At most kMaxFolderFiles are loaded; when nothing could
  // be shown, or the limit cut the load, the status line says so.
  void LoadFolder(const std::string& folder, bool tree, QProgressBar* bar);
  static constexpr std::size_t kMaxFolderFiles = 100000;
  // With no argument: the DICOMDIR at the root of the medium that holds the program (or
  // of the folder given to SetMediumRoot) is listed in the study browser; one study
  // loads at once, of several the user chooses all or the current one.
  void DiscoverDicomdir(TStartupForm* splash);
  // Looks for the disc's DICOMDIR in `folder` instead of the program's medium.
  void SetMediumRoot(const std::string& folder) { mediumRoot_ = folder; }
  // Asked when a disc holds several studies; true loads them all.
  virtual bool AskLoadAllStudies();

  // The private folder for temporary files, removed with the window.
  std::string TempFolder() const;
  std::string CopyFolder() const override { return TempFolder(); }

  // A later start handed over its arguments: load what they name and come to the front.
  void OpenFromOtherInstance(const std::vector<std::string>& args);
  // The control channel's item NaploSzam (the accession number) was poked: "0" closes
  // every image; any other text is only logged.
  void PokeNaploSzam(const std::string& text);
  const std::string& NaploSzam() const { return naploSzam_; }
  // Writes the test image into the temporary folder and loads it; its path, or "".
  std::string AddTestImage(int bytes, int bitsStored);
  void MakeTestImage(int bytes, int bitsStored) override { AddTestImage(bytes, bitsStored); }
  // The message shown at the first show when the screen has fewer colours than true
  // colour (`depth` bits a pixel); empty when there is nothing to say.
  static QString ColourDepthWarning(int depth);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<QTemporaryDir> temp_;
  std::string naploSzam_ = "3806";
  bool depthChecked_ = false;
  std::string mediumRoot_;
};

}  // namespace lumora
