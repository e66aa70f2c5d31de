#include "image/PixelMap.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "image/DisplaySettings.h"
#include "image/FiltersFile.h"
#include "platform/IniFile.h"

namespace lumora {

namespace {

std::array<int, 256> g_gammaCurve{};

int Trunc(double v) {
  return int(v);
}

void HLine(Bitmap24& bm, int x0, int x1, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  // Drawn like a pen moving from x0 to x1: the end point stays unpainted.
  const int step = x1 >= x0 ? 1 : -1;
  for (int x = x0; x != x1; x += step) bm.SetPixel(x, y, b, g, r);
}
void VLine(Bitmap24& bm, int x, int y0, int y1, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  const int step = y1 >= y0 ? 1 : -1;
  for (int y = y0; y != y1; y += step) bm.SetPixel(x, y, b, g, r);
}

// The last tick index of a ruler `length` pixels long with a tick every `step` pixels, or -1
// for no ruler. A spacing no device produces can make the step overflow or vanish: no ruler
// then, and never more ticks than the ruler has pixels, so drawing it costs no more than
// the bitmap however small the step.
int RulerTicks(int length, double step) {
  if (!(step > 0) || !std::isfinite(step) || length < 0) return -1;
  return Trunc(std::min(double(length) / step, double(length)));
}

int TickEnd(int i) {
  return i % 10 == 0 ? 30 : (i % 5 == 0 ? 22 : 13);
}

}  // namespace

DisplaySettings& Display() {
  static DisplaySettings settings;
  return settings;
}

WindowTable& SharedWindowTable() {
  static WindowTable table;
  return table;
}

const std::array<int, 256>& SharedGammaCurve() {
  return g_gammaCurve;
}

std::array<int, 256> MakeGammaCurve(double gamma, bool sCurve) {
  // min(255, x) first: an infinite or NaN power becomes 255 before it meets an int.
  auto entry = [gamma](int i, double scale) {
    return Trunc(std::min(255.0, scale * std::pow(i / scale, gamma) + 0.5));
  };
  std::array<int, 256> g{};
  if (!sCurve) {
    for (int i = 0; i < 256; ++i) g[std::size_t(i)] = entry(i, 256.0);
  } else {
    for (int i = 0; i < 128; ++i) {
      const int v = entry(i, 128.0);
      g[std::size_t(i)] = v;
      g[std::size_t(255 - i)] = 255 - v;
    }
  }
  return g;
}

void BuildGammaCurve(double gamma, bool sCurve) {
  g_gammaCurve = MakeGammaCurve(gamma, sCurve);
}

void WindowTable::Build(int w, int c, bool isSigned, bool inverted, double gamma, bool sCurve,
                        double slope, double intercept) {
  const Key key{w, c, isSigned, inverted, sCurve, gamma, slope, intercept};
  if (valid_ && key == key_) return;
  const bool curve = gamma != 1.0;
  if (curve) BuildGammaCurve(gamma, sCurve);
  const auto& g = g_gammaCurve;
  const long double lo = (c - 0.5L) - (w - 1) / 2.0L;
  const long double hi = (c - 0.5L) + (w - 1) / 2.0L;
  const int b = isSigned ? 32767 : 0;
  int below = inverted ? 255 : 0, above = inverted ? 0 : 255;
  if (curve) {
    below = g[std::size_t(below)];
    above = g[std::size_t(above)];
  }
  // The window 256/127 is the default of colour images and means "as stored": its ramp is
  // the identity on 0..255 rather than the linear formula's, which lifts the upper half by
  // one level.
  const bool asStored = w == 256 && c == 127;
  // The ramp entry of modality value x: below the window at x <= lo, above it at x > hi.
  auto ramp = [&](long double x) {
    if (asStored) {
      const long double t = std::clamp<long double>(x, 0, 255);
      const long double u = inverted ? 255.0L - t : t;
      return std::uint8_t(curve ? g[std::size_t(std::clamp(int(std::ceil(u)), 0, 255))] : int(u));
    }
    const long double t = (x - c + 0.5L) / (w - 1) + 0.5L;
    int v;
    if (!curve && x == std::floor(x) && std::fabs(x) < 1e12L) {
      // Whole values exactly: 255 t = 255 (2 (x - c) + w) / (2 (w - 1)). Rounded division
      // would put values on a level's boundary one level down now and then.
      const long long num = (2 * ((long long)x - c) + w) * 255LL, den = 2LL * (w - 1);
      const long long q = num >= 0 ? num / den : -((-num + den - 1) / den);  // floor
      const bool exact = q * den == num;
      v = int(std::clamp<long long>(inverted ? 255 - q - (exact ? 0 : 1) : q, -1, 256));
    } else if (!curve) {
      v = inverted ? int(255.0L - t * 255.0L) : int(t * 255.0L);
    } else {
      const long double u = inverted ? 255.0L - t * 255.0L : t * 255.0L;
      v = g[std::size_t(std::clamp(int(std::ceil(u)), 0, 255))];
    }
    return std::uint8_t(std::clamp(v, 0, 255));
  };
  std::uint8_t* e = storage_ + 1;
  if (slope == 1.0 && intercept == std::floor(intercept) && std::abs(intercept) < 1e9) {
    // Whole shifts: the entries below and above the window are runs found by arithmetic.
    const long long k = (long long)intercept;
    const long long firstRamp =
        std::clamp<long long>((long long)std::floor(lo) + 1 - k + b, 0, kSize);
    const long long firstAbove = std::clamp<long long>(
        std::max<long long>((long long)std::floor(hi) + 1 - k + b, firstRamp), 0, kSize);
    std::memset(e, below, std::size_t(firstRamp));
    for (long long i = firstRamp; i < firstAbove; ++i) e[i] = ramp((long double)(i - b + k));
    std::memset(e + firstAbove, above, std::size_t(kSize - firstAbove));
  } else {
    for (int i = 0; i < kSize; ++i) {
      const long double x = (long double)(i - b) * slope + intercept;
      e[i] = x <= lo ? std::uint8_t(below) : x > hi ? std::uint8_t(above) : ramp(x);
    }
  }
  storage_[0] = e[0];
  std::memset(e + kSize, 0, sizeof(storage_) - kSize - 1);
  key_ = key;
  valid_ = true;
}

PictureSize WholePictureSize(int W, int H, int box) {
  if (W <= 0 || H <= 0 || box <= 0) return {};
  const double height = double(H) * box / W;
  if (height <= box) return {box, std::max(1, Trunc(height))};
  return {std::max(1, Trunc(double(W) * box / H)), box};
}

TPixelMap::TPixelMap() = default;
TPixelMap::~TPixelMap() = default;

void TPixelMap::AttachCommon(int W, double spacing2, double spacing1, int H, int pixelKind) {
  W_ = W;
  H_ = H;
  vw_ = vh_ = 0;
  pixelKind_ = pixelKind;
  polarity_ = 1;
  spacing1_ = spacing1;
  spacing2_ = spacing2;
  aspect_ = 1.0;
  if (spacing1 > 0 && spacing2 > 0) SetAspect(spacing2 / spacing1);
  dw_ = dh_ = 0;
  edits_.clear();
  released_ = false;
}

void TPixelMap::SetAspect(double aspect) {
  // Ratios a ten-thousandth from 1 are rounding in the file (0.48828125\0.4882813): the
  // pixels stay square and keep being shown as stored. Ratios no imaging device makes are
  // damage, and shown square too.
  const bool usable = std::isfinite(aspect) && aspect >= 1.0 / 32 && aspect <= 32;
  aspect_ = usable && std::abs(aspect - 1.0) >= 1e-4 ? aspect : 1.0;
}

void TPixelMap::BuildWindowTable(WindowTable& table, bool isSigned) const {
  table.Build(ww_, wc_, isSigned, photometricInverted_, gamma_, sCurve_, modalitySlope_,
              modalityIntercept_);
}

void TPixelMap::BuildInvertedWindowTable(WindowTable& table, bool isSigned) const {
  table.Build(ww_, wc_, isSigned, !photometricInverted_, gamma_, sCurve_, modalitySlope_,
              modalityIntercept_);
}

const WindowTable& TPixelMap::RenderTable(bool isSigned) const {
  WindowTable& t = SharedWindowTable();
  if (polarity_ == 1)
    BuildWindowTable(t, isSigned);
  else
    BuildInvertedWindowTable(t, isSigned);
  return t;
}

const WindowTable& TPixelMap::LinearTable(bool isSigned) const {
  WindowTable& t = SharedWindowTable();
  t.Build(ww_, wc_, isSigned, photometricInverted_, 1.0, false, modalitySlope_, modalityIntercept_);
  return t;
}

// ---- window ----

// Windows reach as far as the map's modality values do: 16-bit data keep the limits of
// +-65535, 32-bit and floating-point data (whose steps stand for larger values) go wider.
int TPixelMap::WindowLimit() const {
  const double a = modalitySlope_, b = modalityIntercept_;
  const double reach = std::max(std::abs(b - 32768.0 * a), std::abs(b + 65535.0 * a));
  return int(std::clamp(std::ceil(reach), 65535.0, 2147483647.0 / 2));
}

void TPixelMap::SetWindowWidth(int w) {
  if (w > 1 && w <= WindowLimit()) ww_ = w;
}

void TPixelMap::SetWindowCenter(int c) {
  if (c >= -WindowLimit() && c <= WindowLimit()) wc_ = c;
}

namespace {
std::vector<int> SplitNumbers(const std::string& text) {
  std::vector<int> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    const double v = std::strtod(piece.c_str(), nullptr);
    out.push_back(std::isfinite(v) ? int(std::clamp(v, -2e9, 2e9)) : 0);
    start = end + 1;
  }
  return out;
}
}  // namespace

