// Reading presentation states: graphic and text objects, the compact text forms of the
// second private creator, curve groups, shutters and the display modules.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "dicom/DicomCodec.h"
#include "measure/Factories.h"
#include "platform/DebugLog.h"
#include "views/PresentationState.h"

namespace lumora {

namespace {

// Strips leading and trailing spaces and NUL bytes, the two characters DICOM uses to pad string
// values to even length. Inner spaces stay, so " A B\0" becomes "A B".
std::string Trimmed(std::string s) {
  const auto keep = [](char c) { return c != ' ' && c != '\0'; };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), keep));
  s.erase(std::find_if(s.rbegin(), s.rend(), keep).base(), s.end());
  return s;
}

// Yields an empty string when the element is absent, so callers compare against literals without a
// null check. An empty element and a missing one read the same.
std::string Text(const DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
  const DatEl* el = ds.GetElement(g, e);
  return el ? Trimmed(ValueAsString(*el)) : std::string();
}

// Every caller here uses only the first item of a sequence; later items are ignored.
const DICOMObject* FirstItem(const DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
  const DatEl* el = ds.GetElement(g, e);
  return el && el->HasItems() ? ItemAt(*el, 0) : nullptr;
}

// Reads the value as consecutive 32-bit float x\y pairs. A trailing part shorter than 8 bytes is
// dropped, so 20 bytes give 2 points.
std::vector<PointD> FloatPairs(const DatEl& el) {
  std::vector<PointD> points;
  const std::size_t count = el.ValueSize() / 8;
  points.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    points.push_back({double(ValueFL(el, 2 * i)), double(ValueFL(el, 2 * i + 1))});
  return points;
}

// Objects of these private creators carry our private types.
bool IsOurs(const DICOMObject& item) {
  // The private creator element of group 07A3 decides whether the private type elements of that
  // group are read at all.
  const std::string creator = Text(item, 0x07A3, 0x0010);
  return creator == "ELSCINT1" || creator == "ORVELIN_GR";
}

// Image coordinates beyond this (or not numbers at all) cannot come from a real annotation:
// images are at most 65535 pixels wide, and drawing such a point would overflow.
constexpr double kCoordinateLimit = 1e6;

// Rejects NaN and infinities as well as magnitudes over the limit, so 2e6 or -inf fails while
// -999999.5 passes.
bool Plausible(PointD p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= kCoordinateLimit &&
         std::fabs(p.y) <= kCoordinateLimit;
}

bool AllPlausible(const std::vector<PointD>& points) {
  return std::all_of(points.begin(), points.end(), [](PointD p) { return Plausible(p); });
}

// Truncates toward zero, so 3.9 becomes 3 and -0.5 becomes 0.
PointD Whole(PointD p) {
  return {double(int(p.x)), double(int(p.y))};
}

// Points of annotation units DISPLAY are fractions of the displayed area as shown, after the
// state's rotation and mirror: 0\0 its top left corner, 1\1 its bottom right one. The
// area's edges here are those of its outer pixels ([left, right) x [top, bottom) in image
// pixels), so the fractions cover the whole of the pixels shown.
PointD FromDisplayUnits(PointD f, const DisplayFrame& frame) {
  // Worked case: area 0..100 x 0..50 turned 90 degrees, fraction 0.2\0.5. The shown area is 50
  // wide and 100 high, so X=10 and Y=50. Case 90 then gives u=50 and v=50-10=40, the image point
  // 50\40.
  const double aw = frame.right - frame.left, ah = frame.bottom - frame.top;
  const bool across = frame.rotation == 90 || frame.rotation == 270;
  // For quarter turns the shown width is the area's height, and the shown height is its width.
  const double dw = across ? ah : aw, dh = across ? aw : ah;
  double X = f.x * dw, Y = f.y * dh;
  if (frame.horizontalFlip) X = dw - X;  // mirrored after turning: undone first
  double u = X, v = Y;
  switch (frame.rotation) {
    case 90:
      u = Y, v = ah - X;
      break;
    case 180:
      u = aw - X, v = ah - Y;
      break;
    case 270:
      u = aw - Y, v = X;
      break;
    default:
      break;
  }
  // Offsets by the area's corner so the result is in whole-image pixels rather than area-relative
  // ones.
  return {frame.left + u, frame.top + v};
}

