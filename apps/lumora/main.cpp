// lumora: the viewer. Arguments: nothing, a folder to load, or "root" (every file below
// the program's folder), then an optional fallback caption. With --screenshot OUT.png it
// starts, loads, paints, saves the main window as a PNG and ends; this also works on the
// offscreen platform, with no display. --timing writes to stderr when the first image was
// painted and when loading ended, counted from the start of the process, and the peak of
// its resident memory; --page-all then pages through every image of the tab shown, painting
// each, and says how long that took.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPixmap>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dicom/CodecVersions.h"
#include "dicom/MovieFile.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "platform/Version.h"
#include "viewer/catalogue/DM.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/LocalChannels.h"
#include "viewer/window/MainForm.h"
#include "views/PresentationState.h"

Q_LOGGING_CATEGORY(lumoraLog, "lumora")

namespace {

// Notes the first paint of a cell that shows an image.
class FirstImagePaint : public QObject {
 public:
  FirstImagePaint(const lumora::TImageForm& form, const QElapsedTimer& clock)
      : form_(form), clock_(clock) {}
  qint64 At() const { return at_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (at_ < 0 && event->type() == QEvent::Paint) {
      if (auto* box = qobject_cast<lumora::TCellBox*>(watched)) {
        const int index = box->Page() == lumora::TImageForm::kSingleTab
                              ? form_.ActiveIndex()
                              : form_.FirstShown() + box->Tag();
        if (index < form_.ImageCountShown()) at_ = clock_.elapsed();
      }
    }
    return false;
  }

 private:
  const lumora::TImageForm& form_;
  const QElapsedTimer& clock_;
  qint64 at_ = -1;
};

long long MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The viewer keeps the pixels of every loaded image: a disc of a few hundred slices is
// hundreds of megabytes touched for the first time while it loads, and with 4 KB pages
// mapping that memory costs as much as decoding the images. The C library backs its heap
// with transparent huge pages when asked through GLIBC_TUNABLES, which is read only when a
// process starts, so the viewer starts itself once more with the option set. Images of
// up to 32 MB are kept on that heap too (by default anything above 128 KB gets a mapping
// of its own, too small for huge pages). Nothing else changes; when the option is already
// there or the program cannot be re-run, it goes on.
void RestartWithHugePages(char** argv) {
  constexpr const char* kOption = "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432";
  const char* current = std::getenv("GLIBC_TUNABLES");
  if (current && std::strstr(current, "glibc.malloc.hugetlb")) return;
  const std::string value = current && *current ? std::string(current) + ":" + kOption : kOption;
  if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Still here: the option stays in the environment so that a second attempt is never made.
}

constexpr const char* kUsage =
    "usage: lumora [--screenshot OUT.png] [--timing [--page-all]] [--tab N] [--disc DIR] "
    "[FOLDER|root] [CAPTION]\n"
    "       lumora [--screenshot OUT.png] [--timing] FILE...   (a DICOMDIR opens its disc)\n"
    "       lumora --version | --help\n";

// --version: the viewer's version, the libraries it runs on, and the volume module it would
// load (a module of its own, with VTK inside, loaded only when the 3-D views ask for it).
int PrintVersion() {
  std::vector<lumora::LibraryVersion> libraries = {{"Qt", qVersion()}};
  for (lumora::LibraryVersion& l : lumora::CodecLibraryVersions())
    libraries.push_back(std::move(l));
  for (lumora::LibraryVersion& l : lumora::MovieLibraryVersions())
    libraries.push_back(std::move(l));
  std::string text = lumora::VersionText("lumora", libraries);
  const auto module = lumora::FindProgramFile(lumora::ProgramPart::kModule, "libviv5.so");
  std::error_code ec;
  text += "  volume module " +
          (std::filesystem::exists(module, ec) ? module.string() : std::string("not found")) + "\n";
  std::fputs(text.c_str(), stdout);
  return 0;
}

// SIGTERM and SIGINT end the viewer as closing its window does, so its sockets and its
// private temporary folder go with it: the handler only writes the signal's number into a
// socket pair, whose other end the event loop watches.
int g_signalPipe[2] = {-1, -1};

void OnEndSignal(int signo) {
  const int saved = errno;
  const char byte = char(signo);
  [[maybe_unused]] const ssize_t n = write(g_signalPipe[0], &byte, 1);
  errno = saved;
}

// Calls `end` on the event loop's turn after SIGTERM or SIGINT while `owner` lives; false
// when the signals keep their default (the process then ends at once).
template <typename End>
bool EndOnSignals(QObject* owner, End end) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return false;
  fcntl(g_signalPipe[0], F_SETFL, O_NONBLOCK);
  auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [end] {
    char byte = 0;
    while (read(g_signalPipe[1], &byte, 1) == 1) {
    }
    end();
  });
  fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace

