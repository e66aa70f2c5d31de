/*
 * Puts a series' grayscale slices in spatial order, then builds three resampled planes through a
 * cross point and a pseudo-3-D picture of the volume cut open there. OrderSeries filters and sorts
 * the slices. Build sizes the volume from the slice gap, creates the planes with their cross
 * lines, and then calls UpdateCross. UpdateCross drives everything after that: it clamps the cross
 * point, moves the lines, reslices the planes from the slices and redraws the picture. The mouse
 * handlers move cross-line elements, and Release writes a line's position back into the cross
 * point before updating again.
 */
#include "views/OrtView.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "image/DibBase.h"
#include "image/PixelMap16.h"
#include "measure/Factories.h"
#include "measure/GraphicKind.h"
#include "measure/MeasureElement.h"
#include "platform/DebugLog.h"

namespace lumora {

namespace {

// Up to `count` numbers of a backslash-separated text; fewer when it holds fewer.
std::vector<double> Numbers(const std::string& text, std::size_t count) {
  std::vector<double> out;
  const char* p = text.c_str();
  // Stops at the first text that is not a finite number, and skips backslashes and spaces between
  // values. For example, "1.5\2\3" with count 2 gives {1.5, 2}, and an empty text gives none.
  while (*p && out.size() < count) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p || !std::isfinite(v)) break;
    out.push_back(v);
    p = end;
    while (*p == '\\' || *p == ' ') ++p;
  }
  return out;
}

// Position of a slice along the normal of the first slice's plane.
double ProjectedPosition(const TDibBase& image, const std::array<double, 3>& normal) {
  const std::vector<double> p = Numbers(image.imagePosition, 3);
  // With fewer than three coordinates every such slice gets 0, so the stable sort leaves those
  // slices in their input order.
  if (p.size() < 3) return 0.0;
  return p[0] * normal[0] + p[1] * normal[1] + p[2] * normal[2];
}

// Cross product of the row direction (first three values) and the column direction (last three).
// For example, 1\0\0\0\1\0 gives {0, 0, 1}, which is also the fallback when the orientation is
// incomplete.
std::array<double, 3> SliceNormal(const TDibBase& image) {
  const std::vector<double> o = Numbers(image.imageOrientation, 6);
  if (o.size() < 6) return {0, 0, 1};
  return {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]};
}

// The stored samples of a slice: one of the two grayscale formats.
struct SliceSamples {
  const std::int16_t* s16 = nullptr;
  const std::uint16_t* u16 = nullptr;
  // An unsigned sample is clamped to 32767 so that it still fits the signed planes. Exactly one
  // pointer must be set, and i must lie within the slice.
  int At(std::size_t i) const { return s16 ? s16[i] : std::min(int(u16[i]), 32767); }
};

SliceSamples SamplesOf(const TDibBase* image) {
  SliceSamples s;
  const TPixelMap* map = image ? image->Pixels() : nullptr;
  if (!map) return s;
  // Any other map type, or an empty buffer, leaves both pointers null, and the slice counts as
  // unusable.
  if (auto* m = dynamic_cast<const TGrayMap<std::int16_t>*>(map))
    s.s16 = m->Pixels().empty() ? nullptr : m->Pixels().data();
  else if (auto* u = dynamic_cast<const TGrayMap<std::uint16_t>*>(map))
    s.u16 = u->Pixels().empty() ? nullptr : u->Pixels().data();
  return s;
}

bool Usable(const SliceSamples& s) {
  return s.s16 || s.u16;
}

TPixelMap16* MapOf(const std::unique_ptr<TDibBase>& plane) {
  // The static_cast relies on every plane's map being the TPixelMap16 that MakePlane installs.
  return plane ? static_cast<TPixelMap16*>(plane->pixelMap.get()) : nullptr;
}

