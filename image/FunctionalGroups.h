// The functional groups of enhanced multi-frame images (PS3.3 C.7.6.16): the
// rescale, windows, pixel spacing and plane geometry that single-frame images
// carry at the top level, held by enhanced CT and MR (and other enhanced
// objects) in the Shared Functional Groups Sequence (5200,9229) and the
// Per-frame Functional Groups Sequence (5200,9230).
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace lumora {

class DICOMObject;

struct FrameGroups {
  std::optional<double> rescaleSlope, rescaleIntercept;  // Pixel Value Transformation (0028,9145)
  std::vector<double> windowCentres, windowWidths;       // Frame VOI LUT (0028,9132)
  // Pixel Measures (0028,9110): Pixel Spacing (0028,0030) is row\column, so rowSpacing is
  // the distance between rows (vertical) and columnSpacing between columns.
  std::optional<double> rowSpacing, columnSpacing;
  std::optional<double> sliceThickness;
  std::optional<std::array<double, 3>> position;     // Plane Position (Patient) (0020,9113)
  std::optional<std::array<double, 6>> orientation;  // Plane Orientation (Patient) (0020,9116)
  // True when the file gave none of these (a classic image, or groups without them).
  bool Empty() const;
};

// The groups of frame `frame` (0-based): per-frame items win over shared ones,
// item by item (a group found in the frame's item is taken whole from there,
// the shared item's copy of it is ignored). A frame without a per-frame item
// (out of range, or a file with shared groups only) gets the shared groups.
// Values that are missing, unreadable or impossible (a spacing not above 0, a
// position without three numbers) are left unset rather than guessed.
FrameGroups ReadFrameGroups(const DICOMObject& header, int frame);

}  // namespace lumora
