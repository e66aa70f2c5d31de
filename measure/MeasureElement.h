// The graphic elements: one measurement or annotation over one image, stored in image pixel
// coordinates of the image as loaded, so that it stays on the anatomy when the image is
// turned, mirrored, zoomed or panned.
//
// TMeasureElement carries the fields every kind may use; one subclass per family of kinds
// (lines, text, angles, boxes, circles, point lists, the pelvic measure, segment lists) says
// how the family is hit, edited and drawn. Elements are made by the factories
// (measure/Factories.h) and owned by their image's element list.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/GraphElement.h"
#include "measure/Geometry.h"
#include "measure/GraphicKind.h"
#include "measure/RegionStats.h"

namespace lumora {

class TDibBase;
class TGraphicCanvas;

class TMeasureElement : public TGraphElement {
 public:
  TMeasureElement(TDibBase* image, std::string name, GraphicKind kind);

  int Kind() const override { return int(kind); }
  bool Selected() const override { return selected; }
  void Draw(Bitmap24& bitmap, const ViewMapping& view) final;
  // Every measurement element draws on one TGraphicCanvas per pass.
  std::unique_ptr<TGraphSurface> OpenSurface(Bitmap24& bitmap) const final;
  bool DrawOn(TGraphSurface& surface, const ViewMapping& view) final;
  // Clears selected, then selects the element and sets handle when one of its handles lies
  // within the snap distance of image point (x, y); the later of several handles wins.
  bool HitTest(double x, double y, int shiftState) final;
  void MoveSelected(double x, double y) final { MoveHandle(x, y); }
  void AttachTo(TDibBase* image) override;

  // Moves the grabbed handle to (x, y) when the element is selected.
  void MoveHandle(double x, double y);
  void AddPoint(double x, double y);
  void AddSegment(PointD p, PointD q);
  // Before the first segment whose middle lies as low or lower (y greater or equal), or last.
  void InsertSegmentSorted(PointD p, PointD q);
  // A backslash anywhere but in the last place breaks the line.
  void SetText(const std::string& text);
  // The region kinds refresh their statistics; the others have none.
  virtual void ComputeStatistics() {}

  // What the element reads from its image: spacings (1 when the image has none), the unit
  // text with its leading space, and the length factor.
  double Spacing1() const;
  double Spacing2() const;
  std::string Unit() const;
  double Factor() const;

  GraphicKind kind;
  int handle = 0;
  TDibBase* image = nullptr;  // not owned
  bool statsValid = false;
  std::vector<std::string> lines;
  int ordinal = 1;
  std::array<PointD, 4> pts{};
  std::vector<PointD> points;
  std::vector<Segment> segments;
  double radius = 0;
  double radius1 = 0, radius2 = 0;
  int shutterGrey = 0;  // what a shutter covers the image with, 0 (black) to 255
  bool selected = false;
  std::string name;  // the presentation state it came from; empty when drawn by the user
  RegionStatistics statistics;

 protected:
  virtual void Hit(double x, double y, double tolerance) = 0;
  virtual void Move(PointD p) = 0;
  virtual void Paint(TGraphicCanvas& canvas, const ViewMapping& view) = 0;

  void Take(int h) {
    selected = true;
    handle = h;
  }
  // Handle i for each of the first n of pts within the tolerance in both coordinates.
  void HitPoints(const PointD* p, int n, double x, double y, double tolerance, int firstHandle = 0);
  const GraphicKindInfo& Info() const;
};

// Distance, BaseLine, VerticalCrossLine, HorizontalCrossLine, Arrow, PelvisHeight, Cursor.
class TLineElement : public TMeasureElement {
 public:
  using TMeasureElement::TMeasureElement;
  std::unique_ptr<TGraphElement> Clone() const override;
  // The measured length (Distance: along the line; PelvisHeight: vertical) and its label.
  double Length() const;
  std::string Label() const;