// The picture of one plane: a signed 16-bit map of w x h on a fresh buffer, its columns
// `across` and its rows `down` millimetres apart (so that it shows in true proportions),
// window and modality scale as the first slice shows them, view centred, zoom 1, with its
// two cross lines through the middle.
std::unique_ptr<TDibBase> MakePlane(const TPixelMap& like, int w, int h, double across,
                                    double down) {
  auto plane = std::make_unique<TDibBase>();
  plane->columns = w;
  plane->rows = h;
  plane->spacing1 = across;
  plane->spacing2 = down;
  plane->modality = "OT";
  auto map = std::make_unique<TPixelMap16>();
  PixelBuffer<std::int16_t> pixels(std::size_t(w) * std::size_t(h));
  // Zero-filled, so a plane shows black until the first reslice writes it.
  std::fill(pixels.begin(), pixels.end(), std::int16_t(0));
  map->AttachPixels(std::move(pixels), w, down, across, h);
  map->SetModalityTransform(like.ModalitySlope(), like.ModalityIntercept());
  map->SetPhotometricInverted(like.PhotometricInverted());
  map->SetWindowWidth(like.WindowWidth());
  map->SetWindowCenter(like.WindowCenter());
  map->SetCenter(w / 2, h / 2);
  plane->pixelMap = std::move(map);
  AddVerticalCrossLine(*plane, w / 2);
  AddHorizontalCrossLine(*plane, h / 2);
  return plane;
}

// Sets every cross line of a plane: vertical ones to x, horizontal ones to y.
void PlaceCrossLines(TDibBase& plane, int x, int y) {
  // Elements that are not measure elements are skipped. Setting both endpoints keeps a line
  // straight at its new place.
  for (auto& g : plane.graphics) {
    auto* e = dynamic_cast<TMeasureElement*>(g.second.get());
    if (!e) continue;
    if (e->kind == kVerticalCrossLine)
      e->pts[0].x = e->pts[1].x = x;
    else if (e->kind == kHorizontalCrossLine)
      e->pts[0].y = e->pts[1].y = y;
  }
}

}  // namespace

// The first usable slice sets the series size. A null image is counted as left out, and its log
// line gets an empty name.
OrderedSeries OrderSeries(std::vector<TDibBase*> images) {
  OrderedSeries out;
  int W = -1, H = -1;
  for (TDibBase* image : images) {
    const SliceSamples s = SamplesOf(image);
    if (!Usable(s)) {
      DebugLogf("OrtView: %s left out: no grayscale pixels", image ? image->fileName.c_str() : "");
      ++out.leftOut;
      continue;
    }
    const int w = image->pixelMap->Width(), h = image->pixelMap->Height();
    if (W < 0) {
      W = w;
      H = h;
    } else if (w != W || h != H) {
      DebugLogf("OrtView: %s left out: %d x %d, the series is %d x %d", image->fileName.c_str(), w,
                h, W, H);
      ++out.leftOut;
      continue;
    }
    out.slices.push_back(image);
  }
  if (out.slices.empty()) return out;
  // Falls back to image positions only for more than one slice whose locations are all equal. A
  // single slice keeps its slice location as its key.
  bool sameLocation = true;
  for (const TDibBase* image : out.slices)
    sameLocation = sameLocation && image->sliceLocation == out.slices.front()->sliceLocation;
  out.byImagePosition = sameLocation && out.slices.size() > 1;
  const std::array<double, 3> normal = SliceNormal(*out.slices.front());
  std::vector<std::pair<double, TDibBase*>> keyed;
  for (TDibBase* image : out.slices)
    keyed.emplace_back(
        out.byImagePosition ? ProjectedPosition(*image, normal) : image->sliceLocation, image);
  // The stable sort keeps slices with equal keys in their input order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The slices are rewritten in sorted order, and positions stays parallel to them.
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    out.positions.push_back(keyed[i].first);
    out.slices[i] = keyed[i].second;
  }
  return out;
}

double SliceSpacingMillimetres(const OrderedSeries& series) {
  const int n = int(series.slices.size());
  if (n < 1) return 0;
  // Not rounded: 2.5 mm taken as 2 would squash every plane across the slices by a fifth.
  double d = n > 1 && series.positions.size() == series.slices.size()
                 ? std::fabs(series.positions.back() - series.positions.front()) / (n - 1)
                 : 0.0;
  // Written as !(d > 0) so that a NaN also falls through to the thickness.
  if (!(d > 0)) {
    const std::vector<double> t =
        Numbers(series.slices[std::size_t(std::min(1, n - 1))]->sliceThickness, 1);
    d = t.empty() ? 0.0 : t[0];
  }
  return std::isfinite(d) && d > 0 ? d : 0;
}

double SliceGapPixels(const OrderedSeries& series) {
  const int n = int(series.slices.size());
  if (n < 1) return 0;
  const TDibBase& s1 = *series.slices[std::size_t(std::min(1, n - 1))];
  // For example, 5 mm between slices over a 0.5 mm column spacing is 10 pixels. A spacing of zero
  // or below is taken as 1.
  const double spacing = s1.spacing1 > 0 ? s1.spacing1 : 1.0;
  return SliceSpacingMillimetres(series) / spacing;
}

