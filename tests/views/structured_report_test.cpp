// Structured reports: the reader against dcmtk's dsrdump on pydicom's SR and on reports that
// xml2dsr makes from XML written here (every value type, nesting, observers, predecessors),
// the rendering rules of the report text, damaged reports, and `lumora-tool report`.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/DicomCodec.h"
#include "image/DibDcm.h"
#include "support/TestSupport.h"
#include "views/StructuredReport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// ---- XML for xml2dsr ----

std::string ConceptXml(const std::string& code, const std::string& meaning) {
  return "<concept><value>" + code + "</value><scheme><designator>99LUM</designator></scheme>" +
         "<meaning>" + meaning + "</meaning></concept>";
}
// One content item: relationship, concept name, children, then the value part.
std::string Item(const std::string& tag, const std::string& rel, const std::string& conceptName,
                 const std::string& value, const std::string& children = "",
                 const std::string& attrs = "") {
  return "<" + tag + attrs + ">" + (rel.empty() ? "" : "<relationship>" + rel + "</relationship>") +
         conceptName + children + value + "</" + tag + ">";
}
std::string Value(const std::string& v) {
  return "<value>" + v + "</value>";
}
std::string Ref(const std::string& sopClass, const std::string& uid,
                const std::string& extra = "") {
  return "<value><sopclass uid=\"" + sopClass + "\"/><instance uid=\"" + uid + "\"/>" + extra +
         "</value>";
}

constexpr const char* kCt = "1.2.840.10008.5.1.4.1.1.2";
constexpr const char* kMr = "1.2.840.10008.5.1.4.1.1.4";

struct ReportKind {
  const char* type;
  const char* sopClass;
};
constexpr ReportKind kBasic{"Basic Text SR", "1.2.840.10008.5.1.4.1.1.88.11"};
constexpr ReportKind kEnhanced{"Enhanced SR", "1.2.840.10008.5.1.4.1.1.88.22"};
constexpr ReportKind kComprehensive{"Comprehensive SR", "1.2.840.10008.5.1.4.1.1.88.33"};

std::string Document(const ReportKind& kind, const std::string& content,
                     const std::string& documentHead =
                         "<completion flag=\"PARTIAL\"/>"
                         "<verification flag=\"UNVERIFIED\"/>") {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report type=\"") + kind.type +
         "\"><sopclass uid=\"" + kind.sopClass + "\"/><charset>ISO_IR 192</charset>" +
         "<modality>SR</modality><patient><name><first>Anna</first><last>Kovács</last></name>"
         "<id>123456789</id><birthday><date>1960-05-04</date></birthday></patient>"
         "<study uid=\"1.2.3.100\"><description>Chest</description></study>"
         "<series uid=\"1.2.3.101\"><number>1</number></series>"
         "<instance uid=\"1.2.3.102." +
         std::to_string(kind.sopClass[28]) + "\"><number>1</number></instance><document>" +
         documentHead + "<content><date>2024-01-02</date><time>10:11:12</time>" + content +
         "</content></document></report>\n";
}

// Items every kind of report may hold: text, code, dates and times, a person, a UID, an
// image and a nested container.
std::string BasicItems() {
  return Item("text", "CONTAINS", ConceptXml("T1", "Impression"), Value("Normal study.")) +
         Item("code", "CONTAINS", ConceptXml("C1", "Finding site"),
              "<value>T-62000</value><scheme><designator>SRT</designator></scheme>"
              "<meaning>Liver</meaning>") +
         Item("date", "HAS OBS CONTEXT", ConceptXml("D1", "Exam date"), Value("2024-01-02")) +
         Item("time", "HAS OBS CONTEXT", ConceptXml("D2", "Exam time"), Value("10:11:12")) +
         Item("datetime", "HAS OBS CONTEXT", ConceptXml("D3", "Signed"),
              Value("2024-01-02T10:11:12")) +
         Item("pname", "HAS OBS CONTEXT", ConceptXml("P1", "Observer"),
              "<value><first>Bela</first><last>Nagy</last></value>") +
         Item("uidref", "HAS OBS CONTEXT", ConceptXml("U1", "Study"), Value("1.2.3.100")) +
         Item("image", "CONTAINS", ConceptXml("I1", "Key image"), Ref(kCt, "1.2.3.200")) +
         Item("container", "CONTAINS", ConceptXml("S1", "Details"),
              Item("text", "CONTAINS", ConceptXml("T2", "Note"), Value("First line")), "",
              " flag=\"SEPARATE\"");
}

