// An in-memory table for the grids and the image catalogue: typed fields,
// named indexes kept ordered as rows change, a current index that orders
// iteration, an equality filter, locate, and the insert/edit/post cycle of a
// data-aware grid. Plain C++, no Qt (platform/qt/MemTableModel shows one in a
// view). Single-threaded, like everything that uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumora {

enum class FieldType {
  String,    // fixed-length text: values are cut to `size` bytes (whole UTF-8 characters)
  Integer,   // 32-bit signed
  LargeInt,  // 64-bit signed
  AutoInc,   // 32-bit, assigned 1, 2, 3... when a new row is posted; read-only
  Float,     // double
  Boolean,
  Memo,     // text of any length
  Graphic,  // picture bytes
};

using Bytes = std::vector<std::uint8_t>;
// Null, integer (all integer types and AutoInc), double, boolean, text, bytes.
using FieldValue = std::variant<std::monostate, std::int64_t, double, bool, std::string, Bytes>;

struct FieldDef {
  std::string name;
  FieldType type = FieldType::String;
  int size = 0;  // String only: the maximum length in bytes
};

struct IndexDef {
  std::string name;
  std::vector<std::string> fields;
  bool descending = false;              // every field in descending order
  std::vector<std::string> descFields;  // or just these
  bool caseInsensitive = false;         // text compared without regard to ASCII case
};

enum class TableState { Inactive, Browse, Insert, Edit };

// Result codes of the operations that can fail.
enum class TableResult {
  Ok = 0,
  NotActive,        // the table is closed
  NoField,          // unknown field name
  NoIndex,          // unknown index name
  WrongState,       // e.g. Post without Insert/Edit, or a change while closed
  NoCurrentRow,     // Edit or Delete on an empty (or wholly filtered) table
  ReadOnlyField,    // AutoInc fields are assigned by the table
  TypeMismatch,     // a value that the field cannot hold
  DefinitionLocked  // fields and indexes are defined while the table is closed
};

class MemTable {
 public:
  using RowId = std::uint64_t;
  enum class Change { Reset, RowsChanged, Current };
  using Listener = std::function<void(Change)>;

  MemTable();
  ~MemTable();
  MemTable(const MemTable&) = delete;
  MemTable& operator=(const MemTable&) = delete;

  // --- definition (while closed) ---
  TableResult AddField(FieldDef def);
  TableResult AddIndex(IndexDef def);
  void ClearDefinitions();  // closes the table first
  const std::vector<FieldDef>& Fields() const { return fields_; }
  int FieldIndex(std::string_view name) const;  // -1 when unknown (case-insensitive)
  std::vector<std::string> IndexNames() const;

  // Open makes an empty table ready for rows; Close discards the rows.
  TableResult Open();
  void Close();
  bool Active() const { return state_ != TableState::Inactive; }
  TableState State() const { return state_; }

  // --- ordering and filter ---
  // "" orders rows as they were added.
  TableResult SetCurrentIndex(std::string_view name);
  const std::string& CurrentIndex() const { return currentIndexName_; }
  // Only rows whose fields equal these values are seen; an empty list clears it.
  TableResult SetFilter(std::vector<std::pair<std::string, FieldValue>> equals);
  void ClearFilter() { SetFilter({}); }

  // --- navigation (in the current index order, filter applied) ---
  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const;  // after the last row, or no rows
  bool Bof() const;  // before the first row, or no rows
  bool IsEmpty() const;
  std::size_t RecordCount() const;  // rows seen through the filter
  std::size_t TotalRowCount() const { return alive_; }
  std::optional<RowId> Current() const;
  bool MoveTo(RowId id);  // false when the row is gone or filtered out
  // 0-based position of the current row in the current order; -1 when none.
  long RecordNumber() const;

  // Moves to the first row (in the order of the chosen index) whose leading
  // fields equal `values`. Uses an index whose leading fields are exactly
  // `fields` when there is one; otherwise walks the rows. The filter applies.
  bool Locate(const std::vector<std::string>& fields, const std::vector<FieldValue>& values);
  // Same on the current index's leading fields; false when no index is set.
  bool FindKey(const std::vector<FieldValue>& values);

  // --- reading the current row (the edit buffer while inserting or editing) ---
  const FieldValue& Value(std::string_view field) const;
  const FieldValue& Value(int field) const;
  std::string AsString(std::string_view field) const;     // text form of any value
  std::int64_t AsInteger(std::string_view field) const;   // 0 for null or text
  const FieldValue& RowValue(RowId id, int field) const;  // any row

  // --- changing rows ---
  TableResult Insert();  // start a new row (placed by the current index)
  TableResult Append();  // same; a table has no physical order beyond the index
  TableResult Edit();    // start changing the current row
  TableResult SetValue(std::string_view field, FieldValue value);
  TableResult Post();  // store the new or changed row; it becomes current
  void Cancel();
  TableResult Delete();  // removes the current row; the next one becomes current
  void EmptyTable();     // removes every row; keeps definitions; auto-increment restarts

  // All rows seen through the filter, in the current order (for views).
  std::vector<RowId> VisibleRows() const;

  int AddListener(Listener listener);
  void RemoveListener(int id);

  // Text form used by AsString and the grid adapter.
  static std::string ToText(const FieldValue& v);

 private:
  struct Index;
  struct Ordering;
  using Row = std::vector<FieldValue>;

  Ordering& Order() const;
  bool Passes(RowId id) const;
  void Notify(Change c);
  void IndexAll(RowId id);
  void UnindexAll(RowId id);
  FieldValue Coerce(const FieldDef& def, FieldValue v, TableResult* result) const;
  template <class It>
  std::optional<RowId> FirstPassing(It from, It to) const;

  std::vector<FieldDef> fields_;
  std::vector<std::unique_ptr<Index>> indexes_;
  std::unique_ptr<Ordering> natural_;  // by row id
  Index* currentIndex_ = nullptr;
  std::string currentIndexName_;

  std::vector<std::optional<Row>> rows_;  // slot = row id; removed rows are nullopt
  std::size_t alive_ = 0;
  std::int64_t nextAutoInc_ = 1;

  TableState state_ = TableState::Inactive;
  std::optional<RowId> current_;
  enum class Edge { None, Bof, Eof } edge_ = Edge::None;
  Row buffer_;
  std::vector<std::pair<int, FieldValue>> filter_;

  std::map<int, Listener> listeners_;
  int nextListener_ = 1;
};

}  // namespace lumora
