#include "measure/Canvas.h"

#include <QStaticText>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "measure/Geometry.h"
#include "measure/Spline.h"

namespace lumora {

namespace {

const QColor kLime(0, 255, 0), kYellow(255, 255, 0);
constexpr TGraphicCanvas::Colour kLimeRgb{0, 255, 0}, kAquaRgb{255, 255, 0},
    kWhiteRgb{255, 255, 255}, kBlackRgb{0, 0, 0};
constexpr int kArcRadius = 30;
constexpr double kDegrees = 180.0 / std::numbers::pi;

// Texts laid out once for the font they were laid out in: the labels repeat from one repaint
// to the next, and laying a text out costs far more than drawing it. Bounded (forgotten
// wholesale when full); one per thread, as painting may run off the interface thread.
struct LaidOutText {
  QStaticText text;
  int width = 0;
};

const LaidOutText& LaidOut(const std::string& s, const QFont& font, const QFontMetrics& metrics) {
  thread_local std::unordered_map<std::string, LaidOutText> cache;
  thread_local QFont cachedFont;
  if (font != cachedFont) {
    cache.clear();
    cachedFont = font;
  }
  if (const auto it = cache.find(s); it != cache.end()) return it->second;
  if (cache.size() >= 1024) cache.clear();
  LaidOutText& t = cache[s];
  const QString text = QString::fromStdString(s);
  t.text.setText(text);
  t.text.setTextFormat(Qt::PlainText);
  t.text.setPerformanceHint(QStaticText::AggressiveCaching);
  t.text.prepare(QTransform(), font);
  t.width = metrics.horizontalAdvance(text);
  return t;
}

}  // namespace

TGraphicCanvas::TGraphicCanvas(Bitmap24& bitmap, const MeasureOptions& options)
    : bitmap_(bitmap),
      options_(options),
      image_(bitmap.Bytes(), bitmap.Width(), bitmap.Height(), qsizetype(bitmap.Stride()),
             QImage::Format_BGR888),
      lime_(kLime, 1, Qt::SolidLine),
      yellow_(kYellow, 1, Qt::SolidLine),
      white_(Qt::white, 1, Qt::SolidLine),
      metrics_(QFont()) {
  if (bitmap.Width() > 0 && bitmap.Height() > 0) {
    painter_.begin(&image_);
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setBrush(Qt::NoBrush);
    metrics_ = QFontMetrics(painter_.font());
  }
  lineHeight_ = metrics_.height();
}

void TGraphicCanvas::Use(const QPen& pen) {
  if (pen_ == &pen) return;
  painter_.setPen(pen);
  pen_ = &pen;
}

TGraphicCanvas::Colour TGraphicCanvas::LineColour(bool selected) const {
  if (options_.colorDisplay) return selected ? kLimeRgb : kAquaRgb;
  return kWhiteRgb;
}

void TGraphicCanvas::Plot(QPoint a, QPoint b, Colour c, bool dashDot, int* phase) {
  // Bresenham, both ends included. The pixels go straight into the bitmap: a painter's
  // line of more than a few dozen pixels is handed to worker threads and waited for, which
  // costs a repaint far more than the line itself.
  const int W = bitmap_.Width(), H = bitmap_.Height();
  int x = a.x(), y = a.y();
  const int dx = std::abs(b.x() - x), dy = -std::abs(b.y() - y);
  const int sx = x < b.x() ? 1 : -1, sy = y < b.y() ? 1 : -1;
  int err = dx + dy;
  int own = 0;
  int& step = phase ? *phase : own;
  for (;; ++step) {
    // Dash-dot: 4 on, 2 off, 1 on, 2 off.
    const int at = step % 9;
    if ((!dashDot || at < 4 || at == 6) && x >= 0 && y >= 0 && x < W && y < H) {
      std::uint8_t* p = bitmap_.Row(y) + std::size_t(x) * 3;
      p[0] = c.b, p[1] = c.g, p[2] = c.r;
    }
    if (x == b.x() && y == b.y()) {
      ++step;
      break;
    }
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

void TGraphicCanvas::Curve(PointD c, double rx, double ry, double from, double span, Colour colour,
                           bool dashDot) {
  // Angles in degrees counter-clockwise on the screen (y grows downward), sampled about a
  // pixel apart and joined; an end pixel shared by two pieces is plotted once per piece.
  if (rx < 0 || ry < 0) return;
  const double a0 = from / kDegrees, a1 = (from + span) / kDegrees;
  const int n =
      std::max(8, int(std::min(kFarthestPixel, std::ceil(std::fabs(a1 - a0) * std::max(rx, ry)))));
  int phase = 0;
  // The unit vector turns by a fixed step: one sine and cosine per curve, not per sample.
  const double step = (a1 - a0) / n, cs = std::cos(step), sn = std::sin(step);
  double u = std::cos(a0), w = std::sin(a0);
  const auto here = [&] {
    return QPoint(PixelCoordinate(std::round(c.x + rx * u)),
                  PixelCoordinate(std::round(c.y - ry * w)));
  };
  QPoint last = here();
  for (int i = 1; i <= n; ++i) {
    const double nu = u * cs - w * sn;
    w = u * sn + w * cs;
    u = nu;
    const QPoint next = here();
    if (next == last) continue;
    Plot(last, next, colour, dashDot, &phase);
    --phase;  // the shared pixel counts once in the pattern
    last = next;
  }
}

void TGraphicCanvas::Stroke(QPoint a, QPoint b, bool selected) {
  if (options_.colorDisplay) return Plot(a, b, LineColour(selected), false);
  Plot(a, b, kWhiteRgb, selected);
  // Black edges on both sides, across the line's main direction.
  const bool flat = std::abs(b.x() - a.x()) > std::abs(b.y() - a.y());
  const QPoint step = flat ? QPoint(0, 1) : QPoint(1, 0);
  Plot(a - step, b - step, kBlackRgb, false);
  Plot(a + step, b + step, kBlackRgb, false);
}

void TGraphicCanvas::Handle(PointD p, bool selected) {
  const QPoint c = Pixel(p);
  const auto square = [&](int h, Colour colour) {
    const QPoint tl = c + QPoint(-h, -h), tr = c + QPoint(h, -h), br = c + QPoint(h, h),
                 bl = c + QPoint(-h, h);
    Plot(tl, tr, colour, false);
    Plot(tr, br, colour, false);
    Plot(br, bl, colour, false);
    Plot(bl, tl, colour, false);
  };
  if (options_.colorDisplay) {
    square(5, LineColour(selected));
  } else {
    square(4, kBlackRgb);
    square(6, kBlackRgb);
    square(5, kWhiteRgb);
  }
}

void TGraphicCanvas::Line(PointD a, PointD b, bool selected, bool handles) {
  if (!Ready()) return;
  Stroke(Pixel(a), Pixel(b), selected);
  if (handles && options_.lineEnds) {
    Handle(a, selected);
    Handle(b, selected);
  }
}

void TGraphicCanvas::StartHandleLine(PointD a, PointD b, bool selected) {
  if (!Ready()) return;
  Stroke(Pixel(a), Pixel(b), selected);
  if (options_.lineEnds) Handle(a, selected);
}

void TGraphicCanvas::Arrow(PointD a, PointD b, bool selected) {
  if (!Ready() || SamePoint(a, b)) return;
  Stroke(Pixel(a), Pixel(b), selected);
  const double theta = std::atan2(b.y - a.y, b.x - a.x);
  for (const double side : {0.4, -0.4})
    Stroke(Pixel(a), Pixel({a.x + 10 * std::cos(theta + side), a.y + 10 * std::sin(theta + side)}),
           selected);
}

void TGraphicCanvas::Circle(PointD centre, double rx, double ry, bool selected, bool handles) {
  if (!Ready()) return;
  const QPoint p = Pixel(centre);
  const PointD c{double(p.x()), double(p.y())};
  Curve(c, rx, ry, 0, 360, LineColour(selected), !options_.colorDisplay && selected);
  if (!options_.colorDisplay) {
    Curve(c, rx - 1, ry - 1, 0, 360, kBlackRgb, false);
    Curve(c, rx + 1, ry + 1, 0, 360, kBlackRgb, false);
  }
  if ((handles && options_.lineEnds) || selected) Handle(centre, selected);
}

void TGraphicCanvas::Ellipse(PointD p0, PointD p1, bool selected) {
  if (!Ready()) return;
  const QRect box = QRect(Pixel(p0), Pixel(p1)).normalized();
  // The ellipse inscribed in the box, its outline through the box's edge pixels.
  const PointD c{box.left() + (box.width() - 1) / 2.0, box.top() + (box.height() - 1) / 2.0};
  const double rx = (box.width() - 1) / 2.0, ry = (box.height() - 1) / 2.0;
  Curve(c, rx, ry, 0, 360, LineColour(selected), !options_.colorDisplay && selected);
  if (!options_.colorDisplay) {
    Curve(c, rx - 1, ry - 1, 0, 360, kBlackRgb, false);
    Curve(c, rx + 1, ry + 1, 0, 360, kBlackRgb, false);
  }
  if (selected) {
    Handle(Midpoint(p0, p1), selected);
    Rectangle(p0, p1, selected);
  }
}

void TGraphicCanvas::Rectangle(PointD p0, PointD p1, bool selected) {
  const PointD a{std::min(p0.x, p1.x), std::min(p0.y, p1.y)};
  const PointD b{std::max(p0.x, p1.x), std::max(p0.y, p1.y)};
  Line(a, {b.x, a.y}, selected, true);
  Line({b.x, a.y}, b, selected, true);
  Line(b, {a.x, b.y}, selected, true);
  Line({a.x, b.y}, a, selected, true);
}

void TGraphicCanvas::Cross(PointD p, bool selected) {
  const double x = int(p.x), y = int(p.y);
  Line({x - 10, y}, {x - 3, y}, selected, false);
  Line({x + 4, y}, {x + 10, y}, selected, false);
  Line({x, y - 10}, {x, y - 3}, selected, false);
  Line({x, y + 4}, {x, y + 10}, selected, false);
}

std::string TGraphicCanvas::Arc(PointD v, PointD a, PointD b, bool selected,
                                std::optional<double> degrees) {
  if (SamePoint(v, a) || SamePoint(v, b) || !degrees) {
    Text(v, "0", selected);
    return "0";
  }
  const std::string text = AngleText(*degrees);
  if (!Ready()) return text;
  // Angles counter-clockwise on the screen; the arc runs the short way from one arm to the
  // other.
  const double from = std::atan2(-(a.y - v.y), a.x - v.x) * kDegrees;
  double span = std::atan2(-(b.y - v.y), b.x - v.x) * kDegrees - from;
  if (span > 180) span -= 360;
  if (span <= -180) span += 360;
  const QPoint p = Pixel(v);
  const PointD c{double(p.x()), double(p.y())};
  const auto arc = [&](int r, Colour colour, bool dashDot) {
    Curve(c, r, r, from, span, colour, dashDot);
  };
  arc(kArcRadius, LineColour(selected), !options_.colorDisplay && selected);
  if (!options_.colorDisplay) {
    arc(kArcRadius - 1, kBlackRgb, false);
    arc(kArcRadius + 1, kBlackRgb, false);
  }
  Text(v, text, selected);
  return text;
}

void TGraphicCanvas::Text(PointD p, const std::string& text, bool selected) {
  if (!Ready() || text.empty()) return;
  const QPoint at = Pixel(p);
  const LaidOutText& laid = LaidOut(text, painter_.font(), metrics_);
  if (options_.colorDisplay) {
    Use(selected ? lime_ : yellow_);
  } else {
    // White on a black backing of the text's advance by the line height; on the image
    // itself while selected.
    if (!selected) FillBlack(at.x(), at.y(), at.x() + laid.width, at.y() + lineHeight_);
    Use(white_);
  }
  painter_.drawStaticText(at, laid.text);
}

void TGraphicCanvas::Spline(const std::vector<PointD>& points, bool closed, bool selected,
                            bool handles) {
  if (points.empty()) return;
  if (points.size() == 1) return Cross(points[0], selected);
  if (points.size() == 2) return Line(points[0], points[1], selected, true);
  SampleSpline(points, closed, samples_);
  for (std::size_t i = 1; i < samples_.size(); ++i)
    Line(samples_[i - 1], samples_[i], selected, false);
  if (handles && selected)
    for (const PointD& p : points) Handle(p, selected);
}

void TGraphicCanvas::StatisticsLabel(PointD at, const std::vector<std::string>& lines) {
  if (!Ready()) return;
  const int h = LineHeight();
  const int x = int(at.x) + 4, y = int(at.y) + 4;
  for (std::size_t i = 0; i < lines.size(); ++i)
    Text({double(x), double(y + int(i) * h)}, lines[i], false);
  if (lines.size() == 4)
    Text({double(x + 1 + TextWidth(lines[3])), double(int(y + 2.7 * h))}, "2", false);
}

int TGraphicCanvas::TextWidth(const std::string& text) const {
  return LaidOut(text, painter_.isActive() ? painter_.font() : QFont(), metrics_).width;
}

void TGraphicCanvas::FillGrey(int left, int top, int right, int bottom, int grey) {
  left = std::max(left, 0), top = std::max(top, 0);
  right = std::min(right, bitmap_.Width()), bottom = std::min(bottom, bitmap_.Height());
  const auto value = std::uint8_t(std::clamp(grey, 0, 255));
  for (int y = top; y < bottom; ++y)
    if (right > left)
      std::fill_n(bitmap_.Row(y) + std::size_t(left) * 3, std::size_t(right - left) * 3, value);
}

}  // namespace lumora
