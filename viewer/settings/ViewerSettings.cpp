/*
 * Fills ViewerSettings from the settings file; each key falls back to the struct's default when it
 * is absent.
 */
#include "viewer/settings/ViewerSettings.h"

#include <algorithm>

#include "platform/IniFile.h"

namespace lumora {

ViewerSettings ReadViewerSettings(const IniFile& ini) {
  ViewerSettings s;
  // This is the same key ReadDicomNodes falls back to when [Network] LocalAE is missing.
  s.localAe = ini.ReadString("Dicom", "LOCALAE", s.localAe);
  s.jpeg = ini.ReadInteger("Dicom", "JPEG", s.jpeg);
  s.iconSize = ini.ReadInteger("Display", "IconSize", s.iconSize);
  s.colorDisplay = ini.ReadBool("Display", "ColorDisp", s.colorDisplay);
  s.lineEnds = ini.ReadBool("Display", "CelzoKocka", s.lineEnds);
  s.nameCopy = ini.ReadBool("Display", "Nevcopy", s.nameCopy);
  s.snapDistance = ini.ReadInteger("Display", "SnapDist", s.snapDistance);
  s.vrtDivisor = ini.ReadInteger("Display", "VrtOsztas", s.vrtDivisor);
  s.mrPixelDup = ini.ReadInteger("Display", "MRPixelDup", s.mrPixelDup);
  s.ctPixelDup = ini.ReadInteger("Display", "CTPixelDup", s.ctPixelDup);
  s.zoomLimit = ini.ReadInteger("Display", "ZoomLimit", s.zoomLimit);
  s.aviFitToWindow = ini.ReadBool("Display", "AviFitToWindow", s.aviFitToWindow);
  s.smoothZoom = ini.ReadBool("Display", "SmoothZoom", s.smoothZoom);
  // Only the budget is bounded: values below 16 or above 1048576 MB are clamped, while the other
  // keys are taken as read.
  s.pixelBudgetMB = std::clamp(ini.ReadInteger("Memory", "PixelBudgetMB", s.pixelBudgetMB),
                               kMinPixelBudgetMB, kMaxPixelBudgetMB);
  return s;
}

}  // namespace lumora
