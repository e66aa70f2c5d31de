// Boxes: the rectangular shutter, the rectangle and ellipse regions with their statistics,
// and the plain rectangle and ellipse.
#include <algorithm>
#include <cmath>

#include "image/DibBase.h"
#include "measure/Canvas.h"
#include "measure/MeasureElement.h"

namespace lumora {

namespace {

// Only these two kinds carry statistics; this gates both computing them and marking them stale.
bool IsRegion(GraphicKind k) {
  return k == kRectRoi || k == kEllipseRoi;
}

// Corners sorted on the bitmap: topLeft holds the smaller x and y.
struct ScreenBox {
  PointD topLeft, bottomRight;
};
// The box on the bitmap, sorted there (a turned image may swap its corners).
ScreenBox OnScreen(const ViewMapping& view, PointD p0, PointD p1, bool plane) {
  // Paint passes plane only for the rectangular shutter, which maps through PlaneToScreen.
  const PointD a = plane ? view.PlaneToScreen(p0.x, p0.y) : view.ToScreen(p0.x, p0.y);
  const PointD b = plane ? view.PlaneToScreen(p1.x, p1.y) : view.ToScreen(p1.x, p1.y);
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

}  // namespace

std::unique_ptr<TGraphElement> TBoxElement::Clone() const {
  return std::make_unique<TBoxElement>(*this);
}

void TBoxElement::ComputeStatistics() {
  // Without a region kind, an image or pixels, nothing changes and statsValid stays false, so
  // every Paint tries again.
  const TPixelMap* pixels = IsRegion(kind) && image ? image->Pixels() : nullptr;
  if (!pixels || !pixels->HasPixels()) return;
  const LoadGrid grid(*pixels, image->orientation);
  statistics = kind == kRectRoi ? RectangleStatistics(grid, pts[0], pts[1])
                                : EllipseStatistics(grid, pts[0], pts[1]);
  statsValid = true;
}

// Any kind other than the ellipse region takes the rectangle's area.
double TBoxElement::Area() const {
  return kind == kEllipseRoi ? EllipseArea(pts[0], pts[1], Spacing1(), Spacing2())
                             : RectangleArea(pts[0], pts[1], Spacing1(), Spacing2());
}

std::vector<std::string> TBoxElement::StatisticsLabel() const {
  return StatisticsLines(statistics, Area(), Unit(), CurrentMeasureOptions());
}

// Handles: 0 and 1 are pts[0] and pts[1]; 2 to 5 are the edges y0, x0, y1 and x1; 6 and 7 are the
// corners (x0, y1) and (x1, y0), as Move treats them; 8 is the centre. An edge counts only within
// s of its line and strictly inside the box's half-extent along it.
void TBoxElement::Hit(double x, double y, double s) {
  const double x0 = pts[0].x, y0 = pts[0].y, x1 = pts[1].x, y1 = pts[1].y;
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const double hx = std::fabs(x1 - x0) / 2, hy = std::fabs(y1 - y0) / 2;
  const auto near = [&](double a, double b) { return std::fabs(a - b) < s; };
  // Edges, then corners, then the centre: the later wins.
  if (near(y0, y) && std::fabs(cx - x) < hx) Take(2);
  if (near(x0, x) && std::fabs(cy - y) < hy) Take(3);
  if (near(y1, y) && std::fabs(cx - x) < hx) Take(4);
  if (near(x1, x) && std::fabs(cy - y) < hy) Take(5);
  const PointD corners[] = {{x0, y0}, {x1, y1}};
  HitPoints(corners, 2, x, y, s);
  const PointD crossed[] = {{x0, y1}, {x1, y0}};
  HitPoints(crossed, 2, x, y, s, 6);
  const PointD centre[] = {{cx, cy}};
  HitPoints(centre, 1, x, y, s, 8);
}

// Each handle changes only the coordinates it owns, and the points are not re-sorted, so dragging
// an edge past the opposite one leaves pts[0] beyond pts[1].
void TBoxElement::Move(PointD p) {
  PointD& a = pts[0];
  PointD& b = pts[1];
  switch (handle) {
    case 0:
      a = p;
      break;
    case 1:
      b = p;
      break;
    case 2:
      a.y = p.y;
      break;
    case 3:
      a.x = p.x;
      break;
    case 4:
      b.y = p.y;
      break;
    case 5:
      b.x = p.x;
      break;
    case 6:
      a.x = p.x, b.y = p.y;
      break;
    case 7:
      b.x = p.x, a.y = p.y;
      break;
    case 8: {
      // The box shifts so that its midpoint lands on p: a = (0, 0), b = (10, 4) and p = (7, 3)
      // give dx = 2, dy = 1, so a = (2, 1) and b = (12, 5).
      const double dx = p.x - (a.x + b.x) / 2, dy = p.y - (a.y + b.y) / 2;
      a = {a.x + dx, a.y + dy};
      b = {b.x + dx, b.y + dy};
      break;
    }
    default:
      // Unknown handles leave the statistics as they are.
      return;
  }
  if (IsRegion(kind)) statsValid = false;
}

void TBoxElement::Paint(TGraphicCanvas& canvas, const ViewMapping& view) {
  const ScreenBox box = OnScreen(view, pts[0], pts[1], kind == kRectShutter);
  switch (kind) {
    case kRectShutter: {
      // Truncated to whole pixels. The four fills cover everything above t, left of l, from column
      // r rightward and from row b down, leaving [l, r) x [t, b) uncovered.
      const int l = int(box.topLeft.x), t = int(box.topLeft.y);
      const int r = int(box.bottomRight.x), b = int(box.bottomRight.y);
      const int W = canvas.Width(), H = canvas.Height();
      canvas.FillGrey(0, 0, W, t, shutterGrey);
      canvas.FillGrey(0, 0, l, H, shutterGrey);
      canvas.FillGrey(r, 0, W, H, shutterGrey);
      canvas.FillGrey(0, b, W, H, shutterGrey);
      if (selected) canvas.Rectangle(box.topLeft, box.bottomRight, selected);
      return;
    }
    case kRectangle:
    case kRectRoi:
      canvas.Rectangle(box.topLeft, box.bottomRight, selected);
      break;
    case kEllipse:
    case kEllipseRoi:
      canvas.Ellipse(box.topLeft, box.bottomRight, selected);
      break;
    default:
      return;
  }
  // The statistics are computed lazily after a move, and shown only while the region is not
  // selected.
  if (!IsRegion(kind)) return;
  if (!statsValid) ComputeStatistics();
  if (!selected && statsValid) canvas.StatisticsLabel(box.topLeft, StatisticsLabel());
}

}  // namespace lumora
