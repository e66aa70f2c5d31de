/*
 * Holds a data set as groups of elements and keeps running implicit and explicit encoded lengths
 * as elements and items are pushed, popped, replaced or removed. When withGroupLengths_ is set,
 * each group also adds 12 bytes for its group length element. Pop drains the group with the
 * smallest key from PopLowest: the first call for that group returns its computed implicit group
 * length element, then its elements come out, and PopGroupLength gives the explicit form for the
 * group being drained. PushItem attaches a sequence item to the element pushed last.
 */
#include "dicom/DICOMObject.h"

#include <algorithm>
#include <vector>

#include "dicom/Dictionary.h"
#include "dicom/ResultCodes.h"

namespace lumora {

namespace {
// Rounds an odd length up to even: 7 becomes 8, and 8 stays 8.
inline std::uint32_t Padded(std::uint32_t n) {
  return n + (n & 1u);
}

// The sequence total is 8 plus, for each item, its length plus 16. Two items of 20 and 30 give
// 8+36+46 = 90.
std::uint32_t ItemsImplicit(const DatEl& el) {
  if (!el.Items()) return 0;
  std::uint32_t n = 8;  // sequence delimiter
  for (const auto& item : *el.Items()) n += item->ImplicitLength() + 16;
  return n;
}

std::uint32_t ItemsExplicit(const DatEl& el) {
  if (!el.Items()) return 0;
  std::uint32_t n = 8;
  for (const auto& item : *el.Items()) n += item->ExplicitLength() + 16;
  return n;
}
}  // namespace

std::uint32_t ImplicitSizeOf(const DatEl& el) {
  // The value length plus 8, padded to even: a length of 5 gives Padded(13) = 14.
  return Padded(el.Length() + 8);
}

std::uint32_t ExplicitSizeOf(const DatEl& el) {
  return Padded(el.ExplicitLength() + 8);
}

// ---- DatElGroup ----

int DatElGroup::AddElement(std::unique_ptr<DatEl> el) {
  // An element of another group is rejected before any total changes.
  if (el->Group() != group_) return rc::kWrongGroup;
  implicitLength_ += ImplicitSizeOf(*el) + ItemsImplicit(*el);
  explicitLength_ += ExplicitSizeOf(*el) + ItemsExplicit(*el);
  Add(std::move(el));
  return rc::kOk;
}

std::unique_ptr<DatEl> DatElGroup::PopLowestElement() {
  auto el = PopLowest();
  if (el) {
    implicitLength_ -= ImplicitSizeOf(*el);
    explicitLength_ -= ExplicitSizeOf(*el);
  }
  return el;
}

std::unique_ptr<DatEl> DatElGroup::ImplicitGroupLengthElement() const {
  // Group 0 gets an empty VR string and every other group gets "UL".
  return DatEl::FromU32(group_, 0, implicitLength_, group_ == 0 ? "" : "UL");
}

std::unique_ptr<DatEl> DatElGroup::ExplicitGroupLengthElement() const {
  // Command sets are always implicit, so group 0000 keeps its implicit length.
  return DatEl::FromU32(group_, 0, group_ == 0 ? implicitLength_ : explicitLength_,
                        group_ == 0 ? "" : "UL");
}

// ---- DICOMObject ----

DICOMObject::DICOMObject(const DICOMObject& other) : withGroupLengths_(other.withGroupLengths_) {
  CopyFrom(other);
}

DICOMObject::~DICOMObject() = default;

DatElGroup* DICOMObject::FindGroup(std::uint16_t group) const {
  for (const auto& g : groups_)
    if (g->GroupNumber() == group) return g.get();
  return nullptr;
}

int DICOMObject::Push(std::unique_ptr<DatEl> el) {
  if (!el) return rc::kOk;
  // An undefined length is turned into 0 before any size is computed, so totals never include the
  // undefined-length marker.
  if (el->Length() == kUndefinedLength) el->SetLength(0);
  if (el->Element() == 0) return rc::kOk;  // group lengths are recomputed, never stored
  DatEl* raw = el.get();
  std::uint16_t g = el->Group();
  DatElGroup* group = nullptr;
  // currentGroup_ caches the last group pushed to, so consecutive pushes to one group skip the
  // linear FindGroup.
  if (currentGroup_ && currentGroup_->GroupNumber() == g) {
    group = currentGroup_;
  } else if ((group = FindGroup(g)) == nullptr) {
    auto fresh = std::make_unique<DatElGroup>(g);
    group = fresh.get();
    groups_.Add(std::move(fresh));
    if (withGroupLengths_) {
      // 12 bytes equals ImplicitSizeOf of a 4-byte value (Padded(4+8)), the group length element
      // that Pop will emit.
      implicitLength_ += 12;
      explicitLength_ += 12;
    }
  }
  currentGroup_ = group;
  // Sizes are computed before the move, since el is empty afterwards.
  std::uint32_t addImplicit = ImplicitSizeOf(*el) + ItemsImplicit(*el);
  std::uint32_t addExplicit = ExplicitSizeOf(*el) + ItemsExplicit(*el);
  int r = group->AddElement(std::move(el));
  if (r != rc::kOk) return r;
  implicitLength_ += addImplicit;
  explicitLength_ += addExplicit;
  // The raw pointer stays valid while the group owns the element, and PushItem relies on it.
  lastPushed_ = raw;
  return rc::kOk;
}

int DICOMObject::PushItem(std::unique_ptr<DICOMObject> item, bool isFragment) {
  if (!lastPushed_) return rc::kNothingPushed;
  DatElGroup* group = FindGroup(lastPushed_->Group());
  std::int64_t addImplicit = 0, addExplicit = 0;
  // The first item on an element adds the 8 that ItemsImplicit counts for the delimiter.
  if (!lastPushed_->Items()) {
    lastPushed_->EnsureItems();
    addImplicit += 8;
    addExplicit += 8;
  }
  addImplicit += item->ImplicitLength();
  addExplicit += item->ExplicitLength();
  // Fragments add only their own length, not the 16 per item.
  if (!isFragment) {
    addImplicit += 16;
    addExplicit += 16;
  }
  lastPushed_->Items()->Add(std::move(item));
  if (group) {
    group->AddImplicit(addImplicit);
    group->AddExplicit(addExplicit);
  }
  implicitLength_ += static_cast<std::uint32_t>(addImplicit);
  explicitLength_ += static_cast<std::uint32_t>(addExplicit);
  return rc::kOk;
}

std::unique_ptr<DatEl> DICOMObject::Pop() {
  if (draining_) {
    auto el = draining_->PopLowestElement();
    if (el) {
      implicitLength_ -= ImplicitSizeOf(*el);
      explicitLength_ -= ExplicitSizeOf(*el);
      // Clearing lastPushed_ stops PushItem from attaching to an element that has been handed out.
      if (el.get() == lastPushed_) lastPushed_ = nullptr;
      return el;
    }
    // The drained group is dropped and the next one is taken below.
    draining_.reset();
  }
  if (groups_.IsEmpty()) {
    currentGroup_ = nullptr;
    lastPushed_ = nullptr;
    return nullptr;
  }
  draining_ = groups_.PopLowest();
  // With currentGroup_ cleared, a later Push with this group number starts a new group in groups_
  // instead of filling the one being drained.
  if (draining_.get() == currentGroup_) currentGroup_ = nullptr;
  if (withGroupLengths_) {
    implicitLength_ -= 12;
    explicitLength_ -= 12;
  }
  // For group 0008 with two elements, the calls return (0008,0000), then those two elements, then
  // the next group's length element.
  return draining_->ImplicitGroupLengthElement();
}

std::unique_ptr<DatEl> DICOMObject::PopGroupLength() {
  if (!draining_) return nullptr;
  return draining_->ExplicitGroupLengthElement();
}

DatEl* DICOMObject::GetElement(std::uint16_t group, std::uint16_t element) const {
  auto search = [&](const DatElGroup& g) -> DatEl* {
    for (const auto& el : g)
      if (el->Element() == element) return el.get();
    return nullptr;
  };
  // The draining group is searched first because it is no longer in groups_.
  if (draining_ && draining_->GroupNumber() == group)
    if (DatEl* e = search(*draining_)) return e;
  // The first group with that number decides; if it lacks the element, the result is null.
  for (const auto& g : groups_)
    if (g->GroupNumber() == group) return search(*g);
  return nullptr;
}

int DICOMObject::FromTagList(const DatEl* atElement) {
  if (!atElement) return rc::kTagListNoElement;
  if (!atElement->HasValue()) return rc::kTagListNoValue;
  if (atElement->Length() == 0) return rc::kTagListEmpty;
  // Each tag takes 4 bytes, and the count is clamped to both the length and the stored size: a
  // length of 12 gives 3 tags.
  std::size_t n = std::min<std::size_t>(atElement->Length(), atElement->ValueSize()) / 4;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint16_t g = ValueUS(*atElement, 2 * i);
    std::uint16_t e = ValueUS(*atElement, 2 * i + 1);
    int r = Push(std::make_unique<DatEl>(g, e, 0u, false, "AT"));
    if (r) return r;
  }
  return rc::kOk;
}

