// The orthogonal views of one CT or MR series: the slices in spatial order, the resampled
// volume's geometry, the cross point, the three planes through it (transverse, coronal,
// sagittal) as image objects of their own with the cross lines as graphic elements, and the
// pseudo-3-D picture of the volume cut open at the cross point. No widgets: the viewer's
// 3-D tab paints what this holds and forwards the mouse to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/Bitmap24.h"
#include "image/PixelBuffer.h"
#include "image/Resampler.h"

namespace lumora {

class TDibBase;
class WindowTable;

enum class OrtPlane { kTransverse = 0, kCoronal = 1, kSagittal = 2 };

// The series in the order the views stack it.
struct OrderedSeries {
  std::vector<TDibBase*> slices;  // ascending position
  std::vector<double> positions;  // millimetres along the slice direction, one per slice
  bool byImagePosition = false;   // slice locations missing or all equal
  int leftOut = 0;                // slices of another size than the first, or without pixels
};

// Orders a series' images by Slice Location, ascending. When every slice carries the same
// location (also when none carries one), by Image Position (Patient) projected on the
// normal of the first slice's Image Orientation (Patient) instead, so that such series still
// stack in space. Images without a grayscale pixel map, or whose size differs from the
// first's, are left out, each with a debug line.
OrderedSeries OrderSeries(std::vector<TDibBase*> images);

// Millimetres from one slice to the next: the distance between the first and the last
// slice's positions shared evenly among the gaps, so that the stack spans what the series
// spans; when the slices lie at one place, the slice thickness of the second slice (S1).
// 0 when neither gives a spacing.
double SliceSpacingMillimetres(const OrderedSeries& series);
// The same in pixels of S1's column spacing.
double SliceGapPixels(const OrderedSeries& series);

class TOrtVolume {
 public:
  TOrtVolume();
  ~TOrtVolume();
  TOrtVolume(const TOrtVolume&) = delete;
  TOrtVolume& operator=(const TOrtVolume&) = delete;

  // Builds the planes over the ordered series and fits them to boxes of the given size:
  // false (nothing built, a debug line says why) when the series is empty or has no gap.
  // The slices stay owned by the caller and must outlive the views.
  bool Build(OrderedSeries series, int boxWidth, int boxHeight);
  // Frees the planes, their buffers and cross lines, and the volume picture.
  void Close();
  bool Built() const { return planes_[0] != nullptr; }

  // zoom := min(box width / W, box height / H) on the three planes, then each lays its view
  // out again.
  void FitViews(int boxWidth, int boxHeight);
  // Clamps the cross point, moves the cross lines to it, reslices, lays the planes out again
  // and redraws the volume picture.
  void UpdateCross();
  void SetCross(int x, int y, int z) {
    cx_ = x;
    cy_ = y;
    cz_ = z;
  }
  // Recomputes the three planes through the cross point (no clamping).
  void Reslice();

  // ---- mouse, in image points of a plane ----
  // A left press: true when it took a cross line (a drag of that line starts).
  bool Press(OrtPlane plane, double x, double y);
  // Dragging the taken cross line.
  void DragTo(OrtPlane plane, double x, double y);
  // Window drag of one plane by the mouse's movement (dx right, dy down); Alt counts ten-fold.
  void DragWindow(OrtPlane plane, int dx, int dy, bool alt);
  // A release: the first cross line of the plane hit at the point sets the matching
  // coordinate of the cross point; then UpdateCross in every case.
  void Release(OrtPlane plane, double x, double y);

  // ---- state ----
  int Width() const { return W_; }
  int Height() const { return H_; }
  int SliceCount() const { return int(series_.slices.size()); }
  int Planes() const { return Z_; }
  double Gap() const { return gap_; }
  // Millimetres between two planes of the resampled volume: the coronal and sagittal
  // pictures show their rows this far apart.
  double PlaneSpacing() const { return planeSpacing_; }
  int CrossX() const { return cx_; }
  int CrossY() const { return cy_; }
  int CrossZ() const { return cz_; }
  bool OrderedByImagePosition() const { return series_.byImagePosition; }
  // The image of slice k; a k beyond the last gives the last.
  TDibBase* SliceImage(int k) const;
  TDibBase* Plane(OrtPlane p) const { return planes_[int(p)].get(); }
  const std::int16_t* PlanePixels(OrtPlane p) const;
  const Bitmap24& VolumePicture() const { return volume_; }

 private:
  void ResliceTransverse();
  void ResliceAcross(OrtPlane plane);
  void DrawVolume();

  OrderedSeries series_;
  int W_ = 0, H_ = 0, Z_ = 0;
  double gap_ = 0;
  double planeSpacing_ = 0;
  int cx_ = 0, cy_ = 0, cz_ = 0;
  std::unique_ptr<TDibBase> planes_[3];
  // The rows of the slices (one row or column of each, last slice first) before they are
  // resampled to Z rows, kept between updates so that reslicing allocates nothing.
  PixelBuffer<std::int16_t> stack_;
  ResampleScratch scratch_;
  std::unique_ptr<WindowTable> grey_;
  Bitmap24 volume_;
};

}  // namespace lumora
