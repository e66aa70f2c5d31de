// lumora-tool render: loads an image as the viewer does and paints one cell of the given
// size (default: the image's own size at zoom 1), with rulers unless told otherwise; on
// request turned and mirrored as the viewer's commands do it, and with the captions.
#include <QGuiApplication>
#include <QImage>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apps/lumora-tool/RenderCommand.h"
#include "image/Captions.h"
#include "image/DibDcm.h"

namespace lumora::tool {

namespace {

constexpr const char* kUsage =
    "usage: lumora-tool render FILE [--frame N] [--size WxH] [--window W,C] [--no-rulers]\n"
    "                          [--rotate cw|ccw]... [--flip h|v]... [--captions] [--out PNG]\n";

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

bool ParsePair(const std::string& s, char sep, long& a, long& b) {
  const std::size_t at = s.find(sep);
  return at != std::string::npos && ParseInt(s.substr(0, at), a) && ParseInt(s.substr(at + 1), b);
}

}  // namespace

int Render(const Args& args) {
  std::string file, out;
  long frame = 0, width = 0, height = 0, ww = 0, wc = 0;
  bool haveWindow = false, rulers = true, captions = false;
  std::vector<const Turn*> turns;  // in the order given
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue = a == "--frame" || a == "--size" || a == "--window" || a == "--out" ||
                            a == "--rotate" || a == "--flip";
    if (takesValue && i + 1 >= args.size()) return UsageError(a + " needs a value");
    if (a == "--rotate" || a == "--flip") {
      const std::string& v = args[++i];
      const Turn* turn = nullptr;
      for (const Turn& t : kTurns)
        if (a == t.option && v == t.value) turn = &t;
      if (!turn) return UsageError("bad value " + v + " for " + a);
      turns.push_back(turn);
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
    } else if (a == "--out") {
      out = args[++i];
    } else if (a == "--no-rulers") {
      rulers = false;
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

  TDibDcm image;
  const int r = image.Load(file, int(frame), true);
  if (!image.pixelMap) {
    if (!image.modality.empty() && image.LastError() == "no pixel data")
      return InputError(file, "a " + image.modality + " object has no pixels");
    return InputError(file, image.LastError().empty() ? "no image" : image.LastError());
  }
  if (r != 0) return InputError(file, image.LastError());
  if (frame >= std::max(image.frameCount, 1))
    return InputError(file, "frame " + std::to_string(frame) + " out of range (" +
                                std::to_string(std::max(image.frameCount, 1)) + " frames)");
  for (const Turn* t : turns) (image.*(t->apply))();
  TPixelMap& map = *image.pixelMap;
  if (haveWindow) {
    map.SetWindowWidth(int(ww));
    map.SetWindowCenter(int(wc));
  }
  if (width == 0) {
    width = map.Width();
    height = map.Height();
  }
  // The viewer's single-image page at zoom 1.
  map.SetRememberedZooms(1.0, 1.0);
  map.SetViewport(int(width), int(height), 2);
  Bitmap24 bitmap{int(width), int(height)};
  map.Render(bitmap, image.sourceKind, rulers);
  if (captions) {
    // Text needs the fonts of a GUI application; no window is ever shown. Qt's notes about
    // the desktop session (no runtime folder) say nothing about the picture.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "lumora-tool render: %s\n", text.toLocal8Bit().constData());
    });
    static int argc = 1;
    static char name[] = "lumora-tool-render";
    static char* argv[] = {name, nullptr};
    const auto app = std::make_unique<QGuiApplication>(argc, argv);
    DrawCaptions(bitmap, image, QGuiApplication::font());
  }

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
