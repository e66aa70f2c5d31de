/*
 * Resamples a rectangle of an image of interleaved samples into a destination buffer, by bilinear
 * blending or by nearest neighbour, for 16-bit signed, 16-bit unsigned and 8-bit samples. The
 * caller's ResampleScratch carries the per-column indices and weights and the blended float row
 * from one call to the next. A bilinear destination row is made in two passes: a vertical blend of
 * two source rows into floats, then a horizontal blend of two of those floats per column. The AVX2
 * kernels are chosen on each call by HaveAvx2, which ForceScalarKernels can switch off.
 */
#include "image/Resampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The vector rows exist on x86-64 only; elsewhere the scalar rows (which round the same)
// do all the work.
#if defined(__x86_64__)
#include <immintrin.h>
#define LUMORA_AVX2_ROWS 1
#else
#define LUMORA_AVX2_ROWS 0
#endif

namespace lumora {

namespace {

// Set by ForceScalarKernels and read on every HaveAvx2 call, so a change applies from the next
// resample on.
bool g_forceScalar = false;

bool HaveAvx2() {
#if LUMORA_AVX2_ROWS
  // The processor check runs once, on the first call; only the override is read each time.
  static const bool have = __builtin_cpu_supports("avx2") != 0;
  return have && !g_forceScalar;
#else
  return false;
#endif
}

// Converting a float outside the integer type's range is undefined behaviour, so the value is
// clamped first: for std::int16_t, 40000.0f becomes 32767.
template <typename T>
inline T ClampTo(float v) {
  constexpr float lo = float(std::numeric_limits<T>::min());
  constexpr float hi = float(std::numeric_limits<T>::max());
  return T(v < lo ? lo : (v > hi ? hi : v));
}

// ---- vertical pass: row = r0 * c + r1 * d ----

template <typename T>
void VerticalScalar(const T* r0, const T* r1, float c, float d, int n, float* out) {
  // The caller's weights add to 1 (c = iy + 1 - fy, d = fy - iy), so the result stays between the
  // two source samples.
  for (int k = 0; k < n; ++k) out[k] = float(r0[k]) * c + float(r1[k]) * d;
}

#if LUMORA_AVX2_ROWS
template <typename T>
__attribute__((target("avx2"))) inline __m256 Load8(const T* p) {
  // Widens eight samples to floats, by sign extension for std::int16_t and zero extension
  // otherwise. Eight bytes are loaded for std::uint8_t and sixteen for 16-bit types, so no sample
  // past the eight is read.
  if constexpr (std::is_same_v<T, std::int16_t>)
    return _mm256_cvtepi32_ps(
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return _mm256_cvtepi32_ps(
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
  else
    return _mm256_cvtepi32_ps(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

template <typename T>
__attribute__((target("avx2"))) void VerticalAvx2(const T* r0, const T* r1, float c, float d, int n,
                                                  float* out) {
  const __m256 vc = _mm256_set1_ps(c), vd = _mm256_set1_ps(d);
  int k = 0;
  for (; k + 8 <= n; k += 8)
    _mm256_storeu_ps(
        out + k, _mm256_add_ps(_mm256_mul_ps(Load8(r0 + k), vc), _mm256_mul_ps(Load8(r1 + k), vd)));
  // The last n mod 8 samples, with the same formula.
  for (; k < n; ++k) out[k] = float(r0[k]) * c + float(r1[k]) * d;
}
#endif

// ---- horizontal pass: out = floor(row[ix0] * a + row[ix1] * b + 0.5) ----

template <typename T>
void HorizontalScalar(const float* row, const ResampleScratch& s, int count, int channels, T* out) {
  // ix0 and ix1 are sample offsets already multiplied by `channels`, so `ch` steps through one
  // pixel's samples. floor(v + 0.5) rounds halves upward: 2.5 gives 3 and -2.5 gives -2.
  for (int j = 0; j < count; ++j) {
    const float a = s.a[j], b = s.b[j];
    const float* p0 = row + s.ix0[j];
    const float* p1 = row + s.ix1[j];
    for (int ch = 0; ch < channels; ++ch)
      *out++ = ClampTo<T>(std::floor(p0[ch] * a + p1[ch] * b + 0.5f));
  }
}

#if LUMORA_AVX2_ROWS
template <typename T>
__attribute__((target("avx2"))) void HorizontalAvx2Gray(const float* row, const ResampleScratch& s,
                                                        int count, T* out) {
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256i lo = _mm256_set1_epi32(std::numeric_limits<T>::min());
  const __m256i hi = _mm256_set1_epi32(std::numeric_limits<T>::max());
  int j = 0;
  for (; j + 8 <= count; j += 8) {
    const __m256i i0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.ix0.data() + j));
    const __m256i i1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.ix1.data() + j));
    // Gathers eight floats at the eight column offsets; the scale of 4 is the size of a float.
    const __m256 t0 = _mm256_i32gather_ps(row, i0, 4);
    const __m256 t1 = _mm256_i32gather_ps(row, i1, 4);
    __m256 v = _mm256_add_ps(_mm256_mul_ps(t0, _mm256_loadu_ps(s.a.data() + j)),
                             _mm256_mul_ps(t1, _mm256_loadu_ps(s.b.data() + j)));
    v = _mm256_floor_ps(_mm256_add_ps(v, half));
    // Truncation is exact here because the value was floored already; the 32-bit clamp keeps the
    // later packing within the type's range.
    __m256i q = _mm256_cvttps_epi32(v);
    q = _mm256_min_epi32(_mm256_max_epi32(q, lo), hi);
    __m256i packed = std::is_signed_v<T> ? _mm256_packs_epi32(q, q) : _mm256_packus_epi32(q, q);
    // The pack works within each 128-bit lane and leaves the results in 64-bit chunks 0 and 2;
    // 0x08 moves those chunks into the low half, so sixteen bytes hold the eight samples in order.
    packed = _mm256_permute4x64_epi64(packed, 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm256_castsi256_si128(packed));
  }
  for (; j < count; ++j)
    out[j] = ClampTo<T>(std::floor(row[s.ix0[j]] * s.a[j] + row[s.ix1[j]] * s.b[j] + 0.5f));
}
#endif

// Column weights: the accumulator steps once per column; the last column takes the last
// source column alone.
void ColumnWeights(int left, int right, int dw, int channels, ResampleScratch& s) {
  s.ix0.resize(std::size_t(dw));
  s.ix1.resize(std::size_t(dw));
  s.a.resize(std::size_t(dw));
  s.b.resize(std::size_t(dw));
  // The step maps the first destination column to `left` and the last one to `right - 1`. Example:
  // left 0, right 3, dw 5 gives step 0.5; column 1 has fx 0.5, so ix0 is column 0, ix1 is column
  // 1, and both weights are 0.5.
  const float stepX = dw > 1 ? float(right - left - 1) / float(dw - 1) : 0.0f;
  float fx = float(left);
  for (int j = 0; j + 1 < dw; ++j, fx += stepX) {
    // fx gathers float error as it is stepped, so the index is clamped into the rectangle; fx is
    // never negative, so int() acts as floor.
    int ix = std::clamp(int(fx), left, right - 1);
    s.ix0[j] = (ix - left) * channels;
    s.ix1[j] = (std::min(ix + 1, right - 1) - left) * channels;
    s.a[j] = float(ix + 1) - fx;
    s.b[j] = fx - float(ix);
  }
  // Set outside the loop so accumulated error cannot move the last column. With dw 1 this is the
  // only column, and it shows source column right - 1.
  s.ix0[dw - 1] = s.ix1[dw - 1] = (right - 1 - left) * channels;
  s.a[dw - 1] = 1.0f;
  s.b[dw - 1] = 0.0f;
}

}  // namespace

const char* ResamplerKernels() {
  return HaveAvx2() ? "avx2" : "scalar";
}
void ForceScalarKernels(bool on) {
  g_forceScalar = on;
}

template <typename T>
void ResampleBilinear(const T* src, int W, int H, int channels, SourceRect r, T* dst, int dw,
                      int dh, ResampleScratch& s) {
  // Clamps the rectangle into the image. An empty rectangle, a null buffer or a zero destination
  // size then returns with dst untouched.
  r.left = std::clamp(r.left, 0, W);
  r.right = std::clamp(r.right, r.left, W);
  r.low = std::clamp(r.low, 0, H);
  r.high = std::clamp(r.high, r.low, H);
  if (!src || !dst || dw <= 0 || dh <= 0 || r.right <= r.left || r.high <= r.low) return;
  const int sw = r.right - r.left;
  // SourceRect counts rows upward from the bottom, but memory rows run top-down. Example: H 100,
  // low 10, high 30 gives top 70 and bottom 89.
  const int top = H - r.high;        // first source row, counted from the top
  const int bottom = H - r.low - 1;  // last source row
  const std::size_t rowSamples = std::size_t(W) * std::size_t(channels);
  const int n = sw * channels;
  // Destination rows are n samples apart here because dw equals sw.
  if (dw == sw && dh == r.high - r.low) {
    // One source pixel a displayed pixel: the weights would all be 1 and 0, so the rows
    // are copied as they are stored.
    for (int i = 0; i < dh; ++i)
      std::copy_n(
          src + std::size_t(top + i) * rowSamples + std::size_t(r.left) * std::size_t(channels),
          std::size_t(n), dst + std::size_t(i) * std::size_t(n));
    return;
  }
  ColumnWeights(r.left, r.right, dw, channels, s);
  s.row.resize(std::size_t(n));
  const bool avx2 = HaveAvx2();
  const float stepY = dh > 1 ? float(r.high - r.low - 1) / float(dh - 1) : 0.0f;
  float fy = float(top);
  for (int i = 0; i < dh; ++i, fy += stepY) {
    int iy, iy1;
    float c, d;
    // Rows take the same step as columns; the last destination row is fixed to `bottom` for the
    // same reason as the last column.
    if (i + 1 < dh) {
      iy = std::clamp(int(fy), top, bottom);
      iy1 = std::min(iy + 1, bottom);
      c = float(iy + 1) - fy;
      d = fy - float(iy);
    } else {
      iy = iy1 = bottom;
      c = 1.0f;
      d = 0.0f;
    }
    const T* r0 = src + std::size_t(iy) * rowSamples + std::size_t(r.left) * std::size_t(channels);
    const T* r1 = src + std::size_t(iy1) * rowSamples + std::size_t(r.left) * std::size_t(channels);
    T* out = dst + std::size_t(i) * std::size_t(dw) * std::size_t(channels);
#if LUMORA_AVX2_ROWS
    if (avx2) {
      VerticalAvx2(r0, r1, c, d, n, s.row.data());
      // The gathering horizontal kernel is used only for one-channel 16-bit samples. Eight-bit
      // samples and several channels go on to the scalar horizontal pass after the vector vertical
      // blend.
      if constexpr (!std::is_same_v<T, std::uint8_t>) {
        if (channels == 1) {
          HorizontalAvx2Gray(s.row.data(), s, dw, out);
          continue;
        }
      }
    } else {
      VerticalScalar(r0, r1, c, d, n, s.row.data());
    }
#else
    (void)avx2;
    VerticalScalar(r0, r1, c, d, n, s.row.data());
#endif
    HorizontalScalar(s.row.data(), s, dw, channels, out);
  }
}

template <typename T>
void ResampleNearest(const T* src, int W, int H, int channels, SourceRect r, T* dst, int dw, int dh,
                     ResampleScratch& s) {
  r.left = std::clamp(r.left, 0, W);
  r.right = std::clamp(r.right, r.left, W);
  r.low = std::clamp(r.low, 0, H);
  r.high = std::clamp(r.high, r.low, H);
  if (!src || !dst || dw <= 0 || dh <= 0 || r.right <= r.left || r.high <= r.low) return;
  // These are long long so that (2j + 1) * sw cannot overflow.
  const long long sw = r.right - r.left, sh = r.high - r.low;
  const int top = H - r.high;
  const std::size_t rowSamples = std::size_t(W) * std::size_t(channels);
  const std::size_t outRow = std::size_t(dw) * std::size_t(channels);
  // Source column of destination column j: the one under its centre, (j + 1/2) sw / dw.
  s.ix0.resize(std::size_t(dw));
  // Example: sw 3 and dw 10 give source columns 0,0,0,1,1,1,1,2,2,2, which are blocks of 3, 4 and
  // 3.
  for (int j = 0; j < dw; ++j)
    s.ix0[std::size_t(j)] =
        int(std::min<long long>((2LL * j + 1) * sw / (2LL * dw), sw - 1)) * channels;
  // Starts at -1 so the first row is always read from the source.
  int previous = -1;
  for (int i = 0; i < dh; ++i) {
    const int iy = top + int(std::min<long long>((2LL * i + 1) * sh / (2LL * dh), sh - 1));
    T* out = dst + std::size_t(i) * outRow;
    // iy never decreases as i grows, so equal source rows are always adjacent, and the previous
    // output row can be copied.
    if (iy == previous) {
      // The next row of the same block.
      std::copy_n(out - outRow, outRow, out);
      continue;
    }
    previous = iy;
    const T* row = src + std::size_t(iy) * rowSamples + std::size_t(r.left) * std::size_t(channels);
    if (channels == 1) {
      for (int j = 0; j < dw; ++j) out[j] = row[s.ix0[std::size_t(j)]];
    } else {
      for (int j = 0; j < dw; ++j)
        std::copy_n(row + s.ix0[std::size_t(j)], channels, out + std::size_t(j) * channels);
    }
  }
}

// The header declares these templates without defining them, so only these three sample types can
// be linked.
template void ResampleNearest<std::int16_t>(const std::int16_t*, int, int, int, SourceRect,
                                            std::int16_t*, int, int, ResampleScratch&);
template void ResampleNearest<std::uint16_t>(const std::uint16_t*, int, int, int, SourceRect,
                                             std::uint16_t*, int, int, ResampleScratch&);
template void ResampleNearest<std::uint8_t>(const std::uint8_t*, int, int, int, SourceRect,
                                            std::uint8_t*, int, int, ResampleScratch&);

template void ResampleBilinear<std::int16_t>(const std::int16_t*, int, int, int, SourceRect,
                                             std::int16_t*, int, int, ResampleScratch&);
template void ResampleBilinear<std::uint16_t>(const std::uint16_t*, int, int, int, SourceRect,
                                              std::uint16_t*, int, int, ResampleScratch&);
template void ResampleBilinear<std::uint8_t>(const std::uint8_t*, int, int, int, SourceRect,
                                             std::uint8_t*, int, int, ResampleScratch&);

}  // namespace lumora
