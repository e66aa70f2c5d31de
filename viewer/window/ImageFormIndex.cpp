// The image window: "Index" of the File menu.
#include "viewer/catalogue/DM.h"
#include "viewer/dialogs/IndexForm.h"
#include "viewer/window/ImageForm.h"

namespace lumora {

bool TImageForm::MakeImageActive(const TDibBase* image) {
  // IndexInWindow also points the image's series cell at it.
  int rank = image ? dm_.IndexInWindow(window_, image, true) : -1;
  if (rank >= 0 && seriesMode_) {
    rank = -1;
    for (int i = 0, n = dm_.ImageCount(window_, true); i < n && rank < 0; ++i)
      if (dm_.ImageInWindow(window_, i, true) == image) rank = i;
  }
  if (rank < 0) return false;
  SetActiveIndex(rank);
  return true;
}

void TImageForm::ShowIndex() {
  // Another window's image is only shown in the list.
  MakeImageActive(TIndexForm::Choose(dm_, this));
}

}  // namespace lumora
