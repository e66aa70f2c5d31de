/*
 * Builds the viewer's splash window and main form and chooses at start-up which image files to
 * load. A folder or the program's folder tree named in the arguments is loaded; with no arguments,
 * the image files listed by a DICOMDIR on the program's volume are loaded instead. Either way the
 * files go to LoadFiles with the splash's second progress bar, and then the view is refreshed and
 * the splash closed. A second running instance hands its arguments to OpenFromOtherInstance, which
 * takes the same path without a splash.
 */
#include "viewer/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QDate>
#include <QLocale>
#include <QMessageBox>
#include <QStorageInfo>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>

#include "dicom/Counters.h"
#include "dicom/DcmDirReader.h"
#include "image/DisplaySettings.h"
#include "platform/DebugLog.h"
#include "platform/IniFile.h"
#include "viewer/Catalogue.h"
#include "viewer/TestImage.h"
#include "viewer/Texts.h"

namespace lumora {

namespace fs = std::filesystem;

// A frameless splash kept above other windows at a fixed size; its progress bars stay hidden until
// a loader shows them, and it is centred on the primary screen when one exists.
TStartupForm::TStartupForm() : QWidget(nullptr, Qt::SplashScreen | Qt::WindowStaysOnTopHint) {
  setObjectName("StartupForm");
  setFixedSize(323, 112);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0xA6, 0xCA, 0xF0));  // sky blue
  setPalette(p);
  label_ = new QLabel("Lumora Lite 1.0   ", this);
  QFont f("Lucida Sans Unicode");
  f.setPixelSize(16);
  f.setBold(true);
  f.setItalic(true);
  label_->setFont(f);
  label_->move(8, 20);
  label_->adjustSize();
  progress1_ = new QProgressBar(this);
  progress2_ = new QProgressBar(this);
  progress1_->setGeometry(8, 63, 308, 16);
  progress2_->setGeometry(8, 83, 308, 16);
  progress1_->hide();
  progress2_->hide();
  if (QScreen* s = QGuiApplication::primaryScreen())
    move(s->geometry().center() - rect().center());
}

// The interface language is set before Display().hungarian reads it back, and the thumbnail width
// is copied only after the settings file is read, since it comes from those settings.
TMainForm::TMainForm(TDM& dm, QWidget* parent)
    : TImageForm(dm, 1, parent), temp_(std::make_unique<QTemporaryDir>()) {
  setWindowTitle("LumoraLite");
  SetInterfaceLanguage(SystemLanguage());
  Display().hungarian = InterfaceLanguage() == kLanguageHungarian;
  DebugLogf("PrgLang=%d", InterfaceLanguage());
  BuildLayoutFromSettings();
  Settings() = ReadViewerSettings(IniFile(SettingsFolder() / "lumora.ini"));
  Display().thumbnailWidth = Settings().iconSize;
}

TMainForm::~TMainForm() = default;

// Empty when the temporary folder could not be made or was already dropped in closeEvent;
// AddTestImage treats empty as no folder.
std::string TMainForm::TempFolder() const {
  return temp_ && temp_->isValid() ? temp_->path().toStdString() : "";
}

// Only regular files directly in the folder, sorted by path; a read error ends the listing, keeps
// what was found and is logged.
std::vector<std::string> TMainForm::FolderFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path().string());
  if (ec) DebugLogf("Folder not read: %s", folder.c_str());
  std::sort(files.begin(), files.end());
  return files;
}

// Folders it may not enter are skipped; any other error ends the walk with the files found so far,
// unlogged.
std::vector<std::string> TMainForm::TreeFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // Links to folders are not followed, so a loop of links cannot make the walk endless.
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The first argument "root" means the whole tree under the program's folder, anything else one
// folder; the optional second is the fallback caption. The splash is null when another instance
// calls.
void TMainForm::StartUp(const std::vector<std::string>& args, TStartupForm* splash) {
  QProgressBar* bar = splash ? splash->Progress2() : nullptr;
  if (!args.empty()) {
    std::vector<std::string> files;
    if (args[0] == "root") {
      files = TreeFiles(QCoreApplication::applicationDirPath().toStdString());
    } else {
      files = FolderFiles(args[0]);
    }
    SetFallbackCaption(args.size() > 1 ? QString::fromStdString(args[1]) : QString());
    LoadFiles(files, bar);
  } else {
    DiscoverDicomdir(splash);
  }
  Navigate(kRefresh);
  if (splash) splash->close();
}