std::unique_ptr<DatEl> DICOMObject::ToTagList(std::uint16_t group, std::uint16_t element) const {
  std::vector<std::uint32_t> tags;
  for (const auto& g : groups_)
    for (const auto& el : *g)
      if (el->Element() != 0) tags.push_back(el->Tag());
  std::sort(tags.begin(), tags.end());
  std::vector<std::uint8_t> bytes;
  bytes.reserve(tags.size() * 4);
  for (std::uint32_t t : tags) {
    std::uint16_t g = std::uint16_t(t >> 16), e = std::uint16_t(t);
    // Each tag is written little endian: group 0x0010, element 0x0020 become 10 00 20 00.
    bytes.insert(bytes.end(),
                 {std::uint8_t(g), std::uint8_t(g >> 8), std::uint8_t(e), std::uint8_t(e >> 8)});
  }
  return std::make_unique<DatEl>(group, element, std::move(bytes), "AT");
}

unsigned DICOMObject::GetUS(std::uint16_t group, std::uint16_t element) const {
  const DatEl* el = GetElement(group, element);
  // A missing element or a wrong length returns a result code in place of the value.
  if (!el) return rc::kUSMissing;
  if (!el->HasValue() || el->Length() != 2) return rc::kUSBadLength;
  return ValueUS(*el, 0);
}

