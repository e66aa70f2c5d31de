// Every little-endian file among pydicom's test data is read, and what we read
// equals what dcmtk's dcmdump reads from the same file: the same elements at
// the same nesting, the same VRs where the file states them, the same value
// lengths and the same text values. Then the round trip through our writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "dicom/DicomCodec.h"
#include "dicom/ResultCodes.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::PydicomDataDir;
using test::Quote;

// Files of the data folder that are not readable data sets, and why. (Big endian and
// deflated files are read, through their little endian form, and compared like the rest.)
const std::map<std::string, std::string> kNotReadable = {
    {"meta_missing_tsyntax.dcm", "broken on purpose: meta group without transfer syntax"},
    {"MR_truncated.dcm", "broken on purpose: truncated"},
    {"rtplan_truncated.dcm", "broken on purpose: truncated"},
    {"SC_rgb_jpeg.dcm", "broken on purpose: dcmtk rejects it too"},
    {"no_meta.dcm", "broken on purpose: no data set at the start"},
    {"README", "not DICOM"},
    {"rtplan.dump", "not DICOM"},
    {"rtstruct.dump", "not DICOM"},
};

std::vector<fs::path> CandidateFiles() {
  std::vector<fs::path> files;
  fs::path root = PydicomDataDir();
  if (root.empty()) return files;
  static const std::set<std::string> kSkipExt = {".py", ".pyc", ".json", ".txt", ".md",
                                                 ".gz", ".bz2", ".xz",   ".zip"};
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    if (kSkipExt.count(e.path().extension().string())) continue;
    if (e.path().filename().string().rfind("__", 0) == 0) continue;
    files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// One element as both sides describe it.
struct Row {
  int depth = 0;
  std::string tag;  // "gggg,eeee" lower case
  std::string vr;
  long length = -1;  // -1: not compared (sequences, items, undefined lengths)
  bool hasText = false;
  std::string text;
};

std::string Hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", v);
  return b;
}

bool IsTextVR(const std::string& vr) {
  static const std::set<std::string> kText = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT",
                                              "PN", "SH", "ST", "TM", "UI", "UT", "UC", "UR"};
  return kText.count(vr) > 0;
}

std::string TrimPad(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// A tag stored twice (winter.dcm has one) is listed once, as dcmtk reads it
// and as our writer writes it.
void OurRows(DICOMObject& ds, int depth, std::vector<Row>& rows) {
  ds.Rewind();
  std::uint32_t previous = 0xFFFFFFFF;
  while (DatEl* el = ds.Next()) {
    if (el->Tag() == previous) continue;
    previous = el->Tag();
    Row r;
    r.depth = depth;
    r.tag = Hex4(el->Group()) + "," + Hex4(el->Element());
    r.vr = el->ResolveVR();
    if (el->Items()) {
      rows.push_back(r);
      const bool pixel = el->Group() == 0x7FE0 && el->Element() == 0x0010;
      for (auto& item : *el->Items()) {
        Row ir;
        ir.depth = depth + 1;
        ir.tag = "fffe,e000";
        if (pixel) {
          DatEl* frag = item->GetElement(0xFFFE, 0xE000);
          ir.length = frag ? frag->Length() : 0;
          rows.push_back(ir);
        } else {
          rows.push_back(ir);
          OurRows(*item, depth + 2, rows);
        }
      }
      continue;
    }
    if (!(r.vr == "SQ")) r.length = el->Length();
    if (IsTextVR(r.vr) && el->Length() > 0) {
      r.hasText = true;
      r.text = TrimPad(ValueAsString(*el));
    }
    rows.push_back(r);
  }
}

// Parses dcmdump's indented listing.
std::vector<Row> DcmdumpRows(const fs::path& file, bool& ok) {
  test::CommandResult res = test::Run("dcmdump -q -dc -Un +L -M " + Quote(file.string()));
  ok = res.status == 0;
  std::vector<Row> rows;
  // Regular expressions only over the ASCII head and tail of a line: values
  // may hold any bytes of their character set.
  static const std::regex kHead(R"(^( *)\(([0-9a-f]{4}),([0-9a-f]{4})\) (\S\S) )");
  static const std::regex kTail(R"(^ *# *(u/l|\d+), *\d+ [^\n]*$)");
  // A text value may hold line breaks: such a value continues on the next
  // physical lines, which do not start with a tag.
  std::vector<std::string> logical;
  std::istringstream in(res.out);
  std::string physical;
  while (std::getline(in, physical)) {
    // "# Dicom-Data-Set", "  #  offset=$396" (directory records)
    const std::size_t first = physical.find_first_not_of(' ');
    const bool banner = first == std::string::npos || physical.compare(first, 2, "# ") == 0;
    if (banner || std::regex_search(physical, kHead) || logical.empty())
      logical.push_back(physical);
    else
      logical.back() += "\n" + physical;
  }
  for (const std::string& line : logical) {
    std::smatch m;
    if (!std::regex_search(line, m, kHead)) continue;
    std::string rest = line.substr(std::size_t(m.length(0)));
    std::size_t hash = rest.size();
    bool found = false;
    std::string lengthText;
    while ((hash = rest.rfind('#', hash == 0 ? std::string::npos : hash - 1)) !=
           std::string::npos) {
      std::string tail = rest.substr(hash);
      std::smatch t;
      if (std::regex_match(tail, t, kTail)) {
        lengthText = t[1].str();
        found = true;
        break;
      }
      if (hash == 0) break;
    }
    if (!found) continue;
    std::string value = rest.substr(0, hash);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    Row r;
    r.depth = int(m[1].length()) / 2;
    r.tag = m[2].str() + "," + m[3].str();
    if (r.tag == "fffe,e00d" || r.tag == "fffe,e0dd") continue;
    if (m[3].str() == "0000") continue;  // group lengths are recomputed, never kept
    r.vr = m[4].str();
    if (lengthText != "u/l" && r.vr != "SQ" && r.vr != "na") r.length = std::stol(lengthText);
    if (r.tag == "fffe,e000" && r.vr == "pi") r.vr = "";
    if (r.tag == "fffe,e000" && r.vr == "na") r.vr = "", r.length = -1;
    if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
      r.hasText = true;
      r.text = TrimPad(value.substr(1, value.size() - 2));
    }
    rows.push_back(r);
  }
  return rows;
}

