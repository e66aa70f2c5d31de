// The study browser's "Dicom Query" page: the node list, C-FIND at the study, series and
// image levels filling the same three tables as a DICOMDIR does, and the retrieve (C-MOVE,
// or C-GET for a node marked so) of what is marked into the viewer's temporary folder,
// loaded from there. Every network call runs on a worker thread behind a progress dialog.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <algorithm>
#include <filesystem>
#include <map>

#include "dicom/CharacterSet.h"
#include "dicom/DcmDirReader.h"
#include "platform/DebugLog.h"
#include "platform/TextUtil.h"
#include "viewer/browser/BrowserGrid.h"
#include "viewer/browser/StudyBrowser.h"
#include "viewer/catalogue/DM.h"
#include "viewer/dialogs/DicomNodesForm.h"
#include "viewer/dialogs/NetworkJob.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/ImageForm.h"

namespace lumora {

namespace {

// The study, series and SOP instance UID tags as group/element pairs; ReturnKeys always asks for
// all three, and the series and image queries put the current study's and series' UIDs into them.
constexpr std::uint16_t kStudyUid[2] = {0x0020, 0x000D};
constexpr std::uint16_t kSeriesUid[2] = {0x0020, 0x000E};
constexpr std::uint16_t kSopUid[2] = {0x0008, 0x0018};

// Wraps LocalText for the Qt strings of titles and messages; the number and the Hungarian wording
// go to it unchanged.
QString Text(int number, const char* hungarian) {
  return QString::fromStdString(LocalText(number, hungarian));
}

// A column of the definitions asked of the node: a DICOMDIR's own reference to the file
// stands for the instance's UID.
struct TagMap {
  // The tag as the query definitions name it, then the tag asked of the node and read from its
  // matches in its place.
  std::uint16_t group, element, toGroup, toElement;
};
// A node's matches carry no DICOMDIR file reference, so a definition of (0004,1511) is asked and
// read as (0008,0018), the SOP instance UID.
constexpr TagMap kNetworkTags[] = {{0x0004, 0x1511, 0x0008, 0x0018}};

// Any item not in kNetworkTags keeps its own tag; e.g. (0004,1511) gives (0008,0018), while
// (0010,0010) gives (0010,0010).
std::pair<std::uint16_t, std::uint16_t> NetworkTag(const QueryItem& item) {
  for (const TagMap& m : kNetworkTags)
    if (m.group == item.group && m.element == item.element) return {m.toGroup, m.toElement};
  return {item.group, item.element};
}

// Keeps one key per tag: an existing tag gets its value replaced in place, so a filter value
// overwrites the empty return key instead of adding the element a second time.
void SetKey(std::vector<qr::Key>& keys, std::uint16_t group, std::uint16_t element,
            std::string value) {
  for (qr::Key& k : keys)
    if (k.group == group && k.element == element) {
      k.value = std::move(value);
      return;
    }
  keys.push_back({group, element, std::move(value)});
}

// A return key for every item of the level, and the UIDs the lists need.
std::vector<qr::Key> ReturnKeys(const TDirQueryIni& q) {
  std::vector<qr::Key> keys;
  for (const QueryItem& item : q.Items()) {
    const auto [group, element] = NetworkTag(item);
    SetKey(keys, group, element, {});
  }
  // The UIDs come after the items so every level's rows can name their study, series or image for
  // the next query or a retrieve; SetKey skips a UID an item already asked for.
  for (const auto* tag : {kStudyUid, kSeriesUid, kSopUid}) SetKey(keys, tag[0], tag[1], {});
  return keys;
}

std::string Uid(const DICOMObject& ds, const std::uint16_t* tag) {
  return DirItemText(ds, tag[0], tag[1], 0);
}

// One row per match: the items' texts, the UIDs, not marked. Each match's texts are in the
// character set it names in (0008,0005), as a file's are; the grids show them as UTF-8.
void FillRows(MemTable& t, const TDirQueryIni& q,
              const std::vector<std::unique_ptr<DICOMObject>>& matches) {
  // The image table is told apart by its ImageUID field; study and series rows instead get their
  // own UID and a pointer of 0.
  const bool images = t.FieldIndex("ImageUID") >= 0;
  // One decoder per trimmed character-set text, built on first use and reused by every later match
  // naming the same set.
  std::map<std::string, std::unique_ptr<TextDecoder>> decoders;
  for (const auto& ds : matches) {
    const std::string charset(Trim(DirItemText(*ds, 0x0008, 0x0005, kDirTextPlain)));
    auto& decoder = decoders[charset];
    if (!decoder) decoder = std::make_unique<TextDecoder>(charset);
    t.Append();
    for (const QueryItem& item : q.Items()) {
      const auto [group, element] = NetworkTag(item);
      std::string text = DirItemText(*ds, group, element, item.type);
      if (group == 0x0010 && element == 0x0010) text = RemoveNameEscapes(std::move(text));
      t.SetValue(item.description, decoder->ToUtf8(text));
    }
    if (images) {
      t.SetValue("ImageUID", Uid(*ds, kSopUid));
    } else {
      // A table with a StudyUID field takes the study UID (0020,000D), any other the series UID
      // (0020,000E).
      t.SetValue(t.FieldIndex("StudyUID") >= 0 ? "StudyUID" : "SeriesUID",
                 Uid(*ds, t.FieldIndex("StudyUID") >= 0 ? kStudyUid : kSeriesUid));
      t.SetValue("pointer", std::int64_t(0));
    }
    t.SetValue("Kivalasztva", std::int64_t(0));
    // A row the table refuses is cancelled and logged, and the remaining matches are still stored.
    if (t.Post() != TableResult::Ok) {
      t.Cancel();
      DebugLog("Query row not stored");
    }
  }
  // The first row becomes current; QueryStudies and QuerySeries read it for the next level's
  // query.
  t.First();
}

}  // namespace

// The load operations check this before DicomdirPageShown to choose between a retrieve and a
// DICOMDIR load.
bool TStudyBrowser::QueryPageShown() const {
  return sources_->currentIndex() == kQueryPage;
}

void TStudyBrowser::RefillServers() {
  // The choice is kept by title: if the reloaded list still has it, it is chosen again; an empty
  // list disables the box.
  const QString current = serverChoice_->currentText();
  serverChoice_->clear();
  for (const DicomNode& n : LoadDicomNodes().nodes)
    serverChoice_->addItem(QString::fromStdString(n.title));
  const int at = serverChoice_->findText(current);
  if (at >= 0) serverChoice_->setCurrentIndex(at);
  serverChoice_->setEnabled(serverChoice_->count() > 0);
}

void TStudyBrowser::SzerverGombClick() {
  // The list is read again after the dialog whatever it returned, as the nodes may have changed in
  // it.
  TDicomNodesForm nodes(this);
  nodes.exec();
  RefillServers();
}

// Matched by title against a fresh read of the settings file; the first node with that title wins,
// and no match leaves `node` untouched and gives false.
bool TStudyBrowser::ChosenNode(DicomNode& node) const {
  const std::string title = serverChoice_->currentText().toStdString();
  for (const DicomNode& n : LoadDicomNodes().nodes)
    if (n.title == title) {
      node = n;
      return true;
    }
  return false;
}

void TStudyBrowser::Tell(const QString& text) {
  // Stored even when `tell` is empty, so LastNetworkMessage still reports it.
  lastNetworkMessage_ = text;
  DebugLog(text.toStdString());
  if (tell) tell(Text(933, "Hálózati hiba"), text);
}

bool TStudyBrowser::RunFind(qr::Level level, const std::vector<qr::Key>& keys,
                            std::vector<std::unique_ptr<DICOMObject>>& matches) {
  DicomNode node;
  if (!ChosenNode(node)) {
    Tell(Text(923, "Nincs beállított DICOM csomópont."));
    return false;
  }
  const qr::Node peer = ToQrNode(node);
  const qr::LocalAE self = ToLocalAE(LoadDicomNodes());
  const QString title = Text(920, "Keresés: %1...").arg(QString::fromStdString(node.title));
  qr::Outcome outcome;
  // While busy_ is set, QuerySeries, QueryImages and the loads return at once if the event loop
  // delivers a row change or click during the job.
  busy_ = true;
  // The job fills `outcome` and `matches` through reference captures; both are read right after
  // Run returns.
  TNetworkJob::Run(this, title, title, [&](TNetworkJob& job) {
    outcome = qr::Find(
        peer, self, qr::Model::kStudyRoot, level, keys,
        [&](std::unique_ptr<DICOMObject> match) {
          matches.push_back(std::move(match));
          job.Report(int(matches.size()), -1, title + " " + QString::number(matches.size()));
          // Returning false once the dialog's cancel is set tells Find to stop taking matches.
          return !job.cancel;
        },
        &job.cancel);
  });
  busy_ = false;
  if (outcome.result == qr::kCancelled) {
    lastNetworkMessage_ = Text(934, "A lekérdezés megszakítva.");
    DebugLog(lastNetworkMessage_.toStdString());
    // A cancel is logged but not told, and the matches gathered before it still fill the list.
    return true;  // what arrived before the cancel is shown
  }
  if (outcome.result != 0) {
    Tell(QString::fromStdString(outcome.message));
    return false;
  }
  lastNetworkMessage_.clear();
  return true;
}

void TStudyBrowser::QueryStudies(const QueryFilters& f) {
  // The grids let go of the tables before PrepareTables resets them; BindGrids binds them again
  // after filling.
  for (TBrowserGrid* g : {gridStudy_, gridSeries_, gridImage_}) g->Unbind();
  dir_->PrepareTables(StudyDataSet, SeriesDataSet, ImageDataSet);
  std::vector<qr::Key> keys = ReturnKeys(dir_->StudyQuery());
  // ModalitiesInStudy is always asked so it comes back in every match; the matching list below
  // sets its value only when modalities are filtered.
  SetKey(keys, 0x0008, 0x0061, {});  // ModalitiesInStudy, matched below when filtered
  // A bare "*" matches everything, as no key does.
  const std::string name = f.name == "*" ? std::string() : f.name;
  std::string dates;
  // A range "from-to"; with one side empty the range stays open, e.g. only a from-date gives
  // "yyyymmdd-".
  if (!f.dateFrom.empty() || !f.dateTo.empty()) dates = f.dateFrom + "-" + f.dateTo;
  // The entries refer to the filter strings rather than copy them; all live to the end of this
  // function.
  const struct {
    std::uint16_t group, element;
    const std::string& value;
  } matching[] = {{0x0010, 0x0010, name},        {0x0010, 0x0020, f.patientId},
                  {0x0008, 0x0050, f.accession}, {0x0020, 0x0010, f.studyId},
                  {0x0008, 0x0090, f.physician}, {0x0010, 0x0030, f.birth},
                  {0x0008, 0x0020, dates},       {0x0008, 0x0061, f.modalities}};
  // An empty filter leaves its key as an empty return key, so it does not narrow the match.
  for (const auto& m : matching)
    if (!m.value.empty()) SetKey(keys, m.group, m.element, m.value);
  std::vector<std::unique_ptr<DICOMObject>> matches;
  if (RunFind(qr::Level::kStudy, keys, matches))
    FillRows(StudyDataSet, dir_->StudyQuery(), matches);
  BindGrids();
  // Queries the series of the first study, which in turn queries the images of its first series,
  // so one search fills all three lists.
  if (!StudyDataSet.IsEmpty()) QuerySeries();
}

void TStudyBrowser::QuerySeries() {
  if (busy_ || !StudyDataSet.Active() || !StudyDataSet.Current()) return;
  gridSeries_->Unbind();
  gridImage_->Unbind();
  SeriesDataSet.EmptyTable();
  ImageDataSet.EmptyTable();
  std::vector<qr::Key> keys = ReturnKeys(dir_->SeriesQuery());
  // The series query is narrowed to the current study by its UID.
  SetKey(keys, kStudyUid[0], kStudyUid[1], StudyDataSet.AsString("StudyUID"));
  std::vector<std::unique_ptr<DICOMObject>> matches;
  if (RunFind(qr::Level::kSeries, keys, matches))
    FillRows(SeriesDataSet, dir_->SeriesQuery(), matches);
  // Rebound even when the find failed, so the grids show the emptied tables.
  gridSeries_->Rebind();
  gridImage_->Rebind();
  if (!SeriesDataSet.IsEmpty()) QueryImages();
}

void TStudyBrowser::QueryImages() {
  if (busy_ || !SeriesDataSet.Active() || !SeriesDataSet.Current()) return;
  gridImage_->Unbind();
  ImageDataSet.EmptyTable();
  std::vector<qr::Key> keys = ReturnKeys(dir_->ImageQuery());
  SetKey(keys, kStudyUid[0], kStudyUid[1], StudyDataSet.AsString("StudyUID"));
  // The image level needs both the study and the series UID of the current rows.
  SetKey(keys, kSeriesUid[0], kSeriesUid[1], SeriesDataSet.AsString("SeriesUID"));
  std::vector<std::unique_ptr<DICOMObject>> matches;
  if (RunFind(qr::Level::kImage, keys, matches))
    FillRows(ImageDataSet, dir_->ImageQuery(), matches);
  gridImage_->Rebind();
}

bool TStudyBrowser::RetrieveAndLoad(qr::Level level,
                                    const std::vector<std::vector<qr::Key>>& requests) {
  DicomNode node;
  if (!ChosenNode(node)) {
    Tell(Text(923, "Nincs beállított DICOM csomópont."));
    return false;
  }
  // A folder of its own for each retrieve: files of an earlier one may still be shown.
  const std::string temp = form_.CopyFolder();
  // With no copy folder set, the system temporary folder serves as base.
  const std::filesystem::path base = temp.empty() ? QDir::tempPath().toStdString() : temp;
  // The counter is never reset, so each retrieve in a session gets a new folder, e.g. the third
  // one "retrieve-3"; it also advances when creating the folder fails.
  const std::filesystem::path folder = base / ("retrieve-" + std::to_string(++retrieveCount_));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    Tell(QString::fromStdString("Cannot create " + folder.string() + ": " + ec.message()));
    return false;
  }
  const qr::Node peer = ToQrNode(node);
  const qr::LocalAE self = ToLocalAE(LoadDicomNodes());
  const QString title = Text(921, "Letöltés: %1...").arg(QString::fromStdString(node.title));
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> failures;  // file or UID, reason
  qr::Outcome last;
  busy_ = true;
  TNetworkJob::Run(this, title, title, [&](TNetworkJob& job) {
    const qr::ProgressFn progress = [&](const qr::Progress& p) {
      // Each file the progress reports as failed is recorded with its reason for the refusal list.
      if (!p.fileOk) failures.emplace_back(p.file, p.fileMessage);
      job.Report(p);
    };
    for (const std::vector<qr::Key>& keys : requests) {
      // Cancel is checked between requests; a request under way gets &job.cancel itself.
      if (job.cancel) break;
      qr::Retrieved got = node.useGet ? qr::Get(peer, self, qr::Model::kStudyRoot, level, keys,
                                                folder.string(), progress, &job.cancel)
                                      : qr::Move(peer, self, qr::Model::kStudyRoot, level, keys,
                                                 folder.string(), progress, &job.cancel);
      files.insert(files.end(), got.files.begin(), got.files.end());
      // `last` keeps the latest failed outcome; a later successful request does not clear it.
      if (got.outcome.result != 0) last = got.outcome;
      if (got.outcome.result == qr::kCancelled) break;
    }
  });
  busy_ = false;
  // Sorted and made unique so a file sent for more than one request is loaded once, in path order.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  DebugLogf("Retrieved %zu files from %s into %s", files.size(), node.title.c_str(),
            folder.string().c_str());
  TImageForm::RefusalScope report(form_);  // one list for the whole retrieve
  for (const auto& [file, why] : failures)
    form_.RefuseFile(file.empty() ? node.title : file, {0, why.empty() ? "C-STORE" : why});
  if (!files.empty()) {
    form_.LoadFiles(files, queryBar_);  // lists the files that show nothing
    queryBar_->hide();
    form_.ShowFirstOf(files);  // what arrived, not what was shown before
  }
  // A failure other than a cancel is told; with no failure and no cancel but no file either, the
  // count of failures is told; otherwise the message is cleared.
  if (last.result != 0 && last.result != qr::kCancelled) {
    Tell(QString::fromStdString(last.message));
  } else if (files.empty() && last.result != qr::kCancelled) {
    Tell(Text(932, "%1 fájl érkezett, %2 hibás.").arg(0).arg(failures.size()));
  } else {
    lastNetworkMessage_.clear();
  }
  // True only when at least one file arrived, even if some request failed.
  return !files.empty();
}

}  // namespace lumora