// element is the units element paired with the coordinates: (0070,0005) for graphic data,
// (0070,0004) for anchor points, (0070,0003) for bounding boxes. Any other value, including a
// missing element, is treated as image pixels.
bool IsDisplayUnits(const DICOMObject& item, std::uint16_t element) {
  return Text(item, 0x0070, element) == "DISPLAY";
}

// Callers reach this only through table entries with minPoints 2, so p[0] and p[1] exist. Returns
// false without adding anything when the factory makes no element for kind; otherwise ownership
// passes to the image.
bool AddWithEnds(TDibBase& image, GraphicKind kind, const std::vector<PointD>& p,
                 const std::string& name) {
  std::unique_ptr<TMeasureElement> e = MakeGraphicElement(&image, kind, name);
  if (!e) return false;
  e->pts[0] = p[0];
  e->pts[1] = p[1];
  image.AddGraphElement(std::move(e));
  return true;
}

// Private types of POLYLINE objects and what they make from the points.
using PolyMaker = bool (*)(TDibBase&, const std::vector<PointD>&, const std::string&);
// minPoints is checked before make runs, so each maker may index up to minPoints-1 without its own
// bounds check. ByPrivateType raises a value of 0 to 1.
struct PolyType {
  std::string_view privateType;
  std::size_t minPoints;
  PolyMaker make;
};
constexpr PolyType kPolylineTypes[] = {
    {"LINE", 2,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddDistance(im, p[0], p[1], n) != nullptr;
     }},
    {"BASE_LINE", 2,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddBaseLine(im, p[0], p[1], n) != nullptr;
     }},
    {"ARROW", 2,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddArrow(im, p[0], p[1], n) != nullptr;
     }},
    {"ANGLE", 3,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       // The second point is passed first, then the first and the third.
       return AddAngle(im, p[1], p[0], p[2], n) != nullptr;
     }},
    {"RECTANGLE", 3,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       // Only the first and third points of the outline are used; the second is ignored.
       return AddRectRoi(im, p[0], p[2], n) != nullptr;
     }},
    {"BASE_RECTANGLE", 3,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddRectangle(im, p[0], p[2], n) != nullptr;
     }},
    {"PELVIS_MEASURE", 2,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddPelvisHeight(im, p[0], p[1], n) != nullptr;
     }},
    {"GONOMETRY", 0,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddGoniometry(im, p, n) != nullptr;
     }},
    {"COBB_ANGLE", 0,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddCobb(im, p, n) != nullptr;
     }},
    {"PELVIC_MEASURE", 6,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       // Six points go to the factory as one list, in order.
       return AddPelvic(im, {p[0], p[1], p[2], p[3], p[4], p[5]}, n) != nullptr;
     }},
    {"CROSSLINE", 4,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddCrossAngle(im, p[0], p[1], p[2], p[3], n) != nullptr;
     }},
    {"POLYLINE", 2,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddPolyline(im, p, n) != nullptr;
     }},
    // Cross lines keep the ends they were written with: a state knows no image size.
    {"VERT_CROSSLINE", 2,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddWithEnds(im, kVerticalCrossLine, p, n);
     }},
    {"HORZ_CROSSLINE", 2,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddWithEnds(im, kHorizontalCrossLine, p, n);
     }},
};

// Private types of INTERPOLATED objects.
constexpr PolyType kInterpolatedTypes[] = {
    kPolylineTypes[0],  // LINE
    kPolylineTypes[1],  // BASE_LINE
    {"FHROI", 0,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddSplineRoi(im, p, n) != nullptr;
     }},
    {"BASE_FHROI", 0,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddClosedSpline(im, p, n) != nullptr;
     }},
    {"BEZIER", 0,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddOpenSpline(im, p, n) != nullptr;
     }},
    {"BASE_BEZIER", 0,
     [](TDibBase& im, const std::vector<PointD>& p, const std::string& n) {
       return AddOpenSpline(im, p, n) != nullptr;
     }},
};

// Searches the table linearly; the first entry whose private type matches decides. An unknown
// private type yields 0 without trying the other table. A match with too few points also yields 0:
// with minPoints 0, 1 or 2 it needs 1, 1 or 2 points.
template <std::size_t N>
int ByPrivateType(const PolyType (&table)[N], TDibBase& image, const std::string& type,
                  const std::vector<PointD>& points, const std::string& name) {
  for (const PolyType& t : table)
    if (t.privateType == type)
      return points.size() >= std::max<std::size_t>(t.minPoints, 1) && t.make(image, points, name);
  return 0;
}

