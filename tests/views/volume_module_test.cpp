// The hand-over of a series to the volume module: a real shared library built for the test
// records the calls (sizes, spacings, order, every value sent) for divisors 1, 2 and 4 over
// a phantom series written by pydicom; and the real module (VTK) renders a MIP of the
// phantom that matches NumPy's maximum projection, and a volume rendering that is not empty
// (under Xvfb).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OrtPhantom.h"
#include "image/DibDcm.h"
#include "support/TestSupport.h"
#include "views/VolumeHandOver.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

struct Module {
  void* handle = nullptr;
  VolumeModuleEntries entries;
  explicit Module(const char* path) {
    // Kept mapped when closed: VTK's static objects live until the process ends.
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) return;
    entries.initData = reinterpret_cast<OrveInitvtkDataFn>(dlsym(handle, kOrveInitvtkData));
    entries.copyImage = reinterpret_cast<OrveCopyImageFn>(dlsym(handle, kOrveCopyImage));
    entries.startMpr = reinterpret_cast<OrveStartFn>(dlsym(handle, kOrveStartMPR));
    entries.startMip = reinterpret_cast<OrveStartFn>(dlsym(handle, kOrveStartMIP));
  }
  ~Module() {
    if (handle) dlclose(handle);
  }
};

class VolumeModuleTest : public test::OrtPhantomTest {
 protected:
  void Load(const std::string& name) {
    series_ = OrtPhantomTest::Load(name);
    volume_ = series_.Raw("volume.raw");
    n_ = series_.n;
    W_ = series_.W;
    H_ = series_.H;
  }
  std::vector<TDibBase*> Pointers() const { return series_.Pointers(); }
  int Voxel(int k, int y, int x) const {
    return volume_[(std::size_t(k) * H_ + std::size_t(y)) * W_ + std::size_t(x)];
  }

  test::PhantomSeries series_;
  std::vector<std::int16_t> volume_;
  int n_ = 0, W_ = 0, H_ = 0;
};

std::vector<std::string> Lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(VolumeModuleTest, RecordedHandOverForEachDivisor) {
  Load("gap5");  // 20 slices 64 x 48, 0.5 mm pixels, 5 mm apart; stored values 0 .. 2316
  Module module(ORVE_DOUBLE_PATH);
  ASSERT_TRUE(module.handle) << dlerror();
  ASSERT_TRUE(module.entries.Complete());
  struct Case {
    int divisor;
    const char* init;
  } cases[] = {
      {1, "init 64 48 20 0.5 0.5 5"},
      {2, "init 32 24 20 1 1 5"},
      {4, "init 16 12 20 2 2 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor);
    const fs::path record = dir_->path() / ("record" + std::to_string(c.divisor));
    setenv("LUMORA_ORVE_RECORD", record.c_str(), 1);
    const VolumePlan plan = PlanVolume(Pointers(), c.divisor);
    // Modality values run from -1024 (stored 0); the range stays below 16385: no scaling.
    EXPECT_EQ(plan.minimum, -1024);
    EXPECT_DOUBLE_EQ(plan.scale, 1.0);
    std::vector<TDibBase*> sentImages;
    ASSERT_EQ(SendVolume(plan, module.entries, c.divisor == 4,
                         [&](TDibBase* image) {
                           sentImages.push_back(image);
                           std::ofstream(record, std::ios::app) << "sent\n";
                         }),
              0);
    // Init, then each copy followed at once by the release of its image, then the start.
    std::vector<std::string> expected = {c.init};
    for (int k = 0; k < n_; ++k) {
      expected.push_back("copy " + std::to_string(k));
      expected.push_back("sent");
    }
    expected.push_back(c.divisor == 4 ? "mip 1" : "mpr 1");
    EXPECT_EQ(Lines(record), expected);
    // Head first (no "F" in the patient orientation): the highest position goes first.
    ASSERT_EQ(int(sentImages.size()), n_);
    for (int k = 1; k < n_; ++k)
      EXPECT_GT(sentImages[k - 1]->sliceLocation, sentImages[k]->sliceLocation);
    // Every value: stored value less the minimum's stored equivalent (0 here), 2 x 2
    // averages truncated for divisor 2, the top-left of each 4 x 4 block for divisor 4.
    const std::vector<std::uint8_t> raw = test::ReadBytes(record.string() + ".raw");
    const int w = W_ / c.divisor, h = H_ / c.divisor, d = c.divisor;
    ASSERT_EQ(raw.size(), std::size_t(w) * h * n_ * 2);
    std::vector<std::int16_t> got(raw.size() / 2);
    std::memcpy(got.data(), raw.data(), raw.size());
    int mismatches = 0;
    for (int i = 0; i < n_; ++i) {
      const int k = n_ - 1 - i;  // spatial index of the i-th slice sent
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int want = Voxel(k, y * d, x * d);
          if (d == 2)
            want = (Voxel(k, 2 * y, 2 * x) + Voxel(k, 2 * y, 2 * x + 1) +
                    Voxel(k, 2 * y + 1, 2 * x) + Voxel(k, 2 * y + 1, 2 * x + 1)) /
                   4;
          mismatches += got[(std::size_t(i) * h + y) * w + x] != want;
        }
    }
    EXPECT_EQ(mismatches, 0);
  }
  unsetenv("LUMORA_ORVE_RECORD");
}

