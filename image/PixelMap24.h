// Colour pixel maps. TPixelMap24 holds three bytes a pixel: red, green, blue for DICOM
// images, blue, green, red for pictures and movie frames (the source kind passed to the
// render says which). TPixelMapPaletteColor expands stored indices through the file's
// red, green and blue tables into three 16-bit values a pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "image/DisplaySettings.h"
#include "image/SampleMap.h"

namespace lumora {

// The colour maps share everything but the sample type and how the display table is
// indexed; the window applies to each channel through the same table.
template <typename T>
class TColorMap : public TSampleMap<T, 3> {
 public:
  static constexpr bool kBytes = sizeof(T) == 1;
  static constexpr int kTableOffset = kBytes ? 32767 : 0;

  void Render(Bitmap24& bitmap, FileKind sourceKind, bool rulers) override;
  void RenderMagnifier(Bitmap24& bitmap, int sx, FileKind sourceKind, int sy, int ix,
                       int iy) override;
  void FindMinMax() override;
  int MeanValue() const override;
  int PixelAtChecked(int x, int y) const override;
  void RenderThumbnail() override {
    PaintWhole(this->thumbnail_, Display().thumbnailWidth, lastKind_);
  }
  void RenderWhole(Bitmap24& bitmap, FileKind sourceKind) override {
    PaintWhole(bitmap, bitmap.Width(), sourceKind);
  }
  void DisplayColorAt(std::uint8_t out[3], int x, int y, FileKind sourceKind) const override;
  // The source kind the thumbnail is painted for (the image object sets it).
  void SetSourceKind(FileKind kind) { lastKind_ = kind; }

 protected:
  const T* SampleAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= this->W_ || y >= this->H_ || this->pixels_.empty()) return nullptr;
    return this->pixels_.data() + (std::size_t(y) * std::size_t(this->W_) + std::size_t(x)) * 3;
  }
  std::pair<int, int> FilterRange() const override { return {0, kBytes ? 255 : filterMax_}; }
  virtual bool Wedge() const = 0;
  virtual int MagnifierSize() const = 0;
  int filterMax_ = 255;
  FileKind lastKind_ = kFileDicom;

 private:
  void PaintWhole(Bitmap24& bitmap, int width, FileKind kind);
  std::vector<T> scratch_;
};

class TPixelMap24 : public TColorMap<std::uint8_t> {
 public:
  void AttachPixels(PixelBuffer<std::uint8_t> pixels, int W, double spacing2, double spacing1,
                    int H) {
    Attach(std::move(pixels), W, spacing2, spacing1, H, kPixelColor);
  }
  // Byte 0 + byte 1 x 256 + byte 2 x 65536.
  int PixelAt(int x, int y) const override;

 protected:
  bool Wedge() const override { return false; }
  int MagnifierSize() const override { return 200; }
};

class TPixelMapPaletteColor : public TColorMap<std::uint16_t> {
 public:
  static constexpr int kTableEntries = 65535;
  TPixelMapPaletteColor();
  // Entries 0..first-1 become 0; `count` entries (65535 when 0) are mapped from the data
  // words; the rest of the table becomes 2^bits - 1. Tables of 256 entries or fewer take the
  // high byte of each little-endian word; longer ones the whole word. Eight-bit entries
  // packed two to a word are read as bytes. Never reads past `size` bytes of data.
  void SetRedTable(int count, int first, const std::uint8_t* data, std::size_t size, int bits);
  void SetGreenTable(int count, int first, const std::uint8_t* data, std::size_t size, int bits);
  void SetBlueTable(int count, int first, const std::uint8_t* data, std::size_t size, int bits);
  // Builds the colour buffer from W x H stored indices.
  void AttachPixels(const std::vector<std::uint16_t>& indices, int W, double spacing2,
                    double spacing1, int H);
  // The three displayed values packed as blue x 65536 + green x 256 + red, through the
  // display table as last built.
  int PixelAt(int x, int y) const override;
  void FindMinMax() override;
  std::uint16_t RedEntry(int i) const { return red_[std::size_t(i)]; }
  std::uint16_t GreenEntry(int i) const { return green_[std::size_t(i)]; }
  std::uint16_t BlueEntry(int i) const { return blue_[std::size_t(i)]; }
  std::size_t BufferBytes() const override;

 protected:
  bool Wedge() const override { return true; }
  int MagnifierSize() const override { return 100; }

 private:
  void SetTable(std::vector<std::uint16_t>& table, int count, int first, const std::uint8_t* data,
                std::size_t size, int bits);
  std::vector<std::uint16_t> red_, green_, blue_;
  bool wide_ = false;  // some table holds whole 16-bit values
};

extern template class TColorMap<std::uint8_t>;
extern template class TColorMap<std::uint16_t>;

}  // namespace lumora
