/*
 * Encodes and decodes the DICOM upper-layer PDUs and their items in big-endian order. Items carry
 * a 16-bit length and PDUs a 32-bit one. For both, Read checks the type byte and ReadBody reads
 * the header, copies exactly the declared body into a MemoryBuffer and parses sub-items only from
 * that copy, so a bad sub-item cannot run past its parent. Size recomputes length_ from the
 * contents, and every Write calls it before WriteHeader. P-DATA-TF splits outgoing messages into
 * PDVs and reassembles incoming ones up to a message-size limit.
 */
#include "net/PDU.h"

#include <algorithm>
#include <cstring>

namespace lumora::ul {

// ---------------------------------------------------------------- AE titles

std::string TrimAETitle(std::string_view field) {
  // Counts at most 16 bytes and stops at the first NUL, then trims spaces at both ends. For
  // example, "  STORE   " becomes "STORE", and a field of only spaces becomes empty.
  std::size_t n = 0;
  while (n < field.size() && n < 16 && field[n] != '\0') ++n;
  field = field.substr(0, n);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  return std::string(field);
}

// A valid title has 1 to 16 characters of printable ASCII without backslash, and at least one of
// them must be a non-space. A title of four spaces fails, as does one of 17 characters.
bool IsValidAETitle(std::string_view title) {
  if (title.empty() || title.size() > 16) return false;
  bool significant = false;
  for (char c : title) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E || c == '\\') return false;
    if (c != ' ') significant = true;
  }
  return significant;
}

// ---------------------------------------------------------------- items

int BaseContext::Read(Buffer& source) {
  std::uint8_t t;
  if (int r = source.ReadByte(t)) return r;
  // A type byte other than the expected one is reported as malformed. The body is not read in that
  // case.
  if (t != type_) return rc::kItemTooLong;
  return ReadBody(source);
}

// Writes length_ as it stands, so it is correct only after Size has run. Each Write calls Size
// first for that reason.
void BaseContext::WriteHeader(Buffer& target) const {
  target.WriteByte(type_);
  target.WriteByte(reserved_);
  target.WriteU16(length_);
}

// The type byte has already been taken by the caller. If Ensure fails for length_ bytes, the item
// is treated as longer than what follows.
int BaseContext::ReadHeader(Buffer& source) {
  if (int r = source.ReadByte(reserved_)) return r;
  if (int r = source.ReadU16(length_)) return r;
  return source.Ensure(length_) ? rc::kOk : rc::kItemTooLong;
}

int BaseContext::ReadBodyBytes(Buffer& source, std::vector<std::uint8_t>& body) {
  // Any failure of ReadInto is mapped to kItemTooLong, whatever its own code was.
  return source.ReadInto(body, length_) ? rc::kItemTooLong : rc::kOk;
}

// The header adds 4 bytes: type, reserved and the 16-bit length. A 19-character UID gives length_
// 19 and a total size of 23.
std::uint32_t ContextWithName::Size() {
  length_ = static_cast<std::uint16_t>(name_.Length());
  return length_ + 4u;
}

int ContextWithName::Write(Buffer& target) {
  Size();
  WriteHeader(target);
  target.WriteBytes(name_.c_str(), name_.Length());
  return target.Flush();
}

int ContextWithName::ReadBody(Buffer& source) {
  if (int r = source.ReadByte(reserved_)) return r;
  if (int r = source.ReadU16(length_)) return r;
  // This check keeps the copy below within the kMax-byte array text. It also runs before any UID
  // bytes are consumed.
  if (length_ > UIDString::kMax) {
    // The text is set empty and the bytes are left where they are.
    name_.Set("");
    return rc::kUIDTooLong;
  }
  std::uint8_t text[UIDString::kMax];
  // A zero length reads nothing and leaves an empty name.
  if (length_ && source.ReadBytes(text, length_)) return rc::kItemTooLong;
  name_.SetBytes(text, length_);
  return rc::kOk;
}

bool PresentationContext::HasTransferSyntax(std::string_view uid) const {
  for (const TransferSyntax& t : syntaxes_)
    if (t.Name() == uid) return true;
  return false;
}

