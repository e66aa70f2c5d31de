#include "image/EdgeLabels.h"

#include <cmath>

namespace lumora {

namespace {

constexpr struct { char a, b; } kOpposites[] = {{'R', 'L'}, {'A', 'P'}, {'S', 'I'}, {'H', 'F'}};

char Opposite(char c) {
  for (const auto& o : kOpposites) {
    if (c == o.a) return o.b;
    if (c == o.b) return o.a;
  }
  return c;
}

}  // namespace

std::string OppositeEdgeLabel(const std::string& label) {
  std::string out = label;
  for (char& c : out) c = Opposite(c);
  return out;
}

EdgeLabels DisplayedEdgeLabels(const std::string& storedLeft, const std::string& storedTop,
                               const Matrix4& orientation) {
  // Each stored edge, by the direction from the image's centre towards it (y down).
  const struct {
    int dx, dy;
    std::string label;
  } stored[] = {{-1, 0, storedLeft},
                {1, 0, OppositeEdgeLabel(storedLeft)},
                {0, -1, storedTop},
                {0, 1, OppositeEdgeLabel(storedTop)}};
  // The matrix holds only quarter turns and mirrors: each direction lands on one axis.
  const PointD origin = orientation.Apply(0, 0);
  EdgeLabels out;
  for (const auto& s : stored) {
    const PointD p = orientation.Apply(s.dx, s.dy);
    const long x = std::lround(p.x - origin.x), y = std::lround(p.y - origin.y);
    std::string* edge = x < 0 ? &out.left : x > 0 ? &out.right : y < 0 ? &out.top : &out.bottom;
    *edge = s.label;
  }
  return out;
}

}  // namespace lumora
