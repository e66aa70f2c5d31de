// The kinds of graphic element, by the numbers presentation states and the element list
// use (0, 2, 12, 13 and 14 are free).
#pragma once

#include <cstdint>
#include <string_view>

namespace lumora {

enum GraphicKind : std::uint32_t {
  kDistance = 1,
  kText = 3,
  kAngle = 4,
  kCrossAngle = 5,
  kRectShutter = 6,
  kCircleShutter = 7,
  kPolyline = 8,
  kVerticalCrossLine = 9,
  kHorizontalCrossLine = 10,
  kPelvic = 11,
  kRectRoi = 15,
  kEllipseRoi = 16,
  kRectangle = 17,
  kOpenSpline = 18,
  kCursor = 19,
  kArrow = 20,
  kEllipse = 21,
  kBaseLine = 22,
  kCircle = 23,
  kClosedSpline = 24,
  kPelvisHeight = 25,
  kCobb = 26,
  kGoniometry = 27,
  kSplineRoi = 28,
};

// The element families: kinds that share geometry, hit test, editing and drawing.
enum class GraphicFamily { kLine, kText, kAngle, kBox, kCircle, kPointList, kPelvic, kSegments };

struct GraphicKindInfo {
  GraphicKind kind;
  std::string_view name;         // as the code names it
  std::string_view privateCode;  // the graphic type a presentation state stores; empty: none
  GraphicFamily family;
  int pointsUsed;  // how many of pts[] carry the geometry
};

// The entry of a kind, or nullptr for an unused number.
const GraphicKindInfo* FindGraphicKind(std::uint32_t kind);
// The kind a presentation state's private type names, or nullptr.
const GraphicKindInfo* FindGraphicKind(std::string_view privateCode);

}  // namespace lumora
