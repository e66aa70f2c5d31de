// The image window: sending what is loaded to a DICOM node, and the nodes dialog.
#include <QMessageBox>
#include <filesystem>
#include <set>

#include "image/DibAvi.h"
#include "image/DibBase.h"
#include "platform/DebugLog.h"
#include "viewer/browser/StudyBrowser.h"
#include "viewer/catalogue/DM.h"
#include "viewer/dialogs/DicomNodesForm.h"
#include "viewer/dialogs/NetworkJob.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/ImageForm.h"

namespace lumora {

namespace {

// Wraps LocalText for the Qt strings of this file.
QString Text(int number, const char* hungarian) {
  return QString::fromStdString(LocalText(number, hungarian));
}

}  // namespace

// Rows are read from 0 until ImageByRow returns null. In-scope images are kept only if their file
// exists and is DICOM, and each file name is kept once, in first-seen order. A repeated name is
// not counted as skipped.
std::vector<std::string> TImageForm::FilesToSend(SendScope scope, int* notFromFile) {
  std::vector<std::string> files;
  std::set<std::string> seen;  // a multi-frame file is one image per frame
  int skipped = 0;
  const TDibBase* active = activeImage_;
  const auto inScope = [&](const TDibBase& image) {
    switch (scope) {
      case SendScope::kImage:
        // The image scope compares addresses. With no active image, the image, series and study
        // scopes match nothing.
        return &image == active;
      case SendScope::kSeries:
        return active && image.seriesUid == active->seriesUid;
      case SendScope::kStudy:
        return active && image.studyUid == active->studyUid;
      case SendScope::kAll:
        return true;
    }
    return false;
  };
  for (int row = 0;; ++row) {
    const TDibBase* image = dm_.ImageByRow(row);
    if (!image) break;
    if (!inScope(*image)) continue;
    std::error_code ec;
    // The error_code overload turns an unreadable or missing path into a skip instead of an
    // exception.
    if (image->fileName.empty() || !std::filesystem::is_regular_file(image->fileName, ec)) {
      ++skipped;
      continue;
    }
    // Movies and pictures read from their own formats are no DICOM instances a node could
    // store: they are skipped, not sent to fail.
    const bool dicom = image->sourceKind == kFileDicom ||
                       (image->sourceKind == kFileMovie && IsDicomVideo(image->fileName));
    if (!dicom) {
      ++skipped;
      continue;
    }
    if (seen.insert(image->fileName).second) files.push_back(image->fileName);
  }
  if (notFromFile) *notFromFile = skipped;
  return files;
}

void TImageForm::SendToServer(SendScope scope, const std::string& nodeTitle) {
  // Each message is also kept in lastSendSummary_. The box is non-modal and deletes itself when
  // closed.
  const auto tell = [this](const QString& text) {
    lastSendSummary_ = text;
    auto* box = new QMessageBox(QMessageBox::Information, Text(460, "Küldés szerverre"), text,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  };
  DicomNode node;
  // A cancelled choice stays silent unless no nodes are configured at all.
  if (!ChooseNode(this, nodeTitle, node)) {
    if (LoadDicomNodes().nodes.empty()) tell(Text(923, "Nincs beállított DICOM csomópont."));
    return;
  }
  int notFromFile = 0;
  const std::vector<std::string> files = FilesToSend(scope, &notFromFile);
  QString skipped;
  if (notFromFile > 0) {
    skipped = Text(929, "%1 kép nem DICOM fájlból származik, kihagyva.").arg(notFromFile);
    DebugLog(skipped.toStdString());
  }
  if (files.empty()) {
    // trimmed() drops the trailing space when there is no skip note.
    tell((Text(930, "Nincs küldhető fájl.") + " " + skipped).trimmed());
    return;
  }
  QString summary;
  SendWithProgress(this, node, files, summary);
  tell((summary + " " + skipped).trimmed());
}

void TImageForm::ShowDicomNodes() {
  TDicomNodesForm nodes(this);
  nodes.exec();
  // The browser's server list is refilled after the dialog closes.
  if (browser_) browser_->RefillServers();
}

}  // namespace lumora
