// The image catalogue: series lists, removal, windows, orders, ranks, file kinds and the
// loading of real files.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "viewer/catalogue/DM.h"

namespace lumora {
namespace {

// An image object with the attributes the catalogue files; `name` is its file name.
struct ImageRow {
  ImageRow(std::string n, std::string st = "1.2.3", std::string se = "1.2.3.1", int i = 0,
           double sl = 0, std::string part = "", std::string code = "", std::string meaning = "",
           std::string v = "")
      : name(std::move(n)),
        study(std::move(st)),
        series(std::move(se)),
        instance(i),
        slice(sl),
        bodyPart(std::move(part)),
        anatomicCode(std::move(code)),
        anatomicMeaning(std::move(meaning)),
        view(std::move(v)) {}
  // Copied field by field into a TDibBase by MakeImage; `name` becomes both the file name and the
  // key passed to InsertImage.
  std::string name, study, series;
  int instance;
  double slice;
  std::string bodyPart, anatomicCode, anatomicMeaning, view;
};

// The SOP instance UID is built from the series UID and the instance, so {"a2", "1", "A", 2} gets
// "A.2". Images that differ in series or instance therefore never share a UID.
std::unique_ptr<TDibBase> MakeImage(const ImageRow& s) {
  auto image = std::make_unique<TDibBase>();
  image->fileName = s.name;
  image->studyUid = s.study;
  image->seriesUid = s.series;
  image->sopInstanceUid = s.series + "." + std::to_string(s.instance);
  image->instanceNumber = s.instance;
  image->sliceLocation = s.slice;
  image->bodyPart = s.bodyPart;
  image->anatomicCode = s.anatomicCode;
  image->anatomicMeaning = s.anatomicMeaning;
  image->viewPosition = s.view;
  return image;
}

// The catalogue takes ownership of the image. The raw pointer is kept so that a test can later
// select, move or remove that image.
TDibBase* Add(TDM& dm, const ImageRow& s, int window = 1) {
  auto image = MakeImage(s);
  TDibBase* raw = image.get();
  EXPECT_TRUE(dm.InsertImage(s.name, window, std::move(image)));
  return raw;
}

// Names of the images of a window, in the order ImageInWindow gives them.
std::vector<std::string> Names(TDM& dm, int window, bool seriesMode) {
  std::vector<std::string> out;
  for (int i = 0; i < dm.ImageCount(window, seriesMode); ++i) {
    const TDibBase* image = dm.ImageInWindow(window, i, seriesMode);
    out.push_back(image ? image->fileName : "<none>");
  }
  return out;
}

using V = std::vector<std::string>;

// Three images in two series of one study; "a1" and "a2" must share one entry even though series B
// came first.
TEST(CatalogueSeries, ImagesOfOneSeriesShareAnEntryWhateverCameBefore) {
  TDM dm(2);
  Add(dm, {"b1", "1.2.3", "1.2.3.B", 1});
  Add(dm, {"a1", "1.2.3", "1.2.3.A", 1});
  // "1.2.3.a" is filed with "1.2.3.A": series UIDs are matched regardless of case, which gives two
  // entries, not three.
  Add(dm, {"a2", "1.2.3", "1.2.3.a", 2});  // same series, other case
  const SeriesList& list = dm.SeriesLists(1);
  ASSERT_EQ(list.size(), 2u);
  // Entry 1 is series A. It counts two images and stands at its last one (position 1, a2).
  EXPECT_EQ(list[1]->count, 2);
  EXPECT_EQ(list[1]->position, 1);
  EXPECT_EQ(list[1]->image->fileName, "a2");
  // Series mode counts one per entry (2); row mode counts every image (3).
  EXPECT_EQ(dm.ImageCount(1, true), 2);
  EXPECT_EQ(dm.ImageCount(1, false), 3);
  // In series mode each entry shows the image at its current position.
  EXPECT_EQ(Names(dm, 1, true), (V{"b1", "a2"}));

  // Two steps back from position 1 stop at position 0.
  dm.SeriesStepBack(1, 1);
  dm.SeriesStepBack(1, 1);  // not below the first image
  EXPECT_EQ(list[1]->position, 0);
  EXPECT_EQ(dm.ImageInWindow(1, 1, true)->fileName, "a1");
  // Three steps forward stop at position 1, the last of the series' two images.
  for (int i = 0; i < 3; ++i) dm.SeriesStepForward(1, 1);  // not past the last
  EXPECT_EQ(list[1]->position, 1);
  // Out-of-range indexes, negative indexes and empty windows all give null.
  EXPECT_EQ(dm.ImageInWindow(1, 2, true), nullptr);
  EXPECT_EQ(dm.ImageInWindow(1, -1, false), nullptr);
  EXPECT_EQ(dm.ImageInWindow(2, 0, false), nullptr);

  // Row mode follows load order b1, a1, a2, so index 1 is a1.
  const TDibBase* a1 = dm.ImageInWindow(1, 1, false);
  // Looking up a1 in series mode gives entry 1 and also moves that entry's position back to a1,
  // from 1 to 0.
  EXPECT_EQ(dm.IndexInWindow(1, a1, true), 1);
  EXPECT_EQ(list[1]->position, 0);
  // Rows count from 0 in load order. A null image gives the row count, 3, which is one past the
  // last row.
  EXPECT_EQ(dm.ImageByRow(2)->fileName, "a2");
  EXPECT_EQ(dm.RowOfImage(a1), 1);
  EXPECT_EQ(dm.RowOfImage(nullptr), 3);
}

// InsertImage refuses window TDM::kWindowCount and a null image, and neither call adds a row.
TEST(CatalogueSeries, RefusesWindowsWithoutASeriesList) {
  TDM dm(2);
  EXPECT_FALSE(dm.InsertImage("x", TDM::kWindowCount, MakeImage({"x"})));
  EXPECT_FALSE(dm.InsertImage("x", 1, nullptr));
  EXPECT_EQ(dm.ImgCont.RecordCount(), 0u);
}

// Removal keeps each series entry pointing at a living image and drops the entry with its last
// image.
TEST(CatalogueRemove, LastImageOfASeriesTakesItsEntry) {
  TDM dm(2);
  TDibBase* a1 = Add(dm, {"a1", "1", "A", 1});
  TDibBase* a2 = Add(dm, {"a2", "1", "A", 2});
  TDibBase* b1 = Add(dm, {"b1", "1", "B", 1});
  // The entry showed a2; after its removal it shows a1, not a destroyed image.
  EXPECT_TRUE(dm.RemoveImage(a2));
  ASSERT_EQ(dm.SeriesLists(1).size(), 2u);
  EXPECT_EQ(dm.SeriesLists(1)[0]->count, 1);
  EXPECT_EQ(dm.SeriesLists(1)[0]->image, a1);
  EXPECT_EQ(dm.ImageInWindow(1, 0, true), a1);

  // b1 was the only image of series B, so its entry goes and one entry is left.
  EXPECT_TRUE(dm.RemoveImage(b1));
  EXPECT_EQ(dm.ImageCount(1, true), 1);
  EXPECT_EQ(Names(dm, 1, false), (V{"a1"}));
  // An image that is no longer in the catalogue is refused with false.
  EXPECT_FALSE(dm.RemoveImage(b1));  // gone already
  EXPECT_TRUE(dm.RemoveImage(a1));
  // Once the last image is removed the image table is empty.
  EXPECT_EQ(dm.ImgCont.RecordCount(), 0u);
}

TEST(CatalogueRemove, SeriesSelectedAndAll) {
  TDM dm(2);
  Add(dm, {"a1", "1", "A", 1});
  Add(dm, {"a2", "1", "A", 2}, 2);
  TDibBase* b1 = Add(dm, {"b1", "1", "B", 1});
  TDibBase* c1 = Add(dm, {"c1", "1", "C", 1});
  // "a" matches "A" regardless of case, and only window 1's a1 goes. The second call finds nothing
  // of A left in window 1 and returns false.
  EXPECT_TRUE(dm.RemoveSeries(1, "a"));  // only window 1's rows of the series
  EXPECT_FALSE(dm.RemoveSeries(1, "A"));
  EXPECT_EQ(Names(dm, 1, false), (V{"b1", "c1"}));
  EXPECT_EQ(Names(dm, 2, false), (V{"a2"}));

  // RemoveSelected removes the images whose `selected` flag is set.
  b1->selected = c1->selected = true;
  EXPECT_TRUE(dm.RemoveSelected());
  // Both counts drop to zero, so the series list is emptied along with the rows.
  EXPECT_EQ(dm.ImageCount(1, false), 0);
  EXPECT_EQ(dm.ImageCount(1, true), 0);

  // Adds a print row so the test can show that ClearImages empties that table too.
  dm.PrintCont.Append();
  dm.PrintCont.Post();
  dm.ClearImages();
  EXPECT_EQ(dm.ImgCont.RecordCount(), 0u);
  EXPECT_EQ(dm.PrintCont.RecordCount(), 0u);
  EXPECT_EQ(dm.ImageCount(2, true), 0);
  // After clearing, new inserts build fresh series lists.
  Add(dm, {"d1", "1", "D", 1});  // the table starts over cleanly
  EXPECT_EQ(Names(dm, 1, true), (V{"d1"}));
}

TEST(CatalogueWindows, MovingImagesSeriesAndSelections) {
  TDM dm(2);
  TDibBase* a1 = Add(dm, {"a1", "1", "A", 1});
  Add(dm, {"a2", "1", "A", 2});
  TDibBase* b1 = Add(dm, {"b1", "1", "B", 1});
  TDibBase* b2 = Add(dm, {"b2", "1", "B", 2});

  // Moving one image leaves series A in window 1 with a count of 1.
  dm.MoveImageToWindow(a1, 2);
  EXPECT_EQ(Names(dm, 1, false), (V{"a2", "b1", "b2"}));
  EXPECT_EQ(Names(dm, 2, true), (V{"a1"}));
  EXPECT_EQ(dm.SeriesLists(1)[0]->count, 1);

  // Takes a snapshot of every image's window; RecallWindowAssignment below restores it.
  dm.BackupWindowAssignment();
  // Moves every image of b1's series, not only b1 itself.
  dm.MoveSeriesToWindow(b1, 3);
  EXPECT_EQ(Names(dm, 3, false), (V{"b1", "b2"}));
  EXPECT_EQ(Names(dm, 3, true), (V{"b2"}));  // rebuilt lists show the last image

  a1->selected = b2->selected = true;
  // The selected images come from two windows (a1 from 2, b2 from 3), and the unselected b1 stays
  // behind in 3.
  dm.MoveSelectedToWindow(4);
  EXPECT_EQ(Names(dm, 4, false), (V{"a1", "b2"}));
  EXPECT_EQ(Names(dm, 3, false), (V{"b1"}));

  // Restores the assignment from the snapshot, undoing both later moves and emptying window 4.
  dm.RecallWindowAssignment();
  EXPECT_EQ(Names(dm, 1, false), (V{"a2", "b1", "b2"}));
  EXPECT_EQ(Names(dm, 2, false), (V{"a1"}));
  EXPECT_EQ(dm.ImageCount(4, false), 0);
  EXPECT_EQ(dm.ImageCount(4, true), 0);

  // After the recall the rows run a1, a2, b1, b2 in load order; every row from 1 onwards leaves
  // its window.
  dm.SplitRowsToWindows(1, 2, 5);             // rows 1, 2 to window 5, row 3 to window 6
  EXPECT_EQ(Names(dm, 2, false), (V{"a1"}));  // row 0 stays
  EXPECT_EQ(Names(dm, 1, false), V{});
  EXPECT_EQ(Names(dm, 5, false), (V{"a2", "b1"}));
  EXPECT_EQ(Names(dm, 6, true), (V{"b2"}));
}

// Custom-order swaps count positions within one window only.
TEST(CatalogueOrder, CustomOrderSwaps) {
  TDM dm(2);
  // The image in window 2 shows that swaps in window 1 leave other windows alone.
  for (const char* n : {"p", "q", "r", "s"}) Add(dm, {n, "1", "A"});
  Add(dm, {"other", "1", "B"}, 2);
  // Swapping positions 0 and 2 turns p, q, r, s into r, q, p, s.
  dm.SwapCustomOrder(1, 0, 2);
  // Makes the custom numbers the row order, so Names shows the result of the swap.
  dm.ImgCont.SetCurrentIndex("CustomNRindex");
  EXPECT_EQ(Names(dm, 1, false), (V{"r", "q", "p", "s"}));
  // In the order r, q, p, s, positions 3 and 1 hold s and q, which gives r, s, p, q.
  dm.SwapCustomOrder(1, 3, 1);  // numbers follow the current (custom) order
  EXPECT_EQ(Names(dm, 1, false), (V{"r", "s", "p", "q"}));
  dm.SwapCustomOrder(1, 0, 9);  // out of range: renumbered, nothing swapped
  EXPECT_EQ(Names(dm, 1, false), (V{"r", "s", "p", "q"}));
  EXPECT_EQ(Names(dm, 2, false), (V{"other"}));
}

TEST(CatalogueOrder, TheFiveImageOrdersInBothModes) {
  TDM dm(2);
  // Load order n1..n5; two series of study 2 and one of study 1.
  Add(dm, {"n1", "2", "2.B", 2, 30.0, "FOOT", "T-D9700", "Foot"});
  Add(dm, {"n2", "1", "1.A", 1, -10.5, "head", "T-D1100", "Head"});
  Add(dm, {"n3", "2", "2.B", 1, 5.0, "", "T-D3000", "Chest"});
  Add(dm, {"n4", "2", "2.A", 7, 12.0, "SKULLCAP", "T-A0100", "Chest", "PA"});
  Add(dm, {"n5", "2", "2.A", 3, 0.0, "SKULLCAP", "T-A0100", "Chest", "AP"});
  // Each case pairs an order number with the index name it must select and the expected results in
  // both modes.
  struct Case {
    int order;
    const char* index;
    V images;  // window 1, all rows
    V series;  // window 1, one image per series (each series shows its last image)
  };
  // Studyindex sorts by study, then series, then instance: n2 (study 1), then 2.A (n5 before n4),
  // then 2.B (n3 before n1). ImgXposindex sorts by slice location, -10.5 up to 30. Anatomicindex
  // sorts by code, with n4 and n5 tied on "T-A0100". In series mode the entries keep first-load
  // order (2.B, 1.A, 2.A), and each stands at position count - 1. So in study order 2.B shows n1
  // and 2.A shows n4, while in load order they show n3 and n5. Order 9 falls back to NRindex.
  const Case cases[] = {
      {0, "Studyindex", {"n2", "n5", "n4", "n3", "n1"}, {"n1", "n2", "n4"}},
      {1, "ImgXposindex", {"n2", "n5", "n3", "n4", "n1"}, {"n1", "n2", "n4"}},
      {2, "NRindex", {"n1", "n2", "n3", "n4", "n5"}, {"n3", "n2", "n5"}},
      // "" ranks 0; HEAD 13; SKULLCAP is unlisted but its meaning CHEST is 61 (AP 0 before
      // PA 2); FOOT 187.
      {3, "BodyPartSortedindex", {"n3", "n2", "n5", "n4", "n1"}, {"n1", "n2", "n4"}},
      {4, "Anatomicindex", {"n4", "n5", "n2", "n3", "n1"}, {"n1", "n2", "n5"}},
      {9, "NRindex", {"n1", "n2", "n3", "n4", "n5"}, {"n3", "n2", "n5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    // The order number selects the table's current index, which the check on the next line
    // confirms by name.
    dm.SetImageOrder(c.order);
    EXPECT_EQ(dm.ImgCont.CurrentIndex(), c.index);
    EXPECT_EQ(Names(dm, 1, false), c.images);
    // Series entries were counted at load; their positions pick images by the current order.
    EXPECT_EQ(Names(dm, 1, true), c.series);
  }
  // The descending slice index reverses ImgXposindex.
  dm.ImgCont.SetCurrentIndex("ImgXposindexDesc");
  EXPECT_EQ(Names(dm, 1, false), (V{"n1", "n4", "n3", "n5", "n2"}));
  dm.SetImageOrder(0);
  // Rebuilding in study order puts the entries in first-seen order (1.A, 2.A, 2.B), each at its
  // last image: n2, n4, n1.
  dm.RebuildSeriesLists();  // recounted in the current order: the last of each series
  EXPECT_EQ(Names(dm, 1, true), (V{"n2", "n4", "n1"}));
  // n2 is the first image in study order.
  EXPECT_EQ(dm.FirstImageWithInstanceUID()->fileName, "n2");
}

// Body parts are compared trimmed and regardless of case. An empty or blank part ranks 0 whatever
// the meaning says; an unlisted part falls back to its meaning, and ranks 0 when that is empty. A
// listed part wins over its meaning ("LSPINE" with "HEAD").
TEST(CatalogueRanks, BodyPartRank) {
  const struct {
    const char* part;
    const char* meaning;
    int rank;
  } cases[] = {
      {"HEAD", "", 13},        {"head", "", 13},        {" foot ", "", 187},
      {"", "CHEST", 0},        {"   ", "CHEST", 0},     {"WHOLEBODY", "", 0},
      {"SAROKCSONT", "", 192}, {"UTOLSO", "MARS", 194}, {"3", "", 58},
      {"PLUTO", "chest ", 61}, {"PLUTO", "", 0},        {"PLUTO", "MARS", 194},
      {"LSPINE", "HEAD", 115},
  };
  for (const auto& c : cases) EXPECT_EQ(BodyPartRank(c.part, c.meaning), c.rank) << c.part;
}

// Views are compared trimmed and regardless of case. A multi-word view is matched as a whole, and
// an empty one ranks 0.
TEST(CatalogueRanks, ViewPositionRank) {
  const struct {
    const char* view;
    int rank;
  } cases[] = {{"", 0},     {"AP", 0},      {"PA ", 2},     {"pa", 2}, {"AP FERD BEL FORG", 1},
               {"LLO", 10}, {"UTOLSO", 12}, {"LATERAL", 12}};
  for (const auto& c : cases) EXPECT_EQ(ViewPositionRank(c.view), c.rank) << c.view;
}

// Builds the contents first: a real DICOM file, a zero-filled file with a marker, and the dataset
// moved too late to be seen.
TEST(CatalogueFileKind, ByExtensionAndByContent) {
  test::TempDir dir;
  const std::filesystem::path ct = test::PydicomFile("CT_small.dcm");
  ASSERT_FALSE(ct.empty());
  const auto dicom = test::ReadBytes(ct);
  std::vector<std::uint8_t> picker(600, 0);
  const std::string mark = "Picker Nordstar - Outlook  G2.1";
  // The marker lies at offset 300, within the 511 bytes that content detection reads, and zero
  // bytes come before it.
  std::copy(mark.begin(), mark.end(), picker.begin() + 300);  // after zero bytes
  // Copies the dataset after the 128-byte preamble and "DICM" to offset 600, so none of it falls
  // within the first 511 bytes.
  std::vector<std::uint8_t> late(dicom.size() + 600, 0);      // the root only after byte 511
  std::copy(dicom.begin() + 132, dicom.end(), late.begin() + 600);
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  // A real JPEG under ".jpeg", an extension not in the list, so only its content is left to
  // decide.
  ASSERT_TRUE(picture.save(QString::fromStdString((dir / "p.jpeg").string()), "JPEG"));

  const struct {
    std::string name;
    const std::vector<std::uint8_t>* content;
    FileKind kind;
  } cases[] = {
      // The extension decides, whatever the file holds (or whether it exists).
      {"a.avi", nullptr, kFileMovie},
      {"a.MPG", nullptr, kFileMovie},
      {"a.rtg", nullptr, kFileRtg},
      {"a.dcm", nullptr, kFileDicom},
      {"a.Pre", nullptr, kFileDicom},
      {"a.pap", nullptr, kFileDicom},
      {"a.bmp", nullptr, kFileBitmap},
      {"a.jpg", nullptr, kFileJpeg},
      {"a.ima", nullptr, kFileIma},
      {"a.drg", nullptr, kFileDrg},
      {"a.acr", nullptr, kFileAcr},
      {"a.iif", nullptr, kFileIif},
      {"x.exe", &dicom, kFileNotImage},
      {"x.com", &dicom, kFileNotImage},
      {"x.dll", &dicom, kFileNotImage},
      {"x.bat", &dicom, kFileNotImage},
      {"x.inf", &dicom, kFileNotImage},
      {"x.dcmx", &late, kFileNotImage},
      // Other names: the first 511 bytes decide.
      {"IM000001", &dicom, kFileDicom},
      {"scan.dicom", &dicom, kFileDicom},
      {"old.img", &picker, kFileIif},
      {"late", &late, kFileNotImage},
      {"p.jpeg", nullptr, kFileNotImage},
      {"missing", nullptr, kFileNotImage},
      {"trailing.", &dicom, kFileDicom},
      {"d.1/IM2", &dicom, kFileDicom},
  };
  // The folder "d.1" gives a dot in the path, but the kind must come from the name IM2 and its
  // content, not from ".1/IM2".
  std::filesystem::create_directories(dir / "d.1");
  for (const auto& c : cases) {
    // Cases without content are never written, so the extension cases test files that do not
    // exist; "p.jpeg" was written above.
    if (c.content) test::WriteBytes(dir / c.name, *c.content);
    EXPECT_EQ(DetectFileKind((dir / c.name).string()), c.kind) << c.name;
  }
}

// ---- loading real files ----

std::string PythonText(const std::string& script, const std::filesystem::path& file) {
  // Runs the script with the file as argv[1] and discards stderr, so a failed script yields an
  // empty string.
  const auto r = test::Run("/usr/bin/python3 -c " + test::Quote(script) + " " +
                           test::Quote(file.string()) + " 2>/dev/null");
  // Trailing line ends are stripped so the output compares directly with catalogue strings.
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Reads the expected UID with pydicom, independently of the catalogue's own reader.
std::string SopInstanceUid(const std::filesystem::path& file) {
  return PythonText("import sys,pydicom; print(pydicom.dcmread(sys.argv[1]).SOPInstanceUID)", file);
}

// A native multi-frame CT of three 16 x 12 frames, written with pydicom.
void WriteMultiFrame(const std::filesystem::path& out) {
  // Three frames of 12 rows by 16 columns. The values 0 to 575 stay below 4096, so they fit the 12
  // stored bits.
  const std::string script =
      "import sys, numpy, pydicom\n"
      "from pydicom.dataset import Dataset, FileMetaDataset\n"
      "from pydicom.uid import ExplicitVRLittleEndian, generate_uid\n"
      "ds = Dataset()\n"
      "ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.2'\n"
      "ds.SOPInstanceUID = generate_uid()\n"
      "ds.StudyInstanceUID = generate_uid()\n"
      "ds.SeriesInstanceUID = generate_uid()\n"
      "ds.Modality = 'CT'\n"
      "ds.PatientName = 'Multi^Frame'\n"
      "ds.Rows, ds.Columns, ds.NumberOfFrames = 12, 16, 3\n"
      "ds.SamplesPerPixel = 1\n"
      "ds.PhotometricInterpretation = 'MONOCHROME2'\n"
      "ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0\n"
      "ds.PixelData = (numpy.arange(3 * 12 * 16, dtype='<u2') % 4096).tobytes()\n"
      "ds.file_meta = FileMetaDataset()\n"
      "ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID\n"
      "ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID\n"
      "ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian\n"
      "ds.is_little_endian = True\n"
      "ds.is_implicit_VR = False\n"
      "ds.save_as(sys.argv[1], write_like_original=False)\n";
  const auto r =
      test::Run("/usr/bin/python3 -c " + test::Quote(script) + " " + test::Quote(out.string()));
  // The exit status is checked so that a failed write shows pydicom's error instead of a later
  // load failure.
  ASSERT_EQ(r.status, 0) << r.err;
}

// Every test gets a fresh catalogue, one load target and a temporary folder that is removed
// afterwards.
class CatalogueLoad : public ::testing::Test {
 protected:
  TDM dm{2};
  LoadTarget target{1, 260, 132, 516, 516};
  test::TempDir dir;
};

// Loads two pydicom files and one written here and checks the row and image each one produces.
TEST_F(CatalogueLoad, DicomImagesFiledWithTheirAttributes) {
  struct Case {
    std::filesystem::path path;
    int frames;
  };
  WriteMultiFrame(dir / "multi.dcm");
  for (const Case& c : {Case{test::PydicomFile("CT_small.dcm"), 1},
                        Case{test::PydicomFile("MR_small.dcm"), 1}, Case{dir / "multi.dcm", 3}}) {
    SCOPED_TRACE(c.path);
    const auto& path = c.path;
    ASSERT_FALSE(path.empty());
    // LoadFile returns the new image; the row fields are then read from the table itself.
    TDibBase* image = dm.LoadFile(path.string(), target);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->sourceKind, kFileDicom);
    EXPECT_EQ(image->FrameCount(), c.frames);
    // Locate makes the file's row current, and the reads that follow come from that row.
    ASSERT_TRUE(dm.ImgCont.Locate({"FileName"}, {path.string()}));
    EXPECT_EQ(dm.ImgCont.AsString("InstUID"), SopInstanceUid(path));
    // One row stands for the whole file, so even the three-frame file is at frame 0.
    EXPECT_EQ(dm.ImgCont.AsInteger("FrameNumber"), 0);
    // The current row maps back to the very image object that LoadFile returned.
    EXPECT_EQ(dm.ImageOfRow(dm.ImgCont.Current().value()), image);
    // The icon is stored as the bytes of a BMP file: longer than its 54 header bytes and starting
    // with "BM".
    const auto* icon = std::get_if<Bytes>(&dm.ImgCont.Value("IconImage"));
    ASSERT_NE(icon, nullptr);
    ASSERT_GT(icon->size(), 54u);
    EXPECT_EQ((*icon)[0], 'B');
    EXPECT_EQ((*icon)[1], 'M');
    const TPixelMap& map = *image->pixelMap;
    // Each zoom is the smaller of the two ratios, so the whole image fits. For the 16 x 12 file
    // the grid zoom is min(16, 10.67) = 10.67 and the single zoom is min(32, 42.67) = 32.
    EXPECT_DOUBLE_EQ(map.GridModeZoom(), std::min(256.0 / map.Width(), 128.0 / map.Height()));
    EXPECT_DOUBLE_EQ(map.SingleModeZoom(), std::min(512.0 / map.Width(), 512.0 / map.Height()));
  }
  // Three files give three rows in window 1.
  EXPECT_EQ(dm.ImageCount(1, false), 3);
  // The multi-frame file is its own series and was loaded last, so it is the last series entry.
  EXPECT_EQ(dm.ImageInWindow(1, dm.ImageCount(1, true) - 1, true)->fileName,
            (dir / "multi.dcm").string());
  // The series number as the file gives it.
  ASSERT_TRUE(dm.ImgCont.Locate({"FileName"}, {test::PydicomFile("CT_small.dcm").string()}));
  // The series number is compared as text with what pydicom reads.
  EXPECT_EQ(std::to_string(dm.ImgCont.AsInteger("SerialNum")),
            PythonText("import sys,pydicom; print(pydicom.dcmread(sys.argv[1]).SeriesNumber)",
                       test::PydicomFile("CT_small.dcm")));
}

// Writes a 40 x 30 picture as BMP and as JPEG, and checks the kind recorded for each file and the
// width read back.
TEST_F(CatalogueLoad, PicturesWrittenHere) {
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(QColor(10, 200, 30));
  const struct {
    const char* name;
    const char* format;
    int kind;
  } cases[] = {{"pic.bmp", "BMP", kFileBitmap}, {"pic.jpg", "JPEG", kFileJpeg}};
  for (const auto& c : cases) {
    const std::string path = (dir / c.name).string();
    ASSERT_TRUE(picture.save(QString::fromStdString(path), c.format));
    TDibBase* image = dm.LoadFile(path, target);
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(image->sourceKind, c.kind);
    EXPECT_EQ(image->pixelMap->Width(), 40);
  }
  // A JPEG under an unlisted extension is classified by content and not loaded.
  ASSERT_TRUE(picture.save(QString::fromStdString((dir / "pic.jpeg").string()), "JPEG"));
  // Detection gives kFileNotImage for this name, so LoadFile returns null.
  EXPECT_EQ(dm.LoadFile((dir / "pic.jpeg").string(), target), nullptr);
  // Nor are missing files, movies or files that are not images.
  test::WriteBytes(dir / "clip.avi", {'R', 'I', 'F', 'F'});
  for (const char* name : {"none.dcm", "clip.avi"})
    EXPECT_EQ(dm.LoadFile((dir / name).string(), target), nullptr) << name;
  // Only the BMP and the JPG produced rows.
  EXPECT_EQ(dm.ImageCount(1, false), 2);
}

// A structured report is filed in its own tables: LoadFile returns no image and adds no image row.
TEST_F(CatalogueLoad, StructuredReportFiledWithItsContent) {
  const auto path = test::PydicomFile("test-SR.dcm");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(dm.LoadFile(path.string(), target), nullptr);
  EXPECT_EQ(dm.ImgCont.RecordCount(), 0u);
  ASSERT_EQ(dm.SRCont.RecordCount(), 1u);
  dm.SRCont.First();
  EXPECT_EQ(dm.SRCont.AsString("InstUID"), SopInstanceUid(path));
  EXPECT_EQ(
      dm.SRCont.AsString("CompletionFlag"),
      PythonText("import sys,pydicom; print(pydicom.dcmread(sys.argv[1]).CompletionFlag)", path));
  // One row per content item with a value type (the root included; references to other
  // items add none), per verifying observer and per predecessor document.
  const std::string items = PythonText(
      "import sys,pydicom\n"
      "def n(d): return (('ValueType' in d) + len(d.get('VerifyingObserverSequence', []))\n"
      "    + sum(len(r.get('ReferencedSOPSequence', []))\n"
      "          for s in d.get('PredecessorDocumentsSequence', [])\n"
      "          for r in s.get('ReferencedSeriesSequence', []))\n"
      "    + sum(n(i) for i in d.get('ContentSequence', [])))\n"
      "print(n(pydicom.dcmread(sys.argv[1])))",
      path);
  // Both counts are compared as text, since PythonText returns the count printed by pydicom.
  EXPECT_EQ(std::to_string(dm.SRSecCont.RecordCount()), items);
  const std::string date = PythonText(
      "import sys,pydicom; d=pydicom.dcmread(sys.argv[1]).ContentDate\n"
      "print(d[:4] + '.' + d[4:6] + '.' + d[6:])",
      path);
  // The content date is stored with dots, as in "19800102" to "1980.01.02"; Python's slicing
  // produces the same form.
  EXPECT_EQ(dm.SRCont.AsString("LelDatum"), date);
  dm.SRSecCont.First();
  // Each item row carries the NR of its document row.
  EXPECT_EQ(dm.SRSecCont.AsInteger("SRNR"), dm.SRCont.AsInteger("NR"));
  // The root is the first item row, at level 0, with value type CONTAINER; the verifying observer
  // follows it.
  EXPECT_EQ(dm.SRSecCont.AsInteger("SeqLevel"), 0);
  EXPECT_EQ(dm.SRSecCont.AsString("ValType"), "CONTAINER");
  dm.SRSecCont.Next();
  EXPECT_EQ(dm.SRSecCont.AsString("RelType"), "Verifying Observer");
}

// A grayscale presentation state referring to CT_small, written with pydicom.
std::filesystem::path WriteState(const std::filesystem::path& out, const std::string& uid) {
  // argv[1] is CT_small, argv[2] the output path and argv[3] the state's UID. The state refers to
  // the CT through its series and SOP instance.
  const std::string script =
      "import sys, pydicom\n"
      "from pydicom.dataset import Dataset, FileMetaDataset\n"
      "from pydicom.uid import ExplicitVRLittleEndian, generate_uid\n"
      "ct = pydicom.dcmread(sys.argv[1])\n"
      "ds = Dataset()\n"
      "ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.11.1'\n"
      "ds.SOPInstanceUID = sys.argv[3]\n"
      "ds.Modality = 'PR'\n"
      "ds.StudyInstanceUID = ct.StudyInstanceUID\n"
      "ds.SeriesInstanceUID = generate_uid()\n"
      "ds.PatientName = ct.PatientName\n"
      "ds.PatientID = ct.PatientID\n"
      "ds.SeriesNumber = 7\n"
      "ds.InstanceNumber = 1\n"
      "img = Dataset()\n"
      "img.ReferencedSOPClassUID = ct.SOPClassUID\n"
      "img.ReferencedSOPInstanceUID = ct.SOPInstanceUID\n"
      "ref = Dataset()\n"
      "ref.SeriesInstanceUID = ct.SeriesInstanceUID\n"
      "ref.ReferencedImageSequence = [img]\n"
      "ds.ReferencedSeriesSequence = [ref]\n"
      "ds.file_meta = FileMetaDataset()\n"
      "ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID\n"
      "ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID\n"
      "ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian\n"
      "ds.is_little_endian = True\n"
      "ds.is_implicit_VR = False\n"
      "ds.save_as(sys.argv[2], write_like_original=False)\n";
  const auto r = test::Run("/usr/bin/python3 -c " + test::Quote(script) + " " +
                           test::Quote(test::PydicomFile("CT_small.dcm").string()) + " " +
                           test::Quote(out.string()) + " " + uid);
  // EXPECT rather than ASSERT, so the path is still returned and the test goes on to the load.
  EXPECT_EQ(r.status, 0) << r.err;
  return out;
}

// A state must be applied to its image whether the state or the image is loaded first.
TEST_F(CatalogueLoad, PresentationStatesMeetTheirImagesEitherWay) {
  const auto ct = test::PydicomFile("CT_small.dcm");
  const auto before = WriteState(dir / "before.pre", "1.2.826.0.1.3680043.2.1143.1");
  const auto after = WriteState(dir / "after.dcm", "1.2.826.0.1.3680043.2.1143.2");
  std::vector<std::pair<std::string, std::string>> applied;  // state, image
  // The applier only records state and image UIDs, so each application can be checked without
  // touching pixels.
  dm.SetPresentationApplier([&](TDibBase& state, TDibBase& image) {
    applied.emplace_back(state.sopInstanceUid, image.sopInstanceUid);
  });

  // A state is not an image: LoadFile returns null, files it in the PR table and applies it to
  // nothing while its image is absent.
  EXPECT_EQ(dm.LoadFile(before.string(), target), nullptr);
  // Loading the same state twice leaves a single row.
  EXPECT_EQ(dm.LoadFile(before.string(), target), nullptr);  // twice: one row
  ASSERT_EQ(dm.PRCont.RecordCount(), 1u);
  dm.PRCont.First();
  const std::string ctUid = SopInstanceUid(ct);
  EXPECT_EQ(dm.PRCont.AsString("RefSOPInsUID"), ctUid);
  EXPECT_EQ(dm.PRCont.AsInteger("SerialNum"), 7);
  EXPECT_TRUE(applied.empty());

  // Loading the image applies the state that was already waiting for it.
  TDibBase* image = dm.LoadFile(ct.string(), target);
  ASSERT_NE(image, nullptr);
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(applied, (P{{"1.2.826.0.1.3680043.2.1143.1", ctUid}}));
  // A state loaded after its image is applied at once to the loaded image.
  EXPECT_EQ(dm.LoadFile(after.string(), target), nullptr);
  EXPECT_EQ(applied,
            (P{{"1.2.826.0.1.3680043.2.1143.1", ctUid}, {"1.2.826.0.1.3680043.2.1143.2", ctUid}}));
  // Two state rows and one image row; states never enter the image table.
  EXPECT_EQ(dm.PRCont.RecordCount(), 2u);
  EXPECT_EQ(dm.ImgCont.RecordCount(), 1u);
}

}  // namespace
}  // namespace lumora