// Measurements and coordinates, a continuous paragraph.
std::string EnhancedItems() {
  return Item("container", "CONTAINS", ConceptXml("N0", "Narrative"),
              Item("text", "CONTAINS", ConceptXml("T3", "Text"), Value("A mass of")) +
                  Item("num", "CONTAINS", ConceptXml("N1", "Diameter"),
                       "<value>12.5</value><unit><value>mm</value><scheme><designator>UCUM"
                       "</designator></scheme><meaning>millimeter</meaning></unit>") +
                  Item("text", "CONTAINS", ConceptXml("T3", "Text"), Value("was seen")) +
                  Item("text", "CONTAINS", ConceptXml("T3", "Text"), Value(".")),
              "", " flag=\"CONTINUOUS\"") +
         Item("scoord", "CONTAINS", ConceptXml("R1", "Region"), "<data>1/2,3.5/4,5/6</data>",
              Item("image", "SELECTED FROM", "", Ref(kMr, "1.2.3.201")), " type=\"POLYLINE\"");
}

std::string Root(const std::string& children) {
  return Item("container", "", ConceptXml("R0", "Findings"),
              "<observation><datetime>2024-01-02T10:11:12</datetime></observation>" + children, "",
              " flag=\"SEPARATE\"");
}

const char* kVerified =
    "<completion flag=\"COMPLETE\"><description>All done</description></completion>"
    "<verification flag=\"VERIFIED\"><observer pos=\"1\"><datetime>2024-01-03T08:09:10"
    "</datetime><name><first>Eva</first><last>Toth</last></name><code><value>OB1</value>"
    "<scheme><designator>99LUM</designator></scheme><meaning>Head</meaning></code>"
    "<organization>Clinic</organization></observer></verification>"
    "<predecessor><study uid=\"1.2.3.100\"><series uid=\"1.2.3.101\"><value>"
    "<sopclass uid=\"1.2.840.10008.5.1.4.1.1.88.33\"/><instance uid=\"1.2.3.99\"/>"
    "</value></series></study></predecessor>";

// ---- dsrdump as the oracle ----

// One content item as dsrdump prints it: level, relationship, value type, concept name and
// the value in a form both sides can be brought to.
struct Line {
  int level = 0;
  std::string rel, type, conceptName, value, observed;
  bool operator==(const Line&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << l.level << " [" << l.rel << "] " << l.type << " " << l.conceptName << " = "
            << l.value << " {" << l.observed << "}";
}

std::string Digits(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}
std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
// The quoted strings of a text, in order.
std::vector<std::string> Quoted(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t at = s.find('"'); at != std::string::npos;) {
    const std::size_t end = s.find('"', at + 1);
    if (end == std::string::npos) break;
    out.push_back(s.substr(at + 1, end - at - 1));
    at = s.find('"', end + 1);
  }
  return out;
}
std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "|") + p;
  return out;
}

// dsrdump's value text brought to the form of ours (see Ours below).
std::string OracleValue(const std::string& type, const std::string& v) {
  if (type == "PNAME") return FormatPersonName(Quoted(v).at(0), false);
  if (type == "NUM") {  // "12.5" (mm,UCUM,"millimeter")
    const std::size_t open = v.find('(');
    return Join(
        {Quoted(v).at(0), v.substr(open + 1, v.find(',', open) - open - 1), Quoted(v).at(1)});
  }
  if (type == "CODE") {  // (T-62000,SRT,"Liver")
    const std::size_t c1 = v.find(','), c2 = v.find(',', c1 + 1);
    return Join({v.substr(1, c1 - 1), v.substr(c1 + 1, c2 - c1 - 1), Quoted(v).at(0)});
  }
  if (type == "CONTAINER") return v;
  if (type == "IMAGE" || type == "COMPOSITE" || type == "WAVEFORM") {
    std::vector<std::string> q = Quoted(v);
    if (type == "IMAGE")
      q.resize(4);
    else
      q.resize(2);
    return Join(q);
  }
  if (type == "SCOORD") {  // (POLYLINE,1/2,3.5/4,5/6)
    const std::string inner = v.substr(1, v.size() - 2);
    std::stringstream in(inner);
    std::string part, out;
    std::getline(in, part, ',');
    const std::string kind = part;
    while (std::getline(in, part, ',')) {
      const std::size_t slash = part.find('/');
      char buf[64];
      std::snprintf(buf, sizeof buf, "(%4.2f,%4.2f)", std::stod(part.substr(0, slash)),
                    std::stod(part.substr(slash + 1)));
      out += (out.empty() ? "" : " , ") + std::string(buf);
    }
    return kind + "|" + out;
  }
  if (type == "TCOORD") return v.substr(1, v.find(',') - 1);
  return v.size() >= 2 ? v.substr(1, v.size() - 2) : v;  // a quoted text
}