TOrtVolume::TOrtVolume() : grey_(std::make_unique<WindowTable>()) {}
TOrtVolume::~TOrtVolume() = default;

bool TOrtVolume::Build(OrderedSeries series, int boxWidth, int boxHeight) {
  // Closing first means every failure below leaves nothing built, and Built() returns false.
  Close();
  const int n = int(series.slices.size());
  if (n < 1) {
    DebugLog("OrtView: no slices to build the views from");
    return false;
  }
  const double g = SliceGapPixels(series);
  if (!(g > 0)) {
    DebugLog("OrtView: the series gives neither a slice gap nor a slice thickness");
    return false;
  }
  // The series is moved in only after the gap check passes, so an early failure leaves the members
  // empty.
  series_ = std::move(series);
  const TDibBase& s1 = *SliceImage(1);
  W_ = s1.pixelMap->Width();
  H_ = s1.pixelMap->Height();
  gap_ = g;
  // Truncated and capped at 32767. For example, g = 10 and n = 20 give Z_ = 200.
  Z_ = int(std::min(g * n, 32767.0));
  // For example, g = 0.4 over 2 slices gives 0.8, which truncates to 0.
  if (Z_ < 1) {
    DebugLog("OrtView: the series is too thin to build planes");
    Close();
    return false;
  }
  // The cross point starts at the middle of the volume.
  cx_ = W_ / 2;
  cy_ = H_ / 2;
  cz_ = Z_ / 2;
  // The planes keep the slices' own proportions: columns and rows as the slices space
  // them, and the Z planes spread over the series' extent from the first slice to the last
  // (a volume of one plane, or of one slice, is given the slice spacing).
  const double across = s1.spacing1 > 0 ? s1.spacing1 : 1.0;
  const double down = s1.spacing2 > 0 ? s1.spacing2 : across;
  // For example, g = 10, across = 0.5 mm, n = 20 and Z_ = 200 give 10 × 0.5 × 19 / 199 ≈ 0.477 mm.
  // The 199 row gaps then span the 95 mm from the first slice to the last.
  planeSpacing_ = Z_ > 1 && n > 1 ? g * across * (n - 1) / (Z_ - 1) : g * across;
  planes_[0] = MakePlane(*s1.pixelMap, W_, H_, across, down);
  // The coronal plane is W_ × Z_ and the sagittal plane is H_ × Z_. The sagittal columns run down
  // the slices, so they take the row spacing.
  planes_[1] = MakePlane(*s1.pixelMap, W_, Z_, across, planeSpacing_);
  planes_[2] = MakePlane(*s1.pixelMap, H_, Z_, down, planeSpacing_);
  // Large enough for either a coronal stack (W_ per slice) or a sagittal stack (H_ per slice).
  stack_.resize(std::size_t(n) * std::size_t(std::max(W_, H_)));
  FitViews(boxWidth, boxHeight);
  UpdateCross();
  return true;
}

void TOrtVolume::Close() {
  for (auto& p : planes_) p.reset();
  series_ = {};
  // Swapping with an empty buffer frees the memory instead of keeping the capacity.
  PixelBuffer<std::int16_t>().swap(stack_);
  volume_ = Bitmap24();
  W_ = H_ = Z_ = 0;
  gap_ = planeSpacing_ = 0;
  cx_ = cy_ = cz_ = 0;
}

TDibBase* TOrtVolume::SliceImage(int k) const {
  if (series_.slices.empty()) return nullptr;
  // A negative k gives the first slice.
  return series_.slices[std::size_t(std::clamp(k, 0, int(series_.slices.size()) - 1))];
}

const std::int16_t* TOrtVolume::PlanePixels(OrtPlane p) const {
  const TPixelMap16* map = MapOf(planes_[int(p)]);
  return map && !map->Pixels().empty() ? map->Pixels().data() : nullptr;
}

