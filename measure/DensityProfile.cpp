#include "measure/DensityProfile.h"

#include <algorithm>
#include <cmath>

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
  if (!p.samples.empty()) {
    const auto [low, high] = std::minmax_element(p.samples.begin(), p.samples.end());
    p.minimum = *low;
    p.maximum = *high;
  }
  // Colour and palette samples are not modality values.
  const bool grey = map.PixelKind() != kPixelPalette && map.PixelKind() != kPixelColor;
  if (grey && std::isfinite(image.rescaleSlope) && image.rescaleSlope != 0 &&
      std::isfinite(image.rescaleIntercept)) {
    p.slope = image.rescaleSlope;
    p.intercept = image.rescaleIntercept;
  }
  p.length = std::hypot(x2 - x1, y2 - y1);
  return p;
}

std::vector<int> ProfileColumns(const DensityProfile& profile, int width, int height) {
  std::vector<int> ys;
  const std::size_t count = profile.samples.size();
  if (count == 0 || width <= 0) return ys;
  const double range = double(profile.maximum) - profile.minimum;
  const double scale = range > 0 ? (height - 20) / range : 0.0;
  ys.reserve(std::size_t(width));
  for (int c = 0; c < width; ++c) {
    // Whole numbers: c * count / width exactly, where a rounded step might fall one short.
    const std::size_t i = std::min(count - 1, std::size_t(c) * count / std::size_t(width));
    const double rise = (double(profile.samples[i]) - profile.minimum) * scale;
    ys.push_back(int(std::clamp(height - rise - 10, -1e9, 1e9)));
  }
  return ys;
}

std::vector<double> AxisTicks(double low, double high, int count) {
  if (!std::isfinite(low) || !std::isfinite(high)) return {};
  if (high < low) std::swap(low, high);
  if (high - low <= 0 || count < 2) return {low};
  const double rough = (high - low) / (count - 1);
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= rough) {
      step = m * power;
      break;
    }
  std::vector<double> ticks;
  for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step)
    ticks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
  return ticks;
}

}  // namespace lumora
