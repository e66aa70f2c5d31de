#include "image/RenderRows.h"

#include <cstring>

namespace lumora {

namespace {

// Four pixels make twelve bytes: three 32-bit stores from four table bytes.
// Measured faster here than AVX2 gathers from the byte table (gathers are
// slow on some processors, and the stores, not the lookups, bound this loop).
template <typename T>
void Gray(const T* src, int n, const std::uint8_t* table, std::uint8_t* dst) {
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    const std::uint32_t a = table[src[j]], b = table[src[j + 1]], c = table[src[j + 2]],
                        d = table[src[j + 3]];
    const std::uint32_t w0 = a | a << 8 | a << 16 | b << 24;
    const std::uint32_t w1 = b | b << 8 | c << 16 | c << 24;
    const std::uint32_t w2 = c | d << 8 | d << 16 | d << 24;
    std::uint8_t* out = dst + 3 * j;
    std::memcpy(out, &w0, 4);
    std::memcpy(out + 4, &w1, 4);
    std::memcpy(out + 8, &w2, 4);
  }
  for (; j < n; ++j) dst[3 * j] = dst[3 * j + 1] = dst[3 * j + 2] = table[src[j]];
}

// The same four-pixel stores as Gray, from packed palette entries: a colour row costs two
// lookups a pixel where a gray row costs one.
template <typename T>
void Palette(const T* src, int n, const std::uint8_t* table, const std::uint32_t* palette,
             std::uint8_t* dst) {
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    const std::uint32_t a = palette[table[src[j]]], b = palette[table[src[j + 1]]],
                        c = palette[table[src[j + 2]]], d = palette[table[src[j + 3]]];
    const std::uint32_t w0 = a | b << 24;
    const std::uint32_t w1 = b >> 8 | c << 16;
    const std::uint32_t w2 = c >> 16 | d << 8;
    std::uint8_t* out = dst + 3 * j;
    std::memcpy(out, &w0, 4);
    std::memcpy(out + 4, &w1, 4);
    std::memcpy(out + 8, &w2, 4);
  }
  for (; j < n; ++j) {
    const std::uint32_t v = palette[table[src[j]]];
    dst[3 * j] = std::uint8_t(v);
    dst[3 * j + 1] = std::uint8_t(v >> 8);
    dst[3 * j + 2] = std::uint8_t(v >> 16);
  }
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
                     const std::uint32_t* palette, std::uint8_t* dst) {
  Palette(src, n, table, palette, dst);
}
void PaintPaletteRow(const std::uint16_t* src, int n, const std::uint8_t* table,
                     const std::uint32_t* palette, std::uint8_t* dst) {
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
