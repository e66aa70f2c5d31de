/*
 * Grayscale maps keep 16-bit stored samples, and optionally one exact double per pixel for data
 * the samples only approximate. Every read (ValueAt, PixelAt, DisplayColorAt, min/max, mean) goes
 * through that exact value or the modality transform, so the samples themselves never change
 * meaning. Rendering resamples into the view or a scratch buffer and paints rows through the
 * shared window table, offset so that stored 0 lands on its entry. A palette row painter is used
 * when a false-colour palette is chosen. Turning and mirroring call GridChanged so the exact
 * values follow the pixels, while a filter or a fresh attach drops them, so SetExactValues must
 * come after AttachPixels.
 */
#include "image/PixelMap16.h"

#include <algorithm>
#include <cmath>

#include "image/DisplaySettings.h"
#include "image/Palettes.h"
#include "image/RenderRows.h"

namespace lumora {

int LinearWindowValue(double v, int w, int c) {
  const long double lo = (c - 0.5L) - (w - 1) / 2.0L;
  const long double hi = (c - 0.5L) + (w - 1) / 2.0L;
  // Width 1 makes lo equal hi, so a value falls in one of the two tests and the division by w - 1
  // below is not reached.
  if (v <= lo) return 0;
  if (v > hi) return 255;
  // Example: width 101 and centre 50 give lo = -0.5 and hi = 99.5, and value 49.5 becomes (0 / 100
  // + 0.5) * 255 = 127.5, truncated to 127.
  return std::clamp(int(((v - c + 0.5L) / (w - 1) + 0.5L) * 255.0L), 0, 255);
}

template <typename T>
void TGrayMap<T>::AttachPixels(PixelBuffer<T> pixels, int W, double spacing2, double spacing1,
                               int H) {
  // Dropped before Attach so the exact values of earlier pixels never pair with the new ones.
  std::vector<double>().swap(exact_);
  this->Attach(std::move(pixels), W, spacing2, spacing1, H, kPixelGray);
}

template <typename T>
void TGrayMap<T>::SetExactValues(std::vector<double> values) {
  // A vector of the wrong length is ignored and whatever was there stays, which lets ValueAt index
  // exact_ by pixel index without a size check.
  if (values.size() == this->pixels_.size()) exact_ = std::move(values);
}

template <typename T>
void TGrayMap<T>::FreePixels() {
  TSampleMap<T, 1>::FreePixels();
  std::vector<double>().swap(exact_);
}

template <typename T>
std::size_t TGrayMap<T>::BufferBytes() const {
  return TSampleMap<T, 1>::BufferBytes() + exact_.capacity() * sizeof(double);
}

template <typename T>
void TGrayMap<T>::ApplyFilter(const int k[3][3], int weight) {
  std::vector<double>().swap(exact_);  // the filtered steps are the values now
  TSampleMap<T, 1>::ApplyFilter(k, weight);
}

template <typename T>
void TGrayMap<T>::GridChanged(GridChange change, int W, int H) {
  // W and H describe the grid before the change; with no exact values there is nothing to move.
  if (exact_.empty()) return;
  std::vector<double> out(exact_.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double v = exact_[std::size_t(y) * std::size_t(W) + std::size_t(x)];
      std::size_t to = 0;
      switch (change) {
        case GridChange::kFlipVertical:
          to = std::size_t(H - 1 - y) * std::size_t(W) + std::size_t(x);
          break;
        case GridChange::kFlipHorizontal:
          to = std::size_t(y) * std::size_t(W) + std::size_t(W - 1 - x);
          break;
        case GridChange::kRotateClockwise:
          // Clockwise, the new grid is H wide and pixel (x, y) becomes row x, column H - 1 - y:
          // with W = 3 and H = 2, pixel (0, 0) goes to index 1.
          to = std::size_t(x) * std::size_t(H) + std::size_t(H - 1 - y);
          break;
        case GridChange::kRotateCounterClockwise:
          // Counter-clockwise, pixel (x, y) becomes row W - 1 - x, column y: with W = 3 and H = 2,
          // pixel (0, 0) goes to index 4.
          to = std::size_t(W - 1 - x) * std::size_t(H) + std::size_t(y);
          break;
      }
      out[to] = v;
    }
  exact_.swap(out);
}

namespace {
template <typename T>
auto GrayPainter(const std::uint8_t* table, int paletteMode) {
  // Only modes strictly between gray and the count have a palette; any other value, out-of-range
  // ones included, paints plain gray.
  const std::uint32_t* palette = paletteMode > kPaletteGray && paletteMode < kPaletteCount
                                     ? PackedPaletteTable(paletteMode).data()
                                     : nullptr;
  return [table, palette](const T* src, int n, std::uint8_t* dst) {
    if (palette)
      PaintPaletteRow(src, n, table, palette, dst);
    else
      PaintGrayRow(src, n, table, dst);
  };
}
}  // namespace

template <typename T>
void TGrayMap<T>::Render(Bitmap24& bm, FileKind, bool rulers) {
  // With no view buffer nothing is painted and the bitmap keeps its size.
  if (this->view_.empty()) return;
  bm.Resize(this->vw_, this->vh_);
  const std::uint8_t* table = this->RenderTable(kSigned).ForOffset(kTableOffset);
  this->PaintView(bm, GrayPainter<T>(table, this->paletteMode_));
  this->PaintFrame(bm, Display().showGrayBar, rulers);
}

template <typename T>
void TGrayMap<T>::RenderMagnifier(Bitmap24& bm, int sx, FileKind kind, int sy, int ix, int iy) {
  if (this->pixels_.empty()) return;
  constexpr int S = 100;
  // The whole view is rendered at the bitmap's size first. The S x S box is then painted over it,
  // centred on (sx, sy). The box always uses the gray painter, whatever the palette mode.
  this->SetViewport(bm.Width(), bm.Height(), -1);
  Render(bm, kind, true);
  this->ResampleInto(scratch_, this->MagnifierSource(S, ix, iy), S, S);
  const std::uint8_t* table = this->RenderTable(kSigned).ForOffset(kTableOffset);
  this->PaintBlock(
      bm, sx - S / 2, sy - S / 2, S, S, scratch_.data(),
      [table](const T* src, int n, std::uint8_t* dst) { PaintGrayRow(src, n, table, dst); });
}

template <typename T>
void TGrayMap<T>::FindMinMax() {
  if (this->pixels_.empty()) {
    this->min_ = this->max_ = -1;
    return;
  }
  T lo = this->pixels_[0], hi = lo;
  for (T v : this->pixels_) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // The extremes of the modality values (a negative slope swaps them), widened to at least
  // 0 .. 4096 as the automatic window has always been.
  const double a = this->ModalityValue(lo), b = this->ModalityValue(hi);
  constexpr double kIntLimit = 2147483647.0;
  // Clamping before the int conversion turns huge modality values into the limits. Example: stored
  // 100..200 with slope 1 and intercept -1024 give -924 and -824, so min_ = -924 and max_ is
  // widened to 0.
  this->min_ = std::min(4096, int(std::clamp(std::floor(std::min(a, b)), -kIntLimit, kIntLimit)));
  this->max_ = std::max(0, int(std::clamp(std::ceil(std::max(a, b)), -kIntLimit, kIntLimit)));
}

template <typename T>
int TGrayMap<T>::MeanValue() const {
  if (this->pixels_.empty()) return 0;
  long long sum = 0;
  for (T v : this->pixels_) sum += v;
  // The transform is linear, so mapping the stored mean once gives the mean of the modality
  // values.
  const double mean = this->ModalityValue(double(sum) / double(this->pixels_.size()));
  return int(std::clamp(std::round(mean), -2147483647.0, 2147483647.0));
}

template <typename T>
void TGrayMap<T>::Rescale(double slope, double intercept) {
  // Composes with the transform already held: slope 2 and intercept 10, rescaled by 3 and 5, give
  // slope 6 and intercept 35.
  if (slope == 1.0 && intercept == 0.0) return;
  // The stored values stay; only what they stand for changes.
  this->SetModalityTransform(this->modalitySlope_ * slope,
                             this->modalityIntercept_ * slope + intercept);
}

template <typename T>
double TGrayMap<T>::ValueAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= this->W_ || y >= this->H_ || this->pixels_.empty()) return 0;
  const std::size_t i = std::size_t(y) * std::size_t(this->W_) + std::size_t(x);
  return exact_.empty() ? this->ModalityValue(this->pixels_[i]) : exact_[i];
}

