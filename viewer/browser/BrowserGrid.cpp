/*
 * Paints and drives the study browser's table and icon views. A TBrowserGrid shows a MemTable
 * through a MemTableModel made anew on each bind, shares that model and its selection model with
 * an optional TIconGrid, and keeps the view's current row and the table's current row together
 * both ways, with a flag stopping its own moves from coming back as user moves. GridDelegate
 * colours rows marked in "Kivalasztva" and draws the availability column as a coloured disc;
 * IconDelegate draws each image on a fixed panel, framed red when selected.
 */
#include "viewer/browser/BrowserGrid.h"

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStyledItemDelegate>
#include <array>

namespace lumora {

namespace {

const QColor kMarked(0, 255, 0);         // lime
const QColor kMarkedCurrent(0, 128, 0);  // green

class GridDelegate : public QStyledItemDelegate {
 public:
  explicit GridDelegate(TBrowserGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // A marked row is lime, or dark green when selected; the selected state is dropped so the
    // style draws this colour instead of its selection highlight.
    if (grid_->RowMarked(index.row())) {
      const bool current = opt.state & QStyle::State_Selected;
      opt.backgroundBrush = current ? kMarkedCurrent : kMarked;
      opt.state &= ~QStyle::State_Selected;
    }
    // A cell becomes a picture only when its column is the availability column and
    // showAvailability is set and returns true; its text is cleared so the style draws just the
    // background, and the picture goes at the cell's top left.
    const bool picture = index.column() == grid_->availabilityColumn && grid_->showAvailability &&
                         grid_->showAvailability();
    if (picture) opt.text.clear();
    opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    if (picture)
      painter->drawPixmap(opt.rect.topLeft(),
                          TBrowserGrid::AvailabilityPicture(index.data().toString()));
  }

 private:
  TBrowserGrid* grid_;
};

class IconDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Every item asks for the same 132 x 132 panel, whatever its data.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {TIconGrid::kPanel, TIconGrid::kPanel};
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QRect panel(option.rect.topLeft(), QSize(TIconGrid::kPanel, TIconGrid::kPanel));
    painter->fillRect(panel, option.palette.window());
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    // The 128-pixel picture sits 2 pixels in from the panel's corner, leaving an even border; a
    // null icon leaves only the background.
    const QRect picture(panel.topLeft() + QPoint(2, 2),
                        QSize(TIconGrid::kPicture, TIconGrid::kPicture));
    if (!icon.isNull()) painter->drawImage(picture, icon);
    if (option.state & QStyle::State_Selected) {
      painter->setPen(QPen(Qt::red, 2));
      painter->setBrush(Qt::NoBrush);
      // The 2-pixel pen straddles the rectangle's edge, so shrinking it by one pixel keeps the
      // whole frame inside the panel.
      painter->drawRect(panel.adjusted(1, 1, -1, -1));
    }
  }
};

// A 20 x 20 transparent pixmap with a black-edged disc of the given colour and the glyph centred
// on it.
QPixmap Picture(QColor fill, const char* glyph) {
  QPixmap p(20, 20);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::black);
  painter.setBrush(fill);
  painter.drawEllipse(2, 2, 15, 15);
  QFont f = painter.font();
  f.setPixelSize(10);
  f.setBold(true);
  painter.setFont(f);
  painter.drawText(QRect(2, 2, 16, 16), Qt::AlignCenter, glyph);
  return p;
}

// Gives a view another model. A view makes a selection model of its own for every model
// it is given; the one it leaves is deleted here unless another view owns it.
void SetModelOf(QAbstractItemView* view, QAbstractItemModel* model) {
  if (view->model() == model) return;
  QItemSelectionModel* old = view->selectionModel();
  view->setModel(model);
  if (old && old->parent() == view) delete old;
}

}  // namespace

TBrowserGrid::TBrowserGrid(QWidget* parent) : QTableView(parent) {
  setEditTriggers(NoEditTriggers);
  setSelectionBehavior(SelectRows);
  setSelectionMode(SingleSelection);
  setItemDelegate(new GridDelegate(this));
  QFont title("MS Sans Serif");
  title.setPixelSize(11);
  horizontalHeader()->setFont(title);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setDefaultSectionSize(18);
  verticalHeader()->setMinimumWidth(14);
}

TBrowserGrid::~TBrowserGrid() {
  // The views go with their parent after this object; leave them no model to ask.
  if (companion_) SetModelOf(companion_, nullptr);
  SetModelOf(this, nullptr);
}

