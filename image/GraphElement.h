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

// How load coordinates reach the screen: through the orientation matrix, then the pixel
// map's source rectangle, margins and zoom.
struct ViewMapping {
  Matrix4 orientation;
  SourceRect source;
  int imageHeight = 0;
  int marginX = 0, marginY = 0;
  double zoom = 1.0;
  PointD ToScreen(double x, double y) const {
    const PointD p = orientation.Apply(x, y);
    return {(p.x - source.left) * zoom + marginX,
            (p.y - (imageHeight - source.high)) * zoom + marginY};
  }
};

class TGraphElement {
 public:
  virtual ~TGraphElement() = default;
  virtual int Kind() const = 0;
  virtual void Draw(Bitmap24& bitmap, const ViewMapping& view) = 0;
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
