// lumora: the viewer. Arguments: nothing, a folder to load, or "root" (every file below
// the program's folder), then an optional fallback caption. With --screenshot OUT.png it
// starts, loads, paints, saves the main window as a PNG and ends; this also works on the
// offscreen platform, with no display.
#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPixmap>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/DebugLog.h"
#include "viewer/Catalogue.h"
#include "viewer/LocalChannels.h"
#include "viewer/MainForm.h"

Q_LOGGING_CATEGORY(lumoraLog, "lumora")

int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::string screenshot;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--screenshot") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: lumora [--screenshot OUT.png] [FOLDER|root] [CAPTION]\n");
        return 1;
      }
      screenshot = argv[++i];
    } else {
      args.push_back(a);
    }
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("LumoraLite");
  lumora::SetDebugSink([](std::string_view line) {
    qCDebug(lumoraLog).noquote() << QString::fromUtf8(line.data(), qsizetype(line.size()));
  });

  auto splash = std::make_unique<lumora::TStartupForm>();
  splash->show();
  QApplication::processEvents();

  // One viewer per user: a later start hands its arguments to the running one and ends.
  // A screenshot run always works on its own.
  std::unique_ptr<lumora::TSingleInstance> instance;
  if (screenshot.empty()) {
    instance = std::make_unique<lumora::TSingleInstance>(lumora::UserSocketName("lumora-instance"));
    QStringList handed;
    for (const std::string& a : args) handed << QString::fromStdString(a);
    // The running viewer has its own working folder: a relative folder is made absolute.
    if (!handed.isEmpty() && handed[0] != "root") handed[0] = QFileInfo(handed[0]).absoluteFilePath();
    if (instance->HandOver(handed)) return 0;
  }

  auto dm = std::make_unique<lumora::TDM>();
  auto form = std::make_unique<lumora::TMainForm>(*dm);
  std::unique_ptr<lumora::TControlChannel> control;
  if (instance) {
    lumora::TMainForm* f = form.get();
    if (!instance->Listen([f](const QStringList& list) {
          std::vector<std::string> a;
          for (const QString& s : list) a.push_back(s.toStdString());
          f->OpenFromOtherInstance(a);
        }))
      lumora::DebugLog("Single-instance channel not available");
    control = std::make_unique<lumora::TControlChannel>(
        lumora::UserSocketName("lumora-control"),
        [f](const QString& text) { f->PokeNaploSzam(text.toStdString()); });
    if (!control->Listen()) lumora::DebugLog("Control channel not available");
  }
  form->show();
  QApplication::processEvents();  // lay the window out so new images fit their cells
  form->StartUp(args, splash.get());

  if (!screenshot.empty()) {
    QApplication::processEvents();
    const QPixmap shot = form->grab();
    const int status = shot.save(QString::fromStdString(screenshot), "PNG") ? 0 : 2;
    if (status != 0) std::fprintf(stderr, "%s: cannot write the picture\n", screenshot.c_str());
    form->close();
    form.reset();
    return status;
  }
  // Closed while it was loading: there is no window left to wait for.
  if (!form->isVisible()) {
    control.reset();
    instance.reset();
    form.reset();
    return 0;
  }
  const int result = app.exec();
  control.reset();
  instance.reset();
  form.reset();  // the window goes before the catalogue whose images it shows
  return result;
}
