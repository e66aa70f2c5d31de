// The DICOM upper-layer protocol data units (PS3.8) and their items.
// Each class writes itself into a Buffer (big-endian), computes its own length
// and reads itself back. The association service (net/ULPDUService.h) owns one
// instance of every PDU class and drives them.
//
// Reading is bounded: a PDU's body is read into memory only when its length is
// within the limit the service sets (never more than what was negotiated or a
// fixed ceiling), and every item inside it is parsed from a memory buffer that
// holds exactly the enclosing item, so an item length beyond what can follow is
// refused (rc::kItemTooLong) and never allocated.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/Buffer.h"
#include "dicom/UIDString.h"
#include "net/NetCodes.h"

namespace lumora::ul {

// PDU types (PS3.8 9.3).
enum PDUType : std::uint8_t {
  kAssociateRQ = 0x01,
  kAssociateAC = 0x02,
  kAssociateRJ = 0x03,
  kPData = 0x04,
  kReleaseRQ = 0x05,
  kReleaseRP = 0x06,
  kAbort = 0x07,
};

// Item types.
enum ItemType : std::uint8_t {
  kApplicationContextItem = 0x10,
  kPresentationContextItem = 0x20,
  kPresentationContextACItem = 0x21,
  kAbstractSyntaxItem = 0x30,
  kTransferSyntaxItem = 0x40,
  kUserInformationItem = 0x50,
  kMaxLengthItem = 0x51,
  kImplementationClassItem = 0x52,
  kAsyncOperationsItem = 0x53,  // not handled: ends the user-information reading
  kRoleSelectionItem = 0x54,
  kImplementationVersionItem = 0x55,
  kExtendedNegotiationItem = 0x56,
};

inline constexpr const char* kApplicationContextName = "1.2.840.10008.3.1.1.1";

// AE titles: at most 16 characters of printable ASCII other than backslash,
// not all spaces (PS3.5 AE). Leading and trailing spaces are not significant.
bool IsValidAETitle(std::string_view title);
// The significant part of a title field: trailing NULs and spaces and leading
// spaces removed.
std::string TrimAETitle(std::string_view field);

// ---------------------------------------------------------------- items

// An item: type (8-bit), reserved (8-bit), length (16-bit).
class BaseContext {
 public:
  explicit BaseContext(std::uint8_t type) : type_(type) {}
  virtual ~BaseContext() = default;

  // Writes the whole item (header and body); 0 or the buffer's error code.
  virtual int Write(Buffer& target) = 0;
  // Reads everything after the type byte.
  virtual int ReadBody(Buffer& source) = 0;
  // Recomputes and stores the length; returns the whole encoded size.
  virtual std::uint32_t Size() = 0;
  // The type byte (which must be this item's type), then ReadBody.
  virtual int Read(Buffer& source);

  std::uint8_t Type() const { return type_; }
  std::uint8_t Reserved() const { return reserved_; }
  void SetReserved(std::uint8_t r) { reserved_ = r; }
  std::uint16_t Length() const { return length_; }

 protected:
  void WriteHeader(Buffer& target) const;
  // Reads reserved and length and makes sure that many bytes follow
  // (rc::kItemTooLong otherwise).
  int ReadHeader(Buffer& source);
  // Reads the item body (Length() bytes) into memory.
  int ReadBodyBytes(Buffer& source, std::vector<std::uint8_t>& body);

  std::uint8_t type_;
  std::uint8_t reserved_ = 0;
  std::uint16_t length_ = 0;
};

// An item whose body is one text (UID or name): at most 64 characters, trailing
// spaces removed, written without pad byte or terminator.
class ContextWithName : public BaseContext {
 public:
  using BaseContext::BaseContext;
  void SetName(std::string_view text) { name_.Set(text); }
  std::string_view Name() const { return name_.view(); }
  const UIDString& NameString() const { return name_; }

  int Write(Buffer& target) override;
  int ReadBody(Buffer& source) override;
  std::uint32_t Size() override;