 protected:
  void Hit(double x, double y, double tolerance) override;
  void Move(PointD p) override;
  void Paint(TGraphicCanvas& canvas, const ViewMapping& view) override;
};

class TTextElement : public TMeasureElement {
 public:
  using TMeasureElement::TMeasureElement;
  std::unique_ptr<TGraphElement> Clone() const override;

 protected:
  void Hit(double x, double y, double tolerance) override;
  void Move(PointD p) override;
  void Paint(TGraphicCanvas& canvas, const ViewMapping& view) override;
};

// Angle (vertex pts[0], arm ends pts[1], pts[2]) and CrossAngle (lines pts[0]-pts[1] and
// pts[2]-pts[3]).
class TAngleElement : public TMeasureElement {
 public:
  using TMeasureElement::TMeasureElement;
  std::unique_ptr<TGraphElement> Clone() const override;
  std::optional<double> Value() const;  // none while an arm has zero length
  std::string Label() const;            // empty while an arm has zero length

 protected:
  void Hit(double x, double y, double tolerance) override;
  void Move(PointD p) override;
  void Paint(TGraphicCanvas& canvas, const ViewMapping& view) override;
};

// RectShutter, RectRoi, EllipseRoi, Rectangle, Ellipse: the box pts[0], pts[1] (sorted by
// the factories; edits may cross the corners, drawing and statistics sort them again).
class TBoxElement : public TMeasureElement {
 public:
  using TMeasureElement::TMeasureElement;
  std::unique_ptr<TGraphElement> Clone() const override;
  void ComputeStatistics() override;
  double Area() const;
  std::vector<std::string> StatisticsLabel() const;

 protected:
  void Hit(double x, double y, double tolerance) override;
  void Move(PointD p) override;
  void Paint(TGraphicCanvas& canvas, const ViewMapping& view) override;
};

// CircleShutter, Circle: centre pts[0] and radius.
class TCircleElement : public TMeasureElement {
 public:
  using TMeasureElement::TMeasureElement;
  std::unique_ptr<TGraphElement> Clone() const override;

 protected:
  void Hit(double x, double y, double tolerance) override;
  void Move(PointD p) override;
  void Paint(TGraphicCanvas& canvas, const ViewMapping& view) override;
};

// Polyline, OpenSpline, ClosedSpline, SplineRoi: the list `points`.
class TPointListElement : public TMeasureElement {
 public:
  using TMeasureElement::TMeasureElement;
  std::unique_ptr<TGraphElement> Clone() const override;
  void ComputeStatistics() override;
  double Area() const;
  std::vector<std::string> StatisticsLabel() const;

 protected:
  void Hit(double x, double y, double tolerance) override;
  void Move(PointD p) override;
  void Paint(TGraphicCanvas& canvas, const ViewMapping& view) override;
};

// Pelvic measure: reference line pts[0]-pts[1], circles around pts[2] (radius1) and pts[3]
// (radius2), drawn with its construction lines and angles.
class TPelvicElement : public TMeasureElement {
 public:
  using TMeasureElement::TMeasureElement;
  std::unique_ptr<TGraphElement> Clone() const override;

 protected:
  void Hit(double x, double y, double tolerance) override;
  void Move(PointD p) override;
  void Paint(TGraphicCanvas& canvas, const ViewMapping& view) override;
};

// Cobb (segments kept sorted by the y of their middles) and Goniometry (four segments).
class TSegmentElement : public TMeasureElement {
 public:
  using TMeasureElement::TMeasureElement;
  std::unique_ptr<TGraphElement> Clone() const override;
  // The Cobb angles of neighbouring segments, first pair first; stops at a zero-length one.
  std::vector<double> CobbAngles() const;

 protected:
  void Hit(double x, double y, double tolerance) override;
  void Move(PointD p) override;
  void Paint(TGraphicCanvas& canvas, const ViewMapping& view) override;

 private:
  void PaintCobb(TGraphicCanvas& canvas, const ViewMapping& view);
  void PaintGoniometry(TGraphicCanvas& canvas, const ViewMapping& view);
};

}  // namespace lumora
