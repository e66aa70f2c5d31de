// One image cell of a viewer window: a plain paint surface that hands painting, the mouse
// and the wheel to its window, which knows what the cell shows. A drag that starts with
// Shift held carries the cell to another cell (drag and drop); other drags are the tools'.
#pragma once

#include <QWidget>

namespace lumora {

class TImageForm;

class TCellBox : public QWidget {
  Q_OBJECT
 public:
  // `tag` is the cell number (0 for the single-image box); `page` the tab it lies on.
  TCellBox(TImageForm& form, int window, int tag, int page, QWidget* parent);

  int Tag() const { return tag_; }
  int Page() const { return page_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TImageForm& form_;
  int tag_;
  int page_;
  QPoint pressedAt_;
  bool dragPending_ = false;  // a Shift press: the next moves may start a drag and drop
};

// The drag format of a cell: the name of the paint box it started from.
inline constexpr const char* kCellMimeType = "application/x-lumora-cell";

}  // namespace lumora
