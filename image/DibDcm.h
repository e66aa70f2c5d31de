// The image object of a DICOM file: the attributes of the header, then one frame of pixels
// through the modality and VOI transformations into the pixel map of the right class, with
// the default window. Presentation states, structured reports and key-object selections
// carry no pixels and are recognised by their modality.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dicom/DICOMObject.h"
#include "dicom/FrameSamples.h"
#include "image/DibBase.h"

namespace lumora {

class DicomCodec;

// The displayed form of a person name: "Doe^John^Q^Dr" is "Dr John Q Doe", in Hungarian
// order "Dr Doe, Q John".
std::string FormatPersonName(const std::string& value, bool hungarian);
// The patient direction at the left or top edge from three direction cosines ("" when none
// is given).
std::string EdgeLabel(double x, double y, double z);
// Scrambled identities: hexadecimal pairs minus the characters of the local title, cycling.
std::string Unscramble(const std::string& hex, const std::string& title);

class TFramePrefetch;
class TDibDcm;

// Loads frame `frame` of `file` for a program that needs its pixels: "" when it has them,
// else why not, in words for the user (an object without pixels, an unsupported transfer
// syntax, a frame out of range...).
std::string LoadImageFrame(TDibDcm& image, const std::string& file, long frame);

class TDibDcm : public TDibBase {
 public:
  TDibDcm();

  // While one lives, the sample buffer of the frame being loaded is kept from one load to
  // the next (on this thread) instead of being freed after each: loading a folder reads
  // hundreds of frames of one size. Given the files about to be loaded, in order, it also
  // decodes the first frame of the next file while the current one is being built.
  class LoadBatch {
   public:
    // With `decodeFirstNow` the first file's frame is decoded at once rather than after
    // the file before it was asked for.
    explicit LoadBatch(std::vector<std::string> files = {}, bool decodeFirstNow = false);
    ~LoadBatch();
    LoadBatch(const LoadBatch&) = delete;
    LoadBatch& operator=(const LoadBatch&) = delete;

   private:
    std::unique_ptr<TFramePrefetch> prefetch_;
    TFramePrefetch* outer_ = nullptr;
  };

  // 0 also when the file is no DICOM image (no pixel map then); -1 when its pixels cannot be
  // built. LastError() says why there is no pixel map.
  int Load(const std::string& fileName, int frameIndex, bool firstLoad) override;
  int FrameCount() override;
  void Reload() override;
  void FirstFrame() override;
  void PreviousFrame() override;
  void NextFrame() override;
  void GoToFrame(int n) override;
  void LastFrame() override;

  const std::string& LastError() const { return lastError_; }

  int bytesPerSample = 0;
  int storedColumns = 0, storedRows = 0;
  std::string path;
  bool overlayPresent = false;
  int overlayBitPosition = 0;
  std::string modelName;
  int voiEntries = 0, voiFirstValue = 0, voiBits = 0;

 protected:
  std::unique_ptr<TDibBase> NewOfSameKind() const override;

 private:
  void ReadAttributes(const DICOMObject& ds, bool firstLoad);
  // Enhanced multi-frame images: the rescale, windows, spacing and plane of the current
  // frame from its functional groups, over what the top level says.
  void ApplyFrameGroups(const DICOMObject& ds, bool withWindows);
  bool ChooseMap(const DICOMObject& ds);
  // Steps P1 to P7 for frameIndex: read, interleave, widen, subtract, attach, transform.
  bool BuildPixels(DicomCodec& codec, const DICOMObject& header);
  bool ReadSamples(DicomCodec& codec, const DICOMObject& header, int frame,
                   const FrameRequest& request, FrameSamples& out);
  // A VOI table of the file is applied to the stored values before anything else.
  bool UsesVoiTable() const;
  void ChangeFrame(int n);
  // Without a Slice Location, the slice position shown is the Image Position (Patient)
  // along the normal of the Image Orientation (Patient): the direction the slices of a
  // series are stacked in.
  void SlicePositionFromPlane();

  std::string lastError_;
  std::string windowWidthText_, windowCenterText_;
  // Pixel Aspect Ratio (0028,0034), the height of a pixel over its width; 0 when the file
  // gives none. It shapes the pixels only of images without a Pixel Spacing.
  double pixelAspect_ = 0;
  bool sliceLocationGiven_ = false;
};

}  // namespace lumora
