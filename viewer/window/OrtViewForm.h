// The orthogonal views of the viewer window's "3D" tab, and the hand-over of a series to the
// volume-rendering module for "VRT" and "MIP". TOrtViewForm is never shown itself: it owns
// the views over its own ordered copy of one series' rows and paints into the four boxes
// of the tab, which forward their paints and mouse events to it.
#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <string>

#include "image/Bitmap24.h"
#include "viewer/catalogue/DM.h"
#include "views/OrtView.h"

namespace lumora {

class TOrtViewForm;
class TVolumeViews;

// One of the four boxes: PaintBoxTx, PaintBoxVol, PaintBoxCr, PaintBoxSg.
class TOrtPaintBox : public QWidget {
 public:
  enum Which { kTransverse = 0, kVolume = 1, kCoronal = 2, kSagittal = 3 };
  TOrtPaintBox(Which which, QWidget* parent);
  Which Box() const { return which_; }
  void SetForm(TOrtViewForm* form) { form_ = form; }
  // Called when a box changes size (the transverse box's size fits the views).
  std::function<void()> resized;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Which which_;
  TOrtViewForm* form_ = nullptr;
};

class TOrtViewForm {
 public:
  // Results of OpenViews.
  enum { kDone = 0, kTooFewImages = 1, kNoModule = 2 };

  TOrtViewForm(TDM& dm, std::array<TOrtPaintBox*, 4> boxes);
  ~TOrtViewForm();
  TOrtViewForm(const TOrtViewForm&) = delete;
  TOrtViewForm& operator=(const TOrtViewForm&) = delete;

  // What the hand-over needs besides the series: the subsampling divisor (VrtOsztas), the
  // module file, and the volume windows that show it.
  void SetVolumeModule(std::string path, int divisor, TVolumeViews* views) {
    modulePath_ = std::move(path);
    divisor_ = divisor;
    views_ = views;
  }
  // external 0: builds the orthogonal views of the series; 1: hands a copy of the series
  // to the module in a volume window of its own (VRT, or MIP when mip is 1) and returns
  // while that window is open; the catalogue's images are left as they are.
  int OpenViews(const std::string& seriesUid, int boxWidth, int boxHeight, int mip, int external);
  void CloseViews();
  void FitViews(int boxWidth, int boxHeight);
  TOrtVolume& Volume() { return volume_; }
  // The module's last word for the user when OpenViews gave kNoModule.
  const std::string& ModuleError() const { return moduleError_; }

  // ---- the boxes' events ----
  void Paint(TOrtPaintBox& box);
  void MousePress(TOrtPaintBox& box, QMouseEvent* event);
  void MouseMove(TOrtPaintBox& box, QMouseEvent* event);
  void MouseRelease(TOrtPaintBox& box, QMouseEvent* event);
  void RepaintAll();

 private:
  int RunModule(const std::string& seriesUid, int mip);
  // False (and the views closed) when a slice of the views has left the catalogue.
  bool SlicesStillLoaded();

  TDM& dm_;
  std::array<TOrtPaintBox*, 4> boxes_;
  TOrtVolume volume_;
  Bitmap24 bitmap_;
  std::string modulePath_;
  int divisor_ = 4;
  TVolumeViews* views_ = nullptr;
  std::string moduleError_;
  int lastX_ = 0, lastY_ = 0;
  bool dragging_ = false;
  bool lastHover_ = false;
  int listener_ = 0;
  // The checks queued by catalogue changes die with the form.
  std::unique_ptr<QObject> checks_ = std::make_unique<QObject>();
};

}  // namespace lumora
