// Building presentation states: the graphic and text objects of an image's elements, its
// shutter, window, rotation, flip and displayed area, written as a PS3.10 file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "dicom/CharacterSet.h"
#include "dicom/Counters.h"
#include "dicom/DicomCodec.h"
#include "measure/MeasureElement.h"
#include "views/PresentationState.h"

namespace lumora {

namespace {

void PushText(DICOMObject& ds, std::uint16_t g, std::uint16_t e, const char* vr,
              const std::string& value) {
  ds.Push(std::make_unique<DatEl>(g, e, value.c_str(), vr));
}

void PushUid(DICOMObject& ds, std::uint16_t g, std::uint16_t e, const std::string& value) {
  const UIDString uid(value);
  ds.Push(std::make_unique<DatEl>(&uid, g, e));
}

void PushFloats(DICOMObject& ds, std::uint16_t g, std::uint16_t e, const std::vector<PointD>& p) {
  std::vector<std::uint8_t> bytes(p.size() * 8);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const float xy[2] = {float(p[i].x), float(p[i].y)};
    std::memcpy(bytes.data() + 8 * i, xy, 8);  // little-endian host
  }
  ds.Push(std::make_unique<DatEl>(g, e, std::move(bytes), "FL"));
}

void PushSigned(DICOMObject& ds, std::uint16_t g, std::uint16_t e, int a, int b) {
  std::vector<std::uint8_t> bytes(8);
  const std::int32_t v[2] = {a, b};
  std::memcpy(bytes.data(), v, 8);
  ds.Push(std::make_unique<DatEl>(g, e, std::move(bytes), "SL"));
}

// An (empty or not) sequence with the given items, in order.
void PushSequence(DICOMObject& ds, std::uint16_t g, std::uint16_t e,
                  std::vector<std::unique_ptr<DICOMObject>> items) {
  ds.Push(std::make_unique<DatEl>(g, e, 0u, false, "SQ"));
  for (auto& item : items) ds.PushItem(std::move(item), false);
}

std::unique_ptr<DICOMObject> NewItem() {
  return std::make_unique<DICOMObject>(false);
}

std::string Format(const char* format, int a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, a);
  return buf;
}

// A decimal string of at most 16 characters.
std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// Graphic type, private type and the points of each kind the encoding knows.
struct GraphicEncoding {
  GraphicKind kind;
  const char* graphicType;
  const char* privateType;
  std::vector<PointD> (*points)(const TMeasureElement&);
};

std::vector<PointD> TwoPoints(const TMeasureElement& e) {
  return {e.pts[0], e.pts[1]};
}
std::vector<PointD> BoxOutline(const TMeasureElement& e) {
  const PointD a = e.pts[0], b = e.pts[1];
  return {a, {b.x, a.y}, b, {a.x, b.y}, a};
}
std::vector<PointD> EllipseAxes(const TMeasureElement& e) {
  const PointD a = e.pts[0], b = e.pts[1];
  const double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
  return {{a.x, cy}, {b.x, cy}, {cx, a.y}, {cx, b.y}};
}
// A circle by its centre and the point on it straight to the right.
std::vector<PointD> CentreAndRim(const TMeasureElement& e) {
  return {e.pts[0], {e.pts[0].x + e.radius, e.pts[0].y}};
}
std::vector<PointD> AllPoints(const TMeasureElement& e) {
  return e.points;
}
std::vector<PointD> SegmentPoints(const TMeasureElement& e) {
  std::vector<PointD> p;
  for (const Segment& s : e.segments) {
    p.push_back(s.a);
    p.push_back(s.b);
  }
  return p;
}

