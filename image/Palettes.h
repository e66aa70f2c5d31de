// The display palettes of grayscale images: a display value 0..255 (after window, polarity
// and gamma) picks a colour. 0 is the plain gray ramp; 1 "Rainbow", 2 "FiverAmp" and 3 "NIH"
// are the false-colour tables. An index outside 0..3 shows gray.
#pragma once

#include <array>
#include <cstdint>

namespace lumora {

inline constexpr int kPaletteGray = 0;
inline constexpr int kPaletteRainbow = 1;
inline constexpr int kPaletteFiverAmp = 2;
inline constexpr int kPaletteNih = 3;
inline constexpr int kPaletteCount = 4;

struct PaletteRgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const PaletteRgb&) const = default;
};

// The colour of display value v (0..255) in palette `palette`.
PaletteRgb PaletteColor(int palette, int v);
// "Gray", "Rainbow", "FiverAmp", "NIH"; "Gray" for an index outside 0..3.
const char* PaletteName(int palette);

// The table painted by the renderer: entry v holds blue | green << 8 | red << 16, the
// bitmap's byte order when stored little-endian; the top byte is 0.
using PackedPalette = std::array<std::uint32_t, 256>;
const PackedPalette& PackedPaletteTable(int palette);

}  // namespace lumora
