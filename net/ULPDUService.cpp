/*
 * Runs the upper-layer protocol for both ends of an association. A requester fills proposals_
 * through the Add calls. Associate then builds the A-ASSOCIATE-RQ from them and connects, and
 * ReadAnswer with CheckAccepted keeps in accepted_ the answers that match a proposal. An acceptor
 * calls ReadRequest and then AnswerRequest, which consults the Accept and role hooks and copies
 * the proposals so that the lookups serve it as well. Both sides send with SendMessage or
 * SendMessageOn and read with ReceiveMessage, each needing an accepted context, and end with
 * Release or Abort.
 */
#include "net/ULPDUService.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "dicom/Counters.h"

namespace lumora {

namespace {
// One sink shared by every service; gDebugMutex guards both setting it and calling it.
std::mutex gDebugMutex;
std::function<void(const std::string&)> gDebugSink;
}  // namespace

void SetNetDebugSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(gDebugMutex);
  gDebugSink = std::move(sink);
}

// Lines are formatted into 512 bytes, so longer ones are cut; nothing is formatted while no sink
// is set, and the sink runs with the mutex held, so it must not call NetDebug itself.
void NetDebug(const char* format, ...) {
  std::lock_guard<std::mutex> lock(gDebugMutex);
  if (!gDebugSink) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  gDebugSink(line);
}

ULPDUService::ULPDUService() {
  // The PDU headers and lengths of the upper layer are big endian (PS3.8), unlike the little
  // endian data sets.
  SetInputOrder(kBigEndian);
  SetOutputOrder(kBigEndian);
  request_.AppContext().SetName(ul::kApplicationContextName);
}

ULPDUService::~ULPDUService() = default;

// ---------------------------------------------------------------- titles

int ULPDUService::SetCalledAETitle(std::string_view title) {
  // An invalid title returns kBadAETitle and leaves the title set before in place.
  if (!ul::IsValidAETitle(title)) return rc::kBadAETitle;
  calledAE_ = std::string(title);
  return rc::kOk;
}

int ULPDUService::SetCallingAETitle(std::string_view title) {
  if (!ul::IsValidAETitle(title)) return rc::kBadAETitle;
  callingAE_ = std::string(title);
  return rc::kOk;
}

// ---------------------------------------------------------------- proposals

bool ULPDUService::ContextIDUsed(std::uint8_t id) const {
  // Alias entries share the ID of their target, so they are found here too.
  for (const ul::PresentationContext& c : proposals_)
    if (c.ID() == id) return true;
  return false;
}

std::uint8_t ULPDUService::NextContextID() const {
  // The next odd value of the "nextid.txt" counter, masked to 7 bits; when
  // that ID is taken in this association, the next free odd ID.
  long v = NextCounterValue(kIdCounterFile);
  // An even value is skipped by taking the next one, so 8 gives way to 9.
  if (v % 2 == 0) v = NextCounterValue(kIdCounterFile);
  return ContextIDFrom(v);
}

std::uint8_t ULPDUService::ContextIDFrom(long v) const {
  // Keeps the low seven bits and makes an even ID odd, so 130 becomes 2 and then 3. When 3 is
  // taken, 5, 7 and so on are tried, wrapping back to 1 past 255. The result 0 means no free ID
  // was found within kMaxContexts tries.
  unsigned id = static_cast<unsigned>(v) & 0x7Fu;
  if (id % 2 == 0) id |= 1u;
  for (std::size_t tries = 0; tries < kMaxContexts; ++tries) {
    if (!ContextIDUsed(static_cast<std::uint8_t>(id))) return static_cast<std::uint8_t>(id);
    id = id + 2 > 255 ? 1 : id + 2;
  }
  return 0;
}

void ULPDUService::AddDefaultTransferSyntax(ul::PresentationContext& context) {
  context.AddTransferSyntax(kImplicitLittleEndianUID);
}

