// The circular shutter and the circle.
#include <cmath>

#include "measure/Canvas.h"
#include "measure/MeasureElement.h"

namespace lumora {

std::unique_ptr<TGraphElement> TCircleElement::Clone() const {
  return std::make_unique<TCircleElement>(*this);
}

void TCircleElement::Hit(double x, double y, double s) {
  HitPoints(pts.data(), 1, x, y, 2 * s);
  const double d = std::hypot(x - pts[0].x, y - pts[0].y) * Factor();
  if (std::fabs(std::trunc(d - radius)) < s) Take(1);
}

void TCircleElement::Move(PointD p) {
  if (handle == 0) pts[0] = p;
  if (handle == 1) radius = std::hypot(p.x - pts[0].x, p.y - pts[0].y) * Factor();
}

void TCircleElement::Paint(TGraphicCanvas& canvas, const ViewMapping& view) {
  const PointD c = kind == kCircleShutter ? view.PlaneToScreen(pts[0].x, pts[0].y)
                                          : view.ToScreen(pts[0].x, pts[0].y);
  // The radius counts image pixels: across and down it spans zoom and zoomY screen pixels.
  const double rx = view.zoom * radius, ry = view.zoomY * radius;
  if (kind == kCircle) {
    canvas.Circle(c, rx, ry, selected, true);
    return;
  }
  if (kind != kCircleShutter) return;
  // Everything outside the circle takes the shutter's grey: the bands above and below it, the
  // strips left and right of it, then row by row the corners between the strips and the circle.
  const int W = canvas.Width(), H = canvas.Height();
  const int top = int(c.y - ry), bottom = int(c.y + ry), left = int(c.x - rx),
            right = int(c.x + rx);
  canvas.FillGrey(0, 0, W, top, shutterGrey);
  canvas.FillGrey(0, bottom + 1, W, H, shutterGrey);
  canvas.FillGrey(0, 0, left, H, shutterGrey);
  canvas.FillGrey(right + 1, 0, W, H, shutterGrey);
  for (int row = std::max(top, 0); row <= bottom && row < H; ++row) {
    const double dy = (row - c.y) * (rx / ry);
    const double half = std::sqrt(std::max(rx * rx - dy * dy, 0.0));
    canvas.FillGrey(left, row, int(c.x - half), row + 1, shutterGrey);
    canvas.FillGrey(int(c.x + half) + 1, row, right + 1, row + 1, shutterGrey);
  }
  if (selected) canvas.Circle(c, rx, ry, selected, true);
}

}  // namespace lumora
