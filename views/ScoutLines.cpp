#include "views/ScoutLines.h"

#include <cmath>
#include <cstdlib>

#include "image/DibBase.h"

namespace lumora {

namespace {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, float k) {
  return {a.x * k, a.y * k, a.z * k};
}
float Dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Cross(Vec3 r, Vec3 c) {
  return {r.y * c.z - r.z * c.y, r.z * c.x - r.x * c.z, r.x * c.y - r.y * c.x};
}

// One image plane: origin, row and column directions, spacing along each (spacing 1 along
// the row direction, between columns; spacing 2 along the column direction, between rows).
struct Plane {
  Vec3 origin, row, column;
  float spacing1 = 0, spacing2 = 0;
};

// Position and orientation texts are plain decimal strings: a blank (as a padded DS value
// would carry inside the text) or any other character makes the text unusable.
bool OnlyNumberCharacters(const std::string& text) {
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' ||
                    c == 'E' || c == '\\';
    if (!ok) return false;
  }
  return true;
}

// The first `count` backslash-separated numbers of `text`; each field must be one whole
// number (a spacing may carry the blanks of its padding).
bool ReadNumbers(const std::string& text, std::size_t count, float* out) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (at > text.size()) return false;
    const std::size_t end = std::min(text.find('\\', at), text.size());
    std::string field = text.substr(at, end - at);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    char* stop = nullptr;
    const float v = std::strtof(field.c_str(), &stop);
    if (field.empty() || *stop != '\0' || !std::isfinite(v)) return false;
    out[i] = v;
    at = end + 1;
  }
  return true;
}

std::size_t Backslashes(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\\';
  return n;
}

bool ReadPlane(const std::string& position, const std::string& orientation,
               const std::string& spacing, Plane& plane) {
  if (Backslashes(position) < 2 || !OnlyNumberCharacters(position)) return false;
  if (Backslashes(orientation) < 5 || !OnlyNumberCharacters(orientation)) return false;
  float p[3], o[6], s[2];
  if (!ReadNumbers(position, 3, p) || !ReadNumbers(orientation, 6, o) ||
      !ReadNumbers(spacing, 2, s))
    return false;
  if (s[0] == 0 || s[1] == 0) return false;
  plane.origin = {p[0], p[1], p[2]};
  plane.row = {o[0], o[1], o[2]};
  plane.column = {o[3], o[4], o[5]};
  plane.spacing1 = s[1];
  plane.spacing2 = s[0];
  return true;
}

// An edge from `a` to `b` crosses the scout plane usefully when the signed distances of its
// ends differ by at least a whole millimetre.
bool Rises(float wa, float wb) {
  return std::trunc(wa - wb) != 0;
}

}  // namespace

