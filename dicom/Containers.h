// Small list containers of the toolkit on top of std::vector.
//
// Array keeps entries in insertion order with positional access. IArray owns
// the objects it points to. SortedArray adds PopLowest, which hands out the
// entry with the smallest key; among equal keys the later-positioned entry
// wins, so that duplicates leave in reverse insertion order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace lumora {

template <typename T>
class Array {
 public:
  virtual ~Array() = default;

  void Add(T value) { entries_.push_back(std::move(value)); }
  // 1 when the index is not below the count, else 0 (and the cursor moves there).
  int Seek(std::size_t index) {
    if (index >= entries_.size()) return 1;
    cursor_ = index;
    return 0;
  }
  T* Get(std::size_t index) { return index < entries_.size() ? &entries_[index] : nullptr; }
  const T* Get(std::size_t index) const {
    return index < entries_.size() ? &entries_[index] : nullptr;
  }
  int Remove(std::size_t index) {
    if (index >= entries_.size()) return 1;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    return 0;
  }
  void Clear() { entries_.clear(); }
  bool IsEmpty() const { return entries_.empty(); }
  std::size_t Count() const { return entries_.size(); }
  std::size_t Cursor() const { return cursor_; }

  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 protected:
  std::vector<T> entries_;
  std::size_t cursor_ = 0;
};

// Owning list: removing an entry or clearing the list destroys the objects.
template <typename T>
class IArray : public Array<std::unique_ptr<T>> {
 public:
  T* At(std::size_t index) const {
    return index < this->entries_.size() ? this->entries_[index].get() : nullptr;
  }
  // Hands an entry to the caller without destroying it.
  std::unique_ptr<T> Take(std::size_t index) {
    if (index >= this->entries_.size()) return nullptr;
    auto owned = std::move(this->entries_[index]);
    this->entries_.erase(this->entries_.begin() + static_cast<std::ptrdiff_t>(index));
    return owned;
  }
};

// KeyOf(const T&) gives an unsigned key; smaller keys pop first and among equal
// keys the entry positioned last pops first.
template <typename T, typename KeyOf>
class SortedArray : public IArray<T> {
 public:
  std::unique_ptr<T> PopLowest() {
    auto& e = this->entries_;
    if (e.empty()) return nullptr;
    if (!sorted_) {
      // Arrange so that the back is always the next entry to pop: descending
      // keys, equal keys in their original relative order (stable), so the
      // last-positioned of equals sits nearest the back.
      std::stable_sort(e.begin(), e.end(),
                       [](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
                         return KeyOf{}(*a) > KeyOf{}(*b);
                       });
      sorted_ = true;
    }
    auto owned = std::move(e.back());
    e.pop_back();
    return owned;
  }
  void Add(std::unique_ptr<T> value) {
    sorted_ = false;
    IArray<T>::Add(std::move(value));
  }

 private:
  bool sorted_ = false;
};

}  // namespace lumora