 private:
  UIDString name_;
};

class ApplicationContext : public ContextWithName {
 public:
  ApplicationContext() : ContextWithName(kApplicationContextItem) {}
};
class AbstractSyntax : public ContextWithName {
 public:
  AbstractSyntax() : ContextWithName(kAbstractSyntaxItem) {}
};
class TransferSyntax : public ContextWithName {
 public:
  TransferSyntax() : ContextWithName(kTransferSyntaxItem) {}
  explicit TransferSyntax(std::string_view uid) : ContextWithName(kTransferSyntaxItem) {
    SetName(uid);
  }
};
class ImplementationClassUID : public ContextWithName {
 public:
  ImplementationClassUID() : ContextWithName(kImplementationClassItem) {}
};
class ImplementationVersionName : public ContextWithName {
 public:
  ImplementationVersionName() : ContextWithName(kImplementationVersionItem) {}
};

// A proposed presentation context (0x20). An alias entry (a second name for a proposal) is neither
// written nor counted.
class PresentationContext : public BaseContext {
 public:
  PresentationContext() : BaseContext(kPresentationContextItem) {}

  std::uint8_t ID() const { return id_; }
  void SetID(std::uint8_t id) { id_ = id; }
  AbstractSyntax& Abstract() { return abstract_; }
  const AbstractSyntax& Abstract() const { return abstract_; }
  std::vector<TransferSyntax>& TransferSyntaxes() { return syntaxes_; }
  const std::vector<TransferSyntax>& TransferSyntaxes() const { return syntaxes_; }
  void AddTransferSyntax(std::string_view uid) { syntaxes_.emplace_back(uid); }
  bool HasTransferSyntax(std::string_view uid) const;
  bool IsAlias() const { return alias_; }
  void SetAlias(bool on) { alias_ = on; }

  int Write(Buffer& target) override;
  int ReadBody(Buffer& source) override;
  std::uint32_t Size() override;

 private:
  std::uint8_t id_ = 0;
  AbstractSyntax abstract_;
  std::vector<TransferSyntax> syntaxes_;
  bool alias_ = false;
};

// Results of a presentation context answer (PS3.8 9.3.3.2).
enum ContextResult : std::uint8_t {
  kAcceptance = 0,
  kUserRejection = 1,
  kNoReason = 2,
  kAbstractSyntaxNotSupported = 3,
  kTransferSyntaxesNotSupported = 4,
};

// A presentation context answer (0x21).
class PresentationContextAC : public BaseContext {
 public:
  PresentationContextAC() : BaseContext(kPresentationContextACItem) {}

  std::uint8_t ID() const { return id_; }
  void SetID(std::uint8_t id) { id_ = id; }
  std::uint8_t Result() const { return result_; }
  void SetResult(std::uint8_t r) { result_ = r; }
  TransferSyntax& Syntax() { return syntax_; }
  const TransferSyntax& Syntax() const { return syntax_; }

  int Write(Buffer& target) override;
  int ReadBody(Buffer& source) override;
  std::uint32_t Size() override;

 private:
  std::uint8_t id_ = 0;
  std::uint8_t result_ = 0;
  TransferSyntax syntax_;
};

class MaxSubLength : public BaseContext {
 public:
  MaxSubLength() : BaseContext(kMaxLengthItem) {}
  std::uint32_t MaxLength() const { return max_; }
  void SetMaxLength(std::uint32_t m) { max_ = m; }

  int Write(Buffer& target) override;
  int ReadBody(Buffer& source) override;
  std::uint32_t Size() override;

 private:
  std::uint32_t max_ = 0;
};

// SCP/SCU role selection (0x54).
class RoleSelection : public BaseContext {
 public:
  RoleSelection() : BaseContext(kRoleSelectionItem) {}
  RoleSelection(std::string_view uid, std::uint8_t scu, std::uint8_t scp)
      : BaseContext(kRoleSelectionItem), scu_(scu), scp_(scp) {
    uid_.Set(uid);
  }
  std::string_view UID() const { return uid_.view(); }
  std::uint8_t SCURole() const { return scu_; }
  std::uint8_t SCPRole() const { return scp_; }

  int Write(Buffer& target) override;
  int ReadBody(Buffer& source) override;
  std::uint32_t Size() override;

 private:
  UIDString uid_;
  std::uint8_t scu_ = 0;
  std::uint8_t scp_ = 0;
};

// SOP class extended negotiation (0x56).
class ExtendedNegotiation : public BaseContext {
 public:
  ExtendedNegotiation() : BaseContext(kExtendedNegotiationItem) {}
  ExtendedNegotiation(std::string_view uid, std::vector<std::uint8_t> info)
      : BaseContext(kExtendedNegotiationItem), info_(std::move(info)) {
    uid_.Set(uid);
  }
  std::string_view UID() const { return uid_.view(); }
  // The application information bytes (ExtendedInformation).
  const std::vector<std::uint8_t>& Information() const { return info_; }

