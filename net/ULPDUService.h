// The association endpoint. ULPDUService holds the contexts
// to propose, builds and sends the A-ASSOCIATE-RQ, evaluates the answer,
// answers a received request as an acceptor, moves data sets through P-DATA-TF
// PDUs and releases or aborts. It is the byte buffer through which all of this
// flows (big-endian both ways) and the toolkit's codec (DicomCodec), so the
// messages go through the very decoders the files use.
//
// The transport is abstract here: a subclass provides the raw read and write
// of Buffer, Connect and WaitForData. BuilderPDU (net/BuilderPDU.h) is the one
// over POSIX sockets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/Buffer.h"
#include "dicom/DicomCodec.h"
#include "net/NetCodes.h"
#include "net/PDU.h"

namespace lumora {

// Debug lines of the network layer ("Response: %d", "Association reject: ..."),
// for the debug log. Nothing is emitted unless a sink is set.
void SetNetDebugSink(std::function<void(const std::string&)> sink);
void NetDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

class ULPDUService : public DicomCodec, public Buffer {
 public:
  // User-information maximum lengths sent in a request and in an answer: the
  // largest P-DATA-TF PDU this side accepts afterwards.
  static constexpr std::uint32_t kRequestMaxLength = 32700;
  static constexpr std::uint32_t kAnswerMaxLength = 16384;
  // Odd IDs 1..255: no association can carry more contexts than this.
  static constexpr std::size_t kMaxContexts = 128;

  ULPDUService();
  ~ULPDUService() override;

  // ---- AE titles of the next request: 0 or rc::kBadAETitle ----
  int SetCalledAETitle(std::string_view title);
  int SetCallingAETitle(std::string_view title);

  // ---- proposal side ----
  // Proposes the abstract syntax with the listed transfer syntaxes (none: only
  // implicit VR little endian, which is always added last). A second call for
  // the same abstract syntax only trims the transfer syntaxes.
  virtual int AddPresentationContext(std::string_view abstractSyntax,
                                     const std::vector<std::string>* transferSyntaxes = nullptr);
  int AddPresentationContext(std::string_view abstractSyntax,
                             const std::vector<std::string>& transferSyntaxes) {
    return AddPresentationContext(abstractSyntax, &transferSyntaxes);
  }
  // AddPresentationContext for each abstract syntax in turn (the same IDs),
  // with one update of the context ID counter instead of one per context.
  int AddPresentationContexts(const std::vector<std::string_view>& abstractSyntaxes,
                              const std::vector<std::string>& transferSyntaxes);
  // A context of its own even when the abstract syntax is proposed already
  // (one per SOP class and transfer syntax, as a store needs); the transfer
  // syntaxes are taken as listed. Its ID goes to *id.
  int AddSeparateContext(std::string_view abstractSyntax,
                         const std::vector<std::string>& transferSyntaxes,
                         std::uint8_t* id = nullptr);
  // Makes `alias` map to the proposed context of `abstractSyntax`.
  virtual int AddAlias(std::string_view abstractSyntax, std::string_view alias);
  virtual void AddDefaultTransferSyntax(ul::PresentationContext& context);
  // An SCP/SCU role selection to propose with the next request.
  void AddRoleSelection(std::string_view abstractSyntax, std::uint8_t scu, std::uint8_t scp);
  void ClearProposals();
  virtual int BuildRequest();
  // Opens the transport, sends the request and evaluates the answer.
  virtual int Connect(const std::string& host, const std::string& port) = 0;
  virtual int Associate(const std::string& host, const std::string& port);
  int CheckAccepted();
  int TransferSyntaxFor(std::uint8_t contextID, std::string& uid) const;
  // ID of the first proposed context for the abstract syntax that was
  // accepted (its transfer syntax to *uid), or 0.
  std::uint8_t ContextFor(std::string_view abstractSyntax, std::string* uid = nullptr) const;
  // The same, for a context accepted with exactly that transfer syntax.
  std::uint8_t ContextForSyntax(std::string_view abstractSyntax,
                                std::string_view transferSyntax) const;
  std::string AbstractSyntaxFor(std::uint8_t contextID) const;
  const std::vector<ul::PresentationContext>& Proposals() const { return proposals_; }
  const std::vector<ul::PresentationContextAC>& AcceptedContexts() const { return accepted_; }

  // ---- acceptor side ----
  // Reads the first PDU of an association, which must be an A-ASSOCIATE-RQ
  // (else an A-ABORT goes out and rc::kNotAssociateRQ is returned).
  int ReadRequest();
  // Sends the A-ASSOCIATE-AC or -RJ for the request read.
  virtual int AnswerRequest();
  // Acceptance hooks. The defaults accept every well-formed title (printable,
  // 1 to 16 characters), every application context and abstract syntax, only
  // implicit VR little endian, the proposed SCU role and no SCP role.
  virtual bool AcceptCallingAETitle(const std::string& title);
  virtual bool AcceptCalledAETitle(const std::string& title);
  virtual bool AcceptApplicationContext(std::string_view name);
  virtual bool AcceptAbstractSyntax(std::string_view uid);
  virtual bool AcceptTransferSyntax(std::string_view uid);
  virtual std::uint8_t SCURoleAnswer(std::string_view uid, std::uint8_t proposed);
  virtual std::uint8_t SCPRoleAnswer(std::string_view uid, std::uint8_t proposed);

