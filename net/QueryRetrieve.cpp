// Levels, C-ECHO, C-FIND and sending files; the retrieves are in
// QueryRetrieveRetrieve.cpp.
#include "net/QueryRetrieve.h"

#include <map>
#include <utility>

#include "dicom/DicomCodec.h"
#include "net/QueryRetrieveSession.h"
#include "net/StoreFile.h"

namespace lumora::qr {

namespace {

// One row of the table that maps a Level to the text sent as QueryRetrieveLevel; LevelName and
// ParseLevel both scan kLevels, so a row added here is known in both directions.
struct LevelRow {
  Level level;
  const char* name;
};
constexpr LevelRow kLevels[] = {
    {Level::kPatient, "PATIENT"},
    {Level::kStudy, "STUDY"},
    {Level::kSeries, "SERIES"},
    {Level::kImage, "IMAGE"},
};

// The two little endian syntaxes, explicit first, offered for the verification and C-FIND contexts
// opened in this file.
const std::vector<std::string> kPlainSyntaxes = {kExplicitLittleEndianUID,
                                                 kImplicitLittleEndianUID};

}  // namespace

// Linear scan of kLevels; a Level value without a row yields "STUDY" rather than null, so callers
// can always concatenate the result.
const char* LevelName(Level level) {
  for (const LevelRow& r : kLevels)
    if (r.level == level) return r.name;
  return "STUDY";
}

// The match is exact and case-sensitive: "study" or " STUDY" returns false, and level is written
// only on a match.
bool ParseLevel(const std::string& text, Level& level) {
  for (const LevelRow& r : kLevels)
    if (text == r.name) {
      level = r.level;
      return true;
    }
  return false;
}

// ---------------------------------------------------------------- echo

Outcome Echo(const Node& node, const LocalAE& self) {
  Outcome out;
  // No cancel flag is passed, so an echo ends only by an answer, a failure or the session's
  // timeout.
  Session session(node, self, nullptr);
  // Only the verification context is proposed; the single C-ECHO below uses message ID 1.
  session.Service().AddPresentationContext(dimse::kVerificationSOPClass, kPlainSyntaxes);
  if (!session.Open(out)) return out;
  // A non-zero r is a transport or association error, not a DIMSE status, so the association is
  // aborted rather than released.
  if (int r = dimse::Echo(session.Service(), 1, out.status)) {
    session.End(false);
    out.result = r;
    out.message = session.Peer() + ": C-ECHO failed: " + DescribeCode(r, session.Service());
    // The idle timeout gets its own wording with the wait in whole seconds: a 30000 ms timeout
    // reads "within 30 s".
    if (r == rc::kIdleTimeout)
      out.message = session.Peer() + ": no answer to C-ECHO within " +
                    std::to_string(session.TimeoutMs() / 1000) + " s";
    return out;
  }
  // The association is released normally before the status is judged, so an unwelcome status still
  // ends it in order.
  session.End(true);
  // Any status that is not success, warnings included, is reported as kFailureStatus with the
  // status in hex and words.
  if (!dimse::IsSuccess(out.status)) {
    out.result = rc::kFailureStatus;
    out.message = session.Peer() + ": C-ECHO answered with status " + DescribeStatus(out.status);
  }
  return out;
}

// ---------------------------------------------------------------- find

Outcome Find(const Node& node, const LocalAE& self, Model model, Level level,
             const std::vector<Key>& keys,
             const std::function<bool(std::unique_ptr<DICOMObject>)>& onMatch,
             const CancelFlag* cancel) {
  Outcome out;
  Session session(node, self, cancel);
  // Checked before connecting: a PATIENT level under the study root model fails with kNoProposal
  // and no network traffic; the Session exists here only so Peer() can name the node.
  if (!LevelFits(model, level)) {
    out.result = rc::kNoProposal;
    out.message = session.Peer() + ": the study root model has no PATIENT level";
    return out;
  }
  const char* sopClass = FindClass(model);
  session.Service().AddPresentationContext(sopClass, kPlainSyntaxes);
  if (!session.Open(out)) return out;
  // The node may accept the association but refuse the C-FIND context; ContextFor returns 0 then,
  // and the association is still released normally.
  if (!session.Service().ContextFor(sopClass)) {
    session.End(true);
    out.result = rc::kNoneAccepted;
    out.message = session.Peer() + ": the node does not offer C-FIND for this model";
    return out;
  }
  auto command = dimse::MakeFindRequest(sopClass, 1);
  auto identifier = BuildIdentifier(keys, level);
  // Counted in the pending handler so that the cancel and limit messages can say how many matches
  // arrived.
  int matches = 0;
  // If sending fails, AwaitFinal is skipped and r carries the send error into the failure branch
  // below.
  int r = session.SendRequest(*command, *identifier, sopClass);
  dimse::Command final;
  bool cancelled = false;
  if (!r) {
    Session::Handlers handlers;
    handlers.onPending = [&](const dimse::Command&, std::unique_ptr<DICOMObject> match) {
      // A pending answer without an identifier is passed over uncounted; a false return from
      // onMatch makes AwaitFinal send a C-CANCEL on its next pass.
      if (!match) return true;
      ++matches;
      return !onMatch || onMatch(std::move(match));
    };
    r = session.AwaitFinal(1, dimse::kCFindRSP, sopClass, handlers, final, cancelled);
  }
  const std::string peer = session.Peer();
  // Any error aborts the association; cancelled wins over r, so a cancel followed by a timeout is
  // still reported as kCancelled.
  if (r) {
    session.End(false);
    out.result = cancelled ? kCancelled : r;
    if (cancelled)
      out.message = peer + ": query cancelled after " + std::to_string(matches) + " matches";
    else if (r == rc::kIdleTimeout)
      out.message = peer + ": no answer to the query within " +
                    std::to_string(session.TimeoutMs() / 1000) + " s; the query was stopped";
    else if (r == rc::kRetrieveLimit)
      out.message = peer + ": the query was stopped after " + std::to_string(matches) +
                    " matches: " + session.LimitMessage();
    else
      out.message = peer + ": the query failed: " + DescribeCode(r, session.Service());
    return out;
  }
  session.End(true);
  out.status = final.status;
  // A local cancel and a final Cancel status from the node are reported alike; a warning final
  // status leaves result 0 and the message empty, like success.
  if (cancelled || final.status == dimse::kCancel) {
    out.result = kCancelled;
    out.message = peer + ": query cancelled after " + std::to_string(matches) + " matches";
  } else if (!dimse::IsSuccess(final.status) && !dimse::IsWarning(final.status)) {
    out.result = rc::kFailureStatus;
    out.message = peer + ": the query failed with status " + DescribeStatus(final.status);
    if (!final.errorComment.empty()) out.message += ": " + final.errorComment;
  }
  return out;
}

// ---------------------------------------------------------------- send

Sent SendFiles(const Node& node, const LocalAE& self, const std::vector<std::string>& files,
               const ProgressFn& progress, const CancelFlag* cancel) {
  Sent sent;
  Progress p;
  p.remaining = int(files.size());
  // Called exactly once per input file, so remaining counts down from files.size() to zero and
  // stored plus failed end equal to files.size().
  auto report = [&](const std::string& file, bool ok, std::string why) {
    (ok ? sent.stored : sent.failed)++;
    p.completed = sent.stored;
    p.failed = sent.failed;
    --p.remaining;
    p.file = file;
    p.fileOk = ok;
    p.fileMessage = std::move(why);
    if (progress) progress(p);
  };
  const std::string peer = PeerName(node);
  std::vector<dimse::StoreFile> ready;
  // Every file is inspected before any connection; one that fails inspection is reported at once
  // and never reaches an association.
  for (const std::string& path : files) {
    dimse::StoreFile f;
    std::string why;
    if (dimse::InspectFile(path, f, why))
      ready.push_back(std::move(f));
    else
      report(path, false, why);
  }

  int lastError = 0;
  std::string lastMessage;
  bool stopped = false;
  std::size_t next = 0;
  // Each pass opens one association for ready[next, end); a broken association does not set
  // stopped, so the next batch gets a fresh one.
  while (next < ready.size() && !stopped) {
    // One association for as many files as fit into its contexts.
    Session session(node, self, cancel);
    BuilderPDU& service = session.Service();
    std::map<std::pair<std::string, std::string>, std::uint8_t> contexts;
    std::size_t end = next;
    // One context per distinct (SOP class, transfer syntax) pair, shared by all files with that
    // pair: CT/explicit, CT/explicit, MR/implicit need two. The scan stops at the first pair
    // AddSeparateContext will not take, and end marks the first file left for the next
    // association.
    for (; end < ready.size(); ++end) {
      auto key = std::make_pair(ready[end].sopClass, ready[end].transferSyntax);
      if (contexts.count(key)) continue;
      std::uint8_t id = 0;
      if (service.AddSeparateContext(key.first, dimse::SyntaxesFor(key.second), &id)) break;
      contexts[key] = id;
    }
    Outcome open;
    // A failed association fails every file of this batch with its message; stopped ends the loop,
    // and the files after end are reported below.
    if (!session.Open(open)) {
      for (std::size_t i = next; i < end; ++i) report(ready[i].path, false, open.message);
      lastError = open.result;
      lastMessage = open.message;
      next = end;
      stopped = true;  // the node will not take the rest either
      break;
    }
    // Message IDs restart at 1 on each association and rise by one per C-STORE sent.
    std::uint16_t messageID = 1;
    bool broken = false;
    for (std::size_t i = next; i < end; ++i) {
      const dimse::StoreFile& f = ready[i];
      // After a transport failure or a cancel, the rest of the batch is still reported file by
      // file; only a cancel sets stopped, so only a cancel prevents further associations.
      if (broken || (cancel && cancel->load())) {
        if (!broken) stopped = true;
        report(f.path, false, broken ? "not sent: the association ended" : "not sent: cancelled");
        continue;
      }
      const std::uint8_t id = contexts[{f.sopClass, f.transferSyntax}];
      std::string accepted;
      // A non-zero return means the node did not accept this context; the accepted syntax is not
      // used further.
      if (service.TransferSyntaxFor(id, accepted)) {
        report(f.path, false,
               "the node refused SOP class " + f.sopClass + " in " + f.transferSyntax);
        continue;
      }
      DicomCodec reader;
      auto ds = reader.ReadFile(f.path, false);
      if (!ds) {
        report(f.path, false, std::string("cannot read: ") + rc::NetResultText(reader.LastError()));
        continue;
      }
      // Group 0002 is the PS3.10 file meta information, which belongs to the file and not to the
      // data set sent over the network.
      ds->RemoveGroup(0x0002);
      std::uint16_t status = 0;
      int r = dimse::Store(service, id, *ds, f.sopClass, f.sopInstance, messageID++, status);
      // A non-zero r is a network failure: its message becomes the run's last error and the rest
      // of the batch is skipped.
      if (r) {
        lastError = r;
        lastMessage = peer + ": sending failed: " + DescribeCode(r, service);
        if (r == rc::kIdleTimeout)
          lastMessage = peer + ": no answer to C-STORE within " +
                        std::to_string(session.TimeoutMs() / 1000) + " s";
        report(f.path, false, lastMessage);
        broken = true;
        continue;
      }
      // A warning status counts as stored, with the status kept in the per-file message.
      if (dimse::IsSuccess(status) || dimse::IsWarning(status))
        report(f.path, true,
               dimse::IsSuccess(status) ? "" : "stored with status " + DescribeStatus(status));
      else
        report(f.path, false, "the node answered with status " + DescribeStatus(status));
    }
    // Released if every C-STORE got through at the network level, aborted otherwise.
    session.End(!broken);
    next = end;
  }
  // Files of associations never opened (the node refused, or cancelled).
  for (; next < ready.size(); ++next)
    report(ready[next].path, false,
           cancel && cancel->load() ? "not sent: cancelled" : "not sent: " + lastMessage);
  // Counted against all input files, including those that failed inspection, e.g. "10 of 12
  // stored".
  sent.outcome.message =
      std::to_string(sent.stored) + " of " + std::to_string(files.size()) + " stored";
  // Priority: a cancel, then the last network error, then per-file failures; if all files were
  // stored, result stays 0 and the message is just the count.
  if (stopped && cancel && cancel->load()) {
    sent.outcome.result = kCancelled;
    sent.outcome.message = peer + ": cancelled; " + sent.outcome.message;
  } else if (lastError) {
    sent.outcome.result = lastError;
    sent.outcome.message = lastMessage + "; " + sent.outcome.message;
  } else if (sent.failed) {
    sent.outcome.result = rc::kFailureStatus;
    sent.outcome.message = peer + ": " + sent.outcome.message;
  }
  return sent;
}

}  // namespace lumora::qr
