// The keys of the settings file that the main window reads when it is created.
#pragma once

#include <string>

#include "image/PixelCache.h"

namespace lumora {

class IniFile;

struct ViewerSettings {
  std::string localAe = "LUMORA";  // Dicom/LOCALAE
  int jpeg = 1;                    // Dicom/JPEG
  int iconSize = 128;              // Display/IconSize
  bool colorDisplay = true;        // Display/ColorDisp
  bool lineEnds = false;           // Display/CelzoKocka
  bool nameCopy = true;            // Display/Nevcopy
  int snapDistance = 10;           // Display/SnapDist
  int vrtDivisor = 4;              // Display/VrtOsztas
  int mrPixelDup = 0;              // Display/MRPixelDup
  int ctPixelDup = 0;              // Display/CTPixelDup
  int zoomLimit = 0;               // Display/ZoomLimit
  bool aviFitToWindow = false;     // Display/AviFitToWindow: cine frames stretched to the cell
  bool smoothZoom = false;         // Display/SmoothZoom: interpolate strongly magnified pixels
  // Memory/PixelBudgetMB: decoded pixels kept in memory; past it the least recently shown
  // images give theirs back. Default a quarter of the physical memory, at most 4096.
  int pixelBudgetMB = int(DefaultPixelBudgetMB());
};

// The budget's limits in MB (the display dialog's range; values outside are clamped).
inline constexpr int kMinPixelBudgetMB = 16, kMaxPixelBudgetMB = 1 << 20;

ViewerSettings ReadViewerSettings(const IniFile& ini);

}  // namespace lumora