int ULPDUService::AddPresentationContext(std::string_view abstractSyntax,
                                         const std::vector<std::string>* transferSyntaxes) {
  for (ul::PresentationContext& c : proposals_) {
    // A syntax already proposed gets no new context. Its transfer syntaxes are cut down to those
    // in the new list, with implicit VR little endian always kept, and a null list leaves only
    // implicit.
    if (c.IsAlias() || c.Abstract().Name() != abstractSyntax) continue;
    auto& list = c.TransferSyntaxes();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const ul::TransferSyntax& t) {
                                if (t.Name() == kImplicitLittleEndianUID) return false;
                                if (!transferSyntaxes) return true;
                                return std::find(transferSyntaxes->begin(), transferSyntaxes->end(),
                                                 t.Name()) == transferSyntaxes->end();
                              }),
               list.end());
    return rc::kOk;
  }
  // This count includes alias entries, unlike the one in AddSeparateContext.
  if (proposals_.size() >= kMaxContexts) return rc::kNoFreeContextID;
  std::uint8_t id = NextContextID();
  if (!id) return rc::kNoFreeContextID;
  PushContext(id, abstractSyntax, transferSyntaxes);
  return rc::kOk;
}

void ULPDUService::PushContext(std::uint8_t id, std::string_view abstractSyntax,
                               const std::vector<std::string>* transferSyntaxes) {
  ul::PresentationContext c;
  c.SetID(id);
  c.Abstract().SetName(abstractSyntax);
  // The given syntaxes come first, in their order and without repeats. AddDefaultTransferSyntax
  // then appends implicit VR little endian last, so every context made here offers it.
  if (transferSyntaxes)
    for (const std::string& ts : *transferSyntaxes)
      if (ts != kImplicitLittleEndianUID && !c.HasTransferSyntax(ts)) c.AddTransferSyntax(ts);
  AddDefaultTransferSyntax(c);
  proposals_.push_back(std::move(c));
}

int ULPDUService::AddPresentationContexts(const std::vector<std::string_view>& abstractSyntaxes,
                                          const std::vector<std::string>& transferSyntaxes) {
  // Syntaxes proposed already are only trimmed, as AddPresentationContext
  // does; the new ones take the counter values the calls one by one would
  // take: the next odd value, then every second one.
  std::vector<std::string_view> fresh;
  for (std::string_view a : abstractSyntaxes) {
    // A syntax repeated in the input is added once; one proposed before is trimmed at once, and a
    // failure there stops the whole call.
    bool proposed = std::find(fresh.begin(), fresh.end(), a) != fresh.end();
    for (const ul::PresentationContext& c : proposals_)
      proposed |= !c.IsAlias() && c.Abstract().Name() == a;
    if (!proposed)
      fresh.push_back(a);
    else if (int r = AddPresentationContext(a, &transferSyntaxes))
      return r;
  }
  if (fresh.empty()) return rc::kOk;
  // Room for the whole batch is checked before any ID is drawn, so a batch that would pass
  // kMaxContexts adds nothing.
  if (proposals_.size() + fresh.size() > kMaxContexts) return rc::kNoFreeContextID;
  long v = NextCounterValue(kIdCounterFile);
  if (v % 2 == 0) v = NextCounterValue(kIdCounterFile);
  // The counter is moved past the whole batch in one step: with v = 9 and three fresh syntaxes it
  // advances by 4, and the IDs 9, 11 and 13 are tried, each through ContextIDFrom in case it is
  // taken.
  if (fresh.size() > 1) AddToCounter(kIdCounterFile, 2 * long(fresh.size() - 1));
  for (std::string_view a : fresh) {
    const std::uint8_t id = ContextIDFrom(v);
    // A failure here keeps the contexts already pushed for this batch.
    if (!id) return rc::kNoFreeContextID;
    PushContext(id, a, &transferSyntaxes);
    v += 2;
  }
  return rc::kOk;
}

int ULPDUService::AddSeparateContext(std::string_view abstractSyntax,
                                     const std::vector<std::string>& transferSyntaxes,
                                     std::uint8_t* id) {
  // Makes another context even for a syntax already proposed, and id receives its number for use
  // with ContextForSyntax. Only non-alias contexts count against kMaxContexts, and implicit VR
  // little endian is added only when the list is empty.
  std::size_t real = 0;
  for (const ul::PresentationContext& c : proposals_) real += c.IsAlias() ? 0 : 1;
  if (real >= kMaxContexts) return rc::kNoFreeContextID;
  std::uint8_t newID = NextContextID();
  if (!newID) return rc::kNoFreeContextID;
  ul::PresentationContext c;
  c.SetID(newID);
  c.Abstract().SetName(abstractSyntax);
  for (const std::string& ts : transferSyntaxes)
    if (!c.HasTransferSyntax(ts)) c.AddTransferSyntax(ts);
  if (c.TransferSyntaxes().empty()) AddDefaultTransferSyntax(c);
  proposals_.push_back(std::move(c));
  if (id) *id = newID;
  return rc::kOk;
}