// A fixed-width decimal field of a compact text form, `position` characters after the first
// letter of the keyword (so the first field follows the "=" at once); 0 when the field holds
// no number.
int Field(const std::string& text, std::size_t keywordAt, std::size_t position, std::size_t width) {
  // Example: with "ARC_TYPE=" found at 5, position 9 reads from 14, the first character after "=".
  // Width 4 takes up to four characters, fewer near the end of the text.
  const std::size_t at = keywordAt + position;
  if (at >= text.size()) return 0;
  const std::string field = text.substr(at, width);
  char* end = nullptr;
  const long v = std::strtol(field.c_str(), &end, 10);
  // strtol stops at the first non-digit and accepts leading whitespace and a sign, so " 12x" gives
  // 12 and "abcd" gives 0.
  return end == field.c_str() ? 0 : int(v);
}

// Both coordinates are 4-character fields at the given offsets from the keyword.
PointD FieldPoint(const std::string& text, std::size_t at, std::size_t xPos, std::size_t yPos) {
  return {double(Field(text, at, xPos, 4)), double(Field(text, at, yPos, 4))};
}

// The three compact forms; true when the text was one of them.
bool ReadTextForm(TDibBase& image, const std::string& text, const std::string& name, int& made) {
  // The forms are tried in this order, and the first keyword found anywhere in the text wins even
  // if another follows it. made records whether the measure was added. True is returned either
  // way, so the caller does not draw the text itself.
  if (const std::size_t at = text.find("PELVIC_TYPE="); at != std::string::npos) {
    // Four points, then two 5-wide numbers at offsets 52 and 58, go to the pelvic factory.
    made = AddPelvic(image, FieldPoint(text, at, 12, 17), FieldPoint(text, at, 22, 27),
                     FieldPoint(text, at, 32, 37), FieldPoint(text, at, 42, 47),
                     Field(text, at, 52, 5), Field(text, at, 58, 5), name) != nullptr;
    return true;
  }
  if (const std::size_t at = text.find("ARC_TYPE="); at != std::string::npos) {
    made = AddAngle(image, FieldPoint(text, at, 9, 14), FieldPoint(text, at, 19, 24),
                    FieldPoint(text, at, 29, 34), name) != nullptr;
    return true;
  }
  if (const std::size_t at = text.find("CROSSLINE_TYPE="); at != std::string::npos) {
    PointD p[4];
    // k = 0..3 reads x at 15, 25, 35, 45 and y at 20, 30, 40, 50.
    for (std::size_t k = 0; k < 4; ++k) p[k] = FieldPoint(text, at, 15 + 10 * k, 20 + 10 * k);
    made = AddCrossAngle(image, p[0], p[1], p[2], p[3], name) != nullptr;
    return true;
  }
  return false;
}

}  // namespace

namespace {

// p holds at least one point here, since ReadGraphicObject rejects data without a whole point and
// never resizes to zero. Types needing more points check the size themselves. A POINT with another
// creator or private type makes nothing.
int MakeGraphic(TDibBase& image, const std::string& type, bool ours, const std::string& privateType,
                const std::vector<PointD>& p, const std::string& name) {
  if (type == "POINT")
    return ours && privateType == "CURSOR" && AddCursor(image, Whole(p[0]), name) != nullptr;
  if (type == "POLYLINE") {
    if (ours) return ByPrivateType(kPolylineTypes, image, privateType, p, name);
    // Objects of other creators get a distance for exactly two points and a polyline otherwise,
    // including for a single point.
    if (p.size() == 2) return AddDistance(image, p[0], p[1], name) != nullptr;
    return AddPolyline(image, p, name) != nullptr;
  }
  if (type == "INTERPOLATED") {
    if (ours) return ByPrivateType(kInterpolatedTypes, image, privateType, p, name);
    return AddOpenSpline(image, p, name) != nullptr;
  }
  if (type == "CIRCLE") return p.size() >= 2 && AddCircle(image, p[0], p[1], name) != nullptr;
  // An ellipse with fewer than four points, or one of ours with another private type, falls
  // through to 0.
  if (type == "ELLIPSE" && p.size() >= 4) {
    const std::array<PointD, 4> box{p[0], p[1], p[2], p[3]};
    if (!ours || privateType == "BASE_ELLIPSE")
      return AddEllipseAround(image, box, name) != nullptr;
    if (privateType == "ELLIPSE") return AddEllipseRoiAround(image, box, name) != nullptr;
  }
  return 0;
}

// An empty name is logged as "-" so the message keeps its shape.
void LogSkipped(const std::string& name, const std::string& why) {
  DebugLog("presentation " + (name.empty() ? std::string("-") : name) +
           ": graphic object skipped: " + why);
}

}  // namespace

