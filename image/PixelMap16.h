// Grayscale pixel maps: one 16-bit stored value a pixel, signed in TPixelMap16 and unsigned
// in TPixelMapUInt16. The values stay as stored; the modality transformation (slope and
// intercept) is applied where values are read or shown (ValueAt, the window table).
#pragma once

#include <cstdint>
#include <vector>

#include "image/SampleMap.h"

namespace lumora {

// The linear window of one value onto 0..255, computed on the spot (no gamma, no palette).
int LinearWindowValue(double v, int width, int centre);

template <typename T>
class TGrayMap : public TSampleMap<T, 1> {
 public:
  static constexpr bool kSigned = std::is_signed_v<T>;
  // Entry of stored value 0 in the display table.
  static constexpr int kTableOffset = kSigned ? 32767 : 0;

  using TSampleMap<T, 1>::ApplyFilter;  // the filter by name stays in reach
  void AttachPixels(PixelBuffer<T> pixels, int W, double spacing2, double spacing1, int H);
  // Values that 16 bits cannot hold exactly (32-bit and floating-point data, whose stored
  // steps only approximate them): what ValueAt reads, one per pixel in stored order, turned
  // and mirrored with the pixels. Given after AttachPixels; dropped by a filter.
  void SetExactValues(std::vector<double> values);
  void FreePixels() override;
  std::size_t BufferBytes() const override;
  void ApplyFilter(const int k[3][3], int weight) override;
  void Render(Bitmap24& bitmap, FileKind sourceKind, bool rulers) override;
  void RenderMagnifier(Bitmap24& bitmap, int sx, FileKind sourceKind, int sy, int ix,
                       int iy) override;
  void FindMinMax() override;
  int MeanValue() const override;
  void Rescale(double slope, double intercept) override;
  int PixelAt(int x, int y) const override;
  double ValueAt(int x, int y) const override;
  int PixelAtChecked(int x, int y) const override { return PixelAt(x, y); }
  void RenderThumbnail() override;
  void DisplayColorAt(std::uint8_t out[3], int x, int y, FileKind sourceKind) const override;
  void RenderWhole(Bitmap24& bitmap, FileKind sourceKind) override;

 protected:
  std::pair<int, int> FilterRange() const override {
    return kSigned ? std::pair{-32767, 32767} : std::pair{0, 65535};
  }

  using GridChange = typename TSampleMap<T, 1>::GridChange;
  void GridChanged(GridChange change, int oldW, int oldH) override;
  void AdoptExtra(TSampleMap<T, 1>& from) override {
    if (auto* gray = dynamic_cast<TGrayMap*>(&from)) exact_.swap(gray->exact_);
  }

 private:
  void PaintWhole(Bitmap24& bitmap, int width);
  std::vector<double> exact_;
  std::vector<T> scratch_;  // magnifier box and thumbnails
};

class TPixelMap16 : public TGrayMap<std::int16_t> {};
class TPixelMapUInt16 : public TGrayMap<std::uint16_t> {};

extern template class TGrayMap<std::int16_t>;
extern template class TGrayMap<std::uint16_t>;

}  // namespace lumora
