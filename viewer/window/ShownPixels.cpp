#include "viewer/window/ShownPixels.h"

#include <algorithm>

#include "image/PixelCache.h"

namespace lumora {

TShownPixels::TShownPixels() = default;

TShownPixels::~TShownPixels() {
  Stop();
}

void TShownPixels::Stop() {
  ahead_.reset();
  aheadPaths_.clear();
}

void TShownPixels::Show(const std::vector<const TDibBase*>& shown,
                        const std::vector<const TDibBase*>& following, bool decodeAhead) {
  TPixelCache::Shared().Pin(TPixelCache::kPinShown, shown);
  if (!decodeAhead) return;
  // Only DICOM images are decoded ahead; the others come back when they are drawn.
  std::vector<std::string> paths;
  for (const auto* list : {&shown, &following})
    for (const TDibBase* image : *list)
      if (image && image->PixelsReleased() && image->sourceKind == kFileDicom &&
          image->frameIndex == 0 &&
          std::find(paths.begin(), paths.end(), image->fileName) == paths.end())
        paths.push_back(image->fileName);
  if (paths.empty()) return;
  // Paging on within the list under way goes on with it; a jump or the list's second half
  // starts a new one from here.
  const auto at = std::find(aheadPaths_.begin(), aheadPaths_.end(), paths.front());
  if (ahead_ && at != aheadPaths_.end() &&
      std::size_t(at - aheadPaths_.begin()) * 2 < aheadPaths_.size())
    return;
  ahead_.reset();
  aheadPaths_ = paths;
  ahead_ = std::make_unique<TDibDcm::LoadBatch>(std::move(paths), true);
}

}  // namespace lumora
