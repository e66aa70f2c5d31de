/*
 * Turns models, levels and statuses into SOP class UIDs, identifiers and readable text, and runs
 * one requester association through Session. A Session sets up its association service from the
 * LocalAE timeouts and limits when built; a query or retrieve then calls Open, SendRequest,
 * AwaitFinal for that request's responses, and End. AwaitFinal is the response loop shared by
 * Find, Move and Get: it checks the limits, sends a C-CANCEL when the flag or a handler asks,
 * hands pending answers and incoming C-STOREs to the handlers, and leaves any limit text in
 * limitMessage_.
 */
#include "net/QueryRetrieveSession.h"

#include <cstdio>

#include "dicom/Dictionary.h"

namespace lumora::qr {

namespace {

using Clock = std::chrono::steady_clock;

// After a C-CANCEL the node gets this long (at most) to send its final
// response before the association is aborted.
constexpr int kCancelGraceMs = 5000;
// The loop wakes at least this often to check cancel, limits and onTick even when nothing arrives.
constexpr int kSliceMs = 100;

struct Text {
  std::uint16_t code;
  const char* text;
};

// Used only when the reject source is 1; any other reason is shown by its number.
constexpr Text kRejectReasons[] = {
    {1, "no reason given"},
    {2, "application context not supported"},
    {3, "calling AE title not recognised"},
    {7, "called AE title not recognised"},
};

// Exact matches; a code not listed falls back in DescribeStatus by its top hex digit.
constexpr Text kStatuses[] = {
    {0x0000, "success"},
    {0x0122, "SOP class not supported"},
    {0x0124, "not authorised"},
    {0x0211, "unrecognised operation"},
    {0xA700, "out of resources"},
    {0xA701, "out of resources: unable to calculate the number of matches"},
    {0xA702, "out of resources: unable to perform sub-operations"},
    {0xA801, "move destination unknown"},
    {0xA900, "identifier does not match SOP class"},
    {0xB000, "sub-operations complete with one or more failures"},
    {0xFE00, "cancelled"},
    {0xFF00, "pending"},
    {0xFF01, "pending with warning"},
};

struct ModelRow {
  Model model;
  const char* find;
  const char* move;
  const char* get;
};

constexpr ModelRow kModels[] = {
    {Model::kStudyRoot, "1.2.840.10008.5.1.4.1.2.2.1", "1.2.840.10008.5.1.4.1.2.2.2",
     "1.2.840.10008.5.1.4.1.2.2.3"},
    {Model::kPatientRoot, "1.2.840.10008.5.1.4.1.2.1.1", "1.2.840.10008.5.1.4.1.2.1.2",
     "1.2.840.10008.5.1.4.1.2.1.3"},
};

// A model without a row falls back to the first row, the study root.
const ModelRow& RowOf(Model model) {
  for (const ModelRow& r : kModels)
    if (r.model == model) return r;
  return kModels[0];
}

}  // namespace

// Title "Main", AE title "STORE1", host "imaging", port "104" give "Main (STORE1@imaging:104)";
// with an empty title just "STORE1@imaging:104".
std::string PeerName(const Node& node) {
  std::string where = node.aeTitle + "@" + node.host + ":" + node.port;
  return node.title.empty() ? where : node.title + " (" + where + ")";
}

// The result text and numeric code; for a peer rejection the reason is added, plus a hint when the
// rejection result is 2.
std::string DescribeCode(int code, ULPDUService& service) {
  std::string s = rc::NetResultText(code);
  s += " (code " + std::to_string(code) + ")";
  if (code == rc::kPeerRejected) {
    const ul::AAssociateRJ& rj = service.Reject();
    std::string reason = "reason " + std::to_string(rj.Reason());
    if (rj.Source() == 1)
      for (const Text& t : kRejectReasons)
        if (t.code == rj.Reason()) reason = t.text;
    s += ": " + reason;
    if (rj.Result() == 2) s += " (transient; try again later)";
  }
  return s;
}

// 0xA801 gives "0xA801 (move destination unknown)", the unlisted 0xC123 gives "0xC123 (unable to
// process)", and 0xB001 gives just "0xB001". Eight bytes hold "0x", four digits and the
// terminator.
std::string DescribeStatus(std::uint16_t status) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", status);
  const char* text = nullptr;
  for (const Text& t : kStatuses)
    if (t.code == status) text = t.text;
  if (!text && (status & 0xF000) == 0xC000) text = "unable to process";
  if (!text && (status & 0xF000) == 0xA000) text = "refused";
  return text ? std::string(hex) + " (" + text + ")" : std::string(hex);
}

const char* FindClass(Model model) {
  return RowOf(model).find;
}
const char* MoveClass(Model model) {
  return RowOf(model).move;
}
const char* GetClass(Model model) {
  return RowOf(model).get;
}

// Only the PATIENT level under the study root model is refused.
bool LevelFits(Model model, Level level) {
  return model == Model::kPatientRoot || level != Level::kPatient;
}

