// lumora-tool measure on real CT and MR files: the region statistics of rectangles and
// ellipses equal a NumPy computation of the same counting rule over pydicom's modality
// values, and bad input is refused with a reason and the right exit status.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Builds the command prefix: the quoted tool path, then the measure subcommand and a trailing
// space, so callers append their arguments directly.
std::string Tool() {
  return test::Quote(test::ToolPath()) + " measure ";
}

// Parses a program's standard output as JSON; on malformed text fromJson gives a null document
// whose object() and array() are empty, so the size assertions below fail with the raw output
// shown instead of reading past the end.
QJsonDocument Json(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text));
}

// One shape given to both programs; numbers is the comma list that follows --rect or --ellipse for
// the tool and follows "kind:" for the oracle script.
struct Region {
  const char* kind;  // "rect" or "ellipse"
  const char* numbers;
};

// Runs the tool once with every region and the Python oracle once with the same regions, then
// compares the results shape by shape. The whole test is skipped when the pydicom file cannot be
// found.
void CompareWithNumpy(const std::string& name, const std::vector<Region>& regions) {
  const fs::path file = test::PydicomFile(name);
  if (file.empty()) GTEST_SKIP() << "pydicom's " << name << " not found";
  // JSON output is used so that values compare exactly rather than as rounded text.
  std::string ours = Tool() + test::Quote(file.string()) + " --json";
  std::string oracle =
      "/usr/bin/python3 " +
      test::Quote((test::SourceDir() / "tests/measure/region_oracle.py").string()) + " " +
      test::Quote(file.string());
  // Both command lines get the regions in the same order, so entry i of each result belongs to
  // regions[i]; for example {"rect", "10,10,20,20"} adds " --rect 10,10,20,20" to the tool and "
  // rect:10,10,20,20" to the oracle.
  for (const Region& r : regions) {
    ours += std::string(" --") + r.kind + " " + r.numbers;
    oracle += std::string(" ") + r.kind + ":" + r.numbers;
  }
  const test::CommandResult a = test::Run(ours), b = test::Run(oracle);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const QJsonArray shapes = Json(a.out).object()["shapes"].toArray();
  const QJsonArray expected = Json(b.out).array();
  // Both counts are checked before indexing, so a missing shape stops the test here.
  ASSERT_EQ(shapes.size(), qsizetype(regions.size())) << a.out;
  ASSERT_EQ(expected.size(), qsizetype(regions.size())) << b.out;
  for (qsizetype i = 0; i < shapes.size(); ++i) {
    const QJsonObject got = shapes[i].toObject(), want = expected[i].toObject();
    const std::string where =
        name + " " + regions[std::size_t(i)].kind + " " + regions[std::size_t(i)].numbers;
    // A region the oracle counts as empty would make every comparison below pass trivially, so
    // each listed region must cover at least one pixel.
    ASSERT_GT(want["pixels"].toInt(), 0) << where;
    EXPECT_EQ(got["shape"].toString().toStdString(), regions[std::size_t(i)].kind) << where;
    EXPECT_EQ(got["pixels"].toInt(), want["pixels"].toInt()) << where;
    // Minimum, maximum and mean must match exactly, because both sides apply the same counting
    // rule to the same modality values.
    for (const char* key : {"minimum", "maximum", "mean"})
      EXPECT_EQ(got[key].toDouble(), want[key].toDouble()) << where << " " << key;
    // The standard deviation may differ with the order of summation, so a relative tolerance of
    // 1e-9 is allowed, plus 1e-9 absolute for a deviation near zero.
    EXPECT_NEAR(got["stddev"].toDouble(), want["stddev"].toDouble(),
                1e-9 * (1 + want["stddev"].toDouble()))
        << where;
    EXPECT_EQ(got["unit"].toString(), "mm") << where;
    // The label says the same numbers.
    const QJsonArray label = got["label"].toArray();
    // The second label line carries the oracle's mean cut to an integer by int(), which truncates
    // towards zero: a mean of -786.4 must show as -786.
    ASSERT_EQ(label.size(), 4) << where;
    EXPECT_EQ(label[1].toString(), QString::asprintf("\u00c1tl.= %d", int(want["mean"].toDouble())))
        << where;
  }
}

// The cases clip shapes against the image edges, take fractional coordinates and reversed corners,
// and include a one-column ellipse.
TEST(MeasureCommand, RegionsOfARealCtEqualNumpy) {
  CompareWithNumpy("CT_small.dcm",
                   {
                       {"rect", "10,10,20,20"},
                       {"rect", "64,3,12,40"},       // corners given the other way
                       {"rect", "100,90,140,200"},   // past the right and bottom edges
                       {"rect", "-10,-3,5.5,7.25"},  // past the top-left, fractions
                       {"rect", "0,0,128,128"},      // the whole image
                       {"ellipse", "30,40,90,100"},
                       {"ellipse", "0,20,50,70"},     // touching the left edge
                       {"ellipse", "-20,-10,40,50"},  // across the top-left corner
                       {"ellipse", "20,30,51,44"},    // odd sizes: half-pixel centre
                       {"ellipse", "3.5,7.25,40.75,20.5"},
                       {"ellipse", "0,0,128,128"},
                       {"ellipse", "60,10,61,90"},  // one column wide
                   });
}

