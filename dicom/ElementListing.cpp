/*
 * Turns a data set into rows of text for an element listing. ListFileElements reads a file through
 * DicomCodec and passes the result to ListElements, along with whether the transfer syntax uses
 * explicit VR. ListElements gives each element one row holding its tag, its dictionary VR and
 * name, its size and its value. It then recurses into the items of each real sequence, so an
 * item's rows come right after its sequence's row. A sequence's size comes from SequenceBytes and
 * DefinedBytes, which call each other through the item lists.
 */
#include "dicom/ElementListing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "dicom/DICOMObject.h"
#include "dicom/DicomCodec.h"
#include "dicom/Dictionary.h"

namespace lumora {

namespace {

constexpr std::size_t kShownBytes = 255;

// Little-endian value of the first `bytes` bytes: {0x34, 0x12} with 2 gives 0x1234.
std::uint32_t Little(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Level 0 is the bare tag; level 3 gives "----" then ">>(gggg,eeee)".
std::string TagText(const DatEl& el, int level) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "(%04X,%04X)", el.Group(), el.Element());
  if (level == 0) return tag;
  std::string marks;
  for (int i = 1; i < level; ++i) marks += "--";
  return marks + ">>" + tag;
}

// Pixel data fragments are items too, but not data sets worth a row each.
bool HoldsFragments(const DatEl& el) {
  const ItemList* items = el.Items();
  if (!items || items->IsEmpty()) return false;
  DICOMObject* first = items->At(0);
  // Rewinds before and after peeking, so the item's cursor is left at its start for later walks.
  first->Rewind();
  const DatEl* inner = first->Next();
  first->Rewind();
  return inner && inner->Group() == 0xFFFE;
}

// Explicit VRs whose header has two reserved bytes and a 32-bit length, 12 bytes instead of 8.
bool LongHeader(const char* vr) {
  static constexpr const char* kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                          "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* v : kLong)
    if (vr[0] == v[0] && vr[1] == v[1]) return true;
  return false;
}

std::uint64_t SequenceBytes(const DatEl& el, bool explicitVR);

// Bytes of a data set written with defined lengths: sequences are held without the lengths
// they were read with, so their size is what they take when written that way.
std::uint64_t DefinedBytes(DICOMObject& dataSet, bool explicitVR) {
  std::uint64_t total = 0;
  dataSet.Rewind();
  while (const DatEl* el = dataSet.Next()) {
    // Implicit VR headers are always 8 bytes; values are padded to even, so a length of 5 counts
    // as 6.
    const std::uint64_t header = explicitVR && LongHeader(el->VR()) ? 12 : 8;
    total +=
        header + (el->HasItems() ? SequenceBytes(*el, explicitVR) : (el->Length() + 1) / 2 * 2);
  }
  dataSet.Rewind();
  return total;
}

std::uint64_t SequenceBytes(const DatEl& el, bool explicitVR) {
  std::uint64_t total = 0;
  const ItemList* items = el.Items();
  for (std::size_t i = 0; items && i < items->Count(); ++i)
    total += 8 + DefinedBytes(*items->At(i), explicitVR);
  return total;
}

}  // namespace

std::string ElementValueText(const std::string& dictionaryVR, std::uint16_t element,
                             const std::uint8_t* data, std::size_t size) {
  // A null data pointer yields empty text whatever the size.
  size = std::min(size, kShownBytes);
  if (!data) size = 0;
  const std::string vr = element == 0 ? "UL" : dictionaryVR;
  // A value shorter than the number's width falls through to the text form.
  if ((vr == "US" || vr == "SS") && size >= 2) return std::to_string(Little(data, 2));
  if (vr == "UL" && size >= 4) return std::to_string(Little(data, 4));
  if (vr == "SL" && size >= 4) return std::to_string(std::int32_t(Little(data, 4)));
  std::string text;
  // Stops at the first NUL, so a binary value starting with a zero byte shows as empty.
  for (std::size_t i = 0; i < size && data[i] != 0; ++i)
    text += data[i] < 0x20 || data[i] == 0x7F ? '.' : char(data[i]);
  return text;
}

void ListElements(DICOMObject& dataSet, int level, ElementListing& out, bool explicitVR) {
  out.deepestLevel = std::max(out.deepestLevel, level);
  dataSet.Rewind();
  // Items are walked by their own cursors, so collect this level's elements first.
  std::vector<DatEl*> elements;
  while (DatEl* el = dataSet.Next()) elements.push_back(el);
  for (DatEl* el : elements) {
    ElementRow row;
    row.level = level;
    row.tag = TagText(*el, level);
    // Fragment lists get a single row with their stored length and no child rows.
    const bool sequence = el->HasItems() && !HoldsFragments(*el);
    row.size = std::to_string(sequence ? SequenceBytes(*el, explicitVR) : el->Length());
    std::string dictionaryVR;
    if (const DictEntry* entry = LookupTag(el->Group(), el->Element())) {
      // Item and delimiter tags have an empty VR here, so their value is shown as text.
      dictionaryVR = entry->vr;
      row.vr = entry->vr;
      row.name = entry->name;
    }
    row.value = ElementValueText(dictionaryVR, el->Element(), el->Data(), el->ValueSize());
    out.rows.push_back(std::move(row));
    if (sequence)
      for (std::size_t i = 0; i < el->Items()->Count(); ++i)
        ListElements(*el->Items()->At(i), level + 1, out, explicitVR);
  }
}

bool ListFileElements(const std::string& path, ElementListing& out, std::string& why) {
  std::error_code ec;
  // The error_code overload makes a missing path return false instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) {
    why = "no such file";
    return false;
  }
  DicomCodec codec;
  std::unique_ptr<DICOMObject> dataSet = codec.ReadFile(path, true);
  if (!dataSet) {
    why = "not a readable DICOM file (code " + std::to_string(codec.LastError()) + ")";
    return false;
  }
  // Only implicit VR little endian sizes sequences with 8-byte headers.
  ListElements(*dataSet, 0, out, codec.TransferSyntax() != kTsImplicitLE);
  return true;
}

}  // namespace lumora
