// The index dialog ("Index"): every image of the catalogue in its current order as a
// panel with the patient, the UIDs, the file name and the thumbnail, four panels visible.
// Choosing a panel makes its image the active one when the window shows it.
#pragma once

#include <QDialog>

namespace lumora {

class TDM;
class TDibBase;
class TImagePanelGrid;

class TIndexForm : public QDialog {
  Q_OBJECT
 public:
  TIndexForm(TDM& dm, QWidget* parent = nullptr);
  TImagePanelGrid* Grid() const { return grid_; }
  // Modal: the image of the panel chosen with OK or a double click, none when closed.
  static TDibBase* Choose(TDM& dm, QWidget* parent);

 private:
  TImagePanelGrid* grid_ = nullptr;
};

}  // namespace lumora