int ULPDUService::AddAlias(std::string_view abstractSyntax, std::string_view alias) {
  // When an entry already carries the alias name, the call does nothing.
  for (const ul::PresentationContext& c : proposals_)
    if (c.Abstract().Name() == alias) return rc::kOk;
  for (const ul::PresentationContext& c : proposals_) {
    if (c.IsAlias() || c.Abstract().Name() != abstractSyntax) continue;
    // The alias copies the target's ID and transfer syntaxes, so ContextFor on the alias name
    // finds the target's accepted context, while CheckAccepted and AbstractSyntaxFor skip it.
    ul::PresentationContext entry = c;
    entry.Abstract().SetName(alias);
    entry.SetAlias(true);
    proposals_.push_back(std::move(entry));
    return rc::kOk;
  }
  // The target must be proposed before its alias is added.
  return rc::kAliasTargetMissing;
}

void ULPDUService::AddRoleSelection(std::string_view abstractSyntax, std::uint8_t scu,
                                    std::uint8_t scp) {
  // Each call adds one entry, with no check for repeats, and BuildRequest sends them all.
  roles_.emplace_back(abstractSyntax, scu, scp);
}

void ULPDUService::ClearProposals() {
  proposals_.clear();
  accepted_.clear();
  roles_.clear();
}

int ULPDUService::BuildRequest() {
  // No request is built without proposals. Each call starts from empty contexts, user information
  // and accepted_, so the service can be associated again.
  if (proposals_.empty()) return rc::kNoProposal;
  request_.Contexts().clear();
  answer_.Contexts().clear();
  request_.UserInfo().Clear();
  answer_.UserInfo().Clear();
  accepted_.clear();
  request_.SetCalledAETitle(calledAE_);
  request_.SetCallingAETitle(callingAE_);
  request_.AppContext().SetName(ul::kApplicationContextName);
  for (const ul::PresentationContext& c : proposals_) request_.Contexts().push_back(c);
  ul::UserInformation& info = request_.UserInfo();
  // kRequestMaxLength is the largest PDU we announce we can receive; CheckAccepted applies it to
  // reading.
  info.MaxLength().SetMaxLength(kRequestMaxLength);
  info.ImplementationClass().SetName(ImplementationClassUID());
  info.SetVersion(ImplementationVersionName());
  for (const ul::RoleSelection& r : roles_) info.Roles().push_back(r);
  return rc::kOk;
}

int ULPDUService::Associate(const std::string& host, const std::string& port) {
  if (int r = BuildRequest()) return r;
  return Connect(host, port);
}

int ULPDUService::ReadFailure(int code, bool abort) {
  // A stream that ended after a time-out reports the time-out code instead of kStreamEnded.
  if (code == rc::kStreamEnded && TimeoutCode()) code = TimeoutCode();
  if (abort) Abort();
  return code;
}

int ULPDUService::ReadAnswer() {
  BeginUnit();
  std::uint8_t type;
  if (int r = ReadByte(type)) return ReadFailure(r, false);
  NetDebug("Response: %d\n", type);
  if (type == ul::kAssociateAC) {
    answer_.SetReadLimit(ul::AssociatePDU::kDefaultLimit);
    // A broken A-ASSOCIATE-AC body aborts the association, unless the stream has already ended.
    if (int r = answer_.ReadBody(*this)) return ReadFailure(r, r != rc::kStreamEnded);
    return CheckAccepted();
  }
  if (type == ul::kAssociateRJ) {
    // The result, source and reason of the rejection stay in reject_ after the call.
    if (int r = reject_.ReadBody(*this)) return ReadFailure(r, false);
    NetDebug("Association reject: Result: %d Source:%d Reason: %d\n", reject_.Result(),
             reject_.Source(), reject_.Reason());
    return rc::kPeerRejected;
  }
  // Any other PDU type returns without an abort.
  return rc::kUnexpectedAnswer;
}

