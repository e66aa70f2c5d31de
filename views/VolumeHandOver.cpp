#include "views/VolumeHandOver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>

#include "image/DibBase.h"
#include "image/PixelMap16.h"
#include "views/OrtView.h"

namespace lumora {

namespace {

// out = in + shift for n samples: sixteen-bit sums wrap exactly as narrowing the int sum
// would, whether the samples are signed or not.
void AddShift(const void* src, std::size_t n, std::uint16_t shift, std::int16_t* out) {
  const auto* in = static_cast<const std::uint16_t*>(src);
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i add = _mm_set1_epi16(std::int16_t(shift));
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), add));
#endif
  for (; i < n; ++i) out[i] = std::int16_t(std::uint16_t(in[i] + shift));
}

// The slice's samples through trunc((slope v + intercept - minimum) * scale) into the
// buffer, subsampled by the plan's divisor.
template <typename T>
void FillSlice(const T* src, int W, const VolumePlan& p, double slope, double intercept,
               std::int16_t* out) {
  const int w = p.width, h = p.height, d = p.divisor;
  const double offset = intercept - p.minimum;
  const auto value = [&](double v) { return std::int16_t(std::trunc(v * p.scale)); };
  if (d == 1) {
    const double whole = std::trunc(offset);
    if (slope == 1.0 && whole == offset && p.scale == 1.0 && std::abs(whole) < 65536) {
      // The common case: an integer shift, no scaling.
      AddShift(src, std::size_t(w) * std::size_t(h), std::uint16_t(int(whole)), out);
      return;
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        out[std::size_t(y) * w + x] = value(src[std::size_t(y) * W + x] * slope + offset);
    return;
  }
  for (int y = 0; y < h; ++y) {
    const T* r0 = src + std::size_t(y) * d * W;
    const T* r1 = r0 + W;
    for (int x = 0; x < w; ++x) {
      const int c = x * d;
      double v;
      if (d == 2) {
        // (v - minimum) of the four, summed in double and divided with truncation.
        const double sum = (r0[c] * slope + offset) + (r0[c + 1] * slope + offset) +
                           (r1[c] * slope + offset) + (r1[c + 1] * slope + offset);
        v = std::trunc(sum / 4);
      } else {
        v = r0[c] * slope + offset;
      }
      out[std::size_t(y) * w + x] = value(v);
    }
  }
}

// Smallest and largest stored value, in a form the compiler turns into vector min and max.
// Blocks of a fixed width keep sixteen running extremes side by side.
template <typename T>
void StoredExtremes(const T* p, std::size_t n, int& lo, int& hi) {
  if (n == 0) return;
  constexpr std::size_t kLanes = 16;
  T a[kLanes], b[kLanes];
  for (std::size_t j = 0; j < kLanes; ++j) a[j] = b[j] = p[0];
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (std::size_t j = 0; j < kLanes; ++j) {
      a[j] = p[i + j] < a[j] ? p[i + j] : a[j];
      b[j] = p[i + j] > b[j] ? p[i + j] : b[j];
    }
  for (; i < n; ++i) {
    a[0] = p[i] < a[0] ? p[i] : a[0];
    b[0] = p[i] > b[0] ? p[i] : b[0];
  }
  for (std::size_t j = 0; j < kLanes; ++j) {
    lo = std::min(lo, int(a[j]));
    hi = std::max(hi, int(b[j]));
  }
}

// The extremes of a grayscale map as modality values, as the map itself would give them
// (rounded outward, the minimum at most 4096 and the maximum at least 0); false when the
// map has no grayscale pixels.
bool ModalityExtremes(const TPixelMap& map, int& minimum, int& maximum) {
  int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
  if (auto* s = dynamic_cast<const TGrayMap<std::int16_t>*>(&map))
    StoredExtremes(s->Pixels().data(), s->Pixels().size(), lo, hi);
  else if (auto* u = dynamic_cast<const TGrayMap<std::uint16_t>*>(&map))
    StoredExtremes(u->Pixels().data(), u->Pixels().size(), lo, hi);
  if (lo > hi) return false;
  const double a = map.ModalityValue(lo), b = map.ModalityValue(hi);
  minimum =
      std::min(4096, int(std::clamp(std::floor(std::min(a, b)), -2147483647.0, 2147483647.0)));
  maximum = std::max(0, int(std::clamp(std::ceil(std::max(a, b)), -2147483647.0, 2147483647.0)));
  return true;
}

bool HasF(const std::string& text) {
  return text.find('F') != std::string::npos;
}

}  // namespace

