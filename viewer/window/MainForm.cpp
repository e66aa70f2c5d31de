#include "viewer/window/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>

#include "dicom/Counters.h"
#include "dicom/DcmDirReader.h"
#include "image/DisplaySettings.h"
#include "platform/DebugLog.h"
#include "platform/IniFile.h"
#include "viewer/browser/StudyBrowser.h"
#include "viewer/catalogue/DM.h"
#include "viewer/catalogue/FolderListing.h"
#include "viewer/catalogue/TestImage.h"
#include "viewer/dialogs/AboutForm.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/QtTranslations.h"
#include "viewer/window/ToolController.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

// The splash form's picture: the program's mark on a dark blue field with a grey wedge,
// drawn here so that no picture file has to travel with the program.
QPixmap SplashPicture() {
  QPixmap picture(128, 49);
  QPainter p(&picture);
  QLinearGradient field(0, 0, 0, 49);
  field.setColorAt(0, QColor(0x10, 0x2A, 0x5C));
  field.setColorAt(1, QColor(0x04, 0x0C, 0x24));
  p.fillRect(picture.rect(), field);
  for (int i = 0; i < 8; ++i) p.fillRect(8 + i * 14, 38, 14, 6, QColor::fromHsv(0, 0, i * 255 / 7));
  QFont f("DejaVu Sans");
  f.setPixelSize(22);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(0xE8, 0xF0, 0xFF));
  p.drawText(QRect(0, 4, 128, 30), Qt::AlignCenter, "LUMORA");
  return picture;
}

}  // namespace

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
  auto* picture = new QLabel(this);
  picture->setObjectName("StartupPicture");
  picture->setPixmap(SplashPicture());
  picture->setGeometry(188, 8, 128, 49);
  progress1_ = new QProgressBar(this);
  progress2_ = new QProgressBar(this);
  progress1_->setGeometry(8, 63, 308, 16);
  progress2_->setGeometry(8, 83, 308, 16);
  progress1_->hide();
  progress2_->hide();
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
}

TMainForm::TMainForm(TDM& dm, QWidget* parent)
    : TImageForm(dm, 1, parent), temp_(std::make_unique<QTemporaryDir>()) {
  setWindowTitle("LumoraLite");
  // The language last chosen in the menu; the system's until one was.
  const int saved = IniFile(SettingsFolder() / "lumora.ini").ReadInteger("Display", "Language", 0);
  SetInterfaceLanguage(saved == kLanguageEnglish || saved == kLanguageHungarian ? saved
                                                                                : SystemLanguage());
  Display().hungarian = InterfaceLanguage() == kLanguageHungarian;
  UseQtTranslations(InterfaceLanguage());
  DebugLogf("PrgLang=%d", InterfaceLanguage());
  BuildLayoutFromSettings();
  Settings() = ReadViewerSettings(IniFile(SettingsFolder() / "lumora.ini"));
  ApplyMeasureOptions(Settings());
  Display().thumbnailWidth = Settings().iconSize;
  Display().smoothMagnification = Settings().smoothZoom;
  TPixelCache::Shared().SetBudget(std::size_t(Settings().pixelBudgetMB) << 20);
  // The about box belongs to the main window only.
  for (QAction* a : menuBar()->actions()) {
    if (a->text() != "Névjegy" || a->menu()) continue;
    a->setEnabled(true);
    connect(a, &QAction::triggered, this, [this] {
      TAboutForm about(this);
      about.exec();
    });
  }
  // A state and its image meet in the catalogue in either order; it is applied with the
  // geometry of this window.
  dm.SetPresentationApplier(
      [this](TDibBase& state, TDibBase& image) { ApplyPresentation(state, image); });
}

QString TMainForm::ColourDepthWarning(int depth) {
  // Grey levels and colours are drawn with eight bits a channel; fewer would band them.
  if (depth <= 0 || depth >= 24) return {};
  return QString::fromStdString(LocalText(434, "Kérem állítsa a képernyőt true color módba!"));
}