void DICOMObject::Reset() {
  draining_.reset();
  groups_.Clear();
  currentGroup_ = nullptr;
  lastPushed_ = nullptr;
  groupCursor_ = 0;
  implicitLength_ = explicitLength_ = 0;
}

void DICOMObject::Rewind() {
  groupCursor_ = 0;
  // Only the first group is rewound here; Next rewinds each later group as it reaches it.
  if (DatElGroup* g = groups_.At(0)) g->Rewind();
}

DatEl* DICOMObject::Next() {
  // Next walks groups_ in stored order and never visits the group being drained.
  while (DatElGroup* g = groups_.At(groupCursor_)) {
    if (DatEl* el = g->Next()) return el;
    ++groupCursor_;
    if (DatElGroup* n = groups_.At(groupCursor_)) n->Rewind();
  }
  return nullptr;
}

void DICOMObject::RemoveGroup(std::uint16_t group) {
  for (std::size_t i = 0; i < groups_.Count(); ++i) {
    DatElGroup* g = groups_.At(i);
    if (g->GroupNumber() != group) continue;
    // The group's totals include its item sizes, so all of that is removed along with its 12
    // bytes.
    implicitLength_ -= g->ImplicitLength();
    explicitLength_ -= g->ExplicitLength();
    if (withGroupLengths_) {
      implicitLength_ -= 12;
      explicitLength_ -= 12;
    }
    groups_.Remove(i);
    break;
  }
  // These caches are cleared even when no group matched, so none can point into a removed group.
  currentGroup_ = nullptr;
  lastPushed_ = nullptr;
  draining_.reset();
}

