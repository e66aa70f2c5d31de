// The study browser's load operations (marked or current studies, series, images),
// the file import page and the hand-over to the roll-film panel.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QProgressBar>
#include <filesystem>

#include "platform/DebugLog.h"
#include "viewer/browser/BrowserGrid.h"
#include "viewer/browser/RollFilmForm.h"
#include "viewer/browser/StudyBrowser.h"
#include "viewer/catalogue/DM.h"
#include "viewer/catalogue/LoadRefusal.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/ImageForm.h"

namespace lumora {

namespace {

// The structure of `from` into `to` (closed and redefined), and its rows when asked.
void CloneTable(MemTable& from, MemTable& to, bool rows) {
  to.ClearDefinitions();
  for (const FieldDef& f : from.Fields()) to.AddField(f);
  to.Open();
  if (!rows) return;
  const auto& fields = from.Fields();
  for (MemTable::RowId id : from.VisibleRows()) {
    to.Append();
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].type != FieldType::AutoInc)
        to.SetValue(fields[i].name, from.RowValue(id, int(i)));
    if (to.Post() != TableResult::Ok) {
      to.Cancel();
      DebugLog("Row not copied");
    }
  }
}

// Only the marked rows are seen.
void OnlyMarked(MemTable& t) {
  t.SetFilter({{"Kivalasztva", FieldValue(std::int64_t(1))}});
}

void StartBars(const std::vector<QProgressBar*>& bars, int count) {
  for (QProgressBar* b : bars) {
    if (!b) continue;
    b->setRange(0, count);
    b->setValue(0);
    b->show();
  }
}

std::int64_t IntAt(const MemTable& t, MemTable::RowId id, const char* field) {
  const int f = t.FieldIndex(field);
  const auto* v = f < 0 ? nullptr : std::get_if<std::int64_t>(&t.RowValue(id, f));
  return v ? *v : 0;
}

void AdvanceBars(const std::vector<QProgressBar*>& bars) {
  for (QProgressBar* b : bars)
    if (b) b->setValue(b->value() + 1);
}

// The field of every marked row, or of the current row when none is marked.
std::vector<std::string> MarkedOrCurrent(MemTable& t, const char* field) {
  std::vector<std::string> out;
  const int f = t.FieldIndex(field), mark = t.FieldIndex("Kivalasztva");
  for (MemTable::RowId id : t.VisibleRows()) {
    const auto* m = std::get_if<std::int64_t>(&t.RowValue(id, mark));
    if (m && *m == 1) out.push_back(MemTable::ToText(t.RowValue(id, f)));
  }
  if (out.empty()) out.push_back(t.AsString(field));
  return out;
}

// The unique keys of a retrieve: the study's, then the series', then the image's UID.
std::vector<qr::Key> UniqueKeys(const std::string& study, const std::string& series = {},
                                const std::string& image = {}) {
  std::vector<qr::Key> keys = {{0x0020, 0x000D, study}};
  if (!series.empty()) keys.push_back({0x0020, 0x000E, series});
  if (!image.empty()) keys.push_back({0x0008, 0x0018, image});
  return keys;
}

