#include "measure/DensityProfile.h"

#include <algorithm>

#include "image/DibBase.h"
#include "image/PixelMap.h"

namespace lumora {

DensityProfile MakeDensityProfile(const TDibBase& image, double x1, double y1, double x2,
                                  double y2) {
  DensityProfile p;
  const TPixelMap* pixels = image.Pixels();
  if (!pixels || !pixels->HasPixels()) return p;
  const TPixelMap& map = *pixels;
  p.bits = map.PixelKind() == kPixelPalette ? 8 : std::clamp(image.bitsStored, 1, 32);
  p.samples = map.LineProfile(x1, y1, x2, y2);
  if (!p.samples.empty()) p.minimum = *std::min_element(p.samples.begin(), p.samples.end());
  return p;
}

std::vector<int> ProfileColumns(const DensityProfile& profile, int width, int height) {
  std::vector<int> ys;
  const std::size_t count = profile.samples.size();
  if (count == 0 || width <= 0) return ys;
  const double scale = (height - 20) / double(1ull << profile.bits);
  ys.reserve(std::size_t(width));
  for (int c = 0; c < width; ++c) {
    // Whole numbers: c * count / width exactly, where a rounded step might fall one short.
    const std::size_t i = std::min(count - 1, std::size_t(c) * count / std::size_t(width));
    const double rise = (double(profile.samples[i]) - profile.minimum) * scale;
    ys.push_back(int(std::clamp(height - rise - 10, -1e9, 1e9)));
  }
  return ys;
}

}  // namespace lumora
