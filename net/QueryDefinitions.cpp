/*
 * Builds the DICOMDIR list columns from an INI file: a [Query] Items count, then one ItemN section
 * per item whose keys fill a QueryItem. Every item passes through Add, which tallies visible items
 * and the availability column. A file giving no positive count falls back to the built-in set
 * chosen by its file name. Descriptions that are not UTF-8 are widened from Latin-1.
 */
#include "net/QueryDefinitions.h"

#include <algorithm>
#include <system_error>

#include "dicom/CharacterSet.h"
#include "dicom/Counters.h"
#include "platform/IniFile.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

// One built-in set: the file name it replaces and its items, each given as group, element, type,
// width, index, description.
struct DefaultSet {
  const char* fileName;
  std::vector<QueryItem> items;
};

const std::vector<DefaultSet>& Defaults() {
  static const std::vector<DefaultSet> sets = {
      {kStudyQueryFile,
       {{0x0008, 0x0050, 0, 64, 3, "Naplószám"},
        {0x0010, 0x0010, 0, 120, 1, "Beteg neve"},
        {0x0010, 0x0020, 0, 70, 0, "Taj"},
        {0x0020, 0x0010, 0, 50, 6, "Vizsg. Id"},
        {0x0008, 0x0020, 2, 75, 4, "Vizsg. Dátum"},
        {0x0008, 0x0030, 3, 60, 5, "Vizsg ideje"},
        {0x0008, 0x0090, 0, 64, 8, "Vizsg. orv."},
        {0x0010, 0x0030, 2, 64, 2, "Szül. dátum"},
        {0x0008, 0x1030, 0, 164, 7, "Megjegyzés"}}},
      {kSeriesQueryFile,
       {{0x0020, 0x0011, 0, 70, 0, "Sorozat ID"},
        {0x0008, 0x0060, 0, 55, 3, "Modalitás"},
        {0x0020, 0x1209, 0, 50, 1, "Képszám"},
        {0x0008, 0x103E, 0, 220, 2, "Megjegyzés"}}},
      {kImageQueryFile,
       {{0x0028, 0x0010, 1, 40, 1, "Sor"},
        {0x0028, 0x0011, 1, 40, 2, "Oszlop"},
        {0x0028, 0x0100, 1, 40, 4, "Bitek"},
        {0x0028, 0x0008, 0, 40, 3, "Frame"},
        {0x0020, 0x0013, 0, 50, 0, "Kép ID"},
        {0x0004, 0x1511, 0, 200, 5, "SOP Inst"}}},
  };
  return sets;
}

// Checks only the byte structure. Each lead byte asks for n continuation bytes, which must exist
// and match 10xxxxxx. Example: Latin-1 "Dátum" has 0xE1 then 't'. 0xE1 asks for two continuations,
// but 0x74 fails the mask, so false.
bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    // n == 4 marks a byte that no sequence starts with. The added 1 keeps ASCII from ever stopping
    // here, while a sequence running past the end returns false.
    if (n == 4 || i + n >= s.size() + (n == 0)) return n == 0;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

void TDirQueryIni::Add(QueryItem item) {
  if (item.index >= 0) {
    ++visible_;
    // The value kept is the column position of (0008,0056), and only when that item is visible.
    if (item.group == 0x0008 && item.element == 0x0056) availability_ = item.index;
  }
  items_.push_back(std::move(item));
}

void TDirQueryIni::UseDefaults(std::string_view fileName) {
  for (const DefaultSet& set : Defaults())
    if (fileName == set.fileName)
      for (const QueryItem& item : set.items) Add(item);
  // No default has an availability column. An unknown file name adds nothing.
  availability_ = -1;
}

TDirQueryIni::TDirQueryIni(const fs::path& path) {
  IniFile ini(path);
  int count = ini.ReadInteger("Query", "Items", 0);
  for (int i = 0; i < count; ++i) {
    std::string section = "Item" + std::to_string(i);
    QueryItem item;
    item.group = std::uint16_t(ini.ReadInteger(section, "Group", 0));
    item.element = std::uint16_t(ini.ReadInteger(section, "Element", 0));
    item.type = ini.ReadInteger(section, "Type", 0);
    item.width = ini.ReadInteger(section, "Width", 0);
    item.index = ini.ReadInteger(section, "Index", 0);
    std::string d = ini.ReadString(section, "Description", "dummy");
    // Files written on the old system are in a Windows code page, not UTF-8.
    if (!IsUtf8(d)) {
      std::string utf8;
      AppendLatin1AsUtf8(utf8, d);
      d = std::move(utf8);
    }
    item.description = std::move(d);
    Add(std::move(item));
  }
  // Defaults come only when no positive count was read, so they never mix with items from the
  // file.
  if (count <= 0) UseDefaults(path.filename().string());
}

fs::path TDirQueryIni::Locate(std::string_view fileName) {
  std::error_code ec;
  // Beside the program, or shipped with an installed copy; then the user's own.
  fs::path beside = FindProgramFile(ProgramPart::kData, fileName);
  // The file beside the program counts only when the program folder is known. If neither file
  // exists, this path or the bare name is still returned.
  if (!ProgramFolder().empty() && fs::exists(beside, ec)) return beside;
  fs::path settings = SettingsFolder() / fileName;
  if (fs::exists(settings, ec)) return settings;
  return beside.empty() ? fs::path(fileName) : beside;
}

TDirQueryIni TDirQueryIni::ForLevel(std::string_view fileName) {
  return TDirQueryIni(Locate(fileName));
}

std::string TDirQueryIni::ItemText(const DICOMObject& dataSet, int i) const {
  const QueryItem& item = Item(i);
  return DirItemText(dataSet, item.group, item.element, item.type);
}

std::vector<DirColumn> TDirQueryIni::Columns() const {
  std::vector<DirColumn> cols;
  // Hidden items are kept, so reader column i stays item i.
  for (const QueryItem& item : items_) cols.push_back({item.group, item.element, item.type});
  return cols;
}

std::vector<int> TDirQueryIni::VisibleInColumnOrder() const {
  std::vector<int> order;
  for (int i = 0; i < ItemCount(); ++i)
    if (items_[std::size_t(i)].index >= 0) order.push_back(i);
  // A stable sort keeps item order among equal indices. Indices 3, 1, -1, 1 give [1, 3, 0].
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return items_[std::size_t(a)].index < items_[std::size_t(b)].index;
  });
  return order;
}

}  // namespace lumora
