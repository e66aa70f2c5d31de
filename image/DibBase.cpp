/*
 * Builds image objects from BMP and JPEG pictures and gives every image kind its shared behaviour:
 * pixel access within the memory budget, graphic elements, turning and mirroring, and applying a
 * presentation state. Pixels() is the path to pixels. When the cache has released them, an empty
 * object of the same kind (NewOfSameKind) loads fileName and frameIndex again, and the existing
 * map adopts its pixels, so a subclass only needs Load to take part. Geometry changes update the
 * pixel map and the orientation matrix together. The presentation hook is one global function
 * pointer.
 */
#include "image/DibBase.h"

#include <QDateTime>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "dicom/DicomCodec.h"
#include "dicom/JpegPicture.h"
#include "image/DisplaySettings.h"
#include "image/PixelCache.h"
#include "image/PixelMap24.h"
#include "platform/DebugLog.h"

namespace lumora {

namespace {
// Null until SetPresentationModuleReader is called; each later call replaces it.
PresentationModuleReader gPresentationReader = nullptr;
}  // namespace

void SetPresentationModuleReader(PresentationModuleReader reader) {
  gPresentationReader = reader;
}
PresentationModuleReader InstalledPresentationModuleReader() {
  return gPresentationReader;
}

TDibBase::TDibBase() = default;
// The shared cache holds this object's address, so it must be forgotten before the object goes.
TDibBase::~TDibBase() {
  TPixelCache::Shared().Forget(this);
}

std::unique_ptr<TDibBase> TDibBase::NewOfSameKind() const {
  return std::make_unique<TDibBase>();
}

std::size_t TDibBase::ReleasePixels() {
  // An image without a file name cannot be decoded again, so its pixels stay and 0 bytes are
  // reported freed.
  if (!pixelMap || fileName.empty()) return 0;
  return pixelMap->ReleasePixels();
}

TPixelMap* TDibBase::Pixels() const {
  TPixelMap* map = pixelMap.get();
  if (!map) return nullptr;
  TPixelCache& cache = TPixelCache::Shared();
  // Released pixels are decoded with firstLoad true into a throwaway object, then adopted onto
  // this map so that the map object the caller holds stays the same.
  if (map->Released()) {
    std::unique_ptr<TDibBase> decoded = NewOfSameKind();
    decoded->Load(fileName, frameIndex, true);
    if (decoded->pixelMap && map->AdoptPixels(*decoded->pixelMap)) {
      cache.CountRedecode();
      cache.Used(this);
      cache.Trim(this);
      return map;
    }
    // On failure the map is still returned, without pixels, and the failure is only logged.
    DebugLogf("pixels of %s (frame %d) could not be decoded again", fileName.c_str(), frameIndex);
  }
  cache.Used(this);
  return map;
}

int TDibBase::Load(const std::string& path, int, bool) {
  // JPEG pictures (known by their first bytes) are decoded as the JPEG frames of DICOM files
  // are, so every part of the program shows the same samples; BMP pictures through Qt.
  const bool jpeg = IsJpegPicture(path);
  PixelBuffer<std::uint8_t> pixels;
  int W = 0, H = 0;
  if (jpeg) {
    JpegPicture picture;
    // ReadJpegPicture reports failure as a non-empty text.
    if (!ReadJpegPicture(path, picture).empty()) return -1;
    W = picture.width;
    H = picture.height;
    // Three bytes a pixel, blue, green, red, as pictures are held.
    pixels = PixelBuffer<std::uint8_t>(picture.rgb.size());
    // Swaps the first and third byte of each triplet; the i + 2 bound stops before a trailing
    // incomplete triplet.
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
      pixels.data()[i] = picture.rgb[i + 2];
      pixels.data()[i + 1] = picture.rgb[i + 1];
      pixels.data()[i + 2] = picture.rgb[i];
    }
  } else {
    QImageReader reader(QString::fromStdString(path), "BMP");
    QImage image = reader.read();
    if (image.isNull()) return -1;
    // Pictures of any depth become three bytes a pixel, blue, green, red.
    image = image.convertToFormat(QImage::Format_BGR888);
    if (image.isNull()) return -1;
    W = image.width();
    H = image.height();
    pixels = PixelBuffer<std::uint8_t>(std::size_t(W) * std::size_t(H) * 3);
    for (int y = 0; y < H; ++y)
      std::memcpy(pixels.data() + std::size_t(y) * std::size_t(W) * 3, image.constScanLine(y),
                  std::size_t(W) * 3);
  }
  sourceKind = jpeg ? kFileJpeg : kFileBitmap;
  fileName = path;
  auto map = std::make_unique<TPixelMap24>();
  map->SetSourceKind(sourceKind);
  // The two zeros are the pixel spacings: a picture carries no calibration.
  map->AttachPixels(std::move(pixels), W, 0, 0, H);
  columns = W;
  rows = H;
  map->SetCenter(W / 2, H / 2);
  // A window 256 wide around 127 spans the byte range 0..255.
  map->SetWindowWidth(256);
  map->SetWindowCenter(127);
  map->AddWindowWidths("256");
  map->AddWindowCenters("127", 0);
  bitsStored = 8;
  map->RenderThumbnail();
  pixelMap = std::move(map);
  // The stamp has twelve digits, year to second, so every picture loaded in the same second gets
  // the same UIDs.
  const std::string stamp = QDateTime::currentDateTime().toString("yyMMddhhmmss").toStdString();
  studyUid = std::string(ToolkitImplementationClassUID()) + ".2." + stamp;
  seriesUid = studyUid + ".1";
  sopInstanceUid = studyUid + ".1.1";
  return 0;
}