std::uint32_t PresentationContext::Size() {
  // An alias context is left out of the PDU, so it adds no size and Write emits nothing for it.
  if (alias_) return 0;
  // The 4 counts the context ID and its three reserved bytes. For example, a 24-byte abstract item
  // plus one 23-byte syntax item gives n = 51, and Size returns 55.
  std::uint32_t n = 4 + abstract_.Size();
  for (TransferSyntax& t : syntaxes_) n += t.Size();
  length_ = static_cast<std::uint16_t>(n);
  return n + 4;
}

int PresentationContext::Write(Buffer& target) {
  if (alias_) return rc::kOk;
  Size();
  WriteHeader(target);
  target.WriteByte(id_);
  target.WriteByte(0);
  target.WriteByte(0);
  target.WriteByte(0);
  // Results are OR-ed, so any failing sub-item makes the result nonzero. The specific code may be
  // lost in the merge. Flushing is left to the sub-items.
  int r = abstract_.Write(target);
  for (TransferSyntax& t : syntaxes_) r |= t.Write(target);
  return r;
}

int PresentationContext::ReadBody(Buffer& source) {
  // The body must hold the ID and three reserved bytes. Next must come an abstract-syntax item,
  // whose Read checks its type, then only transfer-syntax items. Any other item type fails with
  // kItemTooLong.
  if (int r = ReadHeader(source)) return r;
  std::vector<std::uint8_t> body;
  if (int r = ReadBodyBytes(source, body)) return r;
  if (body.size() < 4) return rc::kItemTooLong;
  MemoryBuffer in(std::move(body), kBigEndian);
  std::uint8_t reserved[3];
  in.ReadByte(id_);
  in.ReadBytes(reserved, 3);
  // The list is cleared so that a reused object holds only this item's syntaxes.
  syntaxes_.clear();
  if (in.Available() == 0) return rc::kItemTooLong;  // no abstract syntax
  if (int r = abstract_.Read(in)) return r;
  while (in.Available() > 0) {
    std::uint8_t t;
    in.ReadByte(t);
    if (t != kTransferSyntaxItem) return rc::kItemTooLong;
    TransferSyntax ts;
    if (int r = ts.ReadBody(in)) return r;
    syntaxes_.push_back(std::move(ts));
  }
  return rc::kOk;
}

std::uint32_t PresentationContextAC::Size() {
  length_ = static_cast<std::uint16_t>(4 + syntax_.Size());
  return length_ + 4u;
}

// The body order is ID, reserved, result/reason, reserved, then the single transfer-syntax item.
int PresentationContextAC::Write(Buffer& target) {
  Size();
  WriteHeader(target);
  target.WriteByte(id_);
  target.WriteByte(0);
  target.WriteByte(result_);
  target.WriteByte(0);
  int r = syntax_.Write(target);
  return r | target.Flush();
}

int PresentationContextAC::ReadBody(Buffer& source) {
  if (int r = ReadHeader(source)) return r;
  std::vector<std::uint8_t> body;
  if (int r = ReadBodyBytes(source, body)) return r;
  if (body.size() < 4) return rc::kItemTooLong;
  MemoryBuffer in(std::move(body), kBigEndian);
  std::uint8_t skip;
  in.ReadByte(id_);
  in.ReadByte(skip);
  in.ReadByte(result_);
  in.ReadByte(skip);
  // The name is cleared first so that a rejected context read without its sub-item does not keep a
  // syntax from an earlier read.
  syntax_.SetName("");
  // A rejected context may come without its transfer-syntax sub-item.
  if (in.Available() == 0) return result_ == kAcceptance ? rc::kItemTooLong : rc::kOk;
  std::uint8_t t;
  in.ReadByte(t);
  if (t != kTransferSyntaxItem) return rc::kItemTooLong;
  return syntax_.ReadBody(in);
}

// The body is always the 4-byte maximum, so the item is always 8 bytes.
std::uint32_t MaxSubLength::Size() {
  length_ = 4;
  return 8;
}

