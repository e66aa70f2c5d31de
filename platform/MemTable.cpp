/*
 * Holds rows in slots numbered by row id and keeps each live id in ordered sets: one set ordered
 * by id alone and one per defined index, each comparing rows through the table's own storage.
 * Navigation walks the set of the current index, or the id set, skipping rows that fail the
 * equality filter; the current row and an Eof/Bof edge mark the cursor. Changes go through an edit
 * buffer: Insert or Edit fills it, SetValue coerces values into it, and Post stores it and sorts
 * the row into every set again. Fields and indexes are defined while the table is closed, and Open
 * must come before any row work. Listeners hear resets, row changes and cursor moves.
 */
#include "platform/MemTable.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace lumora {

namespace {

// Folds each byte with std::tolower as unsigned char, so only single-byte case pairs of the
// current C locale fold.
bool SameNameCI(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Case-sensitive text orders by std::string::compare. Case-insensitive text compares folded bytes
// and sorts a prefix first: "ab" comes before "ABC", and "abc" equals "ABC".
int CompareText(const std::string& a, const std::string& b, bool ci) {
  if (!ci) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int x = std::tolower(static_cast<unsigned char>(a[i]));
    int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Null sorts first; numbers compare across integer and double; otherwise
// values of different kinds order by kind.
int CompareValues(const FieldValue& a, const FieldValue& b, bool ci) {
  // The variant indexes are 0 null, 1 integer, 2 double, 3 bool, 4 text and 5 bytes. Integer
  // against double compares as doubles, so 2 against 2.5 gives -1. Any other mix orders by index,
  // so null comes before everything and a bool after every number.
  if (a.index() != b.index()) {
    const auto* ai = std::get_if<std::int64_t>(&a);
    const auto* bd = std::get_if<double>(&b);
    const auto* ad = std::get_if<double>(&a);
    const auto* bi = std::get_if<std::int64_t>(&b);
    if (ai && bd) return double(*ai) < *bd ? -1 : (double(*ai) > *bd ? 1 : 0);
    if (ad && bi) return *ad < double(*bi) ? -1 : (*ad > double(*bi) ? 1 : 0);
    return a.index() < b.index() ? -1 : 1;
  }
  switch (a.index()) {
    case 0:
      return 0;
    case 1: {
      auto x = std::get<std::int64_t>(a), y = std::get<std::int64_t>(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: {
      auto x = std::get<double>(a), y = std::get<double>(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 3:
      return int(std::get<bool>(a)) - int(std::get<bool>(b));
    case 4:
      return CompareText(std::get<std::string>(a), std::get<std::string>(b), ci);
    default: {
      const Bytes& x = std::get<Bytes>(a);
      const Bytes& y = std::get<Bytes>(b);
      if (x == y) return 0;
      return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end()) ? -1 : 1;
    }
  }
}

// Returned by reference for absent fields and rows, so it has to outlive every caller's reference,
// which a namespace-scope object does.
const FieldValue kNull{};

}  // namespace

// A key probe for heterogeneous lookups: compares only the leading fields.
struct KeyProbe {
  // Points at the caller's probe values, which must stay alive for the lookup.
  const std::vector<FieldValue>* values;
};

// One ordering of the rows: by key fields (then row id, so keys may repeat),
// or by row id alone for the natural order.
struct MemTable::Ordering {
  struct Less {
    const Ordering* o;
    using is_transparent = void;
    bool operator()(RowId a, RowId b) const {
      int c = o->CompareRows(a, b);
      // Rows that are equal on every key field are told apart by id, so duplicate keys can share
      // one set.
      return c != 0 ? c < 0 : a < b;
    }
    // Probe comparisons have no id tie break, so equal_range covers every row whose leading fields
    // equal the probe.
    bool operator()(RowId a, const KeyProbe& k) const { return o->CompareProbe(a, k) < 0; }
    bool operator()(const KeyProbe& k, RowId a) const { return o->CompareProbe(a, k) > 0; }
  };

  // The comparator keeps a pointer to this Ordering, so an Ordering must stay at one address; each
  // one lives behind a unique_ptr.
  explicit Ordering(const MemTable* t) : table(t), rows(Less{this}) {}

  // With no columns, as in the natural ordering, every pair compares 0 and only the id tie break
  // orders them.
  int CompareRows(RowId a, RowId b) const {
    const Row& ra = *table->rows_[a];
    const Row& rb = *table->rows_[b];
    for (std::size_t i = 0; i < cols.size(); ++i) {
      int c = CompareValues(ra[cols[i]], rb[cols[i]], ci);
      if (c != 0) return desc[i] ? -c : c;
    }
    return 0;
  }
  int CompareProbe(RowId a, const KeyProbe& k) const {
    const Row& ra = *table->rows_[a];
    // Only the first min(columns, probe values) fields are compared, so a one-value probe on a
    // two-field index matches every row with that first field. Rows sharing the prefix sit
    // together in the set.
    std::size_t n = std::min(cols.size(), k.values->size());
    for (std::size_t i = 0; i < n; ++i) {
      int c = CompareValues(ra[cols[i]], (*k.values)[i], ci);
      if (c != 0) return desc[i] ? -c : c;
    }
    return 0;
  }

  const MemTable* table;
  std::vector<int> cols;
  std::vector<bool> desc;
  bool ci = false;
  // The set holds only ids, and the comparator reads each row from table->rows_, so a row's values
  // must not change while its id is in the set.
  std::set<RowId, Less> rows;
};

struct MemTable::Index : MemTable::Ordering {
  using Ordering::Ordering;
  IndexDef def;
};

// The natural ordering has no columns, so it orders rows by id, which is insertion order.
MemTable::MemTable() : natural_(std::make_unique<Ordering>(this)) {}
MemTable::~MemTable() = default;

// Names match without regard to case, and the first match wins.
int MemTable::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (SameNameCI(fields_[i].name, name)) return int(i);
  return -1;
}

TableResult MemTable::AddField(FieldDef def) {
  // Fields change only while the table is closed, so stored rows always have one value per field.
  if (Active()) return TableResult::DefinitionLocked;
  fields_.push_back(std::move(def));
  return TableResult::Ok;
}

TableResult MemTable::AddIndex(IndexDef def) {
  if (Active()) return TableResult::DefinitionLocked;
  auto index = std::make_unique<Index>(this);
  for (const std::string& f : def.fields) {
    int col = FieldIndex(f);
    // An unknown field abandons the whole index, and nothing is added.
    if (col < 0) return TableResult::NoField;
    index->cols.push_back(col);
    // A field is descending when the whole index is, or when descFields names it (compared without
    // regard to case).
    bool d = def.descending || std::any_of(def.descFields.begin(), def.descFields.end(),
                                           [&](const std::string& x) { return SameNameCI(x, f); });
    index->desc.push_back(d);
  }
  index->ci = def.caseInsensitive;
  index->def = std::move(def);
  indexes_.push_back(std::move(index));
  return TableResult::Ok;
}

void MemTable::ClearDefinitions() {
  // The current-index pointer is dropped before the indexes it points into are destroyed.
  Close();
  currentIndex_ = nullptr;
  currentIndexName_.clear();
  indexes_.clear();
  fields_.clear();
}

std::vector<std::string> MemTable::IndexNames() const {
  std::vector<std::string> names;
  for (const auto& i : indexes_) names.push_back(i->def.name);
  return names;
}

TableResult MemTable::Open() {
  // Opening a table that is already open keeps its rows and still returns Ok.
  if (!Active()) {
    rows_.clear();
    alive_ = 0;
    nextAutoInc_ = 1;
    state_ = TableState::Browse;
    current_.reset();
    edge_ = Edge::None;
    Notify(Change::Reset);
  }
  return TableResult::Ok;
}

void MemTable::Close() {
  if (!Active()) return;
  natural_->rows.clear();
  for (auto& i : indexes_) i->rows.clear();
  rows_.clear();
  alive_ = 0;
  current_.reset();
  // Close drops the filter, but the current index stays chosen.
  filter_.clear();
  state_ = TableState::Inactive;
  Notify(Change::Reset);
}

void MemTable::EmptyTable() {
  if (!Active()) return;
  natural_->rows.clear();
  for (auto& i : indexes_) i->rows.clear();
  rows_.clear();
  alive_ = 0;
  // Unlike Close, this keeps the table open and keeps the filter; row ids start again from 0
  // because rows_ is empty.
  nextAutoInc_ = 1;
  current_.reset();
  edge_ = Edge::None;
  state_ = TableState::Browse;
  Notify(Change::Reset);
}

MemTable::Ordering& MemTable::Order() const {
  return currentIndex_ ? *currentIndex_ : *natural_;
}

TableResult MemTable::SetCurrentIndex(std::string_view name) {
  if (name.empty()) {
    currentIndex_ = nullptr;
    currentIndexName_.clear();
  } else {
    auto it = std::find_if(indexes_.begin(), indexes_.end(),
                           [&](const auto& i) { return SameNameCI(i->def.name, name); });
    if (it == indexes_.end()) return TableResult::NoIndex;
    currentIndex_ = it->get();
    currentIndexName_ = (*it)->def.name;
  }
  // The current row is kept; only its place in the new order changes.
  edge_ = Edge::None;
  Notify(Change::Reset);
  return TableResult::Ok;
}

TableResult MemTable::SetFilter(std::vector<std::pair<std::string, FieldValue>> equals) {
  std::vector<std::pair<int, FieldValue>> f;
  for (auto& [name, value] : equals) {
    int col = FieldIndex(name);
    // An unknown field returns before the old filter is replaced.
    if (col < 0) return TableResult::NoField;
    f.emplace_back(col, std::move(value));
  }
  filter_ = std::move(f);
  // A current row that the new filter hides is replaced by the first visible row, or by none.
  if (current_ && !Passes(*current_)) First();
  Notify(Change::Reset);
  return TableResult::Ok;
}

bool MemTable::Passes(RowId id) const {
  const Row& r = *rows_[id];
  for (const auto& [col, v] : filter_)
    if (CompareValues(r[col], v, false) != 0) return false;
  return true;
}

template <class It>
std::optional<MemTable::RowId> MemTable::FirstPassing(It from, It to) const {
  for (; from != to; ++from)
    if (Passes(*from)) return *from;
  return std::nullopt;
}

void MemTable::First() {
  if (!Active()) return;
  auto& s = Order().rows;
  current_ = FirstPassing(s.begin(), s.end());
  edge_ = Edge::None;
  Notify(Change::Current);
}

void MemTable::Last() {
  if (!Active()) return;
  auto& s = Order().rows;
  current_ = FirstPassing(s.rbegin(), s.rend());
  edge_ = Edge::None;
  Notify(Change::Current);
}

void MemTable::Next() {
  if (!current_) {
    edge_ = Edge::Eof;
    return;
  }
  auto& s = Order().rows;
  // find locates the id by comparing its stored values, which is why Post takes a row out of every
  // set before replacing its values.
  auto it = s.find(*current_);
  auto found = it == s.end() ? std::nullopt : FirstPassing(std::next(it), s.end());
  if (found) {
    current_ = found;
    edge_ = Edge::None;
    Notify(Change::Current);
  } else {
    // At the end the current row stays where it is; only Eof turns true.
    edge_ = Edge::Eof;
  }
}

void MemTable::Prior() {
  if (!current_) {
    edge_ = Edge::Bof;
    return;
  }
  auto& s = Order().rows;
  auto it = s.find(*current_);
  std::optional<RowId> found;
  // A reverse iterator built from `it` starts at the element before it.
  if (it != s.end()) found = FirstPassing(std::make_reverse_iterator(it), s.rend());
  if (found) {
    current_ = found;
    edge_ = Edge::None;
    Notify(Change::Current);
  } else {
    edge_ = Edge::Bof;
  }
}

bool MemTable::Eof() const {
  // With no current row, both Eof and Bof are true, as on an empty or wholly filtered table.
  return !current_ || edge_ == Edge::Eof;
}
bool MemTable::Bof() const {
  return !current_ || edge_ == Edge::Bof;
}
bool MemTable::IsEmpty() const {
  return RecordCount() == 0;
}

std::size_t MemTable::RecordCount() const {
  // Without a filter this is the live row count; with a filter every row is walked.
  if (filter_.empty()) return alive_;
  std::size_t n = 0;
  for (RowId id : natural_->rows)
    if (Passes(id)) ++n;
  return n;
}

std::optional<MemTable::RowId> MemTable::Current() const {
  return current_;
}

bool MemTable::MoveTo(RowId id) {
  // A removed slot holds nullopt, so the id of a deleted row is refused.
  if (id >= rows_.size() || !rows_[id] || !Passes(id)) return false;
  current_ = id;
  edge_ = Edge::None;
  Notify(Change::Current);
  return true;
}

long MemTable::RecordNumber() const {
  if (!current_) return -1;
  long n = 0;
  // Counts the visible rows ahead of the current one. Example: in the order 5, 2, 9 with row 2
  // filtered out and 9 current, the result is 1.
  for (RowId id : Order().rows) {
    if (id == *current_) return n;
    if (Passes(id)) ++n;
  }
  return -1;
}

bool MemTable::Locate(const std::vector<std::string>& fields,
                      const std::vector<FieldValue>& values) {
  if (!Active() || fields.size() != values.size() || fields.empty()) return false;
  std::vector<int> cols;
  for (const auto& f : fields) {
    int c = FieldIndex(f);
    if (c < 0) return false;
    cols.push_back(c);
  }
  auto matches = [&](RowId id) {
    const Row& r = *rows_[id];
    for (std::size_t i = 0; i < cols.size(); ++i)
      if (CompareValues(r[cols[i]], values[i], false) != 0) return false;
    return Passes(id);
  };
  // Prefer the current index, then any index whose leading fields are these.
  std::vector<Index*> candidates;
  if (currentIndex_) candidates.push_back(currentIndex_);
  for (auto& i : indexes_) candidates.push_back(i.get());
  for (Index* index : candidates) {
    // An index qualifies only when its leading columns are exactly these, in this order.
    if (index->cols.size() < cols.size() ||
        !std::equal(cols.begin(), cols.end(), index->cols.begin()))
      continue;
    KeyProbe probe{&values};
    // equal_range narrows the rows, and `matches` then demands exact case-sensitive equality plus
    // the filter, so on a case-insensitive index "abc" does not find "ABC".
    auto [lo, hi] = index->rows.equal_range(probe);
    for (auto it = lo; it != hi; ++it)
      if (matches(*it)) return MoveTo(*it);
    // The first qualifying index decides: a miss there returns false without walking the rows.
    return false;
  }
  for (RowId id : Order().rows)
    if (matches(id)) return MoveTo(id);
  return false;
}

bool MemTable::FindKey(const std::vector<FieldValue>& values) {
  // Takes from one value up to as many values as the index has fields; text matches follow the
  // index's own case rule, unlike Locate.
  if (!currentIndex_ || values.empty() || values.size() > currentIndex_->cols.size()) return false;
  KeyProbe probe{&values};
  auto [lo, hi] = currentIndex_->rows.equal_range(probe);
  auto found = FirstPassing(lo, hi);
  return found && MoveTo(*found);
}

const FieldValue& MemTable::Value(int field) const {
  if (field < 0 || std::size_t(field) >= fields_.size()) return kNull;
  // While inserting or editing, reads come from the unposted buffer.
  if (state_ == TableState::Insert || state_ == TableState::Edit) return buffer_[field];
  if (!current_) return kNull;
  return (*rows_[*current_])[field];
}

const FieldValue& MemTable::Value(std::string_view field) const {
  return Value(FieldIndex(field));
}

const FieldValue& MemTable::RowValue(RowId id, int field) const {
  if (id >= rows_.size() || !rows_[id] || field < 0 || std::size_t(field) >= fields_.size())
    return kNull;
  return (*rows_[id])[field];
}

std::string MemTable::ToText(const FieldValue& v) {
  switch (v.index()) {
    case 1:
      return std::to_string(std::get<std::int64_t>(v));
    case 2: {
      char buf[32];
      // %g keeps six significant digits, so 1234567.0 becomes "1.23457e+06".
      std::snprintf(buf, sizeof buf, "%g", std::get<double>(v));
      return buf;
    }
    case 3:
      return std::get<bool>(v) ? "True" : "False";
    case 4:
      return std::get<std::string>(v);
    case 5:
      return "(GRAPHIC)";
    default:
      return {};
  }
}

std::string MemTable::AsString(std::string_view field) const {
  return ToText(Value(field));
}

std::int64_t MemTable::AsInteger(std::string_view field) const {
  const FieldValue& v = Value(field);
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  // A double is truncated toward zero, so -2.7 gives -2.
  if (auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  return 0;
}

TableResult MemTable::Insert() {
  if (!Active()) return TableResult::NotActive;
  if (state_ != TableState::Browse) return TableResult::WrongState;
  buffer_.assign(fields_.size(), FieldValue{});
  state_ = TableState::Insert;
  return TableResult::Ok;
}

TableResult MemTable::Append() {
  return Insert();
}

TableResult MemTable::Edit() {
  if (!Active()) return TableResult::NotActive;
  if (state_ != TableState::Browse) return TableResult::WrongState;
  if (!current_) return TableResult::NoCurrentRow;
  // The buffer is a copy, and the stored row stays as it is until Post.
  buffer_ = *rows_[*current_];
  state_ = TableState::Edit;
  return TableResult::Ok;
}

FieldValue MemTable::Coerce(const FieldDef& def, FieldValue v, TableResult* result) const {
  *result = TableResult::Ok;
  // Null is accepted for every field type.
  if (std::holds_alternative<std::monostate>(v)) return v;
  auto mismatch = [&] {
    *result = TableResult::TypeMismatch;
    return FieldValue{};
  };
  switch (def.type) {
    case FieldType::String: {
      auto* s = std::get_if<std::string>(&v);
      if (!s) return mismatch();
      if (def.size > 0 && s->size() > std::size_t(def.size)) {
        std::size_t cut = std::size_t(def.size);
        // Never split a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>((*s)[cut]) & 0xC0) == 0x80) --cut;
        s->resize(cut);
      }
      return v;
    }
    case FieldType::Memo:
      return std::holds_alternative<std::string>(v) ? v : mismatch();
    case FieldType::Integer:
    case FieldType::AutoInc: {
      auto* i = std::get_if<std::int64_t>(&v);
      // Integer and AutoInc values must fit 32 bits even though they are stored as int64.
      if (!i || *i < INT32_MIN || *i > INT32_MAX) return mismatch();
      return v;
    }
    case FieldType::LargeInt:
      return std::holds_alternative<std::int64_t>(v) ? v : mismatch();
    case FieldType::Float:
      // An integer given to a Float field becomes a double.
      if (auto* i = std::get_if<std::int64_t>(&v)) return double(*i);
      return std::holds_alternative<double>(v) ? v : mismatch();
    case FieldType::Boolean:
      return std::holds_alternative<bool>(v) ? v : mismatch();
    case FieldType::Graphic:
      return std::holds_alternative<Bytes>(v) ? v : mismatch();
  }
  return mismatch();
}

TableResult MemTable::SetValue(std::string_view field, FieldValue value) {
  if (!Active()) return TableResult::NotActive;
  int col = FieldIndex(field);
  if (col < 0) return TableResult::NoField;
  if (fields_[col].type == FieldType::AutoInc) return TableResult::ReadOnlyField;
  bool autoEdit = false;
  if (state_ == TableState::Browse) {  // as a data-aware control does: edit on change
    // On an empty or wholly filtered table this fails with NoCurrentRow.
    TableResult r = Edit();
    if (r != TableResult::Ok) return r;
    autoEdit = true;
  }
  TableResult r;
  FieldValue v = Coerce(fields_[col], std::move(value), &r);
  if (r != TableResult::Ok) {
    // Only an edit that this call began is undone; an edit started earlier keeps its buffer.
    if (autoEdit) Cancel();
    return r;
  }
  buffer_[col] = std::move(v);
  return TableResult::Ok;
}

void MemTable::IndexAll(RowId id) {
  natural_->rows.insert(id);
  for (auto& i : indexes_) i->rows.insert(id);
}

void MemTable::UnindexAll(RowId id) {
  natural_->rows.erase(id);
  for (auto& i : indexes_) i->rows.erase(id);
}

TableResult MemTable::Post() {
  if (state_ == TableState::Insert) {
    for (std::size_t c = 0; c < fields_.size(); ++c)
      if (fields_[c].type == FieldType::AutoInc) buffer_[c] = nextAutoInc_;
    ++nextAutoInc_;
    // The new id is the slot count, so ids grow until EmptyTable or Close clears the slots, and
    // removed slots are not refilled.
    RowId id = rows_.size();
    rows_.emplace_back(std::move(buffer_));
    ++alive_;
    IndexAll(id);
    current_ = id;
  } else if (state_ == TableState::Edit) {
    RowId id = *current_;
    UnindexAll(id);  // the keys change: take the row out under its old keys
    rows_[id] = std::move(buffer_);
    IndexAll(id);
  } else {
    return TableResult::WrongState;
  }
  buffer_.clear();
  state_ = TableState::Browse;
  edge_ = Edge::None;
  // The posted row is current, and the cursor leaves any edge.
  Notify(Change::RowsChanged);
  return TableResult::Ok;
}

void MemTable::Cancel() {
  if (state_ == TableState::Insert || state_ == TableState::Edit) {
    buffer_.clear();
    state_ = TableState::Browse;
  }
}

TableResult MemTable::Delete() {
  if (!Active()) return TableResult::NotActive;
  // A pending insert or edit is discarded first.
  Cancel();
  if (!current_) return TableResult::NoCurrentRow;
  RowId id = *current_;
  auto& s = Order().rows;
  auto it = s.find(id);
  // The successor is found while `it` is still valid, before the row leaves the sets: the next
  // visible row, otherwise the previous one, otherwise none.
  std::optional<RowId> next = FirstPassing(std::next(it), s.end());
  if (!next) next = FirstPassing(std::make_reverse_iterator(it), s.rend());
  UnindexAll(id);
  // The slot stays, empty, so the other row ids keep their places.
  rows_[id].reset();
  --alive_;
  current_ = next;
  edge_ = Edge::None;
  Notify(Change::RowsChanged);
  return TableResult::Ok;
}

std::vector<MemTable::RowId> MemTable::VisibleRows() const {
  std::vector<RowId> out;
  if (!Active()) return out;
  out.reserve(alive_);
  for (RowId id : Order().rows)
    if (Passes(id)) out.push_back(id);
  return out;
}

int MemTable::AddListener(Listener listener) {
  // Listener ids start at 1 and only count up, so a stale id cannot remove a newer listener.
  int id = nextListener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void MemTable::RemoveListener(int id) {
  listeners_.erase(id);
}

void MemTable::Notify(Change c) {
  // Listeners are called in ascending id order, which is the order they were added.
  for (auto& [id, l] : listeners_) l(c);
}

}  // namespace lumora