void TDibBase::Reload() {
  pixelMap.reset();
  // Always frame 0: a picture has one frame.
  Load(fileName, 0, false);
}

// ---- graphics ----

void TDibBase::AddGraphElement(std::unique_ptr<TGraphElement> element) {
  if (!element) return;
  element->AttachTo(this);
  char name[16];
  // The name is the count of elements before this one, in five digits and wrapping at 100000; for
  // example, the third element is named "00002".
  std::snprintf(name, sizeof name, "%05d", int(graphics.size() % 100000));
  graphics.emplace_back(name, std::move(element));
}

int TDibBase::CountGraphElements(int kind) const {
  return int(std::count_if(graphics.begin(), graphics.end(),
                           [kind](const auto& g) { return g.second->Kind() == kind; }));
}

void TDibBase::ClearGraphElements() {
  graphics.clear();
}

void TDibBase::ResetPresentation() {
  appliedPresentationUid.clear();
  ClearGraphElements();
}

bool TDibBase::HasTextElements() const {
  return std::any_of(graphics.begin(), graphics.end(),
                     [](const auto& g) { return g.second->Kind() == kGraphicText; });
}

bool TDibBase::HasNonTextElements() const {
  return std::any_of(graphics.begin(), graphics.end(),
                     [](const auto& g) { return g.second->Kind() != kGraphicText; });
}

ViewMapping TDibBase::Mapping() const {
  ViewMapping v;
  v.orientation = orientation;
  if (pixelMap) {
    v.source = pixelMap->Source();
    v.imageHeight = pixelMap->Height();
    v.marginX = pixelMap->MarginX();
    v.marginY = pixelMap->MarginY();
    v.zoom = pixelMap->Zoom();
    v.zoomY = pixelMap->ZoomY();
  }
  return v;
}

void TDibBase::DrawGraphElements(Bitmap24& bitmap) {
  if (graphics.empty()) return;
  const ViewMapping v = Mapping();
  std::unique_ptr<TGraphSurface> surface;
  for (auto& g : graphics) {
    TGraphElement& element = *g.second;
    // Consecutive elements share one surface while each can draw on it. Otherwise the old surface
    // is dropped first, and that element opens its own. If it gets none, or drawing fails, it
    // draws straight on the bitmap.
    if (surface && element.DrawOn(*surface, v)) continue;
    surface.reset();  // one painter on the bitmap at a time
    surface = element.OpenSurface(bitmap);
    if (!surface || !element.DrawOn(*surface, v)) element.Draw(bitmap, v);
  }
}

