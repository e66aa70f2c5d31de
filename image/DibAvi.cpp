/*
 * Shows a movie file or a DICOM video frame by frame as an image object, and writes displayed
 * images out as a movie. Reading goes through OpenReader, which keeps one MovieReader per path and
 * opens either a DICOM video's embedded stream from memory or the file itself. ReadMovieFrame then
 * decodes the current frame into the 24-bit pixel map, and the frame navigation methods clamp the
 * index and reload. Writing runs OpenWriter, then AddFrame for each image, then CloseWriter or
 * CancelWriter; SaveMovie drives that order and turns the codes into a message.
 */
#include "image/DibAvi.h"

#include <QDateTime>
#include <algorithm>
#include <functional>

#include "dicom/DicomCodec.h"
#include "image/DibDcm.h"
#include "image/PixelMap24.h"
#include "platform/DebugLog.h"

namespace lumora {

TDibAvi::TDibAvi() = default;
TDibAvi::~TDibAvi() = default;

int TDibAvi::OpenReader() {
  // Reuses the open reader only for the same path; any other path, or a reader dropped after a
  // failure, starts over with a fresh reader and a cleared video header.
  if (reader_ && reader_->IsOpen() && readerPath_ == path) return 0;
  reader_ = std::make_unique<MovieReader>();
  readerPath_ = path;
  video_ = DicomVideo{};
  int r = 0;
  const std::string why = ReadDicomVideo(path, video_);
  // An empty reason means a DICOM video: its stream moves into the reader, and the moved-from
  // member is then cleared.
  if (why.empty()) {
    r = reader_->OpenMemory(std::move(video_.stream), path);
    video_.stream = {};
    dicomVideo_ = true;
  } else if (why == kNotDicom || why == kCannotOpen) {
    r = reader_->Open(path);
    dicomVideo_ = false;
  } else {
    lastError_ = path + ": " + why;
    DebugLog(lastError_);
    reader_.reset();
    readerPath_.clear();
    return MovieReader::kNoVideo;
  }
  // Dropping the reader and its path on failure makes the next call try to open again instead of
  // reusing a reader that never opened.
  if (r != 0) {
    lastError_ = reader_->Error();
    DebugLog(lastError_);
    reader_.reset();
    readerPath_.clear();
  }
  return r;
}

int TDibAvi::FrameCount() {
  const int r = OpenReader();
  // -1 when the file cannot be opened, -2 for any other failure, so callers can tell the two
  // apart.
  if (r == MovieReader::kOpenFailed) return -1;
  if (r != 0) return -2;
  return reader_->FrameCount();
}

int TDibAvi::Load(const std::string& file, int index, bool) {
  sourceKind = kFileMovie;
  fileName = path = file;
  // Negative indexes start at frame 0; the upper bound is applied in ReadMovieFrame once the frame
  // count is known.
  frameIndex = std::max(index, 0);
  lastError_.clear();
  auto map = std::make_unique<TPixelMap24>();
  map->SetSourceKind(kFileMovie);
  pixelMap = std::move(map);
  // A failed read leaves no pixel map, which makes Reload retry through Load.
  if (ReadMovieFrame() != 0) {
    pixelMap.reset();
    return -1;
  }
  pixelMap->SetCenter(columns / 2, rows / 2);
  // Movie frames are 8-bit RGB, so the default window of width 256 at centre 127 spans 0..255.
  pixelMap->SetWindowWidth(256);
  pixelMap->SetWindowCenter(127);
  pixelMap->AddWindowWidths("256");
  pixelMap->AddWindowCenters("127", 0);
  bitsStored = 8;
  bitsAllocated = 8;
  highBit = 7;
  samplesPerPixel = 3;
  photometric = "RGB";
  dimensionsText = std::to_string(columns) + " x " + std::to_string(rows);
  pixelMap->RenderThumbnail();
  if (dicomVideo_) {
    // A DICOM video keeps the identity its header gives.
    sourceKind = kFileMovie;
    modality = video_.modality;
    patientName = video_.patientName;
    patientId = video_.patientId;
    studyDescription = video_.studyDescription;
    seriesDescription = video_.seriesDescription;
    studyUid = video_.studyUid;
    seriesUid = video_.seriesUid;
    sopInstanceUid = video_.sopInstanceUid;
    // With all three UIDs from the header the DICOM identity is kept; if any is missing, the file
    // gets generated UIDs like a plain movie.
    if (!studyUid.empty() && !seriesUid.empty() && !sopInstanceUid.empty()) return 0;
  }
  // Each movie is a study and series of its own.
  const std::string stamp = QDateTime::currentDateTime().toString("yyMMddhhmmss").toStdString();
  // The toolkit root, ".4.", a yyMMddhhmmss timestamp and the path's hash modulo 10^9; series and
  // instance append ".1" and ".1.1". Loading the same file in another second gives other UIDs.
  studyUid = std::string(ToolkitImplementationClassUID()) + ".4." + stamp + "." +
             std::to_string(std::hash<std::string>{}(file) % 1000000000u);
  seriesUid = studyUid + ".1";
  sopInstanceUid = studyUid + ".1.1";
  return 0;
}

int TDibAvi::ReadMovieFrame() {
  if (OpenReader() != 0) return -1;
  frameCount = reader_->FrameCount();
  // A DICOM video plays at its header's frame time; an elementary stream has none of its own.
  frameTime = dicomVideo_ && !video_.frameTime.empty() ? video_.frameTime
                                                       : std::to_string(reader_->FrameTimeMs());
  // With frameCount 10, an index of 12 becomes 9; a count of 0 or less still allows index 0.
  frameIndex = std::clamp(frameIndex, 0, std::max(frameCount, 1) - 1);
  const int W = reader_->Width(), H = reader_->Height();
  // Three bytes per pixel: a 640 x 480 frame needs 921600 bytes.
  PixelBuffer<std::uint8_t> pixels(std::size_t(W) * std::size_t(H) * 3);
  // The map holds picture pixels blue, green, red, as BMP and JPEG pictures.
  if (reader_->ReadFrame(frameIndex, pixels.data(), PixelOrder::kBgr) != 0) {
    lastError_ = reader_->Error();
    DebugLog(lastError_);
    return -1;
  }
  auto* map = dynamic_cast<TPixelMap24*>(pixelMap.get());
  // Only a TPixelMap24 can take the pixels; a map of any other type makes the read fail.
  if (!map) return -1;
  map->AttachPixels(std::move(pixels), W, spacing2, spacing1, H);
  columns = W;
  rows = H;
  return 0;
}

void TDibAvi::Reload() {
  // Without a map the whole load is repeated; otherwise only the pixels are replaced, the map
  // relaid out and its thumbnail rendered again.
  if (!pixelMap) {
    Load(fileName, frameIndex, false);
    return;
  }
  if (ReadMovieFrame() != 0) return;
  pixelMap->Layout();
  pixelMap->RenderThumbnail();
}

void TDibAvi::ChangeFrame(int n) {
  // Clamping here makes NextFrame at the last frame and PreviousFrame at the first reload the same
  // frame.
  frameIndex = std::clamp(n, 0, std::max(frameCount, 1) - 1);
  Reload();
}

void TDibAvi::FirstFrame() {
  ChangeFrame(0);
}
void TDibAvi::PreviousFrame() {
  ChangeFrame(frameIndex - 1);
}
void TDibAvi::NextFrame() {
  ChangeFrame(frameIndex + 1);
}
void TDibAvi::GoToFrame(int n) {
  ChangeFrame(n);
}
void TDibAvi::LastFrame() {
  ChangeFrame(std::max(frameCount, 1) - 1);
}

// ---- writing ----

int TDibAvi::OpenWriter(const std::string& file, int width, int fps, int height,
                        const MovieCodecChoice& choice) {
  // An empty map only keeps the image-object contract while writing.
  pixelMap = std::make_unique<TPixelMap24>();
  // Width and height are kept so AddFrame can refuse images of another size;
  // MovieWriter::kCodecFailed maps to -2, every other failure to -1.
  writer_ = std::make_unique<MovieWriter>();
  requestedWidth_ = width;
  writerHeight_ = height;
  const int r = writer_->Open(file, width, height, fps, choice);
  if (r == 0) return 0;
  DebugLog(writer_->Error());
  return r == MovieWriter::kCodecFailed ? -2 : -1;
}

// Expects an open writer and a pixel map; each pixel is taken from DisplayColorAt, so the movie
// holds the colours as displayed.
int TDibAvi::WriteDisplayed(const TDibBase& image) {
  const int W = image.pixelMap->Width(), H = image.pixelMap->Height();
  PixelBuffer<std::uint8_t> frame(std::size_t(W) * std::size_t(H) * 3);
  std::uint8_t* p = frame.data();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x, p += 3) image.pixelMap->DisplayColorAt(p, x, y, image.sourceKind);
  if (writer_->AddFrame(frame.data(), PixelOrder::kBgr) != 0) {
    DebugLog(writer_->Error());
    return -3;
  }
  return 0;
}