int ULPDUService::CheckAccepted() {
  accepted_.clear();
  for (const ul::PresentationContextAC& ac : answer_.Contexts()) {
    if (ac.Result() != ul::kAcceptance) continue;
    // Only an answer to a context we proposed, with a syntax we proposed.
    for (const ul::PresentationContext& c : proposals_) {
      if (c.IsAlias() || c.ID() != ac.ID()) continue;
      // The break stops at the first non-alias proposal with the answered ID; an accepted syntax
      // that was never proposed leaves that context out.
      if (c.HasTransferSyntax(ac.Syntax().Name())) accepted_.push_back(ac);
      break;
    }
  }
  // Outgoing PDUs are sized to the peer's maximum, while incoming ones are held to the length we
  // announced.
  peerMax_ = answer_.UserInfo().MaxLength().MaxLength();
  pdata_.SetPeerMaxLength(peerMax_);
  maxReceive_ = kRequestMaxLength;
  pdata_.ResetInput();
  // When no context was accepted, the code is returned without aborting.
  return accepted_.empty() ? rc::kNoneAccepted : rc::kOk;
}

int ULPDUService::TransferSyntaxFor(std::uint8_t contextID, std::string& uid) const {
  for (const ul::PresentationContextAC& ac : accepted_)
    if (ac.ID() == contextID) {
      uid = std::string(ac.Syntax().Name());
      return rc::kOk;
    }
  return rc::kContextNotAccepted;
}

// Alias entries are searched too. The first proposal for the syntax whose ID was accepted wins,
// and 0 means none, since context IDs are odd.
std::uint8_t ULPDUService::ContextFor(std::string_view abstractSyntax, std::string* uid) const {
  for (const ul::PresentationContext& c : proposals_) {
    if (c.Abstract().Name() != abstractSyntax) continue;
    std::string ts;
    if (TransferSyntaxFor(c.ID(), ts) == rc::kOk) {
      if (uid) *uid = ts;
      return c.ID();
    }
  }
  return 0;
}

std::uint8_t ULPDUService::ContextForSyntax(std::string_view abstractSyntax,
                                            std::string_view transferSyntax) const {
  for (const ul::PresentationContext& c : proposals_) {
    if (c.Abstract().Name() != abstractSyntax) continue;
    std::string ts;
    // Picks among several contexts of one syntax the one accepted with the given transfer syntax.
    if (TransferSyntaxFor(c.ID(), ts) == rc::kOk && ts == transferSyntax) return c.ID();
  }
  return 0;
}

std::string ULPDUService::AbstractSyntaxFor(std::uint8_t contextID) const {
  // Alias entries are skipped, so a shared ID gives back the real abstract syntax name.
  for (const ul::PresentationContext& c : proposals_)
    if (!c.IsAlias() && c.ID() == contextID) return std::string(c.Abstract().Name());
  return {};
}

// ---------------------------------------------------------------- acceptor

int ULPDUService::ReadRequest() {
  BeginUnit();
  std::uint8_t type;
  if (int r = ReadByte(type)) return ReadFailure(r, false);
  // Any other first PDU aborts the association.
  if (type != ul::kAssociateRQ) {
    Abort();
    return rc::kNotAssociateRQ;
  }
  request_.SetReadLimit(ul::AssociatePDU::kDefaultLimit);
  if (int r = request_.ReadBody(*this)) return ReadFailure(r, true);
  return rc::kOk;
}

// These are the acceptor's default answers: valid titles, any application context and abstract
// syntax, and only implicit VR little endian.
bool ULPDUService::AcceptCallingAETitle(const std::string& title) {
  return ul::IsValidAETitle(title);
}
bool ULPDUService::AcceptCalledAETitle(const std::string& title) {
  return ul::IsValidAETitle(title);
}
bool ULPDUService::AcceptApplicationContext(std::string_view) {
  return true;
}
bool ULPDUService::AcceptAbstractSyntax(std::string_view) {
  return true;
}
bool ULPDUService::AcceptTransferSyntax(std::string_view uid) {
  return uid == kImplicitLittleEndianUID;
}
// Grants the SCU role as proposed and always refuses the SCP role.
std::uint8_t ULPDUService::SCURoleAnswer(std::string_view, std::uint8_t proposed) {
  return proposed;
}
std::uint8_t ULPDUService::SCPRoleAnswer(std::string_view, std::uint8_t) {
  return 0;
}

int ULPDUService::SendReject(std::uint8_t result, std::uint8_t source, std::uint8_t reason,
                             int code) {
  reject_.Set(result, source, reason);
  // A failed write returns its own code; otherwise the caller's code comes back, telling why the
  // association was rejected.
  int r = reject_.Write(*this);
  return r ? r : code;
}

