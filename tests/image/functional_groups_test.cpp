// The per-frame values of enhanced multi-frame files: files written by pydicom at
// test time (and pydicom's own segmentation with functional groups), each frame's
// groups compared with what pydicom reads from the same file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/DicomCodec.h"
#include "image/DibDcm.h"
#include "image/FunctionalGroups.h"
#include "image/PixelMap.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// "<frame> <name>" -> numbers; a value the frame lacks has no entry.
using Values = std::map<std::string, std::vector<double>>;

fs::path Script() {
  return test::SourceDir() / "tests/image/enhanced_frames.py";
}

Values FromPydicom(const fs::path& file) {
  auto r = test::Run("/usr/bin/python3 " + test::Quote(Script().string()) + " read " +
                     test::Quote(file.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  Values out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string frame, name, number;
    words >> frame >> name;
    std::vector<double>& v = out[frame + " " + name];
    while (words >> number) v.push_back(std::strtod(number.c_str(), nullptr));
  }
  return out;
}

void Put(Values& out, int frame, const char* name, std::vector<double> v) {
  if (!v.empty()) out[std::to_string(frame) + " " + name] = std::move(v);
}

template <typename T>
std::vector<double> Of(const std::optional<T>& v) {
  if (!v) return {};
  if constexpr (std::is_same_v<T, double>) {
    return {*v};
  } else {
    return {v->begin(), v->end()};
  }
}

// The header as the image loader reads it: the data set before the pixel data.
std::unique_ptr<DICOMObject> Header(const fs::path& file) {
  DicomCodec codec;
  EXPECT_GT(codec.ScanFile(file.string()), 0) << file;
  auto ds = codec.ReadHeader(file.string(), false);
  EXPECT_TRUE(ds) << file;
  return ds;
}

// Ours, in the same form, for frames 0 to `frames` (one past the last).
Values FromUs(const DICOMObject& header, int frames) {
  Values out;
  for (int f = 0; f <= frames; ++f) {
    FrameGroups g = ReadFrameGroups(header, f);
    Put(out, f, "slope", Of(g.rescaleSlope));
    Put(out, f, "intercept", Of(g.rescaleIntercept));
    Put(out, f, "centres", g.windowCentres);
    Put(out, f, "widths", g.windowWidths);
    if (g.rowSpacing && g.columnSpacing) Put(out, f, "spacing", {*g.rowSpacing, *g.columnSpacing});
    Put(out, f, "thickness", Of(g.sliceThickness));
    Put(out, f, "position", Of(g.position));
    Put(out, f, "orientation", Of(g.orientation));
  }
  return out;
}

class FunctionalGroups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    auto r = test::Run("/usr/bin/python3 " + test::Quote(Script().string()) + " make " +
                       test::Quote(dir_->path().string()));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static test::TempDir* dir_;
};
test::TempDir* FunctionalGroups::dir_ = nullptr;

