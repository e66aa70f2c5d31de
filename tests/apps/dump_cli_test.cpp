// lumora-tool dump as a user meets it: the JSON model equals dcmtk's dcm2json,
// and bad input gets a message naming the file and exit status 2.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace lumora {
namespace {

using test::Quote;
using test::ToolPath;

TEST(DumpCli, JsonEqualsDcm2json) {
  // Skipped without pydicom's data or without dcm2json; a single missing file below fails instead.
  if (test::PydicomDataDir().empty() || !test::HaveProgram("dcm2json")) GTEST_SKIP();
  // Files dcm2json itself turns into valid UTF-8 JSON: several character sets,
  // nested sequences, a UN sequence, implicit and explicit VR.
  const char* names[] = {"CT_small.dcm",
                         "MR_small.dcm",
                         "test-SR.dcm",
                         "rtplan.dcm",
                         "rtstruct.dcm",
                         "UN_sequence.dcm",
                         "rtdose.dcm",
                         "MR_small_implicit.dcm",
                         "chrArab.dcm",
                         "chrFrenMulti.dcm",
                         "chrGerm.dcm",
                         "chrGreek.dcm",
                         "chrRuss.dcm",
                         "chrHbrw.dcm",
                         "chrI2.dcm",
                         "chrKoreanMulti.dcm",
                         "chrX1.dcm",
                         "chrX2.dcm",
                         "empty_charset_LEI.dcm"};
  // Names are gathered into one argument string, each quoted and led by a space, so the script
  // gets all the files in one run.
  std::string files;
  for (const char* n : names) {
    // An empty path means the file is absent; the ASSERT stops the test at the first such file.
    auto p = test::PydicomFile(n);
    ASSERT_FALSE(p.empty()) << n;
    files += " " + Quote(p.string());
  }
  auto script = test::SourceDir() / "tests/apps/compare_dump_json.py";
  // The comparison is left to the script; the test only checks its status and prints its output on
  // failure.
  auto res =
      test::Run("/usr/bin/python3 " + Quote(script.string()) + " " + Quote(ToolPath()) + files);
  EXPECT_EQ(res.status, 0) << res.out << res.err;
}

TEST(DumpCli, TextListsNestedItemsWithNames) {
  auto sr = test::PydicomFile("CT_small.dcm");
  if (sr.empty()) GTEST_SKIP();
  // Without options, dump prints text rather than JSON.
  auto res = test::Run(Quote(ToolPath()) + " dump " + Quote(sr.string()));
  ASSERT_EQ(res.status, 0);
  // Each expected line pairs the tag, the VR, the value in brackets, the length after # and the
  // element's name.
  EXPECT_NE(res.out.find("(0010,0010) PN [CompressedSamples^CT1] # 22 Patient's Name"),
            std::string::npos);
  EXPECT_NE(res.out.find("(0010,1002) SQ (sequence #=2)"), std::string::npos);
  // Four spaces of indent place this element inside the sequence's items.
  EXPECT_NE(res.out.find("    (0010,0020) LO [ABCD1234] # 8 Patient ID"), std::string::npos);
}

TEST(DumpCli, BadInputNamesTheFileAndExitsWith2) {
  test::TempDir dir;
  test::WriteBytes(dir / "empty.dcm", {});
  test::WriteBytes(dir / "text.txt", {'n', 'o', 't', ' ', 'D', 'I', 'C', 'O', 'M', '\n'});
  std::vector<std::uint8_t> truncated;
  if (auto ct = test::PydicomFile("CT_small.dcm"); !ct.empty()) {
    truncated = test::ReadBytes(ct);
    // Half of the CT file, cut inside its data, is the damaged case.
    truncated.resize(truncated.size() / 2);
  }
  test::WriteBytes(dir / "half.dcm", truncated);
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {(dir / "empty.dcm").string(), "not a DICOM file"},
      {(dir / "text.txt").string(), "not a DICOM file"},
      {(dir / "half.dcm").string(), "damaged"},
      {(dir / "missing.dcm").string(), "cannot read file"},
  };
  // Every bad input exits with 2, and stderr must name both the cause and the path.
  for (const Case& c : cases) {
    auto res = test::Run(Quote(ToolPath()) + " dump " + Quote(c.file));
    EXPECT_EQ(res.status, 2) << c.file;
    EXPECT_NE(res.err.find(c.message), std::string::npos) << res.err;
    EXPECT_NE(res.err.find(c.file), std::string::npos) << res.err;
  }
  {
    const std::string unknown = test::UnknownSyntaxFile(dir.path()).string();
    // An empty path means the file could not be made.
    ASSERT_FALSE(unknown.empty());
    auto res = test::Run(Quote(ToolPath()) + " dump " + Quote(unknown));
    EXPECT_EQ(res.status, 2);
    // The exact message is checked here: syntax UID, colon, path and a single newline.
    EXPECT_EQ(res.err, std::string("unsupported transfer syntax ") + test::kUnknownSyntax + ": " +
                           unknown + "\n");
  }
  // Usage errors (no file, an unknown option, an unknown command) exit with 1, unlike the 2 for
  // bad input.
  EXPECT_EQ(test::Run(Quote(ToolPath()) + " dump").status, 1);
  EXPECT_EQ(test::Run(Quote(ToolPath()) + " dump --bogus x").status, 1);
  EXPECT_EQ(test::Run(Quote(ToolPath()) + " nosuchcommand").status, 1);
}

}  // namespace
}  // namespace lumora
