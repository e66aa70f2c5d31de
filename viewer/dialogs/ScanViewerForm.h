// The scout view: a small window that stays on top, showing a scout (localizer) image with
// the lines where the slices of the active image's series cut its plane. The viewer hands it
// every new active image; a click near a line makes that slice active; a button copies the
// scout with its lines into the viewer as a new image.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/Bitmap24.h"
#include "views/ScoutLines.h"

class QToolButton;

namespace lumora {

class TDM;
class TDibBase;
class TDibDcm;
class TPixelMap;
class TImageForm;

class TScanViewerForm : public QWidget {
  Q_OBJECT
 public:
  enum class LineMode { kSeries, kActive, kFirstAndLast };
  // One line as drawn: in scout pixels (after any doubling), its colour and its label (the
  // slice's instance number; 0 draws none).
  struct DrawnLine {
    ScoutLine line;
    QColor colour;
    int label = 0;
  };

  explicit TScanViewerForm(QWidget* parent = nullptr);
  ~TScanViewerForm() override;

  // From the control panel's toggle: the viewer window and its active image. Chooses the
  // scout (the image's referenced image when the catalogue holds it, else the first image
  // with an instance UID), loads it, takes the image as the current slice and shows.
  void Open(TDibBase* image, TImageForm* viewer);
  // The viewer's new active image.
  void SetSlice(TDibBase* image);
  // Loads frame 0 of a file as the scout; false when it shows nothing.
  bool LoadScout(const std::string& fileName);

  // The button actions.
  void SetLineMode(LineMode mode);
  LineMode Mode() const { return mode_; }
  void ChooseScout();
  // Copies the scout at its own size with the lines burnt in into the viewer as a new image
  // (a bitmap in `tempFolder`), keeping the viewer's active image. The path written, or
  // empty.
  std::string CopyScout();
  // A press on the scout at a point of the paint box: the slice whose line passes nearest
  // becomes the viewer's active image. The catalogue row chosen.
  int ClickAt(QPoint point);

  // Where copies are written (the viewer's private temporary folder).
  void SetTempFolder(std::string folder) { tempFolder_ = std::move(folder); }
  // The image picker: returns a file name, or empty for none. The catalogue's picker unless
  // replaced (tests do).
  void SetPicker(std::function<std::string()> picker) { picker_ = std::move(picker); }

  // What the next paint draws, in drawing order.
  std::vector<DrawnLine> LinesToDraw();
  TDibBase* Scout() const;
  TDibBase* CurrentSlice() const { return slice_; }
  int LabelNumber() const { return labelNumber_; }
  QWidget* ScanImageBox() const { return box_; }
  // The picture with the lines as the paint box shows it.
  QImage Picture();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend class TScanImageBox;
  void PaintBox(QPainter& painter);
  void BoxResized();
  void RenderPicture(int width, int height, bool rulers);
  void DrawLines(QPainter& painter, const std::vector<DrawnLine>& lines, const TPixelMap& map);
  std::optional<ScoutLine> LineOf(const TDibBase* slice);
  // The viewer window's images of the current slice's series, in catalogue order.
  std::vector<SeriesSlice> SeriesOfSlice();
  TDibBase* ImageAtRow(int row);
  int RowCount();

  std::unique_ptr<TDibDcm> scout_;
  std::optional<DrawnLine> highlight_;  // the line a click chose, drawn red
  TDibBase* slice_ = nullptr;
  TImageForm* viewer_ = nullptr;
  int windowNumber_ = 0;
  Bitmap24 picture_;
  int labelNumber_ = 0;
  LineMode mode_ = LineMode::kSeries;
  std::string tempFolder_;
  std::function<std::string()> picker_;
  QWidget* box_ = nullptr;
  QToolButton* buttons_[5] = {};
};

}  // namespace lumora
