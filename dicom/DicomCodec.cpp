#include "dicom/DicomCodec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "dicom/DataSetNormaliser.h"
#include "dicom/Dictionary.h"
#include "dicom/ResultCodes.h"

namespace lumora {

namespace {

constexpr std::uint16_t kItemGroup = 0xFFFE;
constexpr std::uint16_t kItem = 0xE000;
constexpr std::uint16_t kItemDelimiter = 0xE00D;
constexpr std::uint16_t kSequenceDelimiter = 0xE0DD;
// Deeper nesting than any real data set has (structured report content trees reach a
// hundred levels or more); beyond it the input is refused instead of recursing until the
// stack runs out. A sequence and its item take a step each, so this is 256 levels of
// nesting; a step costs well under a kilobyte of stack.
constexpr int kMaxDepth = 512;

inline std::uint32_t Even(std::uint32_t n) {
  return n + (n & 1u);
}

bool IsPixelData(std::uint16_t g, std::uint16_t e) {
  return g == 0x7FE0 && e == 0x0010;
}

bool DictionarySaysSequence(std::uint16_t g, std::uint16_t e) {
  const DictEntry* d = LookupTag(g, e);
  return d && d->vr[0] == 'S' && d->vr[1] == 'Q';
}

bool IsKnownVR(std::uint8_t a, std::uint8_t b) {
  static constexpr std::string_view kVRs =
      "AEASATCSDADSDTFLFDISLOLTOBODOFOLOVOWPNSHSLSQSSSTSVTMUCUIULUNURUSUTUV";
  for (std::size_t i = 0; i < kVRs.size(); i += 2)
    if (a == kVRs[i] && b == kVRs[i + 1]) return true;
  return false;
}

// Whether an element header can start `offset` bytes ahead in `src`: an item or delimiter
// tag, a known VR in explicit VR; in implicit VR a group not below the current one (a data
// set is in ascending order) and a length the stream holds. The very end of the stream
// counts as a start too.
bool HeaderCanStart(Buffer& src, std::size_t offset, bool explicitVR, std::uint16_t group) {
  std::uint8_t h[8];
  src.Ensure(offset + 8);
  if (src.Available() == offset) return true;
  if (src.Peek(offset, h, 8) < 8) return false;
  const std::uint16_t g = std::uint16_t(h[0] | h[1] << 8), e = std::uint16_t(h[2] | h[3] << 8);
  if (g == 0xFFFE) return e == 0xE000 || e == 0xE00D || e == 0xE0DD;
  if (explicitVR) return IsKnownVR(h[4], h[5]);
  const std::uint32_t len = std::uint32_t(h[4]) | std::uint32_t(h[5]) << 8 |
                            std::uint32_t(h[6]) << 16 | std::uint32_t(h[7]) << 24;
  return g >= group && (len == kUndefinedLength || src.Ensure(offset + 8 + len));
}

// How many bytes a value of the stated length takes in the stream. Writers pad odd values to
// even length, and some state the odd length with the pad byte after it, so an odd length is
// normally raised by one. Others write the odd value with nothing after it (the next element
// follows at once, as other readers take it): when the byte after the value is no pad (not a
// space or NUL) or only the stated length leaves a sound next header, the stated length holds.
std::uint32_t StreamLength(Buffer& src, std::uint32_t len, bool explicitVR, std::uint16_t group) {
  if ((len & 1u) == 0) return len;
  const bool atLength = HeaderCanStart(src, len, explicitVR, group);
  const bool afterPad = HeaderCanStart(src, std::size_t(len) + 1, explicitVR, group);
  if (atLength != afterPad) return atLength ? len : len + 1;
  std::uint8_t pad = 0;
  if (src.Peek(len, &pad, 1) == 1 && pad != 0x00 && pad != 0x20) return len;
  return len + 1;
}

struct DepthGuard {
  int& depth;
  explicit DepthGuard(int& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
};

// Sets a flag for one nested decode and restores it afterwards.
struct FlagGuard {
  bool& flag;
  bool saved;
  FlagGuard(bool& f, bool value) : flag(f), saved(f) { flag = value; }
  ~FlagGuard() { flag = saved; }
};

struct TsRow {
  const char* uid;
  TransferSyntax code;
};
constexpr TsRow kTransferSyntaxes[] = {
    {"1.2.840.10008.1.2", kTsImplicitLE},
    {"1.2.840.10008.1.20", kTsImplicitLE},
    {"1.2.840.10008.1.2.1", kTsExplicitLE},
    {"1.2.840.10008.1.2.2", kTsExplicitBE},
    {"1.2.840.10008.1.2.4.50", kTsJpegBaseline},
    {"1.2.840.10008.1.2.4.70", kTsJpegLossless},
    // JPEG lossless with any predictor: the same decoder handles all seven.
    {"1.2.840.10008.1.2.4.57", kTsJpegLossless},
    {"1.2.840.10008.1.2.4.90", kTsJpeg2000Lossless},
    {"1.2.840.10008.1.2.4.91", kTsJpeg2000},
    {"1.2.840.10008.1.2.4.51", kTsJpegExtended},
    {"1.2.840.10008.1.2.5", kTsRle},
    {"1.2.840.10008.1.2.4.80", kTsJpegLsLossless},
    {"1.2.840.10008.1.2.4.81", kTsJpegLs},
    {"1.2.840.10008.1.2.1.99", kTsDeflated},
    {"1.2.840.10008.1.2.4.201", kTsHtj2kLossless},
    {"1.2.840.10008.1.2.4.202", kTsHtj2kRpcl},
    {"1.2.840.10008.1.2.4.203", kTsHtj2k},
};

std::mutex gAeMutex;
std::string gLocalAE = "LUMORA";

}  // namespace

DataSetEncoding DataSetEncodingOf(std::string_view uid) {
  UIDString u(uid);
  std::string_view v = u.view();
  switch (DicomCodec::TransferSyntaxCode(v)) {
    case kTsImplicitLE:
      return DataSetEncoding::kImplicitLE;
    case kTsExplicitBE:
      return DataSetEncoding::kExplicitBE;
    case kTsDeflated:
      // Read from files (DicomCodec inflates them), never encoded or sent.
      return DataSetEncoding::kUnsupported;
    case kTsUnknown:
      break;
    default:
      return DataSetEncoding::kExplicitLE;
  }
  // Every other standard encapsulated syntax (JPEG family, JPEG-LS, RLE,
  // MPEG, HEVC, ...) keeps the data set in explicit VR little endian, so its
  // elements can be read even when its pixels cannot be decoded here.
  static constexpr std::string_view kEncapsulatedPrefixes[] = {
      "1.2.840.10008.1.2.4.", "1.2.840.10008.1.2.5", "1.2.840.10008.1.2.6."};
  for (std::string_view p : kEncapsulatedPrefixes)
    if (v.substr(0, p.size()) == p) return DataSetEncoding::kExplicitLE;
  return DataSetEncoding::kUnsupported;
}

DicomCodec::DicomCodec() = default;
DicomCodec::~DicomCodec() {
  DropNormalised();
}

void DicomCodec::DropNormalised() {
  if (normalisedFile_) std::fclose(normalisedFile_);
  normalisedFile_ = nullptr;
  normalised_.clear();
  normalised_.shrink_to_fit();
}

int DicomCodec::Normalise(const std::uint8_t* bytes, std::size_t length, std::size_t dataStart,
                          lumora::TransferSyntax code, std::vector<std::uint8_t>& out) {
  return NormaliseFileImage(bytes, length, dataStart, code == kTsDeflated, out, normaliseProblem_);
}

TransferSyntax DicomCodec::TransferSyntaxCode(std::string_view uid) {
  while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0')) uid.remove_suffix(1);
  for (const TsRow& row : kTransferSyntaxes)
    if (uid == row.uid) return row.code;
  return kTsUnknown;
}

// ---------------------------------------------------------------- decoding

// One item of a sequence (the caller has read its tag and length and handled
// delimiters): decoded into a new data set attached to the last pushed element.
int DicomCodec::DecodeItem(Buffer& src, DICOMObject* ds, std::uint16_t e, std::uint32_t len,
                           bool explicitVR) {
  // The last item of a sequence of defined length may claim more than the sequence holds
  // (writers that drop elements from it without fixing its length): it is read up to the
  // sequence's end, as other readers do. Anywhere else a short item is a damaged stream.
  const bool withinSequence = sequenceBody_;
  FlagGuard itemBody(sequenceBody_, false);
  auto decode = [&](Buffer& from, DICOMObject* into) {
    return explicitVR ? DecodeExplicit(from, into, 0) : DecodeImplicit(from, into, 0);
  };
  auto item = std::make_unique<DICOMObject>(ds->WithGroupLengths());
  if (len == kUndefinedLength) {
    if (int r = decode(src, item.get())) return r;
  } else {
    if (e != kItem) return explicitVR ? rc::kExplicitBadItemTag : rc::kImplicitBadItemTag;
    std::uint32_t take = Even(len);
    if (withinSequence && !src.Ensure(take)) take = std::uint32_t(src.Available());
    std::vector<std::uint8_t> bytes;
    if (int r = src.ReadInto(bytes, take)) return explicitVR ? rc::kExplicitShortItem : r;
    MemoryBuffer inner(std::move(bytes));
    if (int r = decode(inner, item.get())) return r;
  }
  return ds->PushItem(std::move(item), false);
}

int DicomCodec::DecodeImplicit(Buffer& src, DICOMObject* ds, std::uint16_t firstGroup) {
  if (!ds) return rc::kImplicitNoDataSet;
  if (depth_ >= kMaxDepth) return rc::kTooDeep;
  DepthGuard guard(depth_);
  src.SetInputOrder(kLittleEndian);
  bool first = true;
  for (;;) {
    std::uint16_t g, e;
    if (first && firstGroup) {
      g = firstGroup;
    } else {
      if (!src.Ensure(1)) return rc::kOk;
      if (int r = src.ReadU16(g)) return r;
    }
    first = false;
    if (int r = src.ReadU16(e)) return r;

    std::uint32_t len;
    if (g == kItemGroup) {
      if (int r = src.ReadU32(len)) return r;
      if (e == kSequenceDelimiter || e == kItemDelimiter) return rc::kOk;
      if (int r = DecodeItem(src, ds, e, len, false)) return r;
      continue;
    }

    if (g == 0x0002) {
      // Meta elements are explicit even in an implicit stream, unless the
      // writer got that wrong: a second VR byte below 'A' is a length byte.
      std::uint8_t vr[2];
      if (int r = src.ReadBytes(vr, 2)) return r;
      if (vr[1] < 0x41) {
        std::uint8_t hi[2];
        if (int r = src.ReadBytes(hi, 2)) return r;
        len = std::uint32_t(vr[0]) | (std::uint32_t(vr[1]) << 8) | (std::uint32_t(hi[0]) << 16) |
              (std::uint32_t(hi[1]) << 24);
      } else {
        char v[3] = {char(vr[0]), char(vr[1]), 0};
        if (IsLongLengthVR(v)) {
          if (int r = src.Skip(2)) return r;
          if (int r = src.ReadU32(len)) return r;
        } else {
          std::uint16_t l16;
          if (int r = src.ReadU16(l16)) return r;
          len = l16;
        }
      }
    } else {
      if (int r = src.ReadU32(len)) return r;
    }

    auto el = std::make_unique<DatEl>(g, e, 0u, false, "");
    if (len == kUndefinedLength) {
      if (int r = ds->Push(std::move(el))) return r;
      FlagGuard open(sequenceBody_, false);
      int r = IsPixelData(g, e) ? DecodeFragments(src, ds) : DecodeImplicit(src, ds, 0);
      if (r) return r;
      continue;
    }
    if (len != 0 && DictionarySaysSequence(g, e)) {
      len = Even(len);
      std::vector<std::uint8_t> bytes;
      if (src.ReadInto(bytes, len)) return rc::kImplicitShortValue;
      if (int r = ds->Push(std::move(el))) return r;
      MemoryBuffer inner(std::move(bytes));
      FlagGuard body(sequenceBody_, true);
      if (int r = DecodeImplicit(inner, ds, 0))
        return r == rc::kTooDeep ? r : rc::kImplicitNestedFailed;
      continue;
    }
    len = StreamLength(src, len, false, g);
    if (len != 0) {
      std::vector<std::uint8_t> bytes;
      if (src.ReadInto(bytes, len)) return rc::kImplicitShortValue;
      el->SetValue(std::move(bytes));
    }
    if (int r = ds->Push(std::move(el))) return r;
  }
}

int DicomCodec::DecodeExplicit(Buffer& src, DICOMObject* ds, std::uint16_t firstGroup) {
  if (!ds) return rc::kExplicitNoDataSet;
  if (depth_ >= kMaxDepth) return rc::kTooDeep;
  DepthGuard guard(depth_);
  src.SetInputOrder(kLittleEndian);
  bool first = true;
  for (;;) {
    std::uint16_t g, e;
    if (first && firstGroup) {
      g = firstGroup;
    } else {
      if (!src.Ensure(1)) return rc::kOk;
      if (int r = src.ReadU16(g)) return r;
    }
    first = false;
    if (int r = src.ReadU16(e)) return r;

    std::uint32_t len;
    if (g == kItemGroup) {
      if (int r = src.ReadU32(len)) return r;
      if (e == kSequenceDelimiter || e == kItemDelimiter) return rc::kOk;
      if (int r = DecodeItem(src, ds, e, len, true)) return r;
      continue;
    }

    auto el = std::make_unique<DatEl>(g, e, 0u, false, "");
    if (g == 0x0000) {
      if (int r = src.ReadU32(len)) return r;
    } else {
      std::uint8_t vr[2];
      if (int r = src.ReadBytes(vr, 2)) return r;
      el->SetVR(char(vr[0]), char(vr[1]));
      if (IsLongLengthVR(el->VR())) {
        if (int r = src.Skip(2)) return r;
        if (int r = src.ReadU32(len)) return r;
      } else {
        std::uint16_t l16;
        if (int r = src.ReadU16(l16)) return r;
        len = l16;
      }
    }

    const bool isSequence = el->VR()[0] == 'S' && el->VR()[1] == 'Q';
    if (len == kUndefinedLength) {
      // An undefined-length UN holds a sequence encoded in implicit VR.
      const bool isUN = el->VR()[0] == 'U' && el->VR()[1] == 'N';
      // Only sequences and encapsulated pixel data may have an undefined
      // length; anywhere else it means the stream is damaged.
      if (!isSequence && !isUN && !IsPixelData(g, e)) return rc::kUndefinedLengthValue;
      if (int r = ds->Push(std::move(el))) return r;
      FlagGuard open(sequenceBody_, false);
      int r = IsPixelData(g, e) ? DecodeFragments(src, ds)
              : isUN            ? DecodeImplicit(src, ds, 0)
                                : DecodeExplicit(src, ds, 0);
      if (r) return r;
      continue;
    }
    if (isSequence) {
      len = Even(len);
      if (len == 0) {
        if (int r = ds->Push(std::move(el))) return r;
        continue;
      }
      std::vector<std::uint8_t> bytes;
      if (src.ReadInto(bytes, len)) return rc::kExplicitShortSequence;
      if (int r = ds->Push(std::move(el))) return r;
      MemoryBuffer inner(std::move(bytes));
      FlagGuard body(sequenceBody_, true);
      if (int r = DecodeExplicit(inner, ds, 0)) return r;
      continue;
    }
    len = StreamLength(src, len, true, g);
    if (len != 0) {
      std::vector<std::uint8_t> bytes;
      if (src.ReadInto(bytes, len)) return rc::kExplicitShortValue;
      el->SetValue(std::move(bytes));
    }
    if (int r = ds->Push(std::move(el))) return r;
  }
}

int DicomCodec::DecodeFragments(Buffer& src, DICOMObject* ds) {
  src.SetInputOrder(kLittleEndian);
  while (src.Ensure(1)) {
    std::uint16_t g, e;
    std::uint32_t len;
    if (int r = src.ReadU16(g)) return r;
    if (int r = src.ReadU16(e)) return r;
    if (int r = src.ReadU32(len)) return r;
    if (g == kItemGroup && e == kSequenceDelimiter) return rc::kOk;
    if (len == kUndefinedLength) return rc::kStreamEnded;  // a fragment always has a length
    if (g == kItemGroup && e == kItem) {
      std::vector<std::uint8_t> bytes;
      if (src.ReadInto(bytes, len)) return rc::kStreamEnded;
      auto item = std::make_unique<DICOMObject>(false);
      auto frag = std::make_unique<DatEl>(kItemGroup, kItem, std::move(bytes), "");
      item->Push(std::move(frag));
      if (int r = ds->PushItem(std::move(item), true)) return r;
    } else {
      if (int r = src.Skip(len)) return r;
    }
  }
  return rc::kOk;
}

// ---------------------------------------------------------------- encoding

int DicomCodec::EncodeItems(DatEl& el, Buffer& target, bool explicitVR, bool withGroupLengths) {
  ItemList* items = el.Items();
  if (IsPixelData(el.Group(), el.Element())) return EncodeFragments(*items, target);
  for (auto& item : *items) {
    target.WriteU16(kItemGroup);
    target.WriteU16(kItem);
    target.WriteU32(kUndefinedLength);
    // The item is drained here and destroyed with its element, so it can take
    // the parent's group-length choice directly instead of through a copy.
    item->SetWithGroupLengths(withGroupLengths);
    int r = explicitVR ? EncodeExplicit(*item, target) : EncodeImplicit(*item, target);
    if (r) return r;
    target.WriteU16(kItemGroup);
    target.WriteU16(kItemDelimiter);
    target.WriteU32(0);
  }
  target.WriteU16(kItemGroup);
  target.WriteU16(kSequenceDelimiter);
  target.WriteU32(0);
  return rc::kOk;
}

namespace {
// Drains a data set in tag order and writes each tag once. A set may hold the
// same tag twice (a damaged file, say); a file with both would be invalid, so
// the one added first is kept, as GetElement sees it. Pop hands out the later
// of two equal tags first, hence the one-element hold-back.
template <typename Admit, typename Write>
int DrainUnique(DICOMObject& ds, Admit admit, Write write) {
  std::unique_ptr<DatEl> held;
  while (auto el = ds.Pop()) {
    if (!admit(el)) continue;
    if (held && el->Element() != 0 && el->Tag() == held->Tag()) {
      held = std::move(el);
      continue;
    }
    if (held)
      if (int r = write(std::move(held))) return r;
    held = std::move(el);
  }
  return held ? write(std::move(held)) : rc::kOk;
}

void WriteValue(const DatEl& el, Buffer& target, std::uint32_t evenLength) {
  std::size_t have = std::min<std::size_t>(el.ValueSize(), evenLength);
  if (have) target.WriteBytes(el.Data(), have);
  for (std::size_t i = have; i < evenLength; ++i) target.WriteByte(0);
}
}  // namespace

int DicomCodec::EncodeImplicit(DICOMObject& ds, Buffer& target) {
  if (depth_ >= kMaxDepth) return rc::kTooDeep;
  DepthGuard guard(depth_);
  target.SetOutputOrder(kLittleEndian);
  const bool withGL = ds.WithGroupLengths();
  auto write = [&](std::unique_ptr<DatEl> el) -> int {
    const std::uint16_t g = el->Group();
    const std::uint32_t len = Even(el->Length());
    const bool withItems = el->HasItems();
    target.WriteU16(g);
    target.WriteU16(el->Element());
    if (g == 0x0002) {
      const char* vr = el->ResolveVR();
      target.WriteBytes(vr, 2);
      if (IsLongLengthVR(vr)) {
        target.WriteU16(0);
        bool sq = vr[0] == 'S' && vr[1] == 'Q';
        target.WriteU32(sq ? (withItems ? kUndefinedLength : 0) : len);
      } else {
        target.WriteU16(static_cast<std::uint16_t>(len));
      }
    } else {
      target.WriteU32(withItems ? kUndefinedLength : len);
    }
    if (withItems) {
      if (int r = EncodeItems(*el, target, false, withGL)) return r;
    } else if (len) {
      WriteValue(*el, target, len);
    }
    return rc::kOk;
  };
  return DrainUnique(
      ds,
      [&](std::unique_ptr<DatEl>& el) {
        if (el->Element() != 0) return true;
        if (!withGL) return false;
        if (el->Group() == 0x0002) el = ds.PopGroupLength();
        return true;
      },
      write);
}

int DicomCodec::EncodeExplicit(DICOMObject& ds, Buffer& target) {
  if (depth_ >= kMaxDepth) return rc::kTooDeep;
  DepthGuard guard(depth_);
  target.SetOutputOrder(kLittleEndian);
  const bool withGL = ds.WithGroupLengths();
  auto write = [&](std::unique_ptr<DatEl> el) -> int {
    const std::uint16_t g = el->Group();
    const std::uint32_t len = Even(el->Length());
    const bool withItems = el->HasItems();
    target.WriteU16(g);
    target.WriteU16(el->Element());
    char vr[3] = {0, 0, 0};
    if (g != 0x0000) {
      std::memcpy(vr, el->ResolveVR(), 2);
      // A sequence whose VR is unknown is written as SQ: an undefined-length
      // UN would tell readers that its items are implicit VR, and they are not.
      if (withItems && vr[0] == 'U' && vr[1] == 'N' && !IsPixelData(g, el->Element()))
        vr[0] = 'S', vr[1] = 'Q';
      // Encapsulated pixel data is OB by definition, whatever the source said.
      if (withItems && IsPixelData(g, el->Element())) vr[0] = 'O', vr[1] = 'B';
      // A short-length VR cannot carry more than 65534 bytes; such a value (read
      // from an implicit file) goes out as UN rather than with a cut length.
      if (!IsLongLengthVR(vr) && len > 0xFFFF) vr[0] = 'U', vr[1] = 'N';
      target.WriteBytes(vr, 2);
    }
    const bool sq = vr[0] == 'S' && vr[1] == 'Q';
    if (g == 0x0000) {
      target.WriteU32(len);
    } else if (IsLongLengthVR(vr)) {
      target.WriteU16(0);
      if (sq)
        target.WriteU32(withItems ? kUndefinedLength : 0);
      else
        target.WriteU32(withItems && len == 0 ? kUndefinedLength : len);
    } else {
      target.WriteU16(static_cast<std::uint16_t>(len));
    }
    if (!sq && len && !withItems) WriteValue(*el, target, len);
    if (withItems)
      if (int r = EncodeItems(*el, target, true, withGL)) return r;
    return rc::kOk;
  };
  return DrainUnique(
      ds,
      [&](std::unique_ptr<DatEl>& el) {
        if (el->Element() != 0) return true;
        if (!withGL && el->Group() != 0x0002) return false;
        el = ds.PopGroupLength();
        return true;
      },
      write);
}

int DicomCodec::EncodeFragments(ItemList& items, Buffer& target) {
  for (auto& item : items) {
    if (DatEl* frag = item->GetElement(kItemGroup, kItem)) {
      target.WriteU16(kItemGroup);
      target.WriteU16(kItem);
      target.WriteU32(frag->Length());
      WriteValue(*frag, target, frag->Length());
    }
  }
  target.WriteU16(kItemGroup);
  target.WriteU16(kSequenceDelimiter);
  target.WriteU32(0);
  return rc::kOk;
}

// ---------------------------------------------------------------- meta group

TransferSyntax DicomCodec::ReadMetaFromBuffer(Buffer& src, DICOMObject* ds,
                                              std::uint16_t& nextGroup) {
  src.SetInputOrder(kLittleEndian);
  lumora::TransferSyntax code = kTsUnknown;
  tsUID_.clear();
  nextGroup = 0;
  while (src.Ensure(1)) {
    std::uint16_t g, e;
    if (src.ReadU16(g)) break;
    if (g != 0x0002) {
      nextGroup = g;
      break;
    }
    if (src.ReadU16(e)) break;
    std::uint8_t vrb[2];
    if (src.ReadBytes(vrb, 2)) break;
    char vr[3] = {char(vrb[0]), char(vrb[1]), 0};
    std::uint32_t len;
    if (IsLongLengthVR(vr)) {
      if (src.Skip(2) || src.ReadU32(len)) break;
    } else {
      std::uint16_t l16;
      if (src.ReadU16(l16)) break;
      len = l16;
    }
    if (len == kUndefinedLength) break;
    len = Even(len);
    std::vector<std::uint8_t> bytes;
    if (len && src.ReadInto(bytes, len)) break;
    if (e == 0x0010 && len <= UIDString::kMax) {
      UIDString uid;
      uid.SetBytes(bytes.data(), bytes.size());
      tsUID_ = uid.c_str();
      code = TransferSyntaxCode(tsUID_);
    }
    auto el = std::make_unique<DatEl>(g, e, std::move(bytes), vr);
    if (ds) ds->Push(std::move(el));
  }
  code_ = code;
  return code;
}

int DicomCodec::BuildMeta(DICOMObject& ds, const char* transferSyntaxUID) {
  ds.RemoveGroup(0x0002);
  auto push = [&](std::unique_ptr<DatEl> el) { return ds.Push(std::move(el)); };
  if (int r = push(
          std::make_unique<DatEl>(0x0002, 0x0001, std::vector<std::uint8_t>{0x00, 0x01}, "OB")))
    return r;
  auto copyUID = [&](std::uint16_t from, std::uint16_t to) -> int {
    if (const DatEl* src = ds.GetElement(0x0008, from)) {
      UIDString uid;
      uid.SetBytes(src->Data() ? src->Data() : reinterpret_cast<const std::uint8_t*>(""),
                   std::min<std::size_t>(src->ValueSize(), src->Length()));
      return push(std::make_unique<DatEl>(&uid, 0x0002, to));
    }
    return rc::kOk;
  };
  if (int r = copyUID(0x0016, 0x0002)) return r;
  if (int r = copyUID(0x0018, 0x0003)) return r;
  UIDString ts(transferSyntaxUID);
  if (int r = push(std::make_unique<DatEl>(&ts, 0x0002, 0x0010))) return r;
  UIDString impl(ImplementationClassUID());
  if (int r = push(std::make_unique<DatEl>(&impl, 0x0002, 0x0012))) return r;
  if (int r =
          push(std::make_unique<DatEl>(0x0002, 0x0013, ImplementationVersionName().c_str(), "SH")))
    return r;
  return push(std::make_unique<DatEl>(0x0002, 0x0016, SourceAETitle().c_str(), "AE"));
}

// ---------------------------------------------------------------- files

namespace {
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = std::fread(out.data(), 1, out.size(), f);
    out.resize(got);
  } else {
    // Not a regular file (a pipe, say): read it as a stream.
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  }
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Without a preamble the first element must at least look like one, or the
// file is no data set at all (a text file would otherwise parse as garbage):
// explicit VR needs a known VR, implicit VR a length that fits.
bool PlausibleStart(const std::uint8_t* p, std::size_t n, bool implicitVR) {
  if (n < 8) return false;
  if (!implicitVR) {
    static constexpr std::string_view kVRs =
        "AEASATCSDADSDTFLFDISLOLTOBODOFOLOVOWPNSHSLSQSSSTSVTMUCUIULUNURUSUTUV";
    for (std::size_t i = 0; i < kVRs.size(); i += 2)
      if (p[4] == kVRs[i] && p[5] == kVRs[i + 1]) return true;
    return false;
  }
  std::uint32_t len = std::uint32_t(p[4]) | (std::uint32_t(p[5]) << 8) |
                      (std::uint32_t(p[6]) << 16) | (std::uint32_t(p[7]) << 24);
  return len == kUndefinedLength || len <= n - 8;
}
}  // namespace

std::unique_ptr<DICOMObject> DicomCodec::ReadFile(const std::string& path, bool withGroupLengths) {
  lastError_ = 0;
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) {
    lastError_ = rc::kStreamEnded;
    return nullptr;
  }
  return ReadMemory(bytes.data(), bytes.size(), withGroupLengths);
}