// Every frame (and one past the last, which gets the shared groups) of an enhanced
// CT in explicit VR, an enhanced MR in implicit VR and pydicom's segmentation.
TEST_F(FunctionalGroups, EveryFrameAsPydicomReadsIt) {
  const struct {
    fs::path file;
    int frames;
  } cases[] = {
      {dir_->path() / "enhanced_ct.dcm", 3},
      {dir_->path() / "enhanced_mr.dcm", 2},
      {test::PydicomFile("liver_1frame.dcm"), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    if (c.file.empty()) continue;  // no pydicom test data
    auto header = Header(c.file);
    ASSERT_TRUE(header);
    Values want = FromPydicom(c.file);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(FromUs(*header, c.frames), want);
  }
}

// The rules themselves, on the CT, independent of the oracle script: a group in the
// frame's item wins whole over the shared one; spacing is row then column.
TEST_F(FunctionalGroups, PerFrameItemWinsWholeOverShared) {
  auto header = Header(dir_->path() / "enhanced_ct.dcm");
  ASSERT_TRUE(header);
  FrameGroups f0 = ReadFrameGroups(*header, 0);
  FrameGroups f1 = ReadFrameGroups(*header, 1);
  FrameGroups f2 = ReadFrameGroups(*header, 2);
  EXPECT_EQ(f0.rescaleSlope, 1.0);
  EXPECT_EQ(f0.rescaleIntercept, -1024.0);
  EXPECT_EQ(f1.rescaleSlope, 2.0);  // per frame over shared
  EXPECT_EQ(f1.rescaleIntercept, -2048.0);
  EXPECT_EQ(f0.rowSpacing, 0.5);
  EXPECT_EQ(f0.columnSpacing, 0.75);
  EXPECT_EQ(f0.sliceThickness, 1.25);
  // Frame 2's own pixel measures have no thickness: the shared one is not mixed in.
  EXPECT_EQ(f2.rowSpacing, 0.6);
  EXPECT_FALSE(f2.sliceThickness.has_value());
  EXPECT_EQ(f2.windowCentres, (std::vector<double>{40, 300}));
  EXPECT_EQ(f2.windowWidths, (std::vector<double>{400, 1500}));
  EXPECT_EQ(f1.position, (std::array<double, 3>{-100.5, -80.25, 12.5}));
  // No per-frame item for a negative frame either: the shared groups only.
  FrameGroups none = ReadFrameGroups(*header, -1);
  EXPECT_EQ(none.rescaleSlope, 1.0);
  EXPECT_FALSE(none.position.has_value());
  EXPECT_TRUE(none.windowCentres.empty());
}

// A classic image has no groups; malformed values are left unset, not guessed.
TEST_F(FunctionalGroups, ClassicImagesAndBadValuesGiveNothing) {
  fs::path ct = test::PydicomFile("CT_small.dcm");
  if (!ct.empty()) {
    auto header = Header(ct);
    ASSERT_TRUE(header);
    EXPECT_TRUE(ReadFrameGroups(*header, 0).Empty());
  }
  const fs::path bad = dir_->path() / "bad.dcm";
  // Written in implicit VR, so the texts pydicom would not take as DS stand in the
  // file as DS elements.
  const std::string script =
      "import sys, pydicom\n"
      "from pydicom.dataset import Dataset\n"
      "from pydicom.sequence import Sequence\n"
      "from pydicom.uid import ImplicitVRLittleEndian\n"
      "ds = pydicom.dcmread(sys.argv[1])\n"
      "f = ds.PerFrameFunctionalGroupsSequence[0]\n"
      "pm = Dataset()\n"
      "pm.add_new(0x00280030, 'LO', '0\\\\0.5'); pm.add_new(0x00180050, 'LO', 'x')\n"
      "f.PixelMeasuresSequence = Sequence([pm])\n"
      "f.PlanePositionSequence[0].add_new(0x00200032, 'LO', '1\\\\2')\n"
      "f.FrameVOILUTSequence[0].add_new(0x00281050, 'LO', '40\\\\abc\\\\60')\n"
      "ds.file_meta.TransferSyntaxUID = ImplicitVRLittleEndian\n"
      "ds.is_implicit_VR = True\n"
      "ds.save_as(sys.argv[2], write_like_original=False)\n";
  auto r = test::Run("/usr/bin/python3 -c " + test::Quote(script) + " " +
                     test::Quote((dir_->path() / "enhanced_ct.dcm").string()) + " " +
                     test::Quote(bad.string()));
  ASSERT_EQ(r.status, 0) << r.err;
  auto header = Header(bad);
  ASSERT_TRUE(header);
  FrameGroups g = ReadFrameGroups(*header, 0);
  EXPECT_FALSE(g.rowSpacing.has_value());  // a zero spacing calibrates nothing
  EXPECT_FALSE(g.columnSpacing.has_value());
  EXPECT_FALSE(g.sliceThickness.has_value());
  EXPECT_FALSE(g.position.has_value());  // two numbers are no position
  EXPECT_EQ(g.windowCentres, (std::vector<double>{40}));
  EXPECT_EQ(g.orientation.has_value(), true);  // the shared groups still apply
  EXPECT_FALSE(g.Empty());
}

// The loader shows each frame of an enhanced CT in its own modality values, with the
// file's window of the frame it opens at, its spacing and its orientation labels; paging
// to another frame changes the values and the spacing but keeps the window in use.
TEST_F(FunctionalGroups, LoaderUsesTheGroupsOfEachFrame) {
  const std::string file = (dir_->path() / "enhanced_ct.dcm").string();
  // Stored pixel 0 of every frame is 0x0100; frame 1 has slope 2 and intercept -2048.
  const struct {
    int frame;
    double value;
    int width, centre;
    double spacing1, spacing2;
  } cases[] = {
      {0, 256 - 1024, 400, 40, 0.75, 0.5},
      {1, 512 - 2048, 1500, -600, 0.75, 0.5},
      {2, 256 - 1024, 400, 40, 0.7, 0.6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    TDibDcm image;
    ASSERT_EQ(image.Load(file, c.frame, true), 0) << image.LastError();
    ASSERT_TRUE(image.pixelMap);
    EXPECT_DOUBLE_EQ(image.pixelMap->ValueAt(0, 0), c.value);
    EXPECT_EQ(image.pixelMap->WindowWidth(), c.width);
    EXPECT_EQ(image.pixelMap->WindowCenter(), c.centre);
    EXPECT_DOUBLE_EQ(image.spacing1, c.spacing1);
    EXPECT_DOUBLE_EQ(image.spacing2, c.spacing2);
    EXPECT_TRUE(image.calibrated);
    EXPECT_EQ(image.leftEdgeLabel, EdgeLabel(1, 0, 0));
    EXPECT_EQ(image.topEdgeLabel, EdgeLabel(0, 0.8, -0.6));
  }
  TDibDcm image;
  ASSERT_EQ(image.Load(file, 0, true), 0) << image.LastError();
  image.GoToFrame(1);
  ASSERT_TRUE(image.pixelMap);
  EXPECT_DOUBLE_EQ(image.pixelMap->ValueAt(0, 0), 512 - 2048);
  EXPECT_EQ(image.pixelMap->WindowWidth(), 400);
  image.GoToFrame(2);
  EXPECT_DOUBLE_EQ(image.spacing1, 0.7);
}

}  // namespace
}  // namespace lumora