// Returns 1 when a measure was added and 0 otherwise, logging why; the image is untouched on every
// failure. A null frame matters only for DISPLAY units.
int ReadGraphicObject(TDibBase& image, const DICOMObject& item, const std::string& name,
                      const DisplayFrame* frame) {
  const DatEl* data = item.GetElement(0x0070, 0x0022);
  // At least 8 bytes are needed for one x\y pair, so past this check FloatPairs never returns an
  // empty list.
  if (!data || data->ValueSize() < 8) {
    LogSkipped(name, data ? "graphic data shorter than one point" : "no graphic data");
    return 0;
  }
  std::vector<PointD> p = FloatPairs(*data);
  // The point count says how much of the data is meant; a count beyond the data means the
  // data was cut short, and a partial outline would draw something the writer never meant.
  if (const DatEl* count = item.GetElement(0x0070, 0x0021); count && count->ValueSize() >= 2) {
    // A count of 0 is taken as not given and keeps every point read. A count of 3 with 5 points in
    // the data keeps the first 3.
    const std::size_t n = ValueUS(*count);
    if (n > p.size()) {
      LogSkipped(name, std::to_string(n) + " points counted, graphic data holds " +
                           std::to_string(p.size()));
      return 0;
    }
    if (n > 0) p.resize(n);
  }
  if (IsDisplayUnits(item, 0x0005)) {
    if (!frame) {
      LogSkipped(name, "DISPLAY units without a displayed area to place them on");
      return 0;
    }
    // Converting before the plausibility check turns fractions such as 0.5 into pixel positions,
    // which are then the values checked.
    for (PointD& q : p) q = FromDisplayUnits(q, *frame);
  }
  // Checked in image pixels, after the fractions of a displayed area are placed on it.
  if (!AllPlausible(p)) {
    LogSkipped(name, "a point is not a number or lies far outside any image");
    return 0;
  }
  const std::string type = Text(item, 0x0070, 0x0023);
  const bool ours = IsOurs(item);
  // The private type is read only for our creators, so every other object takes the standard paths
  // of MakeGraphic.
  const std::string privateType = ours ? Text(item, 0x07A3, 0x100F) : std::string();
  const int made = MakeGraphic(image, type, ours, privateType, p, name);
  if (!made)
    LogSkipped(name, "graphic type \"" + type + "\"" +
                         (ours ? " private type \"" + privateType + "\"" : std::string()) +
                         " with " + std::to_string(p.size()) + " points");
  return made;
}

int ReadTextObject(TDibBase& image, const DICOMObject& item, const std::string& name,
                   const DisplayFrame* frame) {
  // The anchor point wins over the bounding box when both are present. Each needs at least 8 bytes
  // for a float pair.
  PointD anchor;
  // The anchor point, or else the top left corner of the text's bounding box; each with
  // its own units.
  std::uint16_t units = 0;
  if (const DatEl* a = item.GetElement(0x0070, 0x0014); a && a->ValueSize() >= 8) {
    anchor = {double(ValueFL(*a, 0)), double(ValueFL(*a, 1))};
    // units holds the element number of the matching annotation units element, so the DISPLAY
    // check reads the right one. It stays 0 when neither point was found, and then no conversion
    // is done.
    units = 0x0004;
  } else if (const DatEl* b = item.GetElement(0x0070, 0x0010); b && b->ValueSize() >= 8) {
    anchor = {double(ValueFL(*b, 0)), double(ValueFL(*b, 1))};
    units = 0x0003;
  }
  if (units && IsDisplayUnits(item, units)) {
    if (!frame) {
      DebugLog("presentation " + name + ": text object skipped: DISPLAY units without a " +
               "displayed area to place them on");
      return 0;
    }
    anchor = FromDisplayUnits(anchor, *frame);
  }
  // Checked after conversion, so DISPLAY fractions are tested as pixels.
  if (!Plausible(anchor)) {
    DebugLog("presentation " + name + ": text object skipped: its anchor is not a usable point");
    return 0;
  }
  std::string text = Text(item, 0x0070, 0x0006);
  int made = 0;
  // The compact forms are tried before the hidden check, so a hidden overlay holding one of them
  // still adds its measure.
  if (ReadTextForm(image, text, name, made)) return made;
  if (IsOurs(item) && Text(item, 0x07A3, 0x1068) == "ALG_TEXT_OVERLAY_HIDDEN") return 0;
  // The element breaks its lines at backslashes; the object at line breaks.
  std::string lines;
  // Example: "A\r\nB\rC" becomes A\B\C. The \r of a \r\n pair is dropped, and each remaining \r or
  // \n becomes one backslash.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i] == '\n' || text[i] == '\r' ? '\\' : text[i];
  }
  // Anchor coordinates are truncated toward zero to whole pixels.
  return AddText(image, int(anchor.x), int(anchor.y), lines, name) != nullptr;
}