void TDibBase::DrawOverlayPlanes(Bitmap24& bitmap) const {
  if (overlayPlanes.empty() || !pixelMap || !Display().overlayBits) return;
  lumora::DrawOverlayPlanes(overlayPlanes, frameIndex, columns, rows, Mapping(), bitmap);
}

bool TDibBase::HitTestGraphElements(double x, double y, int shiftState) {
  bool hit = false;
  // HitTest comes before || so that every element is tested and updates its selection, not just
  // the elements up to the first hit.
  for (auto& g : graphics) hit = g.second->HitTest(x, y, shiftState) || hit;
  return hit;
}

void TDibBase::MoveSelectedGraphElements(double x, double y) {
  for (auto& g : graphics) g.second->MoveSelected(x, y);
}

// ---- geometry ----

void TDibBase::FlipVertical() {
  // Pixels(), not pixelMap, so released pixels are decoded before they are flipped.
  TPixelMap* map = Pixels();  // the pixels turn with the image
  if (!map) return;
  map->FlipVertical();
  // The half turn about x negates y, and the translation by rows brings it back into the grid.
  orientation = orientation * Matrix4::RotationX(std::numbers::pi) * Matrix4::Translation(0, rows);
}

void TDibBase::FlipHorizontal() {
  TPixelMap* map = Pixels();
  if (!map) return;
  map->FlipHorizontal();
  orientation =
      orientation * Matrix4::RotationY(std::numbers::pi) * Matrix4::Translation(columns, 0);
}

void TDibBase::RotateClockwise() {
  TPixelMap* map = Pixels();
  if (!map) return;
  map->RotateClockwise();
  // Swapped before the matrix is built, so that the translation uses the new width, which was the
  // old row count.
  std::swap(rows, columns);
  orientation =
      orientation * Matrix4::RotationZ(std::numbers::pi / 2) * Matrix4::Translation(columns, 0);
}

void TDibBase::RotateCounterClockwise() {
  TPixelMap* map = Pixels();
  if (!map) return;
  map->RotateCounterClockwise();
  std::swap(rows, columns);
  orientation =
      orientation * Matrix4::RotationZ(-std::numbers::pi / 2) * Matrix4::Translation(0, rows);
}

PointD TDibBase::LoadToGrid(PointD p) const {
  return orientation.ApplyToPixel(p.x, p.y);
}

PointD TDibBase::GridToLoad(PointD p) const {
  return orientation.UnapplyToPixel(p.x, p.y);
}

PointD TDibBase::ImageToDisplay(PointD p) const {
  const PointD q = orientation.Apply(p.x, p.y);
  auto round = [](double v) {
    const double t = std::trunc(v);
    // Rounds up only above 0.4: 2.5 gives 3 and 2.4 gives 2. For negative values the fraction is
    // negative, so -1.7 gives -1.
    return v - t > 0.4 ? t + 1 : t;
  };
  return {round(q.x), round(q.y)};
}

Bitmap24 TDibBase::DisplayedCopy() const {
  Bitmap24 out;
  const TPixelMap* map = Pixels();
  if (!map || !map->HasPixels()) return out;
  out.Resize(map->Width(), map->Height());
  std::uint8_t bgr[3];
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) {
      map->DisplayColorAt(bgr, x, y, sourceKind);
      out.SetPixel(x, y, bgr[0], bgr[1], bgr[2]);
    }
  return out;
}

int TDibBase::FirstNumber(const std::string& text) {
  // Only the text before the first backslash is read, then truncated: "40.7\80" gives 40, and text
  // that is not a number gives 0.
  return int(std::strtod(text.substr(0, text.find('\\')).c_str(), nullptr));
}

