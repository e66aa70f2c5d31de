/*
 * Shows one series as orthogonal views. TOrtViewForm collects the catalogue's images of the
 * series, has them ordered and built into a TOrtVolume, and paints the volume's planes and its
 * volume picture into the four TOrtPaintBox widgets. Those boxes send their paint and mouse events
 * back to the form. OpenViews either builds the volume or, with `external`, hands a plan of the
 * series to the volume windows through RunModule. A press, drag and release on a plane box moves
 * what the volume grabbed or changes its window. A catalogue listener, run after each change has
 * settled, closes the views once any slice has left the catalogue.
 */
#include "viewer/window/OrtViewForm.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "image/DibBase.h"
#include "platform/DebugLog.h"
#include "viewer/window/VolumeViews.h"
#include "views/VolumeHandOver.h"

namespace lumora {

namespace {

// The transverse box, and through the default branch also the volume box, give kTransverse.
// Callers only use it for the three plane boxes.
OrtPlane PlaneOf(const TOrtPaintBox& box) {
  switch (box.Box()) {
    case TOrtPaintBox::kCoronal:
      return OrtPlane::kCoronal;
    case TOrtPaintBox::kSagittal:
      return OrtPlane::kSagittal;
    default:
      return OrtPlane::kTransverse;
  }
}

// The hourglass for as long as the object lives.
struct BusyCursor {
  // Qt stacks override cursors, so each constructed object pairs one set with one restore. The
  // restore also happens when the scope is left early.
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// The catalogue's images of one series, in the table's current order.
std::vector<TDibBase*> SeriesImages(TDM& dm, const std::string& seriesUid) {
  // Rows are read from 0 until ImageByRow returns null, so the result keeps the table's row order.
  // A series with no loaded images gives an empty vector.
  std::vector<TDibBase*> out;
  for (int n = 0; TDibBase* image = dm.ImageByRow(n); ++n)
    if (image->seriesUid == seriesUid) out.push_back(image);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- boxes

TOrtPaintBox::TOrtPaintBox(Which which, QWidget* parent) : QWidget(parent), which_(which) {
  // Indexed by the Which value, so the order of the names has to match the enum (0 transverse, 1
  // volume, 2 coronal, 3 sagittal).
  static const char* const names[] = {"PaintBoxTx", "PaintBoxVol", "PaintBoxCr", "PaintBoxSg"};
  setObjectName(names[which]);
  setMouseTracking(true);
  // Qt need not erase the background first, because every paint fills the whole box, black at
  // least.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TOrtPaintBox::paintEvent(QPaintEvent*) {
  // With no form attached the box paints itself black. That happens before SetForm and after the
  // form's destructor has detached it.
  if (form_) {
    form_->Paint(*this);
  } else {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
  }
}

void TOrtPaintBox::mousePressEvent(QMouseEvent* event) {
  // Only the three plane boxes pass mouse events on. The volume box ignores the mouse.
  if (form_ && which_ != kVolume) form_->MousePress(*this, event);
}

void TOrtPaintBox::mouseMoveEvent(QMouseEvent* event) {
  if (form_ && which_ != kVolume) form_->MouseMove(*this, event);
}

void TOrtPaintBox::mouseReleaseEvent(QMouseEvent* event) {
  if (form_ && which_ != kVolume) form_->MouseRelease(*this, event);
}

void TOrtPaintBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The callback is optional; an empty std::function is skipped.
  if (resized) resized();
}

// ---------------------------------------------------------------- form

TOrtViewForm::TOrtViewForm(TDM& dm, std::array<TOrtPaintBox*, 4> boxes) : dm_(dm), boxes_(boxes) {
  for (TOrtPaintBox* b : boxes_)
    if (b) b->SetForm(this);
  // Images closed while the views are open take the views with them; checked once the
  // catalogue has finished its change.
  listener_ = dm_.ImgCont.AddListener([this](MemTable::Change c) {
    // Changes of the current row close nothing, and with no volume built there is nothing to
    // check. The check is queued with checks_ as its context object, so it runs after the change
    // and is dropped if the form has gone first.
    if (c == MemTable::Change::Current || !volume_.Built()) return;
    QTimer::singleShot(0, checks_.get(), [this] {
      // Built is tested again because the views may have been closed between queueing and running.
      // SlicesStillLoaded closes them if a slice is gone, and the repaint then leaves the boxes
      // black.
      if (volume_.Built() && !SlicesStillLoaded()) RepaintAll();
    });
  });
}

TOrtViewForm::~TOrtViewForm() {
  // The listener is removed first, so no new checks are queued while the form is torn down.
  dm_.ImgCont.RemoveListener(listener_);
  CloseViews();
  for (TOrtPaintBox* b : boxes_)
    if (b) {
      b->SetForm(nullptr);
      // Once detached, each box repaints itself black.
      b->update();
    }
}

int TOrtViewForm::OpenViews(const std::string& seriesUid, int boxWidth, int boxHeight, int mip,
                            int external) {
  // The count covers every image in the catalogue, not just the series. For example, 4 loaded
  // images give kTooFewImages, and 5 pass even when the series itself has fewer.
  if (dm_.ImgCont.TotalRowCount() <= 4) {
    DebugLogf("OrtView: %zu images loaded, 5 or more needed", dm_.ImgCont.TotalRowCount());
    return kTooFewImages;
  }
  // The external path builds no orthogonal views and leaves volume_ as it was.
  if (external) return RunModule(seriesUid, mip);
  {
    // The hourglass covers only ordering and building; it is restored before the repaint.
    BusyCursor busy;
    OrderedSeries series = OrderSeries(SeriesImages(dm_, seriesUid));
    if (series.byImagePosition)
      DebugLog("OrtView: slice locations do not tell the slices apart; ordered by image position");
    volume_.Build(std::move(series), boxWidth, boxHeight);
  }
  RepaintAll();
  return kDone;
}

void TOrtViewForm::CloseViews() {
  volume_.Close();
  dragging_ = false;
}

void TOrtViewForm::FitViews(int boxWidth, int boxHeight) {
  volume_.FitViews(boxWidth, boxHeight);
}

// A slice counts as still loaded when looking up its row and reading the image at that row gives
// the same pointer back. The first slice that fails this closes the views.
bool TOrtViewForm::SlicesStillLoaded() {
  for (int k = 0; k < volume_.SliceCount(); ++k) {
    const TDibBase* slice = volume_.SliceImage(k);
    if (dm_.ImageByRow(dm_.RowOfImage(slice)) != slice) {
      DebugLog("OrtView: a slice was closed; the views are closed");
      CloseViews();
      return false;
    }
  }
  return true;
}

void TOrtViewForm::RepaintAll() {
  for (TOrtPaintBox* b : boxes_)
    if (b) b->update();
}

// ---------------------------------------------------------------- painting

void TOrtViewForm::Paint(TOrtPaintBox& box) {
  QPainter painter(&box);
  painter.fillRect(box.rect(), Qt::black);
  const int w = box.width(), h = box.height();
  // The box is filled first, so a volume that is not built or a box of zero size stays black.
  if (!volume_.Built() || w <= 0 || h <= 0) return;
  if (box.Box() == TOrtPaintBox::kVolume) {
    const Bitmap24& v = volume_.VolumePicture();
    if (v.Width() == 0 || v.Height() == 0) return;
    // k is the smaller of the two scales, so the picture fits the box and keeps its aspect. For
    // example, a 400×300 box and a 200×200 picture give k = min(2, 1.5) = 1.5, drawn 300×300 at x
    // = 50, y = 0.
    const float k = std::min(float(w) / float(v.Width()), float(h) / float(v.Height()));
    // This QImage constructor wraps the bitmap's bytes without copying them, with the bitmap's own
    // stride.
    const QImage picture(v.Bytes(), v.Width(), v.Height(), qsizetype(v.Stride()),
                         QImage::Format_BGR888);
    const int tw = int(float(v.Width()) * k), th = int(float(v.Height()) * k);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRect(int((float(w) - float(v.Width()) * k) * 0.5f),
                            int((float(h) - float(v.Height()) * k) * 0.5f), tw, th),
                      picture);
    return;
  }
  TDibBase* plane = volume_.Plane(PlaneOf(box));
  if (!plane || !plane->pixelMap) return;
  // One bitmap serves every box; it is resized to the box being painted and cleared each time.
  bitmap_.Resize(w, h);
  bitmap_.Clear();
  plane->pixelMap->SetViewport(w, h, 2);
  // The plane's pixels are rendered first, and its graphic elements are drawn over them.
  plane->pixelMap->Render(bitmap_, kFileDicom, false);
  plane->DrawGraphElements(bitmap_);
  const QImage view(bitmap_.Bytes(), bitmap_.Width(), bitmap_.Height(), qsizetype(bitmap_.Stride()),
                    QImage::Format_BGR888);
  painter.drawImage(0, 0, view);
}

// ---------------------------------------------------------------- mouse

void TOrtViewForm::MousePress(TOrtPaintBox& box, QMouseEvent* event) {
  // The point is recorded for any button, so the first DragWindow delta is measured from the
  // press.
  const QPoint p = event->position().toPoint();
  lastX_ = p.x();
  lastY_ = p.y();
  // SlicesStillLoaded may close the views here, and in that case the press does nothing.
  if (event->button() != Qt::LeftButton || !volume_.Built() || !SlicesStillLoaded()) return;
  TDibBase* plane = volume_.Plane(PlaneOf(box));
  const ImagePoint at = plane->pixelMap->ScreenToImage(p.x(), p.y());
  // Press reports whether it grabbed something to drag. When nothing is grabbed, the drag that
  // follows changes the window instead, shown by the move cursor.
  dragging_ = volume_.Press(PlaneOf(box), at.x, at.y);
  if (!dragging_) box.setCursor(Qt::SizeAllCursor);
}

void TOrtViewForm::MouseMove(TOrtPaintBox& box, QMouseEvent* event) {
  if (!volume_.Built()) return;
  const QPoint p = event->position().toPoint();
  TDibBase* plane = volume_.Plane(PlaneOf(box));
  const ImagePoint at = plane->pixelMap->ScreenToImage(p.x(), p.y());
  // With no left button the move is only hover. The box repaints only when the hit state changes,
  // and lastHover_ is shared by all three boxes.
  if (!(event->buttons() & Qt::LeftButton)) {
    const bool hover = plane->HitTestGraphElements(at.x, at.y, 0);
    if (hover != lastHover_) box.update();
    lastHover_ = hover;
    return;
  }
  if (dragging_) {
    volume_.DragTo(PlaneOf(box), at.x, at.y);
  } else {
    const bool alt = event->modifiers() & Qt::AltModifier;
    // The window step uses the offset since the previous event, and the last point then moves on,
    // so each step is relative.
    volume_.DragWindow(PlaneOf(box), p.x() - lastX_, p.y() - lastY_, alt);
    lastX_ = p.x();
    lastY_ = p.y();
  }
  box.update();
}

void TOrtViewForm::MouseRelease(TOrtPaintBox& box, QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  lastX_ = p.x();
  lastY_ = p.y();
  // The release reaches the volume only while it still holds loaded slices. The drag state and
  // cursor are reset either way.
  if (volume_.Built() && SlicesStillLoaded()) {
    TDibBase* plane = volume_.Plane(PlaneOf(box));
    const ImagePoint at = plane->pixelMap->ScreenToImage(p.x(), p.y());
    volume_.Release(PlaneOf(box), at.x, at.y);
  }
  dragging_ = false;
  box.unsetCursor();
  // Every box repaints, because all four show the same volume.
  RepaintAll();
}

// ---------------------------------------------------------------- the volume module

int TOrtViewForm::RunModule(const std::string& seriesUid, int mip) {
  // The error is cleared so that ModuleError tells about this call only.
  moduleError_.clear();
  if (!views_) {
    moduleError_ = "no volume windows";
    return kNoModule;
  }
  BusyCursor busy;
  // The series is planned with the subsampling divisor from SetVolumeModule, which is 4 when
  // nothing was set.
  const VolumePlan plan = PlanVolume(SeriesImages(dm_, seriesUid), divisor_);
  DebugLogf("OrtView: %zu slices of %d x %d to the volume module, spacing %g %g %g, scale %g",
            plan.slices.size(), plan.width, plan.height, plan.spacingX, plan.spacingY,
            plan.spacingZ, plan.scale);
  // An empty plan starts nothing but still returns kDone.
  if (plan.Empty()) return kDone;
  // Start writes its reason into moduleError_ when it fails, and that reason is logged and
  // returned to the caller through ModuleError.
  if (!views_->Start(plan, mip != 0, modulePath_, moduleError_)) {
    DebugLogf("OrtView: volume module %s not started: %s", modulePath_.c_str(),
              moduleError_.c_str());
    return kNoModule;
  }
  return kDone;
}

}  // namespace lumora
