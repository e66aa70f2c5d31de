// Process-wide display settings read by every pixel map and image object. The viewer
// changes them from its menus and the settings file; everything runs on the user-interface
// thread, so plain fields do.
#pragma once

#include <array>
#include <cstdint>

namespace lumora {

struct DisplaySettings {
  bool showGrayBar = false;  // gray wedge at the left edge of each cell
  int thumbnailWidth = 128;  // "IconSize" of the Display section
  bool overlayBits = true;   // keep the burnt-in overlay bit of grayscale pixels
  bool hungarian = false;    // user-interface language decides the order of name parts
  // The false-colour tables of palette modes 1 to 3: 256 entries of three bytes each,
  // written to the bitmap in the order stored (blue, green, red). Until the presets set
  // them the modes show gray.
  std::array<std::array<std::uint8_t, 768>, 3> palettes{};
  std::array<bool, 3> paletteLoaded{};
};

DisplaySettings& Display();

}  // namespace lumora
