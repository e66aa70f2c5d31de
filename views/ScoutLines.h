// Reference lines on a scout (localizer) image: where the plane of a cross-sectional slice
// cuts the scout's plane, in scout pixels, from the two images' Image Position (Patient),
// Image Orientation (Patient), Pixel Spacing, rows and columns. Also the choices the scout
// view makes over a series' lines (first and last slice, the line nearest a click). No
// widgets: the scout view draws what these give.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumora {

class TDibBase;

// A cutting line in scout pixels.
struct ScoutLine {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // A single point is not drawn (a slice parallel to the scout gives one).
  bool IsPoint() const { return x1 == x2 && y1 == y2; }
  bool operator==(const ScoutLine&) const = default;
};

// The plane geometry, in single precision as the images store it.
class CsliceProcessing {
 public:
  // Checks the texts of both planes and computes the cutting line at once. False when a
  // text is malformed (a position needs three numbers, an orientation six, made only of
  // digits, signs, points, exponents and backslashes; a spacing two non-zero numbers), a
  // size is zero, or the slice plane is parallel to the scout's (no edge of the slice
  // rises or falls by a whole millimetre across the scout plane); the line is then all zero.
  bool Setup(const std::string& scoutPosition, const std::string& scoutOrientation,
             const std::string& scoutSpacing, int scoutWidth, int scoutHeight,
             const std::string& slicePosition, const std::string& sliceOrientation,
             const std::string& sliceSpacing, int sliceRows, int sliceColumns);
  // Where the lines through the slice's edges along its columns (or, when those run parallel
  // to the scout, along its rows) meet the scout plane; the ends may lie beyond the slice.
  ScoutLine CuttingLine() const { return line_; }

 private:
  ScoutLine line_;
};

// Scout view's reading of two loaded images: the slice's cutting line on the scout, or none
// (no slice, no pixels, an attribute missing or malformed, parallel planes). The scout's
// width and height are those of its pixel map. With the duplicated-pixel settings on for
// the scout's modality ("MR" or "CT") every coordinate is doubled, as such scouts are shown.
struct PixelDuplication {
  bool mr = false, ct = false;
};
std::optional<ScoutLine> SliceCuttingLine(const TDibBase& scout, const TDibBase* slice,
                                          PixelDuplication duplication = {});

// One slice of the current series for the choices below: its catalogue row, its instance
// number (0 when it has none) and its line, when it has one.
struct SeriesSlice {
  int row = 0;
  int instanceNumber = 0;
  std::optional<ScoutLine> line;
};

// The rows of the slices with the largest and the smallest instance number, the first met
// among equals. Both searches start at the series' own first row (the largest from 0, the
// smallest from 65535), so a series without numbers above 0 gives its first slice, never a
// row of another series.
std::pair<int, int> FirstAndLastRows(const std::vector<SeriesSlice>& series);

// The row of the slice whose line, extended beyond its ends, passes nearest the point (in
// scout pixels, before any zoom), provided nearer than 1024 pixels; row 0 otherwise.
int NearestSliceRow(const std::vector<SeriesSlice>& series, double x, double y);

}  // namespace lumora
