/*
 * Implements the behaviour every measurement element shares: binding to an image and taking an
 * ordinal, hit testing with the snap tolerance, moving the grabbed handle, and filling the point,
 * segment and text lists. Drawing builds a TGraphicCanvas from the current measure options and
 * hands it to the family's Paint. Hit and Move also come from the family subclass.
 */
#include "measure/MeasureElement.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "image/DibBase.h"
#include "measure/Canvas.h"

namespace lumora {

TMeasureElement::TMeasureElement(TDibBase* img, std::string elementName, GraphicKind k)
    : kind(k), name(std::move(elementName)) {
  AttachTo(img);
}

void TMeasureElement::AttachTo(TDibBase* img) {
  image = img;
  // The ordinal is one more than the elements of this kind the image already counts, so it is
  // taken before the element joins the list. Attaching again recounts it.
  ordinal = img ? img->CountGraphElements(int(kind)) + 1 : 1;
}

const GraphicKindInfo& TMeasureElement::Info() const {
  // A kind missing from the table gets a line-family entry that uses no points, so callers need no
  // null check.
  static const GraphicKindInfo kUnknown{GraphicKind(0), "", "", GraphicFamily::kLine, 0};
  const GraphicKindInfo* info = FindGraphicKind(kind);
  return info ? *info : kUnknown;
}

void TMeasureElement::Draw(Bitmap24& bitmap, const ViewMapping& view) {
  TGraphicCanvas canvas(bitmap, CurrentMeasureOptions());
  Paint(canvas, view);
}

std::unique_ptr<TGraphSurface> TMeasureElement::OpenSurface(Bitmap24& bitmap) const {
  return std::make_unique<TGraphicCanvas>(bitmap, CurrentMeasureOptions());
}

bool TMeasureElement::DrawOn(TGraphSurface& surface, const ViewMapping& view) {
  // A surface of another type fails the cast, and the element then draws nothing and returns
  // false.
  auto* canvas = dynamic_cast<TGraphicCanvas*>(&surface);
  if (!canvas) return false;
  Paint(*canvas, view);
  return true;
}

bool TMeasureElement::HitTest(double x, double y, int) {
  // Cleared first so that a miss leaves the element unselected; Hit selects it only through Take.
  selected = false;
  Hit(x, y, SnapTolerance(CurrentMeasureOptions()));
  return selected;
}

void TMeasureElement::HitPoints(const PointD* p, int n, double x, double y, double s, int first) {
  for (int i = 0; i < n; ++i)
    if (std::fabs(p[i].x - x) < s && std::fabs(p[i].y - y) < s) Take(first + i);
}

void TMeasureElement::MoveHandle(double x, double y) {
  if (selected) Move({x, y});
}

void TMeasureElement::AddPoint(double x, double y) {
  points.push_back({x, y});
  // A new point makes any earlier statistics stale until ComputeStatistics runs again.
  statsValid = false;
}

void TMeasureElement::AddSegment(PointD p, PointD q) {
  segments.push_back({p, q});
}

void TMeasureElement::InsertSegmentSorted(PointD p, PointD q) {
  const Segment s{p, q};
  const auto at = std::find_if(segments.begin(), segments.end(),
                               [&](const Segment& t) { return t.Mid().y >= s.Mid().y; });
  segments.insert(at, s);
}

void TMeasureElement::SetText(const std::string& text) {
  lines.assign(1, std::string());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A final backslash stays as text. For example, "a\b" gives "a" and "b", while "a\" stays one
    // line "a\"; empty text gives one empty line.
    if (text[i] == '\\' && i + 1 < text.size())
      lines.emplace_back();
    else
      lines.back() += text[i];
  }
}

double TMeasureElement::Spacing1() const {
  // A zero or negative spacing counts as 1, so lengths fall back to pixels.
  return image && image->spacing1 > 0 ? image->spacing1 : 1.0;
}

double TMeasureElement::Spacing2() const {
  return image && image->spacing2 > 0 ? image->spacing2 : 1.0;
}

std::string TMeasureElement::Unit() const {
  // The fallback unit keeps its leading space, so labels read "2.50 pixel".
  return image && !image->spacingUnit.empty() ? image->spacingUnit : std::string(" pixel");
}

double TMeasureElement::Factor() const {
  // The length factor depends on the image's modality and the current measure options; without an
  // image it is 1.
  return image ? LengthFactor(image->modality, CurrentMeasureOptions()) : 1.0;
}

}  // namespace lumora
