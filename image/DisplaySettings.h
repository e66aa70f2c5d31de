// Process-wide display settings read by every pixel map and image object. The viewer
// changes them from its menus and the settings file; everything runs on the user-interface
// thread, so plain fields do.
#pragma once

namespace lumora {

struct DisplaySettings {
  bool showGrayBar = false;  // gray wedge at the left edge of each cell
  int thumbnailWidth = 128;  // "IconSize" of the Display section
  bool overlayBits = true;   // keep the burnt-in overlay bit of grayscale pixels
  bool hungarian = false;    // user-interface language decides the order of name parts
  // Interpolate images magnified past kBlockMagnification instead of showing each pixel as
  // a block ("SmoothZoom" of the Display section).
  bool smoothMagnification = false;
};

// Screen pixels per image pixel above which pixels are shown as blocks.
inline constexpr int kBlockMagnification = 4;

DisplaySettings& Display();

}  // namespace lumora
