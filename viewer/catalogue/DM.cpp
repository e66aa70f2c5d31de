/*
 * Keeps the catalogue of loaded images for the viewer's windows. Each image has one image-table
 * row, and the image object, its series key and its window are held beside that row in rowInfo_
 * and reached back through rowOf_. Each window also has a list of series entries, each with a
 * count and a current position, built by CountIntoList as rows arrive or when assignments change.
 * A lazily rebuilt cache lists visible rows overall, per window, and per window and series; a
 * listener drops it on every image-table change except Change::Current. Removing an image also
 * deletes presentation states and reports that no remaining image refers to.
 */
#include "viewer/catalogue/DM.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

#include "dicom/Counters.h"
#include "platform/DebugLog.h"
#include "platform/IniFile.h"
#include "platform/TextUtil.h"
#include "viewer/catalogue/CatalogueTables.h"

namespace lumora {

namespace {

// Index names by image-order number: the setting value 0 selects Studyindex and 3 the body-part
// rank order. ImageOrderIndex maps any other number to NRindex.
constexpr std::array<const char*, 5> kImageOrders{"Studyindex", "ImgXposindex", "NRindex",
                                                  "BodyPartSortedindex", "Anatomicindex"};

// Window numbers run from 0 to kWindowCount - 1. The per-window arrays are indexed only after this
// check or after one by the caller.
bool ValidWindow(int window) {
  return window >= 0 && window < TDM::kWindowCount;
}

// The thumbnail as a BMP stream, the form a picture field of the grids shows.
Bytes ThumbnailBytes(const TDibBase& image) {
  // An image without a pixel map, or with a zero-sized thumbnail, gives an empty byte stream
  // rather than an error.
  if (!image.pixelMap) return {};
  const Bitmap24& t = image.pixelMap->Thumbnail();
  if (t.Width() == 0 || t.Height() == 0) return {};
  // Wraps the thumbnail's pixels in place as 24-bit BGR with the thumbnail's own stride. The
  // QImage is only read while t is alive.
  const QImage view(t.Bytes(), t.Width(), t.Height(), qsizetype(t.Stride()), QImage::Format_BGR888);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  // A failed BMP encode also yields empty bytes, so InsertImage stores an empty picture instead of
  // failing.
  if (!view.save(&buffer, "BMP")) return {};
  return Bytes(data.begin(), data.end());
}

}  // namespace

const char* TDM::ImageOrderIndex(int order) {
  return order >= 0 && order < int(kImageOrders.size()) ? kImageOrders[std::size_t(order)]
                                                        : "NRindex";
}

// Reads DefIndex from the Display section of lumora.ini in the settings folder, with
// kDefaultImageOrder as the fallback.
int TDM::SettingsImageOrder() {
  return IniFile(SettingsFolder() / "lumora.ini")
      .ReadInteger("Display", "DefIndex", kDefaultImageOrder);
}

TDM::TDM() : TDM(SettingsImageOrder()) {}

// The tables are defined and opened first, so the field indexes below can be looked up in the
// image table.
TDM::TDM(int imageOrder) {
  DefineImageTable(ImgCont);
  DefinePrintTable(PrintCont);
  DefinePresentationTable(PRCont);
  DefineReportTable(SRCont);
  DefineReportItemTable(SRSecCont);
  wndField_ = ImgCont.FieldIndex("WndInstance");
  instField_ = ImgCont.FieldIndex("InstUID");
  // Any change other than a move of the current row makes the cached lists stale. Cursor moves
  // keep the cache, which matters because SetRowsInteger moves the cursor for each row.
  listener_ = ImgCont.AddListener([this](MemTable::Change c) {
    if (c != MemTable::Change::Current) cache_.valid = false;
  });
  SetImageOrder(imageOrder);
}

TDM::~TDM() {
  // The listener is removed before ClearImages, so emptying the tables no longer calls back into
  // this object.
  ImgCont.RemoveListener(listener_);
  ClearImages();
  states_.clear();
}

// ---- images ----

bool TDM::InsertImage(const std::string& fileName, int window, std::unique_ptr<TDibBase> image) {
  // Every failure path cancels the pending insert, so no half-filled row is posted. It then logs
  // the reason and returns false.
  auto fail = [this](const std::string& why) {
    ImgCont.Cancel();
    DebugLogf("Insert hiba %s", why.c_str());
    return false;
  };
  if (!image) return fail("no image");
  if (!ValidWindow(window)) return fail("window " + std::to_string(window) + " out of range");
  const TDibBase& im = *image;
  // CustomNR starts as the row count before this insert, so the first image gets 0, the second 1,
  // and so on.
  const std::int64_t count = std::int64_t(ImgCont.TotalRowCount());
  if (ImgCont.Insert() != TableResult::Ok) return fail("cannot insert a row");
  // BodyPartRank and ViewPositionRank trim on their own, so they receive the untrimmed strings.
  const std::pair<const char*, FieldValue> values[] = {
      {"FileName", fileName},
      {"CustomNR", count},
      {"WndInstance", std::int64_t(window)},
      {"WndInstanceOld", std::int64_t(window)},
      {"AccessNum", std::int64_t(im.accessionNumber)},
      {"SerialNum", std::int64_t(im.seriesNumber)},
      {"ImageNumber", std::int64_t(im.instanceNumber)},
      {"FrameNumber", std::int64_t(im.frameIndex)},
      {"StudyUID", im.studyUid},
      {"SeriesUID", im.seriesUid},
      {"InstUID", im.sopInstanceUid},
      {"BodyPart", std::string(Trim(im.bodyPart))},
      {"BodyPartSorted", std::int64_t(BodyPartRank(im.bodyPart, im.anatomicMeaning))},
      {"PosValSorted", std::int64_t(ViewPositionRank(im.viewPosition))},
      {"Anatomic", std::string(Trim(im.anatomicCode))},
      {"PatientName", im.patientName},
      {"Taj", im.patientId},
      {"SzulDatum", im.birthDate},
      {"IconImage", ThumbnailBytes(im)},
      {"ImgXpos", im.sliceLocation},
      {"Selected", false},
  };
  // The first field that cannot be set aborts the whole insert.
  for (const auto& [field, value] : values)
    if (ImgCont.SetValue(field, value) != TableResult::Ok)
      return fail(std::string("cannot set ") + field);
  if (ImgCont.Post() != TableResult::Ok) return fail("cannot post the row");

  // After Post the current row is the new one. Its id indexes rowInfo_, which grows on demand, so
  // ids need not arrive in order.
  const MemTable::RowId id = *ImgCont.Current();
  const int key = SeriesKey(ImgCont.AsString("SeriesUID"));
  // The raw pointer is taken before the move, since image is empty afterwards. From here on
  // rowInfo_ owns the object.
  TDibBase* raw = image.get();
  if (rowInfo_.size() <= id) rowInfo_.resize(id + 1);
  rowInfo_[id] = RowInfo{std::move(image), key, window};
  rowOf_[raw] = id;
  // The image joins its series entry in this window and becomes that entry's shown image.
  CountIntoList(window, raw, key);
  return true;
}

// Updates the series entry before deleting the row. The count drops, and an entry that reaches 0
// is erased. The result is false when no entry is found, but the row is deleted either way.
bool TDM::RemoveImage(const TDibBase* image) {
  MemTable::RowId* found = RowIdOf(image);
  if (!found) return false;
  const MemTable::RowId id = *found;
  const int window = WindowOfRow(id);
  const int key = rowInfo_[id].seriesKey;
  bool ok = true;
  bool entryShowedImage = false;
  int entryIndex = -1;
  if (ValidWindow(window)) {
    SeriesList& list = seriesLists_[std::size_t(window)];
    // The loop keeps the last matching entry. CountIntoList creates at most one entry per key, so
    // it is also the only one.
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i]->seriesKey == key) entryIndex = int(i);
  }
  if (entryIndex < 0) {
    ok = false;
  } else {
    SeriesList& list = seriesLists_[std::size_t(window)];
    TSerialViewItem& e = *list[std::size_t(entryIndex)];
    // This comparison is made before DeleteRow, while image still points at a live object.
    entryShowedImage = e.image == image;
    if (--e.count <= 0) {
      list.erase(list.begin() + entryIndex);
      entryIndex = -1;
    }
  }
  DeleteRow(id);
  if (entryIndex >= 0) {
    // The entry must not keep pointing past its series or at the destroyed image.
    TSerialViewItem& e = *seriesLists_[std::size_t(window)][std::size_t(entryIndex)];
    // Example: a count of 3 and a position of 2 before removal leave a count of 2, so the position
    // is clamped to 1.
    e.position = std::clamp(e.position, 0, e.count - 1);
    if (entryShowedImage) {
      // SeriesRows rebuilds the cache that the delete made stale. The entry is then repointed to
      // the image now at its position, or to null.
      const std::vector<TDibBase*>& rows = SeriesRows(window, key);
      e.image = std::size_t(e.position) < rows.size() ? rows[std::size_t(e.position)] : nullptr;
      e.instUid = e.image ? e.image->sopInstanceUid : std::string();
    }
  }
  return ok;
}

