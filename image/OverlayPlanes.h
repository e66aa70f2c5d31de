// Overlay planes stored in their own elements (60xx,3000): one bit a pixel, drawn white over
// the rendered image when the display's overlay switch is on, at their origin and for the
// frames they cover. Overlays kept in the unused high bits of the pixel data are shown by
// the loader instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora {

class Bitmap24;
class DICOMObject;
struct ViewMapping;

struct OverlayPlane {
  std::uint16_t group = 0x6000;
  int rows = 0, columns = 0;
  int originRow = 1, originColumn = 1;  // image pixel of the plane's first bit, from 1
  int frames = 1;                       // frames held by the bits
  int firstFrame = 1;                   // image frame (from 1) of the plane's first frame
  std::vector<std::uint8_t> bits;       // packed, first pixel in the lowest bit

  bool Bit(int frame, int row, int column) const {
    const std::size_t n =
        (std::size_t(frame) * std::size_t(rows) + std::size_t(row)) * std::size_t(columns) +
        std::size_t(column);
    return (bits[n >> 3] >> (n & 7)) & 1;
  }
};

// The planes of groups 6000 to 601E that carry their own data. A plane whose size is
// missing or whose data are shorter than its size holds keeps only the whole frames there
// are; one with no whole frame is left out, and each such case is described in `notes`.
std::vector<OverlayPlane> ReadOverlayPlanes(const DICOMObject& ds, std::vector<std::string>& notes);

// Whites the screen pixels of `bitmap` that show a set bit of the planes for image frame
// `frameIndex` (from 0), through the same mapping as the graphic elements: image pixels of
// `imageColumns` x `imageRows` in load coordinates, turned and zoomed as shown.
void DrawOverlayPlanes(const std::vector<OverlayPlane>& planes, int frameIndex, int imageColumns,
                       int imageRows, const ViewMapping& view, Bitmap24& bitmap);

}  // namespace lumora