std::unique_ptr<DICOMObject> DicomCodec::ReadMemory(const std::uint8_t* bytes, std::size_t length,
                                                    bool withGroupLengths) {
  lastError_ = 0;
  tsUID_.clear();
  const bool part10 = length >= 132 && std::memcmp(bytes + 128, "DICM", 4) == 0;
  auto ds = std::make_unique<DICOMObject>(withGroupLengths);
  std::uint16_t nextGroup = 0;
  DataSetEncoding encoding;
  if (part10) {
    MemoryBuffer src(bytes + 132, length - 132);
    ReadMetaFromBuffer(src, ds.get(), nextGroup);
    if (code_ == kTsDeflated || code_ == kTsExplicitBE) {
      // The meta group ends where the next group's tag began.
      const std::size_t dataStart = length - src.Available() - (nextGroup ? 2 : 0);
      std::vector<std::uint8_t> le;
      if (int r = Normalise(bytes, length, dataStart, code_, le)) {
        lastError_ = r;
        return nullptr;
      }
      MemoryBuffer body(le.data() + dataStart, le.size() - dataStart);
      if (int r = DecodeExplicit(body, ds.get(), 0)) {
        lastError_ = r;
        return nullptr;
      }
      return ds;
    }
    encoding = DataSetEncodingOf(tsUID_);
    if (encoding != DataSetEncoding::kImplicitLE && encoding != DataSetEncoding::kExplicitLE) {
      lastError_ = rc::kUnsupportedSyntax;
      return nullptr;
    }
    int r = encoding == DataSetEncoding::kImplicitLE ? DecodeImplicit(src, ds.get(), nextGroup)
                                                     : DecodeExplicit(src, ds.get(), nextGroup);
    if (r) {
      lastError_ = r;
      return nullptr;
    }
    return ds;
  }
  // No preamble: the sixth byte is a length byte in implicit VR and the second
  // VR letter in explicit VR.
  code_ = length > 5 && static_cast<std::int8_t>(bytes[5]) <= 10 ? kTsImplicitLE : kTsExplicitLE;
  if (!PlausibleStart(bytes, length, code_ == kTsImplicitLE)) {
    code_ = kTsUnknown;
    lastError_ = rc::kNotDicom;
    return nullptr;
  }
  // Explicit VR big endian shows the first group's high byte first, and data sets begin
  // with a group below 0x0100: a zero then a non-zero byte.
  if (code_ == kTsExplicitLE && bytes[0] == 0 && bytes[1] != 0) {
    code_ = kTsExplicitBE;
    tsUID_ = kExplicitBigEndianUID;
    std::vector<std::uint8_t> le;
    if (int r = Normalise(bytes, length, 0, code_, le)) {
      lastError_ = r;
      return nullptr;
    }
    MemoryBuffer body(std::move(le));
    if (int r = DecodeExplicit(body, ds.get(), 0)) {
      lastError_ = r;
      return nullptr;
    }
    return ds;
  }
  tsUID_ = code_ == kTsImplicitLE ? kImplicitLittleEndianUID : kExplicitLittleEndianUID;
  MemoryBuffer src(bytes, length);
  int r =
      code_ == kTsImplicitLE ? DecodeImplicit(src, ds.get(), 0) : DecodeExplicit(src, ds.get(), 0);
  if (r) {
    lastError_ = r;
    return nullptr;
  }
  return ds;
}