bool TDM::RemoveSelected() {
  // Selected images are gathered first because each removal destroys an image object that the scan
  // would otherwise reach.
  std::vector<const TDibBase*> selected;
  for (const RowInfo& r : rowInfo_)
    if (r.image && r.image->selected) selected.push_back(r.image.get());
  bool ok = true;
  // RemoveImage comes first in the && so every image is still removed after a failure. The result
  // is false if any removal failed.
  for (const TDibBase* image : selected) ok = RemoveImage(image) && ok;
  return ok;
}

// Drops the series entry and deletes the series' rows in this window only. The result reports
// whether an entry existed, although matching rows are deleted regardless.
bool TDM::RemoveSeries(int window, const std::string& seriesUid) {
  if (!ValidWindow(window)) return false;
  const int key = SeriesKey(seriesUid);
  SeriesList& list = seriesLists_[std::size_t(window)];
  const auto entry =
      std::find_if(list.begin(), list.end(), [key](const auto& e) { return e->seriesKey == key; });
  const bool found = entry != list.end();
  if (found) list.erase(entry);
  std::vector<MemTable::RowId> doomed;
  for (const MemTable::RowId id : RowIdsInOrder())
    if (rowInfo_[id].seriesKey == key && WindowOfRow(id) == window) doomed.push_back(id);
  for (const MemTable::RowId id : doomed) DeleteRow(id);
  return found;
}

