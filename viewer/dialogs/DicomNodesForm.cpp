/*
 * Edits the remote DICOM nodes, our own AE title and the store port in a working copy, settings_,
 * which reaches the settings file only on OK. Choosing a list row copies that node into the
 * fields. Add, Change and C-ECHO read the fields back through FieldsNode, which checks them with
 * NodeProblem. After each change Refill rebuilds the list text and selects a row again. C-ECHO
 * runs qr::Echo inside TNetworkJob::Run, and accept checks the local AE title and saves before
 * closing.
 */
#include "viewer/dialogs/DicomNodesForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "viewer/dialogs/NetworkJob.h"
#include "viewer/settings/Texts.h"

namespace lumora {

namespace {

QString Local(int number, const char* hungarian) {
  return QString::fromStdString(LocalText(number, hungarian));
}

// For title "Archive", AE title "ARCH", host "pacs", port 104 and C-GET on, the list shows
// "Archive  (ARCH @ pacs:104, C-GET)".
QString Describe(const DicomNode& n) {
  return QString::fromStdString(n.title + "  (" + n.aeTitle + " @ " + n.host + ":" +
                                std::to_string(n.port) + (n.useGet ? ", C-GET)" : ")"));
}

QPushButton* Button(const char* name, int number, const char* hungarian) {
  auto* b = new QPushButton(Local(number, hungarian));
  b->setObjectName(name);
  // Without auto-default, a focused node button does not take Enter; Enter goes to the dialog's
  // default button.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

TDicomNodesForm::TDicomNodesForm(QWidget* parent) : QDialog(parent) {
  setObjectName("DicomNodesForm");
  setWindowTitle(Local(901, "DICOM csomópontok"));

  list_ = new QListWidget;
  list_->setObjectName("NodeList");
  title_ = new QLineEdit;
  title_->setObjectName("NodeTitle");
  title_->setMaxLength(64);
  ae_ = new QLineEdit;
  ae_->setObjectName("NodeAe");
  // 16 characters is the DICOM limit for an AE title; the local AE field below has the same limit.
  ae_->setMaxLength(16);
  host_ = new QLineEdit;
  host_->setObjectName("NodeHost");
  host_->setMaxLength(255);
  port_ = new QSpinBox;
  port_->setObjectName("NodePort");
  port_->setRange(1, 65535);
  // 104 is the registered DICOM port; a new entry starts there.
  port_->setValue(104);
  useGet_ = new QCheckBox(Local(906, "Letöltés C-GET-tel"));
  useGet_->setObjectName("NodeGet");
  auto* fields = new QFormLayout;
  fields->addRow(Local(902, "Megnevezés:"), title_);
  fields->addRow(Local(903, "AE cím:"), ae_);
  fields->addRow(Local(904, "Gép:"), host_);
  fields->addRow(Local(905, "Port:"), port_);
  fields->addRow(QString(), useGet_);

  add_ = Button("AddButton", 907, "Hozzáadás");
  change_ = Button("ChangeButton", 908, "Módosítás");
  delete_ = Button("DeleteButton", 912, "Törlés");
  echo_ = Button("EchoButton", 915, "C-ECHO");
  auto* nodeButtons = new QHBoxLayout;
  for (QPushButton* b : {add_, change_, delete_, echo_}) nodeButtons->addWidget(b);

  localAe_ = new QLineEdit;
  localAe_->setObjectName("LocalAe");
  localAe_->setMaxLength(16);
  storePort_ = new QSpinBox;
  storePort_->setObjectName("StorePort");
  storePort_->setRange(1, 65535);
  auto* own = new QGroupBox;
  auto* ownLayout = new QFormLayout(own);
  ownLayout->addRow(Local(913, "Saját AE cím:"), localAe_);
  ownLayout->addRow(Local(914, "Fogadó port:"), storePort_);

  message_ = new QLabel;
  message_->setObjectName("NodeMessage");
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(fields);
  layout->addLayout(nodeButtons);
  layout->addWidget(own);
  layout->addWidget(message_);
  layout->addWidget(buttons);

  // currentRowChanged also fires during Refill's clear and setCurrentRow, so the fields follow
  // every reselection.
  connect(list_, &QListWidget::currentRowChanged, this, [this] { ShowSelected(); });
  connect(add_, &QPushButton::clicked, this, &TDicomNodesForm::AddNode);
  connect(change_, &QPushButton::clicked, this, &TDicomNodesForm::ChangeNode);
  connect(delete_, &QPushButton::clicked, this, &TDicomNodesForm::DeleteNode);
  connect(echo_, &QPushButton::clicked, this, &TDicomNodesForm::EchoNode);
  // OK runs the overridden accept, which can keep the dialog open; Cancel closes straight away and
  // drops every change held in settings_.
  connect(buttons, &QDialogButtonBox::accepted, this, &TDicomNodesForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Starts from the settings file's content; a later SetSettings call replaces it.
  SetSettings(LoadDicomNodes());
}

void TDicomNodesForm::SetSettings(const DicomNodeSettings& settings) {
  settings_ = settings;
  localAe_->setText(QString::fromStdString(settings.localAe));
  storePort_->setValue(settings.storePort);
  // Selects the first node, or none (-1) when the list is empty, which disables Change and Delete.
  Refill(settings_.nodes.empty() ? -1 : 0);
}

DicomNodeSettings TDicomNodesForm::Settings() const {
  // Nodes come from the working copy; only the two own fields are read from the widgets, the AE
  // title trimmed.
  DicomNodeSettings s = settings_;
  s.localAe = localAe_->text().trimmed().toStdString();
  s.storePort = storePort_->value();
  return s;
}

QString TDicomNodesForm::Message() const {
  return message_->text();
}

void TDicomNodesForm::Say(const QString& text, bool problem) {
  message_->setStyleSheet(problem ? "color: #b00000;" : QString());
  message_->setText(text);
}

void TDicomNodesForm::Refill(int select) {
  list_->clear();
  for (const DicomNode& n : settings_.nodes) list_->addItem(Describe(n));
  list_->setCurrentRow(select);
  ShowSelected();
}

void TDicomNodesForm::ShowSelected() {
  const int row = list_->currentRow();
  // With no row chosen the fields keep their last text, so they can still serve as a new node.
  const bool chosen = row >= 0 && std::size_t(row) < settings_.nodes.size();
  change_->setEnabled(chosen);
  delete_->setEnabled(chosen);
  if (!chosen) return;
  const DicomNode& n = settings_.nodes[std::size_t(row)];
  title_->setText(QString::fromStdString(n.title));
  ae_->setText(QString::fromStdString(n.aeTitle));
  host_->setText(QString::fromStdString(n.host));
  port_->setValue(n.port);
  useGet_->setChecked(n.useGet);
}

bool TDicomNodesForm::FieldsNode(DicomNode& node) {
  // The node is built in a local and moved into the caller's only when it passes, so a rejected
  // entry leaves the caller's node unchanged.
  DicomNode n;
  n.title = title_->text().trimmed().toStdString();
  n.aeTitle = ae_->text().trimmed().toStdString();
  n.host = host_->text().trimmed().toStdString();
  n.port = port_->value();
  n.useGet = useGet_->isChecked();
  if (const std::string why = NodeProblem(n); !why.empty()) {
    Say(Local(917, "Hibás adat: %1").arg(QString::fromStdString(why)), true);
    return false;
  }
  node = std::move(n);
  return true;
}

void TDicomNodesForm::AddNode() {
  DicomNode node;
  if (!FieldsNode(node)) return;
  settings_.nodes.push_back(std::move(node));
  Refill(int(settings_.nodes.size()) - 1);
  // Clears any earlier error from the message line.
  Say({}, false);
}

void TDicomNodesForm::ChangeNode() {
  const int row = list_->currentRow();
  DicomNode node;
  // The row is checked first; with no valid selection FieldsNode is never called, so nothing shows
  // on the message line.
  if (row < 0 || std::size_t(row) >= settings_.nodes.size() || !FieldsNode(node)) return;
  settings_.nodes[std::size_t(row)] = std::move(node);
  Refill(row);
  Say({}, false);
}

void TDicomNodesForm::DeleteNode() {
  const int row = list_->currentRow();
  if (row < 0 || std::size_t(row) >= settings_.nodes.size()) return;
  settings_.nodes.erase(settings_.nodes.begin() + row);
  // Selects the row that took the deleted node's place, or the new last row; removing the only
  // node gives min(0, -1) = -1, which selects nothing.
  Refill(std::min(row, int(settings_.nodes.size()) - 1));
}

// Tests the node in the fields, not the saved selection, so an entry can be tried before it is
// added; our AE title is checked as well because Echo uses it.
void TDicomNodesForm::EchoNode() {
  DicomNode node;
  if (!FieldsNode(node)) return;
  const DicomNodeSettings own = Settings();
  if (const std::string why = AeTitleProblem(own.localAe); !why.empty()) {
    Say(Local(917, "Hibás adat: %1").arg(QString::fromStdString(why)), true);
    return;
  }
  qr::Outcome outcome;
  const qr::Node peer = ToQrNode(node);
  const qr::LocalAE self = ToLocalAE(own);
  echo_->setEnabled(false);
  // The echo button stays disabled until Run returns; the lambda captures outcome, peer and self
  // by reference, and outcome is read only after Run returns.
  TNetworkJob::Run(this, windowTitle(),
                   Local(919, "Kapcsolódás: %1...").arg(QString::fromStdString(node.title)),
                   [&](TNetworkJob&) { outcome = qr::Echo(peer, self); });
  echo_->setEnabled(true);
  // A result of 0 means the peer answered; any other result goes to the debug log and, as an
  // error, to the message line.
  if (outcome.result == 0) {
    Say(Local(916, "%1 válaszolt.").arg(QString::fromStdString(node.title)), false);
  } else {
    DebugLogf("C-ECHO %s: %s", node.title.c_str(), outcome.message.c_str());
    Say(QString::fromStdString(outcome.message), true);
  }
}

void TDicomNodesForm::accept() {
  const DicomNodeSettings s = Settings();
  // Only our AE title is checked here; node entries were checked when they were added or changed.
  if (const std::string why = AeTitleProblem(s.localAe); !why.empty()) {
    Say(Local(917, "Hibás adat: %1").arg(QString::fromStdString(why)), true);
    return;
  }
  if (!SaveDicomNodes(s)) {
    // The message names the settings file, SettingsFolder()/lumora.ini, and the dialog stays open.
    Say(Local(918, "A beállítások nem írhatók: %1")
            .arg(QString::fromStdString((SettingsFolder() / "lumora.ini").string())),
        true);
    return;
  }
  // settings_ takes the new values only after a successful save.
  settings_ = s;
  QDialog::accept();
}

}  // namespace lumora