  int Write(Buffer& target) override;
  int ReadBody(Buffer& source) override;
  std::uint32_t Size() override;

 private:
  UIDString uid_;
  std::vector<std::uint8_t> info_;
};

class UserInformation : public BaseContext {
 public:
  UserInformation() : BaseContext(kUserInformationItem) {}

  MaxSubLength& MaxLength() { return max_; }
  const MaxSubLength& MaxLength() const { return max_; }
  ImplementationClassUID& ImplementationClass() { return implClass_; }
  const ImplementationClassUID& ImplementationClass() const { return implClass_; }
  // The optional version name: nullptr when absent.
  ImplementationVersionName* Version() { return version_.get(); }
  const ImplementationVersionName* Version() const { return version_.get(); }
  void SetVersion(std::string_view name);
  void ClearVersion() { version_.reset(); }
  std::vector<ExtendedNegotiation>& Extended() { return extended_; }
  const std::vector<ExtendedNegotiation>& Extended() const { return extended_; }
  std::vector<RoleSelection>& Roles() { return roles_; }
  const std::vector<RoleSelection>& Roles() const { return roles_; }
  const RoleSelection* RoleFor(std::string_view uid) const;
  // Bytes skipped when a sub-item of another type ended the reading.
  std::uint32_t Skipped() const { return skipped_; }
  // Back to a fresh item: no version, no lists, maximum 0.
  void Clear();

  int Write(Buffer& target) override;
  int ReadBody(Buffer& source) override;
  std::uint32_t Size() override;

 private:
  MaxSubLength max_;
  ImplementationClassUID implClass_;
  std::unique_ptr<ImplementationVersionName> version_;
  std::vector<ExtendedNegotiation> extended_;
  std::vector<RoleSelection> roles_;
  std::uint32_t skipped_ = 0;
};

// ---------------------------------------------------------------- PDUs

// A PDU: type (8-bit), reserved (8-bit), length (32-bit).
class BaseContext32 {
 public:
  explicit BaseContext32(std::uint8_t type) : type_(type) {}
  virtual ~BaseContext32() = default;

  virtual int Write(Buffer& target) = 0;
  // Everything after the type byte: reserved, length, body. The body is read
  // only when the length is within ReadLimit() (rc::kPDUTooLong otherwise).
  virtual int ReadBody(Buffer& source) = 0;
  virtual std::uint32_t Size() = 0;
  virtual int Read(Buffer& source);

  std::uint8_t Type() const { return type_; }
  std::uint8_t Reserved() const { return reserved_; }
  std::uint32_t Length() const { return length_; }
  // The largest PDU length (the field after the header) that reading accepts.
  std::uint32_t ReadLimit() const { return limit_; }
  void SetReadLimit(std::uint32_t limit) { limit_ = limit; }

 protected:
  void WriteHeader(Buffer& target) const;
  // Reads reserved and length, checks the limit and reads the body into memory.
  int ReadPDUBody(Buffer& source, std::vector<std::uint8_t>& body);

  std::uint8_t type_;
  std::uint8_t reserved_ = 0;
  std::uint32_t length_ = 0;
  std::uint32_t limit_;
};

// What A-ASSOCIATE-RQ and -AC share.
class AssociatePDU : public BaseContext32 {
 public:
  // Association PDUs are read up to this length unless the service says less:
  // far above any real request (128 contexts with a dozen syntaxes each) and
  // small enough that a hostile length costs nothing.
  static constexpr std::uint32_t kDefaultLimit = 256 * 1024;

  explicit AssociatePDU(std::uint8_t type);

  std::uint16_t ProtocolVersion() const { return version_; }
  void SetProtocolVersion(std::uint16_t v) { version_ = v; }
  // Copies at most 16 characters and fills the rest with zero bytes.
  void SetCalledAETitle(std::string_view title) { SetTitle(called_, title); }
  void SetCallingAETitle(std::string_view title) { SetTitle(calling_, title); }
  // The 16-byte fields as held (terminated after 16 characters).
  const char* CalledField() const { return called_; }
  const char* CallingField() const { return calling_; }
  // The significant text of the titles.
  std::string CalledAETitle() const { return TrimAETitle(called_); }
  std::string CallingAETitle() const { return TrimAETitle(calling_); }

