/*
 * Builds and reads single DICOM data elements. The constructors turn UID text, plain text, 16- and
 * 32-bit numbers or raw bytes into a little-endian value buffer of even length. The copy
 * constructor clones the value and every item data set. ResolveVR fills an empty VR from the
 * dictionary or from the private-tag rules. All the free readers go through Bytes, which never
 * reads past the stored length or the buffer, and they return 0 or an empty string when the value
 * is absent or too short.
 */
#include "dicom/DatEl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "dicom/DICOMObject.h"
#include "dicom/Dictionary.h"

namespace lumora {

bool IsLongLengthVR(const char* vr) {
  // The classic six, and the VRs added to the standard later with the same
  // 32-bit length field (OD, OL, OV, SV, UC, UR, UV): reading those with a
  // 16-bit length would misplace every following element.
  static constexpr const char* kLong[] = {"OB", "OW", "SQ", "UN", "UT", "OF", "OD",
                                          "OL", "OV", "SV", "UC", "UR", "UV"};
  // A null or empty VR is never long. Only the first two characters are compared, so text after
  // them does not matter.
  if (!vr || !vr[0]) return false;
  for (const char* l : kLong)
    if (vr[0] == l[0] && vr[1] == l[1]) return true;
  return false;
}

DatEl::DatEl() = default;

DatEl::DatEl(std::uint16_t group, std::uint16_t element, std::uint32_t length, bool allocate,
             const char* vr)
    : group_(group), element_(element), length_(length) {
  SetVR(vr);
  // No buffer is made for a zero or undefined length, but the length is still stored, so an
  // element of length 0xFFFFFFFF keeps it and gets its content as items.
  if (allocate && length != 0 && length != kUndefinedLength) AllocateValue(length);
}

DatEl::DatEl(std::uint16_t group, std::uint16_t element, std::vector<std::uint8_t> bytes,
             const char* vr)
    : group_(group), element_(element) {
  SetVR(vr);
  SetValue(std::move(bytes));
}

DatEl::DatEl(const UIDString* uid, std::uint16_t group, std::uint16_t element)
    : group_(group), element_(element) {
  // Group 0000 elements stay without a VR, which matches ResolveVR: it never fills one in that
  // group.
  SetVR(group == 0 ? "" : "UI");
  if (!uid) return;
  std::string_view text = uid->view();
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  if (text.empty()) return;
  std::uint32_t n = static_cast<std::uint32_t>(text.size());
  std::uint32_t even = n + (n & 1u);
  value_.assign(even, 0);
  std::copy(text.begin(), text.end(), value_.begin());
  hasValue_ = true;
  length_ = even;
}

DatEl::DatEl(std::uint16_t group, std::uint16_t element, const char* text, const char* vr)
    : group_(group), element_(element) {
  SetVR(vr);
  std::size_t n = text ? std::strlen(text) : 0;
  // A null or empty text leaves the element with no value and a length of 0.
  if (n == 0) return;
  // AllocateValue evens the length with a trailing space, so "ABC" is stored as the four bytes
  // "ABC ".
  std::uint8_t* p = AllocateValue(static_cast<std::uint32_t>(n));
  std::memcpy(p, text, n);
}

std::unique_ptr<DatEl> DatEl::FromU16(std::uint16_t group, std::uint16_t element,
                                      std::uint16_t value, const char* vr) {
  // The value is stored in little-endian order: 0x0102 becomes the bytes 02 01.
  return std::make_unique<DatEl>(
      group, element,
      std::vector<std::uint8_t>{std::uint8_t(value & 0xFF), std::uint8_t(value >> 8)}, vr);
}

std::unique_ptr<DatEl> DatEl::FromU32(std::uint16_t group, std::uint16_t element,
                                      std::uint32_t value, const char* vr) {
  return std::make_unique<DatEl>(
      group, element,
      std::vector<std::uint8_t>{std::uint8_t(value), std::uint8_t(value >> 8),
                                std::uint8_t(value >> 16), std::uint8_t(value >> 24)},
      vr);
}

DatEl::DatEl(const DatEl& other)
    : group_(other.group_),
      element_(other.element_),
      length_(other.length_),
      hasValue_(other.hasValue_),
      value_(other.value_) {
  std::memcpy(vr_, other.vr_, sizeof vr_);
  // Fills in the VR on the copy when the source had none (outside group 0000); the source itself
  // is left as it was.
  ResolveVR();
  if (other.items_) {
    items_ = std::make_unique<ItemList>();
    // Each item is copied through DICOMObject's copy constructor, so nested sequences are copied
    // at every depth.
    for (const auto& item : *other.items_) items_->Add(std::make_unique<DICOMObject>(*item));
  }
}

DatEl::~DatEl() = default;

std::uint32_t DatEl::ExplicitLength() const {
  // In explicit encoding, a long VR is followed by two reserved bytes and a 32-bit length, four
  // bytes more than the short form, and group-length sums need that. An undefined length is passed
  // through unchanged.
  if (length_ != kUndefinedLength && IsLongLengthVR(vr_)) return length_ + 4;
  return length_;
}

const char* DatEl::ResolveVR() {
  // Group 0000 never gets a VR here, and a VR that is already set is kept.
  if (group_ == 0 || vr_[0]) return vr_;
  if (const DictEntry* d = LookupTag(group_, element_)) {
    std::memcpy(vr_, d->vr, sizeof vr_);
    return vr_;
  }
  // Rules for tags not in the dictionary: element 0000 is a group length (UL); in an odd, private
  // group, elements 0010 to 00FF hold the creator name as LO; everything else is UN.
  if (element_ == 0)
    SetVR("UL");
  else if (group_ & 1u)
    SetVR(element_ >= 0x0010 && element_ <= 0x00FF ? "LO" : "UN");
  else
    SetVR("UN");
  return vr_;
}

void DatEl::SetVR(const char* vr) {
  // All three bytes are cleared first, so a null or empty VR leaves vr_ empty and terminated,
  // ready for ResolveVR to fill.
  vr_[0] = vr_[1] = vr_[2] = 0;
  if (vr && vr[0]) {
    vr_[0] = vr[0];
    vr_[1] = vr[1];
  }
}

void DatEl::SetVR(char a, char b) {
  vr_[0] = a;
  vr_[1] = b;
  vr_[2] = 0;
}

std::uint8_t* DatEl::AllocateValue(std::uint32_t length) {
  std::uint32_t even = length + (length & 1u);
  value_.assign(even, 0);
  // Only the pad byte is a space; the rest stays zero for the caller to overwrite.
  if (length & 1u) value_[even - 1] = 0x20;
  hasValue_ = true;
  length_ = even;
  return value_.data();
}

void DatEl::SetValue(std::vector<std::uint8_t> bytes) {
  value_ = std::move(bytes);
  // An empty vector counts as no value, so Data returns nullptr and the length becomes 0.
  hasValue_ = !value_.empty();
  length_ = static_cast<std::uint32_t>(value_.size());
}

std::vector<std::uint8_t> DatEl::TakeValue() {
  // The length stays as it was; only the bytes leave, so Bytes and every reader see an empty value
  // afterwards.
  hasValue_ = false;
  return std::move(value_);
}

void DatEl::ClearValue() {
  value_.clear();
  // shrink_to_fit asks for the buffer's memory to be released, not just its contents.
  value_.shrink_to_fit();
  hasValue_ = false;
  length_ = 0;
}

ItemList& DatEl::EnsureItems() {
  if (!items_) items_ = std::make_unique<ItemList>();
  return *items_;
}

// ---- value readers ----

namespace {
std::string_view Bytes(const DatEl& el) {
  if (!el.HasValue()) return {};
  // Takes the smaller of the stored length and the buffer size, so a length raised with SetLength
  // never reads past the buffer.
  std::size_t n = std::min<std::size_t>(el.Length(), el.ValueSize());
  return {reinterpret_cast<const char*>(el.Data()), n};
}

// The n-th backslash-separated component, or the last one when fewer exist.
std::string Component(const DatEl& el, std::size_t n) {
  std::string_view v = Bytes(el);
  std::size_t start = 0;
  // Skips n separators and stops early when they run out, which returns the last component. In
  // "1\2\3", n=1 gives "2" and n=5 gives "3".
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t sep = v.find('\\', start);
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  std::size_t end = v.find('\\', start);
  return std::string(v.substr(start, end == std::string_view::npos ? v.npos : end - start));
}
}  // namespace

std::string ValueAsString(const DatEl& el) {
  std::string_view v = Bytes(el);
  return std::string(v);
}

std::string ValueWithoutSpaces(const DatEl& el) {
  std::string s = ValueAsString(el);
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

std::size_t CopyValue(const DatEl& el, char* out, std::size_t capacity) {
  if (!out || capacity == 0) return 0;
  std::string_view v = Bytes(el);
  // One byte is kept for the terminator, so a capacity of 1 yields an empty string and returns 0.
  std::size_t n = std::min(v.size(), capacity - 1);
  std::memcpy(out, v.data(), n);
  out[n] = '\0';
  return n;
}

std::uint16_t ValueUS(const DatEl& el, std::size_t n) {
  std::string_view v = Bytes(el);
  // The n-th 16-bit value needs 2(n+1) bytes: n=1 needs four bytes, otherwise the result is 0.
  if (v.size() < 2 * (n + 1)) return 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(v.data()) + 2 * n;
  return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t ValueUL(const DatEl& el, std::size_t n) {
  std::string_view v = Bytes(el);
  if (v.size() < 4 * (n + 1)) return 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(v.data()) + 4 * n;
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

float ValueFL(const DatEl& el, std::size_t n) {
  std::uint32_t bits = ValueUL(el, n);
  // The 32-bit pattern is reinterpreted through memcpy rather than converted numerically.
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

double ValueDS(const DatEl& el, std::size_t n) {
  std::string c = Component(el, n);
  double d = 0;
  // A component that does not parse as a number, including an empty one, yields 0.
  if (std::sscanf(c.c_str(), "%le", &d) != 1) return 0;
  return d;
}

int ValueIS(const DatEl& el, std::size_t n) {
  std::string c = Component(el, n);
  int i = 0;
  if (std::sscanf(c.c_str(), "%d", &i) != 1) return 0;
  return i;
}

DICOMObject* ItemAt(const DatEl& el, std::size_t n) {
  const ItemList* items = el.Items();
  // Returns nullptr when the element has no item list at all.
  return items ? items->At(n) : nullptr;
}

}  // namespace lumora