void TPixelMap::AddWindowWidths(const std::string& text) {
  for (int v : SplitNumbers(text)) widths_.push_back(std::to_string(v));
}

void TPixelMap::AddWindowCenters(const std::string& text, int offset) {
  for (int v : SplitNumbers(text)) centres_.push_back(std::to_string(v - offset));
}

void TPixelMap::SelectWindowPreset(std::size_t i) {
  if (i >= widths_.size() || i >= centres_.size()) return;
  SetWindowWidth(std::atoi(widths_[i].c_str()));
  SetWindowCenter(std::atoi(centres_[i].c_str()));
  paletteMode_ = 0;
  gamma_ = 1.0;
}

// ---- viewport, zoom, layout ----

void TPixelMap::SetViewport(int vw, int vh, int mode) {
  bool changed = false;
  if (mode == 0 || mode == 1) {
    zoomMode_ = mode;
    if (zoom_ != zoomGrid_) {
      zoom_ = zoomGrid_;
      changed = true;
    }
  } else if (mode == 2) {
    zoomMode_ = 2;
    if (zoom_ != zoomSingle_) {
      zoom_ = zoomSingle_;
      changed = true;
    }
  } else if (mode == 3) {
    if (W_ > 0 && H_ > 0)
      zoom_ = std::min(float(double(vw) / W_), float(double(vh) / (H_ * aspect_)));
    changed = true;
  }
  if (vw != vw_ || vh != vh_ || changed) {
    vw_ = vw;
    vh_ = vh;
    Layout();
  }
}

