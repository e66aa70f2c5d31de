// The viewer window's side of structured reports: the report window opened from the report
// button, and its links bringing the cited image forward.
#include <QPushButton>

#include "viewer/catalogue/DM.h"
#include "viewer/dialogs/SRViewForm.h"
#include "viewer/window/ImageForm.h"

namespace lumora {

void TImageForm::ShowReports() {
  if (!reportView_) {
    reportView_ = new TSRViewForm(dm_, this);
    reportView_->SetImageActivator([this](const std::string& uid) { ActivateImage(uid); });
  }
  reportView_->ShowReports();
  reportButton_->setVisible(dm_.SRCont.RecordCount() > 0);
}

bool TImageForm::ActivateImage(const std::string& instanceUid) {
  const int count = dm_.ImageCount(window_, false);
  for (int i = 0; i < count; ++i) {
    TDibBase* image = dm_.ImageInWindow(window_, i, false);
    if (!image || image->sopInstanceUid != instanceUid) continue;
    if (!seriesMode_) {
      SetActiveIndex(i);
      return true;
    }
    // In series mode the index counts series: the cell of the image's series shows it.
    dm_.IndexInWindow(window_, image, true);
    const int series = dm_.ImageCount(window_, true);
    for (int s = 0; s < series; ++s) {
      const TDibBase* shown = dm_.ImageInWindow(window_, s, true);
      if (shown && shown->seriesUid == image->seriesUid) {
        SetActiveIndex(s);
        return true;
      }
    }
    return false;
  }
  return false;
}

}  // namespace lumora
