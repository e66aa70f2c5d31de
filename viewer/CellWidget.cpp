/*
 * A cell widget that hands its painting and mouse presses to the owning TImageForm, which decides
 * from the cell's tag and page which image it shows.
 */
#include "viewer/CellWidget.h"

#include <QMouseEvent>
#include <QPainter>

#include "viewer/ImageForm.h"

namespace lumora {

TCellBox::TCellBox(TImageForm& form, int window, int tag, int page, QWidget* parent)
    : QWidget(parent), form_(form), tag_(tag), page_(page) {
  // The name holds the window, the tag and a page flag as two digits each; TImageForm::CellDropped
  // reads the window and cell back from it.
  setObjectName(QString::asprintf("PB%02d%02d%02d", window, tag, page == 1 ? 1 : 0));
  // Every pixel is painted by PaintCell; nothing to erase first.
  setAttribute(Qt::WA_OpaquePaintEvent);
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
  form_.CellPressed(*this, event);
}

}  // namespace lumora
