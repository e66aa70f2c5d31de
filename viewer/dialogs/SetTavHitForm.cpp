/*
 * Runs the distance calibration dialog. Each call to Calibrate first reloads the unit list from
 * the filters file, so edits to that file show on the next opening. It then shows the dialog
 * modally and turns the typed distance and the line's pixel length into a spacing per pixel. The
 * typed text is read with the system locale, and a dot is accepted as the decimal mark in any
 * locale. Empty input, a refused number and Cancel all leave `spacing` and `unit` untouched.
 */
#include "viewer/dialogs/SetTavHitForm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cmath>

#include "dicom/Counters.h"
#include "image/FiltersFile.h"
#include "platform/IniFile.h"
#include "viewer/settings/Texts.h"

namespace lumora {

// A missing or zero "Number" gives the built-in list. A key missing below "Number" is kept as a
// lone space, not skipped.
std::vector<std::string> CalibrationUnits(const IniFile& filters) {
  const int n = filters.ReadInteger("Units", "Number", 0);
  std::vector<std::string> units;
  for (int i = 0; i < n; ++i)
    units.push_back(" " + filters.ReadString("Units", std::to_string(i), ""));
  if (units.empty()) units = {" pixel", " mm", " cm", " inch", " french"};
  return units;
}

std::optional<double> ParseCalibratedDistance(QString text, const QLocale& locale) {
  text = text.trimmed();
  if (text.isEmpty()) return std::nullopt;
  const QString separator = locale.decimalPoint();
  if (separator != ".") {
    const qsizetype dot = text.indexOf('.');
    if (dot >= 0) text.replace(dot, 1, separator);
  }
  bool ok = false;
  const double value = locale.toDouble(text, &ok);
  // A known distance of zero or less would make every length 0 or negative while labelling
  // pixel counts with the unit: refused like text that is not a number.
  if (!ok || !std::isfinite(value) || !(value > 0)) return std::nullopt;
  return value;
}

TSetTavHitForm::TSetTavHitForm(QWidget* parent) : QDialog(parent) {
  setObjectName("SetTavHitForm");
  setWindowTitle(QString::fromStdString(LocalText(373, "Távolság hitelesítése")));
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(QString::fromStdString(LocalText(374, "A hitelesített távolság:")));
  label_->setObjectName("Label1");
  edit_ = new QLineEdit;
  edit_->setObjectName("TavEdit");
  units_ = new QComboBox;
  units_->setObjectName("TCEgyseg");
  units_->setEditText("Pixel");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(label_);
  layout->addWidget(edit_);
  layout->addWidget(units_);
  layout->addWidget(buttons);
}

void TSetTavHitForm::LoadUnits() {
  // The same file the presets and filters come from: the user's copy first.
  units_->clear();
  for (const std::string& u : CalibrationUnits(IniFile(FiltersFileToRead())))
    units_->addItem(QString::fromStdString(u));
  // The list is never empty, because CalibrationUnits falls back to the built-in units, so index 0
  // always exists.
  units_->setCurrentIndex(0);
}

int TSetTavHitForm::Calibrate(int pixelLength, double& spacing, std::string& unit) {
  // Returning before the dialog opens keeps the division below from dividing by zero.
  if (pixelLength == 0) return 0;
  LoadUnits();
  if (exec() != QDialog::Accepted) return 0;
  const QString text = edit_->text().trimmed();
  // An empty field counts as a silent cancel, with no message, unlike text that is not a number.
  if (text.isEmpty()) return 0;
  const std::optional<double> distance = ParseCalibratedDistance(text, QLocale());
  if (!distance) {
    QMessageBox::critical(parentWidget(), windowTitle(),
                          QString::fromStdString(LocalText(613, "Nem szám: %1")).arg(text));
    return 0;
  }
  // Example: a line of 200 pixels typed as 50 gives a spacing of 0.25 units per pixel.
  spacing = *distance / pixelLength;
  // The unit keeps the leading space CalibrationUnits adds, e.g. " mm", so it can follow a number
  // directly.
  unit = units_->currentText().toStdString();
  return 1;
}

}  // namespace lumora
