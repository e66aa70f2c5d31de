// The image window: which pixels stay in memory within the pixel budget.
#include <QTabWidget>
#include <algorithm>

#include "image/DibBase.h"
#include "image/PixelCache.h"
#include "viewer/catalogue/DM.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/ShownPixels.h"

namespace lumora {

void TImageForm::KeepShownPixels() {
  const int count = dm_.ImageCount(window_, seriesMode_);
  const bool single = pages_->currentIndex() == kSingleTab;
  const int first = single ? page_.active : page_.first;
  const int cells = single ? 1 : std::max(CellCount(), 1);
  std::vector<const TDibBase*> shown, following;
  if (activeImage_) shown.push_back(activeImage_);
  for (int i = std::max(first, 0); i < count && i < first + cells; ++i)
    shown.push_back(dm_.ImageInWindow(window_, i, seriesMode_));
  // Two pages ahead, and at least eight images in the single-image tab.
  const int ahead = std::max(2 * cells, 8);
  for (int i = std::max(first + cells, 0); i < count && i < first + cells + ahead; ++i)
    following.push_back(dm_.ImageInWindow(window_, i, seriesMode_));
  shownPixels_->Show(shown, following, loadDepth_ == 0);
  // Images shown grow view buffers without being decoded again: the budget is checked at
  // each page too, not only when pixels come back.
  TPixelCache::Shared().Trim();
}

void TImageForm::PinVolumeSeries(const std::string& seriesUid) {
  std::vector<const TDibBase*> series;
  if (!seriesUid.empty())
    dm_.ForEachImageInWindow(window_, [&](TDibBase& image) {
      if (image.seriesUid == seriesUid) series.push_back(&image);
    });
  TPixelCache::Shared().Pin(TPixelCache::kPinVolume, std::move(series));
}

}  // namespace lumora
