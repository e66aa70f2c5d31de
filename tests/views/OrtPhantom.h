// The phantom CT series of the orthogonal-view and volume-module tests, written once per
// test program by make_ort_phantom.py (see there what each holds) and loaded as the viewer
// loads files, in directory order (which is not spatial order).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image/DibDcm.h"
#include "support/TestSupport.h"

namespace lumora::test {

struct Cross {
  int x, y, z;
};

struct PhantomSeries {
  std::vector<std::unique_ptr<TDibDcm>> images;
  int n = 0, W = 0, H = 0, Z = 0;  // slices, width, height, planes (NumPy's count)
  std::vector<Cross> crosses;      // the cross points of the NumPy planes T<i>, C<i>, S<i>
  std::filesystem::path folder;
  std::vector<TDibBase*> Pointers() const {
    std::vector<TDibBase*> out;
    for (const auto& i : images) out.push_back(i.get());
    return out;
  }
  // A raw int16 file of the folder (volume.raw, T0.raw, ...).
  std::vector<std::int16_t> Raw(const std::string& name) const {
    const std::vector<std::uint8_t> bytes = ReadBytes(folder / name);
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
  }
};

class OrtPhantomTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const auto r = test::Run("/usr/bin/python3 " +
                             Quote((SourceDir() / "tests/views/make_ort_phantom.py").string()) +
                             " " + Quote(dir_->path().string()));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static PhantomSeries Load(const std::string& name) {
    PhantomSeries s;
    s.folder = dir_->path() / name;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(s.folder))
      if (e.path().extension() == ".dcm") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      auto image = std::make_unique<TDibDcm>();
      EXPECT_EQ(LoadImageFrame(*image, f.string(), 0), "") << f;
      s.images.push_back(std::move(image));
    }
    std::ifstream meta(s.folder / "meta.txt");
    meta >> s.n >> s.W >> s.H >> s.Z;
    Cross c;
    while (meta >> c.x >> c.y >> c.z) s.crosses.push_back(c);
    return s;
  }
  static inline TempDir* dir_ = nullptr;
};

}  // namespace lumora::test
