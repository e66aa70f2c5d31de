// The image object of a movie file or a DICOM video: each frame of its first video stream becomes a
// 24-bit pixel map (blue, green, red, as pictures are held), paged and played like the frames of a
// multi-frame image. The same class writes movies: equally sized images, or every frame of a
// multi-frame image, appended in playing order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dicom/DicomVideo.h"
#include "dicom/MovieFile.h"
#include "image/DibBase.h"

namespace lumora {

class TDibAvi : public TDibBase {
 public:
  TDibAvi();
  ~TDibAvi() override;

  // 0, or -1 when the frame cannot be shown (LastError says why).
  int Load(const std::string& fileName, int frameIndex, bool firstLoad) override;
  // The frames of the first video stream; -1 when the file cannot be opened, -2 without a
  // video stream.
  int FrameCount() override;
  // Reads frame frameIndex again into the pixel map.
  void Reload() override;
  void FirstFrame() override;
  void PreviousFrame() override;
  void NextFrame() override;
  void GoToFrame(int n) override;
  void LastFrame() override;

  const std::string& LastError() const { return lastError_; }
  // A DICOM file carrying a video stream: it has a data set to list, unlike a movie file.
  bool IsDicomVideoFile() const { return dicomVideo_; }

  // ---- writing ----
  // Creates a movie for images exactly width x height at fps frames a second: 0, -1 when
  // the file cannot be created, -2 when the codec refuses the settings.
  int OpenWriter(const std::string& file, int width, int fps, int height,
                 const MovieCodecChoice& choice = {});
  // Appends the image as displayed (its window), or every frame of a multi-frame image
  // each with its own default window: 0, -1 (no pixel map), -2 (another size), -3 (the
  // writer failed; WriterError says why).
  int AddFrame(TDibBase& image);
  // Finishes the file: 0, or -3 (the file is then removed).
  int CloseWriter();
  // Stops writing and removes the file.
  void CancelWriter();
  int WrittenFrames() const;
  const std::string& WriterError() const;

  std::string path;

 protected:
  std::unique_ptr<TDibBase> NewOfSameKind() const override;

 private:
  // Opens the reader on `path` unless it is open on it already: 0, or the reader's code.
  int OpenReader();
  int ReadMovieFrame();
  void ChangeFrame(int n);
  int WriteDisplayed(const TDibBase& image);

  std::unique_ptr<MovieReader> reader_;
  std::string readerPath_;
  // A DICOM video file: its stream is decoded from memory, its header gives the rest.
  bool dicomVideo_ = false;
  DicomVideo video_;
  std::unique_ptr<MovieWriter> writer_;
  int requestedWidth_ = 0, writerHeight_ = 0;
  std::string lastError_;
};

// True for a DICOM file whose transfer syntax is a video one (MPEG-2, H.264, HEVC): the
// DICOM loader cannot show it, TDibAvi can.
bool IsDicomVideo(const std::string& path);

// Writes `images` as one movie, in order, at the size of the first: every frame of a
// multi-frame image, each other image as displayed; images of another size are left out.
// "" when the file was written, else why not (nothing is left behind then). `written`
// receives the number of frames written.
std::string SaveMovie(const std::string& file, const std::vector<TDibBase*>& images, int fps,
                      const MovieCodecChoice& choice, int* written = nullptr);

}  // namespace lumora
