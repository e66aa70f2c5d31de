// The inner loops of rendering: one display-table lookup per displayed sample, written
// straight into a row of the 24-bit bitmap (blue, green, red). Vector rows are chosen at
// run time when the processor has AVX2.
#pragma once

#include <cstdint>

namespace lumora {

// `table` points at the entry of stored value 0 (WindowTable::ForOffset).
void PaintGrayRow(const std::int16_t* src, int n, const std::uint8_t* table, std::uint8_t* dst);
void PaintGrayRow(const std::uint16_t* src, int n, const std::uint8_t* table, std::uint8_t* dst);
// The table value selects an entry of a false-colour palette of 256 packed entries
// (blue | green << 8 | red << 16, Palettes.h).
void PaintPaletteRow(const std::int16_t* src, int n, const std::uint8_t* table,
                     const std::uint32_t* palette, std::uint8_t* dst);
void PaintPaletteRow(const std::uint16_t* src, int n, const std::uint8_t* table,
                     const std::uint32_t* palette, std::uint8_t* dst);
// Three samples a pixel, each through the table; `reverse` writes them in the order
// 2, 1, 0 (red-green-blue pixels into the blue-green-red bitmap).
void PaintColorRow(const std::uint8_t* src, int n, const std::uint8_t* table, bool reverse,
                   std::uint8_t* dst);
void PaintColorRow(const std::uint16_t* src, int n, const std::uint8_t* table, bool reverse,
                   std::uint8_t* dst);

}  // namespace lumora
