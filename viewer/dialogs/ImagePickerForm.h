// The image picker ("Kép választás"): the catalogue's images as 128 x 128 thumbnails, three
// columns by five rows visible; OK gives the file name of the chosen image.
#pragma once

#include <QDialog>
#include <string>

namespace lumora {

class TDM;
class TImagePanelGrid;

class TImagePickerForm : public QDialog {
  Q_OBJECT
 public:
  TImagePickerForm(TDM& dm, QWidget* parent = nullptr);
  // Modal: the chosen image's file name, or empty when cancelled.
  static std::string Pick(TDM& dm, QWidget* parent);
  // The file name of the current thumbnail, or empty.
  std::string ChosenFile() const;
  TImagePanelGrid* Grid() const { return grid_; }

 private:
  TImagePanelGrid* grid_ = nullptr;
};

}  // namespace lumora
