// The drawing primitives of graphic elements, on the cell bitmap the viewer has just
// rendered. Points are bitmap coordinates (truncated toward zero when drawn). Two styles:
// colour (lime when selected, aqua otherwise; texts lime or yellow) and monochrome (white
// lines edged in black, dash-dot when selected; white texts on black).
#pragma once

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/Bitmap24.h"
#include "image/GraphElement.h"
#include "image/Orientation.h"
#include "measure/MeasureOptions.h"

namespace lumora {

class TGraphicCanvas : public TGraphSurface {
 public:
  struct Colour {
    std::uint8_t b, g, r;  // the bitmap's byte order
  };

  TGraphicCanvas(Bitmap24& bitmap, const MeasureOptions& options);
  TGraphicCanvas(const TGraphicCanvas&) = delete;
  TGraphicCanvas& operator=(const TGraphicCanvas&) = delete;
  bool Ready() const { return painter_.isActive(); }
  const MeasureOptions& Options() const { return options_; }

  // Handle squares at both ends when `handles` and the line-ends option are on.
  void Line(PointD a, PointD b, bool selected, bool handles);
  // As Line, the handle only at a.
  void StartHandleLine(PointD a, PointD b, bool selected);
  // The line a-b and a head of two 10-pixel strokes at a; nothing when a = b.
  void Arrow(PointD a, PointD b, bool selected);
  // Radii rx across and ry down: a circle of the image is an ellipse on the screen when its
  // pixels are not square.
  void Circle(PointD centre, double rx, double ry, bool selected, bool handles);
  void Ellipse(PointD p0, PointD p1, bool selected);
  void Rectangle(PointD p0, PointD p1, bool selected);
  void Cross(PointD p, bool selected);
  // The angle mark: an arc of radius 30 about the vertex from a's direction to b's, and the
  // value at the vertex; "0" and no arc when an arm has zero length. Returns the text.
  std::string Arc(PointD vertex, PointD a, PointD b, bool selected, std::optional<double> degrees);
  void Text(PointD p, const std::string& text, bool selected);  // top-left corner at p
  void Spline(const std::vector<PointD>& points, bool closed, bool selected, bool handles);
  void Handle(PointD p, bool selected);
  // The statistics label of a region: its lines below and right of `at`, and the raised "2"
  // of the squared unit after the last line.
  void StatisticsLabel(PointD at, const std::vector<std::string>& lines);

  // The height of a line of text (every label steps by it).
  int LineHeight() const { return lineHeight_; }
  int TextWidth(const std::string& text) const;
  // Black straight into the bitmap, [left, right) x [top, bottom), clipped.
  void FillBlack(int left, int top, int right, int bottom) {
    FillGrey(left, top, right, bottom, 0);
  }
  void FillGrey(int left, int top, int right, int bottom, int grey);
  int Width() const { return bitmap_.Width(); }
  int Height() const { return bitmap_.Height(); }
  // A list the elements may fill with bitmap points, reused over the pass.
  std::vector<PointD>& Scratch() { return scratch_; }

 private:
  void Stroke(QPoint a, QPoint b, bool selected);
  // A 1-pixel line, both ends included, clipped to the bitmap; `phase` carries the dash-dot
  // pattern from one piece of a curve to the next.
  void Plot(QPoint a, QPoint b, Colour colour, bool dashDot, int* phase = nullptr);
  // The elliptic arc about c with radii rx, ry from `from` over `span` degrees
  // (counter-clockwise on the screen).
  void Curve(PointD c, double rx, double ry, double from, double span, Colour colour, bool dashDot);
  // The colour of lines: lime or aqua, or the monochrome white.
  Colour LineColour(bool selected) const;
  // The painter draws only texts now.
  void Use(const QPen& pen);

  Bitmap24& bitmap_;
  MeasureOptions options_;
  QImage image_;
  QPainter painter_;
  // Text pens made once per pass: setPen with a copy shares them instead of building new ones.
  QPen lime_, yellow_, white_;
  const QPen* pen_ = nullptr;  // the painter's current pen
  QFontMetrics metrics_;
  int lineHeight_ = 0;
  std::vector<PointD> samples_, scratch_;
};

// Bitmap coordinates become whole pixels by truncation. A damaged file can place a point
// anywhere; a million pixels off the bitmap is as good as any farther, and keeps the
// conversion defined and the line walk short.
inline constexpr double kFarthestPixel = 1 << 20;
inline int PixelCoordinate(double v) {
  return v > -kFarthestPixel && v < kFarthestPixel ? int(v)
         : v > 0                                   ? int(kFarthestPixel)
                                                   : -int(kFarthestPixel);
}
inline QPoint Pixel(PointD p) {
  return {PixelCoordinate(p.x), PixelCoordinate(p.y)};
}

}  // namespace lumora
