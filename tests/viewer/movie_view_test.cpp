// Movies in the viewer on the offscreen platform: a movie and a DICOM video loaded with the
// other files, shown as multi-frame images, paged, played in cine at their frame time, and
// "Film mentése" writing the active movie as a file that loads back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QToolButton>
#include <filesystem>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "dicom/MovieFile.h"
#include "image/DibAvi.h"
#include "support/TestSupport.h"
#include "viewer/catalogue/DM.h"
#include "viewer/catalogue/DetectFileKind.h"
#include "viewer/catalogue/LoadRefusal.h"
#include "viewer/dialogs/CineControlForm.h"
#include "viewer/dialogs/MovieCodecForm.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/MainForm.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

fs::path MakeMovie(const fs::path& dir, const std::string& name, int frames) {
  const fs::path out = dir / name;
  const auto r = test::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v " +
                           std::to_string(frames) + " -c:v mjpeg " + test::Quote(out.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  return out;
}

class MovieViewTest : public test::ViewerWindowTest {};

TEST(MovieFileKind, MovieExtensionsAreMovies) {
  for (const char* name : {"a.avi", "a.MPG", "a.mpeg", "a.mp4", "a.MOV", "a.mkv", "a.m4v"})
    EXPECT_EQ(DetectFileKind(name), kFileMovie) << name;
}

TEST_F(MovieViewTest, MovieLoadsPagesPlaysAndSavesBack) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  SetInterfaceLanguage(kLanguageHungarian);
  const fs::path movie = MakeMovie(images_.path(), "clip.avi", 12);
  test::WriteBytes(images_.path() / "broken.mp4", {0, 0, 0, 0x18, 'f', 't', 'y', 'p'});
  TMainForm& form = OpenWindow({movie.string(), (images_.path() / "broken.mp4").string()}, {},
                               TImageForm::kMosaicTab, kFirst);
  // A movie that cannot be read is listed with the reader's reason.
  ASSERT_EQ(form.RefusedFiles().size(), 1u);
  const std::string reason = RefusalText(form.RefusedFiles()[0].why);
  EXPECT_NE(reason.find("a mozgókép nem olvasható: "), std::string::npos) << reason;
  TDibBase* image = form.ActiveImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->sourceKind, kFileMovie);
  EXPECT_EQ(image->frameCount, 12);
  EXPECT_EQ(image->frameTime, "40");
  ASSERT_TRUE(form.FrameGroupShown());

  // Paging moves through the frames as through those of a multi-frame image.
  const int before = image->pixelMap->PixelAt(32, 24);
  image->GoToFrame(6);
  EXPECT_EQ(image->frameIndex, 6);
  image->FirstFrame();
  EXPECT_EQ(image->frameIndex, 0);
  EXPECT_EQ(image->pixelMap->PixelAt(32, 24), before);

  // Cine renders every frame and plays at the movie's frame time.
  TCineControlForm& cine = *form.Cine();
  form.MovieButton()->click();
  ASSERT_TRUE(cine.Running());
  EXPECT_EQ(cine.FrameCount(), 12);
  EXPECT_EQ(cine.Timer().interval(), 40);
  form.MovieButton()->click();

  // "Film mentése" of the active image writes a movie that loads back.
  const fs::path out = images_.path() / "saved.avi";
  MovieCodecChoice choice;
  choice.codec = MovieCodecChoice::kMjpeg;
  EXPECT_EQ(form.SaveMovieTo(out.string(), 25, choice), "");
  TDibAvi back;
  ASSERT_EQ(back.Load(out.string(), 0, true), 0) << back.LastError();
  EXPECT_EQ(back.frameCount, 12);
  EXPECT_EQ(back.columns, 64);
}

TEST_F(MovieViewTest, CodecDialogOffersTheDefaults) {
  TMovieCodecForm dialog(25);
  const MovieCodecChoice c = dialog.Choice();
  EXPECT_EQ(dialog.FramesPerSecond(), 25);
  EXPECT_EQ(c.keyFrameEvery, 25);
  EXPECT_EQ(c.bytesPerSecond, 153600);
  EXPECT_EQ(c.quality, 5000);
  auto* codec = dialog.findChild<QComboBox*>("Codec");
  ASSERT_TRUE(codec);
  EXPECT_EQ(codec->count(), int(MovieCodecs().size()));
}

}  // namespace
}  // namespace lumora
