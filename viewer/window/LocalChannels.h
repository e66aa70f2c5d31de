// The two per-user local sockets of the running viewer: the single-instance channel,
// through which a second start hands its command line to the first, and the external
// control channel, which accepts the line "POKE NaploSzam <text>" and answers "OK".
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;

namespace lumora {

// A socket path in the user's runtime folder, so that other users' viewers never meet it.
QString UserSocketName(const QString& base);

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
  QString name_;
  QLocalServer* server_ = nullptr;
  std::function<void(const QStringList&)> received_;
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
  QString name_;
  QLocalServer* server_ = nullptr;
  std::function<void(const QString&)> poke_;
};

}  // namespace lumora