// Keys are pushed in the given order; for a repeated tag the first wins, and any
// QueryRetrieveLevel key is dropped in favour of the level argument.
std::unique_ptr<DICOMObject> BuildIdentifier(const std::vector<Key>& keys, Level level) {
  auto id = std::make_unique<DICOMObject>(false);
  for (const Key& k : keys) {
    if (k.group == 0x0008 && k.element == 0x0052) continue;  // set below
    if (id->GetElement(k.group, k.element)) continue;        // the first one counts
    const DictEntry* entry = LookupTag(k.group, k.element);
    // A tag missing from the dictionary, or listed without a VR, is sent as LO.
    const char* vr = entry && entry->vr[0] ? entry->vr : "LO";
    const std::string_view v(vr);
    // Binary values and sequences only go as return keys (zero length).
    const bool textual = !(v == "US" || v == "SS" || v == "UL" || v == "SL" || v == "FL" ||
                           v == "FD" || v == "AT" || v == "SQ" || v[0] == 'O' || v == "UN");
    // An empty value or a non-textual VR gives a zero-length return key, so a value given for a
    // binary tag is dropped.
    if (k.value.empty() || !textual) {
      id->Push(std::make_unique<DatEl>(k.group, k.element, 0, false, vr));
    } else if (v == "UI") {
      // UI values go through UIDString rather than the plain text constructor.
      UIDString u(k.value);
      id->Push(std::make_unique<DatEl>(&u, k.group, k.element));
    } else {
      id->Push(std::make_unique<DatEl>(k.group, k.element, k.value.c_str(), vr));
    }
  }
  id->Push(std::make_unique<DatEl>(0x0008, 0x0052, LevelName(level), "CS"));
  // Values from a user are UTF-8: a query with other than ASCII says so,
  // unless the keys name a character set themselves.
  bool ascii = true;
  // Every key's value is scanned, including duplicates and binary tags that were dropped; any byte
  // from 0x80 up adds ISO_IR 192, unless a Specific Character Set key is present, even an empty
  // one.
  for (const Key& k : keys)
    for (unsigned char c : k.value) ascii &= c < 0x80;
  if (!ascii && !id->GetElement(0x0008, 0x0005))
    id->Push(std::make_unique<DatEl>(0x0008, 0x0005, "ISO_IR 192", "CS"));
  return id;
}

// ---------------------------------------------------------------- session

Session::Session(const Node& node, const LocalAE& self, const CancelFlag* cancel)
    : cancel_(cancel),
      peer_(PeerName(node)),
      host_(node.host),
      port_(node.port),
      timeoutMs_(std::max(1, self.timeoutSeconds) * 1000),
      limits_(self.limits),
      start_(Clock::now()) {
  // Title errors are only recorded here and reported by Open before any connection; our own title
  // is checked first, so if both are bad only ours is named.
  if (service_.SetCallingAETitle(self.aeTitle))
    titleError_ =
        "our AE title \"" + self.aeTitle + "\" is not printable text of 1 to 16 characters";
  else if (service_.SetCalledAETitle(node.aeTitle))
    titleError_ =
        "the AE title \"" + node.aeTitle + "\" is not printable text of 1 to 16 characters";
  // timeoutSeconds below 1 is raised to 1, so every read and send waits at least 1000 ms.
  service_.SetReadWait(timeoutMs_);
  service_.SetSendWait(timeoutMs_);
  service_.SetMinimumRate(limits_.minRate);
  service_.SetMaxMessageLength(limits_.maxDataSet);
}

// Checks answers, files, bytes (ours plus those received elsewhere) and time since construction,
// so the time limit also covers association setup. Empty means within all limits; the byte limit
// is named in MiB, so the default 64 GiB reads "65536 MiB received".
std::string Session::Exceeded(const Handlers& handlers, int answers) const {
  auto reached = [](std::string what) { return "the limit of " + what + " was reached"; };
  if (answers > limits_.maxAnswers) return reached(std::to_string(limits_.maxAnswers) + " answers");
  if (handlers.files && handlers.files() > limits_.maxFiles)
    return reached(std::to_string(limits_.maxFiles) + " instances");
  std::uint64_t bytes = service_.BytesReceived();
  if (handlers.bytesElsewhere) bytes += handlers.bytesElsewhere();
  if (bytes > limits_.maxBytes)
    return reached(std::to_string(limits_.maxBytes >> 20) + " MiB received");
  if (Clock::now() - start_ > std::chrono::seconds(limits_.maxSeconds))
    return reached(std::to_string(limits_.maxSeconds) + " s");
  return {};
}

bool Session::Open(Outcome& outcome) {
  if (!titleError_.empty()) {
    outcome.result = rc::kBadAETitle;
    outcome.message = peer_ + ": " + titleError_;
    return false;
  }
  // A successful association returns at once, leaving the outcome untouched.
  int r = service_.Associate(host_, port_);
  if (r == rc::kOk) return true;
  outcome.result = r;
  outcome.message = peer_ + ": association failed: " + DescribeCode(r, service_);
  if (r == rc::kIdleTimeout)
    outcome.message = peer_ + ": no answer to the association request within " +
                      std::to_string(timeoutMs_ / 1000) + " s";
  return false;
}

