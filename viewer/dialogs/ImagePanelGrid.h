// A scrolling grid of panels over the catalogue's images, one panel per image row in the
// catalogue's current order: the row's thumbnail at 128 x 128 and, when asked for, its
// patient, UIDs and file name beside it. The index dialog and the image picker show it.
#pragma once

#include <QScrollArea>
#include <cstdint>
#include <string>
#include <vector>

class QFrame;

namespace lumora {

class TDM;
class TDibBase;

class TImagePanelGrid : public QScrollArea {
  Q_OBJECT
 public:
  static constexpr int kIcon = 128;
  struct Shape {
    int columns = 1;
    int visibleRows = 4;
    bool withTexts = true;  // patient, UIDs and file name beside the thumbnail
  };
  TImagePanelGrid(TDM& dm, Shape shape, QWidget* parent = nullptr);

  int Count() const { return int(panels_.size()); }
  // The current panel, -1 when the catalogue is empty.
  int CurrentRow() const { return current_; }
  void SetCurrentRow(int row);
  std::string CurrentFile() const;
  TDibBase* CurrentImage() const;
  QFrame* Panel(int row) const { return panels_[std::size_t(row)]; }
  // The texts a panel shows, top down (none without texts).
  QStringList PanelTexts(int row) const;

 signals:
  // A panel was double-clicked or Enter pressed: its row is current.
  void Activated();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Row {
    std::string file;
    TDibBase* image = nullptr;
  };
  QFrame* MakePanel(TDM& dm, std::uint64_t rowId, int index);
  void Highlight(int row, bool on);

  Shape shape_;
  std::vector<QFrame*> panels_;
  std::vector<Row> rows_;
  int current_ = -1;
};

}  // namespace lumora
