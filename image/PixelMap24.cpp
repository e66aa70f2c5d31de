/*
 * Colour maps hold three samples a pixel: bytes for true colour, and 16-bit words for palette
 * colour, which TPixelMapPaletteColor fills by looking each index up in three tables loaded
 * through SetRedTable, SetGreenTable and SetBlueTable. Rendering, the magnifier and whole pictures
 * resample into the view or a scratch buffer and paint each row through the shared window table.
 * The channel order is swapped where the samples run red, green, blue while the bitmap wants blue,
 * green, red. The tables must be set before AttachPixels, which reads them once and sets the
 * filter ceiling from whether they hold whole 16-bit values.
 */
#include "image/PixelMap24.h"

#include <algorithm>

#include "image/PixelMap16.h"
#include "image/RenderRows.h"

namespace lumora {

template <typename T>
void TColorMap<T>::Render(Bitmap24& bm, FileKind kind, bool rulers) {
  if (this->view_.empty()) return;
  bm.Resize(this->vw_, this->vh_);
  const std::uint8_t* table = this->RenderTable(true && kBytes).ForOffset(kTableOffset);
  // DICOM samples run red, green, blue; the bitmap takes blue, green, red.
  const bool reverse = kind == kFileDicom;
  this->PaintView(bm, [table, reverse](const T* src, int n, std::uint8_t* dst) {
    PaintColorRow(src, n, table, reverse, dst);
  });
  // The gray wedge is drawn only when this map wants one and the display setting shows it.
  this->PaintFrame(bm, Wedge() && Display().showGrayBar, rulers);
}

template <typename T>
void TColorMap<T>::RenderMagnifier(Bitmap24& bm, int sx, FileKind kind, int sy, int ix, int iy) {
  if (this->pixels_.empty()) return;
  const int S = MagnifierSize();
  this->SetViewport(bm.Width(), bm.Height(), -1);
  Render(bm, kind, true);
  this->ResampleInto(scratch_, this->MagnifierSource(S, ix, iy), S, S);
  const std::uint8_t* table = this->RenderTable(kBytes).ForOffset(kTableOffset);
  const bool reverse = kind == kFileDicom;
  this->PaintBlock(bm, sx - S / 2, sy - S / 2, S, S, scratch_.data(),
                   [table, reverse](const T* src, int n, std::uint8_t* dst) {
                     PaintColorRow(src, n, table, reverse, dst);
                   });
  // The scratch buffer is given back after each box, so it holds memory only while painting.
  std::vector<T>().swap(scratch_);
}

template <typename T>
void TColorMap<T>::PaintWhole(Bitmap24& bm, int width, FileKind kind) {
  if (this->pixels_.empty() || this->W_ <= 0 || width <= 0) return;
  const PictureSize size = WholePictureSize(this->W_, this->H_, width);
  const int height = size.height;
  width = size.width;
  bm.Resize(width, height);
  this->ResampleInto(scratch_, SourceRect{0, 0, this->W_, this->H_}, width, height);
  const std::uint8_t* table = this->LinearTable(kBytes).ForOffset(kTableOffset);
  const bool reverse = kind == kFileDicom;
  this->PaintBlock(bm, 0, 0, width, height, scratch_.data(),
                   [table, reverse](const T* src, int n, std::uint8_t* dst) {
                     PaintColorRow(src, n, table, reverse, dst);
                   });
  std::vector<T>().swap(scratch_);
}

template <typename T>
void TColorMap<T>::FindMinMax() {
  // Colour samples are windowed over a fixed 0..255, whatever they contain.
  this->min_ = 0;
  this->max_ = 255;
}

template <typename T>
int TColorMap<T>::MeanValue() const {
  if (this->pixels_.empty()) return 0;
  long long sum[3] = {0, 0, 0};
  const std::size_t n = this->pixels_.size() / 3;
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) sum[c] += this->pixels_[i * 3 + std::size_t(c)];
  // Each channel mean is truncated on its own, then packed with channel 2 highest: means 10, 20,
  // 30 for channels 0, 1, 2 give 30 * 65536 + 20 * 256 + 10.
  return int((sum[2] / (long long)n) * 65536 + (sum[1] / (long long)n) * 256 +
             sum[0] / (long long)n);
}

template <typename T>
int TColorMap<T>::PixelAtChecked(int x, int y) const {
  // A point outside the image reads as 0.
  if (!SampleAt(x, y)) return 0;
  if constexpr (kBytes) {
    const T* p = SampleAt(x, y);
    return (p[0] + p[1] + p[2]) / 3;
  } else {
    const int v = this->PixelAt(x, y);
    // Palette maps average the three bytes PixelAt packs, which come from the shared display
    // table.
    return ((v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF)) / 3;
  }
}

template <typename T>
void TColorMap<T>::DisplayColorAt(std::uint8_t out[3], int x, int y, FileKind kind) const {
  const T* p = SampleAt(x, y);
  if (!p) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  const bool invert = (this->polarity_ == 0) != this->photometricInverted_;
  // DICOM pixels are red, green, blue; the output is blue, green, red.
  const bool reverse = kind == kFileDicom || !kBytes;
  for (int c = 0; c < 3; ++c) {
    // Each channel goes through the same on-the-spot linear window as the gray maps, without
    // gamma.
    int v = LinearWindowValue(p[reverse ? 2 - c : c], this->ww_, this->wc_);
    out[c] = std::uint8_t(invert ? 255 - v : v);
  }
}