TEST_F(VolumeModuleTest, WideRangeIsScaledIntoSixteenThousand) {
  Load("ipp");
  // A slope of 16 stretches the modality values over about 16 x 1400.
  for (auto& image : series_.images) image->pixelMap->SetModalityTransform(16, -1024);
  const VolumePlan plan = PlanVolume(Pointers(), 1);
  ASSERT_FALSE(plan.Empty());
  const double range = plan.maximum - plan.minimum;
  ASSERT_GE(range, 16385);
  EXPECT_DOUBLE_EQ(plan.scale, 16384.0 / range);
  EXPECT_DOUBLE_EQ(plan.spacingZ, 2.5);  // from Image Position: the series has no locations
  Module module(ORVE_DOUBLE_PATH);
  const fs::path record = dir_->path() / "scaled";
  setenv("LUMORA_ORVE_RECORD", record.c_str(), 1);
  SendVolume(plan, module.entries, false, nullptr);
  unsetenv("LUMORA_ORVE_RECORD");
  const std::vector<std::uint8_t> raw = test::ReadBytes(record.string() + ".raw");
  std::vector<std::int16_t> got(raw.size() / 2);
  std::memcpy(got.data(), raw.data(), raw.size());
  ASSERT_FALSE(got.empty());
  EXPECT_GE(*std::min_element(got.begin(), got.end()), 0);
  EXPECT_LE(*std::max_element(got.begin(), got.end()), 16384);
  EXPECT_GE(*std::max_element(got.begin(), got.end()), 16380);
}

TEST_F(VolumeModuleTest, MinimumAbove4096ShiftsEveryValue) {
  // Modality values from 5000 up: the minimum stops at 4096, so 904 stays on every value.
  Load("gap5");
  for (auto& image : series_.images) image->pixelMap->SetModalityTransform(1, 5000);
  const VolumePlan plan = PlanVolume(Pointers(), 1);
  EXPECT_EQ(plan.minimum, 4096);
  EXPECT_DOUBLE_EQ(plan.scale, 1.0);
  Module module(ORVE_DOUBLE_PATH);
  const fs::path record = dir_->path() / "shifted";
  setenv("LUMORA_ORVE_RECORD", record.c_str(), 1);
  SendVolume(plan, module.entries, false, nullptr);
  unsetenv("LUMORA_ORVE_RECORD");
  const std::vector<std::uint8_t> raw = test::ReadBytes(record.string() + ".raw");
  ASSERT_EQ(raw.size(), volume_.size() * 2);
  std::vector<std::int16_t> got(volume_.size());
  std::memcpy(got.data(), raw.data(), raw.size());
  const std::size_t plane = std::size_t(W_) * H_;
  int mismatches = 0;
  for (int i = 0; i < n_; ++i)  // head first: the last slice in space comes first
    for (std::size_t j = 0; j < plane; ++j)
      mismatches +=
          got[std::size_t(i) * plane + j] != volume_[std::size_t(n_ - 1 - i) * plane + j] + 904;
  EXPECT_EQ(mismatches, 0);
}