// Our item in the same form; texts with dsrdump's escapes for line breaks.
std::string Ours(const TKeyImageItem& it) {
  const std::string& t = it.ValType;
  if (t == "NUM") return Join({it.NumericValue, it.ValueEng, it.MesUnit});
  if (t == "CODE") return Join({it.CodeCode, it.CodeSchemeDesignator, it.CodeCodeMeaning});
  if (t == "CONTAINER") return it.ContinuityOfContent;
  if (t == "IMAGE") return Join({it.RefSOPClass, it.RefSOPInst, it.PsRefSOPClass, it.PsRefSOPInst});
  if (t == "COMPOSITE" || t == "WAVEFORM") return Join({it.RefSOPClass, it.RefSOPInst});
  if (t == "SCOORD") return it.MesUnit + "|" + it.ValueEng;
  if (t == "TCOORD") return it.MesUnit;
  std::string out;
  for (char c : it.ValueEng) out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  return out;
}

std::vector<Line> Oracle(const fs::path& file) {
  const test::CommandResult r =
      test::Run("dsrdump -Ph +Pn +Pl +Pu +Psu +Pc +U8 -Ee " + test::Quote(file.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Line> lines;
  std::stringstream in(r.out);
  for (std::string s; std::getline(in, s);) {
    const std::size_t lt = s.find("  <");
    const std::size_t gt = s.rfind('>');
    if (lt == std::string::npos || gt == std::string::npos) continue;
    Line l;
    for (char c : s.substr(0, lt)) l.level += c == '.';
    const std::string body = s.substr(lt + 3, gt - lt - 3);
    std::size_t upper = 0;
    while (upper < body.size() && !std::isupper(static_cast<unsigned char>(body[upper]))) ++upper;
    const std::size_t colon = body.find(':', upper);
    if (colon == std::string::npos) continue;  // a reference to another item adds nothing
    const std::size_t rel = body.find_last_not_of(' ', upper ? upper - 1 : 0);
    l.rel = upper ? Upper(body.substr(0, rel + 1)) : "";
    l.type = body.substr(upper, colon - upper);
    std::size_t eq = colon + 1;
    if (body[eq] == '(') {
      const std::size_t close = body.find("\")", eq);
      const std::size_t c1 = body.find(',', eq), c2 = body.find(',', c1 + 1);
      l.conceptName = Join({body.substr(eq + 1, c1 - eq - 1), body.substr(c1 + 1, c2 - c1 - 1),
                            body.substr(c2 + 2, close - c2 - 2)});
      eq = close + 2;
    }
    l.value = OracleValue(l.type, body.substr(eq + 1));
    const std::size_t brace = s.find('{', gt);
    if (brace != std::string::npos) l.observed = Digits(s.substr(brace));
    lines.push_back(l);
  }
  return lines;
}

std::vector<Line> Flattened(const StructuredReport& report) {
  std::vector<Line> lines;
  for (const TKeyImageItem& it : report.items) {
    if (it.RelType == kVerifyingObserverRel || it.RelType == kPredecessorRel) continue;
    Line l{it.SeqLevel, it.RelType, it.ValType, "", Ours(it), Digits(it.DatumIdo)};
    if (!it.Code.empty()) l.conceptName = Join({it.Code, it.SchemeDesignator, it.CodeMeaning});
    lines.push_back(l);
  }
  return lines;
}

StructuredReport Read(const fs::path& file) {
  const std::unique_ptr<DICOMObject> ds = DicomCodec().ReadFile(file.string(), false);
  EXPECT_TRUE(ds) << file;
  StructuredReport report;
  if (ds) ReadReport(*ds, report, false);
  return report;
}

class StructuredReports : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xml2dsr", "dsrdump"})
      if (!test::HaveProgram(tool)) {
        if (test::PeersRequired()) FAIL() << tool << " not installed";
        GTEST_SKIP() << tool << " not installed";
      }
  }
  // The report xml2dsr makes of `xml`; empty on failure.
  fs::path Make(const std::string& name, const std::string& xml) {
    const fs::path in = dir_ / (name + ".xml"), out = dir_ / (name + ".dcm");
    const std::vector<std::uint8_t> bytes(xml.begin(), xml.end());
    test::WriteBytes(in, bytes);
    const test::CommandResult r =
        test::Run("xml2dsr " + test::Quote(in.string()) + " " + test::Quote(out.string()));
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return r.status == 0 ? out : fs::path();
  }
  test::TempDir dir_;
};