int DicomCodec::WriteFile(const std::string& path, DICOMObject& ds, WriteMode mode,
                          const std::string& copyPath) {
  if (mode != kWriteRawImplicit && mode != kWritePart10Explicit) return rc::kBadWriteMode;
  // Written beside the target under a temporary name and renamed when complete,
  // so that a failed write never leaves a partial file in its place.
  std::string tmp = path + ".lumora-partial";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return rc::kCannotCreate;
  std::FILE* copy = nullptr;
  if (!copyPath.empty()) copy = std::fopen(copyPath.c_str(), "wb");

  FileBuffer out(f);
  int r = rc::kOk;
  if (mode == kWriteRawImplicit) {
    ds.RemoveGroup(0x0002);
    r = EncodeImplicit(ds, out);
  } else {
    std::uint8_t preamble[132] = {};
    std::memcpy(preamble + 128, "DICM", 4);
    out.WriteBytes(preamble, sizeof preamble);
    r = BuildMeta(ds, kExplicitLittleEndianUID);
    // The meta group goes first even when the data set holds elements of the reserved
    // groups below it (group 0001 in some private data), which tag order would put before.
    DICOMObject meta(false);
    std::vector<std::uint16_t> metaElements;
    ds.Rewind();
    while (const DatEl* el = ds.Next())
      if (el->Group() == 0x0002 && el->Element() != 0) metaElements.push_back(el->Element());
    for (std::uint16_t e : metaElements)
      if (!r) r = meta.CopyElement(ds, 0x0002, e, false);
    ds.RemoveGroup(0x0002);
    if (!r) r = EncodeExplicit(meta, out);
    if (!r) r = EncodeExplicit(ds, out);
  }
  ds.Reset();
  if (!r && copy) {
    out.SetFile(copy);
    r = out.FlushCopy();
    out.SetFile(f);
  }
  if (!r)
    r = out.Flush();
  else
    out.DiscardOutput();
  if (copy) std::fclose(copy);
  if (std::fflush(f) != 0 && !r) r = rc::kWriteShort;
  if (std::fclose(f) != 0 && !r) r = rc::kWriteShort;
  if (!r && std::rename(tmp.c_str(), path.c_str()) != 0) r = rc::kCannotCreate;
  if (r) std::remove(tmp.c_str());
  return r;
}

