#include "viewer/window/LocalChannels.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include "platform/DebugLog.h"

namespace lumora {

namespace {

// Takes the name; a socket file left by a viewer that ended without closing it is
// removed once, since nothing answers on it any more.
bool ListenOn(QLocalServer& server, const QString& name) {
  server.setSocketOptions(QLocalServer::UserAccessOption);
  if (server.listen(name)) return true;
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(500)) return false;  // somebody is serving it
  QLocalServer::removeServer(name);
  return server.listen(name);
}

// Lines are limited, so a peer cannot make us hold an endless buffer.
constexpr qint64 kMaxLine = 64 * 1024;

}  // namespace

QString UserSocketName(const QString& base) {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir + "/" + base;
}

// ---------------------------------------------------------------- single instance

TSingleInstance::TSingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::HandOver(const QStringList& args, int timeoutMs) {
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

bool TSingleInstance::Listen(std::function<void(const QStringList&)> received) {
  received_ = std::move(received);
  server_ = new QLocalServer(this);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // The whole message: a count line, then that many argument lines.
        QByteArray all = socket->peek(kMaxLine * 4);
        const QList<QByteArray> lines = all.split('\n');
        bool ok = false;
        const int count = lines.isEmpty() ? -1 : lines[0].toInt(&ok);
        if (!ok || count < 0 || count > 64) {
          socket->abort();
          return;
        }
        if (lines.size() < count + 2) return;  // not all there yet
        QStringList args;
        for (int i = 1; i <= count; ++i) args << QString::fromUtf8(lines[i]);
        socket->readAll();
        socket->write("OK\n");
        socket->flush();
        socket->disconnect(this);
        // Loading lets the event loop run, which may delete this socket: the arguments
        // are handled once its signal has returned.
        QTimer::singleShot(0, this, [this, args] {
          if (received_) received_(args);
        });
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

bool TControlChannel::Listen() {
  server_ = new QLocalServer(this);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      DebugLog("DDE client connect...");
      connect(socket, &QLocalSocket::disconnected, socket, [socket] {
        DebugLog("DDE client disconnect...");
        socket->deleteLater();
      });
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) {
          const QString line = QString::fromUtf8(socket->readLine()).trimmed();
          static const QString prefix = "POKE NaploSzam";
          if (line == prefix || line.startsWith(prefix + " ")) {
            socket->write("OK\n");
            if (poke_) poke_(line.mid(prefix.size()).trimmed());
          } else {
            socket->write("ERROR\n");
          }
        }
        if (socket->bytesAvailable() > kMaxLine) socket->abort();
      });
    }
  });
  return ListenOn(*server_, name_);
}

}  // namespace lumora