constexpr GraphicEncoding kEncodings[] = {
    {kDistance, "POLYLINE", "LINE", TwoPoints},
    {kBaseLine, "POLYLINE", "BASE_LINE", TwoPoints},
    {kPelvisHeight, "POLYLINE", "PELVIS_MEASURE", TwoPoints},
    {kArrow, "POLYLINE", "ARROW", TwoPoints},
    {kAngle, "POLYLINE", "ANGLE",
     [](const TMeasureElement& e) {
       return std::vector<PointD>{e.pts[1], e.pts[0], e.pts[2]};
     }},
    {kCrossAngle, "POLYLINE", "CROSSLINE",
     [](const TMeasureElement& e) { return std::vector<PointD>(e.pts.begin(), e.pts.end()); }},
    {kPelvic, "POLYLINE", "PELVIC_MEASURE",
     [](const TMeasureElement& e) {
       const PointD c = e.pts[3];
       return std::vector<PointD>{
           e.pts[0], e.pts[1], e.pts[2], e.pts[3], {c.x, c.y + e.radius1}, {c.x, c.y + e.radius2}};
     }},
    {kRectRoi, "POLYLINE", "RECTANGLE", BoxOutline},
    {kRectangle, "POLYLINE", "BASE_RECTANGLE", BoxOutline},
    {kEllipseRoi, "ELLIPSE", "ELLIPSE", EllipseAxes},
    {kEllipse, "ELLIPSE", "BASE_ELLIPSE", EllipseAxes},
    {kOpenSpline, "INTERPOLATED", "BEZIER", AllPoints},
    {kClosedSpline, "INTERPOLATED", "BASE_FHROI", AllPoints},
    {kSplineRoi, "INTERPOLATED", "FHROI", AllPoints},
    {kCursor, "POINT", "CURSOR",
     [](const TMeasureElement& e) { return std::vector<PointD>{e.pts[0]}; }},
    {kCobb, "POLYLINE", "COBB_ANGLE", SegmentPoints},
    {kGoniometry, "POLYLINE", "GONOMETRY", SegmentPoints},
    {kPolyline, "POLYLINE", "POLYLINE", AllPoints},
    {kCircle, "CIRCLE", "CIRCLE", CentreAndRim},
    {kVerticalCrossLine, "POLYLINE", "VERT_CROSSLINE", TwoPoints},  // CS: 16 characters
    {kHorizontalCrossLine, "POLYLINE", "HORZ_CROSSLINE", TwoPoints},
};

bool IsShutter(int kind) {
  return kind == kRectShutter || kind == kCircleShutter;
}

