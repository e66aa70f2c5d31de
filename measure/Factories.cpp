/*
 * Creates measurement elements and hands them to the image. Each Add function builds an element of
 * one kind, sets its points and fields, passes it to the image through AddGraphElement and returns
 * a raw pointer to it. Inputs an Add function rejects return nullptr before anything is created or
 * appended. MakeGraphicElement instead turns a stored kind number into an empty element of its
 * family's class and returns it without attaching it to the image.
 */
#include "measure/Factories.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "image/DibBase.h"

namespace lumora {

namespace {

// The raw pointer is read before the move, since the unique_ptr is empty afterwards.
template <typename E>
E* Append(TDibBase& image, std::unique_ptr<E> element) {
  E* raw = element.get();
  image.AddGraphElement(std::move(element));
  return raw;
}

// The constructors take the image's address, then the name, then the kind.
template <typename E>
std::unique_ptr<E> New(TDibBase& image, GraphicKind kind, std::string name) {
  return std::make_unique<E>(&image, std::move(name), kind);
}

// Only pts[0] and pts[1] are set; every other field keeps what the constructor gave it.
template <typename E>
E* TwoPoints(TDibBase& image, GraphicKind kind, PointD p0, PointD p1, std::string name) {
  auto e = New<E>(image, kind, std::move(name));
  e->pts[0] = p0;
  e->pts[1] = p1;
  return Append(image, std::move(e));
}

// Sorted so that pts[0] holds both smaller coordinates: (8, 2) and (3, 6) become (3, 2) and (8,
// 6).
TBoxElement* SortedBox(TDibBase& image, GraphicKind kind, PointD p0, PointD p1, std::string name) {
  return TwoPoints<TBoxElement>(image, kind, {std::min(p0.x, p1.x), std::min(p0.y, p1.y)},
                                {std::max(p0.x, p1.x), std::max(p0.y, p1.y)}, std::move(name));
}

// The bounding box of the four points, truncated toward zero: (1.7, 2.2), (4.9, 0.5), (3.1, 5.8),
// (0.4, 3.3) give lo (0.4, 0.5) and hi (4.9, 5.8), stored as (0, 0) and (4, 5).
TBoxElement* BoxOfFour(TDibBase& image, GraphicKind kind, const std::array<PointD, 4>& p,
                       std::string name) {
  PointD lo = p[0], hi = p[0];
  for (const PointD& q : p) {
    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
  }
  return TwoPoints<TBoxElement>(image, kind, {std::trunc(lo.x), std::trunc(lo.y)},
                                {std::trunc(hi.x), std::trunc(hi.y)}, std::move(name));
}

// The points are copied into the element as given, in order.
TPointListElement* PointList(TDibBase& image, GraphicKind kind, const std::vector<PointD>& points,
                             std::string name) {
  auto e = New<TPointListElement>(image, kind, std::move(name));
  e->points = points;
  return Append(image, std::move(e));
}

// The width and height of the image as loaded (rotations swap the current ones).
std::pair<int, int> LoadSize(const TDibBase& image) {
  // An orientation whose At(0, 0) has magnitude below 0.5 counts as a quarter turn, so rows and
  // columns are swapped back: 512 columns by 256 rows, turned, give (256, 512).
  const bool turned = std::fabs(image.orientation.At(0, 0)) < 0.5;
  return turned ? std::pair{image.rows, image.columns} : std::pair{image.columns, image.rows};
}

using Maker = std::unique_ptr<TMeasureElement> (*)(TDibBase*, GraphicKind, std::string);
// One instantiation per family, all with the Maker signature, so that they fit one table.
template <typename E>
std::unique_ptr<TMeasureElement> Make(TDibBase* image, GraphicKind kind, std::string name) {
  return std::make_unique<E>(image, std::move(name), kind);
}

struct FamilyMaker {
  GraphicFamily family;
  Maker make;
};
// Searched in order; a family missing here makes MakeGraphicElement return nullptr.
constexpr FamilyMaker kMakers[] = {
    {GraphicFamily::kLine, Make<TLineElement>},
    {GraphicFamily::kText, Make<TTextElement>},
    {GraphicFamily::kAngle, Make<TAngleElement>},
    {GraphicFamily::kBox, Make<TBoxElement>},
    {GraphicFamily::kCircle, Make<TCircleElement>},
    {GraphicFamily::kPointList, Make<TPointListElement>},
    {GraphicFamily::kPelvic, Make<TPelvicElement>},
    {GraphicFamily::kSegments, Make<TSegmentElement>},
};

}  // namespace

// Unknown kind numbers give nullptr. The element gets info->kind, not the raw number, and is not
// appended to the image.
std::unique_ptr<TMeasureElement> MakeGraphicElement(TDibBase* image, std::uint32_t kind,
                                                    std::string name) {
  const GraphicKindInfo* info = FindGraphicKind(kind);
  if (!info) return nullptr;
  for (const FamilyMaker& m : kMakers)
    if (m.family == info->family) return m.make(image, info->kind, std::move(name));
  return nullptr;
}

TLineElement* AddDistance(TDibBase& image, PointD p0, PointD p1, std::string name) {
  return TwoPoints<TLineElement>(image, kDistance, p0, p1, std::move(name));
}

TLineElement* AddBaseLine(TDibBase& image, PointD p0, PointD p1, std::string name) {
  return TwoPoints<TLineElement>(image, kBaseLine, p0, p1, std::move(name));
}

TLineElement* AddArrow(TDibBase& image, PointD tip, PointD tail, std::string name) {
  return TwoPoints<TLineElement>(image, kArrow, tip, tail, std::move(name));
}

TLineElement* AddPelvisHeight(TDibBase& image, PointD p0, PointD p1, std::string name) {
  return TwoPoints<TLineElement>(image, kPelvisHeight, p0, p1, std::move(name));
}

// The second point is left as PointD{}.
TLineElement* AddCursor(TDibBase& image, PointD p, std::string name) {
  return TwoPoints<TLineElement>(image, kCursor, p, {}, std::move(name));
}

// The line runs from y = 0 to the image's height as loaded, at the given x.
TLineElement* AddVerticalCrossLine(TDibBase& image, double x, std::string name) {
  return TwoPoints<TLineElement>(image, kVerticalCrossLine, {x, 0},
                                 {x, double(LoadSize(image).second)}, std::move(name));
}

TLineElement* AddHorizontalCrossLine(TDibBase& image, double y, std::string name) {
  return TwoPoints<TLineElement>(image, kHorizontalCrossLine, {0, y},
                                 {double(LoadSize(image).first), y}, std::move(name));
}

// The integer position becomes pts[0] before the text is set.
TTextElement* AddText(TDibBase& image, int x, int y, const std::string& text, std::string name) {
  auto e = New<TTextElement>(image, kText, std::move(name));
  e->pts[0] = {double(x), double(y)};
  e->SetText(text);
  return Append(image, std::move(e));
}

// A zero-length arm is refused. pts[0] is the vertex, as Value's ArmAngle(pts[0], pts[1], pts[2])
// reads it.
TAngleElement* AddAngle(TDibBase& image, PointD vertex, PointD a, PointD b, std::string name) {
  if (SamePoint(vertex, a) || SamePoint(vertex, b)) return nullptr;
  auto e = New<TAngleElement>(image, kAngle, std::move(name));
  e->pts[0] = vertex;
  e->pts[1] = a;
  e->pts[2] = b;
  return Append(image, std::move(e));
}

// Two lines, p0-p1 and p2-p3, each of which must have length.
TAngleElement* AddCrossAngle(TDibBase& image, PointD p0, PointD p1, PointD p2, PointD p3,
                             std::string name) {
  if (SamePoint(p0, p1) || SamePoint(p2, p3)) return nullptr;
  auto e = New<TAngleElement>(image, kCrossAngle, std::move(name));
  e->pts = {p0, p1, p2, p3};
  return Append(image, std::move(e));
}

// The regions and the plain boxes all go through SortedBox.
TBoxElement* AddRectRoi(TDibBase& image, PointD p0, PointD p1, std::string name) {
  return SortedBox(image, kRectRoi, p0, p1, std::move(name));
}

TBoxElement* AddEllipseRoi(TDibBase& image, PointD p0, PointD p1, std::string name) {
  return SortedBox(image, kEllipseRoi, p0, p1, std::move(name));
}

TBoxElement* AddRectangle(TDibBase& image, PointD p0, PointD p1, std::string name) {
  return SortedBox(image, kRectangle, p0, p1, std::move(name));
}

TBoxElement* AddEllipse(TDibBase& image, PointD p0, PointD p1, std::string name) {
  return SortedBox(image, kEllipse, p0, p1, std::move(name));
}

TBoxElement* AddEllipseRoiAround(TDibBase& image, const std::array<PointD, 4>& p,
                                 std::string name) {
  return BoxOfFour(image, kEllipseRoi, p, std::move(name));
}

TBoxElement* AddEllipseAround(TDibBase& image, const std::array<PointD, 4>& p, std::string name) {
  return BoxOfFour(image, kEllipse, p, std::move(name));
}

TBoxElement* AddRectShutter(TDibBase& image, PointD p0, PointD p1, std::string name) {
  // One rectangular shutter per image: a second request returns nullptr.
  if (image.CountGraphElements(kRectShutter) > 0) return nullptr;
  return SortedBox(image, kRectShutter, p0, p1, std::move(name));
}

TCircleElement* AddCircleShutter(TDibBase& image, PointD centre, int radius, std::string name) {
  // As with the rectangle, at most one circular shutter; the integer radius is stored as given.
  if (image.CountGraphElements(kCircleShutter) > 0) return nullptr;
  auto e = New<TCircleElement>(image, kCircleShutter, std::move(name));
  e->pts[0] = centre;
  e->radius = radius;
  return Append(image, std::move(e));
}

TCircleElement* AddCircle(TDibBase& image, PointD centre, PointD onCircle, std::string name) {
  auto e = New<TCircleElement>(image, kCircle, std::move(name));
  e->pts[0] = centre;
  // The radius is the distance from the centre to onCircle: (0, 0) and (3, 4) give 5.
  e->radius = std::hypot(onCircle.x - centre.x, onCircle.y - centre.y);
  return Append(image, std::move(e));
}

TPointListElement* AddPolyline(TDibBase& image, const std::vector<PointD>& points,
                               std::string name) {
  return PointList(image, kPolyline, points, std::move(name));
}

TPointListElement* AddOpenSpline(TDibBase& image, const std::vector<PointD>& points,
                                 std::string name) {
  return PointList(image, kOpenSpline, points, std::move(name));
}

TPointListElement* AddClosedSpline(TDibBase& image, const std::vector<PointD>& points,
                                   std::string name) {
  return PointList(image, kClosedSpline, points, std::move(name));
}

TPointListElement* AddSplineRoi(TDibBase& image, const std::vector<PointD>& points,
                                std::string name) {
  return PointList(image, kSplineRoi, points, std::move(name));
}

// Four points are stored; the radii are the vertical offsets of p[4] and p[5] from p[3]. With
// p[3].y = 100 and p[4].y = 130, radius1 is 30.
TPelvicElement* AddPelvic(TDibBase& image, const std::array<PointD, 6>& p, std::string name) {
  auto e = New<TPelvicElement>(image, kPelvic, std::move(name));
  e->pts = {p[0], p[1], p[2], p[3]};
  e->radius1 = p[4].y - p[3].y;
  e->radius2 = p[5].y - p[3].y;
  return Append(image, std::move(e));
}

TPelvicElement* AddPelvic(TDibBase& image, PointD line0, PointD line1, PointD centre0,
                          PointD centre1, double radius1, double radius2, std::string name) {
  auto e = New<TPelvicElement>(image, kPelvic, std::move(name));
  // A centre coordinate that is zero or negative makes both centres count as unset. The line is
  // then sorted and both centres are placed 40 below its lower end, with radii 40: a line (10,
  // 50)-(60, 20) gives lo (10, 20), hi (60, 50) and centres (60, 90).
  if (centre0.x <= 0 || centre0.y <= 0 || centre1.x <= 0 || centre1.y <= 0) {
    const PointD lo{std::min(line0.x, line1.x), std::min(line0.y, line1.y)};
    const PointD hi{std::max(line0.x, line1.x), std::max(line0.y, line1.y)};
    const PointD below{hi.x, hi.y + 40};
    e->pts = {lo, hi, below, below};
    e->radius1 = e->radius2 = 40;
  } else {
    e->pts = {line0, line1, centre0, centre1};
    e->radius1 = radius1;
    e->radius2 = radius2;
  }
  return Append(image, std::move(e));
}

TSegmentElement* AddCobb(TDibBase& image, const std::vector<PointD>& points, std::string name) {
  auto e = New<TSegmentElement>(image, kCobb, std::move(name));
  // The points are taken in pairs, and an odd last point is ignored. The test i + 1 < size cannot
  // wrap on an empty vector.
  for (std::size_t i = 0; i + 1 < points.size(); i += 2)
    e->InsertSegmentSorted(points[i], points[i + 1]);
  return Append(image, std::move(e));
}

TSegmentElement* AddGoniometry(TDibBase& image, const std::vector<PointD>& points,
                               std::string name) {
  auto e = New<TSegmentElement>(image, kGoniometry, std::move(name));
  // Unlike Cobb, each pair goes through AddSegment rather than InsertSegmentSorted.
  for (std::size_t i = 0; i + 1 < points.size(); i += 2) e->AddSegment(points[i], points[i + 1]);
  return Append(image, std::move(e));
}

}  // namespace lumora
