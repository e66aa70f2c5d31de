// The interactive tools of a viewer window: which tool the control panel has chosen, and
// what presses, drags, releases, the wheel and the keys do on the image cells with it
// (window/level, zoom, pan, magnifier, pixel probe, paging). The window owns one
// controller; every cell hands its mouse and wheel events to it.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "image/Orientation.h"

class QAbstractButton;
class QAction;
class QButtonGroup;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWheelEvent;
class QWidget;

namespace lumora {

class TCellBox;
class TDibBase;
class TImageForm;
class TPixelMap;
class TLineElement;
class TPointListElement;
class TSegmentElement;
struct ViewerSettings;
class Bitmap24;

enum class ToolKind {
  kWindowLevel,
  kZoom,
  kPan,
  kMagnifier,
  kRectShutter,
  kCircleShutter,
  kMulti,  // window/level by drag, zoom by wheel
  kDistance,
  kProbe,
  kAngle3,
  kAngle2,
  kText,
  kDensity,
  kArrow,
  kCobb,  // segments dragged one by one into one Cobb angle; the right button ends it
};

// The check items of the "Műveletek" menu that take the next gesture instead of the tool:
// the three "ROI" entries and "Távolság hitelesítése"; at most one is checked.
enum class MenuMode { kNone, kRectRoi, kEllipseRoi, kPolyline, kCalibration };

// ---- the arithmetic of the tools, kept free of widgets ----

// One window/level drag step from `last` to `now` (cell pixels): right widens, up raises
// the centre; with Alt ten times as much. Values the pixel map refuses leave the old ones.
void WindowLevelStep(TPixelMap& map, QPoint last, QPoint now, bool alt);
// Zoom to the rectangle between two image points: nothing (false) unless the end lies
// more than 15 pixels right of and below the start.
bool ZoomToRectangle(TPixelMap& map, QPoint startImage, QPoint endImage, int boxWidth,
                     int boxHeight);
// One wheel step: zoom + delta / 1000 (a notch of 120 is 0.12); false when refused.
bool WheelZoom(TPixelMap& map, int delta);
// The image point of a point of the cell bitmap in the image's load coordinates (the
// orientation undone), each coordinate truncated and raised by one above .4; graphic
// elements are kept in these coordinates.
PointD ElementPoint(const TDibBase& image, QPoint bitmapPoint);
// The pixel probe's text for a point of the cell bitmap.
QString ProbeText(const TDibBase& image, QPoint bitmapPoint, const ViewerSettings& settings);
// Hands the display settings and the interface language to the graphic elements; called
// whenever either changes.
void ApplyMeasureOptions(const ViewerSettings& settings);
// The density tool's line was drawn: the profile along it is shown here.
void OpenDensityProfile(TDibBase& image, TLineElement& line);

class TToolController : public QObject {
  Q_OBJECT
 public:
  explicit TToolController(TImageForm& form);
  ~TToolController() override;

  ToolKind Tool() const { return tool_; }
  // Presses the tool's button, which releases the others.
  void Choose(ToolKind tool);
  // The menu check items: the window registers its actions; checking one goes through here.
  void RegisterMenu(MenuMode mode, QAction* action);
  void SetMenuMode(MenuMode mode);
  MenuMode Menu() const { return menu_; }
  // The polygon region being built, or none.
  TPointListElement* CurrentPolyline() const { return polyline_; }
  int AngleStep() const { return angleStep_; }
  // Forgets the gesture state that points into images (a load or a close may free them).
  void ForgetImages();
  QAbstractButton* Button(ToolKind tool) const;
  // The control panel pages "Általános" and "Mérések" with their buttons.
  QWidget* BuildGeneralPage();
  QWidget* BuildMeasurePage();

  // ---- events of the cells ----
  void Press(TCellBox& box, QMouseEvent* event);
  void Move(TCellBox& box, QMouseEvent* event);
  void Release(TCellBox& box, QMouseEvent* event);
  void Wheel(TCellBox& box, QWheelEvent* event);
  // The last press was a Shift press that carries the cell by drag and drop instead.
  bool PressStartedCellDrag() const { return cellDrag_; }
  // The window's keys; true when the key was one of the tools'.
  bool Key(QKeyEvent* event);

  // ---- painting of the cell being worked on ----
  // True while the magnifier is shown in this cell, with the bitmap point it follows.
  bool MagnifierIn(const TCellBox& box, QPoint* bitmapPoint) const;
  // The rubber rectangle of the zoom tool and the probe text, over the painted cell.
  void DrawOverlay(const TCellBox& box, QPainter& painter) const;
  // The shape being drawn with a measuring tool, on the cell bitmap just rendered.
  void DrawPreview(const TCellBox& box, Bitmap24& bitmap) const;
  // The probe text shown now (empty when none).
  const QString& ProbeShown() const { return probeText_; }

  // Presses do not change the active image while cine playback runs; the cine player
  // answers here.
  void SetCineRunning(std::function<bool()> running) { cineRunning_ = std::move(running); }

 private:
  bool CineRunning() const { return cineRunning_ && cineRunning_(); }
  // The image of the cell when it has pixels to work on.
  TDibBase* ImageOf(const TCellBox& box) const;
  void EndGesture();
  void ToolChosen(ToolKind tool);
  // Press, drag and release of the measuring tools and the menu modes; false when the
  // tool is not one of them.
  bool MeasurePress(TCellBox& box, TDibBase& image, QPoint p);
  bool MeasureMove(TCellBox& box, QPoint p);
  void MeasureRelease(TCellBox& box, TDibBase& image);
  void Calibrate(TDibBase& image, PointD a, PointD b);
  void AskText(TDibBase& image, QPoint p);
  // A dragged segment joins the Cobb angle under construction, or starts one.
  void AddCobbSegment(TDibBase& image, PointD a, PointD b);

  TImageForm& form_;
  ToolKind tool_ = ToolKind::kWindowLevel;
  QButtonGroup* group_ = nullptr;
  std::vector<std::pair<ToolKind, QAbstractButton*>> buttons_;
  std::function<bool()> cineRunning_;

  // The gesture under way.
  const TCellBox* box_ = nullptr;  // the cell pressed, until release
  Qt::MouseButton button_ = Qt::NoButton;
  QPoint last_, start_, end_;     // cell pixels
  bool draggingElement_ = false;  // a graphic element took the press
  bool selectionPress_ = false;   // the press toggled the selection box
  bool cellDrag_ = false;
  QString probeText_;
  QPoint probeAt_;

  // The measuring tools.
  enum class Shape { kNone, kLine, kBox, kEllipse, kCircle, kAngle3, kAngle2 };
  Shape shape_ = Shape::kNone;     // the preview of the gesture under way
  std::array<QPoint, 4> angle_{};  // cell pixels of the angle tools' points
  // Where an angle under construction stands: nothing yet; the first point clicked; the
  // first arm or line complete; (two-line angle) the second line's start clicked.
  enum AngleStep {
    kAngleNone = 0,
    kAngleFirstArm = 1,
    kAngleFirstPoint = 2,
    kAngleSecondLineStart = 3
  };
  int angleStep_ = kAngleNone;
  const TCellBox* angleBox_ = nullptr;  // the cell of the angle being drawn
  MenuMode menu_ = MenuMode::kNone;
  std::vector<std::pair<MenuMode, QAction*>> menuActions_;
  TPointListElement* polyline_ = nullptr;  // owned by its image
  bool hover_ = false;                     // the last answer of the hover test
  // The Cobb angle under construction.
  TSegmentElement* cobb_ = nullptr;
};

}  // namespace lumora
