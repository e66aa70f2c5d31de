// The column definitions of the DICOMDIR study, series and image lists: which
// attribute each column shows, where, how wide, under which title and with
// which formatting. Read from "studyq.ini", "seriesq.ini" and "imagesq.ini";
// built-in defaults (Hungarian titles) when a file is missing or defines no
// items. The files are never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/DcmDirReader.h"

namespace lumora {

class DICOMObject;

struct QueryItem {
  std::uint16_t group = 0;
  std::uint16_t element = 0;
  int type = 0;             // 1 number, 2 date, 3 time, other text
  int width = 0;            // pixels
  int index = 0;            // column position; negative hides the item
  std::string description;  // column title and table field name (UTF-8)
};

inline constexpr const char* kStudyQueryFile = "studyq.ini";
inline constexpr const char* kSeriesQueryFile = "seriesq.ini";
inline constexpr const char* kImageQueryFile = "imagesq.ini";

class TDirQueryIni {
 public:
  // Reads the file; the defaults are chosen by its name (last component).
  explicit TDirQueryIni(const std::filesystem::path& path);
  // The definition file of that name beside the program, else in the
  // settings folder, else the defaults.
  static TDirQueryIni ForLevel(std::string_view fileName);
  // Where ForLevel looks: beside the program, then the settings folder.
  static std::filesystem::path Locate(std::string_view fileName);

  int ItemCount() const { return int(items_.size()); }
  int VisibleCount() const { return visible_; }
  int AvailabilityColumn() const { return availability_; }
  const QueryItem& Item(int i) const { return items_.at(std::size_t(i)); }
  const std::vector<QueryItem>& Items() const { return items_; }
  std::string ItemDescription(int i) const { return Item(i).description; }
  std::uint16_t ItemGroup(int i) const { return Item(i).group; }
  std::uint16_t ItemElement(int i) const { return Item(i).element; }
  int ItemWidth(int i) const { return Item(i).width; }
  int ItemColumn(int i) const { return Item(i).index; }
  // The text of item i in a data set, formatted by the item's type (the
  // record's bytes, not decoded).
  std::string ItemText(const DICOMObject& dataSet, int i) const;

  // For the DICOMDIR reader: one column per item, in item order.
  std::vector<DirColumn> Columns() const;
  // Item numbers of the visible items in column order.
  std::vector<int> VisibleInColumnOrder() const;

 private:
  TDirQueryIni() = default;
  void Add(QueryItem item);
  void UseDefaults(std::string_view fileName);

  std::vector<QueryItem> items_;
  int visible_ = 0;
  int availability_ = -1;
};

}  // namespace lumora
