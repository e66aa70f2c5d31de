// The image object: what one loaded file becomes. It carries the file's descriptive
// attributes as display-ready texts, the pixel attributes, the orientation that belongs to
// the image rather than the pixels, the graphic elements drawn over it, and it owns its
// pixel map. TDibBase loads BMP and JPEG pictures itself; TDibDcm loads DICOM files.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/Bitmap24.h"
#include "image/GraphElement.h"
#include "image/Orientation.h"
#include "image/OverlayPlanes.h"
#include "image/PixelMap.h"

namespace lumora {

class DICOMObject;
class TDibBase;

// The readers of the presentation modules (display shutters, graphic and text annotations,
// curves, rotation, flip, displayed area) live with the presentation states, above the
// images; the DICOM loader reaches them through this hook so that images need not link
// them. `wholeState` is true for a presentation state's own data set, false for an image's
// header. Nothing is read while no reader is installed.
using PresentationModuleReader = void (*)(TDibBase& object, const DICOMObject& dataSet,
                                          bool wholeState);
void SetPresentationModuleReader(PresentationModuleReader reader);
PresentationModuleReader InstalledPresentationModuleReader();

// What a presentation state hands to ApplyPresentationState; filled by its reader.
struct PresentationStateView {
  std::string instanceUid;
  std::vector<std::unique_ptr<TGraphElement>> graphics;  // those tagged with instanceUid
  int rotation = 0;
  bool horizontalFlip = false;
  bool hasDisplayedArea = false;
  PointD areaTopLeft, areaBottomRight;
  // Empty texts: the state has no window, and the whole range of modality values is shown.
  std::string windowWidthText, windowCenterText;
  bool inverse = false;       // Presentation LUT Shape INVERSE
  int rows = 0, columns = 0;  // set from the image it is applied to
};

class TDibBase {
 public:
  TDibBase();
  virtual ~TDibBase();
  TDibBase(const TDibBase&) = delete;
  TDibBase& operator=(const TDibBase&) = delete;

  // 0, or -1 when no pixel map could be built.
  virtual int Load(const std::string& fileName, int frameIndex, bool firstLoad);
  virtual int FrameCount() { return 1; }
  virtual void Reload();
  virtual void FirstFrame() {}
  virtual void PreviousFrame() {}
  virtual void NextFrame() {}
  virtual void GoToFrame(int) {}
  virtual void LastFrame() {}

  // ---- pixels within the memory budget (PixelCache.h) ----
  // The pixel map with its pixels in memory: the one accessor for whoever reads pixels.
  // Pixels released to keep the budget are decoded again from the file first, turned,
  // mirrored and filtered as they were. None without a pixel map; the map without pixels
  // when the file can no longer be read.
  TPixelMap* Pixels() const;
  // Gives the pixel buffers back when they can be decoded again (an image of a file); the
  // bytes freed. Everything else of the image stays.
  std::size_t ReleasePixels();
  bool PixelsReleased() const { return pixelMap && pixelMap->Released(); }

  // ---- graphics ----
  void AddGraphElement(std::unique_ptr<TGraphElement> element);
  int CountGraphElements(int kind) const;
  void ClearGraphElements();
  void ResetPresentation();
  bool HasTextElements() const;
  bool HasNonTextElements() const;
  void DrawGraphElements(Bitmap24& bitmap);
  // The overlay planes of the current frame, white, when the display shows overlays.
  void DrawOverlayPlanes(Bitmap24& bitmap) const;
  bool HitTestGraphElements(double x, double y, int shiftState);
  void MoveSelectedGraphElements(double x, double y);
  const std::vector<std::pair<std::string, std::unique_ptr<TGraphElement>>>& Graphics() const {
    return graphics;
  }
  ViewMapping Mapping() const;

  // ---- geometry ----
  void FlipVertical();
  void FlipHorizontal();
  void RotateClockwise();
  void RotateCounterClockwise();
  PointD ImageToDisplay(PointD p) const;
  // Whole pixels between load coordinates and the current (turned, mirrored) grid: load
  // pixel p is shown by grid pixel LoadToGrid(p), and GridToLoad undoes it exactly. Graphic
  // elements keep the points the tools enter in load coordinates through these.
  PointD LoadToGrid(PointD p) const;
  PointD GridToLoad(PointD p) const;
  // The whole image as DisplayColorAt shows it, W x H.
  Bitmap24 DisplayedCopy() const;
  void ApplyPresentationState(PresentationStateView& state, int sw, int sh, int gw, int gh,
                              int mode);
  static int FirstNumber(const std::string& text);

 protected:
  // An empty object of the same kind, to decode the file again into.
  virtual std::unique_ptr<TDibBase> NewOfSameKind() const;

 public:
  // ---- attributes ----
  std::unique_ptr<TPixelMap> pixelMap;
  std::vector<std::pair<std::string, std::unique_ptr<TGraphElement>>> graphics;
  std::vector<OverlayPlane> overlayPlanes;
  std::string fileName;
  int frameIndex = 0;
  std::string modality, imageType, sopClassUid, sopInstanceUid, referencedInstanceUid,
      referencedSeriesUid, imageDate, studyTime, imageTime;
  int accessionNumber = 0;
  std::string institutionName, studyDescription, seriesDescription, patientName, patientId,
      birthDate, contrastAgent, sequenceName, sliceThickness, kvp, repetitionTime, echoTime,
      averages, protocolName, frameTime, exposure, flipAngle, patientPosition, viewPosition,
      studyUid, seriesUid, seriesNumberText;
  int seriesNumber = 0;
  std::string acquisitionNumber, instanceNumberText;
  int instanceNumber = 0;
  std::string imagePosition, leftEdgeLabel, topEdgeLabel, imageOrientation, patientOrientation,
      sliceLocationText = "0";
  double sliceLocation = 0.0;
  std::string imageComments, patientComments, dimensionsText, spacingUnit, spacingText,
      imageReferenceUid, subtractionMode, maskOperation, shutterShape, bodyPart, anatomicCode,
      anatomicMeaning, presetWidthText, presetCenterText, manufacturer, displayedAreaMode,
      graphicLayer, presentationLutShape;
  int rotation = 0;
  std::string horizontalFlip = "N";
  std::string contentLabel, appliedPresentationUid;
  std::array<int, 4> displayedArea{};
  int maskFrame = -1;
  int samplesPerPixel = 0;
  std::string photometric;
  int planarConfiguration = 0;
  int frameCount = 1;
  int rows = 0, columns = 0;
  // A file cut short: the rows the header promises and the rows whose data arrived (the
  // image shows those); both 0 for a whole image.
  int rowsPromised = 0, rowsPresent = 0;
  int smallestValue = 0, largestValue = 0;
  double spacing1 = 0, spacing2 = 0;
  bool calibrated = false;
  int bitsAllocated = 0, bitsStored = 8, highBit = 0, pixelRepresentation = 0;
  double rescaleIntercept = 0.0, rescaleSlope = 1.0;
  FileKind sourceKind = kFileNotImage;
  bool selected = false;
  bool presentationAllowed = true;
  Matrix4 orientation;
  std::unique_ptr<std::vector<std::uint16_t>> voiTable;
  std::string completionFlag, completionDescription, verificationFlag, sex, referringPhysician;
  std::vector<std::string> reportItems;
  // Specific Character Set of the file: every text attribute above is already UTF-8.
  std::string characterSet;
};

}  // namespace lumora