void TBrowserGrid::Bind(MemTable* table, std::vector<MemTableModel::Column> columns,
                        int hiddenFrom) {
  table_ = table;
  columns_ = std::move(columns);
  hiddenFrom_ = hiddenFrom;
  Rebind();
}

void TBrowserGrid::Rebind() {
  if (!table_) return;
  auto model = std::make_unique<MemTableModel>(table_);
  model->SetColumns(columns_);
  SetModelOf(this, model.get());
  model_ = std::move(model);  // the old model goes after the view left it
  // With five columns and hiddenFrom 4, column 4 is hidden here and is the one column the
  // companion shows; a width of 0 or less leaves the column's width unchanged.
  for (int c = 0; c < int(columns_.size()); ++c) {
    setColumnHidden(c, hiddenFrom_ >= 0 && c >= hiddenFrom_);
    if (columns_[std::size_t(c)].width > 0) setColumnWidth(c, columns_[std::size_t(c)].width);
  }
  // The companion's own selection model is swapped for this grid's and then deleted; a later
  // SetModelOf on the companion leaves the shared one alone because its parent is this grid.
  if (companion_) {
    SetModelOf(companion_, model_.get());
    QItemSelectionModel* own = companion_->selectionModel();
    companion_->setSelectionModel(selectionModel());  // one current row for both views
    delete own;
    if (hiddenFrom_ >= 0) companion_->setModelColumn(hiddenFrom_);
  }
  // Each new model brings a new selection model, so the row-change connection is made again on
  // every bind.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { CurrentMoved(current); });
  FollowTable();
}

void TBrowserGrid::Unbind() {
  if (companion_) SetModelOf(companion_, nullptr);
  SetModelOf(this, nullptr);
  model_.reset();
}

// While following_ is set, CurrentMoved ignores the move made here, so the table is not told about
// a change it made itself; a table with no current row clears the selection.
void TBrowserGrid::FollowTable() {
  if (!model_) return;
  following_ = true;
  const int row = model_->CurrentRow();
  if (row >= 0) {
    const QModelIndex index = model_->index(row, 0);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
  } else {
    selectionModel()->clear();
  }
  following_ = false;
}

void TBrowserGrid::CurrentMoved(const QModelIndex& current) {
  // Only a user move to a row whose ID differs from the table's current one moves the table and
  // then calls rowChanged.
  if (following_ || !model_ || !current.isValid()) return;
  const auto id = model_->RowIdAt(current.row());
  if (!id || table_->Current() == id) return;
  table_->MoveTo(*id);
  if (rowChanged) rowChanged();
}

bool TBrowserGrid::RowMarked(int row) const {
  if (!model_) return false;
  const auto id = model_->RowIdAt(row);
  // The mark is looked up by field name on each call; a table without the field, or a value that
  // is not an integer, counts as unmarked.
  const int field = table_->FieldIndex("Kivalasztva");
  if (!id || field < 0) return false;
  const auto* v = std::get_if<std::int64_t>(&table_->RowValue(*id, field));
  return v && *v == 1;
}

const QPixmap& TBrowserGrid::AvailabilityPicture(const QString& text) {
  // BitmapFast, BitmapSlow, BitmapOffline, BitmapWhoKnows.
  static const std::array<QPixmap, 4> pictures = {
      Picture(QColor(0, 200, 0), ""), Picture(QColor(255, 200, 0), ""),
      Picture(QColor(220, 0, 0), ""), Picture(QColor(190, 190, 190), "?")};
  // The pictures are made once, on the first call, which needs the application object to exist. "
  // NEARLINE " is trimmed and picks the second picture; any other text, empty included, gives the
  // grey "?" disc.
  const QString t = text.trimmed();
  return pictures[t == "ONLINE" ? 0 : t == "NEARLINE" ? 1 : t == "OFFLINE" ? 2 : 3];
}

// Items flow left to right and wrap, are laid out again on resize, each in a fixed 132-pixel cell,
// and can be neither dragged nor edited.
TIconGrid::TIconGrid(QWidget* parent) : QListView(parent) {
  setViewMode(IconMode);
  setFlow(LeftToRight);
  setWrapping(true);
  setResizeMode(Adjust);
  setMovement(Static);
  setUniformItemSizes(true);
  setGridSize(QSize(kPanel, kPanel));
  setIconSize(QSize(kPicture, kPicture));
  setSpacing(0);
  setSelectionMode(SingleSelection);
  setEditTriggers(NoEditTriggers);
  setItemDelegate(new IconDelegate(this));
}

}  // namespace lumora