VolumePlan PlanVolume(std::vector<TDibBase*> images, int divisor) {
  VolumePlan plan;
  OrderedSeries series = OrderSeries(std::move(images));
  if (series.slices.empty()) return plan;
  const TDibBase& first = *series.slices.front();
  const bool headFirst = !HasF(first.patientOrientation);
  // The module stacks the slices evenly: the spacing that makes the stack span what the
  // series spans, as the orthogonal views use it.
  plan.spacingZ = SliceSpacingMillimetres(series);
  if (headFirst) std::reverse(series.slices.begin(), series.slices.end());
  plan.divisor = divisor == 2 || divisor == 4 ? divisor : 1;
  const TPixelMap& map = *first.pixelMap;
  plan.width = map.Width() / plan.divisor;
  plan.height = map.Height() / plan.divisor;
  const double s1 = first.spacing1 > 0 ? first.spacing1 : 1.0;
  const double s2 = first.spacing2 > 0 ? first.spacing2 : 1.0;
  plan.spacingX = s1 * plan.divisor;
  plan.spacingY = s2 * plan.divisor;
  // Maps loaded with the file's own window have not looked for their extremes.
  plan.minimum = std::numeric_limits<int>::max();
  plan.maximum = std::numeric_limits<int>::min();
  for (TDibBase* image : series.slices) {
    int lo = 0, hi = 0;
    const TPixelMap* pixels = image->Pixels();
    if (!pixels || !ModalityExtremes(*pixels, lo, hi)) continue;
    plan.minimum = std::min(plan.minimum, lo);
    plan.maximum = std::max(plan.maximum, hi);
  }
  const double range = double(plan.maximum) - double(plan.minimum);
  plan.scale = range < 16385 ? 1.0 : 16384.0 / range;
  plan.slices = std::move(series.slices);
  return plan;
}

int SendVolume(const VolumePlan& plan, const VolumeModuleEntries& module, bool mip,
               const std::function<void(TDibBase*)>& sent) {
  if (!module.Complete() || plan.Empty() || plan.width <= 0 || plan.height <= 0) return -1;
  module.initData(plan.width, plan.height, int(plan.slices.size()), plan.spacingX, plan.spacingY,
                  plan.spacingZ);
  PixelBuffer<std::int16_t> buffer(std::size_t(plan.width) * std::size_t(plan.height));
  for (std::size_t index = 0; index < plan.slices.size(); ++index) {
    FillVolumeSlice(plan, index, buffer.data());
    module.copyImage(buffer.data(), int(index));
    if (sent) sent(plan.slices[index]);
  }
  return mip ? module.startMip(1) : module.startMpr(1);
}

void FillVolumeSlice(const VolumePlan& plan, std::size_t index, std::int16_t* out) {
  const TPixelMap& map = *plan.slices[index]->Pixels();  // decoded again when released
  const double slope = map.ModalitySlope(), intercept = map.ModalityIntercept();
  if (!map.HasPixels())
    std::fill(out, out + std::size_t(plan.width) * std::size_t(plan.height), std::int16_t(0));
  else if (auto* s = dynamic_cast<const TGrayMap<std::int16_t>*>(&map))
    FillSlice(s->Pixels().data(), map.Width(), plan, slope, intercept, out);
  else if (auto* u = dynamic_cast<const TGrayMap<std::uint16_t>*>(&map))
    FillSlice(u->Pixels().data(), map.Width(), plan, slope, intercept, out);
}

}  // namespace lumora