// The series lists are cleared first, since their entries hold raw pointers to images that
// clearing rowInfo_ destroys. seriesKeys_ is kept, so series keys stay stable.
void TDM::ClearImages() {
  for (SeriesList& list : seriesLists_) list.clear();
  ImgCont.EmptyTable();
  PrintCont.EmptyTable();
  rowOf_.clear();
  rowInfo_.clear();
  PRCont.EmptyTable();
  states_.clear();
  SRSecCont.EmptyTable();
  SRCont.EmptyTable();
}

// ---- series lists ----

const SeriesList& TDM::SeriesLists(int window) const {
  // An invalid window returns an empty static list, so callers always get a reference.
  static const SeriesList kNone;
  return ValidWindow(window) ? seriesLists_[std::size_t(window)] : kNone;
}

void TDM::SeriesStepBack(int window, int seriesIndex) {
  if (!ValidWindow(window)) return;
  SeriesList& list = seriesLists_[std::size_t(window)];
  if (seriesIndex < 0 || std::size_t(seriesIndex) >= list.size()) return;
  TSerialViewItem& e = *list[std::size_t(seriesIndex)];
  e.position = std::max(e.position - 1, 0);
}

void TDM::SeriesStepForward(int window, int seriesIndex) {
  if (!ValidWindow(window)) return;
  SeriesList& list = seriesLists_[std::size_t(window)];
  if (seriesIndex < 0 || std::size_t(seriesIndex) >= list.size()) return;
  TSerialViewItem& e = *list[std::size_t(seriesIndex)];
  // The position is clamped to count - 1 and then to 0, so it never goes negative. At a count of
  // 4, a position of 3 stays 3.
  e.position = std::max(std::min(e.position + 1, e.count - 1), 0);
}

