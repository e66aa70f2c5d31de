// Column definitions of the DICOMDIR lists: the built-in defaults by file name,
// a definition file read as written, and the availability column.
#include <gtest/gtest.h>

#include <fstream>

#include "net/QueryDefinitions.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

TEST(QueryDefinitions, DefaultsAreChosenByTheFileName) {
  test::TempDir dir;  // no such files there: every level falls back to its defaults
  struct Case {
    const char* file;
    int items;
    std::uint16_t group0, element0;
    const char* title0;
  } cases[] = {
      {kStudyQueryFile, 9, 0x0008, 0x0050, "Naplószám"},
      {kSeriesQueryFile, 4, 0x0020, 0x0011, "Sorozat ID"},
      {kImageQueryFile, 6, 0x0028, 0x0010, "Sor"},
      {"other.ini", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    TDirQueryIni q(dir / c.file);
    ASSERT_EQ(q.ItemCount(), c.items) << c.file;
    EXPECT_EQ(q.VisibleCount(), c.items) << c.file;
    EXPECT_EQ(q.AvailabilityColumn(), -1) << c.file;
    if (c.items == 0) continue;
    EXPECT_EQ(q.ItemGroup(0), c.group0) << c.file;
    EXPECT_EQ(q.ItemElement(0), c.element0) << c.file;
    EXPECT_EQ(q.ItemDescription(0), c.title0) << c.file;
  }
  // The study list shows the patient ID first: item 2 has column 0.
  TDirQueryIni study(dir / kStudyQueryFile);
  EXPECT_EQ(study.VisibleInColumnOrder().front(), 2);
}

TEST(QueryDefinitions, FileDefinesItemsHiddenColumnsAndAvailability) {
  test::TempDir dir;
  std::ofstream(dir / kStudyQueryFile)
      << "[query]\nitems=3\n"
         "[Item0]\nGroup=16\nElement=16\nWidth=120\nIndex=1\n"
         "Description=Name\n"
         "[ITEM1]\nGroup=8\nElement=86\nIndex=0\nDescription=Avail\n"
         "[Item2]\nGroup=8\nElement=32\nType=2\nIndex=-1\n";
  TDirQueryIni q(dir / kStudyQueryFile);
  ASSERT_EQ(q.ItemCount(), 3);  // the file's items replace the defaults
  EXPECT_EQ(q.VisibleCount(), 2);
  EXPECT_EQ(q.ItemGroup(0), 0x0010);
  EXPECT_EQ(q.ItemElement(0), 0x0010);
  EXPECT_EQ(q.ItemWidth(0), 120);
  EXPECT_EQ(q.ItemDescription(2), "dummy");  // no description given
  EXPECT_EQ(q.ItemColumn(2), -1);
  EXPECT_EQ(q.AvailabilityColumn(), 0);  // (0008,0056) sits in column 0
  EXPECT_EQ(q.VisibleInColumnOrder(), (std::vector<int>{1, 0}));
}

}  // namespace
}  // namespace lumora