namespace {

// A fresh image object of the same kind as `image`, for loading another of its frames.
std::unique_ptr<TDibBase> SameKind(const TDibBase& image) {
  // Bitmap and JPEG pictures load through the base class; any other kind yields null, which ends
  // AddFrame's frame loop.
  switch (image.sourceKind) {
    case kFileDicom:
      return std::make_unique<TDibDcm>();
    case kFileMovie:
      return std::make_unique<TDibAvi>();
    case kFileBitmap:
    case kFileJpeg:
      return std::make_unique<TDibBase>();
    default:
      return nullptr;
  }
}

}  // namespace

std::unique_ptr<TDibBase> TDibAvi::NewOfSameKind() const {
  return std::make_unique<TDibAvi>();
}

int TDibAvi::AddFrame(TDibBase& image) {
  if (!writer_ || !image.Pixels()) return -1;
  // -2 marks a size mismatch; SaveMovie counts these as skipped images and goes on.
  if (image.rows != writerHeight_ || image.columns != requestedWidth_) return -2;
  if (image.frameCount < 2) {
    // An image whose pixels were freed is reloaded just for this write and freed again afterwards.
    const bool reload = !image.pixelMap->HasPixels();
    if (reload) image.Reload();
    if (!image.pixelMap || !image.pixelMap->HasPixels()) return -1;
    const int r = WriteDisplayed(image);
    if (reload) image.pixelMap->FreePixels();
    return r;
  }
  // A movie's frames come from one reader going forward; other images load each frame
  // afresh, so that each gets its own default window.
  std::unique_ptr<TDibBase> frame;
  for (int i = 0; i < image.frameCount; ++i) {
    // The first pass has no frame yet and loads frame 0 through Load; later passes step the same
    // movie object forward. An index that differs after GoToFrame means the frame was clamped, and
    // it is skipped.
    if (frame && image.sourceKind == kFileMovie) {
      frame->GoToFrame(i);
      if (frame->frameIndex != i) continue;
    } else {
      frame = SameKind(image);
      if (!frame) break;
      frame->Load(image.fileName, i, true);
    }
    // Frames without pixels are skipped; a frame of another size stops the loop with -2, after
    // earlier frames were already written.
    if (!frame->pixelMap || !frame->pixelMap->HasPixels()) continue;
    if (frame->pixelMap->Width() != requestedWidth_ || frame->pixelMap->Height() != writerHeight_)
      return -2;
    if (WriteDisplayed(*frame) != 0) return -3;
  }
  return 0;
}

