// The item-view adapter of MemTable: rows in the current index order through
// the filter, chosen columns with captions, and following the table's changes.
#include <gtest/gtest.h>

#include "platform/qt/MemTableModel.h"

namespace lumora {
namespace {

TEST(MemTableModel, ShowsRowsInIndexOrderAndFollowsChanges) {
  MemTable t;
  t.AddField({"Name", FieldType::String, 16});
  t.AddField({"Size", FieldType::Integer, 0});
  IndexDef bySize;
  bySize.name = "Size_Index";
  bySize.fields = {"Size"};
  bySize.descending = true;
  ASSERT_EQ(t.AddIndex(bySize), TableResult::Ok);
  ASSERT_EQ(t.Open(), TableResult::Ok);
  auto add = [&](const char* name, std::int64_t size) {
    ASSERT_EQ(t.Append(), TableResult::Ok);
    ASSERT_EQ(t.SetValue("Name", std::string(name)), TableResult::Ok);
    ASSERT_EQ(t.SetValue("Size", size), TableResult::Ok);
    ASSERT_EQ(t.Post(), TableResult::Ok);
  };
  add("small", 1);
  add("large", 30);

  MemTableModel model(&t);
  model.SetColumns({{"Name", "Név", 80}, {"Size", "Méret", 40}});
  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QString("Név"));
  auto cell = [&](int row, int col) { return model.data(model.index(row, col)).toString(); };
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(cell(0, 0), "small");  // no index chosen yet: insertion order

  ASSERT_EQ(t.SetCurrentIndex("Size_Index"), TableResult::Ok);
  EXPECT_EQ(cell(0, 0), "large");  // descending by size
  EXPECT_EQ(cell(0, 1), "30");

  add("middle", 10);  // a new row appears where the index puts it
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(cell(1, 0), "middle");

  ASSERT_EQ(t.SetFilter({{"Name", FieldValue(std::string("small"))}}), TableResult::Ok);
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(cell(0, 0), "small");
  t.ClearFilter();
  EXPECT_EQ(model.rowCount(), 3);
}

}  // namespace
}  // namespace lumora
