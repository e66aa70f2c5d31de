// The pixel map: the stored pixels of one frame with their display state (window, polarity,
// palette, gamma, zoom, pan), the layout of the visible region, the view buffer resampled
// from it, and the painting of that buffer into a 24-bit bitmap through the display table.
//
// TPixelMap holds what every stored format shares; TSampleMap<T, C> (SampleMap.h) the
// buffers and the operations that depend only on the sample type; the four concrete maps
// what differs per format.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/Bitmap24.h"
#include "image/FileKind.h"

namespace lumora {

// Image points: x the column, y the row, from the top-left corner.
struct ImagePoint {
  int x = 0;
  int y = 0;
  bool operator==(const ImagePoint&) const = default;
};

// The part of the image in view: columns [left, right), rows counted upward from the
// bottom edge [low, high).
struct SourceRect {
  int left = 0;
  int low = 0;
  int right = 0;
  int high = 0;
  bool operator==(const SourceRect&) const = default;
};

// pixelKind codes read by the viewer's value readout.
inline constexpr int kPixelColor = 8;
inline constexpr int kPixelGray = 9;
inline constexpr int kPixelPalette = 14;

// The display table shared by every map: one byte per possible stored value. Rebuilt at the
// start of each render that uses it (skipped when nothing it depends on has changed). The
// signed maps look value v up at v + 32767; the slot before entry 0 repeats entry 0, so
// -32768 shows like -32767 without a test per pixel.
class WindowTable {
 public:
  static constexpr int kSize = 65536;
  // base[i] is entry i; base[-1] exists; four readable bytes follow the last entry.
  const std::uint8_t* Base() const { return storage_ + 1; }
  std::uint8_t Entry(int i) const { return storage_[1 + i]; }
  // Entry for a stored value of a signed (offset 32767) or unsigned (offset 0) map.
  const std::uint8_t* ForOffset(int offset) const { return Base() + offset; }

  // Entry of stored value x: the modality value x * slope + intercept through the linear
  // VOI function onto 0..255, then the gamma or S curve when gamma is not 1. Keeping the
  // modality transformation here rather than in the pixels keeps every stored value exact
  // (real slopes, intercepts that leave the stored type's range).
  void Build(int width, int centre, bool isSigned, bool inverted, double gamma, bool sCurve,
             double slope = 1.0, double intercept = 0.0);

 private:
  alignas(64) std::uint8_t storage_[kSize + 8] = {};
  struct Key {
    int width = 0, centre = 0;
    bool isSigned = false, inverted = false, sCurve = false;
    double gamma = 0;
    double slope = 1, intercept = 0;
    bool operator==(const Key&) const = default;
  };
  Key key_;
  bool valid_ = false;
};

// The process-wide table and curve.
WindowTable& SharedWindowTable();
const std::array<int, 256>& SharedGammaCurve();
// The gamma curve of display values 0..255: plain, entry i = min(255, trunc(256 (i/256)^gamma
// + 0.5)); S-shaped, the lower half the same curve over 0..128 and the upper half its mirror
// (entry 255 - i = 255 - entry i). Gamma 0 gives 255 everywhere; gammas that overflow give
// 255, never an undefined conversion. The window dialog's preview draws this very table.
std::array<int, 256> MakeGammaCurve(double gamma, bool sCurve);
// Rebuilds the shared gamma curve.
void BuildGammaCurve(double gamma, bool sCurve);

// The size of a whole W x H image painted as a picture `box` pixels wide: `box` wide and as
// high as the image's shape makes it, but never higher than `box` (an image far taller than
// wide gets narrower instead, at least one pixel), so a picture shown in a box x box place
// costs no more than that place whatever rows and columns a file claims.
struct PictureSize {
  int width = 0, height = 0;
};
PictureSize WholePictureSize(int W, int H, int box);

class TPixelMap {
 public:
  TPixelMap();
  virtual ~TPixelMap();
  TPixelMap(const TPixelMap&) = delete;
  TPixelMap& operator=(const TPixelMap&) = delete;