int TDibAvi::CloseWriter() {
  if (!writer_) return 0;
  const int r = writer_->Close();
  if (r != 0) DebugLog(writer_->Error());
  return r == 0 ? 0 : -3;
}

void TDibAvi::CancelWriter() {
  if (writer_) writer_->Cancel();
}

bool IsDicomVideo(const std::string& path) {
  DicomCodec scan;
  scan.ScanFile(path);
  return IsVideoTransferSyntax(scan.TransferSyntaxUID());
}

std::string SaveMovie(const std::string& file, const std::vector<TDibBase*>& images, int fps,
                      const MovieCodecChoice& choice, int* written) {
  // The first non-null image with a map and a positive size fixes the movie's size and leads to no
  // frame by itself.
  if (written) *written = 0;
  const TDibBase* first = nullptr;
  for (const TDibBase* image : images)
    if (image && image->pixelMap && image->columns > 0 && image->rows > 0) {
      first = image;
      break;
    }
  if (!first) return "no image to write";
  TDibAvi movie;
  if (movie.OpenWriter(file, first->columns, std::max(fps, 1), first->rows, choice) != 0)
    return movie.WriterError();
  int skipped = 0;
  for (TDibBase* image : images) {
    if (!image) continue;
    const int r = movie.AddFrame(*image);
    if (r == -2) ++skipped;
    // A write failure cancels the whole movie and returns the writer's message.
    if (r == -3) {
      const std::string why = movie.WriterError();
      movie.CancelWriter();
      return why;
    }
  }
  if (movie.WrittenFrames() == 0) {
    movie.CancelWriter();
    return "no frame could be written";
  }
  if (skipped) DebugLogf("%s: %d images of another size left out", file.c_str(), skipped);
  // Frames are counted before closing; *written is set only when the close succeeds.
  const int frames = movie.WrittenFrames();
  if (movie.CloseWriter() != 0) return movie.WriterError();
  if (written) *written = frames;
  return "";
}

int TDibAvi::WrittenFrames() const {
  return writer_ ? writer_->FramesWritten() : 0;
}

const std::string& TDibAvi::WriterError() const {
  // A static empty string keeps the returned reference valid when no writer exists.
  static const std::string none;
  return writer_ ? writer_->Error() : none;
}

}  // namespace lumora