template class TColorMap<std::uint8_t>;
template class TColorMap<std::uint16_t>;

int TPixelMap24::PixelAt(int x, int y) const {
  const std::uint8_t* p = SampleAt(x, y);
  // The first stored sample is the low byte, the third the high one.
  return p ? p[0] + p[1] * 256 + p[2] * 65536 : 0;
}

// ---- palette colour ----

TPixelMapPaletteColor::TPixelMapPaletteColor()
    : red_(kTableEntries), green_(kTableEntries), blue_(kTableEntries) {}

void TPixelMapPaletteColor::SetTable(std::vector<std::uint16_t>& t, int count, int first,
                                     const std::uint8_t* data, std::size_t size, int bits) {
  first = std::clamp(first, 0, kTableEntries);
  // A count of 0 takes the full kTableEntries entries; the first index is clamped into the table.
  const int n = count == 0 ? kTableEntries : std::clamp(count, 0, kTableEntries);
  std::fill(t.begin(), t.begin() + first, 0);
  // Enough data for n words means entries are read as words; 8-bit tables with only n bytes are
  // read one byte an entry.
  const bool wordsAvailable = size >= std::size_t(n) * 2;
  const bool packedBytes = bits == 8 && !wordsAvailable && size >= std::size_t(n);
  // Entries of 8 bits kept one to a 16-bit word usually sit in the low byte; some writers
  // put them in the high byte. The words tell which: a word above 255 has its value high.
  bool lowByte = false;
  if (bits == 8 && !packedBytes && wordsAvailable && data) {
    // Low-byte storage is assumed only when every high byte is zero.
    lowByte = true;
    for (int k = 0; k < n && lowByte; ++k) lowByte = data[2 * std::size_t(k) + 1] == 0;
  }
  // Tables longer than 256 entries read as whole words mark the map as wide.
  if (n > 256 && !packedBytes && !lowByte) wide_ = true;
  int i = 0;
  for (; i < n && first + i < kTableEntries; ++i) {
    std::uint16_t v;
    if (packedBytes) {
      v = data[i];
    } else if (std::size_t(i) * 2 + 1 < size) {
      const std::uint16_t word = std::uint16_t(data[2 * i] | (data[2 * i + 1] << 8));
      // Example: bytes 0x12, 0x00 with every high byte zero give 0x12; bytes 0x00, 0x12 give word
      // 0x1200, shifted down to 0x12.
      v = lowByte ? std::uint16_t(word & 0xFF) : n > 256 ? word : std::uint16_t(word >> 8);
    } else {
      break;  // the data is shorter than the descriptor says
    }
    t[std::size_t(first + i)] = v;
  }
  // Entries past the data are filled with the largest value of the given bits: 255 for 8 bits,
  // 65535 for 0 or 16 and above.
  const int rest = bits > 0 && bits < 16 ? (1 << bits) - 1 : 65535;
  std::fill(t.begin() + std::min(first + i, kTableEntries), t.end(), std::uint16_t(rest));
}

void TPixelMapPaletteColor::SetRedTable(int n, int f, const std::uint8_t* d, std::size_t s,
                                        int bits) {
  SetTable(red_, n, f, d, s, bits);
}
void TPixelMapPaletteColor::SetGreenTable(int n, int f, const std::uint8_t* d, std::size_t s,
                                          int bits) {
  SetTable(green_, n, f, d, s, bits);
}
void TPixelMapPaletteColor::SetBlueTable(int n, int f, const std::uint8_t* d, std::size_t s,
                                         int bits) {
  SetTable(blue_, n, f, d, s, bits);
}

void TPixelMapPaletteColor::AttachPixels(const std::vector<std::uint16_t>& indices, int W,
                                         double spacing2, double spacing1, int H) {
  const std::size_t count =
      std::min(indices.size(), std::size_t(std::max(W, 0)) * std::size_t(std::max(H, 0)));
  PixelBuffer<std::uint16_t> rgb(count * 3);
  for (std::size_t p = 0; p < count; ++p) {
    // An index past the end of the tables shows as the last entry.
    const std::size_t i = std::min<std::size_t>(indices[p], kTableEntries - 1);
    rgb[3 * p] = red_[i];
    rgb[3 * p + 1] = green_[i];
    rgb[3 * p + 2] = blue_[i];
  }
  // The filter ceiling follows wide_, so every table has to be loaded before this call.
  filterMax_ = wide_ ? 65535 : 255;
  Attach(std::move(rgb), W, spacing2, spacing1, H, kPixelPalette);
}

int TPixelMapPaletteColor::PixelAt(int x, int y) const {
  const std::uint16_t* p = SampleAt(x, y);
  if (!p) return 0;
  const std::uint8_t* t = SharedWindowTable().ForOffset(0);
  // The displayed bytes depend on whatever the shared table last held, packed with red lowest.
  return t[p[2]] * 65536 + t[p[1]] * 256 + t[p[0]];
}

void TPixelMapPaletteColor::FindMinMax() {
  // Tables of whole 16-bit values span 0..65535; the default window then shows them all.
  min_ = 0;
  max_ = wide_ ? 65535 : 255;
}

std::size_t TPixelMapPaletteColor::BufferBytes() const {
  // Each table entry is a 16-bit word, two bytes.
  return TColorMap::BufferBytes() + (red_.capacity() + green_.capacity() + blue_.capacity()) * 2;
}

}  // namespace lumora
