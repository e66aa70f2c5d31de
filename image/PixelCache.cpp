/*
 * Keeps the counted images in a least-recently-used list, plus a map from each image to its list
 * position, so that lookups, moves and removals need no search. Each pin group has its own set of
 * images. Trim walks the list from its front and releases unpinned images' pixels until the held
 * total fits the budget. Every public method takes the one mutex; the Locked helpers expect it to
 * be held already.
 */
#include "image/PixelCache.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "image/DibBase.h"

namespace lumora {

TPixelCache& TPixelCache::Shared() {
  static TPixelCache* cache = new TPixelCache;
  return *cache;
}

void TPixelCache::SetBudget(std::size_t bytes) {
  {
    // Scoped so that the lock is dropped before Trim, which takes the same non-recursive mutex
    // itself.
    std::lock_guard lock(mutex_);
    budget_ = bytes;
  }
  Trim();
}

std::size_t TPixelCache::Budget() const {
  std::lock_guard lock(mutex_);
  return budget_;
}

void TPixelCache::Admit(const TDibBase* image) {
  if (!image) return;
  std::lock_guard lock(mutex_);
  // A second Admit of the same image leaves it where it already is in the order.
  if (where_.count(image)) return;
  order_.push_front(image);
  where_[image] = order_.begin();
}

void TPixelCache::Forget(const TDibBase* image) {
  std::lock_guard lock(mutex_);
  if (const auto it = where_.find(image); it != where_.end()) {
    order_.erase(it->second);
    where_.erase(it);
  }
  // The image is also dropped from every pin group, so no pin set keeps a pointer to it.
  for (auto& pins : pins_) pins.erase(image);
}

void TPixelCache::Used(const TDibBase* image) {
  std::lock_guard lock(mutex_);
  if (const auto it = where_.find(image); it != where_.end())
    order_.splice(order_.end(), order_, it->second);
}

void TPixelCache::Pin(PinGroup group, std::vector<const TDibBase*> images) {
  std::lock_guard lock(mutex_);
  pins_[group] = std::unordered_set<const TDibBase*>(images.begin(), images.end());
}

bool TPixelCache::Pinned(const TDibBase* image) const {
  std::lock_guard lock(mutex_);
  return PinnedLocked(image);
}

bool TPixelCache::PinnedLocked(const TDibBase* image) const {
  return std::any_of(std::begin(pins_), std::end(pins_),
                     [image](const auto& pins) { return pins.count(image) > 0; });
}

void TPixelCache::SetOutsideBytes(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  outside_ = bytes;
}

std::size_t TPixelCache::HeldLocked() const {
  std::size_t held = outside_;
  for (const TDibBase* image : order_)
    if (image->pixelMap) held += image->pixelMap->BufferBytes();
  return held;
}

std::size_t TPixelCache::HeldBytes() const {
  std::lock_guard lock(mutex_);
  return HeldLocked();
}

std::size_t TPixelCache::Trim(const TDibBase* keep) {
  std::lock_guard lock(mutex_);
  if (budget_ == 0) return 0;
  std::size_t held = HeldLocked();
  std::size_t released = 0;
  for (auto it = order_.begin(); held > budget_ && it != order_.end(); ++it) {
    const TDibBase* image = *it;
    if (image == keep || PinnedLocked(image)) continue;
    // Releasing changes the image's buffers, not what the catalogue knows of it.
    const std::size_t bytes = const_cast<TDibBase*>(image)->ReleasePixels();
    if (bytes == 0) continue;
    // min keeps the unsigned total from wrapping below zero.
    held -= std::min(held, bytes);
    released += bytes;
    ++releases_;
  }
  return released;
}

std::size_t TPixelCache::ReleaseCount() const {
  std::lock_guard lock(mutex_);
  return releases_;
}

std::size_t TPixelCache::RedecodeCount() const {
  std::lock_guard lock(mutex_);
  return redecodes_;
}

void TPixelCache::CountRedecode() {
  std::lock_guard lock(mutex_);
  ++redecodes_;
}

std::size_t DefaultPixelBudgetMB() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 256;
  // Dividing by 1024 before multiplying keeps the product small. For example, 524288 pages of 4096
  // bytes give 2048 MB, and a quarter of that is 512.
  const std::size_t mb = std::size_t(pages) / 1024 * std::size_t(pageSize) / 1024;
  return std::clamp<std::size_t>(mb / 4, 64, 4096);
}

}  // namespace lumora