// ---------------------------------------------------------------- identity

std::string DicomCodec::ImplementationClassUID() const {
  return ToolkitImplementationClassUID();
}
std::string DicomCodec::ImplementationVersionName() const {
  return BuildImplementationVersionName();
}
std::string DicomCodec::SourceAETitle() const {
  return LocalAETitle();
}

void SetLocalAETitle(std::string_view aet) {
  std::lock_guard<std::mutex> lock(gAeMutex);
  gLocalAE = UIDString(aet).c_str();
}

std::string LocalAETitle() {
  std::lock_guard<std::mutex> lock(gAeMutex);
  return gLocalAE;
}

const char* ToolkitImplementationClassUID() {
  // Under a UUID-derived root of our own (2.25 arc), so it can never clash.
  return "2.25.19633324723426332116623182437283254987.1";
}

std::string BuildImplementationVersionName() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[64];
  // month, two-digit year, minutes, hour, day
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d", tm.tm_mon + 1, tm.tm_year % 100,
                tm.tm_min, tm.tm_hour, tm.tm_mday);
  unsigned x = 0, sum = 0;
  for (int i = 0; i < 10; ++i) {
    x ^= static_cast<unsigned char>(stamp[i]);
    sum += static_cast<unsigned char>(stamp[i]);
  }
  char name[32];
  std::snprintf(name, sizeof name, "V%c%02x%.6s%02x%.3s", stamp[0], x & 0xFF, stamp + 1, sum & 0xFF,
                stamp + 7);
  return name;
}

}  // namespace lumora