int MaxSubLength::Write(Buffer& target) {
  Size();
  WriteHeader(target);
  target.WriteU32(max_);
  return target.Flush();
}

int MaxSubLength::ReadBody(Buffer& source) {
  if (int r = ReadHeader(source)) return r;
  // Any declared length other than 4 is rejected, even if the bytes are present.
  if (length_ != 4) return rc::kItemTooLong;
  return source.ReadU32(max_);
}

std::uint32_t RoleSelection::Size() {
  // The length is the UID plus its 2-byte length field plus the SCU and SCP role bytes. A
  // 20-character UID gives 24, and Size returns 28.
  length_ = static_cast<std::uint16_t>(uid_.Length() + 4);
  return length_ + 4u;
}

int RoleSelection::Write(Buffer& target) {
  Size();
  WriteHeader(target);
  target.WriteU16(static_cast<std::uint16_t>(uid_.Length()));
  target.WriteBytes(uid_.c_str(), uid_.Length());
  target.WriteByte(scu_);
  target.WriteByte(scp_);
  return target.Flush();
}

int RoleSelection::ReadBody(Buffer& source) {
  if (int r = ReadHeader(source)) return r;
  std::vector<std::uint8_t> body;
  if (int r = ReadBodyBytes(source, body)) return r;
  // Checks run in this order: room for the UID length, UID length against kMax, the UID fitting in
  // the body, then exactly two role bytes. For example, a 24-byte body with uidLength 20 leaves
  // tail 2 and is accepted. A 25-byte body fails.
  if (body.size() < 2) return rc::kRoleSelectionTail;
  std::size_t uidLength = (std::size_t(body[0]) << 8) | body[1];
  if (uidLength > UIDString::kMax) return rc::kRoleSelectionUIDTooLong;
  if (2 + uidLength > body.size()) return rc::kRoleSelectionTail;
  uid_.SetBytes(body.data() + 2, uidLength);
  std::size_t tail = body.size() - 2 - uidLength;
  if (tail != 2) return rc::kRoleSelectionTail;  // the bytes are skipped with the item
  scu_ = body[2 + uidLength];
  scp_ = body[3 + uidLength];
  return rc::kOk;
}

std::uint32_t ExtendedNegotiation::Size() {
  // Length is the 2-byte UID length field plus the UID plus the info, capped at 0xFFFF.
  std::size_t n = 2 + uid_.Length() + info_.size();
  length_ = static_cast<std::uint16_t>(std::min<std::size_t>(n, 0xFFFF));
  return length_ + 4u;
}

int ExtendedNegotiation::Write(Buffer& target) {
  Size();
  WriteHeader(target);
  target.WriteU16(static_cast<std::uint16_t>(uid_.Length()));
  target.WriteBytes(uid_.c_str(), uid_.Length());
  // room is what the cap leaves for info, so oversized info is cut to fit. For example, uid 20 and
  // info 70000 give n 70022, length_ 65535 and room 65513.
  std::size_t room = length_ - 2u - uid_.Length();
  target.WriteBytes(info_.data(), std::min(room, info_.size()));
  return target.Flush();
}

int ExtendedNegotiation::ReadBody(Buffer& source) {
  if (int r = ReadHeader(source)) return r;
  std::vector<std::uint8_t> body;
  if (int r = ReadBodyBytes(source, body)) return r;
  if (body.size() < 2) return rc::kItemTooLong;
  std::size_t uidLength = (std::size_t(body[0]) << 8) | body[1];
  if (uidLength > UIDString::kMax) return rc::kExtNegUIDTooLong;
  if (2 + uidLength > body.size()) return rc::kItemTooLong;
  uid_.SetBytes(body.data() + 2, uidLength);
  // The info is everything after the UID and may be empty.
  info_.assign(body.begin() + 2 + static_cast<std::ptrdiff_t>(uidLength), body.end());
  return rc::kOk;
}

void UserInformation::SetVersion(std::string_view name) {
  // The version item is created only on first use. Without it, nothing is written for it.
  if (!version_) version_ = std::make_unique<ImplementationVersionName>();
  version_->SetName(name);
}

