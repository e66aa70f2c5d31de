// The factories of graphic elements: each builds an element, fills its geometry by the
// rules of its kind, appends it to the image's list and returns it (the image owns it), or
// returns nullptr when the image refuses it. `name` is the presentation state the element
// comes from, empty for elements the user draws.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "measure/MeasureElement.h"

namespace lumora {

class TDibBase;

// An element of any kind with empty geometry, not yet in a list; nullptr for an unused
// kind number. For readers that fill the fields themselves.
std::unique_ptr<TMeasureElement> MakeGraphicElement(TDibBase* image, std::uint32_t kind,
                                                    std::string name = {});

TLineElement* AddDistance(TDibBase& image, PointD p0, PointD p1, std::string name = {});
TLineElement* AddBaseLine(TDibBase& image, PointD p0, PointD p1, std::string name = {});
TLineElement* AddArrow(TDibBase& image, PointD tip, PointD tail, std::string name = {});
TLineElement* AddPelvisHeight(TDibBase& image, PointD p0, PointD p1, std::string name = {});
TLineElement* AddCursor(TDibBase& image, PointD p, std::string name = {});
// From top to bottom (or left to right) over the whole image as loaded.
TLineElement* AddVerticalCrossLine(TDibBase& image, double x, std::string name = {});
TLineElement* AddHorizontalCrossLine(TDibBase& image, double y, std::string name = {});
TTextElement* AddText(TDibBase& image, int x, int y, const std::string& text,
                      std::string name = {});

// Refused when an arm (a line) has zero length.
TAngleElement* AddAngle(TDibBase& image, PointD vertex, PointD a, PointD b, std::string name = {});
TAngleElement* AddCrossAngle(TDibBase& image, PointD p0, PointD p1, PointD p2, PointD p3,
                             std::string name = {});

// Boxes from two opposite corners, stored sorted.
TBoxElement* AddRectRoi(TDibBase& image, PointD p0, PointD p1, std::string name = {});
TBoxElement* AddEllipseRoi(TDibBase& image, PointD p0, PointD p1, std::string name = {});
TBoxElement* AddRectangle(TDibBase& image, PointD p0, PointD p1, std::string name = {});
TBoxElement* AddEllipse(TDibBase& image, PointD p0, PointD p1, std::string name = {});
// Ellipses from four points on them: the box of their coordinates, truncated to whole pixels.
TBoxElement* AddEllipseRoiAround(TDibBase& image, const std::array<PointD, 4>& p,
                                 std::string name = {});
TBoxElement* AddEllipseAround(TDibBase& image, const std::array<PointD, 4>& p,
                              std::string name = {});
// One rectangular and one circular shutter per image: a second one is refused.
TBoxElement* AddRectShutter(TDibBase& image, PointD p0, PointD p1, std::string name = {});
TCircleElement* AddCircleShutter(TDibBase& image, PointD centre, int radius, std::string name = {});
TCircleElement* AddCircle(TDibBase& image, PointD centre, PointD onCircle, std::string name = {});

TPointListElement* AddPolyline(TDibBase& image, const std::vector<PointD>& points,
                               std::string name = {});
TPointListElement* AddOpenSpline(TDibBase& image, const std::vector<PointD>& points,
                                 std::string name = {});
TPointListElement* AddClosedSpline(TDibBase& image, const std::vector<PointD>& points,
                                   std::string name = {});
// The polygon region tool starts one with its first point and adds the others with AddPoint.
TPointListElement* AddSplineRoi(TDibBase& image, const std::vector<PointD>& points,
                                std::string name = {});

// Pelvic measure from six points: the line points 0 and 1, the centres 2 and 3, and the
// radii as the heights of points 4 and 5 over point 3.
TPelvicElement* AddPelvic(TDibBase& image, const std::array<PointD, 6>& p, std::string name = {});
// From the line points, the circle centres and their radii; centres at or left of / above
// the image's edge stand for "no circles": two 40-pixel circles under the line are made.
TPelvicElement* AddPelvic(TDibBase& image, PointD line0, PointD line1, PointD centre0,
                          PointD centre1, double radius1, double radius2, std::string name = {});

// Consecutive pairs of points become segments (an odd last point is left out); Cobb keeps
// them sorted by the height of their middles, goniometry in the order given.
TSegmentElement* AddCobb(TDibBase& image, const std::vector<PointD>& points, std::string name = {});
TSegmentElement* AddGoniometry(TDibBase& image, const std::vector<PointD>& points,
                               std::string name = {});

}  // namespace lumora