// Restores the default cursor and clears the busy mark however a load ends.
class BusyScope {
 public:
  explicit BusyScope(bool& busy) : busy_(busy) {
    busy_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~BusyScope() {
    QApplication::restoreOverrideCursor();
    busy_ = false;
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& busy_;
};

}  // namespace

bool TStudyBrowser::AskDeletePrevious() {
  if (form_.Catalogue().ImgCont.TotalRowCount() == 0) return false;
  // No keeps the images shown; the new ones come after them. Yes closes them: nothing is
  // deleted, so the question says close.
  if (!ask("", QString::fromStdString(LocalText(940, "Bezárja az előző képeket?")))) return false;
  form_.CloseAllImages();
  return true;
}

std::vector<std::string> TStudyBrowser::ImageRowFiles(MemTable& images,
                                                      const std::vector<MemTable::RowId>& rows) {
  std::vector<std::string> files;
  files.reserve(rows.size());
  const int fileField = images.FieldIndex("filepath");
  const int idField = images.FieldIndex("filename");
  for (MemTable::RowId id : rows) {
    const std::string path = MemTable::ToText(images.RowValue(id, fileField));
    if (!path.empty()) {
      files.push_back(path);
      continue;
    }
    // The reader found no such file below the DICOMDIR (or refused its ID, and said why);
    // the refusal names the file in the log.
    const std::string fileId = MemTable::ToText(images.RowValue(id, idField));
    const std::filesystem::path dicomdir = dir_->Reader().DicomdirPath();
    form_.RefuseFile((dicomdir.parent_path() / fileId).string(), {kRefusedNotOnDisc, {}});
  }
  return files;
}

void TStudyBrowser::LoadDicomdirFiles(const std::vector<std::string>& files,
                                      QProgressBar* progress) {
  // One call for the whole load: the files are decoded ahead, the sample buffer is kept
  // from one to the next and the page is repainted a few times a second, not per file.
  form_.LoadFiles(files, progress ? progress : imageBar_);
}

std::vector<std::string> TStudyBrowser::MarkedStudyFiles(const std::vector<QProgressBar*>& bars) {
  std::vector<std::string> files;
  if (StudyDataSet.Fields().empty() || !StudyDataSet.Active() || StudyDataSet.IsEmpty())
    return files;
  MemTable studies, series, images;  // the working copies of this load
  CloneTable(StudyDataSet, studies, true);
  OnlyMarked(studies);
  // A marked study at a time, or the current one alone.
  std::vector<std::int64_t> pointers;
  for (MemTable::RowId id : studies.VisibleRows())
    pointers.push_back(IntAt(studies, id, "pointer"));
  const bool marked = !pointers.empty();
  if (!marked) pointers.push_back(StudyDataSet.AsInteger("pointer"));
  MemTable& source = marked ? studies : StudyDataSet;
  if (marked) StartBars(bars, int(pointers.size()));
  for (std::int64_t pointer : pointers) {
    CloneTable(SeriesDataSet, series, false);
    dir_->FillSeries(pointer, source, series);
    if (!marked) StartBars(bars, int(series.RecordCount()));
    for (MemTable::RowId s : series.VisibleRows()) {
      CloneTable(ImageDataSet, images, false);
      dir_->FillImages(IntAt(series, s, "pointer"), series, false, images);
      const std::vector<std::string> more = ImageRowFiles(images, images.VisibleRows());
      files.insert(files.end(), more.begin(), more.end());
      if (!marked) AdvanceBars(bars);
    }
    if (marked) AdvanceBars(bars);
  }
  return files;
}

void TStudyBrowser::MarkAllStudies() {
  MarkAll(gridStudy_);
}

bool TStudyBrowser::LoadMarkedStudies(QProgressBar* progress) {
  if (StudyDataSet.Fields().empty() || !StudyDataSet.Active() || StudyDataSet.IsEmpty())
    return false;
  if (busy_) {
    DebugLog("Load ignored while another one is running");
    return false;
  }
  TImageForm::RefusalScope report(form_);  // one list for the whole load
  {
    BusyScope busy(busy_);
    LoadDicomdirFiles(MarkedStudyFiles({seriesBar_}), progress);
  }
  FinishLoad();
  return true;
}

void TStudyBrowser::FinishLoad() {
  seriesBar_->hide();
  imageBar_->hide();
  // The return tab, never the series tab: series mode ends.
  form_.ImagePages()->setCurrentIndex(returnTab_);
  form_.Navigate(kRefresh);
}

bool TStudyBrowser::StudyBetoltGombClick(QProgressBar* first, QProgressBar* second) {
  if (StudyDataSet.Fields().empty() || !StudyDataSet.Active() || StudyDataSet.IsEmpty())
    return false;
  if (busy_) {
    DebugLog("Load ignored while another one is running");
    return false;
  }
  AskDeletePrevious();
  if (DicomdirPageShown()) return LoadMarkedStudies(second ? second : first);
  if (QueryPageShown()) {
    TImageForm::RefusalScope report(form_);  // one list for the whole load
    std::vector<std::vector<qr::Key>> requests;
    for (const std::string& uid : MarkedOrCurrent(StudyDataSet, "StudyUID"))
      requests.push_back(UniqueKeys(uid));
    RetrieveAndLoad(qr::Level::kStudy, requests);
  }
  FinishLoad();
  return true;
}

bool TStudyBrowser::SeriesBetoltGombClick() {
  if (SeriesDataSet.Fields().empty() || !SeriesDataSet.Active() || SeriesDataSet.IsEmpty())
    return false;
  if (busy_) {
    DebugLog("Load ignored while another one is running");
    return false;
  }
  AskDeletePrevious();
  TImageForm::RefusalScope report(form_);  // one list for the whole load
  MemTable series, images;
  CloneTable(SeriesDataSet, series, true);
  OnlyMarked(series);
  if (QueryPageShown()) {
    std::vector<std::vector<qr::Key>> requests;
    const std::string study = StudyDataSet.AsString("StudyUID");
    for (const std::string& uid : MarkedOrCurrent(SeriesDataSet, "SeriesUID"))
      requests.push_back(UniqueKeys(study, uid));
    RetrieveAndLoad(qr::Level::kSeries, requests);
  } else if (DicomdirPageShown()) {
    BusyScope busy(busy_);
    const std::vector<MemTable::RowId> marked = series.VisibleRows();
    StartBars({seriesBar_}, std::max<int>(int(marked.size()), 1));
    std::vector<std::string> files;
    if (marked.empty()) {
      CloneTable(ImageDataSet, images, true);  // the current series' images as listed
      files = ImageRowFiles(images, images.VisibleRows());
      AdvanceBars({seriesBar_});
    }
    for (MemTable::RowId s : marked) {
      CloneTable(ImageDataSet, images, false);
      dir_->FillImages(IntAt(series, s, "pointer"), series, false, images);
      const std::vector<std::string> more = ImageRowFiles(images, images.VisibleRows());
      files.insert(files.end(), more.begin(), more.end());
      AdvanceBars({seriesBar_});
    }
    LoadDicomdirFiles(files);
  }
  FinishLoad();
  return true;
}

bool TStudyBrowser::ImagesBetoltGombClick() {
  if (ImageDataSet.Fields().empty() || !ImageDataSet.Active() || ImageDataSet.IsEmpty())
    return false;
  if (busy_) {
    DebugLog("Load ignored while another one is running");
    return false;
  }
  AskDeletePrevious();
  TImageForm::RefusalScope report(form_);  // one list for the whole load
  MemTable images;
  CloneTable(ImageDataSet, images, true);
  OnlyMarked(images);
  if (QueryPageShown()) {
    std::vector<std::vector<qr::Key>> requests;
    const std::string study = StudyDataSet.AsString("StudyUID"),
                      series = SeriesDataSet.AsString("SeriesUID");
    for (const std::string& uid : MarkedOrCurrent(ImageDataSet, "ImageUID"))
      requests.push_back(UniqueKeys(study, series, uid));
    RetrieveAndLoad(qr::Level::kImage, requests);
  } else if (DicomdirPageShown()) {
    BusyScope busy(busy_);
    if (!images.IsEmpty()) {
      LoadDicomdirFiles(ImageRowFiles(images, images.VisibleRows()));
    } else if (const auto current = ImageDataSet.Current()) {
      // None marked: the current row alone.
      LoadDicomdirFiles(ImageRowFiles(ImageDataSet, {*current}));
    }
  }
  FinishLoad();
  return true;
}

// ---------------------------------------------------------------- file import

void TStudyBrowser::SetImportFolder(const QString& folder) {
  importFolder_ = QDir(folder).absolutePath();
  FillImportFolders();
}

void TStudyBrowser::FillImportFolders() {
  importFolders_->clear();
  importFiles_->clear();
  QDir dir(importFolder_);
  if (!dir.isRoot()) {
    auto* up = new QListWidgetItem("..", importFolders_);
    up->setData(Qt::UserRole, "..");
  }
  for (const QString& name :
       dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    auto* item = new QListWidgetItem(name, importFolders_);
    item->setData(Qt::UserRole, name);
  }
  for (const QString& name : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
    importFiles_->addItem(name);
}

void TStudyBrowser::ImportDriveChosen(int index) {
  SetImportFolder(importDrives_->itemData(index).toString());
}

void TStudyBrowser::ImportGombClick() {
  if (busy_) {
    DebugLog("Import ignored while a load is running");
    return;
  }
  const QListWidgetItem* focus = importFiles_->currentItem();
  if (!focus || focus->text().toUpper() != "DICOMDIR") {
    BusyScope busy(busy_);
    TImageForm::RefusalScope report(form_);
    std::vector<std::string> files;
    for (int i = 0; i < importFiles_->count(); ++i)
      if (const QListWidgetItem* item = importFiles_->item(i); item && item->isSelected())
        files.push_back(QDir(importFolder_).filePath(item->text()).toStdString());
    form_.LoadFiles(files, importBar_);
  }
  importBar_->hide();
  form_.Navigate(kLast);
  form_.ImagePages()->setCurrentIndex(returnTab_);
}

// ---------------------------------------------------------------- roll film

void TStudyBrowser::ShowRollFilm(const std::vector<std::string>& studies,
                                 const std::vector<std::string>& series) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  rollFilm_->Start(lastModalities_, keyImages_->currentText(), studies, series);
  QApplication::restoreOverrideCursor();
}

void TStudyBrowser::StudyRollGombClick() {
  if (!StudyDataSet.Active() || StudyDataSet.IsEmpty()) return;
  ShowRollFilm(MarkedOrCurrent(StudyDataSet, "StudyUID"), {});
}

void TStudyBrowser::SeriesRollGombClick() {
  if (!StudyDataSet.Active() || StudyDataSet.IsEmpty() || !SeriesDataSet.Active() ||
      SeriesDataSet.IsEmpty())
    return;
  ShowRollFilm({StudyDataSet.AsString("StudyUID")}, MarkedOrCurrent(SeriesDataSet, "SeriesUID"));
}

}  // namespace lumora
