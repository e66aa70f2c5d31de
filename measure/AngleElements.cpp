// The three-click angle and the angle of two lines.
#include "measure/Canvas.h"
#include "measure/MeasureElement.h"

namespace lumora {

std::unique_ptr<TGraphElement> TAngleElement::Clone() const {
  return std::make_unique<TAngleElement>(*this);
}

std::optional<double> TAngleElement::Value() const {
  if (kind == kAngle) return ArmAngle(pts[0], pts[1], pts[2]);
  return LineAngle(pts[0], pts[1], pts[2], pts[3]);
}

std::string TAngleElement::Label() const {
  const std::optional<double> v = Value();
  if (!v) return {};
  return kind == kAngle ? AngleText(*v) : LineAngleText(*v);
}

void TAngleElement::Hit(double x, double y, double s) {
  HitPoints(pts.data(), Info().pointsUsed, x, y, s);
}

void TAngleElement::Move(PointD p) {
  if (handle >= 0 && handle < Info().pointsUsed) pts[std::size_t(handle)] = p;
}

void TAngleElement::Paint(TGraphicCanvas& canvas, const ViewMapping& view) {
  PointD q[4];
  for (std::size_t i = 0; i < 4; ++i) q[i] = view.ToScreen(pts[i].x, pts[i].y);
  if (kind == kAngle) {
    canvas.Line(q[0], q[1], selected, true);
    canvas.Line(q[0], q[2], selected, true);
    // The value comes from the image points: the bitmap points are the same figure turned,
    // mirrored and scaled, so the angle is the same, without the zoom's rounding.
    lines.assign(1, canvas.Arc(q[0], q[1], q[2], selected, Value()));
    return;
  }
  canvas.Line(q[0], q[1], selected, true);
  canvas.Line(q[2], q[3], selected, true);
  if (const std::string label = Label(); !label.empty()) canvas.Text(q[0], label, selected);
}

}  // namespace lumora
