/*
 * Builds a fixed-size, vertically scrolling grid of framed panels, one for each visible row of the
 * catalogue's image table. The constructor copies each row's file name and image pointer into
 * rows_ and builds that row's panel with MakePanel, keeping rows_ and panels_ index-aligned;
 * current_ indexes both. Clicks reach the grid through event filters on every panel and its
 * children, and keys through keyPressEvent. Both paths go through SetCurrentRow, which moves the
 * highlight and scrolls the panel into view. Activated is emitted on a double click or on Enter.
 */
#include "viewer/dialogs/ImagePanelGrid.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/MemTable.h"
#include "viewer/catalogue/DM.h"

namespace lumora {

namespace {

// This is the fixed width of every text label; longer texts are elided to fit it.
constexpr int kTextWidth = 520;
constexpr int kMargin = 4;

// The row's thumbnail field (a BMP stream) fitted into the icon square, black when empty.
QPixmap IconOf(const FieldValue& value) {
  QPixmap square(TImagePanelGrid::kIcon, TImagePanelGrid::kIcon);
  square.fill(Qt::black);
  const auto* bytes = std::get_if<Bytes>(&value);
  // A field that holds no bytes, or empty bytes, gives a black square.
  if (!bytes || bytes->empty()) return square;
  QImage icon;
  // Bytes that do not decode as BMP also give the black square.
  if (!icon.loadFromData(bytes->data(), int(bytes->size()), "BMP")) return square;
  // The scaled image keeps its aspect ratio, so a 256 x 128 thumbnail becomes 128 x 64 rather than
  // filling the square.
  return QPixmap::fromImage(icon.scaled(TImagePanelGrid::kIcon, TImagePanelGrid::kIcon,
                                        Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Reads one named field of a row as text through MemTable::ToText.
QString Text(const TDM& dm, std::uint64_t rowId, const char* field) {
  const MemTable& t = dm.ImgCont;
  return QString::fromStdString(MemTable::ToText(t.RowValue(rowId, t.FieldIndex(field))));
}

}  // namespace

TImagePanelGrid::TImagePanelGrid(TDM& dm, Shape shape, QWidget* parent)
    : QScrollArea(parent), shape_(shape) {
  setObjectName("PanelGrid");
  // Columns are raised to at least 1, so the grid placement below never divides by zero.
  shape_.columns = std::max(shape_.columns, 1);
  auto* body = new QWidget;
  auto* grid = new QGridLayout(body);
  grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  grid->setSpacing(kMargin);
  const std::vector<MemTable::RowId> ids = dm.ImgCont.VisibleRows();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // rows_ and panels_ grow in the same iteration, so index i names the same catalogue row in
    // both.
    rows_.push_back(
        Row{MemTable::ToText(dm.ImgCont.RowValue(ids[i], dm.ImgCont.FieldIndex("FileName"))),
            dm.ImageOfRow(ids[i])});
    QFrame* panel = MakePanel(dm, ids[i], int(i));
    // Panels fill row by row; for example, index 7 with 3 columns goes to grid row 2, column 1.
    grid->addWidget(panel, int(i) / shape_.columns, int(i) % shape_.columns);
    panels_.push_back(panel);
  }
  // A stretch on one extra, empty row keeps the panels at the top when they do not fill the view.
  grid->setRowStretch(grid->rowCount(), 1);
  setWidget(body);
  setWidgetResizable(true);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // As many panels as asked for show at once; the rest are reached by scrolling.
  const QSize panel = panels_.empty() ? QSize(kIcon + 2 * kMargin, kIcon + 2 * kMargin)
                                      : panels_.front()->sizeHint();
  // The width is one spacing beside each panel plus the outer margin, the always-on scroll bar and
  // the frame on both sides; the height counts visibleRows panels in the same way. An empty
  // catalogue sizes itself by an icon-sized panel.
  setFixedSize(shape_.columns * (panel.width() + kMargin) + kMargin +
                   verticalScrollBar()->sizeHint().width() + 2 * frameWidth(),
               shape_.visibleRows * (panel.height() + kMargin) + kMargin + 2 * frameWidth());
  // One scroll bar step moves exactly one panel row.
  verticalScrollBar()->setSingleStep(panel.height() + kMargin);
  // An empty grid starts with no current row.
  SetCurrentRow(panels_.empty() ? -1 : 0);
}

QFrame* TImagePanelGrid::MakePanel(TDM& dm, std::uint64_t rowId, int index) {
  auto* panel = new QFrame;
  panel->setObjectName(QString("Panel%1").arg(index));
  panel->setFrameShape(QFrame::Box);
  panel->setLineWidth(2);
  panel->setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  auto* icon = new QLabel;
  icon->setObjectName("IconImage");
  icon->setFixedSize(kIcon, kIcon);
  icon->setPixmap(IconOf(dm.ImgCont.RowValue(rowId, dm.ImgCont.FieldIndex("IconImage"))));
  layout->addWidget(icon);
  if (shape_.withTexts) {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* who = new QLabel(Text(dm, rowId, "PatientName") + "   " + Text(dm, rowId, "Taj") + "   " +
                           Text(dm, rowId, "SzulDatum"));
    who->setObjectName("PatientName");
    QFont bold = who->font();
    bold.setBold(true);
    who->setFont(bold);
    texts->addWidget(who);
    for (const char* field : {"StudyUID", "SeriesUID", "InstUID", "FileName"}) {
      auto* label = new QLabel(Text(dm, rowId, field));
      label->setObjectName(field);
      texts->addWidget(label);
    }
    texts->addStretch();
    // The stretch item has no widget, so the cast yields null and only the labels are sized and
    // elided.
    for (int i = 0; i < texts->count(); ++i)
      if (auto* label = qobject_cast<QLabel*>(texts->itemAt(i)->widget())) {
        label->setFixedWidth(kTextWidth);
        // Long paths and UIDs keep their end, where they differ from their neighbours.
        label->setText(label->fontMetrics().elidedText(label->text(), Qt::ElideLeft, kTextWidth));
      }
    layout->addLayout(texts);
  }
  // The filters are installed after the labels and icon exist, because findChildren only finds
  // children that are already there; clicks on any of them then select the panel.
  panel->installEventFilter(this);
  for (QWidget* child : panel->findChildren<QWidget*>()) child->installEventFilter(this);
  return panel;
}

void TImagePanelGrid::Highlight(int row, bool on) {
  if (row < 0 || row >= Count()) return;
  QFrame* panel = panels_[std::size_t(row)];
  QPalette p = panel->palette();
  // Colours come from the grid's own palette: Highlight and HighlightedText when on, Base and Text
  // when off.
  p.setColor(QPalette::Window,
             on ? palette().color(QPalette::Highlight) : palette().color(QPalette::Base));
  p.setColor(QPalette::WindowText,
             on ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
  panel->setPalette(p);
}

void TImagePanelGrid::SetCurrentRow(int row) {
  // -1 is accepted and means no current row; any other out-of-range value is ignored and leaves
  // the selection unchanged.
  if (row < -1 || row >= Count()) return;
  // Highlight ignores -1, so moving from or to no selection needs no special case.
  Highlight(current_, false);
  current_ = row;
  Highlight(current_, true);
  // Zero margins scroll only as far as the panel's own edges.
  if (current_ >= 0) ensureWidgetVisible(panels_[std::size_t(current_)], 0, 0);
}

std::string TImagePanelGrid::CurrentFile() const {
  // Returns an empty string (CurrentImage returns null) when there is no current row.
  return current_ >= 0 ? rows_[std::size_t(current_)].file : std::string();
}

TDibBase* TImagePanelGrid::CurrentImage() const {
  return current_ >= 0 ? rows_[std::size_t(current_)].image : nullptr;
}

QStringList TImagePanelGrid::PanelTexts(int row) const {
  QStringList out;
  if (row < 0 || row >= Count()) return out;
  for (const QLabel* label : panels_[std::size_t(row)]->findChildren<QLabel*>())
    if (label->objectName() != "IconImage") out << label->text();
  return out;
}

bool TImagePanelGrid::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
    for (int i = 0; i < Count(); ++i) {
      QFrame* panel = panels_[std::size_t(i)];
      // The event counts when it was aimed at the panel itself or at any widget inside it.
      if (watched != panel && !panel->isAncestorOf(qobject_cast<QWidget*>(watched))) continue;
      SetCurrentRow(i);
      // Focus moves to the grid, so the arrow keys reach keyPressEvent afterwards.
      setFocus();
      if (type == QEvent::MouseButtonDblClick) emit Activated();
      // Returning true consumes the press, so the child label never handles it itself.
      return true;
    }
  }
  return QScrollArea::eventFilter(watched, event);
}

void TImagePanelGrid::keyPressEvent(QKeyEvent* event) {
  // Left and Right move one panel, Up and Down move one grid row (columns panels), and the Page
  // keys move a screenful (columns * visibleRows).
  const int columns = shape_.columns;
  int row = current_;
  switch (event->key()) {
    case Qt::Key_Left:
      row -= 1;
      break;
    case Qt::Key_Right:
      row += 1;
      break;
    case Qt::Key_Up:
      row -= columns;
      break;
    case Qt::Key_Down:
      row += columns;
      break;
    case Qt::Key_PageUp:
      row -= columns * shape_.visibleRows;
      break;
    case Qt::Key_PageDown:
      row += columns * shape_.visibleRows;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (current_ >= 0) emit Activated();
      return;
    default:
      QScrollArea::keyPressEvent(event);
      return;
  }
  // The target is clamped to the list. For example, with 10 panels in 3 columns and panel 8
  // current, Down gives 11, which is clamped to 9.
  if (Count() > 0) SetCurrentRow(std::clamp(row, 0, Count() - 1));
}

}  // namespace lumora
