// Keywords made from the dictionary's names, as the query keys of
// lumora-tool find, move and get name them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dicom/Dictionary.h"

namespace lumora {
namespace {

struct KeywordCase {
  const char* keyword;
  std::uint16_t group, element;
};

TEST(DictionaryKeyword, KeywordsAndTagsGoBothWays) {
  const KeywordCase cases[] = {
      {"PatientName", 0x0010, 0x0010},         // possessive dropped
      {"PatientBirthDate", 0x0010, 0x0030},    // possessive in the middle
      {"QueryRetrieveLevel", 0x0008, 0x0052},  // slash
      {"ModalitiesInStudy", 0x0008, 0x0061},   // a small word capitalised
      {"NumberOfStudyRelatedInstances", 0x0020, 0x1208},
      {"SOPInstanceUID", 0x0008, 0x0018},  // capitals kept
      {"StudyDate", 0x0008, 0x0020},
      {"SeriesInstanceUID", 0x0020, 0x000E},
  };
  for (const KeywordCase& c : cases) {
    SCOPED_TRACE(c.keyword);
    const DictEntry* d = LookupKeyword(c.keyword);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->group, c.group);
    EXPECT_EQ(d->element, c.element);
    EXPECT_EQ(KeywordOf(*LookupTag(c.group, c.element)), c.keyword);
  }
  // Letters compared without case; nothing for unknown words or the retired rows.
  ASSERT_NE(LookupKeyword("patientname"), nullptr);
  EXPECT_EQ(LookupKeyword("patientname")->element, 0x0010);
  EXPECT_EQ(LookupKeyword("NoSuchKeyword"), nullptr);
  EXPECT_EQ(LookupKeyword("retired"), nullptr);
  EXPECT_EQ(LookupKeyword(""), nullptr);
}

}  // namespace
}  // namespace lumora
