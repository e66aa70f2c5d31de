// Grayscale softcopy presentation states: the graphic and text objects, display shutters,
// curves of older images, rotation, flip, displayed area and window, read into image objects
// and built from an image's current elements and display state.
//
// A state in memory is an image object without pixels (TDibBase) that ReadPresentationState
// fills from the state's data set; PresentationStateOf hands it to the image object's
// ApplyPresentationState. The same readers take an image's own annotations, shutters and
// displayed area (ReadPresentationModules).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "dicom/DICOMObject.h"
#include "image/DibBase.h"

namespace lumora {

class TMeasureElement;

inline constexpr const char* kPresentationStateSopClass = "1.2.840.10008.5.1.4.1.1.11.1";
// Our own root for presentation-state UIDs: a UUID-derived "2.25." arc.
inline constexpr const char* kPresentationUidRoot = "2.25.172743410226345374210779989251175637978";

// ---- reading ----
// Where annotations in DISPLAY units go: the displayed area in image pixels ([left, right) x
// [top, bottom), the outer edges of the pixels shown) and how the state turns and mirrors it.
struct DisplayFrame {
  double left = 0, top = 0, right = 0, bottom = 0;
  int rotation = 0;
  bool horizontalFlip = false;
};
// One item of Graphic Object Sequence (0070,0009); the elements made are named `name`.
// Returns how many elements were added (0 for skipped objects, and for objects in DISPLAY
// units when there is no frame to place them on).
int ReadGraphicObject(TDibBase& image, const DICOMObject& item, const std::string& name,
                      const DisplayFrame* frame = nullptr);
// One item of Text Object Sequence (0070,0008), with the three compact text forms.
int ReadTextObject(TDibBase& image, const DICOMObject& item, const std::string& name,
                   const DisplayFrame* frame = nullptr);
// The curve groups 5000 to 51FE of older images.
int ReadCurves(TDibBase& image, const DICOMObject& dataSet, const std::string& name);
// Display shutter (0018,1600): a circular and/or a rectangular shutter element, filled with
// the grey of the Shutter Presentation Value.
int ReadShutters(TDibBase& image, const DICOMObject& dataSet, const std::string& name);
// The presentation modules of an image or a state: shutters, the graphic and text objects of
// the first Graphic Annotation item, curves, flip, rotation, graphic layer, displayed area,
// content label and the state's window (presetWidthText / presetCenterText). Elements are
// named with the object's SOP Instance UID.
void ReadPresentationModules(TDibBase& object, const DICOMObject& dataSet);
// A whole state data set: its identity and the image it references, then the modules above.
void ReadPresentationState(TDibBase& state, const DICOMObject& dataSet);
// Installs the readers above as the DICOM loader's presentation-module hook (image/DibBase.h):
// a state's data set through ReadPresentationState, an image's header through
// ReadPresentationModules. Called once at start by programs that load images.
void InstallPresentationReaders();
// Reads a state file into `state`; false with `error` naming the reason.
bool LoadPresentationStateFile(const std::string& path, TDibBase& state, std::string& error);
// What ApplyPresentationState takes: copies of the state's elements and its display values.
PresentationStateView PresentationStateOf(const TDibBase& state);

// Forgets the applied state and every element, reloads the image and resets its orientation.
void RemovePresentation(TDibBase& image);

// ---- building ----
// The values the builder writes besides the image's elements (what the dialog shows).
struct PresentationValues {
  // left, top, right, bottom: the edges of the pixels shown, counted from 0 (written as the
  // 1-based first and last pixel)
  std::array<int, 4> displayedArea{};
  std::string windowWidthText, windowCenterText;
  int rotation = 0;
  bool horizontalFlip = false;
  bool inverse = false;  // the grey scale shown inverted (Presentation LUT Shape INVERSE)
  std::string contentLabel = "NONAME", description, creatorName;
};
// Computed from the image's pixel map (visible part, window) and orientation.
PresentationValues PresentationValuesOf(const TDibBase& image);

// One item for Graphic Object Sequence (or Text Object Sequence for a text element);
// nullptr for a shutter, which the Display Shutter module carries.
std::unique_ptr<DICOMObject> EncodeGraphicObject(const TMeasureElement& element);
// Fills `dataSet` with a presentation state of `image`.
void BuildPresentationState(const TDibBase& image, const PresentationValues& values,
                            DICOMObject& dataSet);
// Builds and writes a PS3.10 file; 0 or the toolkit's result code.
int WritePresentationState(const TDibBase& image, const PresentationValues& values,
                           const std::string& path);
// A new state UID under our root, at most 64 characters.
std::string NewPresentationUid();
// A new UID of its own ("2.25." and a random 128-bit number), for the state's series.
std::string NewRandomUid();

}  // namespace lumora
