// One DICOM data element: tag, length, VR and the value bytes as they stand in
// a little-endian stream, plus the item data sets of a sequence or the
// fragments of encapsulated pixel data.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/Containers.h"
#include "dicom/UIDString.h"

namespace lumora {

class DICOMObject;
using ItemList = IArray<DICOMObject>;

inline constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFFu;

// VRs whose explicit encoding has two reserved bytes and a 32-bit length.
bool IsLongLengthVR(const char* vr);

class DatEl {
 public:
  // Empty element (0000,0000), no value: the decoders fill it in.
  DatEl();
  // A value buffer of `length` bytes when `allocate` is set and length is not
  // 0; an odd length is raised by one and the pad byte is a space.
  DatEl(std::uint16_t group, std::uint16_t element, std::uint32_t length, bool allocate,
        const char* vr);
  // Adopts the bytes; the length is the stored length.
  DatEl(std::uint16_t group, std::uint16_t element, std::vector<std::uint8_t> bytes,
        const char* vr);
  // UID text, NUL-padded to even length; VR "UI" (none in group 0000).
  DatEl(const UIDString* uid, std::uint16_t group, std::uint16_t element);
  // Text value, space-padded to even length.
  DatEl(std::uint16_t group, std::uint16_t element, const char* text, const char* vr);
  static std::unique_ptr<DatEl> FromU16(std::uint16_t group, std::uint16_t element,
                                        std::uint16_t value, const char* vr);
  static std::unique_ptr<DatEl> FromU32(std::uint16_t group, std::uint16_t element,
                                        std::uint32_t value, const char* vr);
  // Deep copy: value bytes and every item; the VR is resolved.
  DatEl(const DatEl& other);
  DatEl& operator=(const DatEl&) = delete;
  virtual ~DatEl();

  std::uint16_t Group() const { return group_; }
  std::uint16_t Element() const { return element_; }
  std::uint32_t Tag() const { return (std::uint32_t(group_) << 16) | element_; }
  std::uint32_t Length() const { return length_; }
  // Length + 4 for the long-length VRs (unless undefined), else Length.
  std::uint32_t ExplicitLength() const;
  const std::uint8_t* Data() const { return hasValue_ ? value_.data() : nullptr; }
  std::uint8_t* Data() { return hasValue_ ? value_.data() : nullptr; }
  bool HasValue() const { return hasValue_; }
  std::size_t ValueSize() const { return hasValue_ ? value_.size() : 0; }
  const char* VR() const { return vr_; }
  bool HasVR() const { return vr_[0] != '\0'; }
  // Fills in the VR from the dictionary and the private-tag rules when empty.
  const char* ResolveVR();
  void SetVR(const char* vr);
  void SetVR(char a, char b);

  void SetGroup(std::uint16_t g) { group_ = g; }
  void SetElement(std::uint16_t e) { element_ = e; }
  void SetLength(std::uint32_t l) { length_ = l; }
  // Replaces the value with `length` fresh bytes (odd length raised, space pad).
  std::uint8_t* AllocateValue(std::uint32_t length);
  // Replaces the value with the given bytes; the length follows.
  void SetValue(std::vector<std::uint8_t> bytes);
  // Hands the value bytes to the caller; the element keeps its length, no value.
  std::vector<std::uint8_t> TakeValue();
  void ClearValue();

  ItemList* Items() { return items_.get(); }
  const ItemList* Items() const { return items_.get(); }
  ItemList& EnsureItems();
  bool HasItems() const { return items_ && !items_->IsEmpty(); }

 private:
  std::uint16_t group_ = 0;
  std::uint16_t element_ = 0;
  std::uint32_t length_ = 0;
  bool hasValue_ = false;
  std::vector<std::uint8_t> value_;
  char vr_[3] = {0, 0, 0};
  std::unique_ptr<ItemList> items_;
};

// Value readers.
std::string ValueAsString(const DatEl& el);
std::string ValueWithoutSpaces(const DatEl& el);
// Copies at most capacity-1 bytes and terminates; returns the bytes copied.
std::size_t CopyValue(const DatEl& el, char* out, std::size_t capacity);
// The n-th number of a binary value (n counts values); 0 when out of range.
std::uint16_t ValueUS(const DatEl& el, std::size_t n = 0);
std::uint32_t ValueUL(const DatEl& el, std::size_t n = 0);
float ValueFL(const DatEl& el, std::size_t n = 0);
// The n-th value of a backslash-separated text; the last present when fewer.
double ValueDS(const DatEl& el, std::size_t n = 0);
int ValueIS(const DatEl& el, std::size_t n = 0);
DICOMObject* ItemAt(const DatEl& el, std::size_t n);

}  // namespace lumora