// Walks the repeating curve groups 5000 to 51FE in steps of 2, 256 groups, adding at most one
// measure per group. Returns how many were added.
int ReadCurves(TDibBase& image, const DICOMObject& dataSet, const std::string& name) {
  int made = 0;
  for (unsigned g = 0x5000; g <= 0x51FE; g += 2) {
    const auto group = std::uint16_t(g);
    const DatEl* type = dataSet.GetElement(group, 0x0020);
    if (!type) continue;
    const std::string kind = Trimmed(ValueAsString(*type));
    DebugLog(kind);
    const DatEl* rep = dataSet.GetElement(group, 0x0103);
    const DatEl* data = dataSet.GetElement(group, 0x3000);
    // Only curves whose data value representation is 2, float data, are read; other groups are
    // skipped without a log entry.
    if (!rep || ValueUS(*rep) != 2 || !data) continue;
    std::vector<PointD> points = FloatPairs(*data);
    // The point count (50xx,0010) can only shorten the list. A count above the data is ignored,
    // and all points read are used.
    if (const DatEl* n = dataSet.GetElement(group, 0x0010); n && ValueUS(*n) < points.size())
      points.resize(ValueUS(*n));
    if (!AllPlausible(points)) {
      DebugLog("presentation " + name + ": curve " + kind + " skipped: a point is not usable");
      continue;
    }
    // Other curve types add nothing, and so does PELVIS_MEASURE with fewer than two points.
    if (kind == "COBB_ANGLE") {
      made += AddCobb(image, points, name) != nullptr;
    } else if (kind == "GONOMETRY") {
      made += AddGoniometry(image, points, name) != nullptr;
    } else if (kind == "PELVIS_MEASURE" && points.size() >= 2) {
      made += AddPelvisHeight(image, points[0], points[1], name) != nullptr;
    }
  }
  return made;
}

int ReadShutters(TDibBase& image, const DICOMObject& dataSet, const std::string& name) {
  // CIRCULAR and RECTANGULAR are searched for independently, so a shape such as
  // RECTANGULAR\CIRCULAR adds both shutters with the same grey.
  const std::string shape = Text(dataSet, 0x0018, 0x1600);
  // The shutter's grey level is a P-value (0 black to 65535 white); the display's 8 bits
  // are its top byte, as dcmtk converts P-values without a display function.
  int grey = 0;
  if (const DatEl* value = dataSet.GetElement(0x0018, 0x1622); value && value->ValueSize() >= 2)
    grey = ValueUS(*value) >> 8;
  int made = 0;
  if (shape.find("CIRCULAR") != std::string::npos) {
    const DatEl* centre = dataSet.GetElement(0x0018, 0x1610);
    const DatEl* radius = dataSet.GetElement(0x0018, 0x1612);
    if (centre && radius)  // the centre is row\column
      if (TMeasureElement* e =
              AddCircleShutter(image, {double(ValueIS(*centre, 1)), double(ValueIS(*centre, 0))},
                               ValueIS(*radius), name)) {
        e->shutterGrey = grey;
        ++made;
      }
  }
  if (shape.find("RECTANGULAR") != std::string::npos) {
    const DatEl* l = dataSet.GetElement(0x0018, 0x1602);
    const DatEl* r = dataSet.GetElement(0x0018, 0x1604);
    const DatEl* u = dataSet.GetElement(0x0018, 0x1606);
    const DatEl* b = dataSet.GetElement(0x0018, 0x1608);
    if (l && r && u && b)
      if (TMeasureElement* e = AddRectShutter(image, {double(ValueIS(*l)), double(ValueIS(*u))},
                                              {double(ValueIS(*r)), double(ValueIS(*b))}, name)) {
        e->shutterGrey = grey;
        ++made;
      }
  }
  return made;
}

