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
#include "image/DisplaySettings.h"
#include "image/PixelCache.h"
#include "image/PixelMap24.h"
#include "platform/DebugLog.h"

namespace lumora {

namespace {
PresentationModuleReader gPresentationReader = nullptr;
}  // namespace

void SetPresentationModuleReader(PresentationModuleReader reader) {
  gPresentationReader = reader;
}
PresentationModuleReader InstalledPresentationModuleReader() {
  return gPresentationReader;
}

TDibBase::TDibBase() = default;
TDibBase::~TDibBase() {
  TPixelCache::Shared().Forget(this);
}

std::unique_ptr<TDibBase> TDibBase::NewOfSameKind() const {
  return std::make_unique<TDibBase>();
}

std::size_t TDibBase::ReleasePixels() {
  if (!pixelMap || fileName.empty()) return 0;
  return pixelMap->ReleasePixels();
}

TPixelMap* TDibBase::Pixels() const {
  TPixelMap* map = pixelMap.get();
  if (!map) return nullptr;
  TPixelCache& cache = TPixelCache::Shared();
  if (map->Released()) {
    std::unique_ptr<TDibBase> decoded = NewOfSameKind();
    decoded->Load(fileName, frameIndex, true);
    if (decoded->pixelMap && map->AdoptPixels(*decoded->pixelMap)) {
      cache.CountRedecode();
      cache.Used(this);
      cache.Trim(this);
      return map;
    }
    DebugLogf("pixels of %s (frame %d) could not be decoded again", fileName.c_str(), frameIndex);
  }
  cache.Used(this);
  return map;
}

int TDibBase::Load(const std::string& path, int, bool) {
  std::string upper = path;
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  const bool jpeg = upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".JPG") == 0;
  QImageReader reader(QString::fromStdString(path), jpeg ? "JPEG" : "BMP");
  QImage image = reader.read();
  if (image.isNull()) return -1;
  // Pictures of any depth become three bytes a pixel, blue, green, red.
  image = image.convertToFormat(QImage::Format_BGR888);
  if (image.isNull()) return -1;
  sourceKind = jpeg ? kFileJpeg : kFileBitmap;
  fileName = path;
  const int W = image.width(), H = image.height();
  PixelBuffer<std::uint8_t> pixels(std::size_t(W) * std::size_t(H) * 3);
  for (int y = 0; y < H; ++y)
    std::memcpy(pixels.data() + std::size_t(y) * std::size_t(W) * 3, image.constScanLine(y),
                std::size_t(W) * 3);
  auto map = std::make_unique<TPixelMap24>();
  map->SetSourceKind(sourceKind);
  map->AttachPixels(std::move(pixels), W, 0, 0, H);
  columns = W;
  rows = H;
  map->SetCenter(W / 2, H / 2);
  map->SetWindowWidth(256);
  map->SetWindowCenter(127);
  map->AddWindowWidths("256");
  map->AddWindowCenters("127", 0);
  bitsStored = 8;
  map->RenderThumbnail();
  pixelMap = std::move(map);
  const std::string stamp = QDateTime::currentDateTime().toString("yyMMddhhmmss").toStdString();
  studyUid = std::string(ToolkitImplementationClassUID()) + ".2." + stamp;
  seriesUid = studyUid + ".1";
  sopInstanceUid = studyUid + ".1.1";
  return 0;
}

void TDibBase::Reload() {
  pixelMap.reset();
  Load(fileName, 0, false);
}

// ---- graphics ----

void TDibBase::AddGraphElement(std::unique_ptr<TGraphElement> element) {
  if (!element) return;
  element->AttachTo(this);
  char name[16];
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
  }
  return v;
}

void TDibBase::DrawGraphElements(Bitmap24& bitmap) {
  if (graphics.empty()) return;
  const ViewMapping v = Mapping();
  std::unique_ptr<TGraphSurface> surface;
  for (auto& g : graphics) {
    TGraphElement& element = *g.second;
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
  for (auto& g : graphics) hit = g.second->HitTest(x, y, shiftState) || hit;
  return hit;
}

void TDibBase::MoveSelectedGraphElements(double x, double y) {
  for (auto& g : graphics) g.second->MoveSelected(x, y);
}

// ---- geometry ----

void TDibBase::FlipVertical() {
  TPixelMap* map = Pixels();  // the pixels turn with the image
  if (!map) return;
  map->FlipVertical();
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
  return int(std::strtod(text.substr(0, text.find('\\')).c_str(), nullptr));
}

void TDibBase::ApplyPresentationState(PresentationStateView& state, int sw, int sh, int gw, int gh,
                                      int mode) {
  if (!presentationAllowed || !appliedPresentationUid.empty()) return;
  appliedPresentationUid = state.instanceUid;
  pixelMap.reset();
  Load(fileName, 0, true);
  orientation = Matrix4::Identity();
  for (const auto& g : state.graphics)
    if (g) AddGraphElement(g->Clone());
  state.rows = rows;
  state.columns = columns;
  if (!pixelMap) return;
  for (int turn = 0; turn < state.rotation / 90 && turn < 3; ++turn) RotateClockwise();
  if (state.horizontalFlip) FlipHorizontal();
  if (state.hasDisplayedArea) {
    const PointD a = ImageToDisplay(state.areaTopLeft);
    const PointD b = ImageToDisplay(state.areaBottomRight);
    const double dx = std::fabs(a.x - b.x), dy = std::fabs(a.y - b.y);
    if (dx > 0 && dy > 0) {
      pixelMap->SetRememberedZooms(std::min(float(sw / dx), float(sh / dy)),
                                   std::min(float(gw / dx), float(gh / dy)));
      pixelMap->SetViewport(sw, sh, mode);
      const PointD mid =
          ImageToDisplay({double(int((state.areaTopLeft.x + state.areaBottomRight.x) / 2)),
                          double(int((state.areaTopLeft.y + state.areaBottomRight.y) / 2))});
      pixelMap->CenterOn(int(mid.x), int(mid.y));
    }
  }
  if (!state.windowWidthText.empty()) pixelMap->SetWindowWidth(FirstNumber(state.windowWidthText));
  if (!state.windowCenterText.empty())
    pixelMap->SetWindowCenter(FirstNumber(state.windowCenterText));
}

}  // namespace lumora