// Recounts every visible row. Because CountIntoList advances position and image on each hit, each
// rebuilt entry ends on the last image of its series, at position count - 1. Rows whose window is
// invalid are skipped.
void TDM::RebuildSeriesLists() {
  for (SeriesList& list : seriesLists_) list.clear();
  for (const MemTable::RowId id : RowIdsInOrder()) {
    const int window = WindowOfRow(id);
    if (ValidWindow(window))
      CountIntoList(window, rowInfo_[id].image.get(), rowInfo_[id].seriesKey);
  }
}

// Upper-cases the UID so keys ignore case, then gives an unseen UID the next number: the first UID
// gets 0, the next new one 1. Keys are never reused.
int TDM::SeriesKey(const std::string& seriesUid) {
  std::string key = seriesUid;
  for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
  return seriesKeys_.try_emplace(std::move(key), int(seriesKeys_.size())).first->second;
}

TSerialViewItem* TDM::FindEntry(int window, int seriesKey) {
  if (!ValidWindow(window)) return nullptr;
  for (const auto& e : seriesLists_[std::size_t(window)])
    if (e->seriesKey == seriesKey) return e.get();
  return nullptr;
}

// An existing entry counts one more image and advances its position with it; a new entry starts at
// count 1, position 0. Either way its UIDs and image are taken from this image.
void TDM::CountIntoList(int window, TDibBase* image, int seriesKey) {
  TSerialViewItem* e = FindEntry(window, seriesKey);
  if (e) {
    ++e->count;
    ++e->position;
  } else {
    auto fresh = std::make_unique<TSerialViewItem>();
    fresh->count = 1;
    fresh->position = 0;
    fresh->seriesKey = seriesKey;
    e = fresh.get();
    seriesLists_[std::size_t(window)].push_back(std::move(fresh));
  }
  e->studyUid = image->studyUid;
  e->seriesUid = image->seriesUid;
  e->instUid = image->sopInstanceUid;
  e->image = image;
  e->wndInstance = window;
  e->accessNum = image->accessionNumber;
  e->serialNum = image->seriesNumber;
}

// ---- reaching images ----

const TDM::RowCache& TDM::Rows() {
  // The cache is rebuilt only after the listener has marked it invalid. References it hands out
  // stay valid until the next rebuild.
  if (cache_.valid) return cache_;
  cache_.all.clear();
  for (WindowRows& w : cache_.windows) {
    w.rows.clear();
    // Each window gets one slot per known series key, so any key from SeriesKey can index it.
    w.series.resize(seriesKeys_.size());
    for (auto& rows : w.series) rows.clear();  // keeps their storage
  }
  for (const MemTable::RowId id : ImgCont.VisibleRows()) {
    const RowInfo& info = rowInfo_[id];
    TDibBase* image = info.image.get();
    // all includes rows whose window is out of range; those rows are left out of the per-window
    // lists.
    cache_.all.push_back(image);
    if (!ValidWindow(info.window)) continue;
    WindowRows& w = cache_.windows[std::size_t(info.window)];
    w.rows.push_back(image);
    w.series[std::size_t(info.seriesKey)].push_back(image);
  }
  cache_.valid = true;
  return cache_;
}

// Callers pass a window already checked by ValidWindow. An unknown key gives the static empty
// list.
const std::vector<TDibBase*>& TDM::SeriesRows(int window, int seriesKey) {
  static const std::vector<TDibBase*> kNone;
  const auto& series = Rows().windows[std::size_t(window)].series;
  return seriesKey >= 0 && std::size_t(seriesKey) < series.size() ? series[std::size_t(seriesKey)]
                                                                  : kNone;
}