namespace {

// Returns left, top, right, bottom as 0-based edges, with right and bottom exclusive. Example: 1\1
// to 512\512, the turned 512\512 to 1\1, and 0\0 to 512\512 all give 0,0,512,512.
std::array<int, 4> NormalisedArea(const std::array<int, 4>& a) {
  // Corners are 1-based and both included; either may be the larger once the state turns
  // the image. States written by earlier versions of this program put the top left corner
  // at 0, which is read as 1.
  const int left = std::max(std::min(a[0], a[2]), 1) - 1;
  const int top = std::max(std::min(a[1], a[3]), 1) - 1;
  return {left, top, std::max(a[0], a[2]), std::max(a[1], a[3])};
}

}  // namespace

// Fills the display modules of object from ds, either on its own or from ReadPresentationState.
// The frame is built from rotation, flip and area before any annotation is read.
void ReadPresentationModules(TDibBase& object, const DICOMObject& ds) {
  const std::string name = Text(ds, 0x0008, 0x0018);
  if (const DatEl* shape = ds.GetElement(0x0018, 0x1600)) {
    // shutterShape is set whenever the element exists, even if no shutter is added.
    object.shutterShape = Trimmed(ValueAsString(*shape));
    ReadShutters(object, ds, name);
  }
  // Rotation, mirror and displayed area first: annotations in DISPLAY units are placed on them.
  if (const DatEl* flip = ds.GetElement(0x0070, 0x0041))
    object.horizontalFlip = Trimmed(ValueAsString(*flip)) == "Y" ? "Y" : "N";
  if (const DatEl* rotation = ds.GetElement(0x0070, 0x0042)) object.rotation = ValueUS(*rotation);
  bool haveArea = false;
  if (const DICOMObject* area = FirstItem(ds, 0x0070, 0x005A)) {
    const DatEl* tl = area->GetElement(0x0070, 0x0052);
    const DatEl* br = area->GetElement(0x0070, 0x0053);
    // Each corner needs two 4-byte values. If either is short, displayedArea keeps its previous
    // value while the size mode is still read.
    if (tl && br && tl->ValueSize() >= 8 && br->ValueSize() >= 8) {
      // Signed 32-bit values.
      object.displayedArea = {int(ValueUL(*tl, 0)), int(ValueUL(*tl, 1)), int(ValueUL(*br, 0)),
                              int(ValueUL(*br, 1))};
      haveArea = true;
    }
    object.displayedAreaMode = Text(*area, 0x0070, 0x0100);
  }
  DisplayFrame frame;
  frame.rotation = object.rotation;
  frame.horizontalFlip = object.horizontalFlip == "Y";
  // Without a displayed area the frame is the whole image; 512 columns and 256 rows give 0..512 x
  // 0..256.
  const std::array<int, 4> a = haveArea ? NormalisedArea(object.displayedArea)
                                        : std::array<int, 4>{0, 0, object.columns, object.rows};
  frame.left = a[0], frame.top = a[1], frame.right = a[2], frame.bottom = a[3];
  // A frame of zero or negative size becomes null. DISPLAY-unit objects are then skipped with a
  // log entry, while pixel-unit ones are still read.
  const DisplayFrame* placed =
      frame.right > frame.left && frame.bottom > frame.top ? &frame : nullptr;
  // Only the first annotation item is read. Its graphic layer is stored, and its text objects are
  // added before its graphic objects.
  if (const DICOMObject* annotation = FirstItem(ds, 0x0070, 0x0001)) {
    object.graphicLayer = Text(*annotation, 0x0070, 0x0002);
    if (const DatEl* texts = annotation->GetElement(0x0070, 0x0008); texts && texts->HasItems())
      for (std::size_t i = 0; const DICOMObject* item = ItemAt(*texts, i); ++i)
        ReadTextObject(object, *item, name, placed);
    if (const DatEl* graphics = annotation->GetElement(0x0070, 0x0009);
        graphics && graphics->HasItems())
      for (std::size_t i = 0; const DICOMObject* item = ItemAt(*graphics, i); ++i)
        ReadGraphicObject(object, *item, name, placed);
  }
  ReadCurves(object, ds, name);
  if (const DatEl* label = ds.GetElement(0x0070, 0x0080))
    object.contentLabel = Trimmed(ValueAsString(*label));
  // Only the first VOI LUT item is used; its window centre and width are kept as text.
  if (const DICOMObject* voi = FirstItem(ds, 0x0028, 0x3110)) {
    object.presetCenterText = Text(*voi, 0x0028, 0x1050);
    object.presetWidthText = Text(*voi, 0x0028, 0x1051);
  }
  if (const DatEl* shape = ds.GetElement(0x2050, 0x0020))
    object.presentationLutShape = Trimmed(ValueAsString(*shape));
}