void TOrtVolume::FitViews(int boxWidth, int boxHeight) {
  if (!Built() || W_ <= 0 || H_ <= 0) return;
  // The transverse plane fits the box; the other two show a millimetre as large, so that
  // the three agree in scale (with square pixels, one zoom for all).
  const TPixelMap& transverse = *planes_[0]->pixelMap;
  // For example, a 512 × 512 box with W_ = H_ = 256 and an aspect of 1 gives a zoom of 2.
  const float zoom =
      std::min(float(boxWidth) / float(W_), float(boxHeight) / float(H_ * transverse.Aspect()));
  const double across = planes_[0]->spacing1;
  for (auto& plane : planes_) {
    TPixelMap& map = *plane->pixelMap;
    map.SetViewport(boxWidth, boxHeight, 2);
    // The coronal plane shares the transverse column spacing. The sagittal plane's columns use the
    // row spacing, so its zoom is scaled by that ratio.
    map.SetZoom(plane->spacing1 == across ? double(zoom) : zoom * plane->spacing1 / across);
    map.Layout();
  }
}

void TOrtVolume::UpdateCross() {
  if (!Built()) return;
  // The range is 1 to size − 1; for example, W_ = 256 allows 1 to 255. A size of 1 pins the value
  // to 1.
  cx_ = std::clamp(cx_, 1, std::max(1, W_ - 1));
  cy_ = std::clamp(cy_, 1, std::max(1, H_ - 1));
  cz_ = std::clamp(cz_, 1, std::max(1, Z_ - 1));
  // The lines move before reslicing, the layout follows the new pixels, and DrawVolume runs last
  // because it reads all three planes.
  PlaceCrossLines(*planes_[0], cx_, cy_);
  PlaceCrossLines(*planes_[1], cx_, cz_);
  PlaceCrossLines(*planes_[2], cy_, cz_);
  Reslice();
  for (auto& plane : planes_) plane->pixelMap->Layout();
  DrawVolume();
}

void TOrtVolume::Reslice() {
  DebugLogf("DEBUG OrtView > ResliceBiLinear(%d, %d, %d)", cx_, cy_, cz_);
  ResliceTransverse();
  ResliceAcross(OrtPlane::kCoronal);
  ResliceAcross(OrtPlane::kSagittal);
}

void TOrtVolume::ResliceTransverse() {
  TPixelMap16* map = MapOf(planes_[0]);
  if (!map || map->Pixels().empty()) {
    DebugLog("Buffer = NULL!");
    return;
  }
  // With fewer than two planes, r below would divide by zero, so the plane keeps its old pixels.
  if (Z_ < 2) return;
  const int n = SliceCount();
  const float r = float(n - 1) / float(Z_ - 1);
  // The slice index grows as cz_ shrinks, so z counts from the last slice. For example, n = 20, Z_
  // = 200 and cz_ = 100 give p ≈ 9.55, which blends slices 9 and 10 at e ≈ 0.55. At cz_ = 1, c + 1
  // is past the end and is clamped to the last slice.
  const float p = float(Z_ - cz_) * r;
  const int c = int(p);
  const float e = p - float(c);
  const SliceSamples a = SamplesOf(SliceImage(c)), b = SamplesOf(SliceImage(c + 1));
  if (!Usable(a) || !Usable(b)) {
    DebugLog("Imgptr = NULL!");
    return;
  }
  std::int16_t* out = map->MutablePixels().data();
  const std::size_t count = std::size_t(W_) * std::size_t(H_);
  const float ea = 1.0f - e;
  if (a.s16 && b.s16) {
    // The fast path applies when both slices are signed. Otherwise At clamps the unsigned samples.
    // int() truncates toward zero.
    for (std::size_t i = 0; i < count; ++i)
      out[i] = std::int16_t(int(ea * float(a.s16[i]) + e * float(b.s16[i])));
  } else {
    for (std::size_t i = 0; i < count; ++i)
      out[i] = std::int16_t(int(ea * float(a.At(i)) + e * float(b.At(i))));
  }
}

