/*
 * Shows volume renderings in separate helper processes. Start checks that the module and the
 * helper program exist, writes the slice plan into a new POSIX shared-memory object, and launches
 * the helper with the module path and the object's name. Each running view keeps its process,
 * channel name, title and the last 4096 bytes of its error output. When a process ends, Finished
 * removes its view, unlinks the channel and reports the two exit statuses meaning the volume could
 * not be shown. The destructor stops every process still running and unlinks its channel.
 */
#include "viewer/window/VolumeViews.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "image/DibBase.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "views/VolumeHandOver.h"
#include "views/VolumeModuleApi.h"

namespace lumora {

namespace {

// Exit statuses of lumora-volume that say it could not show the volume.
constexpr int kBadChannel = 2, kNoModule = 3;
// The end of the program's error output kept for the user's message.
constexpr qsizetype kReasonBytes = 4096;

std::string ChannelName() {
  static unsigned serial = 0;
  // A counter that rises on every call follows the process id, so each view gets its own name;
  // e.g. the third channel made by process 4321 is /lumora-volume-4321-3.
  return "/lumora-volume-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

std::string Errno(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Creates the shared-memory object `name` holding the header and the plan's values. The
// room is reserved before anything is written, so a full memory file system is a refusal
// rather than a fault while copying.
bool WriteChannel(const std::string& name, const VolumePlan& plan, bool mip, std::string& error) {
  VolumeChannelHeader header{};
  std::memcpy(header.magic, kVolumeChannelMagic, sizeof header.magic);
  header.width = plan.width;
  header.height = plan.height;
  header.count = int(plan.slices.size());
  header.mip = mip ? 1 : 0;
  header.spacingX = plan.spacingX;
  header.spacingY = plan.spacingY;
  header.spacingZ = plan.spacingZ;
  const std::size_t size = header.Size();
  // O_EXCL makes creation fail when the name already exists, and mode 0600 limits access to the
  // user.
  const int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  if (fd < 0) {
    error = Errno("shared memory");
    return false;
  }
  void* data = MAP_FAILED;
  // posix_fallocate returns its error number instead of setting errno, which is why the message
  // below uses reserved itself.
  const int reserved = posix_fallocate(fd, 0, off_t(size));
  if (reserved == 0) data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays usable after the descriptor is closed.
  close(fd);
  if (data == MAP_FAILED) {
    error = reserved != 0 ? "not enough shared memory for " + std::to_string(size >> 20) +
                                " MB: " + std::strerror(reserved)
                          : Errno("shared memory");
    // On failure the name is unlinked, so no empty object remains.
    shm_unlink(name.c_str());
    return false;
  }
  std::memcpy(data, &header, sizeof header);
  auto* values = reinterpret_cast<std::int16_t*>(static_cast<char*>(data) + sizeof header);
  const std::size_t slice = std::size_t(plan.width) * std::size_t(plan.height);
  // Slices follow one another, each holding width × height values; e.g. with 512×512 slices, slice
  // k starts 262144·k values after the header.
  for (std::size_t k = 0; k < plan.slices.size(); ++k) FillVolumeSlice(plan, k, values + slice * k);
  munmap(data, size);
  return true;
}

}  // namespace

struct TVolumeViews::View {
  std::unique_ptr<QProcess> process;
  std::string channel;
  QString title;
  QByteArray errors;  // the end of the program's error output
};

TVolumeViews::TVolumeViews(QObject* parent) : QObject(parent) {}

TVolumeViews::~TVolumeViews() {
  for (const auto& v : views_) {
    // Disconnecting first keeps Finished from running during destruction; each process gets a
    // second to end after terminate, then is killed and waited for another second.
    v->process->disconnect(this);
    v->process->terminate();
    if (!v->process->waitForFinished(1000)) {
      v->process->kill();
      v->process->waitForFinished(1000);
    }
    shm_unlink(v->channel.c_str());
  }
}

bool TVolumeViews::Start(const VolumePlan& plan, bool mip, const std::string& modulePath,
                         std::string& error) {
  const std::string program =
      program_.empty() ? FindProgramFile(ProgramPart::kHelper, "lumora-volume").string() : program_;
  std::error_code ec;
  // Both the module and the helper program must be regular files; a non-empty program_ replaces
  // the search for the helper.
  for (const std::string& part : {modulePath, program})
    if (!std::filesystem::is_regular_file(part, ec)) {
      error = part + ": no such file";
      return false;
    }
  if (plan.Empty() || plan.width <= 0 || plan.height <= 0) {
    error = "no slices to show";
    return false;
  }
  auto view = std::make_unique<View>();
  view->channel = ChannelName();
  view->title = mip ? "MIP" : "VRT";
  // When the channel cannot be written, the view is dropped and error holds the reason.
  if (!WriteChannel(view->channel, plan, mip, error)) return false;

  view->process = std::make_unique<QProcess>();
  QProcess& p = *view->process;
  p.setStandardOutputFile(QProcess::nullDevice());
  // The raw pointer is valid while the view is in views_; Finished looks it up there before using
  // it.
  View* raw = view.get();
  connect(&p, &QProcess::readyReadStandardError, this, [raw] {
    raw->errors += raw->process->readAllStandardError();
    // Only the last kReasonBytes bytes are kept.
    if (raw->errors.size() > kReasonBytes) raw->errors = raw->errors.right(kReasonBytes);
  });
  connect(&p, &QProcess::finished, this, [this, raw](int code, QProcess::ExitStatus status) {
    Finished(raw, code, status == QProcess::CrashExit);
  });
  p.start(QString::fromStdString(program),
          {QString::fromStdString(modulePath), QString::fromStdString(view->channel)});
  // Waits up to ten seconds for the start; on failure the channel is unlinked, and the process
  // goes with the view when it leaves scope.
  if (!p.waitForStarted(10000)) {
    error = program + ": " + p.errorString().toStdString();
    p.disconnect(this);
    shm_unlink(view->channel.c_str());
    return false;
  }
  DebugLogf("Volume window %s: process %lld", raw->title.toUtf8().constData(),
            static_cast<long long>(p.processId()));
  views_.push_back(std::move(view));
  return true;
}

std::vector<long long> TVolumeViews::Running() const {
  std::vector<long long> ids;
  for (const auto& v : views_) ids.push_back(v->process->processId());
  return ids;
}

void TVolumeViews::Finished(View* view, int exitCode, bool crashed) {
  const auto it =
      std::find_if(views_.begin(), views_.end(), [view](const auto& v) { return v.get() == view; });
  // A view that is no longer listed is ignored.
  if (it == views_.end()) return;
  std::unique_ptr<View> done = std::move(*it);
  views_.erase(it);
  // The program unlinks the channel once it has it; one that never got there leaves it.
  shm_unlink(done->channel.c_str());
  done->errors += done->process->readAllStandardError();
  const QString reason = QString::fromLocal8Bit(done->errors).trimmed();
  DebugLogf("Volume window %s ended: %s %d%s%s", done->title.toUtf8().constData(),
            crashed ? "crashed, signal" : "status", exitCode, reason.isEmpty() ? "" : ": ",
            reason.toUtf8().constData());
  // Only a normal exit with status 2 or 3 is reported, and only when a failed callback is set.
  if (!crashed && (exitCode == kBadChannel || exitCode == kNoModule) && failed)
    failed(done->title, reason);
  // The process object is still inside its own signal.
  done->process->disconnect(this);
  // Deleting it later lets the running signal handler return first.
  done->process.release()->deleteLater();
}

}  // namespace lumora
