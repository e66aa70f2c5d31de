#include "viewer/window/LocalChannels.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <memory>

#include "platform/DebugLog.h"

namespace lumora {

namespace {

// Takes the name; a socket file left by a viewer that ended without closing it is
// removed once, since nothing answers on it any more.
bool ListenOn(QLocalServer& server, const QString& name) {
  if (name.isEmpty()) return false;
  server.setSocketOptions(QLocalServer::UserAccessOption);
  if (server.listen(name)) return true;
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(500)) return false;  // somebody is serving it
  QLocalServer::removeServer(name);
  return server.listen(name);
}

// Why a folder may not hold the sockets, or "" when it is a folder of this user's that no
// one else can enter. A link is refused even when it leads to such a folder: whoever could
// replace it could lead it elsewhere.
std::string FolderFault(const QString& folder) {
  struct stat st {};
  if (lstat(QFile::encodeName(folder).constData(), &st) != 0) return "missing";
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != geteuid()) return "owned by another user";
  if ((st.st_mode & 077) != 0) return "open to other users";
  return "";
}

}  // namespace

QString UserSocketFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) {
    const QString folder = QFile::decodeName(runtime);
    const std::string fault = FolderFault(folder);
    if (fault.empty()) return folder;
    DebugLogf("XDG_RUNTIME_DIR %s not used for sockets: %s", runtime.constData(), fault.c_str());
  }
  // Our own folder in the shared temporary folder, made closed to others; a folder of that
  // name someone else made first is never used.
  const QString folder = QDir::tempPath() + "/lumora-" + QString::number(geteuid());
  const QByteArray path = QFile::encodeName(folder);
  if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
    DebugLogf("No folder for sockets: %s cannot be made", path.constData());
    return {};
  }
  if (const std::string fault = FolderFault(folder); !fault.empty()) {
    DebugLogf("No folder for sockets: %s is %s", path.constData(), fault.c_str());
    return {};
  }
  return folder;
}

QString UserSocketName(const QString& base) {
  const QString folder = UserSocketFolder();
  return folder.isEmpty() ? QString() : folder + "/" + base;
}

// ---------------------------------------------------------------- single instance

TSingleInstance::TSingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::HandOver(const QStringList& args, int timeoutMs) {
  if (name_.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(timeoutMs)) return false;
  QByteArray message = QByteArray::number(args.size()) + "\n";
  for (const QString& a : args) message += a.toUtf8().replace('\n', ' ') + "\n";
  socket.write(message);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(timeoutMs)) return false;
  return socket.readLine().trimmed() == "OK";
}

namespace {

// A connection that may read no further: it is closed, and what it sent is dropped.
void Refuse(QLocalSocket* socket, const char* channel, const char* why) {
  DebugLogf("%s connection closed: %s", channel, why);
  socket->abort();
}

}  // namespace

bool TSingleInstance::Listen(std::function<void(const QStringList&)> received) {
  received_ = std::move(received);
  server_ = new QLocalServer(this);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      if (connections_ >= kMaxConnections) {
        Refuse(socket, "Single-instance", "too many connections");
        continue;
      }
      ++connections_;
      connect(socket, &QObject::destroyed, this, [this] { --connections_; });
      // Qt reads no more than this ahead, so a peer that never ends a line fills only this
      // much before it is refused; a start that never finishes its message is dropped.
      socket->setReadBufferSize(kMaxLine);
      // The message is a count line, then that many argument lines, read as they arrive.
      struct Message {
        int count = -1;
        QStringList args;
        bool done = false;
      };
      auto message = std::make_shared<Message>();
      QTimer::singleShot(kMessageDeadlineMs, socket, [socket, message] {
        if (!message->done) Refuse(socket, "Single-instance", "message not finished in time");
      });
      connect(socket, &QLocalSocket::readyRead, this, [this, socket, message] {
        if (message->done) {
          socket->readAll();  // nothing more is expected
          return;
        }
        while (socket->canReadLine()) {
          const QByteArray line = socket->readLine(kMaxLine + 1).chopped(1);
          if (message->count < 0) {
            bool ok = false;
            message->count = line.toInt(&ok);
            if (!ok || message->count < 0 || message->count > kMaxArguments)
              return Refuse(socket, "Single-instance", "not a count of arguments");
          } else {
            message->args.append(QString::fromUtf8(line));
          }
          if (message->args.size() == message->count) {
            message->done = true;
            socket->write("OK\n");
            socket->flush();
            // Loading lets the event loop run, which may delete this socket: the arguments
            // are handled once its signal has returned.
            QTimer::singleShot(0, this, [this, list = message->args] {
              if (received_) received_(list);
            });
            return;
          }
        }
        if (socket->bytesAvailable() >= kMaxLine)
          Refuse(socket, "Single-instance", "argument longer than a line may be");
      });
    }
  });
  return ListenOn(*server_, name_);
}

// ---------------------------------------------------------------- control channel

TControlChannel::TControlChannel(QString name, std::function<void(const QString&)> poke,
                                 QObject* parent)
    : QObject(parent), name_(std::move(name)), poke_(std::move(poke)) {}

TControlChannel::~TControlChannel() = default;

void TControlChannel::ReadLines(QLocalSocket* socket) {
  // A slice of lines at a time: a flood of lines leaves the window its turns in between.
  for (int n = 0; n < kLinesPerSlice && socket->canReadLine(); ++n) {
    const QString line = QString::fromUtf8(socket->readLine(kMaxLine + 1)).trimmed();
    static const QString prefix = "POKE NaploSzam";
    if (line == prefix || line.startsWith(prefix + " ")) {
      socket->write("OK\n");
      const QPointer<QLocalSocket> alive(socket);
      if (poke_) poke_(line.mid(prefix.size()).trimmed());
      // The poke may have run the event loop, in which the peer may have gone.
      if (!alive || socket->state() != QLocalSocket::ConnectedState) return;
    } else {
      socket->write("ERROR\n");
    }
    // A peer that sends without reading the answers would make them pile up here.
    if (socket->bytesToWrite() > kMaxLine) return Refuse(socket, "Control", "answers not read");
  }
  if (socket->canReadLine()) {
    QTimer::singleShot(0, socket, [this, socket] { ReadLines(socket); });
  } else if (socket->bytesAvailable() >= kMaxLine) {
    Refuse(socket, "Control", "line longer than a line may be");
  }
}

bool TControlChannel::Listen() {
  server_ = new QLocalServer(this);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      if (connections_ >= kMaxConnections) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        Refuse(socket, "Control", "too many connections");
        continue;
      }
      ++connections_;
      connect(socket, &QObject::destroyed, this, [this] { --connections_; });
      DebugLog("DDE client connect...");
      connect(socket, &QLocalSocket::disconnected, socket, [socket] {
        DebugLog("DDE client disconnect...");
        socket->deleteLater();
      });
      socket->setReadBufferSize(kMaxLine);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadLines(socket); });
    }
  });
  return ListenOn(*server_, name_);
}

}  // namespace lumora
