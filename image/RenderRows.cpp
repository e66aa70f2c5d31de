#include "image/RenderRows.h"

#include <immintrin.h>

#include <cstring>

#include "image/Resampler.h"

namespace lumora {

namespace {

bool UseAvx2() {
  // The same switch as the resampler's, so tests can compare the two paths.
  return ResamplerKernels()[0] == 'a';
}

template <typename T>
void GrayScalar(const T* src, int n, const std::uint8_t* table, std::uint8_t* dst) {
  if (n <= 0) return;
  // One four-byte store per pixel; its fourth byte is overwritten by the next pixel.
  for (int j = 0; j + 1 < n; ++j) {
    const std::uint32_t g = table[src[j]] * 0x010101u;
    std::memcpy(dst + 3 * j, &g, 4);
  }
  const std::uint8_t g = table[src[n - 1]];
  dst[3 * (n - 1)] = dst[3 * (n - 1) + 1] = dst[3 * (n - 1) + 2] = g;
}

template <typename T>
__attribute__((target("avx2"))) void GrayAvx2(const T* src, int n, const std::uint8_t* table,
                                              std::uint8_t* dst) {
  const __m256i byteMask = _mm256_set1_epi32(0xFF);
  const __m128i s0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i s1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i s2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  const int* base = reinterpret_cast<const int*>(table);
  int j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j + 8));
    __m256i ia, ib;
    if constexpr (std::is_signed_v<T>) {
      ia = _mm256_cvtepi16_epi32(a);
      ib = _mm256_cvtepi16_epi32(b);
    } else {
      ia = _mm256_cvtepu16_epi32(a);
      ib = _mm256_cvtepu16_epi32(b);
    }
    const __m256i ga = _mm256_and_si256(_mm256_i32gather_epi32(base, ia, 1), byteMask);
    const __m256i gb = _mm256_and_si256(_mm256_i32gather_epi32(base, ib, 1), byteMask);
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(ga, gb), 0xD8);
    const __m128i g = _mm_packus_epi16(_mm256_castsi256_si128(words),
                                       _mm256_extracti128_si256(words, 1));
    std::uint8_t* d = dst + 3 * j;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(g, s0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_shuffle_epi8(g, s1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_shuffle_epi8(g, s2));
  }
  GrayScalar(src + j, n - j, table, dst + 3 * j);
}

template <typename T>
void Gray(const T* src, int n, const std::uint8_t* table, std::uint8_t* dst) {
  if (UseAvx2())
    GrayAvx2(src, n, table, dst);
  else
    GrayScalar(src, n, table, dst);
}

template <typename T>
void Palette(const T* src, int n, const std::uint8_t* table, const std::uint8_t* palette,
             std::uint8_t* dst) {
  for (int j = 0; j < n; ++j, dst += 3) std::memcpy(dst, palette + 3 * table[src[j]], 3);
}

template <typename T>
void Color(const T* src, int n, const std::uint8_t* table, bool reverse, std::uint8_t* dst) {
  if (reverse) {
    for (int j = 0; j < n; ++j, src += 3, dst += 3) {
      dst[0] = table[src[2]];
      dst[1] = table[src[1]];
      dst[2] = table[src[0]];
    }
  } else {
    for (int j = 0; j < n; ++j, src += 3, dst += 3) {
      dst[0] = table[src[0]];
      dst[1] = table[src[1]];
      dst[2] = table[src[2]];
    }
  }
}

}  // namespace

void PaintGrayRow(const std::int16_t* src, int n, const std::uint8_t* table, std::uint8_t* dst) {
  Gray(src, n, table, dst);
}
void PaintGrayRow(const std::uint16_t* src, int n, const std::uint8_t* table, std::uint8_t* dst) {
  Gray(src, n, table, dst);
}
void PaintPaletteRow(const std::int16_t* src, int n, const std::uint8_t* table,
                     const std::uint8_t* palette, std::uint8_t* dst) {
  Palette(src, n, table, palette, dst);
}
void PaintPaletteRow(const std::uint16_t* src, int n, const std::uint8_t* table,
                     const std::uint8_t* palette, std::uint8_t* dst) {
  Palette(src, n, table, palette, dst);
}
void PaintColorRow(const std::uint8_t* src, int n, const std::uint8_t* table, bool reverse,
                   std::uint8_t* dst) {
  Color(src, n, table, reverse, dst);
}
void PaintColorRow(const std::uint16_t* src, int n, const std::uint8_t* table, bool reverse,
                   std::uint8_t* dst) {
  Color(src, n, table, reverse, dst);
}

}  // namespace lumora