const RoleSelection* UserInformation::RoleFor(std::string_view uid) const {
  // Returns the first role item for the UID, or null if none matches.
  for (const RoleSelection& r : roles_)
    if (r.UID() == uid) return &r;
  return nullptr;
}

// ReadBody appends roles and extended items without clearing them. A reused object must be cleared
// first, as AssociatePDU::ReadBody does.
void UserInformation::Clear() {
  max_.SetMaxLength(0);
  implClass_.SetName("");
  version_.reset();
  extended_.clear();
  roles_.clear();
  skipped_ = 0;
}

std::uint32_t UserInformation::Size() {
  std::uint32_t n = max_.Size() + implClass_.Size();
  if (version_) n += version_->Size();
  for (ExtendedNegotiation& e : extended_) n += e.Size();
  for (RoleSelection& r : roles_) n += r.Size();
  // The sum of the sub-items' full sizes; each Size call also sets that sub-item's own length_.
  length_ = static_cast<std::uint16_t>(n);
  return n + 4;
}

// Sub-items are written in a fixed order: maximum length, implementation class, version, extended
// negotiations, role selections.
int UserInformation::Write(Buffer& target) {
  Size();
  WriteHeader(target);
  int r = max_.Write(target);
  r |= implClass_.Write(target);
  if (version_) r |= version_->Write(target);
  for (ExtendedNegotiation& e : extended_) r |= e.Write(target);
  for (RoleSelection& role : roles_) r |= role.Write(target);
  return r;
}

int UserInformation::ReadBody(Buffer& source) {
  if (int r = ReadHeader(source)) return r;
  std::vector<std::uint8_t> body;
  if (int r = ReadBodyBytes(source, body)) return r;
  MemoryBuffer in(std::move(body), kBigEndian);
  skipped_ = 0;
  while (in.Available() > 0) {
    std::uint8_t t;
    in.ReadByte(t);
    int r = rc::kOk;
    switch (t) {
      case kMaxLengthItem:
        // A repeated maximum-length, class or version item overwrites the earlier one. Role and
        // extended items are appended only when they read cleanly.
        r = max_.ReadBody(in);
        break;
      case kImplementationClassItem:
        r = implClass_.ReadBody(in);
        break;
      case kRoleSelectionItem: {
        RoleSelection role;
        r = role.ReadBody(in);
        if (!r) roles_.push_back(std::move(role));
        break;
      }
      case kImplementationVersionItem:
        if (!version_) version_ = std::make_unique<ImplementationVersionName>();
        r = version_->ReadBody(in);
        break;
      case kExtendedNegotiationItem: {
        ExtendedNegotiation e;
        r = e.ReadBody(in);
        if (!r) extended_.push_back(std::move(e));
        break;
      }
      default:
        // Any other sub-item ends the reading: the rest of the item is skipped.
        skipped_ = static_cast<std::uint32_t>(in.Available() + 1);
        in.Skip(in.Available());
        return rc::kOk;
    }
    if (r) return r;
  }
  return rc::kOk;
}

// ---------------------------------------------------------------- PDUs

int BaseContext32::Read(Buffer& source) {
  std::uint8_t t;
  if (int r = source.ReadByte(t)) return r;
  // Same check as the 16-bit item version, for PDU types.
  if (t != type_) return rc::kItemTooLong;
  return ReadBody(source);
}

void BaseContext32::WriteHeader(Buffer& target) const {
  target.WriteByte(type_);
  target.WriteByte(reserved_);
  target.WriteU32(length_);
}

// Unlike ReadBodyBytes, this returns ReadInto's own code unchanged.
int BaseContext32::ReadPDUBody(Buffer& source, std::vector<std::uint8_t>& body) {
  if (int r = source.ReadByte(reserved_)) return r;
  if (int r = source.ReadU32(length_)) return r;
  // The limit is checked before any body byte is read, so an oversized length is refused from its
  // header alone.
  if (length_ > limit_) return rc::kPDUTooLong;
  // The buffer queues only bytes that really arrive, so a length within the
  // limit that the peer does not honour costs no more than what it sent.
  return source.ReadInto(body, length_);
}

