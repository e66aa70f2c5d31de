// The decoded pixels of the loaded images share one memory budget. Past it, images give
// their pixel buffers back, least recently shown first, and decode them again from their
// files when they are next read (TDibBase::Pixels); everything else of an image stays.
// A whole disc thus opens in a fixed amount of memory. Images on screen, the active one,
// the series of the 3-D views and a cine loop are pinned and never released.
//
// Only images handed to Admit are counted (the catalogue's); images a dialog loads for
// itself keep their pixels for their short lives. The cache is locked, so images may be
// read on worker threads, but releases happen where Trim is called.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lumora {

class TDibBase;

class TPixelCache {
 public:
  enum PinGroup { kPinShown, kPinVolume, kPinCine, kPinGroupCount };

  // The process's cache (never destroyed, so that images outliving static destruction
  // can still leave it).
  static TPixelCache& Shared();

  // The budget in bytes; 0 is no limit. Trims at once.
  void SetBudget(std::size_t bytes);
  std::size_t Budget() const;

  // Counts an image's pixels from now on. It enters as the least recently shown: images
  // loaded past the budget are released before those already there, so the first pages
  // of a long series stay decoded.
  void Admit(const TDibBase* image);
  void Forget(const TDibBase* image);
  // The image was shown or read: the most recently used.
  void Used(const TDibBase* image);
  // Sets the pinned images of one group (replacing its previous ones).
  void Pin(PinGroup group, std::vector<const TDibBase*> images);
  bool Pinned(const TDibBase* image) const;
  // Bytes held for images elsewhere (a cine loop's rendered frames): they count against
  // the budget.
  void SetOutsideBytes(std::size_t bytes);

  // Releases the least recently used unpinned images (never `keep`) until the counted
  // pixels fit the budget. The bytes released.
  std::size_t Trim(const TDibBase* keep = nullptr);

  // Bytes of pixel buffers the counted images hold now, plus the outside bytes.
  std::size_t HeldBytes() const;
  // Images released and decoded again so far (for tests and timings).
  std::size_t ReleaseCount() const;
  std::size_t RedecodeCount() const;
  void CountRedecode();

 private:
  std::size_t HeldLocked() const;
  bool PinnedLocked(const TDibBase* image) const;

  mutable std::mutex mutex_;
  std::size_t budget_ = 0;
  std::size_t outside_ = 0;
  std::size_t releases_ = 0, redecodes_ = 0;
  // Front: least recently used.
  std::list<const TDibBase*> order_;
  std::unordered_map<const TDibBase*, std::list<const TDibBase*>::iterator> where_;
  std::unordered_set<const TDibBase*> pins_[kPinGroupCount];
};

// The default budget: a quarter of the physical memory, at most 4096 MB (and 256 MB when
// the memory cannot be learnt).
std::size_t DefaultPixelBudgetMB();

}  // namespace lumora
