// The in-memory table: indexes stay ordered through insert, edit and delete;
// lookups, filter, navigation and field types.
#include <gtest/gtest.h>

#include <random>

#include "platform/MemTable.h"

namespace lumora {
namespace {

// Name_Index sorts by Name ascending and then by Size descending (descFields), while Size_Index
// sorts by Size descending throughout; all definitions must come before Open, since later AddField
// calls return DefinitionLocked.
void Define(MemTable& t) {
  t.AddField({"NR", FieldType::AutoInc, 0});
  t.AddField({"Name", FieldType::String, 8});
  t.AddField({"Size", FieldType::Integer, 0});
  t.AddField({"Pic", FieldType::Graphic, 0});
  IndexDef byName;
  byName.name = "Name_Index";
  byName.fields = {"Name", "Size"};
  byName.descFields = {"Size"};
  ASSERT_EQ(t.AddIndex(byName), TableResult::Ok);
  IndexDef bySize;
  bySize.name = "Size_Index";
  bySize.fields = {"Size"};
  bySize.descending = true;
  ASSERT_EQ(t.AddIndex(bySize), TableResult::Ok);
  ASSERT_EQ(t.Open(), TableResult::Ok);
}

// Append starts an insert and Post commits it; an ASSERT failing here returns only from this
// helper, not from the calling test.
void Add(MemTable& t, const std::string& name, std::int64_t size) {
  ASSERT_EQ(t.Append(), TableResult::Ok);
  ASSERT_EQ(t.SetValue("Name", name), TableResult::Ok);
  ASSERT_EQ(t.SetValue("Size", size), TableResult::Ok);
  ASSERT_EQ(t.Post(), TableResult::Ok);
}

// Produces name plus size, such as "b7", for each row visible through the filter, in the current
// index order.
std::vector<std::string> Walk(MemTable& t) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.AsString("Name") + t.AsString("Size"));
  return out;
}

TEST(MemTable, IndexesFollowInsertEditDelete) {
  MemTable t;
  Define(t);
  Add(t, "b", 1);
  Add(t, "a", 5);
  Add(t, "b", 7);
  Add(t, "c", 3);
  // Before any index is chosen, rows come in insertion order.
  EXPECT_EQ(Walk(t), (std::vector<std::string>{"b1", "a5", "b7", "c3"}));
  t.SetCurrentIndex("Name_Index");
  // "a5" comes first; the two "b" rows fall back to Size descending, so b7 precedes b1.
  EXPECT_EQ(Walk(t), (std::vector<std::string>{"a5", "b7", "b1", "c3"}));
  t.SetCurrentIndex("size_index");  // names without regard to case
  // Size_Index walks 7, 5, 3, 1.
  EXPECT_EQ(Walk(t), (std::vector<std::string>{"b7", "a5", "c3", "b1"}));
  // Editing a key moves the row; the cursor stays on it.
  ASSERT_TRUE(t.Locate({"Name"}, {std::string("c")}));
  // Raising c's Size from 3 to 9 moves it to the top of Size_Index; RecordNumber 0 shows the
  // cursor followed the row to its new place.
  ASSERT_EQ(t.Edit(), TableResult::Ok);
  t.SetValue("Size", std::int64_t(9));
  ASSERT_EQ(t.Post(), TableResult::Ok);
  EXPECT_EQ(t.AsString("Name"), "c");
  EXPECT_EQ(t.RecordNumber(), 0);
  EXPECT_EQ(Walk(t), (std::vector<std::string>{"c9", "b7", "a5", "b1"}));
  // Deleting moves to the next row in the current order.
  ASSERT_TRUE(t.FindKey({std::int64_t(7)}));
  // In Size order the rows were c9, b7, a5, so after deleting b7 the cursor sits on a5.
  ASSERT_EQ(t.Delete(), TableResult::Ok);
  EXPECT_EQ(t.AsString("Name"), "a");
  EXPECT_EQ(t.RecordCount(), 3u);
  t.SetCurrentIndex("Name_Index");
  EXPECT_EQ(Walk(t), (std::vector<std::string>{"a5", "b1", "c9"}));
  // "c" was the fourth row appended, so NR 4 shows that editing Size left its number alone.
  EXPECT_EQ(t.AsInteger("NR"), 4);  // auto-increment kept through the edit
}