void TPixelMap::SetViewportFromRect(int left, int top, int right, int bottom) {
  if (W_ == 0 || H_ == 0) return;
  if (right - left != vw_ || bottom - top != vh_) {
    vw_ = right - left;
    vh_ = bottom - top;
  }
}

void TPixelMap::SetZoom(double z) {
  if (!(z > 0) || !(z * W_ > 50) || !(z * aspect_ * H_ > 50)) return;
  zoom_ = z;
  Layout();
  if (zoomMode_ == 0 || zoomMode_ == 1)
    zoomGrid_ = z;
  else if (zoomMode_ == 2)
    zoomSingle_ = z;
}

void TPixelMap::FitToViewport(int vw, int vh) {
  if (W_ <= 0 || H_ <= 0) return;
  cx_ = W_ / 2;
  cy_ = H_ / 2;
  SetZoom(std::min(float(double(vw) / W_), float(double(vh) / (H_ * aspect_))));
}

void TPixelMap::LayoutRegion() {
  // Columns take zx screen pixels each, rows zy: the same for square pixels.
  const double zx = zoom_, zy = zoom_ * aspect_;
  if (W_ <= 0 || H_ <= 0 || !(zx > 0) || !(zy > 0) || vw_ <= 0 || vh_ <= 0) {
    dw_ = dh_ = mx_ = my_ = 0;
    src_ = {};
    return;
  }
  const bool wider = vw_ > W_ * zx;   // the viewport is wider than the zoomed image
  const bool higher = vh_ > H_ * zy;  // ... higher
  SourceRect& r = src_;
  if (!wider && !higher) {
    r.left = std::max(0, Trunc(cx_ - vw_ / zx / 2));
    r.low = std::max(0, Trunc(cy_ - vh_ / zy / 2));
    r.right = std::min(W_, Trunc(r.left + vw_ / zx));
    r.high = std::min(H_, Trunc(r.low + vh_ / zy));
    dw_ = Trunc((r.right - r.left) * zx);
    dh_ = Trunc((r.high - r.low) * zy);
    mx_ = my_ = 0;
  } else if (wider && higher) {
    r = {0, 0, W_, H_};
    dw_ = Trunc(W_ * zx);
    dh_ = Trunc(H_ * zy);
    mx_ = Trunc((vw_ - W_ * zx) / 2);
    my_ = Trunc((vh_ - H_ * zy) / 2);
  } else if (!wider) {  // as wide as the viewport or wider, lower than it
    dw_ = vw_;
    dh_ = Trunc(zy * H_);
    r.left = std::max(0, Trunc(cx_ - vw_ / zx / 2));
    r.right = std::min(W_, Trunc(r.left + vw_ / zx));
    r.low = 0;
    r.high = H_;
    mx_ = 0;
    my_ = Trunc((vh_ - H_ * zy) / 2);
  } else {  // narrower than the viewport, as high or higher
    dw_ = Trunc(W_ * zx);
    dh_ = vh_;
    r.left = 0;
    r.right = W_;
    r.low = std::max(0, Trunc(cy_ - vh_ / zy / 2));
    r.high = std::min(H_, Trunc(r.low + dh_ / zy));
    dw_ = Trunc((r.right - r.left) * zx);
    dh_ = Trunc((r.high - r.low) * zy);
    mx_ = Trunc((vw_ - zx * W_) / 2);
    my_ = 0;
  }
  // The view buffer never reaches past the viewport.
  dw_ = std::clamp(dw_, 0, vw_ - mx_);
  dh_ = std::clamp(dh_, 0, vh_ - my_);
}

