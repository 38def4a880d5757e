// One upload stream: an NTRIP 1 source connection to a caster ("SOURCE" login with password and
// mountpoint), reopened with a growing back-off, plus the stream's settings and its ASCII
// correction log.
#ifndef VYK_ENGINE_VYKCASTER_H
#define VYK_ENGINE_VYKCASTER_H

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

class QTcpSocket;
class QThread;
class vykOutputFile;

class t_vykcaster : public QObject {
  Q_OBJECT

 public:
  // Time-outs of a connection attempt, ms.
  static constexpr int kConnectTimeoutMs = 5000;
  static constexpr int kLoginWriteTimeoutMs = 30000;
  static constexpr int kAnswerTimeoutMs = 30000;
  // The back-off counter stops here: at most 2^4 = 16 s between attempts.
  static constexpr int kMaxAttemptCount = 4;

  // Correction stream number ic (1 to 3) with its ASCII log (empty name: none).
  t_vykcaster(const QString& mountpoint, const QString& outFileName, int ic);
  // The ephemeris stream (number 0).
  explicit t_vykcaster(const QString& mountpoint);
  ~t_vykcaster() override;

  // Connects and logs in unless connected, as often as the back-off allows.
  void open();
  // Sends len bytes when a socket exists.
  void write(char* buffer, unsigned len);
  // Appends a line (with its own line feed) to the ASCII log.
  void printAscii(const QString& line);
  // From now on failures of the ASCII log go out as newMessage, starting with one held since
  // construction (the log could not be opened); called once the signal is connected.
  void releaseHeldMessages();

  int ic() const { return streamNumber; }
  bool usedSocket() const { return casterSocket != nullptr; }
  // Whether the stream keeps an ASCII correction log (also while it cannot be written).
  bool logsAscii() const { return asciiFile != nullptr; }
  bool CoM() const { return centerOfMass; }
  QString crdTrafo() const { return refSys; }

  // The clock of the back-off (UTC); tests replace it.
  void setClock(std::function<QDateTime()> clock) { now = std::move(clock); }
  // Moves the socket into thread tt; called in the socket's thread before that thread ends.
  void moveSocketToThread(QThread* tt);

 signals:
  void error(QByteArray msg);
  void newMessage(QByteArray msg);

 private:
  void dropSocket();
  // Host, port and password of this stream's keys, read afresh.
  void readLogin(QString& host, quint16& port, QString& password) const;

  QString mountpoint;
  QTcpSocket* casterSocket;
  int attemptCount;
  QDateTime lastAttempt;     // UTC, so that clock changes of local time do not bend the back-off
  vykOutputFile* asciiFile;  // null when the stream keeps no ASCII log
  QString refSys;
  bool centerOfMass;
  int streamNumber;
  std::function<QDateTime()> now;
};

#endif  // VYK_ENGINE_VYKCASTER_H