int TDM::ImageCount(int window, bool seriesMode) {
  if (!ValidWindow(window)) return 0;
  if (seriesMode) return int(seriesLists_[std::size_t(window)].size());
  return int(Rows().windows[std::size_t(window)].rows.size());
}

// In series mode, index selects a series entry, and the result is the image at that entry's
// position among the series' visible rows, or null.
TDibBase* TDM::ImageInWindow(int window, int index, bool seriesMode) {
  if (!ValidWindow(window) || index < 0) return nullptr;
  const WindowRows& w = Rows().windows[std::size_t(window)];
  if (!seriesMode) return std::size_t(index) < w.rows.size() ? w.rows[std::size_t(index)] : nullptr;
  const SeriesList& list = seriesLists_[std::size_t(window)];
  if (std::size_t(index) >= list.size()) return nullptr;
  const TSerialViewItem& e = *list[std::size_t(index)];
  const std::vector<TDibBase*>& rows = SeriesRows(window, e.seriesKey);
  if (e.position < 0 || std::size_t(e.position) >= rows.size()) return nullptr;
  return rows[std::size_t(e.position)];
}

TDibBase* TDM::ImageByRow(int n) {
  const auto& all = Rows().all;
  return n >= 0 && std::size_t(n) < all.size() ? all[std::size_t(n)] : nullptr;
}

TDibBase* TDM::ImageOfRow(MemTable::RowId id) const {
  return id < rowInfo_.size() ? rowInfo_[id].image.get() : nullptr;
}

// Returns the size of the visible list, not -1, when the image is not among the visible rows.
int TDM::RowOfImage(const TDibBase* image) {
  const auto& all = Rows().all;
  return int(std::find(all.begin(), all.end(), image) - all.begin());
}

int TDM::IndexInWindow(int window, const TDibBase* image, bool setPosition) {
  if (!ValidWindow(window)) return -1;
  const WindowRows& w = Rows().windows[std::size_t(window)];
  const auto at = std::find(w.rows.begin(), w.rows.end(), image);
  if (at == w.rows.end()) return -1;
  // With setPosition, the image's series entry is moved to the image's place within its series.
  if (setPosition) {
    const int key = rowInfo_[*RowIdOf(image)].seriesKey;
    if (TSerialViewItem* e = FindEntry(window, key)) {
      const std::vector<TDibBase*>& rows = SeriesRows(window, key);
      e->position = int(std::find(rows.begin(), rows.end(), image) - rows.begin());
    }
  }
  return int(at - w.rows.begin());
}

TDibBase* TDM::FirstImageWithInstanceUID() {
  for (const MemTable::RowId id : RowIdsInOrder()) {
    // The first visible row whose InstUID holds a non-empty string wins.
    const auto* uid = std::get_if<std::string>(&ImgCont.RowValue(id, instField_));
    if (uid && !uid->empty()) return rowInfo_[id].image.get();
  }
  return nullptr;
}

// ---- windows ----

void TDM::BackupWindowAssignment() {
  SetRowsInteger(RowIdsInOrder(), "WndInstanceOld",
                 [this](MemTable::RowId id) { return std::int64_t(WindowOfRow(id)); });
}

void TDM::RecallWindowAssignment() {
  const int old = ImgCont.FieldIndex("WndInstanceOld");
  // A row whose saved value is not an integer keeps its current window. The series lists are
  // rebuilt afterwards because images may have changed windows.
  SetRowsInteger(RowIdsInOrder(), "WndInstance", [this, old](MemTable::RowId id) {
    const auto* v = std::get_if<std::int64_t>(&ImgCont.RowValue(id, old));
    return v ? *v : std::int64_t(WindowOfRow(id));
  });
  RebuildSeriesLists();
}