AssociatePDU::AssociatePDU(std::uint8_t type) : BaseContext32(type) {
  limit_ = kDefaultLimit;
}

void AssociatePDU::SetTitle(char* field, std::string_view title) {
  // Clears 17 bytes, so field must have room for 17. The text is cut at 16 bytes or at a NUL, and
  // the last byte stays zero.
  std::memset(field, 0, 17);
  std::size_t n = 0;
  while (n < title.size() && n < 16 && title[n] != '\0') ++n;
  if (n) std::memcpy(field, title.data(), n);
}

std::uint32_t AssociatePDU::Size() {
  // The fixed part is 68 bytes: version 2, reserved 2, called title 16, calling title 16 and 32
  // reserved. The PDU header adds 6 more (type, reserved, 32-bit length).
  length_ = 68 + appContext_.Size() + ContextsSize() + userInfo_.Size();
  return length_ + 6;
}

int AssociatePDU::Write(Buffer& target) {
  Size();
  WriteHeader(target);
  target.WriteU16(version_);
  target.WriteU16(reserved2_);
  // Titles go out space-padded to 16 bytes (PS3.8 9.3.2).
  for (const char* field : {called_, calling_}) {
    char padded[16];
    for (int i = 0; i < 16; ++i) padded[i] = field[i] ? field[i] : ' ';
    target.WriteBytes(padded, 16);
  }
  // The 32 reserved bytes of the fixed part.
  static const std::uint8_t zeros[32] = {};
  target.WriteBytes(zeros, 32);
  int r = appContext_.Write(target);
  r |= WriteContexts(target);
  r |= userInfo_.Write(target);
  r |= target.Flush();
  return r;
}

int AssociatePDU::ReadBody(Buffer& source) {
  std::vector<std::uint8_t> body;
  if (int r = ReadPDUBody(source, body)) return r;
  // Shorter than the fixed part means no room for the titles.
  if (body.size() < 68) return rc::kItemTooLong;
  MemoryBuffer in(std::move(body), kBigEndian);
  in.ReadU16(version_);
  in.ReadU16(reserved2_);
  // The title arrays are zeroed first, so nothing of an earlier title survives the 16-byte copies.
  std::memset(called_, 0, sizeof called_);
  std::memset(calling_, 0, sizeof calling_);
  in.ReadBytes(called_, 16);
  in.ReadBytes(calling_, 16);
  in.Skip(32);
  // All variable parts are reset before parsing, so a reused PDU holds only what this body
  // declares.
  ClearContexts();
  userInfo_.Clear();
  hasUserInfo_ = false;
  skipped_ = 0;
  appContext_.SetName("");
  while (in.Available() > 0) {
    std::uint8_t t;
    in.ReadByte(t);
    int r = rc::kOk;
    if (t == kApplicationContextItem) {
      r = appContext_.ReadBody(in);
    } else if (t == ContextItemType()) {
      r = ReadContext(in);
    } else if (t == kUserInformationItem) {
      r = userInfo_.ReadBody(in);
      hasUserInfo_ = true;
    } else {
      // Any other item: the rest of the PDU is skipped and the reading stops.
      skipped_ = static_cast<std::uint32_t>(in.Available() + 1);
      in.Skip(in.Available());
      break;
    }
    if (r) return r;
  }
  return rc::kOk;
}

std::uint32_t AAssociateRQ::ContextsSize() {
  std::uint32_t n = 0;
  for (PresentationContext& c : contexts_) n += c.Size();
  return n;
}

int AAssociateRQ::WriteContexts(Buffer& target) {
  int r = rc::kOk;
  for (PresentationContext& c : contexts_) r |= c.Write(target);
  return r;
}

// A context that fails to read ends the PDU with its code, and it is not appended.
int AAssociateRQ::ReadContext(Buffer& source) {
  PresentationContext c;
  if (int r = c.ReadBody(source)) return r;
  contexts_.push_back(std::move(c));
  return rc::kOk;
}

std::uint32_t AAssociateAC::ContextsSize() {
  std::uint32_t n = 0;
  for (PresentationContextAC& c : contexts_) n += c.Size();
  return n;
}

