// The distance calibration dialog: the user types the true length of a line drawn over a
// structure of known size and picks its unit; the image then measures in that unit.
#pragma once

#include <QDialog>
#include <QLocale>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace lumora {

class IniFile;

// The units of section [Units] ("Number", then "0" .. "Number - 1"), each with a leading
// space; the built-in list when there are none.
std::vector<std::string> CalibrationUnits(const IniFile& filters);
// The typed distance as a number: trimmed, and where the locale's decimal separator is not
// "." the first "." read as that separator. None for an empty or non-numeric text, and for
// a distance of zero or less.
std::optional<double> ParseCalibratedDistance(QString text, const QLocale& locale);

class TSetTavHitForm : public QDialog {
 public:
  explicit TSetTavHitForm(QWidget* parent = nullptr);

  // Shows the dialog for a line of `pixelLength` image pixels. 1 with the spacing (typed
  // distance / pixelLength) and the chosen unit on OK with a distance; 0 for a zero
  // length, Cancel, an empty distance, or a text that is no number (after telling so).
  int Calibrate(int pixelLength, double& spacing, std::string& unit);
  // Fills the unit list from [Units] of "filters.ini" (the user's copy first).
  void LoadUnits();

  QLineEdit* TavEdit() const { return edit_; }
  QComboBox* TCEgyseg() const { return units_; }

 private:
  QLabel* label_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QComboBox* units_ = nullptr;
};

}  // namespace lumora