// From startRow on, in visible order, the first n rows go to window and the rest to window + 1.
// Example: startRow 2, n 3 and window 0 put rows 2 to 4 in window 0 and rows 5 onward in window 1.
void TDM::SplitRowsToWindows(int startRow, int n, int window) {
  // The order is captured before any edit, since posting a new window value can move a row in the
  // current index.
  const std::vector<MemTable::RowId> all = RowIdsInOrder();
  if (startRow < 0 || std::size_t(startRow) >= all.size()) return;
  const std::vector<MemTable::RowId> tail(all.begin() + startRow, all.end());
  std::unordered_map<MemTable::RowId, int> rank;
  for (std::size_t i = 0; i < tail.size(); ++i) rank[tail[i]] = int(i);
  SetRowsInteger(tail, "WndInstance", [&](MemTable::RowId id) {
    return std::int64_t(rank[id] < n ? window : window + 1);
  });
  RebuildSeriesLists();
}

void TDM::MoveImageToWindow(const TDibBase* image, int window) {
  MemTable::RowId* id = RowIdOf(image);
  if (!id || !ValidWindow(window)) return;
  SetRowsInteger({*id}, "WndInstance", [window](MemTable::RowId) { return window; });
  RebuildSeriesLists();
}

void TDM::MoveSeriesToWindow(const TDibBase* image, int window) {
  MemTable::RowId* found = RowIdOf(image);
  if (!found || !ValidWindow(window)) return;
  const int key = rowInfo_[*found].seriesKey;
  std::vector<MemTable::RowId> rows;
  // Every visible row of the series moves, whichever window it was in.
  for (const MemTable::RowId id : RowIdsInOrder())
    if (rowInfo_[id].seriesKey == key) rows.push_back(id);
  SetRowsInteger(rows, "WndInstance", [window](MemTable::RowId) { return window; });
  RebuildSeriesLists();
}

void TDM::MoveSelectedToWindow(int window) {
  if (!ValidWindow(window)) return;
  std::vector<MemTable::RowId> rows;
  for (const MemTable::RowId id : RowIdsInOrder())
    if (rowInfo_[id].image->selected) rows.push_back(id);
  SetRowsInteger(rows, "WndInstance", [window](MemTable::RowId) { return window; });
  RebuildSeriesLists();
}

// ---- order ----

void TDM::SetImageOrder(int order) {
  ImgCont.SetCurrentIndex(ImageOrderIndex(order));
}

// Renumbers CustomNR for the window's visible rows as 0, 1, 2 in their current order and exchanges
// the numbers at indexA and indexB. Example: rows r5, r7, r9 with a swap of 0 and 2 get 2, 1, 0.
// With an invalid index the rows are only renumbered.
void TDM::SwapCustomOrder(int window, int indexA, int indexB) {
  if (!ValidWindow(window)) return;
  std::vector<MemTable::RowId> rows;
  for (const TDibBase* image : Rows().windows[std::size_t(window)].rows)
    rows.push_back(*RowIdOf(image));
  std::unordered_map<MemTable::RowId, int> number;
  for (std::size_t i = 0; i < rows.size(); ++i) number[rows[i]] = int(i);
  const auto valid = [&](int i) { return i >= 0 && std::size_t(i) < rows.size(); };
  if (valid(indexA) && valid(indexB)) {
    number[rows[std::size_t(indexB)]] = indexA;
    number[rows[std::size_t(indexA)]] = indexB;
  }
  SetRowsInteger(rows, "CustomNR", [&](MemTable::RowId id) { return number[id]; });
}

// ---- helpers ----

MemTable::RowId* TDM::RowIdOf(const TDibBase* image) {
  const auto it = rowOf_.find(image);
  // The pointer points into rowOf_ and is valid only until that map changes.
  return it == rowOf_.end() ? nullptr : &it->second;
}

