// A blocking network call run on a worker thread while the window stays live: a progress
// dialog with a Cancel button shows what the worker reports, Cancel sets the call's cancel
// flag, and Run returns once the worker has ended. Also the conversions from the settings'
// nodes to the toolkit's.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "net/QueryRetrieve.h"
#include "viewer/settings/DicomNodes.h"

class QProgressDialog;
class QWidget;

namespace lumora {

qr::Node ToQrNode(const DicomNode& node);
qr::LocalAE ToLocalAE(const DicomNodeSettings& settings);

// The node of that title, or (with an empty title) the only node or the one the user picks
// over `parent`; false when there is none or the user cancelled.
bool ChooseNode(QWidget* parent, const std::string& title, DicomNode& node);
// Sends the files to the node behind a progress dialog; `summary` receives the sentence for
// the user ("node: 12 files stored, 0 failed." or the reason it failed).
qr::Sent SendWithProgress(QWidget* parent, const DicomNode& node,
                          const std::vector<std::string>& files, QString& summary);

class TNetworkJob {
 public:
  // Shows the progress dialog over `parent` (titled `title`, saying `text` until the worker
  // reports), runs `work` on a worker thread and returns when it has ended, the event loop
  // turning meanwhile.
  static void Run(QWidget* parent, const QString& title, const QString& text,
                  const std::function<void(TNetworkJob&)>& work);

  // Called from the worker: shows `text` and `done` of `total` (total < 0: no count yet).
  void Report(int done, int total, const QString& text);
  // The progress of a retrieve or a send as the dialog's text and bar.
  void Report(const qr::Progress& progress);

  qr::CancelFlag cancel{false};

 private:
  explicit TNetworkJob(QProgressDialog& dialog) : dialog_(dialog) {}
  QProgressDialog& dialog_;
};

}  // namespace lumora
