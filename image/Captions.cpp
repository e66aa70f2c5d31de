#include "image/Captions.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <algorithm>

#include "image/Bitmap24.h"
#include "image/DibBase.h"
#include "image/EdgeLabels.h"

namespace lumora {

namespace {

QString Text(const std::string& s) {
  return QString::fromStdString(s).trimmed();
}

// Where a line goes: x by its alignment, y by its row counted from the top or the bottom.
enum class Align { kLeft, kRight, kCentre, kSliceColumn, kWindowColumn };

struct Line {
  Align align;
  int row;  // y = row * r from the top; a negative row is -row * r above the bottom
  const char* prefix;
  std::string TDibBase::*field;
  QString (*format)(const std::string&);
};

QString Plain(const std::string& s) {
  return Text(s);
}

// The lines every image gets, whatever its modality.
const Line kCommonLines[] = {
    {Align::kLeft, 0, "", &TDibBase::patientName, Plain},
    {Align::kLeft, 1, "", &TDibBase::patientId, Plain},
    {Align::kLeft, 2, "", &TDibBase::birthDate, CaptionDate},
    {Align::kLeft, 3, "", &TDibBase::imageTime, CaptionTime},
    {Align::kLeft, 4, "", &TDibBase::imageDate, CaptionDate},
    {Align::kLeft, 5, "Image ", &TDibBase::instanceNumberText, Plain},
    {Align::kRight, 0, "", &TDibBase::institutionName, Plain},
    {Align::kRight, 1, "", &TDibBase::protocolName, Plain},
    {Align::kRight, 2, "", &TDibBase::contrastAgent, Plain},
    {Align::kRight, 3, "", &TDibBase::patientPosition, Plain},
    {Align::kCentre, -1, "", &TDibBase::imageComments, Plain},
    {Align::kCentre, -2, "", &TDibBase::seriesDescription, Plain},
    {Align::kCentre, -3, "", &TDibBase::studyDescription, Plain},
    {Align::kCentre, -4, "", &TDibBase::patientComments, Plain},
};

// Technique lines of CT and MR images.
const Line kMrLines[] = {
    {Align::kLeft, -1, "AC: ", &TDibBase::averages, Plain},
    {Align::kLeft, -2, "TE: ", &TDibBase::echoTime, Plain},
    {Align::kLeft, -3, "TR: ", &TDibBase::repetitionTime, Plain},
};
const Line kCtLines[] = {
    {Align::kLeft, -1, "kVp: ", &TDibBase::kvp, Plain},
    {Align::kLeft, -2, "mAs: ", &TDibBase::exposure, Plain},
};
const Line kSliceLines[] = {
    {Align::kSliceColumn, -4, "SL: ", &TDibBase::sliceThickness, Plain},
    {Align::kSliceColumn, -5, "SP: ", &TDibBase::sliceLocationText, Plain},
};
const Line kCrLines[] = {
    {Align::kLeft, -1, "", &TDibBase::viewPosition, Plain},
};

// Old ACR-NEMA files hold dates as "1997.04.24" and times as "14:04:38": a value that
// already carries the mark is shown as it is.
QString Punctuate(const std::string& value, int first, int second, QChar mark) {
  QString s = Text(value);
  if (s.size() <= 4 || s.contains(mark)) return s;
  if (s.size() > second) s.insert(second, mark);
  s.insert(first, mark);
  return s;
}

// In a small cell captions from different corners meet (the name runs under the
// institution, the protocol under "mAs:"). Each caption keeps its anchor, the end it is
// aligned by, and gives up characters from its free end until it clears every caption
// placed before it; one without room for a character is left out. Orientation labels are
// placed first, then the captions in the order they were laid out.
void ClearOverlaps(std::vector<CaptionText>& captions, int width, const QFontMetrics& fm) {
  const int r = fm.height();
  const int gap = fm.horizontalAdvance(QLatin1Char(' '));
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < captions.size(); ++i)
    if (captions[i].label) order.push_back(i);
  for (std::size_t i = 0; i < captions.size(); ++i)
    if (!captions[i].label) order.push_back(i);
  std::vector<QRect> placed;
  std::vector<bool> keep(captions.size(), false);
  for (const std::size_t i : order) {
    CaptionText& c = captions[i];
    const int tw = fm.horizontalAdvance(c.text);
    // Right-aligned captions end 2 pixels from the right edge, however wide they are; any
    // other caption wider than the cell starts at its left edge.
    const bool rightAnchored = c.x != 2 && c.x + tw == width - 2;
    if (!rightAnchored) c.x = std::max(c.x, 0);
    const int anchor = rightAnchored ? c.x + tw : c.x;
    int lo = 0, hi = width;
    bool blocked = false;
    for (const QRect& p : placed) {
      if (p.top() >= c.y + r || p.bottom() < c.y) continue;  // not on this line
      if (rightAnchored) {
        if (p.left() >= anchor) continue;
        if (p.right() >= anchor - 1) blocked = true;
        lo = std::max(lo, p.right() + 1 + gap);
      } else {
        if (p.right() < anchor) continue;
        if (p.left() <= anchor) blocked = true;
        hi = std::min(hi, p.left() - gap);
      }
    }
    const int room = rightAnchored ? anchor - lo : hi - anchor;
    if (blocked || room <= 0) continue;
    if (tw > room) {
      const QString shorter = fm.elidedText(c.text, Qt::ElideRight, room);
      if (shorter.size() < 2) continue;  // an ellipsis alone says nothing
      c.text = shorter;
      if (rightAnchored) c.x = anchor - fm.horizontalAdvance(shorter);
    }
    placed.emplace_back(c.x, c.y, fm.horizontalAdvance(c.text), r);
    keep[i] = true;
  }
  std::vector<CaptionText> kept;
  for (std::size_t i = 0; i < captions.size(); ++i)
    if (keep[i]) kept.push_back(std::move(captions[i]));
  captions = std::move(kept);
}

}  // namespace

