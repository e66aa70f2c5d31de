#include "viewer/window/CellBox.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "viewer/window/ImageForm.h"
#include "viewer/window/ToolController.h"

namespace lumora {

TCellBox::TCellBox(TImageForm& form, int window, int tag, int page, QWidget* parent)
    : QWidget(parent), form_(form), tag_(tag), page_(page) {
  setObjectName(QString::asprintf("PB%02d%02d%02d", window, tag, page == 1 ? 1 : 0));
  // Every pixel is painted by PaintCell; nothing to erase first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAcceptDrops(page != 2);
  // A click gives the keyboard to the window's paging keys rather than to a control.
  setFocusPolicy(Qt::ClickFocus);
  // Moves without a button reach the tools too: elements under the pointer light up.
  setMouseTracking(true);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, Qt::yellow);
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
}

void TCellBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  form_.PaintCell(*this, painter);
}

void TCellBox::mousePressEvent(QMouseEvent* event) {
  pressedAt_ = event->position().toPoint();
  dragPending_ = false;
  form_.CellPressed(*this, event);
  // The tools decide whether this press starts a drag and drop (Shift, no cine).
  dragPending_ = form_.Tools().PressStartedCellDrag();
}

void TCellBox::mouseReleaseEvent(QMouseEvent* event) {
  if (dragPending_) {
    dragPending_ = false;
    return;
  }
  form_.Tools().Release(*this, event);
}

void TCellBox::wheelEvent(QWheelEvent* event) {
  form_.Tools().Wheel(*this, event);
  event->accept();
}

void TCellBox::mouseMoveEvent(QMouseEvent* event) {
  if (!dragPending_) {
    form_.Tools().Move(*this, event);
    return;
  }
  if (!(event->buttons() & Qt::LeftButton) || page_ == 2) return;
  if ((event->position().toPoint() - pressedAt_).manhattanLength() <
      QApplication::startDragDistance())
    return;
  dragPending_ = false;
  auto* data = new QMimeData;
  data->setData(kCellMimeType, objectName().toUtf8());
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::MoveAction);
}

void TCellBox::dragEnterEvent(QDragEnterEvent* event) {
  // Only another paint box may be dropped here.
  if (event->mimeData()->hasFormat(kCellMimeType)) event->acceptProposedAction();
}

void TCellBox::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasFormat(kCellMimeType)) return;
  event->acceptProposedAction();
  form_.CellDropped(QString::fromUtf8(event->mimeData()->data(kCellMimeType)), *this);
}

}  // namespace lumora