int AAssociateAC::WriteContexts(Buffer& target) {
  int r = rc::kOk;
  for (PresentationContextAC& c : contexts_) r |= c.Write(target);
  return r;
}

// Accept-side counterpart: each context item read is appended in arrival order.
int AAssociateAC::ReadContext(Buffer& source) {
  PresentationContextAC c;
  if (int r = c.ReadBody(source)) return r;
  contexts_.push_back(std::move(c));
  return rc::kOk;
}

// Used for the PDUs whose body is 4 bytes; the full PDU is always 10.
std::uint32_t ShortPDU::Size() {
  length_ = 4;
  return 10;
}

int ShortPDU::Write(Buffer& target) {
  Size();
  WriteHeader(target);
  target.WriteBytes(body_, 4);
  return target.Flush();
}

int ShortPDU::ReadBody(Buffer& source) {
  std::vector<std::uint8_t> body;
  if (int r = ReadPDUBody(source, body)) return r;
  std::memset(body_, 0, sizeof body_);
  // A shorter body is zero-padded and a longer one cut to its first 4 bytes.
  if (!body.empty()) std::memcpy(body_, body.data(), std::min<std::size_t>(body.size(), 4));
  return rc::kOk;
}

// ---------------------------------------------------------------- P-DATA-TF

int MessageBuffer::RawWrite(const std::uint8_t* source, std::size_t n) {
  // A sink takes priority over a target. With neither, the write fails.
  if (sink_) return sink_(source, n);
  if (!target_) return rc::kWriteShort;
  target_->WriteBytes(source, n);
  return rc::kOk;
}

PDataTF::PDataTF() : BaseContext32(kPData), in_(std::make_unique<MessageBuffer>()) {
  // Limits the length of an incoming P-DATA-TF PDU before its body is read.
  limit_ = 16384;
}

void PDataTF::SetPeerMaxLength(std::uint32_t max) {
  piece_ = kMaxPiece;
  // The peer's maximum is the PDU length: 6 bytes of PDV header precede a piece.
  if (max != 0 && max < kMaxPiece + 6) piece_ = max > 7 ? max - 6 : 1;
}

std::uint32_t PDataTF::Size() {
  // The PDU body is the 4-byte PDV length plus the PDV, whose length counts the context ID and
  // header byte. A 1000-byte piece gives pdvLength_ 1002, length_ 1006 and 1012 bytes in all.
  length_ = pdvLength_ + 4;
  return length_ + 6;
}

// Sends one PDV per PDU until nothing is pending, so an empty message sends nothing. The header
// byte sets bit 0 for a command and bit 1 on the last fragment.
int PDataTF::Write(Buffer& target) {
  out_.SetTarget(&target);
  target.SetOutputOrder(kBigEndian);
  while (std::size_t pending = out_.Pending()) {
    std::size_t piece = std::min(pending, piece_);
    const bool last = piece == pending;
    pdvLength_ = static_cast<std::uint32_t>(piece + 2);
    mch_ = static_cast<std::uint8_t>((command_ ? 1 : 0) | (last ? 2 : 0));
    Size();
    WriteHeader(target);
    target.WriteU32(pdvLength_);
    target.WriteByte(contextID_);
    target.WriteByte(mch_);
    int r = out_.FlushPart(piece);
    if (!r) r = target.Flush();
    if (r) {
      // On failure both buffers drop their unsent bytes, so no leftover piece is sent with a later
      // message.
      out_.DiscardOutput();
      target.DiscardOutput();
      return r;
    }
  }
  return rc::kOk;
}