// A 0 context means none was accepted; command and identifier go on the same context, the flag
// marking which is the command.
int Session::SendRequest(DICOMObject& command, DICOMObject& identifier, std::string_view sopClass) {
  const std::uint8_t id = service_.ContextFor(sopClass);
  if (!id) return rc::kNoContextForSyntax;
  if (int r = service_.SendMessageOn(command, id, true)) return r;
  return service_.SendMessageOn(identifier, id, false);
}

int Session::AwaitFinal(std::uint16_t messageID, std::uint16_t responseField,
                        std::string_view sopClass, const Handlers& handlers, dimse::Command& final,
                        bool& cancelled) {
  cancelled = false;
  // Set when onPending returns false; the C-CANCEL itself goes out at the top of the next pass.
  bool wantCancel = false;
  auto lastActivity = Clock::now();
  auto since = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastActivity)
        .count();
  };
  int answers = 0;
  for (;;) {
    limitMessage_ = Exceeded(handlers, answers);
    if (!limitMessage_.empty()) {
      service_.Abort();
      service_.Close();
      return rc::kRetrieveLimit;
    }
    // The C-CANCEL is sent at most once; afterwards the idle wait shrinks to the smaller of the
    // timeout and the grace, so a 30 s timeout allows 5 s.
    if (!cancelled && (wantCancel || (cancel_ && cancel_->load()))) {
      auto request = dimse::MakeCancelRequest(messageID);
      const std::uint8_t id = service_.ContextFor(sopClass);
      if (int r = service_.SendMessageOn(*request, id, true)) return r;
      cancelled = true;
      lastActivity = Clock::now();
    }
    int w = service_.WaitForData(kSliceMs);
    // onTick runs every slice, whether or not data arrived.
    if (handlers.onTick && handlers.onTick()) lastActivity = Clock::now();
    if (w == rc::kIdleTimeout) {
      if (since() >= (cancelled ? std::min(timeoutMs_, kCancelGraceMs) : timeoutMs_))
        return rc::kIdleTimeout;
      continue;
    }
    if (w) return w;
    DICOMObject message(false);
    if (int r = service_.ReceiveMessage(message)) return r;
    lastActivity = Clock::now();
    const std::uint8_t contextID = service_.LastContextID();
    dimse::Command command;
    // Each message must begin with a command; a data set in its place, or a command that cannot be
    // parsed, aborts with kBadPDV.
    if (!service_.LastWasCommand() || dimse::ParseCommand(message, command)) {
      service_.Abort();
      return rc::kBadPDV;
    }
    // Every message but the final answer counts against the limits before
    // it is handled: a C-STORE as an instance, anything else as an answer.
    const bool store = command.field == dimse::kCStoreRQ && handlers.onStore;
    const bool isFinal = command.field == responseField && command.respondingTo == messageID &&
                         !dimse::IsPending(command.status);
    // A C-STORE aborts when maxFiles are already filed, so the (maxFiles+1)th is never handled;
    // answers count after the increment, so maxAnswers are taken and the next one aborts.
    if (store && handlers.files && handlers.files() >= limits_.maxFiles)
      limitMessage_ = "the limit of " + std::to_string(limits_.maxFiles) + " instances was reached";
    else if (!store && !isFinal && ++answers > limits_.maxAnswers)
      limitMessage_ = "the limit of " + std::to_string(limits_.maxAnswers) + " answers was reached";
    if (!limitMessage_.empty()) {
      service_.Abort();
      service_.Close();
      return rc::kRetrieveLimit;
    }
    if (store) {
      if (int r = handlers.onStore(command, contextID)) return r;
      continue;
    }
    std::unique_ptr<DICOMObject> identifier;
    // The data set belonging to the command is read at once, before the command is judged, so it
    // is consumed even when the message is dropped.
    if (command.HasDataSet()) {
      identifier = std::make_unique<DICOMObject>(false);
      if (int r = service_.ReceiveMessage(*identifier)) return r;
      if (service_.LastWasCommand()) {
        service_.Abort();
        return rc::kBadPDV;
      }
    }
    if (command.field != responseField || command.respondingTo != messageID) {
      // Not an answer to our request: a request we do not serve here gets
      // its failure response; anything else is dropped.
      if (!(command.field & 0x8000)) {
        auto response = dimse::MakeFailureResponse(command, dimse::kUnrecognizedOperation);
        if (int r = service_.SendMessageOn(*response, contextID, true)) return r;
      }
      continue;
    }
    // Pending answers after a cancel has been sent or asked for no longer reach onPending.
    if (dimse::IsPending(command.status)) {
      if (!cancelled && !wantCancel && handlers.onPending &&
          !handlers.onPending(command, std::move(identifier)))
        wantCancel = true;
      continue;
    }
    final = command;
    return rc::kOk;
  }
}

// A no-op when the association is already closed, e.g. after a limit abort in AwaitFinal.
void Session::End(bool orderly) {
  if (!service_.IsOpen()) return;
  if (orderly) {
    service_.Release();
  } else {
    service_.Abort();
    service_.Close();
  }
}

}  // namespace lumora::qr