void TPixelMap::Layout() {
  // The displayed size stays as the region gives it, odd or even: making it even would
  // squeeze an odd source into one pixel less, so that at zoom 1 every row and column
  // would be resampled (and one row or column at the edge left black) instead of shown
  // as stored.
  LayoutRegion();
  Resample();
}

void TPixelMap::ClampCentre() {
  if (!(zoom_ > 0)) return;
  const double halfW = dw_ / zoom_ / 2, halfH = dh_ / ZoomY() / 2;
  if (cx_ < halfW) cx_ = Trunc(halfW);
  if (cx_ > W_ - halfW) cx_ = Trunc(W_ - halfW);
  if (cy_ < halfH) cy_ = Trunc(halfH);
  if (cy_ > H_ - halfH) cy_ = Trunc(H_ - halfH);
}

void TPixelMap::Pan(double dx, double dy) {
  cx_ = Trunc(cx_ + dx);
  cy_ = Trunc(cy_ - dy);
  ClampCentre();
  Layout();
}

void TPixelMap::CenterOn(int x, int y) {
  cx_ = x;
  cy_ = H_ - y;
  ClampCentre();
  if (zoom_ > 0) {
    src_.left = Trunc(cx_ - dw_ / zoom_ / 2);
    src_.right = Trunc(src_.left + dw_ / zoom_);
    src_.low = Trunc(cy_ - dh_ / ZoomY() / 2);
    src_.high = Trunc(src_.low + dh_ / ZoomY());
  }
  Layout();
}

ImagePoint TPixelMap::ScreenToImage(int sx, int sy) const {
  if (zoom_ == 0) return {};
  const int x = Trunc(src_.left + (sx - mx_) / zoom_);
  const int y = Trunc(H_ - src_.high + (sy - my_) / ZoomY());
  return {std::clamp(x, 0, std::max(W_, 0)), std::clamp(y, 0, std::max(H_, 0))};
}

ImagePoint TPixelMap::ImageToScreen(int x, int y) const {
  return {Trunc((x - src_.left) * zoom_ + mx_), Trunc((y - (H_ - src_.high)) * ZoomY() + my_)};
}

bool TPixelMap::IsInsideImage(int sx, int sy) const {
  if (zoom_ == 0) return false;
  const int x = Trunc(src_.left + (sx - mx_) / zoom_);
  const int y = Trunc(H_ - src_.high + (sy - my_) / ZoomY());
  return x >= 0 && x <= W_ && y >= 0 && y <= H_;
}

// ---- painting helpers ----

void TPixelMap::PaintFrame(Bitmap24& bm, bool wedge, bool rulers) const {
  const int bw = bm.Width(), bh = bm.Height();
  if (wedge) {
    const int rows = std::min(dh_, bh), width = std::min(15, bw);
    for (int q = 0; q < rows; ++q) {
      const std::uint8_t v = std::uint8_t(255 - q * 255 / dh_);
      std::memset(bm.Row(q), v, std::size_t(width) * 3);
    }
  }
  if (rulers) DrawRulers(bm);
}

