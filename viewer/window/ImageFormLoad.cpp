// The image window: loading.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "dicom/Counters.h"
#include "image/Captions.h"
#include "image/DibDcm.h"
#include "image/DisplaySettings.h"
#include "platform/DebugLog.h"
#include "platform/IniFile.h"
#include "viewer/browser/StudyBrowser.h"
#include "viewer/catalogue/DM.h"
#include "viewer/catalogue/LoadRefusal.h"
#include "viewer/dialogs/CineControlForm.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/DisplayForm.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/NumberedText.h"
#include "viewer/window/ShownPixels.h"
#include "viewer/window/ToolController.h"

namespace lumora {

namespace {

// Each call opens the ini file in the settings folder afresh. Import reads the last folder and
// filter from it and writes them back after loading.
IniFile SettingsFile() {
  return IniFile(SettingsFolder() / "lumora.ini");
}

}  // namespace

// Collects what the catalogue needs to load into this window. The cell size comes from the first
// mosaic cell and is left at LoadTarget's defaults when there are no mosaic cells; the single
// view's size always comes from singleBox_.
LoadTarget TImageForm::Target() const {
  LoadTarget t;
  t.window = window_;
  if (!mosaicBoxes_.empty()) {
    t.cellWidth = mosaicBoxes_[0]->width();
    t.cellHeight = mosaicBoxes_[0]->height();
  }
  t.singleWidth = singleBox_->width();
  t.singleHeight = singleBox_->height();
  return t;
}

int TImageForm::LoadFiles(const std::vector<std::string>& paths, QProgressBar* progress) {
  tools_->ForgetImages();
  if (progress) {
    // The bar counts files tried, not files loaded: it takes one step per path, loaded or refused,
    // so it reaches paths.size() unless the window closes first.
    progress->setRange(0, int(paths.size()));
    progress->setValue(0);
    progress->show();
  }
  // Refusals from this load, and from any load started inside it while events run, are gathered
  // into one status report.
  RefusalScope report(*this);
  // The batch below decodes ahead while loading; paging's own decoding ahead waits.
  shownPixels_->Stop();
  // Raises loadDepth_ for as long as this call runs and lowers it on every way out. A drop handled
  // by processEvents during a load starts a nested LoadFiles and takes it to 2.
  struct Loading {
    int& depth;
    explicit Loading(int& d) : depth(d) { ++depth; }
    ~Loading() { --depth; }
  } loading(loadDepth_);
  int loaded = 0;
  // The page is shown as soon as the first image arrives and then a few times a second,
  // so a long folder can be looked at while it loads; more often would spend the time
  // on repainting instead of loading.
  constexpr qint64 kRefreshMs = 250;
  QElapsedTimer sinceRefresh;
  sinceRefresh.start();
  TDibDcm::LoadBatch batch(paths);
  for (const std::string& path : paths) {
    if (closing_) break;  // the window went away while the event loop ran
    LoadRefusal why;
    // Target() is read for each file, so a resize handled by processEvents below reaches the next
    // file.
    if (dm_.LoadFile(path, Target(), &why)) {
      // With files arriving at 100, 200 and 300 ms, the first refreshes at once, the second does
      // not (100 ms since the restart), and the third does (200 ms... no, 200 ms is under 250, so
      // it waits for a later file or the final refresh).
      if (++loaded == 1 || sinceRefresh.elapsed() >= kRefreshMs) {
        Navigate(kRefresh);
        sinceRefresh.restart();
      }
    }
    if (why.Refused()) RefuseFile(path, why);  // a loaded file too, when it came damaged
    if (progress) progress->setValue(progress->value() + 1);
    // Keeps the window responsive during long loads, which is why closing_ is checked at the top
    // of each pass and why loads can nest.
    QCoreApplication::processEvents();
  }
  // Shows the images loaded since the last timed refresh; skipped when the window is closing.
  if (loaded > 0 && !closing_) Navigate(kRefresh);
  return loaded;
}

// Only the outermost scope clears the previous report and updates the status line, so a nested
// load adds to the same list.
TImageForm::RefusalScope::RefusalScope(TImageForm& form) : form_(form) {
  if (form_.refusalDepth_++ > 0) return;
  form_.refused_.clear();
  form_.UpdateRefusalStatus();
}

// The status line is updated once, when the outermost load ends.
TImageForm::RefusalScope::~RefusalScope() {
  if (--form_.refusalDepth_ == 0) form_.UpdateRefusalStatus();
}

// Entries are appended without checks, so the same path refused twice is listed twice.
void TImageForm::RefuseFile(const std::string& path, const LoadRefusal& why) {
  DebugLogf("File not loaded: %s: %s", path.c_str(), RefusalText(why).c_str());
  refused_.push_back({path, why});
  // Outside a load (a single file handed over) the line follows at once.
  if (refusalDepth_ == 0) UpdateRefusalStatus();
}

// Empty for none, text 601 for one, and text 600 with %1 set to the count otherwise; for example,
// 3 refusals fill in "3".
QString TImageForm::RefusalStatusText() const {
  const std::size_t n = refused_.size();
  if (n == 0) return {};
  if (n == 1) return QString::fromStdString(LocalText(601, "1 fájl nem jelent meg"));
  return QString::fromStdString(LocalText(600, "%1 fájl nem jelent meg")).arg(n);
}

void TImageForm::UpdateRefusalStatus() {
  // Nothing is shown until the status widgets exist; refusalDetails_ and refusalAction_ are used
  // whenever refusalStatus_ is set.
  if (!refusalStatus_) return;
  refusalStatus_->setText(RefusalStatusText());
  refusalDetails_->setText(QString::fromStdString(LocalText(602, "Részletek...")));
  refusalDetails_->setVisible(!refused_.empty());
  refusalAction_->setEnabled(!refused_.empty());
  if (refusedForm_ && refusedForm_->isVisible()) refusedForm_->Fill(refused_);
}

void TImageForm::ShowRefusedFiles() {
  if (refused_.empty()) return;
  // Created once, with this window as parent, and reused; it is refilled with the current list on
  // every show.
  if (!refusedForm_) refusedForm_ = new TRefusedFilesForm(this);
  refusedForm_->Fill(refused_);
  refusedForm_->show();
  refusedForm_->raise();
  refusedForm_->activateWindow();
}

void TImageForm::Import() {
  IniFile ini = SettingsFile();
  QString dir = QString::fromStdString(ini.ReadString("Path", "LastDir", ""));
  // Falls back to the home folder when no folder was saved or the saved one no longer exists.
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = QDir::homePath();
  QStringList filters;
  for (int number = 805; number <= 808; ++number) filters << NumberedText(number);
  const int filterIndex =
      std::clamp(ini.ReadInteger("Path", "LastFilter", 0), 0, int(filters.size()) - 1);
  QString chosenFilter = filters[filterIndex];
  const QStringList files =
      QFileDialog::getOpenFileNames(this, "Import", dir, filters.join(";;"), &chosenFilter);
  if (files.isEmpty()) return;
  std::vector<std::string> paths;
  // When the first chosen file is named DICOMDIR, in any letter case, no path is passed on and
  // LoadFiles loads nothing.
  if (QFileInfo(files.first()).fileName().toUpper() != "DICOMDIR")
    for (const QString& f : files) paths.push_back(f.toStdString());
  LoadFiles(paths, nullptr);
  // Saves the first file's folder and the chosen filter; an unmatched filter (-1) is stored as 0.
  // Because of ||, a failed folder write skips the filter write.
  if (!ini.WriteString("Path", "LastDir", QFileInfo(files.first()).absolutePath().toStdString()) ||
      !ini.WriteInteger("Path", "LastFilter",
                        int(std::max<qsizetype>(filters.indexOf(chosenFilter), 0))))
    DebugLog("Write inifile error!");
  Navigate(kLast);
}

void TImageForm::dragEnterEvent(QDragEnterEvent* event) {
  // Any URL drag is accepted here; non-local URLs are dropped in dropEvent.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TImageForm::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  event->acceptProposedAction();
  LoadFiles(paths, nullptr);
  Navigate(kLast);
}

void TImageForm::closeEvent(QCloseEvent* event) {
  // Set first, so a LoadFiles running beneath in the event loop stops at its next file and skips
  // its final refresh.
  closing_ = true;
  StopCine();  // also ends a cine rendering in progress
  QMainWindow::closeEvent(event);
}

}  // namespace lumora
