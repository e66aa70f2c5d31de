// Movies read and written through FFmpeg, against the ffmpeg program's own decoding of
// movies it made at test time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dicom/MovieFile.h"
#include "image/DibAvi.h"
#include "image/DibDcm.h"
#include "image/PixelMap24.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::Quote;

// At 25 frames a second each frame lasts 1000 / 25 = 40 ms, the frame time the reader, the image
// object and DICOM video are expected to report; 30 frames make valid indices 0 to 29, so 30 is
// the first out-of-range frame.
constexpr int kWidth = 64, kHeight = 48, kFrames = 30, kFps = 25;

// Both ffmpeg and ffprobe are needed; when test::PeersRequired() is true a missing program also
// records a failure, so the caller's skip does not pass silently.
bool HaveFfmpeg() {
  if (test::HaveProgram("ffmpeg") && test::HaveProgram("ffprobe")) return true;
  if (test::PeersRequired()) ADD_FAILURE() << "ffmpeg is missing";
  return false;
}

// A test movie of kFrames frames made by ffmpeg; `codec` holds the encoder options.
fs::path MakeMovie(const test::TempDir& dir, const std::string& name, const std::string& codec,
                   int frames = kFrames, const std::string& size = "64x48") {
  // The codec options go just before the output path, so a case may add "-f" to force a container
  // or a bare stream; otherwise ffmpeg picks the format from the extension.
  const fs::path out = dir / name;
  const auto r = test::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                           ":rate=" + std::to_string(kFps) + " -frames:v " +
                           std::to_string(frames) + " " + codec + " " + Quote(out.string()));
  // EXPECT rather than ASSERT, so the path is returned even when ffmpeg failed and the caller's
  // later checks report the damage.
  EXPECT_EQ(r.status, 0) << r.err;
  return out;
}

