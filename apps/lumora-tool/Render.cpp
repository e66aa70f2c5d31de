// lumora-tool render: loads an image as the viewer does and paints one cell of the given
// size (default: the image's own width at zoom 1, its height in the pixels' proportions), with
// rulers unless told otherwise; on request turned and mirrored as the viewer's commands do it, and
// with the captions. With a presentation state the state's window, rotation, flip, displayed area,
// shutters and graphics come first; without a size the picture is then the displayed area at one
// pixel per image pixel. Gamma, S-curve and palette follow the window as in the viewer.
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apps/lumora-tool/RenderCommand.h"
#include "dicom/JpegPicture.h"
#include "image/Captions.h"
#include "image/DibDcm.h"
#include "views/PresentationState.h"

namespace lumora::tool {

namespace {

constexpr const char* kUsage =
    "usage: lumora-tool render FILE [--frame N] [--size WxH] [--window W,C] [--no-rulers]\n"
    "                          [--rotate cw|ccw]... [--flip h|v]... [--captions] [--pstate PR]\n"
    "                          [--palette gray|rainbow|fiveramp|nih] [--gamma G] [--s-curve]\n"
    "                          [--no-aspect] [--out PNG]\n";

// The display palettes by option value, in the pixel map's index order.
constexpr const char* kPalettes[] = {"gray", "rainbow", "fiveramp", "nih"};

// The viewer's rotations and mirrors ("Forgatás jobbra", "Forgatás balra", "Vizszintes
// tükrözés", "Függőleges tükrözés"), by option and value.
struct Turn {
  const char* option;
  const char* value;
  void (TDibBase::*apply)();
};
constexpr Turn kTurns[] = {
    {"--rotate", "cw", &TDibBase::RotateClockwise},
    {"--rotate", "ccw", &TDibBase::RotateCounterClockwise},
    {"--flip", "h", &TDibBase::FlipHorizontal},
    {"--flip", "v", &TDibBase::FlipVertical},
};

int UsageError(const std::string& why) {
  std::fprintf(stderr, "lumora-tool render: %s\n%s", why.c_str(), kUsage);
  return kExitUsage;
}

int InputError(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", file.c_str(), why.c_str());
  return kExitInput;
}

bool ParseInt(const std::string& s, long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtol(s.c_str(), &end, 10);
  return !s.empty() && !*end && !errno;
}

// Text needs the fonts of a GUI application; no window is ever shown. Qt's notes about the
// desktop session (no runtime folder) say nothing about the picture.
std::unique_ptr<QGuiApplication> MakeGuiApplication() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
      std::fprintf(stderr, "lumora-tool render: %s\n", text.toLocal8Bit().constData());
  });
  static int argc = 1;
  static char name[] = "lumora-tool-render";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

bool ParsePair(const std::string& s, char sep, long& a, long& b) {
  const std::size_t at = s.find(sep);
  return at != std::string::npos && ParseInt(s.substr(0, at), a) && ParseInt(s.substr(at + 1), b);
}

}  // namespace

