// The viewer's local sockets against other local users and hostile peers: the sockets live
// in a folder only the user can enter, never the shared temporary folder; a peer that floods
// a socket costs a bounded buffer and leaves the window its turns; a viewer ended by SIGTERM
// or SIGINT takes its sockets and its private temporary folder with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "QtTestApp.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"
#include "viewer/window/LocalChannels.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for one test and puts it back afterwards.
class EnvScope {
 public:
  EnvScope(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~EnvScope() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A peer in the shared temporary folder, where another user could have put it: it answers
// "OK" to whatever arrives, which would make a second start end at once.
class ImpostorPeer {
 public:
  explicit ImpostorPeer(const QString& name) {
    QLocalServer::removeServer(name);
    server_.setSocketOptions(QLocalServer::WorldAccessOption);
    listening_ = server_.listen(name);
    QObject::connect(&server_, &QLocalServer::newConnection, [this] {
      while (QLocalSocket* s = server_.nextPendingConnection()) {
        ++connections_;
        QObject::connect(s, &QLocalSocket::readyRead, s, [s] { s->write("OK\n"); });
      }
    });
  }
  bool Listening() const { return listening_; }
  int Connections() const { return connections_; }

 private:
  QLocalServer server_;
  bool listening_ = false;
  int connections_ = 0;
};

TEST(LocalChannels, SocketsStayOutOfFoldersOthersCanEnter) {
  test::QtApp();
  const std::string uid = std::to_string(geteuid());
  struct Case {
    const char* name;
    // Prepares the temporary folder (and the runtime folder the case names, if any).
    void (*prepare)(const fs::path& tmp, const std::string& uid);
    bool runtimeOpen;  // XDG_RUNTIME_DIR set to a folder others may enter
    bool usable;       // the sockets get a folder of their own
    bool needsRoot;
  };
  const Case cases[] = {
      {"no folder yet: made closed to others", [](const fs::path&, const std::string&) {}, false,
       true, false},
      {"the runtime folder is open to others", [](const fs::path&, const std::string&) {}, true,
       true, false},
      {"a folder of that name open to others",
       [](const fs::path& tmp, const std::string& uid) {
         fs::create_directory(tmp / ("lumora-" + uid));
         fs::permissions(tmp / ("lumora-" + uid), fs::perms::all);
       },
       false, false, false},
      {"a link to a private folder in its place",
       [](const fs::path& tmp, const std::string& uid) {
         fs::create_directory(tmp / "elsewhere");
         fs::permissions(tmp / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(tmp / "elsewhere", tmp / ("lumora-" + uid));
       },
       false, false, false},
      {"a folder another user made first",
       [](const fs::path& tmp, const std::string& uid) {
         fs::create_directory(tmp / ("lumora-" + uid));
         fs::permissions(tmp / ("lumora-" + uid), fs::perms::owner_all);
         EXPECT_EQ(chown((tmp / ("lumora-" + uid)).c_str(), 65534, 65534), 0);
       },
       false, false, true},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && geteuid() != 0) continue;  // only root can give a folder away
    test::TempDir tmp;
    test::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::all);
    c.prepare(tmp.path(), uid);
    // Qt's own fallback runtime folder belongs to someone else, as another user can arrange
    // (root stands for both users here).
    if (geteuid() == 0) {
      fs::create_directory(tmp / "runtime-root");
      fs::permissions(tmp / "runtime-root", fs::perms::owner_all);
      EXPECT_EQ(chown((tmp / "runtime-root").c_str(), 65534, 65534), 0);
    }
    EnvScope tmpdir("TMPDIR", tmp.path().string());
    EnvScope xdg("XDG_RUNTIME_DIR",
                 c.runtimeOpen ? std::optional(runtime.path().string()) : std::nullopt);
    // The other user's peers wait where the sockets used to fall back to.
    ImpostorPeer shared(QString::fromStdString((tmp / "lumora-instance").string()));
    ImpostorPeer open(QString::fromStdString((runtime / "lumora-instance").string()));
    ASSERT_TRUE(shared.Listening() && open.Listening()) << c.name;

    const QString name = UserSocketName("lumora-instance");
    TSingleInstance second(name);
    EXPECT_FALSE(second.HandOver({"/some/folder"}, 500)) << c.name;
    QCoreApplication::processEvents();
    EXPECT_EQ(shared.Connections() + open.Connections(), 0) << c.name;
    if (!c.usable) {
      EXPECT_TRUE(name.isEmpty()) << c.name << ": " << name.toStdString();
      continue;
    }
    ASSERT_FALSE(name.isEmpty()) << c.name;
    const fs::path folder = fs::path(name.toStdString()).parent_path();
    EXPECT_EQ(folder, tmp / ("lumora-" + uid)) << c.name;
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
    EXPECT_EQ(st.st_uid, geteuid()) << c.name;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
    TSingleInstance first(name);
    EXPECT_TRUE(first.Listen([](const QStringList&) {})) << c.name;
  }
}

// A script that connects to a socket and sends what its mode says without reading any
// answer; it prints how many bytes the viewer took before it closed the connection, or
// "stalled" when the viewer stopped reading but kept the connection.
constexpr const char* kFloodPeer = R"(import socket, sys
path, mode, megabytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(path)
s.settimeout(20)
chunk = 65536
data = {'lines': b'\n' * chunk, 'endless': b'x' * chunk}[mode]
sent = 0
try:
    if mode == 'endless':
        s.sendall(b'1\n')
    while sent < megabytes * 1024 * 1024:
        sent += s.send(data)
    print('all', sent)
except socket.timeout:
    print('stalled', sent)
except OSError:
    print('closed', sent)
)";

