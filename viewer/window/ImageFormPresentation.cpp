// Presentation states on the window's images: applying one as the catalogue hands it over,
// removing the applied one, and the "Prezentáció" dialog of the presentation buttons.
#include <algorithm>

#include "image/DibBase.h"
#include "viewer/catalogue/DM.h"
#include "viewer/dialogs/PresentationForm.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/ToolController.h"
#include "views/PresentationState.h"

namespace lumora {

namespace {

// Applying or removing a state reloads the image, which forgets the zoom it was fitted with
// when it was loaded; fitted again as loading fits it.
void FitToTarget(TDibBase& image, const LoadTarget& t) {
  if (!image.pixelMap) return;
  TPixelMap& map = *image.pixelMap;
  const auto fit = [&map](int w, int h, double current) {
    if (w <= 4 || h <= 4 || map.Width() <= 0 || map.Height() <= 0) return current;
    return std::min(double(w - 4) / map.Width(), double(h - 4) / (map.Height() * map.Aspect()));
  };
  map.SetRememberedZooms(fit(t.singleWidth, t.singleHeight, map.SingleModeZoom()),
                         fit(t.cellWidth, t.cellHeight, map.GridModeZoom()));
}

}  // namespace

void TImageForm::ApplyPresentation(TDibBase& state, TDibBase& image) {
  const LoadTarget target = Target();
  int tab = pages_->currentIndex();
  if (tab != kSingleTab && tab != kSeriesTab) tab = kMosaicTab;
  tools_->ForgetImages();
  PresentationStateView view = PresentationStateOf(state);
  image.ApplyPresentationState(view, target.singleWidth, target.singleHeight, target.cellWidth,
                               target.cellHeight, tab);
  if (!view.hasDisplayedArea) FitToTarget(image, target);
}

void TImageForm::RemovePresentationOf(TDibBase& image) {
  tools_->ForgetImages();
  RemovePresentation(image);
  FitToTarget(image, Target());
  Navigate(kRefresh);
}

void TImageForm::OpenPresentation() {
  if (!activeImage_) return;
  TPresentationForm dialog(this);
  dialog.Open(*this, *activeImage_, {});
}

}  // namespace lumora