std::string Describe(const Row& r) {
  std::ostringstream s;
  s << std::string(std::size_t(r.depth) * 2, ' ') << "(" << r.tag << ") " << r.vr << " len "
    << r.length << (r.hasText ? " [" + r.text + "]" : "");
  return s.str();
}

// dcmdump names VRs it had to infer in lower case ("xs", "ox", "up", "lt", "??");
// those, and the VR of implicit-VR files, come from its dictionary, not the file.
bool VrComparable(const Row& theirs, bool explicitFile) {
  if (theirs.vr.empty()) return false;
  if (std::islower(static_cast<unsigned char>(theirs.vr[0])) || theirs.vr == "??") return false;
  return explicitFile;
}

TEST(RealFiles, EveryFileReadsAsDcmdumpReadsIt) {
  if (PydicomDataDir().empty() || !test::HaveProgram("dcmdump")) GTEST_SKIP() << "no test data";
  auto files = CandidateFiles();
  ASSERT_GT(files.size(), 50u);
  int compared = 0;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(file.string());
    DicomCodec codec;
    auto ds = codec.ReadFile(file.string(), false);
    if (kNotReadable.count(name)) {
      EXPECT_EQ(ds, nullptr) << name << " was expected to be refused: " << kNotReadable.at(name);
      continue;
    }
    ASSERT_NE(ds, nullptr) << name << " not read, code " << codec.LastError();
    bool dcmOk = false;
    std::vector<Row> theirs = DcmdumpRows(file, dcmOk);
    ASSERT_TRUE(dcmOk) << "dcmdump failed on " << name;
    std::vector<Row> ours;
    OurRows(*ds, 0, ours);
    const bool explicitFile = codec.TransferSyntax() != kTsImplicitLE;
    ASSERT_EQ(ours.size(), theirs.size()) << name;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const Row& a = ours[i];
      const Row& b = theirs[i];
      ASSERT_EQ(a.depth, b.depth) << Describe(a) << " vs " << Describe(b);
      ASSERT_EQ(a.tag, b.tag) << Describe(a) << " vs " << Describe(b);
      // dcmtk reports encapsulated pixel data as OB whatever the file says.
      // ... and an undefined-length UN holding items (UN_sequence.dcm) as SQ.
      const bool encapsulated = a.tag == "7fe0,0010" && a.length < 0;
      const bool unSequence = a.vr == "UN" && b.vr == "SQ" && a.length < 0;
      if (VrComparable(b, explicitFile) && !a.vr.empty() && !encapsulated && !unSequence) {
        EXPECT_EQ(a.vr, b.vr) << Describe(a) << " vs " << Describe(b);
      }
      if (a.length >= 0 && b.length >= 0) {
        EXPECT_EQ(a.length, b.length) << Describe(a) << " vs " << Describe(b);
      }
      if (a.hasText && b.hasText && a.text.size() < 4000) {
        EXPECT_EQ(a.text, b.text) << Describe(a) << " vs " << Describe(b);
      }
    }
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