  ApplicationContext& AppContext() { return appContext_; }
  const ApplicationContext& AppContext() const { return appContext_; }
  UserInformation& UserInfo() { return userInfo_; }
  const UserInformation& UserInfo() const { return userInfo_; }
  bool HasUserInfo() const { return hasUserInfo_; }
  // Bytes skipped when an item of another type ended the reading.
  std::uint32_t Skipped() const { return skipped_; }

  int Write(Buffer& target) override;
  int ReadBody(Buffer& source) override;
  std::uint32_t Size() override;

 protected:
  virtual std::uint32_t ContextsSize() = 0;
  virtual int WriteContexts(Buffer& target) = 0;
  virtual void ClearContexts() = 0;
  // Reads one context item whose type byte has been read.
  virtual int ReadContext(Buffer& source) = 0;
  virtual std::uint8_t ContextItemType() const = 0;

 private:
  static void SetTitle(char* field, std::string_view title);

  std::uint16_t version_ = 1;
  std::uint16_t reserved2_ = 0;
  char called_[17] = {};
  char calling_[17] = {};
  ApplicationContext appContext_;
  UserInformation userInfo_;
  bool hasUserInfo_ = false;
  std::uint32_t skipped_ = 0;
};

class AAssociateRQ : public AssociatePDU {
 public:
  AAssociateRQ() : AssociatePDU(kAssociateRQ) {}
  std::vector<PresentationContext>& Contexts() { return contexts_; }
  const std::vector<PresentationContext>& Contexts() const { return contexts_; }

 protected:
  std::uint32_t ContextsSize() override;
  int WriteContexts(Buffer& target) override;
  void ClearContexts() override { contexts_.clear(); }
  int ReadContext(Buffer& source) override;
  std::uint8_t ContextItemType() const override { return kPresentationContextItem; }

 private:
  std::vector<PresentationContext> contexts_;
};

class AAssociateAC : public AssociatePDU {
 public:
  AAssociateAC() : AssociatePDU(kAssociateAC) {}
  std::vector<PresentationContextAC>& Contexts() { return contexts_; }
  const std::vector<PresentationContextAC>& Contexts() const { return contexts_; }

 protected:
  std::uint32_t ContextsSize() override;
  int WriteContexts(Buffer& target) override;
  void ClearContexts() override { contexts_.clear(); }
  int ReadContext(Buffer& source) override;
  std::uint8_t ContextItemType() const override { return kPresentationContextACItem; }

 private:
  std::vector<PresentationContextAC> contexts_;
};

// The four-byte PDUs: A-ASSOCIATE-RJ, A-RELEASE-RQ, A-RELEASE-RP, A-ABORT.
class ShortPDU : public BaseContext32 {
 public:
  static constexpr std::uint32_t kLimit = 1024;
  explicit ShortPDU(std::uint8_t type) : BaseContext32(type) { limit_ = kLimit; }
  int Write(Buffer& target) override;
  int ReadBody(Buffer& source) override;
  std::uint32_t Size() override;

 protected:
  std::uint8_t body_[4] = {0, 0, 0, 0};
};

class AAssociateRJ : public ShortPDU {
 public:
  AAssociateRJ() : ShortPDU(kAssociateRJ) {}
  std::uint8_t Result() const { return body_[1]; }
  std::uint8_t Source() const { return body_[2]; }
  std::uint8_t Reason() const { return body_[3]; }
  void Set(std::uint8_t result, std::uint8_t source, std::uint8_t reason) {
    body_[0] = 0, body_[1] = result, body_[2] = source, body_[3] = reason;
  }
};

class AReleaseRQ : public ShortPDU {
 public:
  AReleaseRQ() : ShortPDU(kReleaseRQ) {}
};

class AReleaseRP : public ShortPDU {
 public:
  AReleaseRP() : ShortPDU(kReleaseRP) {}
};

class AAbortRQ : public ShortPDU {
 public:
  // Source 0 (service user) and reason 0: PS3.8 defines no source 3.
  AAbortRQ() : ShortPDU(kAbort) {}
  std::uint8_t Source() const { return body_[2]; }
  std::uint8_t Reason() const { return body_[3]; }
  void Set(std::uint8_t source, std::uint8_t reason) {
    body_[0] = body_[1] = 0, body_[2] = source, body_[3] = reason;
  }
};

// The bytes of one message part (command or data set) on their way out or in.
// Its raw write appends to the buffer set as target (no flush), its raw read
// delivers nothing beyond what was queued.
class MessageBuffer : public Buffer {
 public:
  using Sink = std::function<int(const std::uint8_t*, std::size_t)>;
  void SetTarget(Buffer* target) { target_ = target, sink_ = nullptr; }
  // Raw writes go to the function instead (no copy into another buffer).
  void SetSink(Sink sink) { sink_ = std::move(sink), target_ = nullptr; }