int ULPDUService::AnswerRequest() {
  accepted_.clear();
  answer_.Contexts().clear();
  answer_.UserInfo().Clear();
  // PS3.8 rejection fields: result 1 is permanent, source 1 is the service user, and reasons 3, 7
  // and 2 are the calling title, the called title and the application context.
  if (!AcceptCallingAETitle(request_.CallingAETitle()))
    return SendReject(1, 1, 3, rc::kCallingRejected);
  if (!AcceptCalledAETitle(request_.CalledAETitle()))
    return SendReject(1, 1, 7, rc::kCalledRejected);
  if (!AcceptApplicationContext(request_.AppContext().Name()))
    return SendReject(1, 1, 2, rc::kAppContextRejected);

  // More contexts than there are IDs: transient rejection, local limit
  // exceeded. Even or repeated IDs: permanent rejection.
  const auto& proposed = request_.Contexts();
  if (proposed.size() > kMaxContexts) return SendReject(2, 3, 2, rc::kBadContextList);
  // One flag for every possible 8-bit ID.
  bool seen[256] = {};
  for (const ul::PresentationContext& c : proposed) {
    if (c.ID() % 2 == 0 || seen[c.ID()]) return SendReject(1, 2, 1, rc::kBadContextList);
    seen[c.ID()] = true;
  }

  answer_.SetCalledAETitle(std::string_view(request_.CalledField()));
  answer_.SetCallingAETitle(std::string_view(request_.CallingField()));
  answer_.AppContext().SetName(request_.AppContext().Name());
  proposals_ = proposed;  // so that ContextFor serves the acceptor as well
  for (const ul::PresentationContext& c : proposed) {
    ul::PresentationContextAC ac;
    ac.SetID(c.ID());
    // The answer first names the first proposed syntax, so a refused context still carries one.
    if (!c.TransferSyntaxes().empty()) ac.Syntax().SetName(c.TransferSyntaxes().front().Name());
    const std::string_view abstractSyntax = c.Abstract().Name();
    if (!AcceptAbstractSyntax(abstractSyntax)) {
      ac.SetResult(ul::kAbstractSyntaxNotSupported);
      answer_.Contexts().push_back(std::move(ac));
      continue;
    }
    bool refused = false;
    if (const ul::RoleSelection* role = request_.UserInfo().RoleFor(abstractSyntax)) {
      // A syntax proposed in several contexts gets one role answer, taken from its first context.
      if (!answer_.UserInfo().RoleFor(abstractSyntax)) {
        std::uint8_t scu = SCURoleAnswer(abstractSyntax, role->SCURole());
        std::uint8_t scp = SCPRoleAnswer(abstractSyntax, role->SCPRole());
        answer_.UserInfo().Roles().emplace_back(abstractSyntax, scu, scp);
      }
    } else if (!SCURoleAnswer(abstractSyntax, 1)) {
      ac.SetResult(ul::kNoReason);
      refused = true;
    }
    if (!refused) {
      ac.SetResult(ul::kTransferSyntaxesNotSupported);
      // The first proposed syntax the hook accepts wins, so the requester's order sets the
      // preference; a context with none stays refused as transfer syntaxes not supported.
      for (const ul::TransferSyntax& ts : c.TransferSyntaxes())
        if (AcceptTransferSyntax(ts.Name())) {
          ac.SetResult(ul::kAcceptance);
          ac.Syntax().SetName(ts.Name());
          accepted_.push_back(ac);
          break;
        }
    }
    answer_.Contexts().push_back(std::move(ac));
  }
  ul::UserInformation& info = answer_.UserInfo();
  info.MaxLength().SetMaxLength(kAnswerMaxLength);
  info.ImplementationClass().SetName(ImplementationClassUID());
  info.SetVersion(ImplementationVersionName());
  // As in CheckAccepted, outgoing PDUs follow the peer's maximum and incoming ones are held to
  // kAnswerMaxLength.
  peerMax_ = request_.UserInfo().MaxLength().MaxLength();
  pdata_.SetPeerMaxLength(peerMax_);
  maxReceive_ = kAnswerMaxLength;
  pdata_.ResetInput();
  int r = answer_.Write(*this);
  if (r) return r;
  // The A-ASSOCIATE-AC goes out even when nothing was accepted; kNoneAcceptedAnswering then
  // reports that.
  return accepted_.empty() ? rc::kNoneAcceptedAnswering : rc::kOk;
}