std::string LocalTime(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// "yyyy.mm.dd" becomes "yyyymmdd": the "." at position 5, then one at position 7.
std::string BirthDate(std::string date) {
  if (date.size() >= 5 && date[4] == '.') date.erase(4, 1);
  if (date.size() >= 7 && date[6] == '.') date.erase(6, 1);
  return date;
}

std::unique_ptr<DICOMObject> ReferencedImage(const TDibBase& image, bool withFrame) {
  auto item = NewItem();
  PushUid(*item, 0x0008, 0x1150, image.sopClassUid);
  PushUid(*item, 0x0008, 0x1155, image.sopInstanceUid);
  if (withFrame) PushText(*item, 0x0008, 0x1160, "IS", "1");
  return item;
}

void PushShutter(DICOMObject& ds, const TMeasureElement& s) {
  if (s.kind == kCircleShutter) {
    PushText(ds, 0x0018, 0x1600, "CS", "CIRCULAR");
    PushText(ds, 0x0018, 0x1610, "IS",
             std::to_string(int(s.pts[0].y)) + "\\" + std::to_string(int(s.pts[0].x)));
    PushText(ds, 0x0018, 0x1612, "IS", Format("%d", int(s.radius)));
  } else {
    PushText(ds, 0x0018, 0x1600, "CS", "RECTANGULAR ");
    PushText(ds, 0x0018, 0x1602, "IS", Format("%d", int(s.pts[0].x)));
    PushText(ds, 0x0018, 0x1604, "IS", Format("%d", int(s.pts[1].x)));
    PushText(ds, 0x0018, 0x1606, "IS", Format("%d", int(s.pts[0].y)));
    PushText(ds, 0x0018, 0x1608, "IS", Format("%d", int(s.pts[1].y)));
  }
  // The grey as a P-value whose top byte is the grey again.
  ds.Push(
      DatEl::FromU16(0x0018, 0x1622, std::uint16_t(std::clamp(s.shutterGrey, 0, 255) * 257), "US"));
}

const TMeasureElement* AsMeasure(const TGraphElement* g) {
  return dynamic_cast<const TMeasureElement*>(g);
}

// ---- the patient and study of the image ----

// Patient and study elements a state repeats from its image: (group, element, VR).
struct CopiedElement {
  std::uint16_t group, element;
  const char* vr;
};
constexpr CopiedElement kStudyElements[] = {
    {0x0008, 0x0020, "DA"}, {0x0008, 0x0030, "TM"}, {0x0008, 0x0050, "SH"}, {0x0008, 0x0090, "PN"},
    {0x0008, 0x1030, "LO"}, {0x0008, 0x103E, "LO"}, {0x0020, 0x0010, "SH"},
};
constexpr CopiedElement kPatientElements[] = {
    {0x0010, 0x0010, "PN"}, {0x0010, 0x0020, "LO"}, {0x0010, 0x0021, "LO"},
    {0x0010, 0x0030, "DA"}, {0x0010, 0x0040, "CS"},
};
// Of these, the ones present (if empty) in every state.
bool AlwaysWritten(const CopiedElement& c) {
  return !(c.group == 0x0010 && c.element == 0x0021) &&
         !(c.group == 0x0008 && (c.element == 0x1030 || c.element == 0x103E));
}

bool IsText(const char* vr) {
  return std::strcmp(vr, "PN") == 0 || std::strcmp(vr, "LO") == 0 || std::strcmp(vr, "SH") == 0;
}

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// UTF-8 as Latin-1; false when a character has no Latin-1 form.
bool Utf8ToLatin1(const std::string& in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = (unsigned char)in[i];
    if (c < 0x80) {
      out += char(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < in.size()) {
      out += char(((c & 0x03) << 6) | ((unsigned char)in[++i] & 0x3F));
    } else {
      return false;
    }
  }
  return true;
}

// The image's header as stored, without its pixels; nullptr when the file cannot be read.
std::unique_ptr<DICOMObject> ImageHeader(const TDibBase& image) {
  if (image.fileName.empty()) return nullptr;
  try {
    DicomCodec codec;
    if (codec.ScanFile(image.fileName) > 0) {
      auto header = codec.ReadHeader(image.fileName, false);
      if (header && !header->Empty()) return header;
    }
    return DicomCodec().ReadFile(image.fileName, false);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// How the texts of the state are encoded: the image's own character set, so that its patient
// and study elements are copied byte for byte, unless what the user typed cannot be written
// in it; then everything is UTF-8.
struct TextEncoding {
  std::string specificCharacterSet;  // as the state declares it
  bool toUtf8 = false;               // copied texts are converted from the image's set
  bool userLatin1 = false;           // the user's texts are written as Latin-1
};

TextEncoding ChooseEncoding(const DICOMObject* header, const PresentationValues& v) {
  const DatEl* set = header ? header->GetElement(0x0008, 0x0005) : nullptr;
  std::string imageSet = set ? ValueAsString(*set) : std::string();
  while (!imageSet.empty() && (imageSet.back() == ' ' || imageSet.back() == '\0'))
    imageSet.pop_back();
  TextEncoding enc;
  if (!header) {
    // Only the texts the image shows are left, and those are UTF-8.
    enc.specificCharacterSet = "ISO_IR 192";
    return enc;
  }
  enc.specificCharacterSet = imageSet.empty() ? "ISO_IR 100" : imageSet;
  const std::string typed = v.contentLabel + v.description + v.creatorName;
  if (IsAscii(typed) || imageSet.find("ISO_IR 192") != std::string::npos) return enc;
  std::string latin1;
  if ((imageSet.empty() || imageSet == "ISO_IR 100") && Utf8ToLatin1(typed, latin1)) {
    enc.userLatin1 = true;
    return enc;
  }
  enc.specificCharacterSet = "ISO_IR 192";
  enc.toUtf8 = true;
  return enc;
}

std::string UserText(const TextEncoding& enc, const std::string& utf8) {
  std::string latin1;
  return enc.userLatin1 && Utf8ToLatin1(utf8, latin1) ? latin1 : utf8;
}

// The image's element as stored (converted to UTF-8 when the state is), or an empty one.
void PushCopied(DICOMObject& ds, const DICOMObject& header, const CopiedElement& c,
                const TextEncoding& enc, const std::string& imageSet) {
  const DatEl* el = header.GetElement(c.group, c.element);
  if (!el) {
    if (AlwaysWritten(c)) PushText(ds, c.group, c.element, c.vr, "");
    return;
  }
  if (enc.toUtf8 && IsText(c.vr)) {
    std::string value = TextDecoder(imageSet).ToUtf8(ValueAsString(*el));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
    PushText(ds, c.group, c.element, c.vr, value);
    return;
  }
  auto copy = std::make_unique<DatEl>(*el);
  copy->SetVR(c.vr);
  ds.Push(std::move(copy));
}

// The texts the image shows, for an image whose file cannot be read again.
std::string Shown(const TDibBase& image, const CopiedElement& c) {
  switch ((std::uint32_t(c.group) << 16) | c.element) {
    case 0x00080020:
      return image.imageDate;
    case 0x00080030:
      return image.studyTime;
    case 0x00081030:
      return image.studyDescription;
    case 0x0008103E:
      return image.seriesDescription;
    case 0x00100010:
      return image.patientName;
    case 0x00100020:
      return image.patientId;
    case 0x00100030:
      return BirthDate(image.birthDate);
    default:
      return {};
  }
}

void PushImageElements(DICOMObject& ds, const TDibBase& image, const DICOMObject* header,
                       const TextEncoding& enc, std::span<const CopiedElement> list) {
  const DatEl* set = header ? header->GetElement(0x0008, 0x0005) : nullptr;
  const std::string imageSet = set ? ValueAsString(*set) : std::string();
  for (const CopiedElement& c : list) {
    if (header) {
      PushCopied(ds, *header, c, enc, imageSet);
    } else {
      const std::string value = Shown(image, c);
      if (!value.empty() || AlwaysWritten(c)) PushText(ds, c.group, c.element, c.vr, value);
    }
  }
}

}  // namespace

std::string NewPresentationUid() {
  const long counter = NextCounterValue(kUidCounterFile);
  std::string uid = std::string(kPresentationUidRoot) + ".0." +
                    std::to_string(std::labs(counter) % 10) + "." + LocalTime("%y%m%d%H%M%S");
  if (uid.size() > 64) uid.resize(64);
  return uid;
}

std::string NewRandomUid() {
  std::random_device device;
  unsigned __int128 n = 0;
  for (int i = 0; i < 4; ++i) n = (n << 32) | std::uint32_t(device());
  // A version 4 UUID: the version and variant bits set, 122 random bits.
  n &= ~((unsigned __int128)0xF000 << 64);
  n |= (unsigned __int128)0x4000 << 64;
  n &= ~((unsigned __int128)0xC << 60);
  n |= (unsigned __int128)0x8 << 60;
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + int(n % 10)));
    n /= 10;
  } while (n);
  return "2.25." + digits;
}

