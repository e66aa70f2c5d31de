// The density profile: the pixel values along a line the density tool drew, and how the
// profile window plots them: one column a sample index, the lowest sample 10 pixels above
// the bottom, the whole value range of the image's bit depth over the height less 20.
#pragma once

#include <vector>

namespace lumora {

class TDibBase;

struct DensityProfile {
  std::vector<int> samples;
  int minimum = 0;
  int bits = 8;  // 8 for palette-colour images, else the image's bits stored
};

// The samples of the pixel map's LineProfile between the two image points; empty samples
// when the image has no pixels or the line no length.
DensityProfile MakeDensityProfile(const TDibBase& image, double x1, double y1, double x2,
                                  double y2);

// The y of each column 0 .. width - 1 of a box of that size: column c shows sample
// trunc(c * count / width) at trunc(height - (sample - minimum) * (height - 20) / 2^bits - 10).
// Empty for an empty profile or box.
std::vector<int> ProfileColumns(const DensityProfile& profile, int width, int height);

}  // namespace lumora
