// The image catalogue: everything the viewer has loaded, in in-memory tables, and for each
// viewer window the list of series it shows. Every other part of the viewer reaches images
// through it, by window number and position, in the order of the image table's current
// index. The catalogue owns the image objects of its rows.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/DibBase.h"
#include "platform/MemTable.h"
#include "viewer/catalogue/CatalogueRanks.h"
#include "viewer/catalogue/DetectFileKind.h"

namespace lumora {

struct LoadRefusal;

// One series present in one window.
struct TSerialViewItem {
  std::string studyUid, seriesUid, instUid;  // of the image most recently counted in
  TDibBase* image = nullptr;                 // that image; not owned
  int wndInstance = 0, accessNum = 0, serialNum = 0;
  int position = 0;   // which image of the series the series cell shows
  int count = 0;      // images of the series in the window
  int seriesKey = 0;  // the series UID without regard to case, as a number
};

using SeriesList = std::vector<std::unique_ptr<TSerialViewItem>>;

// Where LoadFile files an image and how it fits it to the cells (sizes in pixels; a size
// of 4 or less leaves the image's zoom alone).
struct LoadTarget {
  int window = 1;
  int cellWidth = 0, cellHeight = 0;      // first cell of the window's layout
  int singleWidth = 0, singleHeight = 0;  // the single-image box
};

class TDM {
 public:
  static constexpr int kWindowCount = 16;
  // The user's image orders: 0 UID, 1 slice position, 2 load order, 3 body part,
  // 4 anatomic region; any other number means load order.
  static constexpr int kDefaultImageOrder = 2;
  static const char* ImageOrderIndex(int order);
  // DefIndex of section Display of the settings file, 2 when missing.
  static int SettingsImageOrder();

  TDM();  // the image order of the settings file
  explicit TDM(int imageOrder);
  ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  MemTable ImgCont, PrintCont, PRCont, SRCont, SRSecCont;

  // ---- images ----
  // Files the image in a new row of `window`; the catalogue owns it from now on, also
  // when filing fails (then it is destroyed and the result is false).
  bool InsertImage(const std::string& fileName, int window, std::unique_ptr<TDibBase> image);
  bool RemoveImage(const TDibBase* image);
  bool RemoveSelected();
  bool RemoveSeries(int window, const std::string& seriesUid);
  // Closes every image, and with them every presentation state and report: nothing of
  // what was loaded before stays to be shown with what comes next.
  void ClearImages();

  // ---- series lists ----
  const SeriesList& SeriesLists(int window) const;
  void SeriesStepBack(int window, int seriesIndex);
  void SeriesStepForward(int window, int seriesIndex);
  void RebuildSeriesLists();

  // ---- reaching images (current-index order) ----
  int ImageCount(int window, bool seriesMode);
  TDibBase* ImageInWindow(int window, int index, bool seriesMode);
  // Calls f(TDibBase&) for every image of a window, in its current order.
  template <typename F>
  void ForEachImageInWindow(int window, F f) {
    const int n = ImageCount(window, false);
    for (int i = 0; i < n; ++i)
      if (TDibBase* image = ImageInWindow(window, i, false)) f(*image);
  }
  TDibBase* ImageByRow(int n);
  // The image object of an ImgCont row (by its row id, as VisibleRows lists them); none
  // for a row that holds no image.
  TDibBase* ImageOfRow(MemTable::RowId id) const;
  int RowOfImage(const TDibBase* image);
  // Rank of the image among the window's rows (-1 when not there); with setPosition the
  // series cell of its series shows it.
  int IndexInWindow(int window, const TDibBase* image, bool setPosition);
  TDibBase* FirstImageWithInstanceUID();

  // ---- windows ----
  void BackupWindowAssignment();
  void RecallWindowAssignment();
  void SplitRowsToWindows(int startRow, int n, int window);
  void MoveImageToWindow(const TDibBase* image, int window);
  void MoveSeriesToWindow(const TDibBase* image, int window);
  void MoveSelectedToWindow(int window);

