/*
 * Reads the overlay planes of the repeating groups 6000 to 601E into OverlayPlane records, and
 * paints their set bits white onto a rendered bitmap. Reading skips groups without Overlay Data
 * and adds a note to `notes` for each plane that is dropped or cut short. Drawing offsets each
 * plane's rows and columns by its 1-based origin, then maps them through the ViewMapping to screen
 * rectangles.
 */
#include "image/OverlayPlanes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dicom/DICOMObject.h"
#include "dicom/DatEl.h"
#include "image/Bitmap24.h"
#include "image/GraphElement.h"

namespace lumora {

namespace {

const DatEl* Present(const DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
  const DatEl* el = ds.GetElement(g, e);
  // An element that is present but has zero length counts as absent, so an empty Overlay Data
  // skips its group.
  return el && el->HasValue() && el->Length() > 0 ? el : nullptr;
}

int UsOr(const DICOMObject& ds, std::uint16_t g, std::uint16_t e, int fallback) {
  const DatEl* el = Present(ds, g, e);
  return el && el->ValueSize() >= 2 ? int(ValueUS(*el)) : fallback;
}

int IsOr(const DICOMObject& ds, std::uint16_t g, std::uint16_t e, int fallback) {
  const DatEl* el = Present(ds, g, e);
  return el ? ValueIS(*el) : fallback;
}

}  // namespace

std::vector<OverlayPlane> ReadOverlayPlanes(const DICOMObject& ds,
                                            std::vector<std::string>& notes) {
  std::vector<OverlayPlane> planes;
  // Overlay groups are the even groups 6000 through 601E, sixteen in all; the loop ends when g
  // reaches 6020.
  for (std::uint16_t g = 0x6000; g <= 0x601E; g += 2) {
    const DatEl* data = Present(ds, g, 0x3000);
    if (!data) continue;
    char name[8];
    std::snprintf(name, sizeof name, "%04X", unsigned(g));
    OverlayPlane p;
    p.group = g;
    p.rows = UsOr(ds, g, 0x0010, 0);
    p.columns = UsOr(ds, g, 0x0011, 0);
    if (p.rows <= 0 || p.columns <= 0) {
      notes.push_back(std::string("overlay ") + name + " has no rows or columns; not shown");
      continue;
    }
    if (const DatEl* origin = Present(ds, g, 0x0050); origin && origin->ValueSize() >= 4) {
      // Signed: an origin left of or above the image is legal.
      p.originRow = std::int16_t(ValueUS(*origin, 0));
      p.originColumn = std::int16_t(ValueUS(*origin, 1));
    }
    // Number of Frames in Overlay and Image Frame Origin default to 1 and are clamped to at least
    // 1.
    p.frames = std::max(IsOr(ds, g, 0x0015, 1), 1);
    p.firstFrame = std::max(UsOr(ds, g, 0x0051, 1), 1);
    const std::size_t frameBits = std::size_t(p.rows) * std::size_t(p.columns);
    // The number of whole frames the data holds: 512 x 512 bits per frame with 65536 bytes gives
    // 524288 / 262144 = 2.
    const std::size_t whole = data->ValueSize() * 8 / frameBits;
    if (whole < std::size_t(p.frames)) {
      notes.push_back(std::string("overlay ") + name + " holds " + std::to_string(whole) +
                      " of its " + std::to_string(p.frames) + " frames");
      if (whole == 0) continue;
      p.frames = int(whole);
    }
    // Keeps only the bytes the retained frames need, rounding the bit count up: one 3 x 3 frame is
    // 9 bits, so 2 bytes are kept.
    p.bits.assign(data->Data(), data->Data() + (frameBits * std::size_t(p.frames) + 7) / 8);
    planes.push_back(std::move(p));
  }
  return planes;
}

void DrawOverlayPlanes(const std::vector<OverlayPlane>& planes, int frameIndex, int imageColumns,
                       int imageRows, const ViewMapping& view, Bitmap24& bitmap) {
  const int bw = bitmap.Width(), bh = bitmap.Height();
  for (const OverlayPlane& p : planes) {
    // firstFrame is 1-based and frameIndex 0-based, so frameIndex 0 with firstFrame 1 selects the
    // plane's frame 0.
    const int frame = frameIndex + 1 - p.firstFrame;
    if (frame < 0 || frame >= p.frames) continue;
    // The plane's part that lies on the image.
    const int r0 = std::max(0, 1 - p.originRow), c0 = std::max(0, 1 - p.originColumn);
    const int r1 = std::min(p.rows, imageRows + 1 - p.originRow);
    const int c1 = std::min(p.columns, imageColumns + 1 - p.originColumn);
    for (int r = r0; r < r1; ++r) {
      for (int c = c0; c < c1; ++c) {
        if (!p.Bit(frame, r, c)) continue;
        // The screen pixels that show this image pixel: those whose grid column and row, as
        // the renderer truncates them, fall on its grid pixel; none when zoomed out past it.
        const PointD a = view.ToScreen(c + p.originColumn - 1, r + p.originRow - 1);
        // ceil picks the first screen column whose truncated grid position falls on this pixel. At
        // zoom 0.5, a pixel starting at 3.2 spans ceil(3.2) = 4 to ceil(3.7) = 4, so it covers no
        // column.
        const int x0 = std::max(0, int(std::ceil(a.x)));
        const int x1 = std::min(bw, int(std::ceil(a.x + view.zoom)));
        const int y0 = std::max(0, int(std::ceil(a.y)));
        const int y1 = std::min(bh, int(std::ceil(a.y + view.zoomY)));
        for (int sy = y0; sy < y1; ++sy)
          for (int sx = x0; sx < x1; ++sx) bitmap.SetPixel(sx, sy, 255, 255, 255);
      }
    }
  }
}

}  // namespace lumora