namespace {
// A screenshot run has no one to answer questions: of a disc with several studies it
// loads the current one, as "No" would.
class UnattendedMainForm : public lumora::TMainForm {
 public:
  using TMainForm::TMainForm;
  bool AskLoadAllStudies() override { return false; }
};
}  // namespace

int main(int argc, char** argv) {
  // Questions about the program itself are answered before anything starts.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) return PrintVersion();
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // --timing counts from the first start, before the restart below.
  if (!std::getenv("LUMORA_STARTED_MS"))
    setenv("LUMORA_STARTED_MS", std::to_string(MonotonicMs()).c_str(), 1);
  RestartWithHugePages(argv);
  std::vector<std::string> args;
  std::string screenshot;
  // --tab N shows tab N after start-up (4: the study browser); --disc DIR looks for the
  // disc's DICOMDIR in DIR instead of the medium holding the program.
  std::string tab, disc;
  bool timing = false, pageAll = false;
  QElapsedTimer clock;
  clock.start();
  const char* started = std::getenv("LUMORA_STARTED_MS");
  const qint64 restartCost = started ? std::max(0LL, MonotonicMs() - std::atoll(started)) : 0;
  unsetenv("LUMORA_STARTED_MS");
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--screenshot") {
      if (i + 1 >= argc) {
        std::fputs(kUsage, stderr);
        return 1;
      }
      screenshot = argv[++i];
    } else if (a == "--timing") {
      timing = true;
    } else if (a == "--page-all") {
      pageAll = true;
    } else if ((a == "--tab" || a == "--disc") && i + 1 < argc) {
      (a == "--tab" ? tab : disc) = argv[++i];
    } else {
      args.push_back(a);
    }
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("LumoraLite");
  lumora::SetDebugSink([](std::string_view line) {
    qCDebug(lumoraLog).noquote() << QString::fromUtf8(line.data(), qsizetype(line.size()));
  });

  // Images show their own shutters and annotations, and states reach the images.
  lumora::InstallPresentationReaders();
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
    if (!handed.isEmpty() && QFileInfo(handed[0]).isFile()) {
      for (QString& h : handed) h = QFileInfo(h).absoluteFilePath();  // files from the desktop
    } else if (!handed.isEmpty() && handed[0] != "root") {
      handed[0] = QFileInfo(handed[0]).absoluteFilePath();
    }
    if (instance->HandOver(handed)) return 0;
  }

  auto dm = std::make_unique<lumora::TDM>();
  std::unique_ptr<lumora::TMainForm> form;
  if (screenshot.empty()) {
    form = std::make_unique<lumora::TMainForm>(*dm);
  } else {
    form = std::make_unique<UnattendedMainForm>(*dm);
  }
  if (!disc.empty())
    form->SetMediumRoot(QFileInfo(QString::fromStdString(disc)).absoluteFilePath().toStdString());
  // A signal closes the window (which stops a load and removes the temporary folder) and
  // ends the event loop; the channels are closed on the way out, removing their sockets.
  {
    lumora::TMainForm* f = form.get();
    if (!EndOnSignals(f, [f] {
          f->close();
          QApplication::quit();
        }))
      lumora::DebugLog("SIGTERM and SIGINT keep their default");
  }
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
  FirstImagePaint firstPaint(*form, clock);
  if (timing) app.installEventFilter(&firstPaint);
  form->show();
  QApplication::processEvents();  // lay the window out so new images fit their cells
  form->StartUp(args, splash.get());
  if (!tab.empty()) form->ImagePages()->setCurrentIndex(QString::fromStdString(tab).toInt());
  if (timing) {
    const qint64 loaded = clock.elapsed();
    QApplication::processEvents();
    if (firstPaint.At() < 0) {
      std::fputs("first image painted: never\n", stderr);
    } else {
      std::fprintf(stderr, "first image painted: %lld ms\n",
                   static_cast<long long>(firstPaint.At() + restartCost));
    }
    std::fprintf(stderr, "loading ended: %lld ms\n", static_cast<long long>(loaded + restartCost));
    app.removeEventFilter(&firstPaint);
    if (pageAll) {
      // One image after the other, each painted before the next is asked for.
      const int n = form->ImageCountShown();
      QElapsedTimer paging;
      paging.start();
      form->Navigate(lumora::kFirst);
      QApplication::processEvents();
      for (int i = 1; i < n; ++i) {
        form->Navigate(lumora::kNext);
        QApplication::processEvents();
      }
      std::fprintf(stderr, "paged %d images: %lld ms\n", n,
                   static_cast<long long>(paging.elapsed()));
    }
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
      std::fprintf(stderr, "peak resident memory: %ld MB\n", usage.ru_maxrss / 1024);
  }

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