QString CaptionDate(const std::string& date) {
  return Punctuate(date, 4, 6, '.');
}
QString CaptionTime(const std::string& time) {
  return Punctuate(time, 2, 4, ':');
}

std::vector<CaptionText> CaptionLayout(const TDibBase& image, int W, int H,
                                       const QFontMetrics& fm) {
  std::vector<CaptionText> out;
  const int r = fm.height();  // the line height of "SR"
  const int sliceX = W - fm.horizontalAdvance(QStringLiteral("SP: -000.0")) - 2;
  // The window column lines up W and C; a value wider than five digits moves the column
  // left instead of losing its digits at the edge.
  QString widthText, centreText;
  if (image.pixelMap) {
    widthText = QString::asprintf(" W %d", image.pixelMap->WindowWidth());
    centreText = QString::asprintf(" C %d", image.pixelMap->WindowCenter());
  }
  const int windowX =
      W -
      std::max({fm.horizontalAdvance(QStringLiteral(" W 00000")), fm.horizontalAdvance(widthText),
                fm.horizontalAdvance(centreText)}) -
      2;
  const auto put = [&](Align align, int row, const QString& text, bool label = false) {
    if (text.trimmed().isEmpty()) return;
    const int tw = fm.horizontalAdvance(text);
    int x = 2;
    switch (align) {
      case Align::kLeft:
        x = 2;
        break;
      case Align::kRight:
        x = W - tw - 2;
        break;
      case Align::kCentre:
        x = W / 2 - tw / 2 - 2;
        break;
      case Align::kSliceColumn:
        x = sliceX;
        break;
      case Align::kWindowColumn:
        x = windowX;
        break;
    }
    out.push_back({x, row >= 0 ? row * r : H + row * r, text, label});
  };
  const auto lines = [&](const auto& table) {
    for (const Line& l : table) {
      const QString value = l.format(image.*l.field);
      put(l.align, l.row, *l.prefix ? QString::fromUtf8(l.prefix) + value : value);
    }
  };
  // First, so that it keeps its place whatever it meets.
  if (image.rowsPromised > 0)
    put(Align::kCentre, 2,
        QStringLiteral("incomplete: %1 of %2 rows").arg(image.rowsPresent).arg(image.rowsPromised));
  lines(kCommonLines);
  // Acquisition and series number; a missing one is left out rather than shown as "-1".
  QStringList numbers;
  for (const std::string* n : {&image.acquisitionNumber, &image.seriesNumberText})
    if (const QString t = Text(*n).trimmed(); !t.isEmpty()) numbers << t;
  if (!numbers.isEmpty()) put(Align::kLeft, 6, "SER: " + numbers.join('-'));

  const bool mr = image.modality == "MR", ct = image.modality == "CT";
  if (mr) lines(kMrLines);
  if (ct) lines(kCtLines);
  if (mr || ct) {
    put(Align::kLeft, -4, Text(image.sequenceName) + " " + Text(image.flipAngle));
    put(Align::kRight, -3,
        QString::asprintf("DFov: %6.1f x%6.1f cm", image.columns * image.spacing1 * 0.1,
                          image.rows * image.spacing2 * 0.1));
    lines(kSliceLines);
  }
  if (image.modality == "CR") lines(kCrLines);
  if (image.pixelMap) {
    put(Align::kWindowColumn, -1, centreText);
    put(Align::kWindowColumn, -2, widthText);
  }
  // The labels of the edges as they are shown now, after the user's flips and rotations.
  const EdgeLabels shown =
      DisplayedEdgeLabels(image.leftEdgeLabel, image.topEdgeLabel, image.orientation);
  if (const QString left = Text(shown.left); !left.isEmpty()) out.push_back({2, H / 2, left, true});
  if (const QString top = Text(shown.top); !top.isEmpty()) out.push_back({W / 2 + 2, r, top, true});
  ClearOverlaps(out, W, fm);
  return out;
}

void DrawCaptions(Bitmap24& bitmap, const TDibBase& image, const QFont& font) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return;
  // The painter writes straight into the bitmap's bytes.
  QImage target(bitmap.Bytes(), bitmap.Width(), bitmap.Height(), qsizetype(bitmap.Stride()),
                QImage::Format_BGR888);
  QPainter painter(&target);
  painter.setFont(font);
  const QFontMetrics fm(font);
  painter.setBackgroundMode(Qt::OpaqueMode);
  painter.setBackground(Qt::black);
  for (const CaptionText& c : CaptionLayout(image, bitmap.Width(), bitmap.Height(), fm)) {
    painter.setPen(c.label ? QColor(Qt::green) : QColor(Qt::yellow));
    painter.drawText(c.x, c.y + fm.ascent(), c.text);
  }
}

}  // namespace lumora