// Coronal: row y of every slice; sagittal: column x read downward. The lines are stacked
// last slice first, then resampled to Z rows.
void TOrtVolume::ResliceAcross(OrtPlane plane) {
  TPixelMap16* map = MapOf(planes_[int(plane)]);
  if (!map || map->Pixels().empty()) {
    DebugLog("Buffer = NULL!");
    return;
  }
  const bool coronal = plane == OrtPlane::kCoronal;
  const int length = coronal ? W_ : H_;
  // Coronal reads row cy_ from cy_·W_ with a step of 1. Sagittal reads column cx_ with a step of
  // W_; for example, W_ = 256 and cx_ = 10 read 10, 266, 522 and so on.
  const std::size_t first = coronal ? std::size_t(cy_) * std::size_t(W_) : std::size_t(cx_);
  const std::size_t step = coronal ? 1 : std::size_t(W_);
  const int n = SliceCount();
  for (int i = 0; i < n; ++i) {
    // Stack row i holds slice n − 1 − i, which puts the last slice at the top of the plane,
    // matching the transverse mapping of cz_.
    const SliceSamples s = SamplesOf(SliceImage(n - 1 - i));
    std::int16_t* row = stack_.data() + std::size_t(i) * std::size_t(length);
    if (!Usable(s)) {
      // Returning here leaves the plane with its previous pixels.
      DebugLog("Imgptr = NULL!");
      return;
    }
    if (s.s16 && step == 1)
      std::copy_n(s.s16 + first, length, row);
    else
      for (int j = 0; j < length; ++j) row[j] = std::int16_t(s.At(first + std::size_t(j) * step));
  }
  // Stretches the n stacked lines to Z_ rows of the same length.
  ResampleBilinear(stack_.data(), length, n, 1, SourceRect{0, 0, length, n},
                   map->MutablePixels().data(), length, Z_, scratch_);
}

// The volume cut open at the cross point: the transverse plane face-on, and the coronal
// and sagittal planes from the cross point down to the last plane receding one pixel a
// plane, drawn away from the side the cross point lies on.
void TOrtVolume::DrawVolume() {
  if (!Built() || Z_ <= 0) return;
  const int X = cx_, Y = cy_, Zc = cz_, W = W_, H = H_, Z = Z_;
  // The extra Z_ pixels on each side leave room for the planes receding one pixel per plane.
  volume_.Resize(W + Z, H + Z);
  volume_.Clear();
  const TPixelMap& look = *planes_[0]->pixelMap;
  // The picture is inverted when exactly one of polarity 0 and the photometric inversion holds.
  const bool inverted = (look.Polarity() == 0) != look.PhotometricInverted();
  grey_->Build(look.WindowWidth(), look.WindowCenter(), true, inverted, look.Gamma(), look.SCurve(),
               look.ModalitySlope(), look.ModalityIntercept());
  // The table is indexed directly with signed samples, negative ones included, through this offset
  // pointer.
  const std::uint8_t* grey = grey_->ForOffset(TPixelMap16::kTableOffset);
  const std::int16_t* T = PlanePixels(OrtPlane::kTransverse);
  const std::int16_t* C = PlanePixels(OrtPlane::kCoronal);
  const std::int16_t* S = PlanePixels(OrtPlane::kSagittal);
  if (!T || !C || !S) return;
  const int bw = volume_.Width(), bh = volume_.Height();
  // Clips to the picture and writes the same grey to all three colour bytes.
  const auto put = [&](int x, int y, std::int16_t v) {
    if (x < 0 || y < 0 || x >= bw || y >= bh) return;
    std::uint8_t* p = volume_.Row(y) + std::size_t(x) * 3;
    p[0] = p[1] = p[2] = grey[v];
  };
  // The QImage paints straight into volume_'s bytes, so the green outlines end up in the picture.
  QImage image(volume_.Bytes(), bw, bh, int(volume_.Stride()), QImage::Format_BGR888);
  QPainter painter(&image);
  painter.setPen(QPen(QColor(0, 255, 0), 2));
  const auto line = [&](int x0, int y0, int x1, int y1) { painter.drawLine(x0, y0, x1, y1); };
  const auto poly = [&](int x0, int y0, int x1, int y1, int x2, int y2) {
    line(x0, y0, x1, y1);
    line(x1, y1, x2, y2);
  };
  // For example, cz_ = 100 with Z_ = 200 draws planes 99 to 199, which is 100 steps. In the right
  // case with W_ = 256 and X = 200, the transverse plane sits at x 0.
  const int first = std::max(Zc - 1, 0), last = Z - 1;
  const int steps = last - first;  // the step counter of the last plane
  const bool right = X > W / 2;
  const int ox = right ? 0 : Z;  // where the transverse plane sits

  // 1. The transverse plane.
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) put(ox + c, r, T[std::size_t(r) * W + c]);

  // A part of the coronal plane, columns j0 .. j1 - 1, receding right (sign +1) or left (-1).
  const auto coronalPart = [&](int j0, int j1, int sign) {
    // Starts on row Y − 1 and moves down one row per plane, shifting by sign × s. It returns the
    // row the last plane landed on.
    int t = Y - 1;
    for (int i = first, s = 0; i <= last; ++i, ++s) {
      const std::int16_t* row = C + std::size_t(i) * W;
      for (int j = j0; j < j1; ++j) put(ox + j + sign * s, t, row[j]);
      if (i < last) ++t;
    }
    return t;
  };
  // The sagittal face.
  const auto sagittal = [&](int sign) {
    // Each plane is drawn as a column of H rows, stepping sideways and down one pixel per plane,
    // with an edge drawn at the last plane.
    int u = X - 1, v = 0;
    for (int i = first; i <= last; ++i) {
      const std::int16_t* row = S + std::size_t(i) * H;
      for (int k = 0; k < H; ++k) put(ox + u, v + k, row[k]);
      if (i == last) line(ox + u, v, ox + u, v + H);
      if (i < last) u += sign;
      ++v;
    }
    poly(ox + X - 1, 0, ox + X - 1, H, ox + u, v + H);
    line(ox + X - 1, 0, ox + u, v);
  };
  const int s = steps;
  // The faces are painted in this order, so each later one covers an earlier one where they
  // overlap. This branch has ox = 0, so its line coordinates need no offset. The other branch adds
  // Z itself.
  if (right) {
    int t = coronalPart(X, W, +1);
    line(s + X, t, s + W, t);
    poly(X, Y - 1, W, Y - 1, s + W, t);
    line(X, Y - 1, s + X, t);
    sagittal(+1);
    t = coronalPart(0, X - 1, +1);
    line(s, t, s + X - 1, t);
    poly(0, Y - 1, X - 1, Y - 1, s + X - 1, t);
    line(0, Y - 1, s, t);
  } else {
    int t = coronalPart(0, X - 1, -1);
    line(Z - s, t, Z + X - s - 1, t);
    poly(Z, Y - 1, X + Z - 1, Y - 1, Z + X - s - 1, t);
    line(Z, Y - 1, Z - s, t);
    sagittal(-1);
    t = coronalPart(X, W, -1);
    line(Z + X - s, t, Z + W - s, t);
    poly(X + Z, Y - 1, W + Z, Y - 1, Z + W - s, t);
    line(X + Z, Y - 1, Z + X - s, t);
  }
}

