/*
 * Shapes three MemTables after the study, series and image query definitions and copies a
 * TDcmDirReader's rows into them. PrepareTables defines the fields. ReadDicomDir then fills the
 * studies, the series of the first study through its pointer, and the images of the first series.
 * FillSeries and FillImages refill the lower tables when another study or series becomes current,
 * and the reader's log lines are passed on once per DICOMDIR read.
 */
#include "viewer/browser/DirTables.h"

#include "platform/DebugLog.h"

namespace lumora {

namespace {

constexpr int kTextSize = 65;

// "NR" numbers the rows, and query items with the same description share one field: items Name,
// Date, Name give fields NR, Name, Date. Text fields get an index only when indexed is set, which
// PrepareTables does for studies alone.
void DefineItems(MemTable& t, const TDirQueryIni& q, bool indexed) {
  t.AddField({"NR", FieldType::AutoInc, 0});
  for (const QueryItem& item : q.Items()) {
    if (t.FieldIndex(item.description) >= 0) continue;  // one field per title
    t.AddField({item.description, FieldType::String, kTextSize});
    if (indexed) {
      IndexDef index;
      index.name = item.description + "_Index";
      index.fields = {item.description};
      t.AddIndex(std::move(index));
    }
  }
}

// Texts go to items by position and stop at the shorter list; with items Name, Date, Name and
// texts a, b, c, the field Name ends as c.
void PutTexts(MemTable& t, const TDirQueryIni& q, const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size() && i < q.Items().size(); ++i)
    t.SetValue(q.Items()[i].description, texts[i]);
}

}  // namespace

TDirTables::TDirTables()
    : TDirTables(TDirQueryIni::ForLevel(kStudyQueryFile), TDirQueryIni::ForLevel(kSeriesQueryFile),
                 TDirQueryIni::ForLevel(kImageQueryFile)) {}

// reader_ is built from the three query definitions, so they must stay declared before it.
TDirTables::TDirTables(TDirQueryIni study, TDirQueryIni series, TDirQueryIni image)
    : study_(std::move(study)),
      series_(std::move(series)),
      image_(std::move(image)),
      reader_(study_.Columns(), series_.Columns(), image_.Columns()) {
  // The current series is read for the lists and again for a load: what the reader has to
  // say about a DICOMDIR is said once.
  reader_.log = [this](std::string_view line) {
    if (logged_.emplace(line).second) DebugLog(line);
  };
}

void TDirTables::PrepareTables(MemTable& studies, MemTable& series, MemTable& images) const {
  studies.ClearDefinitions();
  DefineItems(studies, study_, true);
  studies.AddField({"StudyUID", FieldType::String, kTextSize});
  studies.AddField({"pointer", FieldType::LargeInt, 0});
  // "Kivalasztva" starts at 0 on every row, and TBrowserGrid paints a row marked when it is 1;
  // "pointer" keeps the reader's pointer that is later handed to ReadSeries or ReadImages.
  studies.AddField({"Kivalasztva", FieldType::Integer, 0});
  studies.Open();

  series.ClearDefinitions();
  DefineItems(series, series_, false);
  series.AddField({"SeriesUID", FieldType::String, kTextSize});
  series.AddField({"pointer", FieldType::LargeInt, 0});
  series.AddField({"Kivalasztva", FieldType::Integer, 0});
  series.Open();

  images.ClearDefinitions();
  DefineItems(images, image_, false);
  images.AddField({"filename", FieldType::String, 256});
  images.AddField({"filepath", FieldType::Memo, 0});            // the file the ID resolves to
  images.AddField({"ImageUID", FieldType::String, kTextSize});  // from a query; retrieve key
  images.AddField({"IconImage", FieldType::Graphic, 0});
  images.AddField({"Kivalasztva", FieldType::Integer, 0});
  images.Open();
}

bool TDirTables::ReadDicomDir(const std::filesystem::path& path, MemTable& studies,
                              MemTable& images, MemTable& series) {
  // The set is emptied so each new read logs its lines once again.
  logged_.clear();
  std::vector<DirStudyRow> rows;
  bool ok = reader_.ReadStudies(path, rows);
  // Rows the reader returned are added even when the read failed; only then is false returned,
  // with no series or images filled.
  for (const DirStudyRow& r : rows) {
    studies.Append();
    PutTexts(studies, study_, r.texts);
    studies.SetValue("StudyUID", r.studyUid);
    studies.SetValue("pointer", std::int64_t(r.pointer));
    studies.SetValue("Kivalasztva", std::int64_t(0));
    studies.Post();
  }
  if (!ok) return false;
  studies.First();
  FillSeries(studies.AsInteger("pointer"), studies, series);
  series.First();
  FillImages(series.AsInteger("pointer"), series, reader_.loadIcons, images);
  return true;
}

void TDirTables::FillSeries(std::int64_t studyPointer, MemTable& studies, MemTable& series) {
  // Nothing changes until the reader has the whole study list and the study table is open; with no
  // studies the series table is emptied and left so. The rows are added whatever ReadSeries
  // returns.
  if (!reader_.StudyListComplete() || !studies.Active()) return;
  series.EmptyTable();
  if (studies.IsEmpty()) return;
  std::vector<DirSeriesRow> rows;
  reader_.ReadSeries(std::uint32_t(studyPointer), rows);
  for (const DirSeriesRow& r : rows) {
    series.Append();
    PutTexts(series, series_, r.texts);
    series.SetValue("SeriesUID", std::string());
    series.SetValue("pointer", std::int64_t(r.pointer));
    series.SetValue("Kivalasztva", std::int64_t(0));
    series.Post();
  }
  series.First();
}

void TDirTables::FillImages(std::int64_t seriesPointer, MemTable& series, bool withIcons,
                            MemTable& images) {
  // Unlike FillSeries, an empty series table leaves the image table as it was; the icon is stored
  // as BMP only for rows the reader gave one.
  if (!reader_.SeriesListComplete() || !series.Active() || series.IsEmpty()) return;
  images.EmptyTable();
  std::vector<DirImageRow> rows;
  reader_.ReadImages(std::uint32_t(seriesPointer), withIcons, rows);
  for (const DirImageRow& r : rows) {
    images.Append();
    PutTexts(images, image_, r.texts);
    images.SetValue("filename", r.fileId);
    images.SetValue("filepath", r.file.string());
    if (r.icon) images.SetValue("IconImage", r.icon->ToBmp());
    images.SetValue("Kivalasztva", std::int64_t(0));
    images.Post();
  }
  images.First();
}

}  // namespace lumora
