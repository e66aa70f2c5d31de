// The buffers of a pixel map and the operations that depend only on the sample type and
// the number of samples per pixel: layout into the view buffer, flips and rotations,
// regions for the magnifier and thumbnails, the 3 x 3 filter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "image/DisplaySettings.h"
#include "image/PixelBuffer.h"
#include "image/PixelMap.h"
#include "image/Resampler.h"

namespace lumora {

template <typename T, int C>
class TSampleMap : public TPixelMap {
 public:
  using Sample = T;
  static constexpr int kChannels = C;
  using TPixelMap::ApplyFilter;

  const PixelBuffer<T>& Pixels() const { return pixels_; }
  PixelBuffer<T>& MutablePixels() { return pixels_; }
  const std::vector<T>& View() const { return view_; }

  bool HasPixels() const override { return !pixels_.empty(); }
  void FreePixels() override {
    PixelBuffer<T>().swap(pixels_);
    std::vector<T>().swap(view_);
  }
  std::size_t BufferBytes() const override {
    return (pixels_.capacity() + view_.capacity()) * sizeof(T);
  }

  std::size_t ReleasePixels() override {
    if (pixels_.empty()) return 0;
    const std::size_t bytes = BufferBytes();
    FreePixels();
    released_ = true;
    return bytes;
  }

  bool AdoptPixels(TPixelMap& decoded) override {
    auto* from = dynamic_cast<TSampleMap*>(&decoded);
    if (!from || from == this || from->pixels_.empty()) return false;
    for (const PixelEdit& e : edits_) from->Replay(e);
    if (from->W_ != W_ || from->H_ != H_) return false;
    pixels_.swap(from->pixels_);
    AdoptExtra(*from);
    released_ = false;
    Layout();
    return true;
  }

  void SetActiveRegion(int displayedWidth, int displayedHeight, SourceRect rect) override {
    if (pixels_.empty() || displayedWidth <= 0 || displayedHeight <= 0) return;
    dw_ = displayedWidth;
    dh_ = displayedHeight;
    src_ = rect;
    view_.assign(std::size_t(dw_) * std::size_t(dh_) * C, T{});
    ResampleBilinear(pixels_.data(), W_, H_, C, src_, view_.data(), dw_, dh_, scratch_);
  }

  void FlipVertical() override {
    if (pixels_.empty()) return;
    const std::size_t row = std::size_t(W_) * C;
    std::vector<T> scratch(row);
    for (int i = 0; i < H_ / 2; ++i) {
      T* a = pixels_.data() + std::size_t(i) * row;
      T* b = pixels_.data() + std::size_t(H_ - 1 - i) * row;
      std::copy(a, a + row, scratch.data());
      std::copy(b, b + row, a);
      std::copy(scratch.begin(), scratch.end(), b);
    }
    cy_ = H_ - cy_;
    edits_.push_back({PixelEdit::kFlipVertical});
    GridChanged(GridChange::kFlipVertical, W_, H_);
    Layout();
  }

  void FlipHorizontal() override {
    if (pixels_.empty()) return;
    for (int y = 0; y < H_; ++y) {
      T* row = pixels_.data() + std::size_t(y) * W_ * C;
      for (int i = 0, j = W_ - 1; i < j; ++i, --j)
        for (int c = 0; c < C; ++c) std::swap(row[i * C + c], row[j * C + c]);
    }
    cx_ = W_ - cx_;
    edits_.push_back({PixelEdit::kFlipHorizontal});
    GridChanged(GridChange::kFlipHorizontal, W_, H_);
    Layout();
  }

  void RotateClockwise() override { Rotate(true); }
  void RotateCounterClockwise() override { Rotate(false); }