// Reads the identifying attributes and the references of the first referenced series and its first
// image, then the display modules. The modality keeps only its first two characters.
void ReadPresentationState(TDibBase& state, const DICOMObject& ds) {
  state.modality = Text(ds, 0x0008, 0x0060).substr(0, 2);
  state.sopClassUid = Text(ds, 0x0008, 0x0016);
  state.sopInstanceUid = Text(ds, 0x0008, 0x0018);
  state.studyUid = Text(ds, 0x0020, 0x000D);
  state.seriesUid = Text(ds, 0x0020, 0x000E);
  state.patientName = Text(ds, 0x0010, 0x0010);
  state.patientId = Text(ds, 0x0010, 0x0020);
  if (const DICOMObject* series = FirstItem(ds, 0x0008, 0x1115)) {
    state.referencedSeriesUid = Text(*series, 0x0020, 0x000E);
    if (const DICOMObject* image = FirstItem(*series, 0x0008, 0x1140))
      state.referencedInstanceUid = Text(*image, 0x0008, 0x1155);
  }
  ReadPresentationModules(state, ds);
}

void InstallPresentationReaders() {
  // wholeState selects reading the identifiers and references as well as the modules, or the
  // modules alone.
  SetPresentationModuleReader([](TDibBase& object, const DICOMObject& ds, bool wholeState) {
    if (wholeState)
      ReadPresentationState(object, ds);
    else
      ReadPresentationModules(object, ds);
  });
}

// Returns false with error set when the codec throws, yields nothing, or the modality is not PR.
// state is changed only when true is returned.
bool LoadPresentationStateFile(const std::string& path, TDibBase& state, std::string& error) {
  DicomCodec codec;
  std::unique_ptr<DICOMObject> ds;
  try {
    // Exceptions from the codec become the error text. A null result without an exception is
    // reported with the codec's last error code.
    ds = codec.ReadFile(path, false);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  if (!ds) {
    error = "cannot be read as DICOM (code " + std::to_string(codec.LastError()) + ")";
    return false;
  }
  if (Text(*ds, 0x0008, 0x0060).substr(0, 2) != "PR") {
    error = "not a presentation state (modality is not PR)";
    return false;
  }
  state.fileName = path;
  ReadPresentationState(state, *ds);
  return true;
}

// The view holds what Clone returns for each non-null graphic of state; null entries are skipped.
PresentationStateView PresentationStateOf(const TDibBase& state) {
  PresentationStateView view;
  view.instanceUid = state.sopInstanceUid;
  for (const auto& g : state.Graphics())
    if (g.second) view.graphics.push_back(g.second->Clone());
  view.rotation = state.rotation;
  view.horizontalFlip = state.horizontalFlip == "Y";
  const std::array<int, 4> a = NormalisedArea(state.displayedArea);
  // An all-zero stored area means none was read. A non-zero one counts only if it has positive
  // width and height once normalised.
  view.hasDisplayedArea = state.displayedArea != std::array<int, 4>{} && a[2] > a[0] && a[3] > a[1];
  view.areaTopLeft = {double(a[0]), double(a[1])};
  view.areaBottomRight = {double(a[2]), double(a[3])};
  view.windowWidthText = state.presetWidthText;
  view.windowCenterText = state.presetCenterText;
  // Only the INVERSE shape is carried over; any other shape leaves inverse false.
  view.inverse = state.presentationLutShape == "INVERSE";
  return view;
}

// In order, clears the presentation, drops the pixel map, reloads the image from its file at its
// current frame, and resets the orientation to identity.
void RemovePresentation(TDibBase& image) {
  image.ResetPresentation();
  image.pixelMap.reset();
  image.Load(image.fileName, image.frameIndex, true);
  image.orientation = Matrix4::Identity();
}

}  // namespace lumora