bool CsliceProcessing::Setup(const std::string& scoutPosition, const std::string& scoutOrientation,
                             const std::string& scoutSpacing, int scoutWidth, int scoutHeight,
                             const std::string& slicePosition, const std::string& sliceOrientation,
                             const std::string& sliceSpacing, int sliceRows, int sliceColumns) {
  line_ = {};
  Plane scout, slice;
  if (!ReadPlane(scoutPosition, scoutOrientation, scoutSpacing, scout) ||
      !ReadPlane(slicePosition, sliceOrientation, sliceSpacing, slice))
    return false;
  if (scoutWidth == 0 || scoutHeight == 0 || sliceRows == 0 || sliceColumns == 0) return false;

  const Vec3 normal = Cross(scout.row, scout.column);
  const float extentR = float(sliceColumns) * slice.spacing1;
  const float extentC = float(sliceRows) * slice.spacing2;

  // The slice's corners, in the scout's axes (u along its rows, v along its columns, w the
  // signed distance from its plane).
  const Vec3 k0 = slice.origin;
  const Vec3 k1 = k0 + slice.row * extentR;
  const Vec3 k2 = k1 + slice.column * extentC;
  const Vec3 k3 = k0 + slice.column * extentC;
  struct Uvw {
    float u, v, w;
  };
  auto project = [&](Vec3 k) {
    const Vec3 d = k - scout.origin;
    return Uvw{Dot(d, scout.row), Dot(d, scout.column), Dot(d, normal)};
  };
  const Uvw c[4] = {project(k0), project(k1), project(k2), project(k3)};
  // Where the line through corners a and b meets w = 0.
  auto meet = [](const Uvw& a, const Uvw& b) {
    const float t = a.w / (b.w - a.w);
    return std::pair<float, float>{a.u - (b.u - a.u) * t, a.v - (b.v - a.v) * t};
  };

  std::pair<float, float> first{0, 0}, second{0, 0};
  bool found = false;
  if (Rises(c[0].w, c[3].w)) {
    first = meet(c[0], c[3]);
    found = true;
  } else if (Rises(c[0].w, c[1].w)) {
    first = meet(c[0], c[1]);
    found = true;
  }
  if (Rises(c[1].w, c[2].w))
    second = meet(c[1], c[2]);
  else if (Rises(c[2].w, c[3].w))
    second = meet(c[3], c[2]);
  if (!found) return false;

  auto pixel = [](float mm, float spacing) { return int(std::trunc(mm / spacing + 0.5f)); };
  line_ = {pixel(first.first, scout.spacing1), pixel(first.second, scout.spacing2),
           pixel(second.first, scout.spacing1), pixel(second.second, scout.spacing2)};
  return true;
}

std::optional<ScoutLine> SliceCuttingLine(const TDibBase& scout, const TDibBase* slice,
                                          PixelDuplication duplication) {
  if (!slice || !slice->pixelMap || !scout.pixelMap) return std::nullopt;
  const std::string* texts[] = {&slice->imagePosition,   &slice->imageOrientation,
                                &slice->spacingText,     &scout.imagePosition,
                                &scout.imageOrientation, &scout.spacingText};
  for (const std::string* t : texts)
    if (t->empty()) return std::nullopt;
  CsliceProcessing geometry;
  if (!geometry.Setup(scout.imagePosition, scout.imageOrientation, scout.spacingText,
                      scout.pixelMap->Width(), scout.pixelMap->Height(), slice->imagePosition,
                      slice->imageOrientation, slice->spacingText, slice->rows, slice->columns))
    return std::nullopt;
  ScoutLine line = geometry.CuttingLine();
  if ((scout.modality == "MR" && duplication.mr) || (scout.modality == "CT" && duplication.ct))
    line = {line.x1 * 2, line.y1 * 2, line.x2 * 2, line.y2 * 2};
  return line;
}

std::pair<int, int> FirstAndLastRows(const std::vector<SeriesSlice>& series) {
  const int firstRow = series.empty() ? 0 : series.front().row;
  int largest = 0, largestRow = firstRow;
  int smallest = 65535, smallestRow = firstRow;
  for (const SeriesSlice& s : series) {
    if (s.instanceNumber > largest) {
      largest = s.instanceNumber;
      largestRow = s.row;
    }
    if (s.instanceNumber < smallest) {
      smallest = s.instanceNumber;
      smallestRow = s.row;
    }
  }
  return {largestRow, smallestRow};
}

int NearestSliceRow(const std::vector<SeriesSlice>& series, double x, double y) {
  double best = 1024.0;
  int bestRow = 0;
  for (const SeriesSlice& s : series) {
    if (!s.line) continue;
    const double dx = s.line->x2 - s.line->x1, dy = s.line->y2 - s.line->y1;
    const double base = std::hypot(dx, dy);
    if (!(base > 0)) continue;
    // Twice the triangle's area over its base: the distance to the line through both ends.
    const double d = std::abs(dx * (y - s.line->y1) - dy * (x - s.line->x1)) / base;
    if (d < best) {
      best = d;
      bestRow = s.row;
    }
  }
  return bestRow;
}

}  // namespace lumora