  // ---- message transfer ----
  // Sends the data set on the accepted context of the abstract syntax; the
  // data set is emptied.
  virtual int SendMessage(DICOMObject& dataSet, std::string_view abstractSyntax, bool isCommand);
  // The same on a given accepted context (a response goes back on the context
  // of its request).
  virtual int SendMessageOn(DICOMObject& dataSet, std::uint8_t contextID, bool isCommand);
  // Reads PDUs until one message part is complete and decodes it.
  virtual int ReceiveMessage(DICOMObject& dataSet);
  // The same for a data set that is not decoded: its bytes go to the sink as
  // they arrive (a command set arriving instead is read as usual; see
  // LastWasCommand).
  int ReceiveDataSetInto(const ul::PDataTF::FragmentSink& sink);
  // Encodes for the transfer syntax; returns the code used (implicit, explicit, or
  // the code of an encapsulated syntax, explicit when the table has none for it),
  // kTsUnknown when the transfer syntax cannot be encoded (nothing is encoded). An
  // encoding error goes to *error.
  lumora::TransferSyntax EncodeForContext(DICOMObject& dataSet, Buffer& target,
                                          std::string_view transferSyntax, int* error = nullptr);
  int DecodeForContext(std::uint8_t contextID, Buffer& source, DICOMObject& dataSet);
  // Context and kind of the last message part received.
  std::uint8_t LastContextID() const { return pdata_.ContextID(); }
  bool LastWasCommand() const { return pdata_.IsCommand(); }
  // Largest message part accepted on receipt (default 1 GiB).
  void SetMaxMessageLength(std::uint64_t n) { pdata_.SetMaxMessage(n); }

  // ---- teardown ----
  virtual int Release();
  // Sends an A-ABORT (source 0, reason 0).
  virtual int Abort();
  virtual void Close() {}
  // 0 when data is ready to be read, rc::kIdleTimeout, or a transport error.
  virtual int WaitForData(int milliseconds) = 0;
  virtual std::string RemoteAddress() const { return {}; }
  virtual std::string RemotePort() const { return {}; }

  // ---- the PDUs ----
  ul::AAssociateRQ& Request() { return request_; }
  const ul::AAssociateRQ& Request() const { return request_; }
  ul::AAssociateAC& Answer() { return answer_; }
  const ul::AAssociateAC& Answer() const { return answer_; }
  ul::AAssociateRJ& Reject() { return reject_; }
  ul::AAbortRQ& AbortPDU() { return abort_; }
  ul::PDataTF& PData() { return pdata_; }
  // The peer's maximum P-DATA-TF length (0: no limit).
  std::uint32_t PeerMaxLength() const { return peerMax_; }

 protected:
  // Evaluates the answer to a request just sent (type byte and PDU).
  int ReadAnswer();
  // Hands bytes straight to the transport; `more` says that the message being
  // sent goes on (a transport may gather them), (nullptr, 0, false) ends it.
  virtual int WriteRaw(const std::uint8_t* bytes, std::size_t n, bool more);
  // When the last failed raw read was a time-out: its code (rc::kIdleTimeout,
  // rc::kTooSlow, rc::kAssociationTooLong), else 0.
  virtual int TimeoutCode() const { return 0; }
  // Called when a PDU or message is about to be read (the peer's next unit
  // starts), for a transport that times each unit.
  virtual void BeginUnit() {}
  // A failed read of a PDU: aborts when the PDU was refused, maps a time-out.
  int ReadFailure(int code, bool abort);
  int SendReject(std::uint8_t result, std::uint8_t source, std::uint8_t reason, int code);
  // Reads and drops a PDU whose type byte was read (bounded).
  int SkipPDU();
  int DecodeMessage(DICOMObject& dataSet);
  // A complete message part: decoded, unless a sink took it.
  int FinishMessage(DICOMObject& dataSet);
  std::uint8_t NextContextID() const;
  // The context ID a counter value gives: its low 7 bits made odd, or the
  // next free odd ID when that one is taken.
  std::uint8_t ContextIDFrom(long counterValue) const;
  void PushContext(std::uint8_t id, std::string_view abstractSyntax,
                   const std::vector<std::string>* transferSyntaxes);
  bool ContextIDUsed(std::uint8_t id) const;

  ul::AAssociateRQ request_;
  ul::AAssociateAC answer_;
  ul::AAssociateRJ reject_;
  ul::AReleaseRQ releaseRQ_;
  ul::AReleaseRP releaseRP_;
  ul::AAbortRQ abort_;
  ul::PDataTF pdata_;

  std::vector<ul::PresentationContext> proposals_;
  std::vector<ul::PresentationContextAC> accepted_;
  std::vector<ul::RoleSelection> roles_;
  std::string calledAE_;
  std::string callingAE_;
  std::uint32_t peerMax_ = 0;
  std::uint32_t maxReceive_ = kRequestMaxLength;
};

}  // namespace lumora
