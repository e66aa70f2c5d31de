/*
 * Maps kind numbers, and the private codes of presentation states, to one static table. For each
 * kind the table gives its name, its family and how many of pts[] its geometry uses. Both lookups
 * scan the table in order and return the first match. Kinds that no presentation state names carry
 * an empty code.
 */
#include "measure/GraphicKind.h"

namespace lumora {

namespace {

using F = GraphicFamily;
// pointsUsed is 0 for the point-list and segment kinds, whose geometry lies in the points or
// segments vectors. Pelvic uses 4, for its line ends and two centres.
constexpr GraphicKindInfo kKinds[] = {
    {kDistance, "Distance", "LINE", F::kLine, 2},
    {kText, "Text", "", F::kText, 1},
    {kAngle, "Angle", "ANGLE", F::kAngle, 3},
    {kCrossAngle, "CrossAngle", "CROSSLINE", F::kAngle, 4},
    {kRectShutter, "RectShutter", "", F::kBox, 2},
    {kCircleShutter, "CircleShutter", "", F::kCircle, 1},
    {kPolyline, "Polyline", "", F::kPointList, 0},
    {kVerticalCrossLine, "VerticalCrossLine", "", F::kLine, 2},
    {kHorizontalCrossLine, "HorizontalCrossLine", "", F::kLine, 2},
    {kPelvic, "Pelvic", "PELVIC_MEASURE", F::kPelvic, 4},
    {kRectRoi, "RectRoi", "RECTANGLE", F::kBox, 2},
    {kEllipseRoi, "EllipseRoi", "ELLIPSE", F::kBox, 2},
    {kRectangle, "Rectangle", "BASE_RECTANGLE", F::kBox, 2},
    {kOpenSpline, "OpenSpline", "BEZIER", F::kPointList, 0},
    {kCursor, "Cursor", "CURSOR", F::kLine, 1},
    {kArrow, "Arrow", "ARROW", F::kLine, 2},
    {kEllipse, "Ellipse", "BASE_ELLIPSE", F::kBox, 2},
    {kBaseLine, "BaseLine", "BASE_LINE", F::kLine, 2},
    {kCircle, "Circle", "", F::kCircle, 1},
    {kClosedSpline, "ClosedSpline", "BASE_FHROI", F::kPointList, 0},
    {kPelvisHeight, "PelvisHeight", "PELVIS_MEASURE", F::kLine, 2},
    {kCobb, "Cobb", "COBB_ANGLE", F::kSegments, 0},
    {kGoniometry, "Goniometry", "GONOMETRY", F::kSegments, 0},
    {kSplineRoi, "SplineRoi", "FHROI", F::kPointList, 0},
};

}  // namespace

const GraphicKindInfo* FindGraphicKind(std::uint32_t kind) {
  for (const GraphicKindInfo& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

const GraphicKindInfo* FindGraphicKind(std::string_view privateCode) {
  // An empty code is refused first; otherwise it would match Text, the first entry with an empty
  // code.
  if (privateCode.empty()) return nullptr;
  for (const GraphicKindInfo& k : kKinds)
    if (k.privateCode == privateCode) return &k;
  return nullptr;
}

}  // namespace lumora