#ifdef VOLUME_MODULE_PATH
// Reads a binary PPM into grey levels (the mean of the three channels).
bool ReadPpm(const fs::path& p, int& w, int& h, std::vector<double>& grey) {
  std::ifstream in(p, std::ios::binary);
  std::string magic;
  int maxv = 0;
  in >> magic >> w >> h >> maxv;
  in.get();
  if (magic != "P6" || w <= 0 || h <= 0) return false;
  std::vector<unsigned char> bytes(std::size_t(w) * h * 3);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  grey.resize(std::size_t(w) * h);
  for (std::size_t i = 0; i < grey.size(); ++i)
    grey[i] = (bytes[3 * i] + bytes[3 * i + 1] + bytes[3 * i + 2]) / 3.0;
  return bool(in);
}

TEST_F(VolumeModuleTest, RealModuleRendersMipAndVrt) {
  if (!std::getenv("DISPLAY")) {
    if (!test::HaveProgram("xvfb-run")) GTEST_SKIP() << "no display and no xvfb-run";
    // The same test once more inside a virtual X server (whose client libraries keep
    // memory until the process ends, which a leak check would count).
    const auto r = test::Run("ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s '-screen 0 1024x768x24' " +
                             test::Quote(fs::read_symlink("/proc/self/exe").string()) +
                             " --gtest_filter=VolumeModuleTest.RealModuleRendersMipAndVrt");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    return;
  }
  Load("gap5");
  Module module(VOLUME_MODULE_PATH);
  ASSERT_TRUE(module.handle) << dlerror();
  ASSERT_TRUE(module.entries.Complete());
  // NumPy's maximum along the slice direction, H x W.
  const std::vector<std::uint8_t> mipBytes = test::ReadBytes(series_.folder / "mip.raw");
  std::vector<float> mip(mipBytes.size() / 4);
  std::memcpy(mip.data(), mipBytes.data(), mipBytes.size());
  ASSERT_EQ(int(mip.size()), W_ * H_);
  for (const bool isMip : {true, false}) {
    SCOPED_TRACE(isMip ? "MIP" : "VRT");
    const fs::path shot = dir_->path() / (isMip ? "mip.ppm" : "vrt.ppm");
    setenv("LUMORA_VOLUME_SNAPSHOT", shot.c_str(), 1);
    const VolumePlan plan = PlanVolume(Pointers(), 1);
    EXPECT_EQ(SendVolume(plan, module.entries, isMip, nullptr), 0);
    unsetenv("LUMORA_VOLUME_SNAPSHOT");
    int w = 0, h = 0;
    std::vector<double> grey;
    ASSERT_TRUE(ReadPpm(shot, w, h, grey));
    if (!isMip) {
      const auto lit = std::count_if(grey.begin(), grey.end(), [](double g) { return g > 10; });
      EXPECT_GT(double(lit) / double(grey.size()), 0.05);
      continue;
    }
    // The projection fills the window: compare it with NumPy's, resampled to its size.
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const std::size_t count = grey.size();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int mx = std::min(W_ - 1, int((x + 0.5) * W_ / w));
        const int my = std::min(H_ - 1, int((y + 0.5) * H_ / h));
        const double a = grey[std::size_t(y) * w + x], b = mip[std::size_t(my) * W_ + mx];
        sa += a;
        sb += b;
        saa += a * a;
        sbb += b * b;
        sab += a * b;
      }
    const double cov = sab / count - (sa / count) * (sb / count);
    const double va = saa / count - (sa / count) * (sa / count);
    const double vb = sbb / count - (sb / count) * (sb / count);
    const double correlation = cov / std::sqrt(va * vb);
    EXPECT_GE(correlation, 0.98) << w << " x " << h;
  }
}
#endif

}  // namespace
}  // namespace lumora
