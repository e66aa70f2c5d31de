// "DICOM csomópontok": the remote nodes (title, AE title, host, port, C-GET or C-MOVE),
// our own AE title and store port, and a C-ECHO test of the node in the fields. OK checks
// and writes them to the settings file.
#pragma once

#include <QDialog>
#include <string>

#include "viewer/settings/DicomNodes.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace lumora {

class TDicomNodesForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDicomNodesForm(QWidget* parent = nullptr);

  // Shows these settings (the settings file's by default).
  void SetSettings(const DicomNodeSettings& settings);
  // The settings as the dialog holds them now.
  DicomNodeSettings Settings() const;

  // The fields as a node; false (and the reason on the message line) when not acceptable.
  bool FieldsNode(DicomNode& node);
  void AddNode();     // "Hozzáadás": the fields as a new node
  void ChangeNode();  // "Módosítás": the fields replace the selected node
  void DeleteNode();  // "Törlés"
  // "C-ECHO": the node in the fields answered or not; the outcome on the message line.
  void EchoNode();
  // OK: checks our AE title and writes everything; stays open with the reason otherwise.
  void accept() override;

  QListWidget* List() const { return list_; }
  QLineEdit* TitleEdit() const { return title_; }
  QLineEdit* AeEdit() const { return ae_; }
  QLineEdit* HostEdit() const { return host_; }
  QSpinBox* PortEdit() const { return port_; }
  QCheckBox* GetBox() const { return useGet_; }
  QLineEdit* LocalAeEdit() const { return localAe_; }
  QSpinBox* StorePortEdit() const { return storePort_; }
  QPushButton* EchoButton() const { return echo_; }
  // The message line: the last check's or C-ECHO's outcome.
  QString Message() const;

 private:
  void Say(const QString& text, bool problem);
  void ShowSelected();
  void Refill(int select);

  DicomNodeSettings settings_;
  QListWidget* list_ = nullptr;
  QLineEdit *title_ = nullptr, *ae_ = nullptr, *host_ = nullptr, *localAe_ = nullptr;
  QSpinBox *port_ = nullptr, *storePort_ = nullptr;
  QCheckBox* useGet_ = nullptr;
  QPushButton *add_ = nullptr, *change_ = nullptr, *delete_ = nullptr, *echo_ = nullptr;
  QLabel* message_ = nullptr;
};

}  // namespace lumora
