// Our 24-bit display bitmap: rows top to bottom, three bytes a pixel in blue, green, red
// order, each row padded to a multiple of four bytes. The viewer wraps the bytes in a
// QImage::Format_BGR888 without copying them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lumora {

class Bitmap24 {
 public:
  Bitmap24() = default;
  Bitmap24(int width, int height) { Resize(width, height); }

  // Keeps the storage when it is large enough, so repainting a cell allocates nothing.
  void Resize(int width, int height) {
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    stride_ = (std::size_t(width_) * 3 + 3) & ~std::size_t(3);
    bytes_.resize(stride_ * std::size_t(height_));
  }
  void Clear() { std::memset(bytes_.data(), 0, bytes_.size()); }

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::size_t Stride() const { return stride_; }
  std::uint8_t* Bytes() { return bytes_.data(); }
  const std::uint8_t* Bytes() const { return bytes_.data(); }
  std::size_t SizeInBytes() const { return bytes_.size(); }
  std::uint8_t* Row(int y) { return bytes_.data() + stride_ * std::size_t(y); }
  const std::uint8_t* Row(int y) const { return bytes_.data() + stride_ * std::size_t(y); }

  // Pixel access for tests, rulers and graphics (blue, green, red).
  void SetPixel(int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::uint8_t* p = Row(y) + std::size_t(x) * 3;
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
  const std::uint8_t* Pixel(int x, int y) const { return Row(y) + std::size_t(x) * 3; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace lumora
