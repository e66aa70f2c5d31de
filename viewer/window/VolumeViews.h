// The volume windows ("VRT", "MIP") open beside the viewer. Each is the program
// lumora-volume, which loads the volume module and runs its window's event loop in a process
// of its own: the viewer hands the volume over through a shared-memory object and goes on
// serving its own window, whatever happens to the volume window (closed by the user or the
// window manager, destroyed from outside, crashed). The viewer's images stay as they are.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

struct VolumePlan;

class TVolumeViews : public QObject {
 public:
  explicit TVolumeViews(QObject* parent = nullptr);
  // Ends the volume windows still open: they go with the viewer.
  ~TVolumeViews() override;
  TVolumeViews(const TVolumeViews&) = delete;
  TVolumeViews& operator=(const TVolumeViews&) = delete;

  // Copies the planned volume into shared memory and starts the program on it with
  // `modulePath`. False, with `error` for the user, when the module or the program is
  // missing or the volume cannot be handed over.
  bool Start(const VolumePlan& plan, bool mip, const std::string& modulePath, std::string& error);
  // The volume windows' programs still running, by process id.
  std::vector<long long> Running() const;
  // The program; by default lumora-volume among the viewer's helper programs.
  void SetProgram(std::string path) { program_ = std::move(path); }

  // Told when a volume window's program ends unable to show the volume: the window's title
  // and the program's reason.
  std::function<void(const QString& title, const QString& reason)> failed;

 private:
  struct View;
  void Finished(View* view, int exitCode, bool crashed);

  std::string program_;
  std::vector<std::unique_ptr<View>> views_;
};

}  // namespace lumora
