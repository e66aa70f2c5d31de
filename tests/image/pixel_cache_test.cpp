// The pixel budget: which images give their pixels back, in what order, and which never do.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "image/DibDcm.h"
#include "image/PixelCache.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

class PixelCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto f = test::PydicomFile("CT_small.dcm");
    if (f.empty()) GTEST_SKIP() << "pydicom data missing";
    for (int i = 0; i < 6; ++i) {
      images_.push_back(std::make_unique<TDibDcm>());
      ASSERT_EQ(images_.back()->Load(f.string(), 0, true), 0);
    }
    each_ = images_[0]->pixelMap->BufferBytes();
    ASSERT_GT(each_, 0u);
  }
  void TearDown() override {
    for (auto g : {TPixelCache::kPinShown, TPixelCache::kPinVolume, TPixelCache::kPinCine})
      cache_.Pin(g, {});
    cache_.SetBudget(0);
    images_.clear();
  }
  // Which of the images hold their pixels, as a string of 1 and 0.
  std::string Held() const {
    std::string s;
    for (const auto& image : images_) s += image->PixelsReleased() ? '0' : '1';
    return s;
  }

  TPixelCache& cache_ = TPixelCache::Shared();
  std::vector<std::unique_ptr<TDibDcm>> images_;
  std::size_t each_ = 0;
};

TEST_F(PixelCacheTest, LeastRecentlyUsedGoFirstPinnedAndKeptNever) {
  for (const auto& image : images_) cache_.Admit(image.get());
  cache_.SetBudget(3 * each_);
  // Admitted in order, each as the least recently used: the last ones go first, so a long
  // load keeps its first images.
  EXPECT_EQ(Held(), "111000");
  EXPECT_LE(cache_.HeldBytes(), 3 * each_);

  // Used images move to the recent end; reading a released one decodes it again and
  // releases the least recently used instead.
  cache_.Used(images_[2].get());
  ASSERT_NE(images_[5]->Pixels(), nullptr);
  EXPECT_EQ(Held(), "101001");

  // Pinned images are passed over.
  cache_.Pin(TPixelCache::kPinShown, {images_[0].get(), images_[2].get()});
  images_[3]->Pixels();
  EXPECT_EQ(Held(), "101100");
  images_[4]->Pixels();
  EXPECT_EQ(Held(), "101010");
  // With everything else pinned or being read the budget gives way.
  cache_.Pin(TPixelCache::kPinVolume, {images_[4].get()});
  images_[5]->Pixels();
  EXPECT_EQ(Held(), "101011");

  // Outside bytes (a cine loop's frames) count against the budget too.
  cache_.Pin(TPixelCache::kPinShown, {});
  cache_.Pin(TPixelCache::kPinVolume, {});
  cache_.SetOutsideBytes(2 * each_);
  cache_.Trim();
  EXPECT_EQ(Held(), "000001");
  cache_.SetOutsideBytes(0);

  // A destroyed image leaves the cache; no budget means no releases.
  images_.erase(images_.begin() + 1);
  cache_.SetBudget(0);
  for (const auto& image : images_) image->Pixels();
  EXPECT_EQ(Held(), "11111");
  EXPECT_EQ(cache_.HeldBytes(), 5 * each_);
}

TEST(PixelBudget, DefaultIsAQuarterOfTheMemoryAtMost4096) {
  const std::size_t mb = DefaultPixelBudgetMB();
  EXPECT_GE(mb, 64u);
  EXPECT_LE(mb, 4096u);
}

}  // namespace
}  // namespace lumora
