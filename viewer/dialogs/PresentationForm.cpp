/*
 * Dialog over one image of a viewer window that lists the presentation states filed for that
 * image, replaces or removes the applied state, and saves the image's current presentation values
 * as a state file. Prepare must run first: it binds the form and image, takes a snapshot of the
 * values to write, and fills the list and the states_ vector in step, row for row. SaveTo writes
 * the file, loads it back through the viewer window and runs Prepare again, so the new state
 * appears in the list. SaveToServer goes through SaveTo into a folder, then sends the file with
 * SendWithProgress.
 */
#include "viewer/dialogs/PresentationForm.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <string>
#include <variant>

#include "image/DibBase.h"
#include "platform/DebugLog.h"
#include "viewer/catalogue/DM.h"
#include "viewer/dialogs/NetworkJob.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/ImageForm.h"

namespace lumora {

namespace {

// The text of that number in the interface language, with the Hungarian text as its default.
QString Local(int number, const char* hungarian) {
  return QString::fromStdString(LocalText(number, hungarian));
}

QPushButton* Button(const char* name, int number, const char* hungarian) {
  auto* b = new QPushButton(Local(number, hungarian));
  b->setObjectName(name);
  // Auto-default off keeps Enter in a line edit from pressing the button that last had focus.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

TPresentationForm::TPresentationForm(QWidget* parent) : QDialog(parent) {
  setObjectName("PresentationForm");
  setWindowTitle(Local(383, "Prezentáció"));

  list_ = new QListWidget;
  list_->setObjectName("PresentList");
  replace_ = Button("CsereButton", 391, "Prezentáció cseréje");
  remove_ = Button("TorlesButton", 390, "Prezentáció törlése");
  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(replace_);
  listButtons->addWidget(remove_);

  saveGroup_ = new QGroupBox(Local(384, " Prezentáció mentése ").trimmed());
  saveGroup_->setObjectName("SaveGroup");
  // Default content label; SaveTo falls back to the same value when the field is left blank.
  name_ = new QLineEdit("NONAME");
  name_->setObjectName("PrezNev");
  creator_ = new QLineEdit;
  creator_->setObjectName("RefOrvNev");
  description_ = new QLineEdit;
  description_->setObjectName("DescEdit");
  toFile_ = Button("FileButton", 388, "File-ba");
  toServer_ = Button("ServerButton", 389, "DICOM szerverre");
  auto* fields = new QFormLayout;
  fields->addRow(Local(385, "Prezentáció neve:"), name_);
  fields->addRow(Local(386, "Prezentácíót készítette:"), creator_);
  fields->addRow(Local(387, "Prezentácíó megjegyzés:"), description_);
  auto* saveButtons = new QHBoxLayout;
  saveButtons->addWidget(toFile_);
  saveButtons->addWidget(toServer_);
  auto* saveLayout = new QVBoxLayout(saveGroup_);
  saveLayout->addLayout(fields);
  saveLayout->addLayout(saveButtons);

  deviceGroup_ = new QGroupBox(Local(630, "DICOM készülék választás:"));
  deviceGroup_->setObjectName("DeviceGroup");
  auto* deviceLayout = new QHBoxLayout(deviceGroup_);
  auto* serverLabel = new QLabel(Local(314, "Szerver:"));
  deviceLayout->addWidget(serverLabel);
  nodes_ = new QComboBox;
  nodes_->setObjectName("NodeChoice");
  serverLabel->setBuddy(nodes_);
  deviceLayout->addWidget(nodes_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(listButtons);
  layout->addWidget(saveGroup_);
  layout->addWidget(deviceGroup_);

  connect(replace_, &QPushButton::clicked, this, &TPresentationForm::ReplaceWithSelected);
  connect(remove_, &QPushButton::clicked, this, &TPresentationForm::RemoveApplied);
  connect(toFile_, &QPushButton::clicked, this, &TPresentationForm::SaveToChosenFile);
  connect(toServer_, &QPushButton::clicked, this, &TPresentationForm::SaveToServer);
}

void TPresentationForm::Prepare(TImageForm& form, TDibBase& image) {
  form_ = &form;
  image_ = &image;
  // The previously chosen node title is restored after the refill when it still exists. Otherwise
  // the combo stays on its first entry.
  const QString node = nodes_->currentText();
  nodes_->clear();
  for (const DicomNode& n : LoadDicomNodes().nodes)
    nodes_->addItem(QString::fromStdString(n.title));
  if (const int at = nodes_->findText(node); at >= 0) nodes_->setCurrentIndex(at);
  // Sending needs a node to send to.
  toServer_->setEnabled(nodes_->count() > 0);
  deviceGroup_->setEnabled(nodes_->count() > 0);
  // Taken at Prepare time; SaveTo writes this snapshot with only the three edited fields replaced.
  values_ = PresentationValuesOf(image);
  states_.clear();
  // The list rows and states_ are rebuilt together, so list row i is states_[i].
  list_->clear();
  TDM& dm = form.Catalogue();
  // Column index looked up once for the loop.
  const int ref = dm.PRCont.FieldIndex("RefSOPInsUID");
  for (const MemTable::RowId id : dm.PRCont.VisibleRows()) {
    const auto* uid = std::get_if<std::string>(&dm.PRCont.RowValue(id, ref));
    TDibBase* state = dm.PresentationState(id);
    // A row is skipped when its reference UID is not text, when it has no state object, or when it
    // refers to another image.
    if (!uid || !state || *uid != image.sopInstanceUid) continue;
    states_.push_back(state);
    list_->addItem(QString::fromStdString(state->contentLabel));
    // The applied state starts selected.
    if (state->sopInstanceUid == image.appliedPresentationUid)
      list_->setCurrentRow(list_->count() - 1);
  }
}

bool TPresentationForm::Open(TImageForm& form, TDibBase& image, const std::string& fileName) {
  Prepare(form, image);
  // With a file name nothing is shown, and the result is the write's.
  if (!fileName.empty()) return SaveTo(fileName);
  // The dialog's result is ignored, so the interactive path always returns true.
  exec();
  return true;
}

void TPresentationForm::ReplaceWithSelected() {
  const int row = list_->currentRow();
  // Does nothing without a bound image or a valid selection, and when the row and states_ are out
  // of step.
  if (!image_ || row < 0 || std::size_t(row) >= states_.size()) return;
  // The current state is removed first so only the selected one stays applied; then the window
  // redraws.
  form_->RemovePresentationOf(*image_);
  form_->ApplyPresentation(*states_[std::size_t(row)], *image_);
  form_->Navigate(kRefresh);
}

void TPresentationForm::RemoveApplied() {
  if (image_) form_->RemovePresentationOf(*image_);
}

void TPresentationForm::SaveToChosenFile() {
  const QString path = QFileDialog::getSaveFileName(this, windowTitle(), {}, "Pre (*.pre)");
  if (!path.isEmpty()) SaveTo(path.toStdString());
}

bool TPresentationForm::SaveTo(std::string path) {
  if (!image_) return false;
  // The suffix is added only when there is no extension: "scan" becomes "scan.pre", while
  // "scan.txt" stays as it is.
  if (std::filesystem::path(path).extension().empty()) path += ".pre";
  PresentationValues values = values_;
  values.contentLabel = name_->text().trimmed().toStdString();
  if (values.contentLabel.empty()) values.contentLabel = "NONAME";
  values.creatorName = creator_->text().trimmed().toStdString();
  values.description = description_->text().trimmed().toStdString();
  if (const int rc = WritePresentationState(*image_, values, path); rc != 0) {
    DebugLogf("presentation state not written: %s (code %d)", path.c_str(), rc);
    const QString why =
        Local(631, "A prezentáció nem írható: %1").arg(QString::fromStdString(path));
    // The warning is shown only while the dialog is visible, so Open with a file name fails
    // silently apart from the log.
    if (isVisible()) QMessageBox::warning(this, windowTitle(), why);
    return false;
  }
  // The image shows what was saved once the file is loaded back: the state it had goes, and
  // the new one is applied to it as the catalogue files it.
  form_->RemovePresentationOf(*image_);
  form_->LoadFiles({path}, nullptr);
  form_->Navigate(kRefresh);
  // Lists the state just loaded and refreshes the node choice; the three edit fields keep their
  // text.
  Prepare(*form_, *image_);
  return true;
}

bool TPresentationForm::SaveToServer() {
  if (!image_ || !form_) return false;
  DicomNode node;
  // The combo's title selects the node. If the combo is empty, ChooseNode takes the only node or
  // asks.
  if (!ChooseNode(this, nodes_->currentText().toStdString(), node)) return false;
  // Without a copy folder from the viewer window, the user picks one, and cancelling ends the
  // send.
  std::string folder = form_->CopyFolder();
  if (folder.empty()) {
    const QString chosen = QFileDialog::getExistingDirectory(this, windowTitle());
    if (chosen.isEmpty()) return false;
    folder = chosen.toStdString();
  }
  // Pre-incremented, so this dialog's first file is state-1.pre, then state-2.pre, and so on.
  const std::string path =
      (std::filesystem::path(folder) / ("state-" + std::to_string(++sentCount_) + ".pre")).string();
  // SaveTo also loads the state into the viewer window before anything is sent.
  if (!SaveTo(path)) return false;
  const qr::Sent sent = SendWithProgress(this, node, {path}, lastSendSummary_);
  // Success means exactly one file stored. The box is opened without blocking and deletes itself
  // when closed.
  auto* box = new QMessageBox(sent.stored == 1 ? QMessageBox::Information : QMessageBox::Warning,
                              windowTitle(), lastSendSummary_, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
  return sent.stored == 1;
}

}  // namespace lumora