TEST_F(StructuredReports, ItemsMatchDsrdumpInValueAndOrder) {
  struct Case {
    const char* name;
    fs::path file;
    std::size_t minItems;
  };
  const std::vector<Case> cases = {
      {"pydicom test-SR", test::PydicomFile("test-SR.dcm"), 27},
      {"basic text", Make("basic", Document(kBasic, Root(BasicItems()))), 11},
      {"enhanced", Make("enhanced", Document(kEnhanced, Root(BasicItems() + EnhancedItems()))), 18},
      {"comprehensive",
       Make("comprehensive",
            Document(kComprehensive, Root(BasicItems() + EnhancedItems()), kVerified)),
       18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    const std::vector<Line> ours = Flattened(Read(c.file)), theirs = Oracle(c.file);
    EXPECT_GE(ours.size(), c.minItems);
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << "item " << i;
  }
}

TEST_F(StructuredReports, ObserversPredecessorsAndAttributes) {
  const fs::path file = Make("verified", Document(kComprehensive, Root(BasicItems()), kVerified));
  ASSERT_FALSE(file.empty());
  const StructuredReport report = Read(file);
  const ReportHeader& h = report.header;
  EXPECT_EQ(h.PatientName, "Anna Kovács");
  EXPECT_EQ(h.SzulDatum, "1960.05.04");
  EXPECT_EQ(h.Taj, "123456789");
  EXPECT_EQ(h.LelDatum, "2024.01.02");
  EXPECT_EQ(h.LelTime, "10:11");
  EXPECT_EQ(h.CompletionFlag, "COMPLETE");
  EXPECT_EQ(h.CompletionFlagDescription, "All done");
  EXPECT_EQ(h.VerificationFlag, "VERIFIED");
  EXPECT_EQ(h.InstUID, "1.2.3.102.51");
  // The root comes first, then its observer one level down, then the predecessor.
  ASSERT_GE(report.items.size(), 3u);
  EXPECT_EQ(report.items[0].ValType, "CONTAINER");
  const TKeyImageItem& o = report.items[1];
  EXPECT_EQ(o.RelType, kVerifyingObserverRel);
  EXPECT_EQ(o.SeqLevel, 1);
  EXPECT_EQ(o.ValType, "Clinic");
  EXPECT_EQ(o.ValueEng, "Eva Toth");
  EXPECT_EQ(o.DatumIdo, "20240103080910");
  EXPECT_EQ(o.CodeMeaning, "Head");
  const TKeyImageItem& p = report.items[2];
  EXPECT_EQ(p.RelType, kPredecessorRel);
  EXPECT_EQ(p.SeqLevel, 0);
  EXPECT_EQ(p.RefSOPClass, "1.2.840.10008.5.1.4.1.1.88.33");
  EXPECT_EQ(p.RefSOPInst, "1.2.3.99");

  const RenderedReport text = RenderReport(h, report.items, ReportCaptions::Of(false));
  EXPECT_NE(text.plain.find("Completion Flag: COMPLETE \n\tAll done\n\nVerification Flag: VERIFIED"
                            "\n\t2024.01.03  08:09:10 Clinic Eva Toth"),
            std::string::npos)
      << text.plain;
  EXPECT_NE(text.plain.find("Predecessor Document Comprehensive SR Storage\n"), std::string::npos)
      << text.plain;
  EXPECT_NE(text.html.find("<a href=\"sop:1.2.3.99\">Comprehensive SR Storage</a>"),
            std::string::npos);
}

// Nesting: 30 and 100 levels come through whole and render down to the deepest item.
TEST_F(StructuredReports, DeepTrees) {
  const auto nested = [](int depth) {
    std::string tree = Item("text", "CONTAINS", ConceptXml("T9", "Deepest"), Value("bottom"));
    for (int i = 1; i < depth; ++i)
      tree =
          Item("container", "CONTAINS", ConceptXml("L", "Level"), tree, "", " flag=\"SEPARATE\"");
    return Document(kBasic, Root(tree));
  };
  for (int depth : {30, 100}) {
    const fs::path file = Make("deep" + std::to_string(depth), nested(depth));
    ASSERT_FALSE(file.empty());
    const StructuredReport report = Read(file);
    ASSERT_EQ(report.items.size(), std::size_t(depth + 1));
    EXPECT_EQ(report.items.back().SeqLevel, depth);
    EXPECT_EQ(report.items.back().ValueEng, "bottom");
    const RenderedReport text = RenderReport(report.header, report.items, ReportCaptions::Of(true));
    EXPECT_NE(text.plain.find("Deepest\nbottom\n"), std::string::npos);
  }
}

// ---- rendering rules on hand-made items ----

TKeyImageItem Make(int level, const char* rel, const char* type, const char* conceptName,
                   const char* continuity, const char* value = "") {
  TKeyImageItem it;
  it.SeqLevel = level;
  it.RelType = rel;
  it.ValType = type;
  it.CodeMeaning = conceptName;
  it.ContinuityOfContent = continuity;
  it.ValueEng = value;
  return it;
}

TEST(ReportRendering, RulesOfTheText) {
  TKeyImageItem num = Make(1, "CONTAINS", "NUM", "Diameter", "CONTINUOUS", "mm");
  num.NumericValue = "12.5";
  TKeyImageItem image = Make(1, "CONTAINS", "IMAGE", "", "SEPARATE");
  image.RefSOPClass = kCt;
  image.RefSOPInst = "1.2.3.200";
  TKeyImageItem code = Make(1, "CONTAINS", "CODE", "Site", "SEPARATE");
  code.CodeCodeMeaning = "Liver";
  const std::vector<TKeyImageItem> items = {
      Make(0, "", "CONTAINER", "Diagnosis", "CONTINUOUS"),
      Make(1, "CONTAINS", "TEXT", "Text", "CONTINUOUS", "A mass of"),
      num,
      Make(1, "CONTAINS", "TEXT", "Text", "CONTINUOUS", "was seen"),
      Make(1, "CONTAINS", "TEXT", "Text", "CONTINUOUS", "."),
      Make(1, "HAS OBS CONTEXT", "DATE", "Exam date", "SEPARATE", "20240102"),
      Make(1, "HAS OBS CONTEXT", "TIME", "Exam time", "SEPARATE", "101112"),
      Make(1, "HAS OBS CONTEXT", "DATETIME", "Signed", "SEPARATE", "20240102101112"),
      code,
      image,
  };
  ReportHeader h;
  h.PatientName = "Anna Kovács";
  h.CompletionFlag = "PARTIAL";
  h.VerificationFlag = "UNVERIFIED";
  const RenderedReport r = RenderReport(h, items, ReportCaptions::Of(false));
  const std::string expected_plain =
      "Patient: Anna Kovács  \n"
      "Content date:  \n"
      "Referring Physician: \n"
      "Completion Flag: PARTIAL Verification Flag: UNVERIFIED\n"  // no description line
      "\n"
      "Diagnosis\n"
      "A mass of 12.5 mm was seen.\n"
      "\n"
      "Exam date\n2024.01.02\n"
      "\n"
      "Exam time\n10:11:12\n"
      "\n"
      "Signed\n2024.01.02  10:11:12\n"
      "\n"
      "Site\nLiver\n"
      "\n"
      "CT Image Storage";
  EXPECT_EQ(r.plain, expected_plain);
  for (const char* html : {
           "<b>Diagnosis</b><br>A mass of <u>12.5 mm</u> was seen.<br>",
           "<b>Exam date</b><br>2024.01.02<br>",
           "<a href=\"sop:1.2.3.200\">CT Image Storage</a>",
           "<b>Patient: </b>Anna Kovács",
       })
    EXPECT_NE(r.html.find(html), std::string::npos) << html << "\n" << r.html;
  ASSERT_EQ(r.links.size(), 1u);
  EXPECT_EQ(LinkInstanceUid("sop:" + r.links[0].instanceUid), "1.2.3.200");
  EXPECT_EQ(LinkInstanceUid("http://x"), "");
  EXPECT_EQ(ReportCaptions::Of(true).completionFlag, "Státusz:");
}

TEST(ReportRendering, DateAndTimeDisplay) {
  const struct {
    const char *in, *dateTime, *time;
  } cases[] = {
      {"20240102", "2024.01.02", "20:24:0102"},
      {"20240102101112", "2024.01.02  10:11:12", "20:24:0102101112"},
      {"101112", "1011.12", "10:11:12"},
      {"1011", "1011", "10:11"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTimeDisplay(c.in), c.dateTime) << c.in;
    EXPECT_EQ(TimeDisplay(c.in), c.time) << c.in;
  }
}

TEST(ReportRendering, TwoThousandItemsRenderQuickly) {
  std::vector<TKeyImageItem> items;
  for (int i = 0; i < 2000; ++i)
    items.push_back(Make(1, "CONTAINS", "TEXT", "Text", i % 10 ? "CONTINUOUS" : "SEPARATE",
                         "some words of a report"));
  const auto start = std::chrono::steady_clock::now();
  const RenderedReport r = RenderReport({}, items, ReportCaptions::Of(false));
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("2000 items rendered in %.2f ms (%zu bytes of HTML)\n", ms, r.html.size());
  EXPECT_LT(ms, 200.0);
  EXPECT_GT(r.plain.size(), 2000u * 22);
}

// ---- damaged reports ----

// An SR written with pydicom whose items lack their values, with empty sequences, a
// by-reference item pointing back at the root, and an image not loaded anywhere.
fs::path WriteDamaged(const fs::path& out) {
  const std::string script =
      "import sys, pydicom\n"
      "from pydicom.dataset import Dataset, FileMetaDataset\n"
      "from pydicom.sequence import Sequence\n"
      "from pydicom.uid import ExplicitVRLittleEndian\n"
      "def item(rel, vt, **kw):\n"
      "    d = Dataset(); d.RelationshipType = rel; d.ValueType = vt\n"
      "    for k, v in kw.items(): setattr(d, k, v)\n"
      "    return d\n"
      "ds = Dataset()\n"
      "ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.88.33'\n"
      "ds.SOPInstanceUID = '1.2.3.4.77'\n"
      "ds.Modality = 'SR'\n"
      "ds.ValueType = 'CONTAINER'\n"
      "ds.ContinuityOfContent = 'SEPARATE'\n"
      "ds.ConceptNameCodeSequence = Sequence([])\n"
      "back = Dataset(); back.RelationshipType = 'INFERRED FROM'\n"
      "back.ReferencedContentItemIdentifier = [1]\n"
      "text = item('CONTAINS', 'TEXT', ContentSequence=Sequence([back]))\n"
      "ds.ContentSequence = Sequence([\n"
      "    text,\n"
      "    item('CONTAINS', 'NUM', MeasuredValueSequence=Sequence([])),\n"
      "    item('CONTAINS', 'NUM', MeasuredValueSequence=Sequence([Dataset()])),\n"
      "    item('CONTAINS', 'CODE', ConceptCodeSequence=Sequence([])),\n"
      "    item('CONTAINS', 'IMAGE', ReferencedSOPSequence=Sequence([])),\n"
      "    item('CONTAINS', 'IMAGE', ReferencedSOPSequence=Sequence([Dataset()])),\n"
      "    item('CONTAINS', 'SCOORD'), item('CONTAINS', 'PNAME'), item('CONTAINS', 'DATE'),\n"
      "    item('CONTAINS', 'COMPOSITE'), item('CONTAINS', 'CONTAINER'),\n"
      "])\n"
      "ref = Dataset(); ref.ReferencedSOPClassUID = '1.2.840.10008.5.1.4.1.1.2'\n"
      "ref.ReferencedSOPInstanceUID = '9.9.9.9'\n"
      "ds.ContentSequence.append(item('CONTAINS', 'IMAGE', "
      "ReferencedSOPSequence=Sequence([ref])))\n"
      "ds.VerifyingObserverSequence = Sequence([Dataset()])\n"
      "ds.PredecessorDocumentsSequence = Sequence([Dataset()])\n"
      "ds.file_meta = FileMetaDataset()\n"
      "ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID\n"
      "ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID\n"
      "ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian\n"
      "ds.is_little_endian = True; ds.is_implicit_VR = False\n"
      "pydicom.dcmwrite(sys.argv[1], ds, write_like_original=False)\n";
  const test::CommandResult r =
      test::Run("/usr/bin/python3 -c " + test::Quote(script) + " " + test::Quote(out.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  return out;
}

TEST(DamagedReports, MissingValuesEmptySequencesAndBackReferences) {
  test::TempDir dir;
  const fs::path file = WriteDamaged(dir / "damaged.dcm");
  const StructuredReport report = Read(file);
  // The root, its empty observer (an empty predecessor item names no document), then the
  // twelve children; the by-reference item adds none.
  ASSERT_EQ(report.items.size(), 14u);
  EXPECT_EQ(report.items[1].RelType, kVerifyingObserverRel);
  for (std::size_t i = 2; i < 13; ++i) {
    SCOPED_TRACE(i);
    const TKeyImageItem& it = report.items[i];
    EXPECT_EQ(it.SeqLevel, 1);
    EXPECT_EQ(it.ContinuityOfContent, "SEPARATE");  // inherited from the root
    EXPECT_EQ(it.ValueEng + it.NumericValue + it.CodeCodeMeaning + it.RefSOPInst, "");
  }
  EXPECT_EQ(report.items[2].RefRelType, "INFERRED FROM");
  EXPECT_EQ(report.items[2].RefContent, "1");
  EXPECT_EQ(report.items[13].RefSOPInst, "9.9.9.9");
  const RenderedReport r = RenderReport(report.header, report.items, ReportCaptions::Of(false));
  ASSERT_EQ(r.links.size(), 1u);
  EXPECT_EQ(r.links[0].instanceUid, "9.9.9.9");
}

// ---- lumora-tool report ----

TEST(ReportCommand, PrintsTheReportAndRefusesWhatIsNot) {
  test::TempDir dir;
  const fs::path sr = test::PydicomFile("test-SR.dcm");
  const fs::path ct = test::PydicomFile("CT_small.dcm");
  ASSERT_FALSE(sr.empty());
  ASSERT_FALSE(ct.empty());
  const std::string tool = test::Quote(test::ToolPath()) + " report ";
  test::CommandResult r = test::Run(tool + test::Quote(sr.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* text :
       {"Patient: S R Test", "Completion Flag: COMPLETE \n\tThis document is completed!",
        "Diagnosis\n", "CT Image Storage"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  r = test::Run(tool + test::Quote(sr.string()) + " --html");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("<a href=\"sop:1.2.3.4.5.0\">CT Image Storage</a>"), std::string::npos);

  // Cut short, wrong kind, missing, no content; and wrong usage.
  const std::vector<std::uint8_t> whole = test::ReadBytes(sr);
  test::WriteBytes(dir / "short.dcm", {whole.begin(), whole.begin() + whole.size() / 2});
  test::WriteBytes(dir / "noise.dcm", {'n', 'o', 't', ' ', 'd', 'i', 'c', 'o', 'm'});
  const struct {
    fs::path file;
    const char* reason;
  } bad[] = {
      {dir / "short.dcm", "truncated"},
      {ct, "not a structured report"},
      {dir / "none.dcm", "cannot read"},
      {dir / "noise.dcm", "not a DICOM file"},
  };
  for (const auto& b : bad) {
    r = test::Run(tool + test::Quote(b.file.string()));
    EXPECT_EQ(r.status, 2) << b.file;
    EXPECT_NE(r.err.find(b.file.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(b.reason), std::string::npos) << r.err;
  }
  for (const char* args : {"", "--html", "a.dcm b.dcm", "a.dcm --bogus"})
    EXPECT_EQ(test::Run(tool + args).status, 1) << args;
}

}  // namespace
}  // namespace lumora