  void ApplyFilter(const int k[3][3], int weight) override {
    if (pixels_.empty() || W_ < 3 || H_ < 3) return;
    if (weight == 0) weight = 1;
    PixelEdit edit{PixelEdit::kFilter};
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) edit.kernel[std::size_t(r * 3 + q)] = k[r][q];
    edit.weight = weight;
    edits_.push_back(edit);
    long long reach = 0;  // the largest |sum| a pixel can reach
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) reach += std::abs((long long)k[r][q]) * 65535;
    // Usual kernels keep every sum inside 32 bits, which the compiler vectorises; weight 1
    // needs no division.
    if (reach <= 0x7FFFFFFF)
      weight == 1 ? Convolve<int, true>(k, 1) : Convolve<int, false>(k, weight);
    else
      Convolve<long long, false>(k, weight);
    Layout();
  }

 protected:
  enum class GridChange {
    kFlipVertical,
    kFlipHorizontal,
    kRotateClockwise,
    kRotateCounterClockwise
  };
  // After the pixels were turned or mirrored (W and H as they were before): for buffers a
  // map keeps beside its pixels.
  virtual void GridChanged(GridChange, int /*oldW*/, int /*oldH*/) {}

  void Attach(PixelBuffer<T> pixels, int W, double spacing2, double spacing1, int H, int kind) {
    if (W < 0 || H < 0 || pixels.size() < std::size_t(W) * std::size_t(H) * C) W = H = 0;
    AttachCommon(W, spacing2, spacing1, H, kind);
    pixels_ = std::move(pixels);
    std::vector<T>().swap(view_);
  }

  // Buffers a map keeps beside its pixels, taken over with them by AdoptPixels.
  virtual void AdoptExtra(TSampleMap& /*from*/) {}

  // Filter results are limited to this range.
  virtual std::pair<int, int> FilterRange() const = 0;
  // A stored sample as the filter reads it.
  static int SampleValue(T v) { return int(v); }

  void Resample() override {
    if (pixels_.empty() || dw_ <= 0 || dh_ <= 0) {
      view_.clear();
      return;
    }
    view_.resize(std::size_t(dw_) * std::size_t(dh_) * C);
    if (ShowsBlocks())
      ResampleNearest(pixels_.data(), W_, H_, C, src_, view_.data(), dw_, dh_, scratch_);
    else
      ResampleBilinear(pixels_.data(), W_, H_, C, src_, view_.data(), dw_, dh_, scratch_);
  }

  // Magnified past kBlockMagnification, interpolation would paint gradients between pixels
  // that the data do not hold (a 3 x 3 test pattern, a 10 x 10 dose grid): each pixel is
  // then shown as a block, unless the user chose smooth magnification.
  bool ShowsBlocks() const {
    if (Display().smoothMagnification) return false;
    const int sw = src_.right - src_.left, sh = src_.high - src_.low;
    return sw > 0 && sh > 0 && (dw_ > kBlockMagnification * sw || dh_ > kBlockMagnification * sh);
  }

  // The whole image, or a region, resampled to w x h into `out`.
  void ResampleInto(std::vector<T>& out, SourceRect rect, int w, int h) {
    out.resize(std::size_t(w) * std::size_t(h) * C);
    ResampleBilinear(pixels_.data(), W_, H_, C, rect, out.data(), w, h, scratch_);
  }

  // Rows of `samples` (w x h) through `table` into the bitmap at (x0, y0), clipped.
  template <typename Paint>
  static void PaintBlock(Bitmap24& bm, int x0, int y0, int w, int h, const T* samples,
                         Paint paint) {
    const int bw = bm.Width(), bh = bm.Height();
    const int skipX = std::max(0, -x0), skipY = std::max(0, -y0);
    const int n = std::min(w, bw - x0) - skipX;
    if (n <= 0) return;
    for (int r = skipY; r < h && y0 + r < bh; ++r)
      paint(samples + (std::size_t(r) * w + skipX) * C, n,
            bm.Row(y0 + r) + std::size_t(x0 + skipX) * 3);
  }

  // Black outside the view buffer, then the rows of the view buffer (none while the pixels
  // are released).
  template <typename Paint>
  void PaintView(Bitmap24& bm, Paint paint) {
    const int bw = bm.Width(), bh = bm.Height();
    const std::size_t stride = bm.Stride();
    const int top = std::min(my_, bh);
    if (top > 0) std::memset(bm.Row(0), 0, stride * std::size_t(top));
    const bool viewReady =
        view_.size() >= std::size_t(std::max(dw_, 0)) * std::size_t(std::max(dh_, 0)) * C;
    const int rows = viewReady ? std::max(0, std::min(dh_, bh - my_)) : 0;
    const int left = std::clamp(mx_, 0, bw);
    const int n = std::max(0, std::min(dw_, bw - left));
    for (int r = 0; r < rows; ++r) {
      std::uint8_t* row = bm.Row(my_ + r);
      std::memset(row, 0, std::size_t(left) * 3);
      paint(view_.data() + std::size_t(r) * dw_ * C, n, row + std::size_t(left) * 3);
      std::memset(row + std::size_t(left + n) * 3, 0, std::size_t(bw - left - n) * 3);
    }
    const int below = my_ + rows;
    if (below < bh) std::memset(bm.Row(below), 0, stride * std::size_t(bh - below));
  }

  PixelBuffer<T> pixels_;  // written whole by whoever attaches them
  std::vector<T> view_;    // cleared: the resampler leaves an empty region alone
  ResampleScratch scratch_;

 private:
  // Interior pixels from a copy of the pixels: the weighted sum of the 3 x 3 neighbourhood
  // divided toward zero, clamped to the map's range; border pixels stay.
  template <typename Sum, bool kUnitWeight>
  void Convolve(const int k[3][3], int weight) {
    const auto [lo, hi] = FilterRange();
    const PixelBuffer<T> copy = pixels_;
    const std::size_t row = std::size_t(W_) * C;
    for (int y = 1; y + 1 < H_; ++y) {
      const T* rows[3] = {copy.data() + std::size_t(y - 1) * row,
                          copy.data() + std::size_t(y) * row,
                          copy.data() + std::size_t(y + 1) * row};
      T* out = pixels_.data() + std::size_t(y) * row;
      for (std::size_t i = C; i + C < row; ++i) {
        Sum sum = 0;
        for (int r = 0; r < 3; ++r)
          sum += Sum(k[r][0]) * SampleValue(rows[r][i - C]) +
                 Sum(k[r][1]) * SampleValue(rows[r][i]) +
                 Sum(k[r][2]) * SampleValue(rows[r][i + C]);
        if (!kUnitWeight) sum /= weight;
        out[i] = T(std::clamp<Sum>(sum, lo, hi));
      }
    }
  }

  void Replay(const PixelEdit& e) {
    switch (e.kind) {
      case PixelEdit::kFlipVertical:
        FlipVertical();
        break;
      case PixelEdit::kFlipHorizontal:
        FlipHorizontal();
        break;
      case PixelEdit::kRotateClockwise:
        RotateClockwise();
        break;
      case PixelEdit::kRotateCounterClockwise:
        RotateCounterClockwise();
        break;
      case PixelEdit::kFilter: {
        int k[3][3];
        for (int r = 0; r < 3; ++r)
          for (int q = 0; q < 3; ++q) k[r][q] = e.kernel[std::size_t(r * 3 + q)];
        ApplyFilter(k, e.weight);
        break;
      }
    }
  }

  void Rotate(bool clockwise) {
    if (pixels_.empty()) return;
    edits_.push_back(
        {clockwise ? PixelEdit::kRotateClockwise : PixelEdit::kRotateCounterClockwise});
    PixelBuffer<T> out(pixels_.size());
    const int nw = H_, nh = W_;
    for (int y = 0; y < H_; ++y)
      for (int x = 0; x < W_; ++x) {
        const int nx = clockwise ? H_ - 1 - y : y;
        const int ny = clockwise ? x : W_ - 1 - x;
        const T* s = pixels_.data() + (std::size_t(y) * W_ + x) * C;
        std::copy(s, s + C, out.data() + (std::size_t(ny) * nw + nx) * C);
      }
    pixels_.swap(out);
    // A quarter turn exchanges what lies between columns and what lies between rows.
    std::swap(spacing1_, spacing2_);
    aspect_ = 1.0 / aspect_;
    GridChanged(clockwise ? GridChange::kRotateClockwise : GridChange::kRotateCounterClockwise, W_,
                H_);
    const int ocx = cx_, ocy = cy_;
    W_ = nw;
    H_ = nh;
    if (clockwise) {
      cy_ = H_ - ocx;
      cx_ = ocy;
    } else {
      cx_ = W_ - ocy;
      cy_ = ocx;
    }
    Layout();
  }
};

}  // namespace lumora
