// Small images for the measurement tests: an image object over a grey pixel map of given
// values, spacings, unit and modality, and a scope that sets the measurement options.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/DibBase.h"
#include "image/PixelMap16.h"
#include "measure/MeasureOptions.h"

namespace lumora::test {

struct Calibration {
  double spacing1, spacing2;
  std::string unit;
  std::string modality;
};

// `values` row by row, padded with zeros.
inline std::unique_ptr<TDibBase> MakeImage(int width, int height,
                                           std::vector<std::int16_t> values = {},
                                           const Calibration& c = {1, 1, " pixel", ""}) {
  auto image = std::make_unique<TDibBase>();
  values.resize(std::size_t(width) * std::size_t(height));
  auto map = std::make_unique<TPixelMap16>();
  map->AttachPixels(PixelBuffer<std::int16_t>(values.begin(), values.end()), width, c.spacing2,
                    c.spacing1, height);
  image->pixelMap = std::move(map);
  image->columns = width;
  image->rows = height;
  image->spacing1 = c.spacing1;
  image->spacing2 = c.spacing2;
  image->spacingUnit = c.unit;
  image->modality = c.modality;
  return image;
}

// Values v(x, y) = f(x, y) over a width x height image.
template <typename F>
std::vector<std::int16_t> Values(int width, int height, F f) {
  std::vector<std::int16_t> v;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) v.push_back(std::int16_t(f(x, y)));
  return v;
}

// Sets the options for one test and restores the defaults afterwards.
class OptionsScope {
 public:
  explicit OptionsScope(const MeasureOptions& o) { SetMeasureOptions(o); }
  ~OptionsScope() { SetMeasureOptions(MeasureOptions{}); }
  OptionsScope(const OptionsScope&) = delete;
  OptionsScope& operator=(const OptionsScope&) = delete;
};

}  // namespace lumora::test
