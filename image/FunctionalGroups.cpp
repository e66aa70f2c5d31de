/*
 * Reads the functional groups of one frame by walking a fixed table of five group sequences. For
 * each group, the frame's item in the per-frame sequence is tried first and the shared sequence's
 * first item second, and whichever is found goes to that group's reader. The readers parse
 * decimal-string values through Numbers and its First and Exactly helpers, leaving a field unset
 * whenever too few numbers parse.
 */
#include "image/FunctionalGroups.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "dicom/DICOMObject.h"
#include "dicom/DatEl.h"

namespace lumora {

namespace {

// The numbers of a decimal-string value in order, up to the first component
// that is not a finite number (so centres and widths stay paired).
std::vector<double> Numbers(const DICOMObject& item, std::uint16_t group, std::uint16_t element) {
  std::vector<double> out;
  const DatEl* el = item.GetElement(group, element);
  if (!el || !el->HasValue()) return out;
  std::string_view v(reinterpret_cast<const char*>(el->Data()), el->ValueSize());
  for (std::size_t start = 0; start <= v.size();) {
    std::size_t end = v.find('\\', start);
    if (end == std::string_view::npos) end = v.size();
    std::string_view c = v.substr(start, end - start);
    start = end + 1;
    while (!c.empty() && (c.front() == ' ' || c.front() == '+')) c.remove_prefix(1);
    while (!c.empty() && (c.back() == ' ' || c.back() == '\0')) c.remove_suffix(1);
    double d = 0;
    auto [ptr, ec] = std::from_chars(c.data(), c.data() + c.size(), d);
    // from_chars accepts no leading '+', hence the trim above. A partial parse such as "3mm" also
    // ends the list, so later components are dropped even if they are valid.
    if (c.empty() || ec != std::errc() || ptr != c.data() + c.size() || !std::isfinite(d)) break;
    out.push_back(d);
  }
  return out;
}

std::optional<double> First(const DICOMObject& item, std::uint16_t group, std::uint16_t element) {
  std::vector<double> v = Numbers(item, group, element);
  if (v.empty()) return std::nullopt;
  return v[0];
}

template <std::size_t N>
std::optional<std::array<double, N>> Exactly(const DICOMObject& item, std::uint16_t group,
                                             std::uint16_t element) {
  std::vector<double> v = Numbers(item, group, element);
  // Numbers beyond N are ignored, but fewer than N leave the whole field unset; a position with
  // only two numbers stays empty.
  if (v.size() < N) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = v[i];
  return out;
}

void PixelValueTransformation(const DICOMObject& item, FrameGroups& out) {
  out.rescaleIntercept = First(item, 0x0028, 0x1052);
  out.rescaleSlope = First(item, 0x0028, 0x1053);
}

void FrameVoiLut(const DICOMObject& item, FrameGroups& out) {
  out.windowCentres = Numbers(item, 0x0028, 0x1050);
  out.windowWidths = Numbers(item, 0x0028, 0x1051);
}

void PixelMeasures(const DICOMObject& item, FrameGroups& out) {
  // Both spacings must be positive or neither is set, so "0\0.5" leaves rowSpacing and
  // columnSpacing both empty.
  if (auto spacing = Exactly<2>(item, 0x0028, 0x0030);
      spacing && (*spacing)[0] > 0 && (*spacing)[1] > 0) {
    out.rowSpacing = (*spacing)[0];
    out.columnSpacing = (*spacing)[1];
  }
  out.sliceThickness = First(item, 0x0018, 0x0050);
}

void PlanePosition(const DICOMObject& item, FrameGroups& out) {
  out.position = Exactly<3>(item, 0x0020, 0x0032);
}

void PlaneOrientation(const DICOMObject& item, FrameGroups& out) {
  out.orientation = Exactly<6>(item, 0x0020, 0x0037);
}

// Each functional group: the sequence holding its one item, and what is read from it.
struct GroupRule {
  std::uint16_t group, element;
  void (*read)(const DICOMObject& item, FrameGroups& out);
};
// Each rule writes its own fields and no field is shared between rules, so the table's order does
// not change the result.
constexpr GroupRule kGroups[] = {
    {0x0028, 0x9145, PixelValueTransformation},
    {0x0028, 0x9132, FrameVoiLut},
    {0x0028, 0x9110, PixelMeasures},
    {0x0020, 0x9113, PlanePosition},
    {0x0020, 0x9116, PlaneOrientation},
};

// The first item of sequence (group,element) in `ds`, or nullptr.
const DICOMObject* FirstItem(const DICOMObject* ds, std::uint16_t group, std::uint16_t element) {
  if (!ds) return nullptr;
  const DatEl* seq = ds->GetElement(group, element);
  return seq ? ItemAt(*seq, 0) : nullptr;
}

}  // namespace

bool FrameGroups::Empty() const {
  // A group whose item was found but whose values all failed to parse sets nothing, so the result
  // still counts as empty.
  return !rescaleSlope && !rescaleIntercept && windowCentres.empty() && windowWidths.empty() &&
         !rowSpacing && !columnSpacing && !sliceThickness && !position && !orientation;
}

FrameGroups ReadFrameGroups(const DICOMObject& header, int frame) {
  FrameGroups out;
  const DICOMObject* shared = FirstItem(&header, 0x5200, 0x9229);
  const DICOMObject* perFrame = nullptr;
  // For a negative frame perFrame stays null, and FirstItem then returns nullptr so every group
  // falls back to the shared item.
  if (const DatEl* seq = header.GetElement(0x5200, 0x9230); seq && frame >= 0)
    perFrame = ItemAt(*seq, std::size_t(frame));
  for (const GroupRule& rule : kGroups) {
    const DICOMObject* item = FirstItem(perFrame, rule.group, rule.element);
    // The fallback is per group: a frame item holding Pixel Measures but no Plane Position still
    // takes its position from the shared item.
    if (!item) item = FirstItem(shared, rule.group, rule.element);
    if (item) rule.read(*item, out);
  }
  return out;
}

}  // namespace lumora
