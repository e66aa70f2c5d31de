#include "measure/Canvas.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "measure/Geometry.h"
#include "measure/Spline.h"

namespace lumora {

namespace {

const QColor kLime(0, 255, 0), kAqua(0, 255, 255), kYellow(255, 255, 0);
constexpr int kArcRadius = 30;
constexpr double kDegrees = 180.0 / std::numbers::pi;

}  // namespace

TGraphicCanvas::TGraphicCanvas(Bitmap24& bitmap, const MeasureOptions& options)
    : bitmap_(bitmap),
      options_(options),
      image_(bitmap.Bytes(), bitmap.Width(), bitmap.Height(), qsizetype(bitmap.Stride()),
             QImage::Format_BGR888) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return;
  painter_.begin(&image_);
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setBrush(Qt::NoBrush);
}

QColor TGraphicCanvas::LineColor(bool selected) const {
  return selected ? kLime : kAqua;
}

void TGraphicCanvas::Stroke(QPoint a, QPoint b, bool selected) {
  if (options_.colorDisplay) {
    painter_.setPen(QPen(LineColor(selected), 1, Qt::SolidLine));
    painter_.drawLine(a, b);
    return;
  }
  painter_.setPen(QPen(Qt::white, 1, selected ? Qt::DashDotLine : Qt::SolidLine));
  painter_.drawLine(a, b);
  // Black edges on both sides, across the line's main direction.
  const bool flat = std::abs(b.x() - a.x()) > std::abs(b.y() - a.y());
  const QPoint step = flat ? QPoint(0, 1) : QPoint(1, 0);
  painter_.setPen(QPen(Qt::black, 1, Qt::SolidLine));
  painter_.drawLine(a - step, b - step);
  painter_.drawLine(a + step, b + step);
}

void TGraphicCanvas::Handle(PointD p, bool selected) {
  const QPoint c = Pixel(p);
  const auto square = [&](int half, const QColor& colour) {
    painter_.setPen(QPen(colour, 1, Qt::SolidLine));
    painter_.drawRect(c.x() - half, c.y() - half, 2 * half, 2 * half);
  };
  if (options_.colorDisplay) {
    square(5, LineColor(selected));
  } else {
    square(4, Qt::black);
    square(6, Qt::black);
    square(5, Qt::white);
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

void TGraphicCanvas::Circle(PointD centre, double r, bool selected, bool handles) {
  if (!Ready()) return;
  const QPoint c = Pixel(centre);
  if (options_.colorDisplay) {
    painter_.setPen(QPen(LineColor(selected), 1, Qt::SolidLine));
    painter_.drawEllipse(QPointF(c), r, r);
  } else {
    painter_.setPen(QPen(Qt::white, 1, selected ? Qt::DashDotLine : Qt::SolidLine));
    painter_.drawEllipse(QPointF(c), r, r);
    painter_.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter_.drawEllipse(QPointF(c), r - 1, r - 1);
    painter_.drawEllipse(QPointF(c), r + 1, r + 1);
  }
  if ((handles && options_.lineEnds) || selected) Handle(centre, selected);
}

void TGraphicCanvas::Ellipse(PointD p0, PointD p1, bool selected) {
  if (!Ready()) return;
  const QRect box = QRect(Pixel(p0), Pixel(p1)).normalized();
  if (options_.colorDisplay) {
    painter_.setPen(QPen(LineColor(selected), 1, Qt::SolidLine));
    painter_.drawEllipse(box);
  } else {
    painter_.setPen(QPen(Qt::white, 1, selected ? Qt::DashDotLine : Qt::SolidLine));
    painter_.drawEllipse(box);
    painter_.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter_.drawEllipse(box.adjusted(1, 1, -1, -1));
    painter_.drawEllipse(box.adjusted(-1, -1, 1, 1));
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
  // Qt counts angles counter-clockwise on the screen, in sixteenths of a degree; the arc
  // runs the short way from one arm to the other.
  const double from = std::atan2(-(a.y - v.y), a.x - v.x) * kDegrees;
  double span = std::atan2(-(b.y - v.y), b.x - v.x) * kDegrees - from;
  if (span > 180) span -= 360;
  if (span <= -180) span += 360;
  const QPointF c = QPointF(Pixel(v));
  const auto arc = [&](int r) {
    painter_.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), int(from * 16), int(span * 16));
  };
  if (options_.colorDisplay) {
    painter_.setPen(QPen(LineColor(selected), 1, Qt::SolidLine));
    arc(kArcRadius);
  } else {
    painter_.setPen(QPen(Qt::white, 1, selected ? Qt::DashDotLine : Qt::SolidLine));
    arc(kArcRadius);
    painter_.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    arc(kArcRadius - 1);
    arc(kArcRadius + 1);
  }
  Text(v, text, selected);
  return text;
}

void TGraphicCanvas::Text(PointD p, const std::string& text, bool selected) {
  if (!Ready() || text.empty()) return;
  const QPoint at = Pixel(p);
  const QFontMetrics fm(painter_.font());
  if (options_.colorDisplay) {
    painter_.setPen(selected ? kLime : kYellow);
    painter_.setBackgroundMode(Qt::TransparentMode);
  } else {
    painter_.setPen(Qt::white);
    painter_.setBackground(Qt::black);
    painter_.setBackgroundMode(selected ? Qt::TransparentMode : Qt::OpaqueMode);
  }
  painter_.drawText(at.x(), at.y() + fm.ascent(), QString::fromStdString(text));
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

int TGraphicCanvas::LineHeight() const {
  return QFontMetrics(painter_.isActive() ? painter_.font() : QFont()).height();
}

int TGraphicCanvas::TextWidth(const std::string& text) const {
  return QFontMetrics(painter_.isActive() ? painter_.font() : QFont())
      .horizontalAdvance(QString::fromStdString(text));
}

void TGraphicCanvas::FillBlack(int left, int top, int right, int bottom) {
  left = std::max(left, 0), top = std::max(top, 0);
  right = std::min(right, bitmap_.Width()), bottom = std::min(bottom, bitmap_.Height());
  for (int y = top; y < bottom; ++y)
    if (right > left)
      std::fill_n(bitmap_.Row(y) + std::size_t(left) * 3, std::size_t(right - left) * 3, 0);
}

}  // namespace lumora