struct FloodResult {
  std::string outcome;  // "closed", "stalled" or "all"
  long long sent = 0;
  qint64 longestStallMs = 0;  // the longest the event loop went without a turn
};

FloodResult Flood(const QString& socket, const char* mode, int megabytes) {
  test::TempDir dir;
  std::ofstream(dir / "peer.py") << kFloodPeer;
  QProcess peer;
  peer.start(
      "/bin/sh",
      {"-c", QString::fromStdString(test::Python() + " " + test::Quote((dir / "peer.py").string()) +
                                    " " + test::Quote(socket.toStdString()) + " " + mode + " " +
                                    std::to_string(megabytes))});
  // A timer that should fire every 10 ms: the gaps between its turns say how long the
  // window would have been frozen.
  QElapsedTimer sinceTurn;
  sinceTurn.start();
  FloodResult r;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout,
                   [&] { r.longestStallMs = std::max(r.longestStallMs, sinceTurn.restart()); });
  tick.start(10);
  EXPECT_TRUE(QTest::qWaitFor([&] { return peer.state() == QProcess::NotRunning; }, 60000));
  tick.stop();
  const QStringList words = QString::fromUtf8(peer.readAllStandardOutput()).split(' ');
  EXPECT_EQ(words.size(), 2) << peer.readAllStandardError().toStdString();
  if (words.size() == 2) {
    r.outcome = words[0].toStdString();
    r.sent = words[1].trimmed().toLongLong();
  }
  return r;
}

// 64 MB of empty lines on the control socket once took 580 MB and 37 s of the window's
// thread; an unfinished 512 MB argument on the instance socket was held whole.
TEST(LocalChannels, FloodsCostABoundedBufferAndEndTheConnection) {
  test::QtApp();
  test::TempDir dir;
  const QString control = QString::fromStdString((dir / "control").string());
  const QString instance = QString::fromStdString((dir / "instance").string());
  int pokes = 0;
  TControlChannel channel(control, [&pokes](const QString&) { ++pokes; });
  ASSERT_TRUE(channel.Listen());
  QStringList handed;
  TSingleInstance single(instance);
  ASSERT_TRUE(single.Listen([&handed](const QStringList& a) { handed = a; }));

  const struct {
    const char* name;
    const QString& socket;
    const char* mode;
  } cases[] = {{"empty lines on the control socket", control, "lines"},
               {"an endless line on the control socket", control, "endless"},
               {"an endless argument on the instance socket", instance, "endless"},
               {"empty lines on the instance socket", instance, "lines"}};
  for (const auto& c : cases) {
    const FloodResult r = Flood(c.socket, c.mode, 64);
    EXPECT_EQ(r.outcome, "closed") << c.name << " (" << r.sent << " bytes taken)";
    // What the kernel's socket buffers hold, and one line of ours.
    EXPECT_LT(r.sent, 8LL << 20) << c.name;
    EXPECT_LT(r.longestStallMs, 2000) << c.name;
  }
  EXPECT_EQ(pokes, 0);
  EXPECT_TRUE(handed.isEmpty());

  // Honest peers are still served afterwards.
  QLocalSocket client;
  client.connectToServer(control);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QLocalSocket::ConnectedState; }));
  client.write("POKE NaploSzam 7\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.canReadLine(); }));
  EXPECT_EQ(client.readLine().trimmed(), "OK");
  EXPECT_EQ(pokes, 1);
}

// The viewer ended by a signal, as a session's end or Ctrl+C in a terminal ends it: its two
// sockets and its private temporary folder are gone afterwards.
TEST(LocalChannels, ViewerEndedBySignalLeavesNothingBehind) {
  test::QtApp();
  for (const int signo : {SIGTERM, SIGINT}) {
    test::TempDir runtime, tmp, config, images;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    test::ImageSpec fixture;
    fixture.file = "one.dcm";
    ASSERT_TRUE(test::WriteImages(images.path(), {fixture}));
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
    env.insert("TMPDIR", QString::fromStdString(tmp.path().string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(config.path().string()));
    viewer.setProcessEnvironment(env);
    viewer.start(LUMORA_VIEWER_PATH, {QString::fromStdString(images.path().string())});
    const auto count = [](const fs::path& p) {
      return std::distance(fs::directory_iterator(p), fs::directory_iterator{});
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return fs::exists(runtime / "lumora-control") && fs::exists(runtime / "lumora-instance");
        },
        30000))
        << "the viewer did not start its channels";
    EXPECT_GE(count(tmp.path()), 1) << "no private temporary folder";
    ::kill(pid_t(viewer.processId()), signo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << signo;
    EXPECT_EQ(count(runtime.path()), 0) << signo;
    EXPECT_EQ(count(tmp.path()), 0) << signo;
  }
}

}  // namespace
}  // namespace lumora
