/*
 * Adapts a MemTable to Qt's table model by caching its visible row ids and each column's field
 * index. Reload rebuilds these caches on construction, on SetColumns, and on every table change
 * except a Change::Current one. data then reads values straight from the table through those
 * caches. The destructor removes the listener so the table cannot call a dead model.
 */
#include "platform/qt/MemTableModel.h"

#include <QImage>
#include <QSize>

namespace lumora {

MemTableModel::MemTableModel(MemTable* table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
  listener_ = table_->AddListener([this](MemTable::Change c) {
    // Only Change::Current skips the reset; CurrentRow reads the table's current row on demand
    // instead.
    if (c != MemTable::Change::Current) Reload();
  });
  Reload();
}

MemTableModel::~MemTableModel() {
  table_->RemoveListener(listener_);
}

void MemTableModel::SetColumns(std::vector<Column> columns) {
  // Once columns are set, they no longer follow the table's fields on reload.
  defaultColumns_ = false;
  columns_ = std::move(columns);
  Reload();
}

void MemTableModel::Reload() {
  beginResetModel();
  if (defaultColumns_) {
    columns_.clear();
    for (const FieldDef& f : table_->Fields())
      columns_.push_back({QString::fromStdString(f.name), QString::fromStdString(f.name), 0});
  }
  columnFields_.clear();
  for (const Column& c : columns_)
    columnFields_.push_back(table_->FieldIndex(c.field.toStdString()));
  rows_ = table_->VisibleRows();
  endResetModel();
}

std::optional<MemTable::RowId> MemTableModel::RowIdAt(int row) const {
  if (row < 0 || std::size_t(row) >= rows_.size()) return std::nullopt;
  return rows_[std::size_t(row)];
}

int MemTableModel::CurrentRow() const {
  auto current = table_->Current();
  if (!current) return -1;
  // Linear search over the shown rows; -1 when the current row is filtered out.
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i] == *current) return int(i);
  return -1;
}

int MemTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

int MemTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(columns_.size());
}

QVariant MemTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size()) ||
      index.column() >= int(columns_.size()))
    return {};
  int field = columnFields_[std::size_t(index.column())];
  if (field < 0) return {};
  const FieldValue& v = table_->RowValue(rows_[std::size_t(index.row())], field);
  if (role == Qt::DisplayRole) {
    if (auto* s = std::get_if<std::string>(&v))
      return QString::fromUtf8(s->data(), qsizetype(s->size()));
    if (auto* i = std::get_if<std::int64_t>(&v)) return qlonglong(*i);
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* b = std::get_if<bool>(&v)) return *b;
    // Bytes show as placeholder text; their picture comes through DecorationRole.
    if (std::holds_alternative<Bytes>(v)) return QStringLiteral("(GRAPHIC)");
    return {};
  }
  if (role == Qt::DecorationRole) {
    if (auto* b = std::get_if<Bytes>(&v)) {
      QImage image;
      // Bytes that QImage cannot decode give no decoration.
      if (image.loadFromData(b->data(), int(b->size()))) return image;
    }
  }
  return {};
}

QVariant MemTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= int(columns_.size())) return {};
  const Column& c = columns_[std::size_t(section)];
  if (role == Qt::DisplayRole) return c.caption;
  // The height of 20 is fixed; only the width comes from the column.
  if (role == Qt::SizeHintRole && c.width > 0) return QSize(c.width, 20);
  return {};
}

}  // namespace lumora
