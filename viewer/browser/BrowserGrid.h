// The study browser's data-aware lists: a read-only grid of whole rows over a MemTable,
// marked rows painted lime (green when current), an optional availability column drawn
// as a picture, and the icon view of the image list. The model is made anew whenever
// the grid is bound, so that filling a table while unbound costs no view updates.
#pragma once

#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/MemTableModel.h"

namespace lumora {

class TIconGrid;

class TBrowserGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TBrowserGrid(QWidget* parent = nullptr);
  ~TBrowserGrid() override;

  // Shows `table` with these columns; columns from `hiddenFrom` on are in the model but
  // not shown (the icon view uses one). Also binds the companion icon view.
  void Bind(MemTable* table, std::vector<MemTableModel::Column> columns, int hiddenFrom = -1);
  // Binds again with the last columns (after a bulk fill while unbound).
  void Rebind();
  // Drops the model: the table can change without the view following every row.
  void Unbind();
  MemTableModel* Model() const { return model_.get(); }
  MemTable* Table() const { return table_; }
  // Puts the view's current row on the table's current row without reporting a change.
  void FollowTable();
  void SetCompanion(TIconGrid* icons) { companion_ = icons; }

  // The table's current row was moved by the user (click, keyboard).
  std::function<void()> rowChanged;
  // Column (in model order) drawn as an availability picture while `showAvailability` says so.
  int availabilityColumn = -1;
  std::function<bool()> showAvailability;

  // True when the row shown at `row` has "Kivalasztva" 1.
  bool RowMarked(int row) const;
  // The availability picture a cell text chooses: "ONLINE", "NEARLINE", "OFFLINE", other.
  static const QPixmap& AvailabilityPicture(const QString& text);

 private:
  void CurrentMoved(const QModelIndex& current);

  MemTable* table_ = nullptr;
  std::unique_ptr<MemTableModel> model_;
  std::vector<MemTableModel::Column> columns_;
  int hiddenFrom_ = -1;
  bool following_ = false;
  QPointer<TIconGrid> companion_;
};

// The images as 132 x 132 panels, two to a row, each with its 128 x 128 icon; the
// current panel is framed red. Shares the image grid's model and current row.
class TIconGrid : public QListView {
  Q_OBJECT
 public:
  static constexpr int kPanel = 132;
  static constexpr int kPicture = 128;
  explicit TIconGrid(QWidget* parent = nullptr);
};

}  // namespace lumora