// ---------------------------------------------------------------- messages

TransferSyntax ULPDUService::EncodeForContext(DICOMObject& dataSet, Buffer& target,
                                              std::string_view transferSyntax, int* error) {
  int r = rc::kOk;
  lumora::TransferSyntax code;
  switch (DataSetEncodingOf(transferSyntax)) {
    case DataSetEncoding::kImplicitLE:
      r = EncodeImplicit(dataSet, target);
      code = kTsImplicitLE;
      break;
    case DataSetEncoding::kExplicitLE:
      // Explicit VR little endian, JPEG and the other encapsulated syntaxes:
      // the data set is explicit VR little endian, the pixel data fragments.
      r = EncodeExplicit(dataSet, target);
      code = TransferSyntaxCode(transferSyntax);
      // A syntax with no code in the toolkit is still encoded as explicit VR little endian.
      if (code == kTsUnknown) code = kTsExplicitLE;
      break;
    default:
      // Any other encoding returns kTsUnknown and leaves *error untouched.
      return kTsUnknown;
  }
  if (error) *error = r;
  return code;
}

int ULPDUService::SendMessage(DICOMObject& dataSet, std::string_view abstractSyntax,
                              bool isCommand) {
  // Takes the first accepted context for the syntax, aliases included.
  std::uint8_t id = ContextFor(abstractSyntax);
  if (!id) return rc::kNoContextForSyntax;
  return SendMessageOn(dataSet, id, isCommand);
}

int ULPDUService::SendMessageOn(DICOMObject& dataSet, std::uint8_t contextID, bool isCommand) {
  std::string ts;
  if (int r = TransferSyntaxFor(contextID, ts)) return r;
  Buffer& out = pdata_.Outgoing();
  // The outgoing buffer is emptied first, and again when encoding or flushing fails, so a failed
  // message leaves nothing behind for the next one.
  out.DiscardOutput();
  int error = rc::kOk;
  if (isCommand) {
    // A command set is always implicit VR little endian (PS3.7 6.3.1).
    error = EncodeImplicit(dataSet, out);
  } else if (EncodeForContext(dataSet, out, ts, &error) == kTsUnknown) {
    return rc::kCannotEncodeSyntax;
  }
  if (error) {
    out.DiscardOutput();
    return error;
  }
  pdata_.SetContextID(contextID);
  pdata_.SetCommand(isCommand);
  // Anything still queued goes first; then the PDUs straight to the transport.
  if (int r = Flush()) {
    out.DiscardOutput();
    return r;
  }
  return pdata_.WriteRaw(
      [this](const std::uint8_t* p, std::size_t n, bool more) { return WriteRaw(p, n, more); });
}

int ULPDUService::WriteRaw(const std::uint8_t* bytes, std::size_t n, bool) {
  // The more flag is ignored, and an empty piece writes nothing.
  return n ? RawWrite(bytes, n) : rc::kOk;
}

int ULPDUService::DecodeForContext(std::uint8_t contextID, Buffer& source, DICOMObject& dataSet) {
  std::string ts;
  if (int r = TransferSyntaxFor(contextID, ts)) return r;
  lumora::TransferSyntax code = TransferSyntaxCode(ts);
  DataSetEncoding encoding = DataSetEncodingOf(ts);
  // As in EncodeForContext, an unknown syntax with explicit encoding decodes as explicit VR little
  // endian; the codec's syntax and tsUID_ are set before decoding.
  if (code == kTsUnknown && encoding == DataSetEncoding::kExplicitLE) code = kTsExplicitLE;
  SetTransferSyntax(code);
  tsUID_ = ts;
  switch (encoding) {
    case DataSetEncoding::kImplicitLE:
      return DecodeImplicit(source, &dataSet, 0);
    case DataSetEncoding::kExplicitLE:
      return DecodeExplicit(source, &dataSet, 0);
    case DataSetEncoding::kExplicitBE:
      // Big endian data sets get their own code and are not decoded.
      return rc::kBigEndianMessage;
    default:
      return rc::kUnsupportedMessageSyntax;
  }
}

