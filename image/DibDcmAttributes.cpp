// The attribute rules of the DICOM loader: texts, numbers, names and edge labels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dicom/CharacterSet.h"
#include "dicom/DatEl.h"
#include "dicom/DicomCodec.h"
#include "image/DibDcm.h"
#include "image/DisplaySettings.h"
#include "image/FunctionalGroups.h"
#include "image/OverlayPlanes.h"
#include "platform/DebugLog.h"
#include "platform/TextUtil.h"

namespace lumora {

namespace {

// Only an element that exists, has a value and a length above 0 is returned; an empty element
// counts as missing for every caller below.
const DatEl* Present(const DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
  const DatEl* el = ds.GetElement(g, e);
  return el && el->HasValue() && el->Length() > 0 ? el : nullptr;
}

// The value is trimmed before it is decoded from the file's character set; a missing or empty
// element gives "".
std::string Text(const DICOMObject& ds, std::uint16_t g, std::uint16_t e, const TextDecoder& dec) {
  const DatEl* el = Present(ds, g, e);
  return el ? dec.ToUtf8(Trim(ValueAsString(*el))) : std::string();
}

// Rounds to one decimal: 5.04 becomes "5.0" and -0.03 becomes "-0.0", which SlicePositionFromPlane
// has to undo.
std::string OneDecimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// The whole trimmed text must be a base-10 number: " 12 " gives 12, while "12a" and "" give false
// and leave `out` as it was.
bool IsInteger(const std::string& s, int& out) {
  const std::string t(Trim(s));
  if (t.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  if (*end) return false;
  out = int(v);
  return true;
}

// Values no device writes, which only damaged files carry: a pixel spacing outside 1 nm to
// 1 km, a rescale slope or intercept beyond 1e12 (or a slope of 0). Taken as they stand they
// overflow every size, count and sum computed from them; the image is shown uncalibrated, or
// with its stored values, instead.
bool PlausibleSpacing(double rows, double columns) {
  // The bounds are inclusive and in millimetres, so 1e-6 is 1 nm and 1e6 is 1 km; a negative or
  // zero spacing fails.
  const auto one = [](double v) { return v >= 1e-6 && v <= 1e6; };
  return one(rows) && one(columns);
}
// Slope 1 with intercept -1024 passes; slope 0 fails however small the intercept.
bool PlausibleRescale(double slope, double intercept) {
  return slope != 0 && std::abs(slope) <= 1e12 && std::abs(intercept) <= 1e12;
}

// Text attributes read as they stand (trimmed, in UTF-8).
struct TextRule {
  std::uint16_t group, element;
  // Pointer to a string member of TDibBase, written through `this->*field`.
  std::string TDibBase::*field;
};
// An entry overwrites its field only when the element is present, so an element missing from this
// file leaves the value from the previous load.
constexpr TextRule kTextRules[] = {
    {0x0008, 0x0008, &TDibBase::imageType},
    {0x0008, 0x0016, &TDibBase::sopClassUid},
    {0x0008, 0x0018, &TDibBase::sopInstanceUid},
    {0x0008, 0x0030, &TDibBase::studyTime},
    {0x0008, 0x0070, &TDibBase::manufacturer},
    {0x0008, 0x0080, &TDibBase::institutionName},
    {0x0008, 0x1030, &TDibBase::studyDescription},
    {0x0008, 0x103E, &TDibBase::seriesDescription},
    {0x0010, 0x0020, &TDibBase::patientId},
    {0x0010, 0x0030, &TDibBase::birthDate},
    {0x0010, 0x0040, &TDibBase::sex},
    {0x0010, 0x4000, &TDibBase::patientComments},
    {0x0018, 0x0010, &TDibBase::contrastAgent},
    {0x0018, 0x0015, &TDibBase::bodyPart},
    {0x0018, 0x0024, &TDibBase::sequenceName},
    {0x0018, 0x0060, &TDibBase::kvp},
    {0x0018, 0x0083, &TDibBase::averages},
    {0x0018, 0x1030, &TDibBase::protocolName},
    {0x0018, 0x1152, &TDibBase::exposure},
    {0x0018, 0x1314, &TDibBase::flipAngle},
    {0x0018, 0x5100, &TDibBase::patientPosition},
    {0x0018, 0x5101, &TDibBase::viewPosition},
    {0x0020, 0x000D, &TDibBase::studyUid},
    {0x0020, 0x000E, &TDibBase::seriesUid},
    {0x0020, 0x0011, &TDibBase::seriesNumberText},
    {0x0020, 0x0012, &TDibBase::acquisitionNumber},
    {0x0020, 0x0013, &TDibBase::instanceNumberText},
    {0x0020, 0x0032, &TDibBase::imagePosition},
    {0x0020, 0x0037, &TDibBase::imageOrientation},
    {0x0020, 0x0020, &TDibBase::patientOrientation},
    {0x0020, 0x4000, &TDibBase::imageComments},
    {0x0028, 0x0004, &TDibBase::photometric},
};

// Text attributes formatted with one decimal.
struct DecimalRule {
  std::uint16_t group, element;
  std::string TDibBase::*field;
};
// Only the first decimal value is used, so a thickness of "5.04" is shown as "5.0".
constexpr DecimalRule kDecimalRules[] = {
    {0x0018, 0x0050, &TDibBase::sliceThickness},
    {0x0018, 0x0080, &TDibBase::repetitionTime},
    {0x0018, 0x0081, &TDibBase::echoTime},
};

// 16-bit pixel attributes.
struct NumberRule {
  std::uint16_t group, element;
  int TDibBase::*field;
};
// The first unsigned 16-bit value is used; pixelRepresentation has to be read here before
// ReadAttributes reinterprets the smallest and largest values with it.
constexpr NumberRule kNumberRules[] = {
    {0x0028, 0x0002, &TDibBase::samplesPerPixel},
    {0x0028, 0x0010, &TDibBase::rows},
    {0x0028, 0x0011, &TDibBase::columns},
    {0x0028, 0x0100, &TDibBase::bitsAllocated},
    {0x0028, 0x0101, &TDibBase::bitsStored},
    {0x0028, 0x0102, &TDibBase::highBit},
    {0x0028, 0x0103, &TDibBase::pixelRepresentation},
};

}  // namespace

std::string FormatPersonName(const std::string& value, bool hungarian) {
  std::string part[5];
  std::size_t start = 0;
  for (int i = 0; i < 5; ++i) {
    // The fifth part is never split, so "A^B^C^D^E^F" leaves "E^F" in part[4].
    const std::size_t end = i < 4 ? value.find('^', start) : std::string::npos;
    part[i] = value.substr(std::min(start, value.size()),
                           end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) {
      start = value.size();
      for (int j = i + 1; j < 5; ++j) part[j].clear();
      break;
    }
    start = end + 1;
  }
  std::string& family = part[0];
  std::string& given = part[1];
  std::string& middle = part[2];
  std::string& prefix = part[3];
  const std::string& rest = part[4];
  const bool hasGivenOrMiddle = !given.empty() || !middle.empty();
  for (std::string* p : {&given, &middle, &prefix})
    if (!p->empty()) *p += ' ';
  // With neither a given nor a middle name, Hungarian order adds no comma: "Doe" stays "Doe".
  family += hungarian && hasGivenOrMiddle ? ", " : " ";
  std::string out =
      hungarian ? prefix + family + middle + given + rest : prefix + given + middle + family + rest;
  out = std::string(Trim(out));
  // Only the first occurrence of each of these two three-byte sequences is removed.
  for (const char* esc : {"\x1b-A", "\x1b(B"}) {
    const std::size_t at = out.find(esc);
    if (at != std::string::npos) out.erase(at, 3);
  }
  return out;
}

// The axis with the largest absolute cosine wins, and ties keep the earlier axis because the
// comparisons are strict: (0.7, -0.7, 0) gives "R" and (0, -1, 0) gives "P".
std::string EdgeLabel(double x, double y, double z) {
  std::string label = x > 0 ? "R" : "L";
  double best = std::fabs(x);
  if (std::fabs(y) > best) {
    label = y > 0 ? "A" : "P";
    best = std::fabs(y);
  }
  if (std::fabs(z) > best) label = z > 0 ? "I" : "S";
  return label;
}

// At most 64 digits are read and an odd last digit is dropped, so the result has at most 32
// characters. For example, "8283" with title "AA" gives 0x82-65 = 'A' and 0x83-65 = 'B', so "AB".
// A pair that is not hexadecimal parses as 0.
std::string Unscramble(const std::string& hex, const std::string& title) {
  std::string out;
  if (title.empty()) return hex;
  const std::size_t digits = std::min<std::size_t>(hex.size(), 64) & ~std::size_t(1);
  for (std::size_t i = 0; i < digits; i += 2) {
    const int byte = int(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    out += char(byte - title[(i / 2) % title.size()]);
  }
  return out;
}

void TDibDcm::ReadAttributes(const DICOMObject& ds, bool firstLoad) {
  // The character set is read first because every text below is decoded through `dec`, which is
  // built from it.
  const DatEl* cs = Present(ds, 0x0008, 0x0005);
  characterSet = cs ? std::string(Trim(ValueAsString(*cs))) : std::string();
  const TextDecoder dec(characterSet);
  for (const TextRule& r : kTextRules)
    if (Present(ds, r.group, r.element)) this->*r.field = Text(ds, r.group, r.element, dec);
  for (const DecimalRule& r : kDecimalRules)
    if (const DatEl* el = Present(ds, r.group, r.element))
      this->*r.field = OneDecimal(ValueDS(*el));
  for (const NumberRule& r : kNumberRules)
    if (const DatEl* el = Present(ds, r.group, r.element)) this->*r.field = ValueUS(*el);
  modality = Text(ds, 0x0008, 0x0060, dec);
  modelName = Text(ds, 0x0008, 0x1090, dec);
  // The Content Date is used, falling back to the Study Date; the time falls back from Content
  // Time to Series Time and then to Study Time.
  imageDate = Text(ds, 0x0008, 0x0023, dec);
  if (imageDate.empty()) imageDate = Text(ds, 0x0008, 0x0020, dec);
  imageTime = Text(ds, 0x0008, 0x0033, dec);
  if (imageTime.empty()) imageTime = Text(ds, 0x0008, 0x0031, dec);
  if (imageTime.empty()) imageTime = Text(ds, 0x0008, 0x0030, dec);
  if (const DatEl* el = Present(ds, 0x0008, 0x0050)) {
    // The number kept here is only a sort key; an accession number beyond an int (or not a
    // number at all) keeps 0, and the element's own text goes into what is written.
    const double v = ValueDS(*el);
    accessionNumber = std::isfinite(v) && std::fabs(v) < 2147483647.0 ? int(v) : 0;
  } else {
    int v = 0;
    // Without an accession number, the Study ID is used if its whole text is an integer.
    accessionNumber = IsInteger(Text(ds, 0x0020, 0x0010, dec), v) ? v : 0;
  }
  if (const DatEl* el = Present(ds, 0x0020, 0x1041)) {
    sliceLocation = ValueDS(*el);
    sliceLocationText = OneDecimal(sliceLocation);
    // This flag keeps SlicePositionFromPlane from replacing a slice location the file gives.
    sliceLocationGiven_ = true;
  } else {
    sliceLocation = 0.0;
    sliceLocationText = "0";
    sliceLocationGiven_ = false;
  }
  frameTime.clear();
  if (Present(ds, 0x0018, 0x1063)) {
    frameTime = Text(ds, 0x0018, 0x1063, dec);
  } else if (const DatEl* el = Present(ds, 0x0018, 0x1065)) {
    char buf[64];
    // The second value (index 1) of the Frame Time Vector is printed with up to 15 significant
    // digits.
    std::snprintf(buf, sizeof buf, "%.15g", ValueDS(*el, 1));
    frameTime = buf;
  }
  dimensionsText.clear();
  if (const DatEl* el = Present(ds, 0x0021, 0x1120)) {
    char buf[96];
    // The two values are printed without decimals, so 256 and 192 give "256 * 192".
    std::snprintf(buf, sizeof buf, "%.0f * %.0f", ValueDS(*el, 0), ValueDS(*el, 1));
    dimensionsText = buf;
  }
  int v = 0;
  // These numbers come from the texts set by kTextRules, so a file without them keeps the previous
  // load's texts.
  seriesNumber = IsInteger(seriesNumberText, v) ? v : 0;
  instanceNumber = IsInteger(instanceNumberText, v) ? v : 0;

  // GetElement is used here instead of Present, because a sequence counts when it has items, not
  // by its value length.
  auto firstItem = [&](std::uint16_t g, std::uint16_t e) -> const DICOMObject* {
    const DatEl* sq = ds.GetElement(g, e);
    return sq && sq->HasItems() ? ItemAt(*sq, 0) : nullptr;
  };
  if (const DICOMObject* item = firstItem(0x0008, 0x2218)) {
    anatomicCode = Text(*item, 0x0008, 0x0100, dec);
    anatomicMeaning = Text(*item, 0x0008, 0x0104, dec);
  }
  if (const DICOMObject* item = firstItem(0x0008, 0x1140))
    imageReferenceUid = Text(*item, 0x0008, 0x1155, dec);
  if (const DICOMObject* item = firstItem(0x0028, 0x6100)) {
    maskOperation = Text(*item, 0x0028, 0x6101, dec);
    // Later loads leave subtractionMode as it stands and refresh only maskOperation.
    if (firstLoad) subtractionMode = maskOperation;
    if (const DatEl* el = Present(*item, 0x0028, 0x6110))
      maskFrame = int(el->Length() / 2) > 0 ? int(ValueUS(*el, el->Length() / 2 - 1)) - 1 : -1;
  }

  // Pixel attributes.
  planarConfiguration = 0;
  if (const DatEl* el = Present(ds, 0x0028, 0x0006)) planarConfiguration = ValueUS(*el);
  // Allocated bits become whole bytes: 16 gives 2 and 8 gives 1.
  bytesPerSample = bitsAllocated / 8;
  frameCount = 0;
  if (const DatEl* el = Present(ds, 0x0028, 0x0008)) frameCount = ValueIS(*el);
  // The stored size is kept before anything can change rows or columns.
  storedRows = rows;
  storedColumns = columns;
  // With signed pixels, the stored 16-bit pattern is reinterpreted, so 65535 becomes -1.
  for (auto [e, field] : {std::pair{std::uint16_t(0x0106), &TDibBase::smallestValue},
                          std::pair{std::uint16_t(0x0107), &TDibBase::largestValue}})
    if (const DatEl* el = Present(ds, 0x0028, e))
      this->*field = pixelRepresentation == 1 ? int(std::int16_t(ValueUS(*el))) : int(ValueUS(*el));

  // A zero spacing is not logged here; it only makes the image uncalibrated below.
  const DatEl* spacingElement = Present(ds, 0x0028, 0x0030);
  if (spacingElement && ValueDS(*spacingElement, 0) != 0 && ValueDS(*spacingElement, 1) != 0 &&
      !PlausibleSpacing(ValueDS(*spacingElement, 0), ValueDS(*spacingElement, 1))) {
    DebugLog(path + ": pixel spacing " + std::string(Trim(ValueAsString(*spacingElement))) +
             " ignored");
    spacingElement = nullptr;
  }
  // Pixel Spacing is row\column, so "0.5\0.7" gives spacing1 = 0.7 (across a row) and spacing2 =
  // 0.5 (down a column).
  if (const DatEl* el = spacingElement; el && ValueDS(*el, 0) != 0 && ValueDS(*el, 1) != 0) {
    spacing1 = ValueDS(*el, 1);
    spacing2 = ValueDS(*el, 0);
    calibrated = true;
    spacingUnit = " mm";
    spacingText = std::string(Trim(ValueAsString(*el)));
  } else {
    spacing1 = spacing2 = 1.0;
    calibrated = false;
    spacingUnit = " pixel";
  }
  pixelAspect_ = 0;
  if (const DatEl* el = Present(ds, 0x0028, 0x0034)) {
    // Integer strings, vertical \ horizontal.
    const double v = ValueIS(*el, 0), h = ValueIS(*el, 1);
    // "4\3" gives 4/3, about 1.333; a zero or negative part leaves 0.
    if (v > 0 && h > 0) pixelAspect_ = v / h;
  }
  windowCenterText_ = Text(ds, 0x0028, 0x1050, dec);
  windowWidthText_ = Text(ds, 0x0028, 0x1051, dec);
  // The defaults 0 and 1 make the rescale an identity. An implausible pair is reset together, so
  // neither value survives on its own.
  rescaleIntercept = Present(ds, 0x0028, 0x1052) ? ValueDS(*ds.GetElement(0x0028, 0x1052)) : 0.0;
  rescaleSlope = Present(ds, 0x0028, 0x1053) ? ValueDS(*ds.GetElement(0x0028, 0x1053)) : 1.0;
  if (!PlausibleRescale(rescaleSlope, rescaleIntercept)) {
    DebugLogf("%s: rescale slope %g, intercept %g ignored", path.c_str(), rescaleSlope,
              rescaleIntercept);
    rescaleSlope = 1.0;
    rescaleIntercept = 0.0;
  }

  voiTable.reset();
  voiEntries = voiFirstValue = voiBits = 0;
  if (const DICOMObject* item = firstItem(0x0028, 0x3010)) {
    if (const DatEl* d = Present(*item, 0x0028, 0x3002)) {
      voiEntries = ValueUS(*d, 0);
      voiFirstValue = ValueUS(*d, 1);
      voiBits = ValueUS(*d, 2);
    }
    if (const DatEl* data = Present(*item, 0x0028, 0x3006)) {
      // The table covers all 65536 stored values and starts at 0, so values below the first entry
      // map to 0.
      auto table = std::make_unique<std::vector<std::uint16_t>>(65536, 0);
      // A descriptor count of 0 means 65536 entries.
      const int n = voiEntries == 0 ? 65536 : voiEntries;
      const std::size_t words = data->ValueSize() / 2;
      int i = 0;
      // Copying stops at the count, at the end of the table or at the end of the data, whichever
      // comes first.
      for (; i < n && voiFirstValue + i < 65536 && std::size_t(i) < words; ++i)
        (*table)[std::size_t(voiFirstValue + i)] = ValueUS(*data, std::size_t(i));
      // Values above the last copied entry get the maximum of the stored bits. For example, with
      // 12 bits stored, first value 100 and 3 entries, indices 100–102 come from the data, 0–99
      // are 0 and 103 upward are 4095.
      const int top = bitsStored > 0 && bitsStored < 16 ? (1 << bitsStored) - 1 : 65535;
      std::fill(table->begin() + std::min(voiFirstValue + i, 65536), table->end(),
                std::uint16_t(top));
      voiTable = std::move(table);
    }
  }
  // Overlay data of their own are drawn over the image; without them the overlay lies in
  // the pixel data's unused bits.
  std::vector<std::string> overlayNotes;
  overlayPlanes = ReadOverlayPlanes(ds, overlayNotes);
  for (const std::string& note : overlayNotes) DebugLog(path + ": " + note);
  overlayPresent =
      ds.GetElement(0x6000, 0x0010) != nullptr && ds.GetElement(0x6000, 0x3000) == nullptr;
  overlayBitPosition = 0;
  // The default bit position is 0 when the overlay gives none.
  if (const DatEl* el = Present(ds, 0x6000, 0x0102)) overlayBitPosition = ValueUS(*el);

  leftEdgeLabel.clear();
  topEdgeLabel.clear();
  if (const DatEl* el = Present(ds, 0x0020, 0x0037)) {
    // The first three cosines are the row direction and the last three the column direction. In
    // DICOM patient axes, a row direction of (1,0,0) points to the patient's left, so its left
    // edge is "R".
    leftEdgeLabel = EdgeLabel(ValueDS(*el, 0), ValueDS(*el, 1), ValueDS(*el, 2));
    topEdgeLabel = EdgeLabel(ValueDS(*el, 3), ValueDS(*el, 4), ValueDS(*el, 5));
  }
  // This runs after the position and orientation texts and the slice location flag are set, since
  // it uses all three.
  SlicePositionFromPlane();
  // The name's layout follows the display's Hungarian setting.
  if (const DatEl* el = Present(ds, 0x0010, 0x0010))
    patientName = FormatPersonName(dec.ToUtf8(Trim(ValueAsString(*el))), Display().hungarian);
  const std::string title = LocalAETitle();
  const DatEl* referrer = Present(ds, 0x0008, 0x0090);
  // `rfind(title, 0) == 0` tests that the referrer text starts with the local title. The name
  // unscrambled is the already formatted one.
  if (referrer && !title.empty() && ValueAsString(*referrer).rfind(title, 0) == 0) {
    patientName = Unscramble(patientName, title);
    patientId = Unscramble(patientId, title);
  }
}

namespace {
// Values are joined in DICOM multi-value form, so {0.5, 0.5} gives "0.5\0.5", which PlaneNumbers
// can read back.
std::string JoinNumbers(const double* v, std::size_t n) {
  std::string out;
  char buf[40];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%.10g", v[i]);
    if (i) out += '\\';
    out += buf;
  }
  return out;
}
}  // namespace

void TDibDcm::ApplyFrameGroups(const DICOMObject& ds, bool withWindows) {
  // Only the groups of the current frameIndex are read; nothing changes when the frame has none.
  const FrameGroups g = ReadFrameGroups(ds, frameIndex);
  if (g.Empty()) return;
  // A value the frame lacks is checked with the current one, so a frame giving only a slope is
  // tested against the top-level intercept. If the pair is implausible, both frame values are
  // dropped.
  if (PlausibleRescale(g.rescaleSlope.value_or(rescaleSlope),
                       g.rescaleIntercept.value_or(rescaleIntercept))) {
    if (g.rescaleSlope) rescaleSlope = *g.rescaleSlope;
    if (g.rescaleIntercept) rescaleIntercept = *g.rescaleIntercept;
  } else {
    DebugLog(path + ": the frame's rescale ignored");
  }
  // Windows are replaced only when asked for and when the frame gives both widths and centres.
  if (withWindows && !g.windowWidths.empty() && !g.windowCentres.empty()) {
    windowWidthText_ = JoinNumbers(g.windowWidths.data(), g.windowWidths.size());
    windowCenterText_ = JoinNumbers(g.windowCentres.data(), g.windowCentres.size());
  }
  if (g.rowSpacing && g.columnSpacing && !PlausibleSpacing(*g.rowSpacing, *g.columnSpacing)) {
    DebugLog(path + ": the frame's pixel spacing ignored");
  } else if (g.rowSpacing && g.columnSpacing) {
    // As at the top level, spacing1 is the column spacing and spacing2 the row spacing;
    // spacingText is written as row\column.
    spacing1 = *g.columnSpacing;
    spacing2 = *g.rowSpacing;
    calibrated = true;
    spacingUnit = " mm";
    const double rc[2] = {*g.rowSpacing, *g.columnSpacing};
    spacingText = JoinNumbers(rc, 2);
  }
  if (g.sliceThickness) sliceThickness = OneDecimal(*g.sliceThickness);
  if (g.position) imagePosition = JoinNumbers(g.position->data(), 3);
  if (g.orientation) {
    const auto& o = *g.orientation;
    imageOrientation = JoinNumbers(o.data(), 6);
    leftEdgeLabel = EdgeLabel(o[0], o[1], o[2]);
    topEdgeLabel = EdgeLabel(o[3], o[4], o[5]);
  }
  // The edge labels and the slice position follow the frame's own plane once it gives one.
  if (g.position || g.orientation) SlicePositionFromPlane();
}

namespace {
// Exactly `count` backslash-separated numbers, or none.
std::vector<double> PlaneNumbers(const std::string& text, std::size_t count) {
  std::vector<double> out;
  const char* p = text.c_str();
  // Spaces after a number are skipped before the backslash is looked for. Anything else ends the
  // list, so "1\2" with count 3 returns an empty vector.
  while (out.size() < count) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p || !std::isfinite(v)) return {};
    out.push_back(v);
    p = end;
    while (*p == ' ') ++p;
    if (*p != '\\') break;
    ++p;
  }
  return out.size() == count ? out : std::vector<double>{};
}
}  // namespace

void TDibDcm::SlicePositionFromPlane() {
  if (sliceLocationGiven_) return;
  const std::vector<double> p = PlaneNumbers(imagePosition, 3);
  const std::vector<double> o = PlaneNumbers(imageOrientation, 6);
  if (p.empty() || o.empty()) return;
  // The cross product of the row and column directions: orientation 1\0\0\0\1\0 gives (0,0,1), so
  // position -10\5\42.3 gives "42.3".
  const double n[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                       o[0] * o[4] - o[1] * o[3]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Parallel or zero directions, or NaN, leave the previous text.
  if (!(length > 1e-6)) return;
  // "-0.0" for a slice through the origin would read as a place of its own.
  const double along = (p[0] * n[0] + p[1] * n[1] + p[2] * n[2]) / length;
  // Only the shown text changes; the numeric sliceLocation keeps the 0 set when the file has none.
  sliceLocationText = OneDecimal(along == 0 ? 0.0 : along);
  // A small negative such as -0.03 is not zero but still prints as "-0.0".
  if (sliceLocationText == "-0.0") sliceLocationText = "0.0";
}

}  // namespace lumora