  // ---- format-specific operations ----
  virtual void Render(Bitmap24& bitmap, FileKind sourceKind, bool rulers) = 0;
  virtual void RenderMagnifier(Bitmap24& bitmap, int sx, FileKind sourceKind, int sy, int ix,
                               int iy) = 0;
  virtual void SetActiveRegion(int displayedWidth, int displayedHeight, SourceRect rect) = 0;
  virtual void FindMinMax() = 0;
  virtual int MeanValue() const = 0;
  virtual void Rescale(double /*slope*/, double /*intercept*/) {}
  virtual int PixelAt(int x, int y) const = 0;
  virtual int PixelAtChecked(int x, int y) const = 0;
  // The value a user measures at (x, y) of the current grid: for grayscale maps the
  // modality value (rescale applied, to the slope's precision), for colour maps what
  // PixelAt reads.
  virtual double ValueAt(int x, int y) const { return PixelAt(x, y); }
  // Values along a line from the smaller coordinate to the larger; empty for length 0.
  virtual std::vector<int> LineProfile(double x1, double y1, double x2, double y2) const;
  virtual void FlipVertical() = 0;
  virtual void FlipHorizontal() = 0;
  virtual void RotateClockwise() = 0;
  virtual void RotateCounterClockwise() = 0;
  virtual void RenderThumbnail() = 0;
  // Base: source rectangle, displayed size and margins; then the view buffer.
  virtual void Layout();
  virtual void CenterOn(int x, int y);
  virtual bool HasPixels() const = 0;
  virtual void FreePixels() = 0;
  // The displayed colour (blue, green, red) of one stored pixel through the linear window.
  virtual void DisplayColorAt(std::uint8_t out[3], int x, int y, FileKind sourceKind) const = 0;
  virtual void RenderWhole(Bitmap24& bitmap, FileKind sourceKind) = 0;
  // 3 x 3 convolution: weights[r][c] for row offset r-1 and column offset c-1.
  virtual void ApplyFilter(const int weights[3][3], int weight) = 0;
  // Bytes held by the pixel and view buffers.
  virtual std::size_t BufferBytes() const = 0;
  // Gives the pixel and view buffers back to keep within the memory budget; everything
  // else (window, zoom, centre, layout, thumbnail) stays. The bytes freed.
  virtual std::size_t ReleasePixels() = 0;
  // Takes the pixels of `decoded`, a map freshly built from the same file and frame, after
  // turning, mirroring and filtering them as this map's pixels were since they were
  // attached; then lays the view out again. False (nothing taken) when they do not fit.
  virtual bool AdoptPixels(TPixelMap& decoded) = 0;
  // True between ReleasePixels and AdoptPixels (or a fresh attach).
  bool Released() const { return released_; }

  // ---- shared operations ----
  void Pan(double dx, double dy);
  void SetViewportFromRect(int left, int top, int right, int bottom);
  ImagePoint ScreenToImage(int sx, int sy) const;
  ImagePoint ImageToScreen(int x, int y) const;
  bool IsInsideImage(int sx, int sy) const;
  void SetViewport(int vw, int vh, int mode);
  void SetZoom(double z);
  void FitToViewport(int vw, int vh);
  // Widths above 1 and centres within +-WindowLimit() are taken, others ignored.
  int WindowLimit() const;
  void SetWindowWidth(int w);
  void SetWindowCenter(int c);
  void SelectWindowPreset(std::size_t index);
  void AddWindowWidths(const std::string& text);
  void AddWindowCenters(const std::string& text, int offset);
  // The display table for this map's current state (polarity, photometric inversion).
  void BuildWindowTable(WindowTable& table, bool isSigned) const;
  void BuildInvertedWindowTable(WindowTable& table, bool isSigned) const;
  void DrawRulers(Bitmap24& bitmap) const;
  // Filter by section name from "filters.ini" (FiltersFile.h); the default kernel sums the
  // 3 x 3 neighbourhood. An empty name changes nothing.
  void ApplyFilter(const std::string& name);