int ULPDUService::DecodeMessage(DICOMObject& dataSet) {
  int r;
  if (pdata_.IsCommand()) {
    std::string ts;
    // A command still needs an accepted context, but it is decoded as implicit VR little endian
    // whatever syntax was accepted.
    r = TransferSyntaxFor(pdata_.ContextID(), ts);
    if (!r) r = DecodeImplicit(pdata_.Incoming(), &dataSet, 0);
  } else {
    r = DecodeForContext(pdata_.ContextID(), pdata_.Incoming(), dataSet);
  }
  // Any decoding failure aborts the association.
  if (r) Abort();
  return r;
}

int ULPDUService::FinishMessage(DICOMObject& dataSet) {
  // A data set handed to a sink is already where it belongs.
  if (pdata_.Streaming() && !pdata_.IsCommand()) return rc::kOk;
  return DecodeMessage(dataSet);
}

int ULPDUService::ReceiveDataSetInto(const ul::PDataTF::FragmentSink& sink) {
  // The sink stays set only for this one message. The local command object takes whatever gets
  // decoded and is then dropped.
  pdata_.SetFragmentSink(sink);
  DICOMObject command(false);
  const int r = ReceiveMessage(command);
  pdata_.SetFragmentSink(nullptr);
  return r;
}

int ULPDUService::SkipPDU() {
  std::uint8_t reserved;
  std::uint32_t length;
  if (int r = ReadByte(reserved)) return r;
  if (int r = ReadU32(length)) return r;
  // A length above both our receive limit and the association limit is refused before any of it is
  // read.
  if (length > std::max<std::uint32_t>(maxReceive_, ul::AssociatePDU::kDefaultLimit))
    return rc::kPDUTooLong;
  return Skip(length);
}

int ULPDUService::ReceiveMessage(DICOMObject& dataSet) {
  BeginUnit();
  pdata_.StartMessage();
  // Bytes left from the previous PDU are read first, since one PDU can hold the end of one message
  // and the start of the next.
  if (pdata_.BytesLeft()) {
    if (int r = pdata_.ReadPDVs()) return ReadFailure(r, true);
    if (pdata_.Complete()) return FinishMessage(dataSet);
  }
  for (;;) {
    std::uint8_t type;
    if (int r = ReadByte(type)) return ReadFailure(r, false);
    switch (type) {
      case ul::kPData: {
        pdata_.SetReadLimit(maxReceive_);
        if (int r = pdata_.ReadBody(*this)) return ReadFailure(r, true);
        if (int r = pdata_.ReadPDVs()) return ReadFailure(r, true);
        if (pdata_.Complete()) return FinishMessage(dataSet);
        break;
      }
      case ul::kReleaseRQ: {
        // A release request is answered at once, and kPeerReleaseRequest tells the caller the
        // association is over.
        if (int r = releaseRQ_.ReadBody(*this)) return ReadFailure(r, true);
        if (int r = releaseRP_.Write(*this)) return r;
        return rc::kPeerReleaseRequest;
      }
      case ul::kReleaseRP:
        if (int r = releaseRP_.ReadBody(*this)) return ReadFailure(r, false);
        return rc::kPeerReleaseAnswer;
      case ul::kAbort: {
        ul::AAbortRQ received;
        if (int r = received.ReadBody(*this)) return ReadFailure(r, false);
        return rc::kPeerAborted;
      }
      case ul::kAssociateRQ:
      case ul::kAssociateAC:
      case ul::kAssociateRJ:
        // An association PDU during data transfer is skipped, with the result ignored, and the
        // association is aborted.
        SkipPDU();
        Abort();
        return type == ul::kAssociateRQ   ? rc::kAssociateRQDuringData
               : type == ul::kAssociateAC ? rc::kAssociateACDuringData
                                          : rc::kAssociateRJDuringData;
      default:
        Abort();
        return rc::kUnknownPDU;
    }
  }
}

// ---------------------------------------------------------------- teardown

int ULPDUService::Release() {
  if (int r = releaseRQ_.Write(*this)) return r;
  BeginUnit();
  // The answer is read without checking its type.
  std::uint8_t type;
  if (int r = ReadByte(type)) return ReadFailure(r, false);
  // Whatever PDU answers, its body is skipped and the release counts as done.
  if (int r = SkipPDU()) return ReadFailure(r, false);
  return rc::kOk;
}

int ULPDUService::Abort() {
  // Source and reason are both 0, and output still queued is dropped so the A-ABORT goes out
  // alone.
  abort_.Set(0, 0);
  DiscardOutput();
  return abort_.Write(*this);
}

}  // namespace lumora