 protected:
  long RawRead(std::uint8_t*, std::size_t) override { return -1; }
  int RawWrite(const std::uint8_t* source, std::size_t n) override;

 private:
  Buffer* target_ = nullptr;
  Sink sink_;
};

// P-DATA-TF (0x04): presentation data values. Holds the outgoing message
// bytes, the body of the PDU being read, and the incoming message bytes.
class PDataTF : public BaseContext32 {
 public:
  static constexpr std::size_t kMaxPiece = 4096;
  // A data set is held whole until its last fragment: the largest one taken
  // unless the service says otherwise. Command sets are a few hundred bytes;
  // anything beyond kMaxCommand is no command of a peer that follows the
  // standard.
  static constexpr std::uint64_t kDefaultMaxMessage = 1ull << 30;
  static constexpr std::uint64_t kMaxCommand = 64 * 1024;

  PDataTF();

  // ---- sending ----
  // The buffer an encoder writes the message into.
  Buffer& Outgoing() { return out_; }
  void SetContextID(std::uint8_t id) { contextID_ = id; }
  void SetCommand(bool isCommand) { command_ = isCommand; }
  // The largest piece per PDU: 4096, less when the peer's maximum length is
  // smaller (0 means no limit).
  void SetPeerMaxLength(std::uint32_t max);
  std::size_t PieceLimit() const { return piece_; }
  // Sends the outgoing bytes as P-DATA-TF PDUs of at most PieceLimit() bytes,
  // each flushed as soon as written; the first error stops the sending. An
  // empty message sends nothing.
  int Write(Buffer& target) override;
  // The same PDUs handed straight to a transport: `raw`(bytes, n, more) gets
  // each PDU header and piece as they are made, with `more` set while the
  // message goes on, and a final call (nullptr, 0, false) when it is out.
  using RawSink = std::function<int(const std::uint8_t*, std::size_t, bool)>;
  int WriteRaw(const RawSink& raw);
  // Size of a PDU carrying PDVLength() - 2 bytes.
  std::uint32_t Size() override;

  // ---- receiving ----
  // Reads reserved, length and the body (within ReadLimit()).
  int ReadBody(Buffer& source) override;
  // Moves the PDVs of the body into the incoming message until a last
  // fragment; rc::kBadPDV for inconsistent PDVs, rc::kMessageTooLong beyond the
  // maximum message size (kMaxCommand for a command). The fragments are
  // gathered in one growing block, so a message costs its own size however
  // small its pieces were.
  int ReadPDVs();
  std::size_t BytesLeft() const { return body_.size() - bodyPos_; }
  bool Complete() const { return complete_; }
  // The incoming message so far and the header of its last fragment.
  Buffer& Incoming() { return *in_; }
  std::uint8_t ContextID() const { return contextID_; }
  std::uint8_t MessageControlHeader() const { return mch_; }
  std::uint32_t PDVLength() const { return pdvLength_; }
  bool IsCommand() const { return (mch_ & 1) != 0; }
  // Starts a new incoming message (the PDU body being read is kept).
  void StartMessage();
  void SetMaxMessage(std::uint64_t n) { maxMessage_ = n; }
  // While set, the fragments of a data set go to the sink as they arrive
  // instead of being gathered (command sets are always gathered); a sink's
  // error ends the reading.
  using FragmentSink = std::function<int(const std::uint8_t*, std::size_t)>;
  void SetFragmentSink(FragmentSink sink) { sink_ = std::move(sink); }
  bool Streaming() const { return static_cast<bool>(sink_); }
  // Forgets everything received.
  void ResetInput();

 private:
  MessageBuffer out_;
  std::unique_ptr<MessageBuffer> in_;
  std::vector<std::uint8_t> gathered_;
  FragmentSink sink_;
  std::vector<std::uint8_t> body_;
  std::size_t bodyPos_ = 0;
  std::uint8_t contextID_ = 0;
  std::uint8_t mch_ = 0;
  std::uint32_t pdvLength_ = 0;
  bool command_ = false;
  bool complete_ = false;
  bool started_ = false;
  std::uint64_t received_ = 0;
  std::uint64_t maxMessage_ = kDefaultMaxMessage;
  std::size_t piece_ = kMaxPiece;
};

}  // namespace lumora::ul
