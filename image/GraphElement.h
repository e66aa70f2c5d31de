// A graphic element drawn over an image (a measurement or an annotation). The image object
// owns its elements in drawing order and offers them paints, presses and drags; the kinds
// themselves live with the measuring tools.
#pragma once

#include <memory>

#include "image/Bitmap24.h"
#include "image/Orientation.h"
#include "image/PixelMap.h"

namespace lumora {

class TDibBase;

// How load coordinates reach the screen: through the orientation matrix (whole points
// name pixels, see Matrix4::ApplyToPixel), then the pixel map's source rectangle, margins
// and zoom (zoomY for rows: pixels that are not square are shown in their true proportions).
// A whole point lands on the top-left corner of the rectangle that shows its pixel.
struct ViewMapping {
  Matrix4 orientation;
  SourceRect source;
  int imageHeight = 0;
  int marginX = 0, marginY = 0;
  double zoom = 1.0, zoomY = 1.0;
  PointD ToScreen(double x, double y) const { return FromGrid(orientation.ApplyToPixel(x, y)); }
  // The continuous plane instead, for what bounds the display like the displayed area does
  // (the shutters): a point between pixels maps as ImageToDisplay maps it.
  PointD PlaneToScreen(double x, double y) const { return FromGrid(orientation.Apply(x, y)); }
  PointD FromGrid(PointD p) const {
    return {(p.x - source.left) * zoom + marginX,
            (p.y - (imageHeight - source.high)) * zoomY + marginY};
  }
};

// What one pass over an image's element list draws on: the first element opens it over the
// bitmap, the following ones draw on it too, and it closes after the last, so that a repaint
// pays for one painter, not one per element.
class TGraphSurface {
 public:
  virtual ~TGraphSurface() = default;
};

class TGraphElement {
 public:
  virtual ~TGraphElement() = default;
  virtual int Kind() const = 0;
  // Draws the element alone.
  virtual void Draw(Bitmap24& bitmap, const ViewMapping& view) = 0;
  // The surface this element draws on, opened over the bitmap for the rest of a pass; none
  // when the element draws itself.
  virtual std::unique_ptr<TGraphSurface> OpenSurface(Bitmap24& /*bitmap*/) const { return nullptr; }
  // Draws on a surface opened by this or an earlier element: false when the surface is not
  // of its kind (the pass then opens the element's own).
  virtual bool DrawOn(TGraphSurface& /*surface*/, const ViewMapping& /*view*/) { return false; }
  // A press at image point (x, y): true when the element takes it.
  virtual bool HitTest(double x, double y, int shiftState) = 0;
  virtual void MoveSelected(double /*x*/, double /*y*/) {}
  // The mark a press sets on the element it took (Delete removes the first marked one).
  virtual bool Selected() const { return false; }
  virtual std::unique_ptr<TGraphElement> Clone() const = 0;
  // Called as the image takes the element into its list, before it is appended: the element
  // reads that image from now on (spacings, pixels, orientation) and numbers itself among
  // the elements of its kind already there. Copies of a presentation state's elements are
  // re-homed this way.
  virtual void AttachTo(TDibBase* /*image*/) {}
};

inline constexpr int kGraphicText = 3;

}  // namespace lumora