// Only studies dated up to today are read, and *studies gets their number before any are dropped,
// so a caller can ask whether to load them all. An unreadable study or series is skipped, and an
// image whose file is missing is logged by its ID and left out.
std::vector<std::string> TMainForm::DicomdirImageFiles(const std::string& path, bool allStudies,
                                                       int* studies) {
  std::vector<std::string> files;
  if (studies) *studies = 0;
  TDcmDirReader reader({}, {}, {});
  reader.loadIcons = false;
  reader.filters.studyDateTo = QDate::currentDate().toString("yyyyMMdd").toStdString();
  reader.log = [](std::string_view line) { DebugLog(line); };
  reader.processMessages = [] { QCoreApplication::processEvents(); };
  std::vector<DirStudyRow> studyRows;
  if (!reader.ReadStudies(path, studyRows)) return files;
  if (studies) *studies = int(studyRows.size());
  if (!allStudies && studyRows.size() > 1) studyRows.resize(1);
  for (const DirStudyRow& study : studyRows) {
    std::vector<DirSeriesRow> series;
    if (!reader.ReadSeries(study.pointer, series)) continue;
    for (const DirSeriesRow& s : series) {
      std::vector<DirImageRow> images;
      if (!reader.ReadImages(s.pointer, false, images)) continue;
      for (const DirImageRow& image : images) {
        if (image.file.empty()) {
          DebugLogf("File not found: %s", image.fileId.c_str());
        } else {
          files.push_back(image.file.string());
        }
      }
    }
  }
  return files;
}

bool TMainForm::AskLoadAllStudies() {
  return QMessageBox::question(this, "A lemezen több vizsgálat található.",
                               "Minden vizsgálatot be akar tölteni?",
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// The question is asked only for more than one study, with the stay-on-top splash hidden
// meanwhile; a "No" reads the DICOMDIR again keeping just the first study.
void TMainForm::DiscoverDicomdir(TStartupForm* splash) {
  const QString programFolder = QCoreApplication::applicationDirPath();
  const QString root = QStorageInfo(programFolder).rootPath();
  const fs::path dicomdir = TDcmDirReader::FindDicomdir(root.isEmpty() ? programFolder.toStdString()
                                                                       : root.toStdString());
  std::error_code ec;
  if (dicomdir.empty() || !fs::is_regular_file(dicomdir, ec)) return;
  int studies = 0;
  std::vector<std::string> files = DicomdirImageFiles(dicomdir.string(), true, &studies);
  if (studies > 1) {
    if (splash) splash->hide();
    const bool all = AskLoadAllStudies();
    if (splash) splash->show();
    if (!all) files = DicomdirImageFiles(dicomdir.string(), false, &studies);
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  LoadFiles(files, splash ? splash->Progress2() : nullptr);
  QApplication::restoreOverrideCursor();
}

void TMainForm::OpenFromOtherInstance(const std::vector<std::string>& args) {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  if (!args.empty()) StartUp(args, nullptr);
}

// A text that reads as the integer 0 after trimming, such as " 0" or "000", closes all images;
// empty or non-numeric text closes none.
void TMainForm::PokeNaploSzam(const std::string& text) {
  naploSzam_ = text;
  DebugLogf("Naploszam: %s", text.c_str());
  bool ok = false;
  const int value = QString::fromStdString(text).trimmed().toInt(&ok);
  if (ok && value == 0) CloseAllImages();
}

// The path is returned even when the written file failed to load; the view is refreshed unless
// there was no folder.
std::string TMainForm::AddTestImage(int bytes, int bitsStored) {
  const std::string folder = TempFolder();
  if (folder.empty()) {
    DebugLog("No temporary folder for the test image");
    return "";
  }
  const std::string path = WriteTestImage(folder, bytes, bitsStored);
  if (!path.empty() && !Catalogue().LoadFile(path, Target())) DebugLogf("File not loaded: %s", path.c_str());
  Navigate(kRefresh);
  return path;
}

// The images are closed before their temporary files are removed with the folder.
void TMainForm::closeEvent(QCloseEvent* event) {
  closing_ = true;
  CloseAllImages();
  temp_.reset();  // removes the temporary files with their folder
  TImageForm::closeEvent(event);
}

}  // namespace lumora
