// JPEG pictures (not DICOM): `lumora-tool frame`, `lumora-tool render` and the viewer's image
// object show the samples the JPEG frame decoder gives for the same stream wrapped into DICOM
// by dcmtk's img2dcm, and those agree with dcmtk's own decoding of it (dcmdjpeg).
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/DibBase.h"
#include "image/PixelMap.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::Quote;

constexpr int kWidth = 64, kHeight = 48;

// The RGB samples `lumora-tool frame` writes for `file`.
std::vector<std::uint8_t> FrameOf(const test::TempDir& dir, const fs::path& file) {
  const fs::path raw = dir / (file.filename().string() + ".raw");
  const auto r = test::Run(Quote(test::ToolPath()) + " frame " + Quote(file.string()) + " --raw " +
                           Quote(raw.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  return test::ReadBytes(raw);
}

// Greyscale samples as RGB, as pictures are shown.
std::vector<std::uint8_t> AsRgb(const std::vector<std::uint8_t>& samples) {
  if (samples.size() != std::size_t(kWidth) * kHeight) return samples;
  std::vector<std::uint8_t> rgb;
  for (std::uint8_t v : samples) rgb.insert(rgb.end(), {v, v, v});
  return rgb;
}

int FarApart(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int step) {
  if (a.size() != b.size()) return -1;
  int far = 0;
  for (std::size_t i = 0; i < a.size(); ++i) far += std::abs(a[i] - b[i]) > step;
  return far;
}

TEST(JpegPicture, FrameRenderAndViewerShowTheJpegDecodersSamples) {
  for (const char* peer : {"ffmpeg", "img2dcm", "dcmdjpeg"})
    if (!test::HaveProgram(peer)) GTEST_SKIP() << peer << " missing";
  const struct {
    const char* name;
    const char* options;
  } cases[] = {
      {"colour420.jpg", "-pix_fmt yuvj420p"},  // chroma upsampled in both directions
      {"colour422.jpg", "-pix_fmt yuvj422p"},
      {"grey.jpg", "-pix_fmt gray"},
      {"picture.dcm", "-pix_fmt yuvj420p -f image2 -c:v mjpeg"},  // known by content alone
  };
  test::TempDir dir;
  const std::size_t rgbBytes = std::size_t(kWidth) * kHeight * 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path picture = dir / c.name;
    auto r = test::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48 -frames:v 1 -q:v 5 " +
                       std::string(c.options) + " " + Quote(picture.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path wrapped = dir / (std::string(c.name) + ".wrapped.dcm");
    const fs::path plain = dir / (std::string(c.name) + ".plain.dcm");
    r = test::Run("img2dcm -i JPEG " + Quote(picture.string()) + " " + Quote(wrapped.string()) +
                  " && dcmdjpeg " + Quote(wrapped.string()) + " " + Quote(plain.string()));
    ASSERT_EQ(r.status, 0) << r.err;

    const std::vector<std::uint8_t> got = FrameOf(dir, picture);
    ASSERT_EQ(got.size(), rgbBytes);
    EXPECT_EQ(got, AsRgb(FrameOf(dir, wrapped))) << "not the JPEG frame decoder's samples";
    EXPECT_EQ(FarApart(got, AsRgb(FrameOf(dir, plain)), 1), 0) << "far from dcmtk's decoding";

    // render paints the same picture (through the pictures' window 256/127: within a step).
    const fs::path png = dir / (std::string(c.name) + ".png");
    r = test::Run(Quote(test::ToolPath()) + " render " + Quote(picture.string()) +
                  " --no-rulers --out " + Quote(png.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage shown =
        QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(shown.width(), kWidth);
    ASSERT_EQ(shown.height(), kHeight);
    std::vector<std::uint8_t> painted;
    for (int y = 0; y < kHeight; ++y)
      painted.insert(painted.end(), shown.constScanLine(y), shown.constScanLine(y) + kWidth * 3);
    EXPECT_EQ(FarApart(got, painted, 1), 0) << "render differs from frame";

    // The viewer's image object holds the same samples.
    TDibBase image;
    ASSERT_EQ(image.Load(picture.string(), 0, true), 0);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const std::uint8_t* want = got.data() + (std::size_t(y) * kWidth + x) * 3;
        wrong += image.pixelMap->PixelAt(x, y) != want[2] + want[1] * 256 + want[0] * 65536;
      }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace lumora