int PDataTF::WriteRaw(const RawSink& raw) {
  out_.SetSink([&raw](const std::uint8_t* p, std::size_t n) { return raw(p, n, true); });
  int r = rc::kOk;
  while (std::size_t pending = out_.Pending()) {
    std::size_t piece = std::min(pending, piece_);
    const bool last = piece == pending;
    pdvLength_ = static_cast<std::uint32_t>(piece + 2);
    mch_ = static_cast<std::uint8_t>((command_ ? 1 : 0) | (last ? 2 : 0));
    Size();
    const std::uint32_t pduLength = length_;
    // The 12 bytes are PDU type, reserved, PDU length, PDV length, context ID and header byte, in
    // big-endian order.
    const std::uint8_t header[12] = {type_,
                                     0,
                                     std::uint8_t(pduLength >> 24),
                                     std::uint8_t(pduLength >> 16),
                                     std::uint8_t(pduLength >> 8),
                                     std::uint8_t(pduLength),
                                     std::uint8_t(pdvLength_ >> 24),
                                     std::uint8_t(pdvLength_ >> 16),
                                     std::uint8_t(pdvLength_ >> 8),
                                     std::uint8_t(pdvLength_),
                                     contextID_,
                                     mch_};
    r = raw(header, sizeof header, true);
    if (!r) r = out_.FlushPart(piece);
    if (r) break;
  }
  // The closing call with false is made only after every piece went out.
  if (r)
    out_.DiscardOutput();
  else
    r = raw(nullptr, 0, false);
  out_.SetTarget(nullptr);
  return r;
}

int PDataTF::ReadBody(Buffer& source) {
  bodyPos_ = 0;
  body_.clear();
  // A failed read leaves no body, so ReadPDVs then finds nothing to parse.
  int r = ReadPDUBody(source, body_);
  if (r) body_.clear();
  return r;
}

void PDataTF::StartMessage() {
  // A fresh MessageBuffer drops any partial message and its queued input.
  in_ = std::make_unique<MessageBuffer>();
  gathered_ = {};
  complete_ = false;
  started_ = false;
  received_ = 0;
}

void PDataTF::ResetInput() {
  StartMessage();
  // Also drops PDVs not yet parsed from the current PDU.
  body_.clear();
  bodyPos_ = 0;
}

// Parses PDVs from bodyPos_ onward, each a 4-byte length, context ID, header byte and len - 2 data
// bytes. It stops after a last fragment, leaving any following PDVs for the next call. It returns
// kOk for a message still in progress; complete_ marks the end.
int PDataTF::ReadPDVs() {
  while (bodyPos_ < body_.size()) {
    const std::size_t left = body_.size() - bodyPos_;
    if (left < 6) return rc::kBadPDV;
    const std::uint8_t* p = body_.data() + bodyPos_;
    std::uint32_t len = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                        (std::uint32_t(p[2]) << 8) | p[3];
    // left - 4 cannot wrap because left is at least 6. For example, left 20 allows len up to 16,
    // and len 17 fails.
    if (len < 2 || len > left - 4) return rc::kBadPDV;
    const std::uint8_t id = p[4], mch = p[5];
    // Every fragment of one message travels on one context with one kind.
    if (started_ && (id != contextID_ || ((mch ^ mch_) & 1))) return rc::kBadPDV;
    // Command fragments are held to the smaller of maxMessage_ and kMaxCommand; data fragments
    // only to maxMessage_.
    const std::uint64_t limit = (mch & 1) ? std::min(maxMessage_, kMaxCommand) : maxMessage_;
    if (received_ + (len - 2) > limit) return rc::kMessageTooLong;
    contextID_ = id;
    mch_ = mch;
    pdvLength_ = len;
    started_ = true;
    received_ += len - 2;
    // Data fragments go straight to the sink when one is set. Commands are always gathered.
    if (sink_ && !(mch & 1)) {
      if (len > 2)
        if (int r = sink_(p + 6, len - 2)) return r;
    } else {
      // The data starts at p + 6 and is len - 2 bytes long, so it ends at p + 4 + len.
      gathered_.insert(gathered_.end(), p + 6, p + 4 + len);
    }
    bodyPos_ += 4 + std::size_t(len);
    if (mch & 2) {
      complete_ = true;
      if (!gathered_.empty()) in_->QueueInput(std::move(gathered_));
      gathered_ = {};
      break;
    }
  }
  // A fully consumed body is freed, so the next ReadBody starts clean.
  if (bodyPos_ >= body_.size()) {
    body_.clear();
    bodyPos_ = 0;
  }
  return rc::kOk;
}

}  // namespace lumora::ul