std::unique_ptr<DICOMObject> EncodeGraphicObject(const TMeasureElement& e) {
  auto item = NewItem();
  if (e.kind == kText) {
    std::string text;
    for (std::size_t i = 0; i < e.lines.size(); ++i) text += (i ? "\r\n" : "") + e.lines[i];
    if (e.lines.empty()) text = "0";
    PushText(*item, 0x0070, 0x0004, "CS", "PIXEL");
    PushText(*item, 0x0070, 0x0006, "ST", text);
    PushFloats(*item, 0x0070, 0x0014, {e.pts[0]});
    PushText(*item, 0x0070, 0x0015, "CS", "N");
    return item;
  }
  const auto* enc = std::find_if(std::begin(kEncodings), std::end(kEncodings),
                                 [&](const GraphicEncoding& x) { return x.kind == e.kind; });
  // Shutters have a module of their own; an item without graphic data is not allowed.
  if (enc == std::end(kEncodings)) return nullptr;
  const std::vector<PointD> points = enc->points(e);
  PushText(*item, 0x0070, 0x0005, "CS", "PIXEL");
  item->Push(DatEl::FromU16(0x0070, 0x0020, 2, "US"));
  item->Push(DatEl::FromU16(0x0070, 0x0021, std::uint16_t(points.size()), "US"));
  PushFloats(*item, 0x0070, 0x0022, points);
  PushText(*item, 0x0070, 0x0023, "CS", enc->graphicType);
  PushText(*item, 0x0070, 0x0024, "CS", "N");
  PushText(*item, 0x07A3, 0x0010, "LO", "ORVELIN_GR");  // private creators are LO
  PushText(*item, 0x07A3, 0x100F, "CS", enc->privateType);
  PushSequence(*item, 0x07A3, 0x10D0, {});
  return item;
}