void TDibBase::ApplyPresentationState(PresentationStateView& state, int sw, int sh, int gw, int gh,
                                      int mode) {
  // A state is applied once; later ones are ignored until ResetPresentation clears the UID.
  if (!presentationAllowed || !appliedPresentationUid.empty()) return;
  appliedPresentationUid = state.instanceUid;
  // Reloading frame 0 and resetting the orientation stops earlier turns, flips and windows from
  // adding to the state's own.
  pixelMap.reset();
  Load(fileName, 0, true);
  orientation = Matrix4::Identity();
  for (const auto& g : state.graphics)
    if (g) AddGraphElement(g->Clone());
  // The state receives the size before its rotation is applied.
  state.rows = rows;
  state.columns = columns;
  if (!pixelMap) return;
  // Whole quarter turns, at most three: 270 gives 3 turns, 100 gives 1, and a negative value gives
  // none.
  for (int turn = 0; turn < state.rotation / 90 && turn < 3; ++turn) RotateClockwise();
  if (state.horizontalFlip) FlipHorizontal();
  if (state.hasDisplayedArea) {
    const PointD a = ImageToDisplay(state.areaTopLeft);
    const PointD b = ImageToDisplay(state.areaBottomRight);
    const double dx = std::fabs(a.x - b.x), dy = std::fabs(a.y - b.y);
    if (dx > 0 && dy > 0) {
      // Each zoom is the smaller of the two axis ratios, so the whole area fits. With sw 800, sh
      // 600, dx 400 and dy 200, the first zoom is min(2, 3) = 2.
      pixelMap->SetRememberedZooms(std::min(float(sw / dx), float(sh / dy)),
                                   std::min(float(gw / dx), float(gh / dy)));
      pixelMap->SetViewport(sw, sh, mode);
      // The centre that puts the area's first column and row at the viewport's edge at
      // zoom 1: the source rectangle starts at the truncated centre less half the width.
      const int left = int(std::min(a.x, b.x)), top = int(std::min(a.y, b.y));
      pixelMap->CenterOn(left + (int(dx) + 1) / 2, top + int(dy) / 2);
    }
  }
  // Colour images take each window text that is present on its own, and get neither polarity nor a
  // whole-range window.
  if (samplesPerPixel > 1) {
    if (!state.windowWidthText.empty())
      pixelMap->SetWindowWidth(FirstNumber(state.windowWidthText));
    if (!state.windowCenterText.empty())
      pixelMap->SetWindowCenter(FirstNumber(state.windowCenterText));
    return;
  }
  // A state decides the grey scale's polarity itself: its presentation LUT shape takes the
  // place of the photometric interpretation.
  pixelMap->SetPhotometricInverted(state.inverse);
  if (!state.windowWidthText.empty() && !state.windowCenterText.empty()) {
    pixelMap->SetWindowWidth(FirstNumber(state.windowWidthText));
    pixelMap->SetWindowCenter(FirstNumber(state.windowCenterText));
    return;
  }
  // No window: no VOI transformation. The whole range of modality values the stored bits
  // can hold maps linearly onto 0..255, each of 256 equal parts of it to one level. The
  // window's ramp gives exactly that with a width of 255/256 of the range and its centre
  // half a level up.
  const int bits = std::clamp(bitsStored, 1, 16);
  const double storedLow = pixelRepresentation ? -std::ldexp(1.0, bits - 1) : 0.0;
  const double storedHigh = storedLow + std::ldexp(1.0, bits) - 1;
  const double a = storedLow * rescaleSlope + rescaleIntercept;
  const double b = storedHigh * rescaleSlope + rescaleIntercept;
  const double low = std::min(a, b), range = (std::max(a, b) - low) + std::fabs(rescaleSlope);
  pixelMap->SetWindowWidth(int(std::lround(range * 255 / 256)) + 1);
  // Inverted, level L shows as 255 - L: the ramp one level's width later gives exactly that.
  pixelMap->SetWindowCenter(int(std::floor(low + 127.5 * range / 256 + 0.5)) +
                            (state.inverse ? int(std::lround(range / 256)) : 0));
}

}  // namespace lumora
