// A DICOM data set: a bag of elements kept in insertion order, drained lowest
// tag first by Pop. The encoded lengths in both encodings are kept up to date
// on every push and pop so that group lengths never need a second pass.
#pragma once

#include <cstdint>
#include <memory>

#include "dicom/Containers.h"
#include "dicom/DatEl.h"

namespace lumora {

struct DatElKey {
  std::uint32_t operator()(const DatEl& e) const { return e.Tag(); }
};

class DatElGroup : public SortedArray<DatEl, DatElKey> {
 public:
  explicit DatElGroup(std::uint16_t group) : group_(group) {}

  std::uint16_t GroupNumber() const { return group_; }
  // 8 when the element belongs to another group; else appended and counted.
  int AddElement(std::unique_ptr<DatEl> el);
  std::unique_ptr<DatEl> PopLowestElement();
  std::unique_ptr<DatEl> ImplicitGroupLengthElement() const;
  std::unique_ptr<DatEl> ExplicitGroupLengthElement() const;
  void AddImplicit(std::int64_t n) { implicitLength_ += static_cast<std::uint32_t>(n); }
  void AddExplicit(std::int64_t n) { explicitLength_ += static_cast<std::uint32_t>(n); }
  std::uint32_t ImplicitLength() const { return implicitLength_; }
  std::uint32_t ExplicitLength() const { return explicitLength_; }
  void Rewind() { cursor_ = 0; }
  DatEl* Next() { return cursor_ < Count() ? At(cursor_++) : nullptr; }

 private:
  std::uint16_t group_;
  std::uint32_t implicitLength_ = 0;
  std::uint32_t explicitLength_ = 0;
  std::size_t cursor_ = 0;
};

struct DatElGroupKey {
  std::uint32_t operator()(const DatElGroup& g) const { return g.GroupNumber(); }
};

// Bytes that adding an element adds to the implicit and explicit lengths.
std::uint32_t ImplicitSizeOf(const DatEl& el);
std::uint32_t ExplicitSizeOf(const DatEl& el);

class DICOMObject {
 public:
  DICOMObject() = default;
  explicit DICOMObject(bool withGroupLengths) : withGroupLengths_(withGroupLengths) {}
  DICOMObject(const DICOMObject& other);  // deep copy, takes the other's flag
  DICOMObject& operator=(const DICOMObject&) = delete;
  virtual ~DICOMObject();

  // Takes ownership. Group-length elements are dropped (they are recomputed)
  // and an undefined length becomes 0.
  int Push(std::unique_ptr<DatEl> el);
  // Appends an item data set to the last pushed element.
  int PushItem(std::unique_ptr<DICOMObject> item, bool isFragment);
  // Next element in ascending tag order, each group led by a new group-length
  // element; nullptr when empty. Ownership passes to the caller.
  std::unique_ptr<DatEl> Pop();
  std::unique_ptr<DatEl> PopGroupLength();

  std::uint32_t ImplicitLength() const { return implicitLength_; }
  std::uint32_t ExplicitLength() const { return explicitLength_; }
  bool WithGroupLengths() const { return withGroupLengths_; }
  void SetWithGroupLengths(bool on) { withGroupLengths_ = on; }

  DatEl* GetElement(std::uint16_t group, std::uint16_t element) const;
  int FromTagList(const DatEl* atElement);
  std::unique_ptr<DatEl> ToTagList(std::uint16_t group, std::uint16_t element) const;
  unsigned GetUS(std::uint16_t group, std::uint16_t element) const;
  void Reset();
  void Rewind();
  DatEl* Next();
  void RemoveGroup(std::uint16_t group);
  int CopyElement(const DICOMObject& source, std::uint16_t group, std::uint16_t element,
                  bool createEmpty);
  void FillVRs();
  bool AllVRsKnown();
  void ReplaceString(std::uint16_t group, std::uint16_t element, const char* text, bool nulPad);
  std::unique_ptr<DatEl> ExplicitGroupLength(std::uint16_t group) const;
  std::unique_ptr<DatEl> ImplicitGroupLength(std::uint16_t group) const;
  void RemovePrivateGroups();
  int CopyFrom(const DICOMObject& source);

  bool Empty() const { return groups_.IsEmpty() && !draining_; }
  DatEl* LastPushed() const { return lastPushed_; }

 private:
  DatElGroup* FindGroup(std::uint16_t group) const;

  std::uint32_t implicitLength_ = 0;
  std::uint32_t explicitLength_ = 0;
  DatElGroup* currentGroup_ = nullptr;
  std::unique_ptr<DatElGroup> draining_;
  DatEl* lastPushed_ = nullptr;
  SortedArray<DatElGroup, DatElGroupKey> groups_;
  std::size_t groupCursor_ = 0;
  bool withGroupLengths_ = true;
};

}  // namespace lumora