PresentationValues PresentationValuesOf(const TDibBase& image) {
  PresentationValues v;
  const Matrix4& m = image.orientation;
  if (image.pixelMap) {
    const TPixelMap& map = *image.pixelMap;
    const SourceRect& s = map.Source();
    const int h = map.Height();
    // The visible part in display pixels (rows counted from the top), back to load pixels
    // through the inverse of the orientation's 2-D part.
    const double a = m.At(0, 0), b = m.At(0, 1), c = m.At(1, 0), d = m.At(1, 1);
    const double tx = m.At(3, 0), ty = m.At(3, 1), det = a * d - b * c;
    auto back = [&](double x, double y) {
      const double u = x - tx, w = y - ty;
      return PointD{(u * d - w * c) / det, (w * a - u * b) / det};
    };
    const PointD p = back(s.left, h - s.high), q = back(s.right, h - s.low);
    v.displayedArea = {int(std::lround(std::min(p.x, q.x))), int(std::lround(std::min(p.y, q.y))),
                       int(std::lround(std::max(p.x, q.x))), int(std::lround(std::max(p.y, q.y)))};
    v.windowWidthText = std::to_string(map.WindowWidth());
    v.windowCenterText = std::to_string(map.WindowCenter());
    v.inverse = image.samplesPerPixel <= 1 && map.PhotometricInverted() != (map.Polarity() == 0);
  } else {
    v.displayedArea = {0, 0, image.columns, image.rows};
  }
  const double dx = m.At(0, 0) + m.At(1, 0), dy = m.At(0, 1) + m.At(1, 1);
  const double z = m.At(2, 2) + m.At(3, 2);
  v.horizontalFlip = z <= 0;
  if (!v.horizontalFlip)
    v.rotation = dx > 0 ? (dy > 0 ? 0 : 270) : (dy > 0 ? 90 : 180);
  else
    v.rotation = dx < 0 ? (dy > 0 ? 0 : 270) : (dy > 0 ? 90 : 180);
  return v;
}

