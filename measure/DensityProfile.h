// The density profile: the pixel values along a line the density tool drew, and how the
// profile window plots them: one column a sample index, the samples' own range (lowest to
// highest value along the line) over the plot's height less 20, the lowest 10 pixels above
// the bottom, so that a CT profile fills the plot instead of lying flat at the bottom of
// a 16-bit range.
#pragma once

#include <string>
#include <vector>

namespace lumora {

class TDibBase;

struct DensityProfile {
  std::vector<int> samples;
  int minimum = 0, maximum = 0;  // of the samples
  int bits = 8;                  // 8 for palette-colour images, else the image's bits stored
  // Modality values for the value axis: slope * sample + intercept.
  double slope = 1.0, intercept = 0.0;
  // The line's length for the distance axis, and its unit (" mm", " pixel").
  double length = 0.0;
  std::string unit = " pixel";
};

// The samples of the pixel map's LineProfile between the two image points; empty samples
// when the image has no pixels or the line no length. The length is the line's in pixels
// until the caller sets it from the measurement.
DensityProfile MakeDensityProfile(const TDibBase& image, double x1, double y1, double x2,
                                  double y2);

// The y of each column 0 .. width - 1 of a box of that size: column c shows sample
// s = samples[trunc(c * count / width)] at
// trunc(height - 10 - (s - minimum) * (height - 20) / (maximum - minimum)); equal samples
// lie on the bottom line. Empty for an empty profile or box.
std::vector<int> ProfileColumns(const DensityProfile& profile, int width, int height);

// "Nice" tick values (1, 2 or 5 times a power of ten) covering [low, high], about `count`
// of them, in ascending order; one value when the range is empty.
std::vector<double> AxisTicks(double low, double high, int count);

}  // namespace lumora
