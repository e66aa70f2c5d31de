// The viewer within a pixel budget smaller than the series it shows: paging through the
// series and back keeps the memory bounded, every image shows its own pixels, and what
// was measured, turned and windowed on an image survives the release of its pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "image/DibBase.h"
#include "image/PixelCache.h"
#include "measure/Factories.h"
#include "measure/MeasureElement.h"
#include "platform/IniFile.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"
#include "viewer/catalogue/DM.h"
#include "viewer/window/MainForm.h"

namespace lumora {
namespace {

// Resident memory of this process in MB.
double ResidentMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

std::vector<int> StoredPixels(const TDibBase& image) {
  std::vector<int> v;
  const TPixelMap* map = image.Pixels();
  if (!map || !map->HasPixels()) return v;
  for (int y = 0; y < map->Height(); ++y)
    for (int x = 0; x < map->Width(); ++x) v.push_back(map->PixelAt(x, y));
  return v;
}

// The samples the fixture writer put beside a noise image.
std::vector<int> RawSamples(const std::string& file) {
  std::ifstream in(file + ".raw", std::ios::binary);
  std::vector<int> v;
  unsigned char b[2];
  while (in.read(reinterpret_cast<char*>(b), 2)) v.push_back(b[0] | (b[1] << 8));
  return v;
}

class PixelBudgetTest : public test::ViewerWindowTest {
 protected:
  void TearDown() override {
    test::ViewerWindowTest::TearDown();
    TPixelCache::Shared().SetBudget(0);
  }
};

TEST_F(PixelBudgetTest, PagingASeriesTwiceTheBudgetAndBackKeepsMemoryPixelsAndMeasurements) {
  // 200 slices of 512 x 512 16-bit noise: 100 MB of pixels against a budget of 16 MB.
  constexpr int kSlices = 200, kBudgetMB = 16;
  const std::string root = "1.2.826.0.1.3680043.10.1146.77";
  std::vector<test::ImageSpec> fixtures;
  for (int i = 0; i < kSlices; ++i) {
    test::ImageSpec s;
    char name[16];
    std::snprintf(name, sizeof name, "s%03d.dcm", i);
    s.file = name;
    s.rows = s.columns = 512;
    s.bits = 16;
    s.pixels = "noise:" + std::to_string(i + 1);
    s.attributes = {{"SOPInstanceUID", root + "." + std::to_string(i + 1)},
                    {"StudyInstanceUID", root},
                    {"SeriesInstanceUID", root + ".0"},
                    {"Modality", "CT"},
                    {"InstanceNumber", std::to_string(i + 1)}};
    fixtures.push_back(s);
  }
  ASSERT_TRUE(test::WriteImages(images_.path(), fixtures));
  ASSERT_TRUE(IniFile(settings_ / "lumora.ini").WriteInteger("Memory", "PixelBudgetMB", kBudgetMB));

  std::vector<std::string> files;
  for (const std::string& f : TMainForm::FolderFiles(images_.path().string()))
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".dcm") == 0) files.push_back(f);
  TMainForm& form = OpenWindow({}, QSize(900, 700), TImageForm::kSingleTab);
  ASSERT_EQ(TPixelCache::Shared().Budget(), std::size_t(kBudgetMB) << 20);
  const double before = ResidentMB();
  double peak = 0;
  form.LoadFiles(files, nullptr);
  form.Navigate(kFirst);
  QApplication::processEvents();
  ASSERT_EQ(dm_->ImageCount(1, false), kSlices);
  peak = std::max(peak, ResidentMB());

  // The first image measured, turned and windowed before it is paged away from.
  TDibBase& first = *dm_->ImageInWindow(1, 0, false);
  first.RotateClockwise();
  first.pixelMap->SetWindowWidth(1234);
  first.pixelMap->SetWindowCenter(567);
  TBoxElement* roi = AddRectRoi(first, {10, 20}, {300, 200});
  roi->ComputeStatistics();
  const RegionStatistics measured = roi->statistics;
  const std::vector<int> firstPixels = StoredPixels(first);
  ASSERT_EQ(firstPixels.size(), 512u * 512u);

  const auto page = [&](NavigateKind kind, int steps) {
    for (int i = 0; i < steps; ++i) {
      form.Navigate(kind);
      QApplication::processEvents();
      // What is shown holds its pixels.
      EXPECT_FALSE(form.ActiveImage()->PixelsReleased()) << form.ActiveIndex();
      peak = std::max(peak, ResidentMB());
    }
  };
  // The first slices are still decoded from the load; showing them adds view buffers,
  // which count against the budget too.
  page(kNext, 20);
  EXPECT_LE(TPixelCache::Shared().HeldBytes(), std::size_t(kBudgetMB + 2) << 20);
  page(kNext, kSlices - 21);
  ASSERT_EQ(form.ActiveIndex(), kSlices - 1);
  EXPECT_TRUE(first.PixelsReleased());
  EXPECT_LE(TPixelCache::Shared().HeldBytes(), std::size_t(kBudgetMB + 2) << 20);
  page(kPrevious, kSlices - 1);
  ASSERT_EQ(form.ActiveIndex(), 0);

  // Without the budget the 100 MB of pixels would all be resident (110 MB and more with the
  // thumbnails); within it the growth is the budget, 10 MB of thumbnails, the window's
  // buffers and what the allocator keeps.
  // AddressSanitizer keeps freed buffers in quarantine, so there only the held bytes above
  // say what the program keeps; the plain build checks the resident size too.
  if (!test::kAddressSanitizer)
    EXPECT_LT(peak - before, kBudgetMB + 70.0)
        << "before " << before << " MB, peak " << peak << " MB";
  EXPECT_GT(TPixelCache::Shared().RedecodeCount(), std::size_t(kSlices));

  EXPECT_EQ(first.graphics.size(), 1u);
  EXPECT_EQ(first.pixelMap->WindowWidth(), 1234);
  EXPECT_EQ(first.pixelMap->WindowCenter(), 567);
  EXPECT_EQ(StoredPixels(first), firstPixels);
  roi->ComputeStatistics();
  EXPECT_EQ(roi->statistics.pixelCount, measured.pixelCount);
  EXPECT_EQ(roi->statistics.mean, measured.mean);
  EXPECT_EQ(roi->statistics.stdDev, measured.stdDev);
  EXPECT_EQ(roi->statistics.minimum, measured.minimum);
  EXPECT_EQ(roi->statistics.maximum, measured.maximum);
  // Every slice decoded again is its own file's.
  for (const int k : {1, 57, 123, kSlices - 1}) {
    const TDibBase& image = *dm_->ImageInWindow(1, k, false);
    EXPECT_EQ(StoredPixels(image), RawSamples(image.fileName)) << k;
  }
}

}  // namespace
}  // namespace lumora
