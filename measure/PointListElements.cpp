// Elements over a list of points: the open polyline, the open and closed splines, and the
// closed-curve region with its statistics.
#include "image/DibBase.h"
#include "measure/Canvas.h"
#include "measure/MeasureElement.h"

namespace lumora {

std::unique_ptr<TGraphElement> TPointListElement::Clone() const {
  return std::make_unique<TPointListElement>(*this);
}

// Only a spline region whose image has a pixel map with pixels gets statistics. Otherwise it
// returns with statsValid unchanged, so each later Paint tries again. Values are read through the
// image's orientation, so turning the image leaves them as they are.
void TPointListElement::ComputeStatistics() {
  const TPixelMap* pixels = kind == kSplineRoi && image ? image->Pixels() : nullptr;
  if (!pixels || !pixels->HasPixels()) return;
  statistics = ClosedCurveStatistics(LoadGrid(*pixels, image->orientation), points);
  statsValid = true;
}

double TPointListElement::Area() const {
  return ClosedCurveArea(statistics, Spacing1(), Spacing2());
}

std::vector<std::string> TPointListElement::StatisticsLabel() const {
  return StatisticsLines(statistics, Area(), Unit(), CurrentMeasureOptions());
}

void TPointListElement::Hit(double x, double y, double s) {
  HitPoints(points.data(), int(points.size()), x, y, s);
}

// A handle of -1, or one past the last point, moves nothing. Moving a point of a region marks its
// statistics stale, and the next Paint recomputes them.
void TPointListElement::Move(PointD p) {
  if (handle < 0 || handle >= int(points.size())) return;
  points[std::size_t(handle)] = p;
  if (kind == kSplineRoi) statsValid = false;
}

void TPointListElement::Paint(TGraphicCanvas& canvas, const ViewMapping& view) {
  if (points.empty()) return;
  std::vector<PointD>& q = canvas.Scratch();
  q.clear();
  for (const PointD& p : points) q.push_back(view.ToScreen(p.x, p.y));
  if (kind == kPolyline) {
    for (std::size_t i = 1; i < q.size(); ++i) canvas.Line(q[i - 1], q[i], selected, true);
    return;
  }
  // Every kind but the open spline is drawn closed.
  canvas.Spline(q, kind != kOpenSpline, selected, true);
  if (kind != kSplineRoi) return;
  if (!statsValid) ComputeStatistics();
  // The label hangs at the last point on screen and is hidden while the element is selected.
  if (!selected && statsValid) canvas.StatisticsLabel(q.back(), StatisticsLabel());
}

}  // namespace lumora
