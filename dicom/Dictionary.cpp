/*
 * Answers tag and keyword lookups over a compile-time dictionary table and names some SOP classes
 * by UID. The table comes from an included file whose last row is an end record. A static
 * assertion proves at compile time that the rows are in strictly ascending tag order, which the
 * binary search in LookupTag relies on. Keyword lookup instead builds each entry's keyword with
 * KeywordOf and scans the table linearly.
 */
#include "dicom/Dictionary.h"

#include <algorithm>
#include <iterator>

namespace lumora {

namespace {

constexpr DictEntry kDictionary[] = {
#include "dicom/DictionaryTable.inc"
};

// DictionarySize reports this count, so callers walking from DictionaryBegin stop before the end
// record.
constexpr std::size_t kRecords = std::size(kDictionary) - 1;  // without the end record

constexpr bool Sorted() {
  for (std::size_t i = 1; i < std::size(kDictionary); ++i) {
    const DictEntry& a = kDictionary[i - 1];
    const DictEntry& b = kDictionary[i];
    // Equal tags fail too, so a duplicate row stops the build rather than leaving one of the two
    // unreachable.
    if (a.group > b.group || (a.group == b.group && a.element >= b.element)) return false;
  }
  return true;
}
static_assert(Sorted(), "the dictionary must be in strictly ascending tag order");

struct SopRow {
  std::string_view uid;
  std::string_view name;
};
constexpr SopRow kSopClasses[] = {
    {"1.2.840.10008.5.1.4.1.1.1", "Computed Radiography Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.2", "CT Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.3", "Ultrasound Multi-frame Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.4", "MR Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.5", "Nuclear Medicine Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.6", "Ultrasound Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.7", "Secondary Capture Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.8", "Stand-alone Overlay Storage"},
    {"1.2.840.10008.5.1.4.1.1.9", "Stand-alone Curve Storage"},
    {"1.2.840.10008.5.1.4.1.1.10", "Stand-alone Modality LUT Storage"},
    {"1.2.840.10008.5.1.4.1.1.11", "Stand-alone VOI LUT Storage"},
    {"1.2.840.10008.5.1.4.1.1.12.1", "X-Ray Angiographic Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.12.2", "X-Ray Radiofluoroscopic Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.1.1", "Digital X-Ray Image Storage - For Presentation"},
    {"1.2.840.10008.5.1.4.1.1.1.2", "Digital Mammography X-Ray"},
    {"1.2.840.10008.5.1.4.1.1.3.1", "Ultrasound Multi-frame Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.6.1", "Ultrasound Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.88.11", "Basic Text SR Storage"},
    {"1.2.840.10008.5.1.4.1.1.88.22", "Enhanced SR Storage"},
    {"1.2.840.10008.5.1.4.1.1.88.33", "Comprehensive SR Storage"},
    {"1.2.840.10008.5.1.4.1.1.128", "PET"},
    {"1.2.840.10008.5.1.4.1.1.11.1", "Grayscale Softcopy Presentation Storage"},
    {"1.2.840.10008.5.1.4.1.1.88.59", "Key Object Selection Storage"},
};

}  // namespace

const DictEntry* LookupTag(std::uint16_t group, std::uint16_t element) {
  // A lower-bound search: lo ends at the first row not below the wanted tag, and only an exact
  // match there is returned.
  std::size_t lo = 0, hi = std::size(kDictionary);
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    const DictEntry& d = kDictionary[mid];
    if (d.group < group || (d.group == group && d.element < element))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < std::size(kDictionary) && kDictionary[lo].group == group &&
      kDictionary[lo].element == element)
    return &kDictionary[lo];
  return nullptr;
}

const DictEntry* DictionaryBegin() {
  return kDictionary;
}
std::size_t DictionarySize() {
  return kRecords;
}

std::string KeywordOf(const DictEntry& entry) {
  std::string out;
  const std::string_view name = entry.name ? entry.name : "";
  bool wordStart = true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // The possessive goes: "Patient's Name" is PatientName.
    if (c == '\'' && i + 1 < name.size() && name[i + 1] == 's') {
      ++i;
      continue;
    }
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      wordStart = true;
      continue;
    }
    // Only a lowercase letter at a word start is raised; other letters keep their case, so "X-Ray
    // 3D" gives XRay3D.
    out += wordStart && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    wordStart = false;
  }
  return out;
}

const DictEntry* LookupKeyword(std::string_view keyword) {
  if (keyword.empty()) return nullptr;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < kRecords; ++i) {
    const DictEntry& d = kDictionary[i];
    // Rows with no name or named retired have no keyword to match.
    if (!d.name || std::string_view(d.name) == "retired") continue;
    const std::string k = KeywordOf(d);
    if (k.size() != keyword.size()) continue;
    bool same = true;
    // The comparison ignores ASCII case, and the first row in tag order whose keyword matches is
    // returned.
    for (std::size_t j = 0; j < k.size() && same; ++j) same = lower(k[j]) == lower(keyword[j]);
    if (same) return &d;
  }
  return nullptr;
}

std::string_view SopClassName(std::string_view uid) {
  for (const SopRow& row : kSopClasses)
    if (row.uid == uid) return row.name;
  // An unknown UID comes back unchanged, so callers always get something to show.
  return uid;
}

}  // namespace lumora
