// The captions of an image cell: patient and acquisition data in the four corners and the
// two orientation labels, written over the cell bitmap in yellow (labels green) on black.
// The viewer's cells and lumora-tool render paint them alike.
#pragma once

#include <QFont>
#include <QString>
#include <string>
#include <vector>

class QFontMetrics;

namespace lumora {

class Bitmap24;
class TDibBase;

struct CaptionText {
  int x = 0, y = 0;  // top-left corner of the text in the cell bitmap
  QString text;
  bool label = false;  // an orientation label (green)
};

// "YYYYMMDD" as "YYYY.MM.DD": a date longer than 4 characters gets dots after its 4th and
// 6th characters; a time longer than 4 characters gets colons after its 2nd and 4th.
QString CaptionDate(const std::string& date);
QString CaptionTime(const std::string& time);

// Every caption of the image for a bitmap of width x height, empty texts left out. The
// orientation labels name the edges as displayed (flips and rotations applied). Captions
// that would overlap are shortened with an ellipsis at their free end, or left out when no
// character fits.
std::vector<CaptionText> CaptionLayout(const TDibBase& image, int width, int height,
                                       const QFontMetrics& metrics);

// Writes the captions into the bitmap in `font`.
void DrawCaptions(Bitmap24& bitmap, const TDibBase& image, const QFont& font);

}  // namespace lumora