void TPixelMap::DrawRulers(Bitmap24& bm) const {
  if (!(spacing1_ > 0) || !(spacing2_ > 0)) return;
  const int bw = bm.Width(), bh = bm.Height();
  const double z = zoom_;
  {  // vertical ruler at the right edge
    const double step = 10 / spacing2_ * z * aspect_;
    if (const int n = RulerTicks(bh / 2, step); n >= 0) {
      const int y0 = bh / 4;
      const int L = Trunc(step * n);
      VLine(bm, bw - 4, y0 + 1, y0 + L + 1, 0, 0, 0);
      VLine(bm, bw - 6, y0 + 1, y0 + L + 1, 0, 0, 0);
      for (int i = 0; i <= n; ++i) {
        const int end = bw - TickEnd(i);
        HLine(bm, bw - 6, end, Trunc(y0 + step * i + 1), 0, 0, 0);
        HLine(bm, bw - 6, end, Trunc(y0 + step * i - 1), 0, 0, 0);
      }
      VLine(bm, bw - 5, y0, y0 + L, 0, 255, 0);
      for (int i = 0; i <= n; ++i)
        HLine(bm, bw - 5, bw - TickEnd(i), Trunc(y0 + step * i), 0, 255, 0);
    }
  }
  {  // horizontal ruler at the bottom edge
    const double step = 10 / spacing1_ * z;
    if (const int n = RulerTicks(bw / 2, step); n >= 0) {
      const int x0 = bw / 4;
      const int L = Trunc(step * n);
      HLine(bm, x0 + 1, x0 + L + 1, bh - 4, 0, 0, 0);
      HLine(bm, x0 + 1, x0 + L + 1, bh - 6, 0, 0, 0);
      for (int i = 0; i <= n; ++i) {
        const int end = bh - TickEnd(i);
        VLine(bm, Trunc(x0 + step * i + 1), bh - 6, end, 0, 0, 0);
        VLine(bm, Trunc(x0 + step * i - 1), bh - 6, end, 0, 0, 0);
      }
      HLine(bm, x0, x0 + L, bh - 5, 0, 255, 0);
      for (int i = 0; i <= n; ++i)
        VLine(bm, Trunc(x0 + step * i), bh - 5, bh - TickEnd(i), 0, 255, 0);
    }
  }
}

SourceRect TPixelMap::MagnifierSource(int S, int ix, int iy) const {
  const double z = zoom_ > 0 ? zoom_ : 1.0;
  const double q = S / z / 4, qy = q / aspect_;
  SourceRect r;
  r.left = std::max(0, Trunc(ix - q));
  r.low = std::max(0, Trunc(H_ - iy - qy));
  r.right = Trunc(r.left + 2 * q);
  if (r.right > W_ - q) {
    r.right = W_;
    r.left = Trunc(W_ - q);
  }
  r.high = Trunc(r.low + 2 * qy);
  if (r.high > H_ - qy) {
    r.high = H_;
    r.low = Trunc(H_ - qy);
  }
  // Tiny images and extreme zooms still give at least one source pixel.
  r.left = std::clamp(r.left, 0, std::max(W_ - 1, 0));
  r.right = std::clamp(r.right, r.left + 1, std::max(W_, 1));
  r.low = std::clamp(r.low, 0, std::max(H_ - 1, 0));
  r.high = std::clamp(r.high, r.low + 1, std::max(H_, 1));
  return r;
}

std::vector<int> TPixelMap::LineProfile(double x1, double y1, double x2, double y2) const {
  std::vector<int> out;
  const int dx = Trunc(x2 - x1), dy = Trunc(y2 - y1);
  if (std::abs(dy) < std::abs(dx)) {
    const float slope = float((y1 - y2) / (x1 - x2));
    const int from = Trunc(std::min(x1, x2)), to = Trunc(std::max(x1, x2));
    out.reserve(std::size_t(std::abs(dx)));
    for (int x = from; x < to; ++x) out.push_back(PixelAtChecked(x, Trunc(y2 + slope * (x - x2))));
  } else if (dy != 0) {
    const float slope = float((x1 - x2) / (y1 - y2));
    const int from = Trunc(std::min(y1, y2)), to = Trunc(std::max(y1, y2));
    out.reserve(std::size_t(std::abs(dy)));
    for (int y = from; y < to; ++y) out.push_back(PixelAtChecked(Trunc(x2 + slope * (y - y2)), y));
  }
  return out;
}

void TPixelMap::ApplyFilter(const std::string& name) {
  if (name.empty()) return;
  const FilterKernel f = ReadFilterKernel(IniFile(FiltersFileToRead()), name);
  ApplyFilter(f.k, f.weight);
}

}  // namespace lumora