template <typename T>
int TGrayMap<T>::PixelAt(int x, int y) const {
  const double v = ValueAt(x, y);
  // floor(v + 0.5) rounds halves upward: 2.5 gives 3 and -2.5 gives -2.
  return int(std::clamp(std::floor(v + 0.5), -2147483648.0, 2147483647.0));
}

template <typename T>
void TGrayMap<T>::DisplayColorAt(std::uint8_t out[3], int x, int y, FileKind) const {
  int v = LinearWindowValue(ValueAt(x, y), this->ww_, this->wc_);
  // Polarity 0 or MONOCHROME1 alone inverts; both together cancel. No gamma or palette applies
  // here.
  if ((this->polarity_ == 0) != this->photometricInverted_) v = 255 - v;
  out[0] = out[1] = out[2] = std::uint8_t(v);
}

template <typename T>
void TGrayMap<T>::PaintWhole(Bitmap24& bm, int width) {
  if (this->pixels_.empty() || this->W_ <= 0 || width <= 0) return;
  // The picture is at most width x width, so a file claiming huge rows or columns cannot make the
  // bitmap larger than that.
  const PictureSize size = WholePictureSize(this->W_, this->H_, width);
  const int height = size.height;
  width = size.width;
  bm.Resize(width, height);
  this->ResampleInto(scratch_, SourceRect{0, 0, this->W_, this->H_}, width, height);
  // Whole pictures and thumbnails paint through LinearTable, not the render table, then free the
  // scratch buffer.
  const std::uint8_t* table = this->LinearTable(kSigned).ForOffset(kTableOffset);
  this->PaintBlock(
      bm, 0, 0, width, height, scratch_.data(),
      [table](const T* src, int n, std::uint8_t* dst) { PaintGrayRow(src, n, table, dst); });
  std::vector<T>().swap(scratch_);
}

template <typename T>
void TGrayMap<T>::RenderThumbnail() {
  PaintWhole(this->thumbnail_, Display().thumbnailWidth);
}

template <typename T>
void TGrayMap<T>::RenderWhole(Bitmap24& bm, FileKind) {
  PaintWhole(bm, bm.Width());
}

template class TGrayMap<std::int16_t>;
template class TGrayMap<std::uint16_t>;

}  // namespace lumora
