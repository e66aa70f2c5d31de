// The window dialog: the image's stored windows, the user's own presets (section [Windows]
// of "filters.ini"), the gamma curve (plain or S-shaped) with its preview, the colour
// palette, and where the result goes: the active image, its series, the selected images or
// every image of the viewer window. Every change shows at once on the active image; the
// opener puts back what the image had when the dialog ends otherwise than with OK.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <vector>

#include "measure/WindowPresets.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;

namespace lumora {

class TDibBase;
class TImageForm;

// The scopes of OK, in the order of the radio group.
enum class WindowScope { kActiveImage = 0, kActiveSeries, kSelectedImages, kAllImages };

class TWindowingForm : public QDialog {
 public:
  // What the dialog works on: the active image, the viewer window's images in image order
  // (for the scopes), and the repaint after each change.
  struct Target {
    TDibBase* image = nullptr;
    std::function<std::vector<TDibBase*>()> images;
    std::function<void()> repaint;
  };

  explicit TWindowingForm(QWidget* parent = nullptr);

  // Prepares the dialog for the image and shows it modally; the modal result.
  int Execute(TImageForm& viewer, TDibBase& image);
  int Execute(const Target& target);
  // What Execute does before showing: the stored windows, the edits, the palette, the
  // S-curve box and the gamma bar from the image.
  void Prepare(const Target& target);

  // ---- handlers (the controls call them; tests may too) ----
  void GammaBarChange();
  void FenyeroComboChange(int index);
  void ColorBoxChange(int index);
  void WindowBoxClick(int row);
  void PluszGombClick();
  void MinusGombClick();
  void JavitGombClick();
  void ResetButtonClick();
  void OkGombClick();

  double Gamma() const { return gamma_; }
  const std::array<int, 256>& PreviewTable() const { return preview_; }
  const std::vector<WindowProfile>& Presets() const { return presets_; }

  QListWidget* WindowBox() const { return windowBox_; }
  QLineEdit* NevEdit() const { return nevEdit_; }
  QComboBox* FenyeroCombo() const { return fenyeroCombo_; }
  QLineEdit* WEdit() const { return wEdit_; }
  QLineEdit* CEdit() const { return cEdit_; }
  QLineEdit* GammaEdit() const { return gammaEdit_; }
  QButtonGroup* SelectGroup() const { return selectGroup_; }
  QComboBox* ColorBox() const { return colorBox_; }
  QScrollBar* GammaBar() const { return gammaBar_; }
  QCheckBox* SGorbeBox() const { return sGorbeBox_; }
  QPushButton* OkGomb() const { return okGomb_; }
  QPushButton* CancelGomb() const { return cancelGomb_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void LoadPresets();
  void SavePresets();
  void ShowPreset(const WindowProfile& p);
  void Repaint();
  WindowScope Scope() const;

  Target target_;
  double gamma_ = 1.0;
  std::array<int, 256> preview_{};
  std::vector<WindowProfile> presets_;  // the items of WindowBox, from show to close

  QListWidget* windowBox_ = nullptr;
  QLineEdit* nevEdit_ = nullptr;
  QPushButton* pluszGomb_ = nullptr;
  QPushButton* minusGomb_ = nullptr;
  QPushButton* javitGomb_ = nullptr;
  QComboBox* fenyeroCombo_ = nullptr;
  QLineEdit* wEdit_ = nullptr;
  QLineEdit* cEdit_ = nullptr;
  QLineEdit* gammaEdit_ = nullptr;
  QButtonGroup* selectGroup_ = nullptr;
  QComboBox* colorBox_ = nullptr;
  QScrollBar* gammaBar_ = nullptr;
  QPushButton* resetButton_ = nullptr;
  QCheckBox* sGorbeBox_ = nullptr;
  QPushButton* okGomb_ = nullptr;
  QPushButton* cancelGomb_ = nullptr;
};

// The five display values the opener keeps while the dialog is open.
struct SavedDisplay {
  int width = 0, centre = 0, palette = 0;
  double gamma = 1.0;
  bool sCurve = false;
  static SavedDisplay Of(const TDibBase& image);
  void RestoreTo(TDibBase& image) const;
};

// "Saját Window" and the preset button: keeps the active image's five values, runs the
// dialog, puts them back unless it ended with OK, repaints the viewer window.
void OpenWindowingDialog(TImageForm& viewer);

}  // namespace lumora
