// C-MOVE (to ourselves, with our storage service running, or to another
// destination) and C-GET, on the shared response loop of Session.
#include <filesystem>
#include <system_error>

#include "net/MoveReceiver.h"
#include "net/QueryRetrieve.h"
#include "net/QueryRetrieveSession.h"
#include "net/RetrieveFiler.h"
#include "net/StorageClasses.h"

namespace lumora::qr {

namespace {

const std::vector<std::string> kPlainSyntaxes = {kExplicitLittleEndianUID,
                                                 kImplicitLittleEndianUID};

// 1 gives "1 file received", 3 gives "3 files received".
std::string Files(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " file received" : " files received");
}

// A negative field means the node did not send that count, so only counts present overwrite;
// remaining stays -1 until the node reports one.
void TakeCounts(const dimse::Command& c, Progress& counts) {
  if (c.remaining >= 0) counts.remaining = c.remaining;
  if (c.completed >= 0) counts.completed = c.completed;
  if (c.failed >= 0) counts.failed = c.failed;
  if (c.warning >= 0) counts.warning = c.warning;
}

// Checks what every retrieve checks before it connects: the level, the
// output folder. False with the outcome filled in.
bool Prepare(const Node& node, Model model, Level level, const std::string* outDir, Outcome& out) {
  // The level is checked first, so a bad level never creates the folder; create_directories errors
  // are ignored and is_directory decides, so an existing folder passes and a path naming a file
  // fails.
  if (!LevelFits(model, level)) {
    out.result = rc::kNoProposal;
    out.message = PeerName(node) + ": the study root model has no PATIENT level";
    return false;
  }
  if (outDir) {
    std::error_code ec;
    std::filesystem::create_directories(*outDir, ec);
    if (!std::filesystem::is_directory(*outDir, ec)) {
      out.result = rc::kCannotCreate;
      out.message = *outDir + ": cannot be made a folder for the retrieved files";
      return false;
    }
  }
  return true;
}

// Sends the request and follows it to its end; `filer` files what arrives
// (with `receiver` running for a C-MOVE to us, on this association for a
// C-GET).
Outcome Follow(Session& session, const char* sopClass, std::uint16_t responseField,
               DICOMObject& command, DICOMObject& identifier, RetrieveFiler* filer,
               MoveReceiver* receiver, const ProgressFn& progress) {
  Outcome out;
  Progress counts;
  BuilderPDU& service = session.Service();
  int r = session.SendRequest(command, identifier, sopClass);
  dimse::Command final;
  bool cancelled = false;
  if (!r) {
    Session::Handlers handlers;
    // Pending answers only update the counts; their identifiers are ignored and true is returned,
    // so no cancel is asked from here.
    handlers.onPending = [&](const dimse::Command& c, std::unique_ptr<DICOMObject>) {
      TakeCounts(c, counts);
      if (progress) {
        Progress p = counts;
        progress(p);
      }
      return true;
    };
    // The filer writes each instance; ServeStore uses this handler and answers the node on this
    // association.
    dimse::StoreHandler store = [&](DICOMObject& ds, const dimse::Command& request,
                                    const std::string& ts) {
      return filer->File(service, ds, request, ts);
    };
    const dimse::StreamHandler stream = filer ? filer->Streaming(service) : dimse::StreamHandler{};
    // onStore is set only for C-GET, where instances arrive on this association; for a C-MOVE to
    // us they come through the receiver, and AwaitFinal answers any C-STORE here as an
    // unrecognised operation.
    if (filer && !receiver)
      handlers.onStore = [&](const dimse::Command& c, std::uint8_t contextID) {
        dimse::ServeStats stats;
        return dimse::ServeStore(service, c, contextID, store, stats, &stream);
      };
    // Runs every wait slice; a true return resets AwaitFinal's idle timer, so filed instances or a
    // busy receiver keep a C-MOVE alive while the node's command association stays quiet.
    handlers.onTick = [&] {
      const bool filed = filer && filer->Drain(counts, progress);
      return filed || (receiver && receiver->Busy());
    };
    // files feeds the instance limit; bytesElsewhere, set only with a receiver, adds bytes
    // received on the receiver's associations to the byte limit.
    if (filer) handlers.files = [filer] { return filer->Instances(); };
    if (receiver) handlers.bytesElsewhere = [filer] { return filer->Bytes(); };
    r = session.AwaitFinal(1, responseField, sopClass, handlers, final, cancelled);
  }
  const bool orderly = r == rc::kOk;
  // The receiver is stopped before the last Drain so that whatever it handed over is counted; true
  // is passed when the retrieve did not end orderly or was cancelled.
  if (receiver) receiver->Stop(!orderly || cancelled);
  if (filer) filer->Drain(counts, progress);
  session.End(orderly);

  const std::string& peer = session.Peer();
  // With no filer (a move to another destination) nothing arrives here, so the node's completed
  // count is reported, clamped at 0.
  const std::string got = filer
                              ? Files(filer->Files().size())
                              : std::to_string(std::max(0, counts.completed)) + " instances moved";
  if (!orderly) {
    out.result = cancelled ? kCancelled : r;
    if (cancelled)
      out.message = peer + ": retrieve cancelled; " + got;
    else if (r == rc::kIdleTimeout)
      out.message = peer + ": no answer within " + std::to_string(session.TimeoutMs() / 1000) +
                    " s; the retrieve was stopped; " + got;
    else if (r == rc::kRetrieveLimit)
      out.message = peer + ": the retrieve was stopped: " + session.LimitMessage() + "; " + got;
    else
      out.message = peer + ": the retrieve failed: " + DescribeCode(r, service) + "; " + got;
    return out;
  }
  // The final response's counts override those from the pending answers.
  TakeCounts(final, counts);
  out.status = final.status;
  if (cancelled || final.status == dimse::kCancel) {
    out.result = kCancelled;
    out.message = peer + ": retrieve cancelled; " + got;
  } else if (dimse::IsWarning(final.status) ||
             (dimse::IsSuccess(final.status) && counts.failed > 0)) {
    out.message = peer + ": " + got + "; " + std::to_string(std::max(0, counts.failed)) +
                  " sub-operations failed";
    if (filer && filer->Refused())
      out.message += " (" + std::to_string(filer->Refused()) + " outside the request refused)";
  } else if (!dimse::IsSuccess(final.status)) {
    out.result = rc::kFailureStatus;
    out.message = peer + ": the retrieve failed with status " + DescribeStatus(final.status);
    if (!final.errorComment.empty()) out.message += ": " + final.errorComment;
    out.message += "; " + got;
  }
  // Instances we answered with a failure although the node may count them
  // as sent.
  if (filer && filer->Failed() > 0 && out.result == rc::kOk)
    out.message = (out.message.empty() ? peer + ": " + got : out.message) + "; " +
                  std::to_string(filer->Failed()) +
                  " instances not stored (no valid SOP Instance UID, or not writable)";
  return out;
}

// As in Find, an accepted association without the wanted context is released normally and reported
// as kNoneAccepted.
bool OpenFor(Session& session, const char* sopClass, const char* what, Outcome& out) {
  if (!session.Open(out)) return false;
  if (session.Service().ContextFor(sopClass)) return true;
  session.End(true);
  out.result = rc::kNoneAccepted;
  out.message = session.Peer() + ": the node does not offer " + what + " for this model";
  return false;
}

}  // namespace