  // ---- state ----
  const std::vector<std::string>& WindowWidths() const { return widths_; }
  const std::vector<std::string>& WindowCenters() const { return centres_; }
  // Screen height of one pixel over its width: the distance between rows over the distance
  // between columns, so that pixels that are not square keep the proportions of what was
  // imaged. The zoom counts screen pixels per column; rows get ZoomY() each.
  double Aspect() const { return aspect_; }
  void SetAspect(double aspect);
  double ZoomY() const { return zoom_ * aspect_; }
  int ViewportWidth() const { return vw_; }
  int ViewportHeight() const { return vh_; }
  double Zoom() const { return zoom_; }
  double SingleModeZoom() const { return zoomSingle_; }
  double GridModeZoom() const { return zoomGrid_; }
  void SetRememberedZooms(double single, double grid) {
    zoomSingle_ = single;
    zoomGrid_ = grid;
  }
  int ZoomMode() const { return zoomMode_; }
  int Width() const { return W_; }
  int Height() const { return H_; }
  int DisplayedWidth() const { return dw_; }
  int DisplayedHeight() const { return dh_; }
  int MarginX() const { return mx_; }
  int MarginY() const { return my_; }
  double Spacing1() const { return spacing1_; }
  double Spacing2() const { return spacing2_; }
  int Minimum() const { return min_; }
  int Maximum() const { return max_; }
  int WindowWidth() const { return ww_; }
  int WindowCenter() const { return wc_; }
  int CenterX() const { return cx_; }
  int CenterY() const { return cy_; }  // counted upward from the bottom edge
  void SetCenter(int cx, int cyFromBottom) {
    cx_ = cx;
    cy_ = cyFromBottom;
  }
  const SourceRect& Source() const { return src_; }
  int PixelKind() const { return pixelKind_; }
  int Polarity() const { return polarity_; }
  void SetPolarity(int p) { polarity_ = p ? 1 : 0; }
  int PaletteMode() const { return paletteMode_; }
  void SetPaletteMode(int m) { paletteMode_ = (m >= 0 && m <= 3) ? m : 0; }
  bool SCurve() const { return sCurve_; }
  void SetSCurve(bool on) { sCurve_ = on; }
  double Gamma() const { return gamma_; }
  void SetGamma(double g) { gamma_ = g; }
  // MONOCHROME1: the stored values keep their meaning (the file's window applies to them
  // as it stands) and the display table runs from white to black.
  bool PhotometricInverted() const { return photometricInverted_; }
  void SetPhotometricInverted(bool on) { photometricInverted_ = on; }
  // Stored value x of a grayscale map stands for the modality value x * slope + intercept.
  double ModalitySlope() const { return modalitySlope_; }
  double ModalityIntercept() const { return modalityIntercept_; }
  void SetModalityTransform(double slope, double intercept) {
    modalitySlope_ = slope != 0 && std::isfinite(slope) ? slope : 1.0;
    modalityIntercept_ = std::isfinite(intercept) ? intercept : 0.0;
  }
  double ModalityValue(double stored) const { return stored * modalitySlope_ + modalityIntercept_; }
  const Bitmap24& Thumbnail() const { return thumbnail_; }

 protected:
  // Sets the size, spacings and the fresh-pixels state shared by every Attach.
  void AttachCommon(int W, double spacing2, double spacing1, int H, int pixelKind);
  // Base part of Layout.
  void LayoutRegion();
  // Rebuilds the view buffer from the current source rectangle and displayed size.
  virtual void Resample() = 0;
  void ClampCentre();
  // Clears what lies outside the view buffer and draws the wedge and rulers.
  void PaintFrame(Bitmap24& bitmap, bool wedge, bool rulers) const;
  // Builds the shared table for a render (current polarity, gamma) or a thumbnail.
  const WindowTable& RenderTable(bool isSigned) const;
  const WindowTable& LinearTable(bool isSigned) const;
  // Box position of the magnifier for box size S (source square at twice the zoom).
  SourceRect MagnifierSource(int S, int ix, int iy) const;

  std::vector<std::string> widths_, centres_;
  int vw_ = 0, vh_ = 0;
  double zoom_ = 1.0, zoomSingle_ = 1.0, zoomGrid_ = 1.0;
  int zoomMode_ = -1;
  int W_ = 0, H_ = 0;
  int dw_ = 0, dh_ = 0;
  int mx_ = 0, my_ = 0;
  double spacing1_ = 0, spacing2_ = 0;
  double aspect_ = 1.0;
  int min_ = 0, max_ = 0;
  int ww_ = 0, wc_ = 0;
  int cx_ = 0, cy_ = 0;
  SourceRect src_;
  int pixelKind_ = 0;
  int polarity_ = 1;
  int paletteMode_ = 0;
  bool sCurve_ = false;
  double gamma_ = 1.0;
  bool photometricInverted_ = false;
  double modalitySlope_ = 1.0, modalityIntercept_ = 0.0;
  Bitmap24 thumbnail_;

  // What was done to the pixels since they were attached, in order, so that pixels decoded
  // again after a release can be brought to the same state.
  struct PixelEdit {
    enum Kind {
      kFlipVertical,
      kFlipHorizontal,
      kRotateClockwise,
      kRotateCounterClockwise,
      kFilter
    };
    Kind kind = kFlipVertical;
    std::array<int, 9> kernel{};
    int weight = 1;
  };
  std::vector<PixelEdit> edits_;
  bool released_ = false;
};

}  // namespace lumora