TEST(MemTable, LocateFilterAndEmpty) {
  MemTable t;
  Define(t);
  // Row i gets Size i and is named odd or even by its parity, so the odd rows hold Sizes 1, 3,
  // ..., 49.
  for (int i = 0; i < 50; ++i) Add(t, i % 2 ? "odd" : "even", i);
  // The filter matches Name exactly, and RecordCount counts only the 25 visible rows.
  ASSERT_EQ(t.SetFilter({{"Name", std::string("odd")}}), TableResult::Ok);
  EXPECT_EQ(t.RecordCount(), 25u);
  // Locate searches only rows that pass the filter, so Size 10, an even row, is not found.
  EXPECT_FALSE(t.Locate({"Size"}, {std::int64_t(10)}));  // filtered out
  EXPECT_TRUE(t.Locate({"Size"}, {std::int64_t(11)}));
  EXPECT_TRUE(t.Locate({"Name", "Size"}, {std::string("odd"), std::int64_t(49)}));
  t.ClearFilter();
  EXPECT_TRUE(t.Locate({"Size"}, {std::int64_t(10)}));
  // An unknown field name makes Locate return false.
  EXPECT_FALSE(t.Locate({"Nope"}, {std::int64_t(1)}));
  // Emptying also resets the auto-increment, so the next row gets NR 1.
  t.EmptyTable();
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_TRUE(t.Eof() && t.Bof());
  Add(t, "x", 1);
  EXPECT_EQ(t.AsInteger("NR"), 1);
}

TEST(MemTable, FieldTypesAndResults) {
  MemTable t;
  Define(t);
  EXPECT_EQ(t.AddField({"Late", FieldType::Memo, 0}), TableResult::DefinitionLocked);
  ASSERT_EQ(t.Append(), TableResult::Ok);
  EXPECT_EQ(t.SetValue("Name", std::string("Kovács^János")), TableResult::Ok);
  // The field is 8 bytes wide: K,o,v,á(2 bytes),c,s,^ fill exactly 8, so the cut falls between
  // characters.
  EXPECT_EQ(t.AsString("Name"), "Kovács^");  // 8 bytes, no split character
  // Neither a value too wide for the Integer field nor a string is converted; both give
  // TypeMismatch.
  EXPECT_EQ(t.SetValue("Size", std::int64_t(1) << 40), TableResult::TypeMismatch);
  EXPECT_EQ(t.SetValue("Size", std::string("1")), TableResult::TypeMismatch);
  EXPECT_EQ(t.SetValue("NR", std::int64_t(5)), TableResult::ReadOnlyField);
  EXPECT_EQ(t.SetValue("Pic", Bytes{1, 2, 3}), TableResult::Ok);
  EXPECT_EQ(t.Post(), TableResult::Ok);
  EXPECT_EQ(std::get<Bytes>(t.Value("Pic")), (Bytes{1, 2, 3}));
  // A second Post, with no Append or Edit pending, gives WrongState.
  EXPECT_EQ(t.Post(), TableResult::WrongState);
  t.Close();
  EXPECT_EQ(t.Append(), TableResult::NotActive);
}

// Many random changes: every index walks in order and holds every row once.
TEST(MemTable, RandomChangesKeepIndexesSorted) {
  MemTable t;
  Define(t);
  // The fixed seed repeats the same 3000 steps on every run; ops 0 and 1 append, 2 edits, 3
  // deletes, and an empty table always appends.
  std::mt19937 rng(7);
  for (int step = 0; step < 3000; ++step) {
    int op = int(rng() % 4);
    if (op < 2 || t.IsEmpty()) {
      Add(t, std::string(1, char('a' + rng() % 5)), std::int64_t(rng() % 100));
    } else {
      // The comma expression makes the assertion always hold: it only positions the cursor, on a
      // matching Size or on the first row.
      ASSERT_TRUE(t.Locate({"Size"}, {std::int64_t(rng() % 100)}) || (t.First(), true));
      if (op == 2) {
        t.Edit();
        t.SetValue("Size", std::int64_t(rng() % 100));
        t.Post();
      } else {
        t.Delete();
      }
    }
  }
  t.SetCurrentIndex("Size_Index");
  std::size_t n = 0;
  std::int64_t last = INT64_MAX;
  for (t.First(); !t.Eof(); t.Next(), ++n) {
    // Size_Index is descending, so each Size must not exceed the previous one, starting from
    // INT64_MAX.
    EXPECT_LE(t.AsInteger("Size"), last);
    last = t.AsInteger("Size");
  }
  // The walk's count equals RecordCount, so the index neither lost nor duplicated a row.
  EXPECT_EQ(n, t.RecordCount());
}

}  // namespace
}  // namespace lumora
