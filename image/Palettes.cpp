/*
 * Maps a display value 0..255 to a colour for each of the four palettes, one function per palette,
 * chosen through an index table whose order follows the kPalette constants. Checked turns any
 * out-of-range palette index into gray, and PaletteColor also clamps the value, so the palette
 * functions are only called with 0..255. PackedPaletteTable evaluates every function once for all
 * 256 values and keeps the packed results for the renderer.
 */
#include "image/Palettes.h"

namespace lumora {

namespace {

// Display values 0..255 in order, as 0xRRGGBB.
constexpr std::uint32_t kNih[256] = {
    0x000000, 0x0B0005, 0x16000B, 0x220011, 0x2D0016, 0x38001C, 0x440022, 0x4F0027, 0x5A002D,
    0x660033, 0x710038, 0x7C003E, 0x880044, 0x930049, 0x9E004F, 0xAA0055, 0xA4004F, 0x9F004A,
    0x9A0045, 0x94003F, 0x8F003A, 0x8A0035, 0x84002F, 0x7A0025, 0x74001F, 0x6F001A, 0x6A0015,
    0x64000F, 0x5F000A, 0x5A0005, 0x550000, 0x5A0000, 0x5F0000, 0x640000, 0x6A0000, 0x6F0000,
    0x740000, 0x7A0000, 0x7F0000, 0x840000, 0x8A0000, 0x8F0000, 0x940000, 0x9A0000, 0x9F0000,
    0xA40000, 0xAA0000, 0xAF0000, 0xB40000, 0xB90000, 0xBF0000, 0xC40000, 0xC90000, 0xCF0000,
    0xD40000, 0xD90000, 0xDF0000, 0xE40000, 0xE90000, 0xEF0000, 0xF40000, 0xF90000, 0xFF0000,
    0xFF0500, 0xFF0A00, 0xFF0F00, 0xFF1500, 0xFF1A00, 0xFF1F00, 0xFF2500, 0xFF2A00, 0xFF2F00,
    0xFF3500, 0xFF3A00, 0xFF3F00, 0xFF4500, 0xFF4A00, 0xFF4F00, 0xFF5500, 0xF95A00, 0xF45F00,
    0xEF6400, 0xE96A00, 0xE46F00, 0xDF7400, 0xD97A00, 0xD47F00, 0xCF8400, 0xC98A00, 0xC48F00,
    0xBF9400, 0xB99A00, 0xB49F00, 0xAFA400, 0xAAAA00, 0xAAAF00, 0xAAB400, 0xAAB900, 0xAABF00,
    0xAAC400, 0xAAC900, 0xAACF00, 0xAAD400, 0xAAD900, 0xAADF00, 0xAAE400, 0xAAE900, 0xAAEF00,
    0xAAF400, 0xAAF900, 0xAAFF00, 0x9FFF00, 0x94FF00, 0x8AFF00, 0x7FFF00, 0x74FF00, 0x6AFF00,
    0x5FFF00, 0x55FF00, 0x4AFF00, 0x3FFF00, 0x35FF00, 0x2AFF00, 0x1FFF00, 0x15FF00, 0x0AFF00,
    0x00FF00, 0x05FF05, 0x0AFF0A, 0x0FFF0F, 0x15FF15, 0x1AFF1A, 0x1FFF1F, 0x25FF25, 0x2AFF2A,
    0x2FFF2F, 0x35FF35, 0x3AFF3A, 0x3FFF3F, 0x45FF45, 0x4AFF4A, 0x4FFF4F, 0x55FF55, 0x4FFF5F,
    0x4AFF6A, 0x45FF74, 0x3FFF7F, 0x3AFF8A, 0x35FF94, 0x2FFF9F, 0x2AFFAA, 0x25FFB4, 0x1FFFBF,
    0x1AFFC9, 0x15FFD4, 0x0FFFDF, 0x0AFFE9, 0x05FFF4, 0x00FFFF, 0x00F9FF, 0x00F4FF, 0x00EFFF,
    0x00E9FF, 0x00E4FF, 0x00DFFF, 0x00D9FF, 0x00D4FF, 0x00CFFF, 0x00C9FF, 0x00C4FF, 0x00BFFF,
    0x00B9FF, 0x00B4FF, 0x00AFFF, 0x00AAFF, 0x00A4FF, 0x009FFF, 0x009AFF, 0x0094FF, 0x008FFF,
    0x008AFF, 0x0084FF, 0x007FFF, 0x007AFF, 0x0074FF, 0x006FFF, 0x006AFF, 0x0064FF, 0x005FFF,
    0x005AFF, 0x0055FF, 0x0051FF, 0x004EFF, 0x004BFF, 0x0047FF, 0x0044FF, 0x0041FF, 0x003EFF,
    0x003AFF, 0x0037FF, 0x0034FF, 0x0031FF, 0x002DFF, 0x002AFF, 0x0027FF, 0x0023FF, 0x0020FF,
    0x001DFF, 0x001AFF, 0x0016FF, 0x0013FF, 0x0010FF, 0x000DFF, 0x0009FF, 0x0006FF, 0x0003FF,
    0x0000FF, 0x0000FC, 0x0000FA, 0x0000F8, 0x0000F6, 0x0000F3, 0x0000F1, 0x0000EF, 0x0000ED,
    0x0000EA, 0x0000E8, 0x0000E6, 0x0000E4, 0x0000E1, 0x0000DF, 0x0000DD, 0x0000DB, 0x0000D8,
    0x0000D6, 0x0000D4, 0x0000D2, 0x0000D0, 0x0000CD, 0x0000CB, 0x0000C9, 0x0000C7, 0x0000C4,
    0x0000C2, 0x0000C0, 0x0000BE, 0x0000BB, 0x0000B9, 0x0000B7, 0x0000B5, 0x0000B2, 0x0000B0,
    0x0000AE, 0x0000AD, 0xFFFFFF, 0x000000,
};

// Narrows each channel to a byte; every palette function here passes channel values within 0..255.
PaletteRgb Rgb(int r, int g, int b) {
  return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
}

// Magenta at 0, red at 51, yellow at 102, green at 153, cyan at 204, blue at 255.
PaletteRgb Rainbow(int v) {
  // Each segment spans 51 values and moves one channel by 5 per step, so the segments together
  // cover 0..255 exactly; v = 60 takes the second branch and gives (255, 45, 0).
  if (v <= 51) return Rgb(255, 0, 255 - 5 * v);
  if (v <= 102) return Rgb(255, 5 * (v - 51), 0);
  if (v <= 153) return Rgb(255 - 5 * (v - 102), 255, 0);
  if (v <= 204) return Rgb(0, 255, 5 * (v - 153));
  return Rgb(0, 255 - 5 * (v - 204), 255);
}

// Four ramps of 64 values (red, green, blue, gray), each rising in steps of 5 up to 255 at
// j = 51; the last twelve entries of each block restart low, as the table has always had
// them.
PaletteRgb FiverAmp(int v) {
  // block picks the ramp's colour (values 192..255 fall to the default, gray) and j the position
  // inside it.
  const int block = v / 64, j = v % 64;
  if (j <= 51) {
    const int up = 5 * j;
    switch (block) {
      case 0:
        return Rgb(up, 0, 0);
      case 1:
        return Rgb(0, up, 0);
      case 2:
        return Rgb(0, 0, up);
      default:
        return Rgb(up, up, up);
    }
  }
  // For j from 52 to 63 this gives 4 up to 59 (j = 52: 260 - 256 = 4), so these entries sit far
  // below the 255 reached at j = 51.
  const int low = 5 * j - 256;
  switch (block) {
    case 0:
      return Rgb(low, 1, 0);
    case 1:
      return Rgb(0, low, 1);
    case 2:
      return Rgb(0, 0, low);
    default:
      return Rgb(low, low + 1, low + 1);
  }
}

PaletteRgb Nih(int v) {
  // Splits a 0xRRGGBB entry into its bytes: 0x123456 gives red 0x12, green 0x34, blue 0x56. v must
  // be within 0..255, since the table has exactly 256 entries.
  const std::uint32_t c = kNih[v];
  return Rgb(int(c >> 16), int((c >> 8) & 0xFF), int(c & 0xFF));
}

using ColorOf = PaletteRgb (*)(int);
// Indexed by palette number, so the order must match the kPalette constants. The gray lambda
// captures nothing, so it converts to a plain function pointer.
constexpr ColorOf kColorOf[kPaletteCount] = {[](int v) { return Rgb(v, v, v); }, Rainbow, FiverAmp,
                                             Nih};
constexpr const char* kNames[kPaletteCount] = {"Gray", "Rainbow", "FiverAmp", "NIH"};

// Any index outside 0..kPaletteCount-1, negatives included, becomes the gray palette instead of
// reading past the tables.
int Checked(int palette) {
  return palette >= 0 && palette < kPaletteCount ? palette : 0;
}

std::array<PackedPalette, kPaletteCount> MakePacked() {
  std::array<PackedPalette, kPaletteCount> all{};
  for (int p = 0; p < kPaletteCount; ++p)
    for (int v = 0; v < 256; ++v) {
      const PaletteRgb c = kColorOf[p](v);
      // Rainbow at 0 is (255, 0, 255), packed as 0xFF | 0x00 << 8 | 0xFF << 16 = 0xFF00FF.
      all[std::size_t(p)][std::size_t(v)] =
          std::uint32_t(c.b) | std::uint32_t(c.g) << 8 | std::uint32_t(c.r) << 16;
    }
  return all;
}

}  // namespace

PaletteRgb PaletteColor(int palette, int v) {
  // Clamps v, so -5 reads entry 0 and 300 reads entry 255 of the chosen palette.
  return kColorOf[Checked(palette)](v < 0 ? 0 : v > 255 ? 255 : v);
}

const char* PaletteName(int palette) {
  return kNames[Checked(palette)];
}

const PackedPalette& PackedPaletteTable(int palette) {
  // Built once, on the first call, under the thread-safe initialisation of function-local statics;
  // later calls return references into the same tables.
  static const std::array<PackedPalette, kPaletteCount> tables = MakePacked();
  return tables[std::size_t(Checked(palette))];
}

}  // namespace lumora