// ---- mouse ----

bool TOrtVolume::Press(OrtPlane plane, double x, double y) {
  TDibBase* p = Plane(plane);
  // A tolerance argument of 0 is passed. A true result means an element of this plane was hit and
  // is the one DragTo moves.
  return p && p->HitTestGraphElements(x, y, 0);
}

void TOrtVolume::DragTo(OrtPlane plane, double x, double y) {
  if (TDibBase* p = Plane(plane)) p->MoveSelectedGraphElements(x, y);
}

void TOrtVolume::DragWindow(OrtPlane plane, int dx, int dy, bool alt) {
  TDibBase* p = Plane(plane);
  if (!p) return;
  TPixelMap& map = *p->pixelMap;
  // For example, dx = 5 with Alt widens the window by 50, and moving up (dy < 0) raises the
  // centre. Only this plane's map changes. The volume picture takes the transverse plane's window
  // at the next UpdateCross.
  const int factor = alt ? 10 : 1;
  map.SetWindowWidth(map.WindowWidth() + dx * factor);
  map.SetWindowCenter(map.WindowCenter() - dy * factor);
}

void TOrtVolume::Release(OrtPlane plane, double x, double y) {
  TDibBase* p = Plane(plane);
  if (!p) return;
  // Only the first element hit counts. A hit that is not a measure element ends the search without
  // changing the cross point.
  for (auto& g : p->graphics) {
    if (!g.second->HitTest(x, y, 0)) continue;
    auto* e = dynamic_cast<TMeasureElement*>(g.second.get());
    if (!e) break;
    const int lineX = int(e->pts[0].x), lineY = int(e->pts[0].y);
    // Horizontal lines give y on the transverse plane and z on the others. Vertical lines give y
    // on the sagittal plane and x on the others. Values are truncated from pts[0].
    if (e->kind == kHorizontalCrossLine) {
      if (plane == OrtPlane::kTransverse)
        cy_ = lineY;
      else
        cz_ = lineY;
    } else if (e->kind == kVerticalCrossLine) {
      if (plane == OrtPlane::kSagittal)
        cy_ = lineX;
      else
        cx_ = lineX;
    }
    break;
  }
  // Runs even when nothing was hit, and clamps whatever a line set.
  UpdateCross();
}

}  // namespace lumora