  // ---- order ----
  // Makes the index of one of the user's image orders current.
  void SetImageOrder(int order);
  void SwapCustomOrder(int window, int indexA, int indexB);

  // ---- loading ----
  // Creates the image object the file's kind calls for and files it: images into
  // ImgCont (returned), presentation states into PRCont and reports into SRCont
  // (none returned). None for a missing file or a kind that is not loaded; then
  // `refusal`, when given, says why the file shows nothing. It stays empty for what is
  // filed elsewhere or is no image by nature (states, reports, key object notes, the
  // DICOMDIR of a folder). An image cut short is returned and says so in `refusal` too.
  TDibBase* LoadFile(const std::string& path, const LoadTarget& target,
                     LoadRefusal* refusal = nullptr);
  // Loads the image's file again into a new object that takes the old one's row, so the
  // image keeps its place in every order and its series cell keeps its position; the old
  // object is destroyed. None (and the old image left as it was) when the file no longer
  // loads.
  TDibBase* ReloadImage(const TDibBase* image, const LoadTarget& target);
  // How a presentation state (an object filed in PRCont) is applied to an image; until
  // one is set, states are filed and matched but change nothing.
  using PresentationApplier = std::function<void(TDibBase& state, TDibBase& image)>;
  void SetPresentationApplier(PresentationApplier applier) { applier_ = std::move(applier); }
  // The object of a PRCont row.
  TDibBase* PresentationState(MemTable::RowId row) const;

 private:
  struct RowInfo {
    std::unique_ptr<TDibBase> image;
    int seriesKey = 0;
    int window = -1;  // WndInstance, kept here so that ordering walks touch no row
  };
  // The rows of each window (and of each series in it) in current-index order, rebuilt
  // when the image table changes, so that paging never walks the table.
  struct WindowRows {
    std::vector<TDibBase*> rows;
    std::vector<std::vector<TDibBase*>> series;  // by series key
  };
  struct RowCache {
    bool valid = false;
    std::vector<TDibBase*> all;
    std::array<WindowRows, kWindowCount> windows;
  };

  const RowCache& Rows();
  const std::vector<TDibBase*>& SeriesRows(int window, int seriesKey);
  int SeriesKey(const std::string& seriesUid);
  TSerialViewItem* FindEntry(int window, int seriesKey);
  void CountIntoList(int window, TDibBase* image, int seriesKey);
  MemTable::RowId* RowIdOf(const TDibBase* image);
  // Sets an integer field of the given rows; false when the table refused.
  bool SetRowsInteger(const std::vector<MemTable::RowId>& rows, const char* field,
                      const std::function<std::int64_t(MemTable::RowId)>& value);
  void DeleteRow(MemTable::RowId id);
  // Closes the presentation states of an image no longer loaded and the reports of a study
  // none of whose images is loaded any more.
  void CloseDependents(const TDibBase& gone);
  void CloseReports(const std::string& studyUid);
  std::vector<MemTable::RowId> RowIdsInOrder();
  int WindowOfRow(MemTable::RowId id) const;

  // LoadFile's steps for objects without pixels.
  void FilePresentationState(const std::string& path, std::unique_ptr<TDibBase> state, int window);
  void FileReport(const std::string& path, int window);
  void ApplyStatesTo(TDibBase& image);

  std::array<SeriesList, kWindowCount> seriesLists_;
  std::vector<RowInfo> rowInfo_;  // by ImgCont row id
  std::unordered_map<const TDibBase*, MemTable::RowId> rowOf_;
  std::unordered_map<std::string, int> seriesKeys_;
  std::unordered_map<MemTable::RowId, std::unique_ptr<TDibBase>> states_;  // PRCont rows
  RowCache cache_;
  int listener_ = 0;
  int wndField_ = -1, instField_ = -1;
  PresentationApplier applier_;
};

}  // namespace lumora
