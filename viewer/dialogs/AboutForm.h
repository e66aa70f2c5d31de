// "Névjegy": the program's name and version with what it runs on (operating system,
// processor, memory, network interfaces), so a user can tell support what they have.
#pragma once

#include <QDialog>
#include <QString>

namespace lumora {

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* parent = nullptr);

  // The system information lines shown in the box, one "label: value" a line.
  static QString SystemInformation();
};

}  // namespace lumora