// Each row is moved to, edited, set and posted in turn. A failing step cancels that row's edit and
// the loop goes on, so the result is false if any row failed.
bool TDM::SetRowsInteger(const std::vector<MemTable::RowId>& rows, const char* field,
                         const std::function<std::int64_t(MemTable::RowId)>& value) {
  bool ok = true;
  for (const MemTable::RowId id : rows) {
    const std::int64_t v = value(id);
    if (!ImgCont.MoveTo(id) || ImgCont.Edit() != TableResult::Ok ||
        ImgCont.SetValue(field, v) != TableResult::Ok || ImgCont.Post() != TableResult::Ok) {
      ImgCont.Cancel();
      ok = false;
    } else if (rowInfo_.size() > id) {
      // rowInfo_ keeps a copy of the window because Rows builds the per-window lists from it
      // rather than from the table.
      rowInfo_[id].window = WindowOfRow(id);
    }
  }
  return ok;
}

void TDM::DeleteRow(MemTable::RowId id) {
  // A row hidden by a filter cannot be deleted; its image must then live on with it.
  if (!ImgCont.MoveTo(id) || ImgCont.Delete() != TableResult::Ok) {
    DebugLogf("Row %llu not deleted", static_cast<unsigned long long>(id));
    return;
  }
  // The image is moved out so it lives until the end of this function, long enough for
  // CloseDependents to read its UIDs.
  std::unique_ptr<TDibBase> image = std::move(rowInfo_[id].image);
  rowOf_.erase(image.get());
  if (image) CloseDependents(*image);
}

void TDM::CloseDependents(const TDibBase& gone) {
  // A flag starts true when its UID is empty, so an image without one closes nothing. The removed
  // image is already gone from rowInfo_, so any match means another image still shares the UID.
  bool instanceLeft = gone.sopInstanceUid.empty(), studyLeft = gone.studyUid.empty();
  for (const RowInfo& r : rowInfo_) {
    if (instanceLeft && studyLeft) break;
    if (!r.image) continue;
    instanceLeft = instanceLeft || r.image->sopInstanceUid == gone.sopInstanceUid;
    studyLeft = studyLeft || r.image->studyUid == gone.studyUid;
  }
  if (!instanceLeft) {
    const int ref = PRCont.FieldIndex("RefSOPInsUID");
    for (const MemTable::RowId id : PRCont.VisibleRows()) {
      const auto* uid = std::get_if<std::string>(&PRCont.RowValue(id, ref));
      // Only presentation states that refer to this instance are deleted. The states_ entry goes
      // only when the row delete succeeds.
      if (!uid || *uid != gone.sopInstanceUid || !PRCont.MoveTo(id)) continue;
      if (PRCont.Delete() == TableResult::Ok) states_.erase(id);
    }
  }
  if (!studyLeft) CloseReports(gone.studyUid);
}

// For each report of the study, its item rows, linked by an SRNR equal to the report's NR, are
// deleted first, then the report row itself.
void TDM::CloseReports(const std::string& studyUid) {
  const int study = SRCont.FieldIndex("StudyUID"), nrField = SRCont.FieldIndex("NR");
  const int owner = SRSecCont.FieldIndex("SRNR");
  for (const MemTable::RowId id : SRCont.VisibleRows()) {
    const auto* uid = std::get_if<std::string>(&SRCont.RowValue(id, study));
    const auto* nr = std::get_if<std::int64_t>(&SRCont.RowValue(id, nrField));
    if (!uid || *uid != studyUid || !nr) continue;
    for (const MemTable::RowId item : SRSecCont.VisibleRows()) {
      const auto* of = std::get_if<std::int64_t>(&SRSecCont.RowValue(item, owner));
      if (of && *of == *nr && SRSecCont.MoveTo(item)) SRSecCont.Delete();
    }
    if (SRCont.MoveTo(id)) SRCont.Delete();
  }
}

std::vector<MemTable::RowId> TDM::RowIdsInOrder() {
  return ImgCont.VisibleRows();
}

int TDM::WindowOfRow(MemTable::RowId id) const {
  const auto* v = std::get_if<std::int64_t>(&ImgCont.RowValue(id, wndField_));
  // -1 when the field holds no integer, which ValidWindow rejects.
  return v ? int(*v) : -1;
}

}  // namespace lumora