// Every frame as ffmpeg decodes it to rgb24, one after the other.
std::vector<std::uint8_t> OracleFrames(const test::TempDir& dir, const fs::path& movie) {
  // Named after the movie's file name plus ".rgb", so oracles of different movies in one directory
  // never overwrite each other.
  const fs::path raw = dir / (movie.filename().string() + ".rgb");
  // -map 0:v:0 takes the first video stream only, and -fps_mode passthrough stops ffmpeg from
  // duplicating or dropping frames, so frame n starts at byte n * width * height * 3 of the
  // output.
  const auto r = test::Run("ffmpeg -v error -y -i " + Quote(movie.string()) +
                           " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt rgb24 " +
                           Quote(raw.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  return test::ReadBytes(raw);
}

// Width and height default to the movie constants; only a case that needs another size states one.
struct MovieCase {
  const char* name;
  const char* codec;
  // Checked after the probes: at least one pixel of the last frame read must have unequal red,
  // green and blue.
  bool colourPalette;  // frames must show palette colours, not grey indices
  int width = kWidth, height = kHeight;
};

// Intra-only codecs (mjpeg, raw, ffv1) sit beside codecs with groups of pictures (-g) and B-frames
// (-bf 2), where decoding order differs from display order and seeking must find an earlier key
// frame.
const MovieCase kMovies[] = {
    {"mjpeg.avi", "-c:v mjpeg -q:v 3", false},
    {"bgr24.avi", "-c:v rawvideo -pix_fmt bgr24", false},
    {"pal8.avi", "-c:v rawvideo -pix_fmt pal8", true},
    {"mpeg4.avi", "-c:v mpeg4 -g 10", false},
    {"mpeg1.mpg", "-c:v mpeg1video -g 12 -bf 2", false},
    {"mpeg2.mpg", "-c:v mpeg2video -g 12 -bf 2", false},
    // Muxed as DVDs are: at this size a seek to the first key frame's time lands a group
    // of pictures later.
    {"mpeg2.vob", "-c:v mpeg2video -g 12 -bf 2 -f vob", false, 640, 480},
    {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p -g 10 -bf 2", false},
    {"h264.mkv", "-c:v libx264 -pix_fmt yuv420p -g 10", false},
    {"ffv1.mkv", "-c:v ffv1", false},
};

// Frames asked for out of order so that both seeking back and going on are exercised.
const int kProbeFrames[] = {kFrames - 1, 0, kFrames / 2, kFrames / 2 + 1, 3};

TEST(MovieReader, FramesEqualFfmpegDecoding) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  test::TempDir dir;
  for (const MovieCase& c : kMovies) {
    SCOPED_TRACE(c.name);
    // For 64x48 this is 9216 bytes a frame and 276480 for all 30.
    const std::size_t frameBytes = std::size_t(c.width) * std::size_t(c.height) * 3;
    const fs::path movie = MakeMovie(dir, c.name, c.codec, kFrames,
                                     std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::vector<std::uint8_t> oracle = OracleFrames(dir, movie);
    ASSERT_EQ(oracle.size(), frameBytes * kFrames);
    MovieReader reader;
    ASSERT_EQ(reader.Open(movie.string()), 0) << reader.Error();
    EXPECT_EQ(reader.FrameCount(), kFrames);
    EXPECT_EQ(reader.FrameTimeMs(), 40);
    EXPECT_EQ(reader.Width(), c.width);
    EXPECT_EQ(reader.Height(), c.height);
    // Only the pal8 case is palettised.
    EXPECT_EQ(reader.Palettised(), c.colourPalette);
    std::vector<std::uint8_t> frame;
    // kProbeFrames ends on 3, so after this loop `frame` holds frame 3 in the default order; the
    // colour and BGR checks below rely on that.
    for (int n : kProbeFrames) {
      SCOPED_TRACE(n);
      ASSERT_EQ(reader.ReadFrame(n, frame), 0) << reader.Error();
      ASSERT_EQ(frame.size(), frameBytes);
      // Exact byte equality: the reader must decode and seek to the same pixels ffmpeg produced.
      EXPECT_TRUE(std::equal(frame.begin(), frame.end(), oracle.begin() + frameBytes * n));
    }
    if (c.colourPalette) {
      bool colour = false;
      for (std::size_t i = 0; i < frame.size(); i += 3)
        colour = colour || frame[i] != frame[i + 1] || frame[i] != frame[i + 2];
      EXPECT_TRUE(colour) << "a palettised movie shows grey";
    }
    // The order of the pixels asked for is kept.
    std::vector<std::uint8_t> bgr;
    // Frame 3 again in blue, green, red order; its first pixel's bytes must mirror those of the
    // RGB read left in `frame`.
    ASSERT_EQ(reader.ReadFrame(3, bgr, PixelOrder::kBgr), 0);
    EXPECT_EQ(bgr[0], frame[2]);
    EXPECT_EQ(bgr[2], frame[0]);
    // One past the last frame and a negative index both give kBadFrame, not a read.
    EXPECT_EQ(reader.ReadFrame(kFrames, frame), MovieReader::kBadFrame);
    EXPECT_EQ(reader.ReadFrame(-1, frame), MovieReader::kBadFrame);
  }
}

// The frame time is truncated, not rounded: 1000 / 10 = 100; 1000 / (30000/1001) = 33.37 gives 33;
// 1000 / 60 = 16.67 gives 16.
TEST(MovieReader, FrameTimeFollowsTheRate) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  test::TempDir dir;
  const struct {
    const char* rate;
    int ms;
  } cases[] = {{"10", 100}, {"30000/1001", 33}, {"60", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    // The same file serves every rate; ffmpeg's -y overwrites it each time.
    const fs::path movie = dir / "rate.avi";
    const auto r =
        test::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=32x32:rate=" + std::string(c.rate) +
                  " -frames:v 5 -c:v mjpeg " + Quote(movie.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    MovieReader reader;
    ASSERT_EQ(reader.Open(movie.string()), 0) << reader.Error();
    EXPECT_EQ(reader.FrameTimeMs(), c.ms);
    EXPECT_EQ(reader.FrameCount(), 5);
  }
}

// Bad input gives a result code and a message naming the file, never a crash; whatever
// frames a damaged movie still has can be asked for.
TEST(MovieReader, BadInputFailsClearly) {
  // Each damaged file is made from a whole movie so that its headers are real.
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  test::TempDir dir;
  const fs::path mp4 = MakeMovie(dir, "whole.mp4", "-c:v libx264 -g 10");
  const fs::path avi = MakeMovie(dir, "whole.avi", "-c:v mpeg4 -g 10");
  const auto mp4Bytes = test::ReadBytes(mp4), aviBytes = test::ReadBytes(avi);
  test::WriteBytes(dir / "empty.avi", {});
  // A file of one repeated byte with no movie structure; Open may or may not accept it.
  test::WriteBytes(dir / "garbage.mpg", std::vector<std::uint8_t>(5000, 0x47));
  // The MP4 keeps only its first half, the AVI below its first two thirds.
  test::WriteBytes(dir / "cut.mp4", {mp4Bytes.begin(), mp4Bytes.begin() + mp4Bytes.size() / 2});
  test::WriteBytes(dir / "cut.avi", {aviBytes.begin(), aviBytes.begin() + aviBytes.size() * 2 / 3});
  std::vector<std::uint8_t> scrambled = aviBytes;
  // Every 97th byte from offset 4096 on is flipped, leaving the first 4096 bytes as they were.
  for (std::size_t i = 4096; i < scrambled.size(); i += 97) scrambled[i] ^= 0x5A;
  test::WriteBytes(dir / "scrambled.avi", scrambled);
  // An audio-only file: Open must find no video stream and return kNoVideo.
  ASSERT_EQ(test::Run("ffmpeg -v error -y -f lavfi -i sine=duration=1 " +
                      Quote((dir / "sound.wav").string()))
                .status,
            0);

  const struct {
    const char* name;
    // The value 1 is no result code, only a marker that the exact outcome of Open is not checked.
    int open;  // expected result of Open, or 1 when it may open (damage lies in the frames)
  } cases[] = {
      {"missing.avi", MovieReader::kOpenFailed},
      {"empty.avi", MovieReader::kOpenFailed},
      {"garbage.mpg", 1},
      {"sound.wav", MovieReader::kNoVideo},
      {"cut.mp4", 1},
      {"cut.avi", 1},
      {"scrambled.avi", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    MovieReader reader;
    const int r = reader.Open(path);
    if (c.open != 1) {
      EXPECT_EQ(r, c.open);
    }
    // Any failed Open must return a negative code and a message that contains the full path.
    if (r != 0) {
      EXPECT_LT(r, 0);
      EXPECT_NE(reader.Error().find(path), std::string::npos) << reader.Error();
      continue;
    }
    std::vector<std::uint8_t> frame;
    int good = 0;
    // Reads every frame the reader claims, last to first; a failed read must still name the file,
    // and `good` counts the reads that worked.
    for (int n = reader.FrameCount() - 1; n >= 0; --n) {
      const int f = reader.ReadFrame(n, frame);
      if (f == 0)
        ++good;
      else
        EXPECT_NE(reader.Error().find(path), std::string::npos) << reader.Error();
    }
    // A cut AVI keeps the frames before the cut.
    if (std::string(c.name) == "cut.avi") {
      // kFrames / 3 is 10, so more than 10 of the 30 frames must survive the cut at two thirds.
      EXPECT_GT(good, kFrames / 3);
    }
  }
}

// ---- the image object ----

TEST(DibAvi, LoadsPagesAndShowsFramesAsPictures) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  test::TempDir dir;
  // Raw bgr24 is lossless, so the pixel map must match ffmpeg's decoding exactly.
  const fs::path movie = MakeMovie(dir, "clip.avi", "-c:v rawvideo -pix_fmt bgr24");
  const std::vector<std::uint8_t> oracle = OracleFrames(dir, movie);
  const std::size_t frameBytes = std::size_t(kWidth) * kHeight * 3;
  TDibAvi image;
  // Before any Load there is no frame count, reported as -1.
  EXPECT_EQ(image.FrameCount(), -1);  // no file yet
  // Loaded at frame 7 rather than 0, so opening in the middle of a movie is covered too.
  ASSERT_EQ(image.Load(movie.string(), 7, true), 0) << image.LastError();
  EXPECT_EQ(image.sourceKind, kFileMovie);
  EXPECT_EQ(image.frameCount, kFrames);
  EXPECT_EQ(image.FrameCount(), kFrames);
  EXPECT_EQ(image.frameTime, "40");
  EXPECT_EQ(image.columns, kWidth);
  EXPECT_EQ(image.rows, kHeight);
  ASSERT_TRUE(image.pixelMap);
  // A movie frame is shown through a 256-wide window.
  EXPECT_EQ(image.pixelMap->WindowWidth(), 256);
  // The pixel map holds the frame's own pixels, blue, green, red as pictures are held.
  auto expectFrame = [&](int n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(image.frameIndex, n);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const std::uint8_t* want =
            oracle.data() + frameBytes * n + (std::size_t(y) * kWidth + x) * 3;
        // PixelAt packs blue in the low byte and red in the high one: RGB (1, 2, 3) must read 3 +
        // 2 * 256 + 1 * 65536 = 66051.
        wrong += image.pixelMap->PixelAt(x, y) != want[2] + want[1] * 256 + want[0] * 65536;
      }
    EXPECT_EQ(wrong, 0);
  };
  expectFrame(7);
  image.NextFrame();
  expectFrame(8);
  image.LastFrame();
  expectFrame(kFrames - 1);
  // Paging past the last frame leaves the image where it was.
  image.NextFrame();  // stays on the last
  expectFrame(kFrames - 1);
  image.FirstFrame();
  expectFrame(0);
  image.GoToFrame(15);
  expectFrame(15);

  TDibAvi none;
  // A missing file gives -1, no pixel map, and an error that names the file.
  EXPECT_EQ(none.Load((dir / "nothing.avi").string(), 0, true), -1);
  EXPECT_FALSE(none.pixelMap);
  EXPECT_NE(none.LastError().find("nothing.avi"), std::string::npos);
}

// ---- writing ----

struct Probe {
  // Fields stay zero or empty when ffprobe's output cannot be parsed.
  int width = 0, height = 0, frames = 0;
  std::string rate, codec;
};

Probe FfprobeMovie(const fs::path& movie) {
  // -count_frames makes ffprobe decode the stream so nb_read_frames is a real count; csv=p=0
  // prints bare comma-separated values.
  const auto r = test::Run(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
      "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 " +
      Quote(movie.string()));
  Probe p;
  char codec[64] = {}, rate[64] = {};
  // The codec and rate are stored only when all five fields were parsed; otherwise the checks
  // compare against zeros and empty strings.
  if (std::sscanf(r.out.c_str(), "%63[^,],%d,%d,%63[^,],%d", codec, &p.width, &p.height, rate,
                  &p.frames) == 5) {
    p.codec = codec;
    p.rate = rate;
  }
  return p;
}

// Writes through every codec MovieCodecs() lists, checking each file with ffprobe and with
// MovieReader.
TEST(MovieWriter, WrittenMoviesReadBackInFfprobe) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  test::TempDir dir;
  // 66 wide: coded 64 wide, the frames handed in stay 66 wide.
  constexpr int W = 66, H = 40, kCount = 12;
  // One RGB buffer of 66 * 40 * 3 = 7920 bytes, refilled for each frame.
  std::vector<std::uint8_t> pixels(std::size_t(W) * H * 3);
  for (const MovieCodecEntry& entry : MovieCodecs()) {
    SCOPED_TRACE(entry.name);
    // Every listed codec must be available.
    ASSERT_TRUE(MovieCodecAvailable(entry.codec));
    const fs::path out = dir / (std::string("out.") + entry.extension);
    MovieWriter writer;
    MovieCodecChoice choice;
    choice.codec = entry.codec;
    ASSERT_EQ(writer.Open(out.string(), W, H, 12, choice), 0) << writer.Error();
    for (int i = 0; i < kCount; ++i) {
      // The pattern k * 7 + i * 20 wraps at 256 through the uint8_t cast and shifts with each
      // frame, so no two frames are equal.
      for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = std::uint8_t(k * 7 + i * 20);
      ASSERT_EQ(writer.AddFrame(pixels.data(), PixelOrder::kRgb), 0) << writer.Error();
    }
    ASSERT_EQ(writer.Close(), 0) << writer.Error();
    EXPECT_EQ(writer.FramesWritten(), kCount);
    const Probe p = FfprobeMovie(out);
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.height, H);
    EXPECT_EQ(p.frames, kCount);
    // 12 frames a second reads back as "12/1", and the reader's frame time is 1000 / 12 = 83.33,
    // truncated to 83.
    EXPECT_EQ(p.rate, "12/1");
    // And our own reader agrees.
    MovieReader reader;
    ASSERT_EQ(reader.Open(out.string()), 0) << reader.Error();
    EXPECT_EQ(reader.FrameCount(), kCount);
    EXPECT_EQ(reader.FrameTimeMs(), 83);
  }
}

// Uses only MovieWriter, so no ffmpeg program is needed and there is no skip.
TEST(MovieWriter, CancelAndFailuresLeaveNoFile) {
  test::TempDir dir;
  std::vector<std::uint8_t> pixels(32 * 32 * 3, 128);
  const fs::path out = dir / "cancelled.avi";
  {
    MovieWriter writer;
    ASSERT_EQ(writer.Open(out.string(), 32, 32, 25, {}), 0) << writer.Error();
    ASSERT_EQ(writer.AddFrame(pixels.data(), PixelOrder::kRgb), 0);
    // The file exists once a frame has been added; Cancel must then delete it.
    EXPECT_TRUE(fs::exists(out));
    writer.Cancel();
    EXPECT_FALSE(fs::exists(out));
  }
  {  // Dropped unfinished: removed as well.
    MovieWriter writer;
    ASSERT_EQ(writer.Open(out.string(), 32, 32, 25, {}), 0);
  }
  EXPECT_FALSE(fs::exists(out));
  MovieWriter writer;
  // A missing directory fails with kCreateFailed and an error naming the file.
  EXPECT_EQ(writer.Open((dir / "no" / "such" / "dir.avi").string(), 32, 32, 25, {}),
            MovieWriter::kCreateFailed);
  EXPECT_NE(writer.Error().find("dir.avi"), std::string::npos);
  // A zero width is refused in the same way; `out` was already removed above, so no file may
  // appear.
  EXPECT_EQ(writer.Open(out.string(), 0, 32, 25, {}), MovieWriter::kCreateFailed);
  EXPECT_FALSE(fs::exists(out));
}

// A multi-frame DICOM image adds each of its frames with its own default window; an image
// of another size is refused.
TEST(DibAvi, WriterTakesEveryFrameOfAMultiFrameImage) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  test::TempDir dir;
  // The same name WriteImages gets through three.file.
  const fs::path dcm = dir / "three.dcm";
  // Three 16-bit frames of very different ranges and no window of their own.
  test::ImageSpec three;
  three.file = "three.dcm";
  three.rows = 24;
  three.columns = 32;
  three.frames = 3;
  three.bits = 16;
  three.pixels = "scaled:1,10,40";
  ASSERT_TRUE(test::WriteImages(dir.path(), {three}));

  TDibDcm image;
  ASSERT_EQ(image.Load(dcm.string(), 0, true), 0) << image.LastError();
  ASSERT_EQ(image.frameCount, 3);
  const fs::path out = dir / "three.mkv";
  TDibAvi writer;
  MovieCodecChoice lossless;
  lossless.codec = MovieCodecChoice::kFfv1;
  // Lossless ffv1 lets the frames read back be compared exactly with what the image displays.
  ASSERT_EQ(writer.OpenWriter(out.string(), 32, 10, 24, lossless), 0) << writer.WriterError();
  TDibAvi other;
  ASSERT_EQ(other.OpenWriter((dir / "o.avi").string(), 40, 10, 24), 0);
  // An image whose size differs from the writer's width (32 against 40) is refused with -2.
  EXPECT_EQ(other.AddFrame(image), -2);
  other.CancelWriter();
  TDibBase empty;
  // An image with nothing loaded gives -1 and adds no frame.
  EXPECT_EQ(writer.AddFrame(empty), -1);
  // A single AddFrame call adds all three frames of the image, as WrittenFrames shows.
  ASSERT_EQ(writer.AddFrame(image), 0) << writer.WriterError();
  EXPECT_EQ(writer.WrittenFrames(), 3);
  ASSERT_EQ(writer.CloseWriter(), 0);

  MovieReader reader;
  ASSERT_EQ(reader.Open(out.string()), 0) << reader.Error();
  ASSERT_EQ(reader.FrameCount(), 3);
  std::vector<std::uint8_t> frame;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Each frame is loaded separately so that its own default window is used.
    TDibDcm one;
    ASSERT_EQ(one.Load(dcm.string(), i, true), 0);
    // Read back as blue, green, red, the order DisplayColorAt fills.
    ASSERT_EQ(reader.ReadFrame(i, frame, PixelOrder::kBgr), 0);
    int wrong = 0, brightest = 0;
    std::uint8_t bgr[3];
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        one.pixelMap->DisplayColorAt(bgr, x, y, one.sourceKind);
        const std::uint8_t* got = frame.data() + (std::size_t(y) * 32 + x) * 3;
        wrong += got[0] != bgr[0] || got[1] != bgr[1] || got[2] != bgr[2];
        // The green channel stands in for brightness; above 240 in every frame shows that each
        // frame's window covers its own range.
        brightest = std::max<int>(brightest, got[1]);
      }
    EXPECT_EQ(wrong, 0);
    // Each frame spans the grey scale through its own window.
    EXPECT_GT(brightest, 240);
  }
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

