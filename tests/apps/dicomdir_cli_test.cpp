// lumora-tool dicomdir --all against dcmdump's view of the same DICOMDIR: the
// same studies, the same number of series, the same image files, all present.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::Run;

struct Seen {
  std::vector<std::string> studies;  // study instance UIDs
  std::size_t series = 0;
  std::vector<std::string> files;  // image files below the DICOMDIR's folder
};

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of(" \r") + 1);
  return s;
}

// dcmdump: the record type stands on each item line, the file ID on the
// comment line after it, the study UID among the STUDY record's elements.
Seen FromDcmdump(const fs::path& dicomdir) {
  auto r = Run("dcmdump -q " + test::Quote(dicomdir.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  Seen seen;
  std::istringstream in(r.out);
  std::string line, type;
  while (std::getline(in, line)) {
    if (auto p = line.find("\"Directory Record\" "); p != std::string::npos) {
      std::istringstream w(line.substr(p + 19));
      w >> type;
      if (type == "SERIES") ++seen.series;
    } else if (auto f = line.find("refFileID=\""); f != std::string::npos && type == "IMAGE") {
      std::string id = line.substr(f + 11);
      id.resize(id.find('"'));
      std::replace(id.begin(), id.end(), '\\', '/');
      seen.files.push_back((dicomdir.parent_path() / id).string());
    } else if (type == "STUDY" && line.find("(0020,000d)") != std::string::npos) {
      std::string uid = line.substr(line.find('[') + 1);
      seen.studies.push_back(uid.substr(0, uid.find(']')));
    }
  }
  return seen;
}

Seen FromTool(const fs::path& path, const std::string& options = "--all") {
  auto r = Run(test::Quote(test::ToolPath()) + " dicomdir " + test::Quote(path.string()) + " " +
               options);
  EXPECT_EQ(r.status, 0) << r.err;
  Seen seen;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    std::string last = Trim(line.substr(line.rfind('\t') + 1));
    if (line.rfind("STUDY\t", 0) == 0) seen.studies.push_back(last);
    if (line.rfind("SERIES\t", 0) == 0) ++seen.series;
    if (line.rfind("IMAGE\t", 0) == 0) seen.files.push_back(last);
  }
  return seen;
}

void ExpectSame(const fs::path& dicomdir, const fs::path& toolPath) {
  Seen want = FromDcmdump(dicomdir);
  Seen got = FromTool(toolPath);
  ASSERT_FALSE(want.files.empty());
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(got.studies), sorted(want.studies)) << dicomdir;
  EXPECT_EQ(got.series, want.series) << dicomdir;
  EXPECT_EQ(sorted(got.files), sorted(want.files)) << dicomdir;
  for (const auto& f : got.files) EXPECT_TRUE(fs::is_regular_file(f)) << f;
}

fs::path MakeTree(const test::TempDir& dir, const std::string& dcmmkdirOptions) {
  fs::path root = dir / "cd";
  auto r = Run("/usr/bin/python3 " +
               test::Quote((test::SourceDir() / "tests/apps/make_dicomdir_tree.py").string()) +
               " " + test::Quote(root.string()) + " && cd " + test::Quote(root.string()) +
               " && dcmmkdir +r " + dcmmkdirOptions + " --output-file DICOMDIR P0 P1 P2");
  EXPECT_EQ(r.status, 0) << r.err;
  return root / "DICOMDIR";
}

TEST(DicomdirCli, PydicomDicomdirsMatchDcmdump) {
  fs::path dir = test::PydicomDataDir() / "test_files/dicomdirtests";
  if (!fs::exists(dir / "DICOMDIR")) GTEST_SKIP() << "pydicom test files missing";
  // The plain one; its first records in reverse level order; in implicit VR; in
  // big endian; and one whose last record claims 24 bytes more than its sequence
  // holds (dcmdump reads that record up to the sequence's end, and so do we).
  for (const char* name : {"DICOMDIR", "DICOMDIR-reordered", "DICOMDIR-implicit", "DICOMDIR-bigEnd",
                           "DICOMDIR-nooffset"})
    ExpectSame(dir / name, dir / name);
}

TEST(DicomdirCli, DcmmkdirTreesMatchDcmdump) {
  for (const char* options : {"", "+X", "+X -Xs 128"}) {
    test::TempDir dir;
    fs::path dicomdir = MakeTree(dir, options);
    ExpectSame(dicomdir, dicomdir.parent_path());  // the folder finds its DICOMDIR
  }
}

// Offsets that lead outside the file: the records are read in file order and
// the listing is still complete.
TEST(DicomdirCli, UnusableOffsetsStillListEverything) {
  test::TempDir dir;
  fs::path dicomdir = MakeTree(dir, "");
  auto original = test::ReadBytes(dicomdir);
  auto bytes = original;
  for (std::uint16_t element : {0x1200, 0x1400, 0x1420}) {
    const std::uint8_t pattern[] = {
        4, 0, std::uint8_t(element), std::uint8_t(element >> 8), 'U', 'L', 4, 0};
    for (std::size_t i = 0; i + 12 <= bytes.size(); ++i) {
      std::uint32_t v;
      std::memcpy(&v, &bytes[i + 8], 4);
      if (std::memcmp(&bytes[i], pattern, 8) == 0 && v != 0) {
        v = 0x7FFFFF00;
        std::memcpy(&bytes[i + 8], &v, 4);
      }
    }
  }
  fs::path reference = dir / "reference";
  test::WriteBytes(reference, original);
  test::WriteBytes(dicomdir, bytes);
  Seen want = FromDcmdump(reference);
  Seen got = FromTool(dicomdir);
  EXPECT_EQ(got.studies, want.studies);
  EXPECT_EQ(got.series, want.series);
  EXPECT_EQ(got.files.size(), want.files.size());
}

TEST(DicomdirCli, FiltersAndUsage) {
  test::TempDir dir;
  fs::path dicomdir = MakeTree(dir, "");
  struct Case {
    std::string options;
    std::size_t studies;
  };
  const Case cases[] = {
      {"", 4},
      {"--patient-name KOV*", 2},
      {"--patient-id 222", 1},
      {"--date-from 20040101 --date-to 20041231", 2},
      {"--modalities 'CT\\MR'", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FromTool(dicomdir, c.options + " --no-icons").studies.size(), c.studies) << c.options;
  std::string tool = test::Quote(test::ToolPath());
  EXPECT_EQ(test::Run(tool + " dicomdir").status, 1);
  EXPECT_EQ(test::Run(tool + " dicomdir x --bogus").status, 1);
  EXPECT_EQ(test::Run(tool + " dicomdir " + test::Quote((dir / "none").string())).status, 2);
}

}  // namespace
}  // namespace lumora