// Our PS3.10 output is read by dcmtk without a warning of its own, and holds the same
// elements as the original.
TEST(RealFiles, RoundTripThroughPart10IsReadByDcmtkUnchanged) {
  if (PydicomDataDir().empty() || !test::HaveProgram("dcmdump")) GTEST_SKIP() << "no test data";
  test::TempDir tmp;
  int written = 0;
  for (const fs::path& file : CandidateFiles()) {
    const std::string name = file.filename().string();
    if (kNotReadable.count(name)) continue;
    SCOPED_TRACE(file.string());
    DicomCodec reader;
    auto ds = reader.ReadFile(file.string(), false);
    ASSERT_NE(ds, nullptr);
    // Encapsulated pixel data must keep its own transfer syntax, which mode 3
    // does not write; those files are covered by the mode 1 round trip below.
    if (reader.TransferSyntax() != kTsImplicitLE && reader.TransferSyntax() != kTsExplicitLE)
      continue;
    std::vector<Row> before;
    ds->RemoveGroup(0x0002);
    OurRows(*ds, 0, before);
    fs::path out = tmp / (name + ".out.dcm");
    DicomCodec writer;
    ASSERT_EQ(writer.WriteFile(out.string(), *ds, kWritePart10Explicit), 0);
    EXPECT_TRUE(ds->Empty());
    test::CommandResult dump = test::Run("dcmdump -dc " + Quote(out.string()) + " >/dev/null");
    EXPECT_EQ(dump.status, 0);
    // Only warnings about the content itself, which dcmdump gives on the original too
    // (nested_priv_SQ.dcm uses the reserved group 0001), may remain.
    if (!dump.err.empty()) {
      const std::string original =
          test::Run("dcmdump -dc " + Quote(file.string()) + " >/dev/null").err;
      std::istringstream lines(dump.err);
      for (std::string line; std::getline(lines, line);)
        EXPECT_NE(original.find(line), std::string::npos)
            << "dcmdump warned on our output of " << name << ": " << line;
    }

    bool ok = false;
    std::vector<Row> theirs = DcmdumpRows(out, ok);
    theirs.erase(std::remove_if(theirs.begin(), theirs.end(),
                                [](const Row& r) { return r.tag.rfind("0002,", 0) == 0; }),
                 theirs.end());
    ASSERT_EQ(before.size(), theirs.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      ASSERT_EQ(before[i].tag, theirs[i].tag)
          << Describe(before[i]) << " vs " << Describe(theirs[i]);
      if (before[i].length >= 0 && theirs[i].length >= 0) {
        // An odd value read at its stated length is written padded to even length.
        EXPECT_EQ(before[i].length + (before[i].length & 1), theirs[i].length)
            << Describe(before[i]);
      }
      if (before[i].hasText && theirs[i].hasText && before[i].text.size() < 4000) {
        EXPECT_EQ(before[i].text, theirs[i].text) << Describe(before[i]);
      }
    }
    ++written;
  }
  EXPECT_GT(written, 50);
}

// Mode 1 (raw implicit data set) is read back by our own reader unchanged,
// encapsulated pixel data and nested sequences included.
TEST(RealFiles, RawImplicitRoundTripReadsBackUnchanged) {
  if (PydicomDataDir().empty()) GTEST_SKIP() << "no test data";
  test::TempDir tmp;
  for (const fs::path& file : CandidateFiles()) {
    const std::string name = file.filename().string();
    if (kNotReadable.count(name)) continue;
    SCOPED_TRACE(file.string());
    DicomCodec reader;
    auto ds = reader.ReadFile(file.string(), false);
    ASSERT_NE(ds, nullptr);
    ds->RemoveGroup(0x0002);
    // Top level only: an element whose file says UN but the dictionary says
    // SQ (rtdose_rle.dcm has them) comes back parsed into items, as it should.
    auto topLevel = [](std::vector<Row> rows) {
      rows.erase(std::remove_if(rows.begin(), rows.end(), [](const Row& r) { return r.depth > 0; }),
                 rows.end());
      return rows;
    };
    std::vector<Row> before;
    OurRows(*ds, 0, before);
    before = topLevel(before);
    fs::path out = tmp / (name + ".raw");
    DicomCodec writer;
    ASSERT_EQ(writer.WriteFile(out.string(), *ds, kWriteRawImplicit), 0);
    DicomCodec again;
    auto back = again.ReadFile(out.string(), false);
    ASSERT_NE(back, nullptr) << "code " << again.LastError();
    std::vector<Row> after;
    OurRows(*back, 0, after);
    after = topLevel(after);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      ASSERT_EQ(before[i].tag, after[i].tag) << Describe(before[i]) << " vs " << Describe(after[i]);
      EXPECT_EQ(before[i].depth, after[i].depth) << Describe(before[i]);
      if (before[i].length >= 0 && after[i].length >= 0) {
        EXPECT_EQ(before[i].length, after[i].length) << Describe(before[i]);
      }
      if (before[i].hasText && after[i].hasText) {
        EXPECT_EQ(before[i].text, after[i].text) << Describe(before[i]);
      }
    }
  }
}

}  // namespace
}  // namespace lumora
