// Shows a MemTable in a Qt item view: one view row per row seen through the
// table's filter, in its current index order; the columns are chosen fields
// with their captions and widths. The model follows the table's changes.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "platform/MemTable.h"

namespace lumora {

class MemTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Column {
    QString field;
    QString caption;
    int width = 0;  // pixels; 0 leaves it to the view
  };

  // Shows every field, captioned by its name, until SetColumns is called.
  explicit MemTableModel(MemTable* table, QObject* parent = nullptr);
  ~MemTableModel() override;

  void SetColumns(std::vector<Column> columns);
  const std::vector<Column>& Columns() const { return columns_; }
  MemTable* Table() const { return table_; }
  // The table row shown at a view row (the table's cursor is not moved).
  std::optional<MemTable::RowId> RowIdAt(int row) const;
  // The view row of the table's current row, or -1.
  int CurrentRow() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  void Reload();

  MemTable* table_;
  int listener_ = 0;
  std::vector<Column> columns_;
  std::vector<int> columnFields_;  // field number per column, -1 when unknown
  std::vector<MemTable::RowId> rows_;
  bool defaultColumns_ = true;
};

}  // namespace lumora
