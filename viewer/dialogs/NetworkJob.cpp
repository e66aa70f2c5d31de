/*
 * Runs a blocking network call on a worker thread behind a modal progress dialog, and converts the
 * viewer's DICOM node settings into the query/retrieve toolkit's types. Run builds the dialog and
 * a TNetworkJob bound to it. It starts the worker and turns a local event loop until the worker
 * posts a quit. Only then does it join, so the job and dialog on Run's stack outlive every use the
 * worker makes of them. Report queues bar and label updates onto the dialog's thread. The dialog's
 * cancel handler sets the job's cancel flag, which SendWithProgress hands to the toolkit's send.
 */
#include "viewer/dialogs/NetworkJob.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QInputDialog>
#include <QMetaObject>
#include <QProgressDialog>
#include <algorithm>
#include <thread>

#include "platform/DebugLog.h"
#include "viewer/settings/Texts.h"

namespace lumora {

qr::Node ToQrNode(const DicomNode& node) {
  // Fields follow qr::Node's order: title, AE title and host, then the port as decimal text.
  return {node.title, node.aeTitle, node.host, std::to_string(node.port)};
}

qr::LocalAE ToLocalAE(const DicomNodeSettings& settings) {
  qr::LocalAE self;
  self.aeTitle = settings.localAe;
  self.storePort = settings.storePort;
  self.timeoutSeconds = settings.timeoutSeconds;
  return self;
}

void TNetworkJob::Run(QWidget* parent, const QString& title, const QString& text,
                      const std::function<void(TNetworkJob&)>& work) {
  // A 0..0 range shows a busy indicator until a Report supplies a total.
  QProgressDialog dialog(text, QString::fromStdString(LocalText(909, "Mégsem")), 0, 0, parent);
  dialog.setObjectName("NetworkProgress");
  dialog.setWindowTitle(title);
  dialog.setWindowModality(Qt::WindowModal);
  // With auto-close and auto-reset off, reaching the maximum neither hides nor resets the dialog
  // while the worker may still be running.
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  // Zero delay shows the dialog at once instead of after the default wait.
  dialog.setMinimumDuration(0);
  TNetworkJob job(dialog);
  // Cancel asks the call to stop; the dialog stays until the worker has returned.
  QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&job, &dialog] {
    // Written on the dialog's thread and read by the call running on the worker.
    job.cancel = true;
    dialog.setLabelText(QString::fromStdString(LocalText(910, "Leállítás...")));
    // Showing the dialog again undoes the hide that the dialog's own cancel handling performs, so
    // the stopping text stays up until the worker returns.
    dialog.show();
  });
  QEventLoop loop;
  // Captures Run's locals by reference, which is sound only because Run joins before they go out
  // of scope.
  std::thread worker([&] {
    work(job);
    // Queued, so the quit is posted to the loop's thread even when the work ends before
    // loop.exec() starts, and it is handled once the loop runs.
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  dialog.show();
  loop.exec();
  // The loop has ended, so the work has returned; join waits only for the thread to finish.
  worker.join();
}

// A negative total leaves the bar as it was and changes only the text.
void TNetworkJob::Report(int done, int total, const QString& text) {
  // Queued to the dialog's thread; reports still queued when the dialog goes are dropped
  // with it.
  QMetaObject::invokeMethod(
      &dialog_,
      [d = &dialog_, done, total, text] {
        if (total >= 0) {
          // The maximum is kept at least 1 so a total of 0 does not switch back to the busy
          // indicator; the value is clamped to it, e.g. done 7 of total 5 shows 5 of 5.
          d->setMaximum(std::max(total, 1));
          d->setValue(std::min(done, std::max(total, 1)));
        }
        // After Cancel the stopping text is kept, and later reports no longer overwrite it.
        if (!text.isEmpty() && !d->wasCanceled()) d->setLabelText(text);
      },
      Qt::QueuedConnection);
}

void TNetworkJob::Report(const qr::Progress& p) {
  // Example: completed 3, failed 1, warning 1, remaining 5 gives done 5 and total 10, and the text
  // shows 4 done and 1 failed. An unknown remaining count (negative) gives total -1.
  const int done = p.completed + p.failed + p.warning;
  const int total = p.remaining < 0 ? -1 : done + p.remaining;
  QString text = QString::fromStdString(LocalText(911, "%1 kész, %2 hibás"))
                     .arg(p.completed + p.warning)
                     .arg(p.failed);
  // Only the file's base name goes on a second line, not its folder.
  if (!p.file.empty()) text += "\n" + QFileInfo(QString::fromStdString(p.file)).fileName();
  Report(done, total, text);
}

// With a title, only an exact title match counts, and a miss is logged. Without one, no nodes
// gives false, a single node is taken without asking, and otherwise the user picks from a list.
bool ChooseNode(QWidget* parent, const std::string& title, DicomNode& node) {
  const std::vector<DicomNode> nodes = LoadDicomNodes().nodes;
  if (!title.empty()) {
    for (const DicomNode& n : nodes)
      if (n.title == title) {
        node = n;
        return true;
      }
    DebugLogf("No DICOM node titled %s", title.c_str());
    return false;
  }
  if (nodes.empty()) return false;
  if (nodes.size() == 1) {
    node = nodes.front();
    return true;
  }
  QStringList titles;
  for (const DicomNode& n : nodes) titles << QString::fromStdString(n.title);
  bool ok = false;
  const QString chosen = QInputDialog::getItem(
      parent, QString::fromStdString(LocalText(931, "Szerver választása")),
      QString::fromStdString(LocalText(314, "Szerver:")), titles, 0, false, &ok);
  if (!ok) return false;
  // The list is not editable, so the chosen text comes from titles. With duplicate titles indexOf
  // returns the first, so the first such node is taken; a -1 is raised to 0.
  node = nodes[std::size_t(std::max<qsizetype>(titles.indexOf(chosen), 0))];
  return true;
}

qr::Sent SendWithProgress(QWidget* parent, const DicomNode& node,
                          const std::vector<std::string>& files, QString& summary) {
  const qr::Node peer = ToQrNode(node);
  // The local AE title, store port and timeout are re-read from settings on each send.
  const qr::LocalAE self = ToLocalAE(LoadDicomNodes());
  const QString title = QString::fromStdString(LocalText(922, "Küldés: %1..."))
                            .arg(QString::fromStdString(node.title));
  qr::Sent sent;
  // The title also serves as the initial dialog text until the first progress report arrives.
  TNetworkJob::Run(parent, title, title, [&](TNetworkJob& job) {
    // Assigned on the worker thread; it is read below only after Run has joined it.
    sent = qr::SendFiles(
        peer, self, files,
        [&](const qr::Progress& p) {
          // Per-file refusals are logged with the peer's message, and the dialog still counts
          // them.
          if (!p.fileOk)
            DebugLogf("Not stored on %s: %s (%s)", node.title.c_str(), p.file.c_str(),
                      p.fileMessage.c_str());
          job.Report(p);
        },
        &job.cancel);
  });
  // The failed count is the number of files minus the number stored, so files never attempted
  // because of a cancel count as failed, e.g. 12 files with 9 stored gives 3.
  summary = QString::fromStdString(LocalText(928, "%1: %2 fájl tárolva, %3 hibás."))
                .arg(QString::fromStdString(node.title))
                .arg(sent.stored)
                .arg(int(files.size()) - sent.stored);
  // A cancel gets its own sentence. Any other failure appends the toolkit's message, and only when
  // that message is not empty.
  if (sent.outcome.result == qr::kCancelled)
    summary += " " + QString::fromStdString(LocalText(935, "Küldés megszakítva."));
  else if (sent.outcome.result != 0 && !sent.outcome.message.empty())
    summary += " " + QString::fromStdString(sent.outcome.message);
  DebugLog(summary.toStdString());
  return sent;
}

}  // namespace lumora