// Each bare stream is wrapped into DICOM under its transfer syntax; the frames must equal ffmpeg's
// decoding of the bare stream.
TEST(DicomVideo, FramesEqualFfmpegDecodingOfTheStream) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  test::TempDir dir;
  const struct {
    const char* stream;
    const char* codec;
    const char* syntax;
  } cases[] = {
      {"v.h264", "-c:v libx264 -pix_fmt yuv420p -g 10 -bf 2 -f h264", "1.2.840.10008.1.2.4.102"},
      {"v.m2v", "-c:v mpeg2video -g 12 -bf 2 -f mpeg2video", "1.2.840.10008.1.2.4.100"},
      {"v.hevc", "-c:v libx265 -pix_fmt yuv420p -x265-params log-level=none -f hevc",
       "1.2.840.10008.1.2.4.107"},
  };
  const std::size_t frameBytes = std::size_t(kWidth) * kHeight * 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    // The HEVC case is skipped when this ffmpeg has no libx265 encoder.
    if (std::string(c.stream) == "v.hevc" &&
        test::Run("ffmpeg -hide_banner -encoders | grep -q libx265").status != 0)
      continue;
    // The codec options end with "-f" of a bare stream format, so the file holds no container.
    const fs::path stream = MakeMovie(dir, c.stream, c.codec);
    const std::vector<std::uint8_t> oracle = OracleFrames(dir, stream);
    ASSERT_EQ(oracle.size(), frameBytes * kFrames);
    const fs::path dcm =
        test::MakeDicomVideo(dir.path(), std::string(c.stream) + ".dcm", stream, c.syntax);
    EXPECT_TRUE(IsDicomVideo(dcm.string()));
    TDibAvi image;
    // Opened at the last frame; the loop below then pages back to the first and to the middle.
    ASSERT_EQ(image.Load(dcm.string(), kFrames - 1, true), 0) << image.LastError();
    EXPECT_EQ(image.frameCount, kFrames);
    EXPECT_EQ(image.frameTime, "40");
    // Patient name and modality come from the header MakeDicomVideo writes.
    EXPECT_EQ(image.patientName, "Video^Vera");
    EXPECT_EQ(image.modality, "XC");
    for (int n : {kFrames - 1, 0, kFrames / 2}) {
      SCOPED_TRACE(n);
      image.GoToFrame(n);
      int wrong = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const std::uint8_t* want =
              oracle.data() + frameBytes * n + (std::size_t(y) * kWidth + x) * 3;
          // Same packing as PixelAt above: blue low, green middle, red high.
          wrong += image.pixelMap->PixelAt(x, y) != want[2] + want[1] * 256 + want[0] * 65536;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(DicomVideo, DamagedVideoFailsClearly) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  test::TempDir dir;
  const fs::path stream = MakeMovie(dir, "v.h264", "-c:v libx264 -g 10 -f h264");
  // An unharmed video is built first; both damaged files are derived from it.
  const fs::path dcm = test::MakeDicomVideo(dir.path(), "v.dcm", stream, "1.2.840.10008.1.2.4.102");
  const auto bytes = test::ReadBytes(dcm);
  // Cut inside the fragments; the stream scrambled after its parameter sets; not a
  // video syntax at all.
  test::WriteBytes(dir / "cut.dcm", {bytes.begin(), bytes.end() - 500});
  std::vector<std::uint8_t> scrambled = test::ReadBytes(stream);
  // Flips every 13th byte from a quarter of the way in; the stream's first quarter stays intact.
  for (std::size_t i = scrambled.size() / 4; i < scrambled.size(); i += 13) scrambled[i] ^= 0xA5;
  test::WriteBytes(dir / "scrambled.h264", scrambled);
  test::MakeDicomVideo(dir.path(), "scrambled.dcm", dir / "scrambled.h264",
                       "1.2.840.10008.1.2.4.102");
  // Empty when pydicom's test data is absent; that case is skipped.
  const fs::path mr = test::PydicomFile("MR_small.dcm");
  for (const fs::path& p : {dir / "cut.dcm", dir / "scrambled.dcm", mr}) {
    if (p.empty()) continue;
    SCOPED_TRACE(p.string());
    TDibAvi image;
    const int r = image.Load(p.string(), 0, true);
    // A failed Load must leave no pixel map and name the file; one that succeeds must survive
    // paging through every frame.
    if (r != 0) {
      EXPECT_FALSE(image.pixelMap);
      EXPECT_NE(image.LastError().find(p.string()), std::string::npos) << image.LastError();
      continue;
    }
    for (int n = image.frameCount - 1; n >= 0; --n) image.GoToFrame(n);
  }
  TDibAvi mrImage;
  if (!mr.empty()) {
    EXPECT_FALSE(IsDicomVideo(mr.string()));
    // A DICOM image that holds no video is refused with -1 and "not a video".
    EXPECT_EQ(mrImage.Load(mr.string(), 0, true), -1);
    EXPECT_NE(mrImage.LastError().find("not a video"), std::string::npos) << mrImage.LastError();
  }
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

// `lumora-tool frame` writes the frames of movies and DICOM video as ffmpeg decodes them.
TEST(MovieTool, FrameWritesRgbFrames) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  test::TempDir dir;
  const fs::path mp4 = MakeMovie(dir, "m.mp4", "-c:v libx264 -pix_fmt yuv420p -g 10 -bf 2");
  const fs::path stream = MakeMovie(dir, "s.h264", "-c:v libx264 -pix_fmt yuv420p -f h264");
  const fs::path dcm = test::MakeDicomVideo(dir.path(), "s.dcm", stream, "1.2.840.10008.1.2.4.102");
  const std::size_t frameBytes = std::size_t(kWidth) * kHeight * 3;
  // The MP4 is compared with ffmpeg's decoding of itself; the DICOM video with ffmpeg's decoding
  // of the bare stream inside it.
  for (const auto& [file, oracleOf] : {std::pair{mp4, mp4}, std::pair{dcm, stream}}) {
    SCOPED_TRACE(file.string());
    const auto oracle = OracleFrames(dir, oracleOf);
    const fs::path all = dir / "all.raw", one = dir / "one.raw";
    auto r = test::Run(Quote(test::ToolPath()) + " frame " + Quote(file.string()) +
                       " --frame all --raw " + Quote(all.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    // "--frame all" writes every frame one after the other, exactly as ffmpeg decodes them.
    EXPECT_EQ(test::ReadBytes(all), oracle);
    r = test::Run(Quote(test::ToolPath()) + " frame " + Quote(file.string()) +
                  " --frame 17 --raw " + Quote(one.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto bytes = test::ReadBytes(one);
    // A single frame is one frame's bytes, equal to that frame's slice of the oracle.
    EXPECT_TRUE(bytes.size() == frameBytes &&
                std::equal(bytes.begin(), bytes.end(), oracle.begin() + frameBytes * 17));
    r = test::Run(Quote(test::ToolPath()) + " frame " + Quote(file.string()) +
                  " --frame 30 --raw " + Quote(one.string()));
    // Frame 30 lies past the last (0 to 29): exit status 2 and an "out of range" message.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("out of range"), std::string::npos) << r.err;
  }
}

// FFmpeg lives in a module that only a movie loads: `dump` starts without it, `frame` of a
// movie opens it, and a copy of lumora-tool without its modules still dumps while a movie
// then fails naming the module.
TEST(MovieTool, TheMovieModuleLoadsOnlyForMovies) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  const fs::path ct = test::PydicomFile("CT_small.dcm");
  if (ct.empty()) GTEST_SKIP() << "pydicom missing";
  test::TempDir dir;
  const fs::path movie = MakeMovie(dir, "m.avi", "-c:v mjpeg", 3);
  const std::string raw = Quote((dir / "out.raw").string());
  // The loader's trace of the libraries a run opened goes to stderr.
  auto traced = [](const std::string& tool, const std::string& args) {
    // LD_DEBUG=files makes the dynamic loader print each library it opens to stderr.
    return test::Run("LD_DEBUG=files " + Quote(tool) + " " + args);
  };
  auto r = traced(test::ToolPath(), "dump " + Quote(ct.string()));
  ASSERT_EQ(r.status, 0);
  // A dump must not open the FFmpeg libraries or the movie module.
  EXPECT_EQ(r.err.find("libavcodec"), std::string::npos);
  EXPECT_EQ(r.err.find("liblumora-movie.so"), std::string::npos);
  r = traced(test::ToolPath(), "frame " + Quote(movie.string()) + " --raw " + raw);
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("liblumora-movie.so"), std::string::npos);
  EXPECT_NE(r.err.find("libavcodec"), std::string::npos);

  // A copy of the tool in a fresh directory, with none of its modules there.
  const fs::path alone = dir / "alone" / "lumora-tool";
  fs::create_directories(alone.parent_path());
  fs::copy_file(test::ToolPath(), alone);
  r = test::Run(Quote(alone.string()) + " dump " + Quote(ct.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  r = test::Run(Quote(alone.string()) + " frame " + Quote(movie.string()) + " --raw " + raw);
  // Without the module a movie fails with status 2 and a message naming the module, while dump
  // still works.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("liblumora-movie.so"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

// A series of single images and a movie saved as one movie: frames in order, the odd-sized
// image left out; nothing to write leaves no file.
TEST(SaveMovie, WritesImagesInOrder) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  test::TempDir dir;
  // Five frames at 64x48; the odd movie is two frames at 32x32.
  const fs::path clip = MakeMovie(dir, "clip.avi", "-c:v rawvideo -pix_fmt bgr24", 5);
  const fs::path odd = MakeMovie(dir, "odd.avi", "-c:v rawvideo -pix_fmt bgr24", 2, "32x32");
  TDibAvi movie, single, other;
  ASSERT_EQ(movie.Load(clip.string(), 0, true), 0);
  ASSERT_EQ(single.Load(clip.string(), 4, true), 0);
  // Makes this object count as one image: frame 4 of the clip.
  single.frameCount = 1;  // stands for a single image of the same size
  ASSERT_EQ(other.Load(odd.string(), 0, true), 0);
  MovieCodecChoice lossless;
  lossless.codec = MovieCodecChoice::kFfv1;
  const fs::path out = dir / "saved.mkv";
  int written = 0;
  // In the order given: the single image, the odd one (left out as 32x32), then the movie's 5
  // frames, so 1 + 5 = 6 frames are written; an empty string means success.
  EXPECT_EQ(SaveMovie(out.string(), {&single, &other, &movie}, 5, lossless, &written), "");
  EXPECT_EQ(written, 6);
  MovieReader back;
  ASSERT_EQ(back.Open(out.string()), 0) << back.Error();
  EXPECT_EQ(back.FrameCount(), 6);
  // Five frames a second gives 1000 / 5 = 200 ms.
  EXPECT_EQ(back.FrameTimeMs(), 200);
  std::vector<std::uint8_t> got, want;
  MovieReader source;
  ASSERT_EQ(source.Open(clip.string()), 0);
  // Saved frame 0 is the single image (clip frame 4), saved frame 1 the movie's first, saved frame
  // 5 the movie's last (clip frame 4).
  for (auto [n, from] : {std::pair{0, 4}, std::pair{1, 0}, std::pair{5, 4}}) {
    ASSERT_EQ(back.ReadFrame(n, got), 0);
    ASSERT_EQ(source.ReadFrame(from, want), 0);
    // Displayed through the pictures' window 256/127: within a step of the source.
    int far = 0;
    for (std::size_t i = 0; i < got.size(); ++i) far += std::abs(got[i] - want[i]) > 1;
    EXPECT_EQ(far, 0) << "frame " << n;
  }
  TDibBase empty;
  // With nothing to write SaveMovie returns an error text and creates no file.
  EXPECT_NE(SaveMovie((dir / "none.avi").string(), {&empty}, 5, {}), "");
  EXPECT_FALSE(fs::exists(dir / "none.avi"));
}

}  // namespace
}  // namespace lumora