int DICOMObject::CopyElement(const DICOMObject& source, std::uint16_t group, std::uint16_t element,
                             bool createEmpty) {
  if (const DatEl* el = source.GetElement(group, element))
    return Push(std::make_unique<DatEl>(*el));
  if (!createEmpty) return rc::kOk;
  const DictEntry* d = LookupTag(group, element);
  // With createEmpty, a missing tag becomes an empty element whose VR comes from the dictionary,
  // or an empty VR for an unknown tag.
  return Push(std::make_unique<DatEl>(group, element, 0u, false, d ? d->vr : ""));
}

void DICOMObject::FillVRs() {
  for (auto& g : groups_)
    for (auto& el : *g) {
      el->ResolveVR();
      if (el->Items())
        for (auto& item : *el->Items()) item->FillVRs();
    }
}

bool DICOMObject::AllVRsKnown() {
  for (auto& g : groups_)
    for (auto& el : *g) {
      const char* vr = el->ResolveVR();
      // The walk stops at the first UN, and any VRs resolved before that point stay resolved.
      if (vr[0] == 'U' && vr[1] == 'N') return false;
      if (el->Items())
        for (auto& item : *el->Items())
          if (!item->AllVRsKnown()) return false;
    }
  return true;
}

void DICOMObject::ReplaceString(std::uint16_t group, std::uint16_t element, const char* text,
                                bool nulPad) {
  std::size_t n = text ? std::strlen(text) : 0;
  for (auto& g : groups_) {
    if (g->GroupNumber() != group) continue;
    for (auto& el : *g) {
      if (el->Element() != element) continue;
      std::uint32_t oldImplicit = ImplicitSizeOf(*el), oldExplicit = ExplicitSizeOf(*el);
      if (n == 0) {
        el->ClearValue();
      } else {
        std::uint8_t* p = el->AllocateValue(static_cast<std::uint32_t>(n));
        std::memcpy(p, text, n);
        // With nulPad, a trailing space in the last byte becomes NUL.
        if (nulPad && p[el->Length() - 1] == ' ') p[el->Length() - 1] = 0;
      }
      // Going from 3 to 5 characters changes the implicit size from Padded(11) = 12 to Padded(13)
      // = 14, a delta of 2. A negative delta wraps in the unsigned addition and still subtracts.
      std::int64_t di = std::int64_t(ImplicitSizeOf(*el)) - oldImplicit;
      std::int64_t de = std::int64_t(ExplicitSizeOf(*el)) - oldExplicit;
      g->AddImplicit(di);
      g->AddExplicit(de);
      implicitLength_ += static_cast<std::uint32_t>(di);
      explicitLength_ += static_cast<std::uint32_t>(de);
    }
  }
}

std::unique_ptr<DatEl> DICOMObject::ExplicitGroupLength(std::uint16_t group) const {
  // Returns null when no group with that number is stored.
  DatElGroup* g = FindGroup(group);
  return g ? g->ExplicitGroupLengthElement() : nullptr;
}

std::unique_ptr<DatEl> DICOMObject::ImplicitGroupLength(std::uint16_t group) const {
  DatElGroup* g = FindGroup(group);
  return g ? g->ImplicitGroupLengthElement() : nullptr;
}

void DICOMObject::RemovePrivateGroups() {
  std::vector<std::uint16_t> odd;
  // The numbers are collected first because RemoveGroup erases from groups_ and would upset the
  // loop.
  for (const auto& g : groups_)
    if (g->GroupNumber() & 1u) odd.push_back(g->GroupNumber());
  for (std::uint16_t g : odd) RemoveGroup(g);
}

int DICOMObject::CopyFrom(const DICOMObject& source) {
  for (const auto& g : source.groups_)
    for (const auto& el : *g) {
      // Going through Push rebuilds every total, and the copy stops at the first error.
      int r = Push(std::make_unique<DatEl>(*el));
      if (r) return r;
    }
  return rc::kOk;
}

}  // namespace lumora