void TMainForm::showEvent(QShowEvent* event) {
  TImageForm::showEvent(event);
  if (depthChecked_) return;
  depthChecked_ = true;
  const QString warning = ColourDepthWarning(screen() ? screen()->depth() : 0);
  if (warning.isEmpty()) return;
  // Informative only: start-up goes on while it is shown.
  auto* box =
      new QMessageBox(QMessageBox::Information, windowTitle(), warning, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

TMainForm::~TMainForm() {
  Catalogue().SetPresentationApplier(nullptr);
}

std::string TMainForm::TempFolder() const {
  return temp_ && temp_->isValid() ? temp_->path().toStdString() : "";
}

std::vector<std::string> TMainForm::FolderFiles(const std::string& folder) {
  return ListFolder(folder, false).files;
}

std::vector<std::string> TMainForm::TreeFiles(const std::string& folder) {
  return ListFolder(folder, true).files;
}

void TMainForm::StartUp(const std::vector<std::string>& args, TStartupForm* splash) {
  QProgressBar* bar = splash ? splash->Progress2() : nullptr;
  std::error_code ec;
  if (!args.empty() && fs::is_regular_file(args[0], ec)) {
    // Files handed over by the desktop (a double click, "Open with"): a DICOMDIR opens its
    // disc, other files load as they are.
    const fs::path first(args[0]);
    if (QString::fromStdString(first.filename().string())
            .compare("DICOMDIR", Qt::CaseInsensitive) == 0) {
      SetMediumRoot(fs::absolute(first, ec).parent_path().string());
      DiscoverDicomdir(splash);
    } else {
      std::vector<std::string> files;
      for (const std::string& a : args)
        if (fs::is_regular_file(a, ec)) files.push_back(a);
      LoadFiles(files, bar);
    }
  } else if (!args.empty()) {
    SetFallbackCaption(args.size() > 1 ? QString::fromStdString(args[1]) : QString());
    const bool programTree = args[0] == "root";
    const fs::path dicomdir = programTree ? fs::path() : TDcmDirReader::FindDicomdir(args[0]);
    if (!dicomdir.empty() && fs::is_regular_file(dicomdir, ec)) {
      // A disc's layout (its DICOMDIR at the top, the images in subfolders) opens as that
      // disc does with --disc.
      SetMediumRoot(args[0]);
      DiscoverDicomdir(splash);
    } else {
      LoadFolder(programTree ? QCoreApplication::applicationDirPath().toStdString() : args[0],
                 programTree, bar);
    }
  } else {
    DiscoverDicomdir(splash);
  }
  Navigate(kRefresh);
  if (splash) splash->close();
}

void TMainForm::LoadFolder(const std::string& folder, bool tree, QProgressBar* bar) {
  FolderListing listing = ListFolder(folder, tree);
  if (!tree && listing.files.empty()) {
    // Images kept in subfolders: the whole tree below the folder.
    listing = ListFolder(folder, true);
    DebugLogf("No files in %s itself: %zu found below it", folder.c_str(), listing.files.size());
  }
  const std::size_t found = listing.files.size();
  if (found > kMaxFolderFiles) {
    listing.files.resize(kMaxFolderFiles);
    DebugLogf("%s holds %zu files: the first %zu are loaded", folder.c_str(), found,
              kMaxFolderFiles);
  }
  {
    RefusalScope report(*this);  // the entries skipped belong to this load's list
    for (const auto& [path, why] : listing.skipped) RefuseFile(path, why);
    LoadFiles(listing.files, bar);
  }
  // Whatever came of it, the user is told.
  QString told;
  if (Catalogue().ImgCont.TotalRowCount() == 0)
    told = QString::fromStdString(LocalText(945, "Nincs megjeleníthető kép: %1"))
               .arg(QString::fromStdString(folder));
  else if (found > kMaxFolderFiles)
    told = QString::fromStdString(LocalText(946, "%1 fájlból az első %2 betöltve: %3"))
               .arg(found)
               .arg(kMaxFolderFiles)
               .arg(QString::fromStdString(folder));
  if (!told.isEmpty()) {
    DebugLog(told.toStdString());
    statusBar()->showMessage(told);
  }
}

bool TMainForm::AskLoadAllStudies() {
  QMessageBox box(QMessageBox::Question,
                  QString::fromStdString(LocalText(941, "A lemezen több vizsgálat található.")),
                  QString::fromStdString(LocalText(942, "Minden vizsgálatot be akar tölteni?")),
                  QMessageBox::Yes | QMessageBox::No, this);
  return box.exec() == QMessageBox::Yes;
}

void TMainForm::DiscoverDicomdir(TStartupForm* splash) {
  QString root = QString::fromStdString(mediumRoot_);
  if (root.isEmpty()) {
    // The root of the medium the program runs from.
    const QString programFolder = QCoreApplication::applicationDirPath();
    root = QStorageInfo(programFolder).rootPath();
    if (root.isEmpty()) root = programFolder;
  }
  TStudyBrowser& browser = *Browser();
  const fs::path dicomdir = TDcmDirReader::FindDicomdir(root.toStdString());
  std::error_code ec;
  if (dicomdir.empty() || !fs::is_regular_file(dicomdir, ec)) {
    browser.SetSourcePageQuietly(TStudyBrowser::kQueryPage);
    browser.SetDateBoxes(true);
    return;
  }
  browser.SetSourcePageQuietly(TStudyBrowser::kDicomdirPage);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  browser.ReadStartupDisc(root);
  if (browser.StudyDataSet.RecordCount() > 1) {
    if (splash) splash->hide();
    QApplication::restoreOverrideCursor();
    if (AskLoadAllStudies()) browser.MarkAllStudies();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (splash) splash->show();
  }
  // With no study marked the current one loads.
  browser.LoadMarkedStudies(splash ? splash->Progress2() : nullptr);
  QApplication::restoreOverrideCursor();
}

void TMainForm::OpenFromOtherInstance(const std::vector<std::string>& args) {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  if (!args.empty()) StartUp(args, nullptr);
}

void TMainForm::PokeNaploSzam(const std::string& text) {
  naploSzam_ = text;
  DebugLogf("Naploszam: %s", text.c_str());
  bool ok = false;
  const int value = QString::fromStdString(text).trimmed().toInt(&ok);
  if (ok && value == 0) CloseAllImages();
}

std::string TMainForm::AddTestImage(int bytes, int bitsStored) {
  const std::string folder = TempFolder();
  if (folder.empty()) {
    DebugLog("No temporary folder for the test image");
    return "";
  }
  const std::string path = WriteTestImage(folder, bytes, bitsStored);
  TDibBase* image = path.empty() ? nullptr : Catalogue().LoadFile(path, Target());
  if (!path.empty() && !image) DebugLogf("File not loaded: %s", path.c_str());
  // The new test image is the one the user wants to look at.
  MakeImageActive(image);
  Navigate(kRefresh);
  return path;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  closing_ = true;
  CloseAllImages();
  temp_.reset();  // removes the temporary files with their folder
  TImageForm::closeEvent(event);
}

}  // namespace lumora