Retrieved Move(const Node& node, const LocalAE& self, Model model, Level level,
               const std::vector<Key>& keys, const std::string& outDir, const ProgressFn& progress,
               const CancelFlag* cancel) {
  Retrieved got;
  if (!Prepare(node, model, level, &outDir, got.outcome)) return got;
  RetrieveFiler filer(outDir, keys, PeerName(node));
  MoveReceiver receiver(node, self, filer);
  std::string why;
  // The receiver starts before the association, so it is listening before the node can connect
  // back; if it cannot start, the node is never contacted.
  if (int r = receiver.Start(why)) {
    got.outcome.result = r;
    got.outcome.message = PeerName(node) + ": our storage service cannot start: " + why;
    return got;
  }
  Session session(node, self, cancel);
  const char* sopClass = MoveClass(model);
  session.Service().AddPresentationContext(sopClass, kPlainSyntaxes);
  if (OpenFor(session, sopClass, "C-MOVE", got.outcome)) {
    auto command = dimse::MakeMoveRequest(sopClass, 1, self.aeTitle);
    auto identifier = BuildIdentifier(keys, level);
    got.outcome = Follow(session, sopClass, dimse::kCMoveRSP, *command, *identifier, &filer,
                         &receiver, progress);
  }
  // Also covers the path where OpenFor failed and Follow never ran.
  receiver.Stop(true);
  // Holds whatever was filed, also after a failure or a cancel.
  got.files = filer.Files();
  return got;
}

Outcome MoveTo(const Node& node, const LocalAE& self, Model model, Level level,
               const std::vector<Key>& keys, const std::string& destination,
               const ProgressFn& progress, const CancelFlag* cancel) {
  Outcome out;
  if (!Prepare(node, model, level, nullptr, out)) return out;
  // The destination is checked locally so a malformed title never reaches the node.
  if (!ul::IsValidAETitle(destination)) {
    out.result = rc::kBadAETitle;
    out.message =
        "the destination \"" + destination + "\" is not printable text of 1 to 16 characters";
    return out;
  }
  Session session(node, self, cancel);
  const char* sopClass = MoveClass(model);
  session.Service().AddPresentationContext(sopClass, kPlainSyntaxes);
  if (!OpenFor(session, sopClass, "C-MOVE", out)) return out;
  auto command = dimse::MakeMoveRequest(sopClass, 1, destination);
  auto identifier = BuildIdentifier(keys, level);
  // No filer and no receiver: only the node's counts are followed.
  return Follow(session, sopClass, dimse::kCMoveRSP, *command, *identifier, nullptr, nullptr,
                progress);
}

Retrieved Get(const Node& node, const LocalAE& self, Model model, Level level,
              const std::vector<Key>& keys, const std::string& outDir, const ProgressFn& progress,
              const CancelFlag* cancel) {
  Retrieved got;
  if (!Prepare(node, model, level, &outDir, got.outcome)) return got;
  RetrieveFiler filer(outDir, keys, PeerName(node));
  Session session(node, self, cancel);
  const char* sopClass = GetClass(model);
  BuilderPDU& service = session.Service();
  service.AddPresentationContext(sopClass, kPlainSyntaxes);
  // The instances come back as C-STORE sub-operations on this association:
  // we take the SCP role for the storage classes.
  const auto storage = dimse::CommonStorageClasses();
  service.AddPresentationContexts({storage.begin(), storage.end()}, kPlainSyntaxes);
  for (std::string_view uid : storage) service.AddRoleSelection(uid, 0, 1);
  // Only the C-GET context is checked here; the storage contexts and role selections proposed
  // above go with it.
  if (OpenFor(session, sopClass, "C-GET", got.outcome)) {
    auto command = dimse::MakeGetRequest(sopClass, 1);
    auto identifier = BuildIdentifier(keys, level);
    got.outcome = Follow(session, sopClass, dimse::kCGetRSP, *command, *identifier, &filer, nullptr,
                         progress);
  }
  // Files filed before a failure or cancel are returned too.
  got.files = filer.Files();
  return got;
}

}  // namespace lumora::qr