void BuildPresentationState(const TDibBase& image, const PresentationValues& values,
                            DICOMObject& ds) {
  // The patient and study elements are the image's own, as stored: a state must file under
  // the same patient and study as its image wherever it is sent.
  const std::unique_ptr<DICOMObject> header = ImageHeader(image);
  const TextEncoding enc = ChooseEncoding(header.get(), values);
  PushUid(ds, 0x0008, 0x0016, kPresentationStateSopClass);
  PushText(ds, 0x0008, 0x0005, "CS", enc.specificCharacterSet);
  PushUid(ds, 0x0008, 0x0018, NewPresentationUid());
  PushImageElements(ds, image, header.get(), enc, kStudyElements);
  PushText(ds, 0x0008, 0x0060, "CS", "PR");
  PushText(ds, 0x0008, 0x0070, "LO", "ORVELIN Ltd.");
  {
    auto series = NewItem();
    std::vector<std::unique_ptr<DICOMObject>> images;
    images.push_back(ReferencedImage(image, false));
    PushSequence(*series, 0x0008, 0x1140, std::move(images));
    PushUid(*series, 0x0020, 0x000E, image.seriesUid);
    std::vector<std::unique_ptr<DICOMObject>> items;
    items.push_back(std::move(series));
    PushSequence(ds, 0x0008, 0x1115, std::move(items));
  }
  PushImageElements(ds, image, header.get(), enc, kPatientElements);
  for (const auto& g : image.Graphics())
    if (const TMeasureElement* e = AsMeasure(g.second.get()); e && IsShutter(e->kind)) {
      PushShutter(ds, *e);
      break;
    }
  PushUid(ds, 0x0020, 0x000D, image.studyUid);
  // A series of its own: the state is not an image of the image's series.
  PushUid(ds, 0x0020, 0x000E, NewRandomUid());

  PushText(ds, 0x0020, 0x0011, "IS", "0");
  PushText(ds, 0x0020, 0x0013, "IS", "1");
  // A state's window applies to modality values only when the state carries the image's
  // rescale (PS3.3 Modality LUT module); without it readers window the stored values.
  if (image.rescaleSlope != 1.0 || image.rescaleIntercept != 0.0) {
    PushText(ds, 0x0028, 0x1052, "DS", Number(image.rescaleIntercept));
    PushText(ds, 0x0028, 0x1053, "DS", Number(image.rescaleSlope));
    PushText(ds, 0x0028, 0x1054, "LO", image.modality == "CT" ? "HU" : "US");
  }
  if (!values.windowWidthText.empty() && !values.windowCenterText.empty()) {
    auto voi = NewItem();
    std::vector<std::unique_ptr<DICOMObject>> images;
    images.push_back(ReferencedImage(image, true));
    PushSequence(*voi, 0x0008, 0x1140, std::move(images));
    PushText(*voi, 0x0028, 0x1050, "DS", values.windowCenterText);
    PushText(*voi, 0x0028, 0x1051, "DS", values.windowWidthText);
    std::vector<std::unique_ptr<DICOMObject>> items;
    items.push_back(std::move(voi));
    PushSequence(ds, 0x0028, 0x3110, std::move(items));
  }
  std::vector<std::unique_ptr<DICOMObject>> texts, graphics;
  for (const auto& g : image.Graphics()) {
    const TMeasureElement* e = AsMeasure(g.second.get());
    if (!e || IsShutter(e->kind)) continue;  // shutters have a module of their own
    if (auto item = EncodeGraphicObject(*e))
      (e->kind == kText ? texts : graphics).push_back(std::move(item));
  }
  if (!texts.empty() || !graphics.empty()) {
    auto annotation = NewItem();
    PushText(*annotation, 0x0070, 0x0002, "CS", "LAYER1");
    if (!texts.empty()) PushSequence(*annotation, 0x0070, 0x0008, std::move(texts));
    if (!graphics.empty()) PushSequence(*annotation, 0x0070, 0x0009, std::move(graphics));
    std::vector<std::unique_ptr<DICOMObject>> items;
    items.push_back(std::move(annotation));
    PushSequence(ds, 0x0070, 0x0001, std::move(items));
  }
  PushText(ds, 0x0070, 0x0041, "CS", values.horizontalFlip ? "Y" : "N");
  ds.Push(DatEl::FromU16(0x0070, 0x0042, std::uint16_t(values.rotation), "US"));
  {
    auto area = NewItem();
    const auto& a = values.displayedArea;
    // The first and the last pixel shown, counted from 1.
    PushSigned(*area, 0x0070, 0x0052, a[0] + 1, a[1] + 1);
    PushSigned(*area, 0x0070, 0x0053, a[2], a[3]);
    PushText(*area, 0x0070, 0x0100, "CS", "SCALE TO FIT");
    PushText(*area, 0x0070, 0x0102, "IS", "1\\1");
    std::vector<std::unique_ptr<DICOMObject>> items;
    items.push_back(std::move(area));
    PushSequence(ds, 0x0070, 0x005A, std::move(items));
  }
  {
    auto layer = NewItem();
    PushText(*layer, 0x0070, 0x0002, "CS", "LAYER1");
    PushText(*layer, 0x0070, 0x0062, "IS", "1");
    layer->Push(DatEl::FromU16(0x0070, 0x0066, 65535, "US"));
    PushText(*layer, 0x0070, 0x0068, "LO", "");
    std::vector<std::unique_ptr<DICOMObject>> items;
    items.push_back(std::move(layer));
    PushSequence(ds, 0x0070, 0x0060, std::move(items));
  }
  PushText(ds, 0x0070, 0x0080, "CS", values.contentLabel);
  PushText(ds, 0x0070, 0x0081, "LO", UserText(enc, values.description));
  PushText(ds, 0x0070, 0x0082, "DA", LocalTime("%Y%m%d"));
  PushText(ds, 0x0070, 0x0083, "TM", LocalTime("%H%M%S"));
  PushText(ds, 0x0070, 0x0084, "PN", UserText(enc, values.creatorName));
  PushText(ds, 0x2050, 0x0020, "CS", values.inverse ? "INVERSE" : "IDENTITY");
}

int WritePresentationState(const TDibBase& image, const PresentationValues& values,
                           const std::string& path) {
  DICOMObject ds(false);
  BuildPresentationState(image, values, ds);
  return DicomCodec().WriteFile(path, ds, kWritePart10Explicit);
}

}  // namespace lumora