int Render(const Args& args) {
  std::string file, out, pstate;
  long frame = 0, width = 0, height = 0, ww = 0, wc = 0;
  bool haveWindow = false, rulers = true, captions = false, sCurve = false, aspect = true;
  int palette = -1;                // -1: as loaded
  double gamma = -1;               // -1: as loaded
  std::vector<const Turn*> turns;  // in the order given
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue = a == "--frame" || a == "--size" || a == "--window" || a == "--out" ||
                            a == "--pstate" || a == "--rotate" || a == "--flip" ||
                            a == "--palette" || a == "--gamma";
    if (takesValue && i + 1 >= args.size()) return UsageError(a + " needs a value");
    if (a == "--rotate" || a == "--flip") {
      const std::string& v = args[++i];
      const Turn* turn = nullptr;
      for (const Turn& t : kTurns)
        if (a == t.option && v == t.value) turn = &t;
      if (!turn) return UsageError("bad value " + v + " for " + a);
      turns.push_back(turn);
    } else if (a == "--palette") {
      const std::string& v = args[++i];
      const auto* at = std::find(std::begin(kPalettes), std::end(kPalettes), v);
      if (at == std::end(kPalettes)) return UsageError("bad palette " + v);
      palette = int(at - std::begin(kPalettes));
    } else if (a == "--gamma") {
      char* end = nullptr;
      gamma = std::strtod(args[++i].c_str(), &end);
      if (args[i].empty() || *end || !std::isfinite(gamma) || gamma < 0)
        return UsageError("bad gamma " + args[i]);
    } else if (a == "--s-curve") {
      sCurve = true;
    } else if (a == "--captions") {
      captions = true;
    } else if (a == "--frame") {
      if (!ParseInt(args[++i], frame) || frame < 0 || frame > 0x7FFFFFFF)
        return UsageError("bad frame number " + args[i]);
    } else if (a == "--size") {
      if (!ParsePair(args[++i], 'x', width, height) || width < 1 || height < 1 || width > 16384 ||
          height > 16384)
        return UsageError("bad size " + args[i]);
    } else if (a == "--window") {
      if (!ParsePair(args[++i], ',', ww, wc)) return UsageError("bad window " + args[i]);
      haveWindow = true;
    } else if (a == "--pstate") {
      pstate = args[++i];
    } else if (a == "--out") {
      out = args[++i];
    } else if (a == "--no-rulers") {
      rulers = false;
    } else if (a == "--no-aspect") {
      aspect = false;
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      return UsageError("more than one input file");
    }
  }
  if (file.empty()) return UsageError("FILE is required");
  if (out.empty()) out = std::filesystem::path(file).filename().string() + ".png";

  // The image's own shutters, annotations and curves are drawn like a state's.
  InstallPresentationReaders();
  // A JPEG picture is shown as the viewer shows one; anything else is read as DICOM.
  std::unique_ptr<TDibBase> loaded;
  if (IsJpegPicture(file)) {
    if (frame != 0)
      return InputError(file, "frame " + std::to_string(frame) + " out of range (1 frame)");
    loaded = std::make_unique<TDibBase>();
    if (loaded->Load(file, 0, true) != 0) {
      JpegPicture picture;  // read again only to tell why
      const std::string why = ReadJpegPicture(file, picture);
      return InputError(file, why.empty() ? "cannot load the picture" : why);
    }
  } else {
    auto dicom = std::make_unique<TDibDcm>();
    if (const std::string why = LoadImageFrame(*dicom, file, frame); !why.empty())
      return InputError(file, why);
    loaded = std::move(dicom);
  }
  TDibBase& image = *loaded;
  TDibBase state;
  PresentationStateView stateView;
  if (!pstate.empty()) {
    std::string why;
    if (!LoadPresentationStateFile(pstate, state, why)) return InputError(pstate, why);
    if (!state.referencedInstanceUid.empty() && state.referencedInstanceUid != image.sopInstanceUid)
      return InputError(pstate,
                        "the state references another image (" + state.referencedInstanceUid + ")");
    stateView = PresentationStateOf(state);
    if (width == 0 && stateView.hasDisplayedArea) {
      // The displayed area at one pixel per image pixel, turned as the state turns it.
      width = std::abs(long(stateView.areaBottomRight.x - stateView.areaTopLeft.x));
      height = std::abs(long(stateView.areaBottomRight.y - stateView.areaTopLeft.y));
      if (stateView.rotation == 90 || stateView.rotation == 270) std::swap(width, height);
      // The picture is made in memory at this size; a damaged state must not ask for more
      // than a size given on the command line may.
      if (width > 16384 || height > 16384)
        return InputError(pstate, "the displayed area is larger than 16384 pixels");
    }
  }
  // The graphics of a state need fonts for their labels.
  std::unique_ptr<QGuiApplication> app;
  if (captions || !stateView.graphics.empty()) app = MakeGuiApplication();
  if (!pstate.empty()) {
    const int w = int(width ? width : image.columns), h = int(height ? height : image.rows);
    image.ApplyPresentationState(stateView, w, h, w, h, 2);
    if (!image.pixelMap) return InputError(file, "cannot be reloaded for the presentation state");
    // Applying reloads the first frame; the frame asked for replaces its pixels in place.
    if (frame > 0) image.GoToFrame(int(frame));
  }
  // Pixels drawn square, one picture pixel each, for comparing with programs that draw
  // them so.
  if (!aspect) image.pixelMap->SetAspect(1.0);
  for (const Turn* t : turns) (image.*(t->apply))();
  TPixelMap& map = *image.pixelMap;
  if (haveWindow) {
    map.SetWindowWidth(int(ww));
    map.SetWindowCenter(int(wc));
  }
  // The display curve and palette after the window, as the window dialog sets them.
  if (gamma >= 0) map.SetGamma(gamma);
  if (sCurve) map.SetSCurve(true);
  if (palette >= 0) map.SetPaletteMode(palette);
  if (width == 0) {
    // One picture column a pixel column; rows in the pixels' proportions (a pixel 0.6 mm
    // high and 0.75 mm wide takes 0.8 of a picture row), so a round thing shows round.
    width = map.Width();
    height = std::max(1L, long(std::ceil(map.Height() * map.Aspect() - 1e-6)));
  }
  // The viewer's single-image page at zoom 1, unless the state's displayed area set it.
  if (!stateView.hasDisplayedArea) {
    map.SetRememberedZooms(1.0, 1.0);
    map.SetViewport(int(width), int(height), 2);
  }
  Bitmap24 bitmap{int(width), int(height)};
  map.Render(bitmap, image.sourceKind, rulers);
  image.DrawOverlayPlanes(bitmap);
  image.DrawGraphElements(bitmap);
  if (captions) DrawCaptions(bitmap, image, QGuiApplication::font());

  const QImage view(bitmap.Bytes(), bitmap.Width(), bitmap.Height(), qsizetype(bitmap.Stride()),
                    QImage::Format_BGR888);
  const std::string temp = out + ".partial.png";
  if (!view.save(QString::fromStdString(temp), "PNG")) {
    std::remove(temp.c_str());
    return InputError(out, "cannot write the picture");
  }
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::remove(temp.c_str());
    return InputError(out, "cannot write the picture");
  }
  return kExitOk;
}

}  // namespace lumora::tool
