// The two per-user local sockets of the running viewer: the single-instance channel,
// through which a second start hands its command line to the first, and the external
// control channel, which accepts the line "POKE NaploSzam <text>" and answers "OK".
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace lumora {

// The folder of this user's sockets: $XDG_RUNTIME_DIR when it is the user's own and closed to
// others, else "lumora-UID" in the temporary folder, made closed to others. A folder another
// user made, one others may enter, or a link in its place is never used (a socket there
// could be theirs, receive the folders handed over and answer for the viewer): "" then, and
// the viewer runs without its channels.
QString UserSocketFolder();
// A socket path in that folder, or "" when there is none.
QString UserSocketName(const QString& base);

// What one connection may cost: its lines are at most kMaxLine bytes, which is all Qt reads
// ahead for it; a few connections at a time.
inline constexpr qint64 kMaxLine = 64 * 1024;
inline constexpr int kMaxConnections = 8;

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit TSingleInstance(QString name, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // True when a running instance took the arguments: this start should end.
  bool HandOver(const QStringList& args, int timeoutMs = 3000);
  // Serves later starts; `received` gets the arguments of each. False when the name
  // cannot be taken.
  bool Listen(std::function<void(const QStringList&)> received);

 private:
  static constexpr int kMaxArguments = 64;
  // A second start writes its message at once; one still unfinished then is dropped.
  static constexpr int kMessageDeadlineMs = 10000;
  QString name_;
  QLocalServer* server_ = nullptr;
  std::function<void(const QStringList&)> received_;
  int connections_ = 0;
};

class TControlChannel : public QObject {
  Q_OBJECT
 public:
  // `poke` receives the text of each accepted POKE of the item NaploSzam.
  TControlChannel(QString name, std::function<void(const QString&)> poke,
                  QObject* parent = nullptr);
  ~TControlChannel() override;
  bool Listen();

 private:
  static constexpr int kLinesPerSlice = 256;
  // Answers the lines that have arrived, a slice at a time.
  void ReadLines(QLocalSocket* socket);
  QString name_;
  QLocalServer* server_ = nullptr;
  std::function<void(const QString&)> poke_;
  int connections_ = 0;
};

}  // namespace lumora