TEST(MeasureCommand, RegionsOfARealMrEqualNumpy) {
  CompareWithNumpy("MR_small.dcm", {
                                       {"rect", "5,5,20,30"},
                                       {"rect", "50,50,70,70"},
                                       {"ellipse", "10,12,54,40"},
                                       {"ellipse", "0,0,64,64"},
                                       {"ellipse", "40,-5,80,30"},
                                   });
}

TEST(MeasureCommand, TextOutputIsWhatTheLabelsShow) {
  const fs::path file = test::PydicomFile("CT_small.dcm");
  if (file.empty()) GTEST_SKIP() << "pydicom's CT_small.dcm not found";
  // Shapes are printed in command-line order, one block each; a zero-length distance prints 0.00
  // instead of being refused, unlike the zero-length angle arm in the refusal cases.
  const test::CommandResult r = test::Run(
      Tool() + test::Quote(file.string()) +
      " --distance 10,10,13,14 --angle 0,0,10,0,-10,1 --distance 5,5,5,5 --rect 10,10,20,20");
  ASSERT_EQ(r.status, 0) << r.err;
  // Pixels of 0.661468 mm: 5 of them make 3.31 mm, 100 make 43.75 square mm.
  EXPECT_EQ(r.out,
            "distance 10,10,13,14: 3.31 mm\n"
            "angle 0,0,10,0,-10,1: 174.29\u00b0\n"
            "distance 5,5,5,5: 0.00 mm\n"
            "rect 10,10,20,20: 100 pixels\n"
            "  Tartom\u00e1ny: -859 ... -538\n"
            "  \u00c1tl.= -786\n"
            "  s= 72.88\n"
            "  Ter.= 43.75  mm\u00b2\n");
}

// By the table, malformed command lines exit with 1, while an unreadable or pixel-less file, a bad
// frame or a shape that misses the image exits with 2.
TEST(MeasureCommand, BadInputIsRefusedWithAReason) {
  const fs::path ct = test::PydicomFile("CT_small.dcm"), plan = test::PydicomFile("rtplan.dcm");
  if (ct.empty() || plan.empty()) GTEST_SKIP() << "pydicom's test files not found";
  test::TempDir dir;
  // A text file with a .dcm name, so the refusal comes from its content, and the reason must name
  // the file.
  test::WriteBytes(dir / "text.dcm", {'n', 'o', 't', ' ', 'D', 'I', 'C', 'O', 'M'});
  const std::string q = test::Quote(ct.string());
  const struct {
    std::string args;
    int status;
    const char* reason;
  } cases[] = {
      {q + " --rect 200,200,300,300", 2, "holds no pixel of the image"},
      {q + " --ellipse -50,-50,0,0", 2, "holds no pixel of the image"},
      {q + " --polygon 300,300,400,300,350,400", 2, "holds no pixel of the image"},
      {q + " --angle 1,1,1,1,5,5", 2, "zero length"},
      {q + " --frame 3 --rect 1,1,5,5", 2, "out of range"},
      {test::Quote(plan.string()) + " --rect 1,1,5,5", 2, "pixel"},
      {test::Quote((dir / "text.dcm").string()) + " --rect 1,1,5,5", 2, "text.dcm"},
      {test::Quote((dir / "missing.dcm").string()) + " --rect 1,1,5,5", 2, "missing.dcm"},
      {q + " --polygon 1,2,3,4", 1, "at least 3 points"},
      {q + " --polygon 1,2,3,4,5", 1, "odd count"},
      {q + " --rect 1,2,x,4", 1, "bad numbers"},
      {q + " --rect 1,2,nan,4", 1, "bad numbers"},
      {q + " --rect 1,2,,4", 1, "bad numbers"},
      {q + " --distance 1,2,3", 1, "takes 4 numbers"},
      {q + " --rect", 1, "needs a value"},
      {q, 1, "no shape"},
      {"--rect 1,1,2,2", 1, "FILE is required"},
      {q + " --circle 1,1,2,2", 1, "unknown option"},
  };
  // Each case must set the status, put its reason somewhere in stderr and print nothing on stdout.
  for (const auto& c : cases) {
    const test::CommandResult r = test::Run(Tool() + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args;  // nothing half-printed
  }
}

}  // namespace
}  // namespace lumora
