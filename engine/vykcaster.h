// One upload stream: an NTRIP 1 source connection to a caster ("SOURCE" login with password and
// mountpoint), reopened with a growing back-off, plus the stream's settings and its ASCII
// correction log.
//
// The connection lives in a thread of the stream's own: open() and write() never wait for the
// network, so a slow, silent or vanished caster holds up neither the caller nor another stream,
// and a name look-up that does not answer holds up no stop. What is written while the login is
// under way is sent once it succeeds. A caster that takes nothing for kStallMs while bytes wait
// for it, or lets more than kMaxPendingBytes pile up, has its connection reset and reopened
// under the back-off.
#ifndef VYK_ENGINE_VYKCASTER_H
#define VYK_ENGINE_VYKCASTER_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>

class QThread;
class t_casterLink;
class vykOutputFile;

class t_vykcaster : public QObject {
  Q_OBJECT

 public:
  // Time-outs of a connection attempt, ms; the connect time-out counts from the end of the name
  // look-up, which has its own (kLookupTimeoutMs).
  static constexpr int kConnectTimeoutMs = 5000;
  static constexpr int kLoginWriteTimeoutMs = 30000;
  static constexpr int kAnswerTimeoutMs = 30000;
  // The back-off counter stops here: at most 2^4 = 16 s between attempts.
  static constexpr int kMaxAttemptCount = 4;
  // Bytes that may wait for the caster (queued here and in the socket's buffer): the memory
  // bound of a caster that does not take what it is sent.
  static constexpr qint64 kMaxPendingBytes = 1024 * 1024;
  // A caster that has taken nothing for this long while bytes wait for it (here, in the socket's
  // buffer or unacknowledged in the kernel's) has stopped reading, ms.
  static constexpr int kStallMs = 30000;
  // How often a logged-in connection is looked at for a stall, ms.
  static constexpr int kStallCheckMs = 1000;
  // Kernel send buffer of a caster connection, bytes: kept small (an epoch of three streams is a
  // few KB), so that what a stalled caster is sent waits here, within the bound above.
  static constexpr int kSendBufferBytes = 64 * 1024;

  // Correction stream number ic (1 to 3) with its ASCII log (empty name: none).
  t_vykcaster(const QString& mountpoint, const QString& outFileName, int ic);
  // The ephemeris stream (number 0).
  explicit t_vykcaster(const QString& mountpoint);
  // Ends the stream's thread (closing its connection), then the ASCII log.
  ~t_vykcaster() override;

  // Starts a connection attempt unless a connection exists or is being opened, as often as the
  // back-off allows. Returns at once; the attempt runs in the stream's thread.
  void open();
  // Hands len bytes to the connection: sent at once when logged in, after the login while it is
  // under way, dropped without a connection. Returns whether a logged-in connection took them.
  bool write(char* buffer, unsigned len);
  // Appends a line (with its own line feed) to the ASCII log.
  void printAscii(const QString& line);
  // From now on failures of the ASCII log go out as newMessage, starting with one held since
  // construction (the log could not be opened); called once the signal is connected.
  void releaseHeldMessages();

  int ic() const { return streamNumber; }
  // Whether a connection exists or is being opened (it may have been lost since; the next open
  // notices that).
  bool usedSocket() const;
  // Whether the stream keeps an ASCII correction log (also while it cannot be written).
  bool logsAscii() const { return asciiFile != nullptr; }
  bool CoM() const { return centerOfMass; }
  QString crdTrafo() const { return refSys; }

  // Whether the caster has accepted the login of the current connection (it may have been lost
  // since; the next open notices that).
  bool loggedIn() const;

  // Ending the stream's thread: requestStop returns at once; waitForStop waits until the
  // deadline for the thread to end; deleteWhenStopped deletes the stream once it has ended (at
  // once when it has, otherwise from the event loop of the stream object's thread).
  void requestStop();
  bool waitForStop(QDeadlineTimer deadline);
  bool hasStopped() const;
  void deleteWhenStopped();

  // A monotonic clock, ms, for the back-off and the stall time; tests replace it before the first
  // open.
  using Clock = std::function<qint64()>;
  void setClock(Clock clock);
  // Waits up to msecs until no connection attempt is under way; returns whether none is.
  bool waitForAttempt(int msecs) const;
  // Waits up to msecs until a lost connection has been noticed by the stream's thread.
  bool waitForLoss(int msecs) const;
  // Bytes waiting for the caster: queued here and not yet taken by the kernel.
  qint64 pendingBytes() const;
  // Stall checks made on logged-in connections so far.
  int stallChecks() const;

 signals:
  void error(QByteArray msg);
  void newMessage(QByteArray msg);
  // Asks the stream's thread to look at its requests (queued, no arguments).
  void linkRequested();

 private:
  friend class t_casterLink;
  class LinkThread;

  // Connection states, as the callers see them.
  enum class LinkState {
    None,        // no connection
    Connecting,  // an attempt is under way
    LoggedIn,    // the caster accepted the login
    Lost,        // the connection is gone; the next open discards it
  };

  void startThread();
  // Wakes the stream's thread unless a wake is already pending; mutex held.
  void requestLinkLocked();
  // Gives the connection up: nothing more is queued, and the back-off counts from now; mutex
  // held.
  void giveUpLocked();
  // Host, port and password of this stream's keys, read afresh.
  void readLogin(QString& host, quint16& port, QString& password) const;

  QString mountpoint;
  int attemptCount = 0;
  bool attempted = false;  // whether lastAttempt holds a time
  qint64 lastAttempt = 0;  // end of the last attempt on the clock: the back-off counts from there
  vykOutputFile* asciiFile = nullptr;  // null when the stream keeps no ASCII log
  QString refSys;
  bool centerOfMass = false;
  int streamNumber;

  // Shared with the stream's thread; guarded by mutex.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Clock now;
  LinkState state = LinkState::None;
  bool attemptRequested = false;
  bool dropRequested = false;
  bool wakePending = false;
  QByteArray queue;          // bytes handed over, not yet given to the socket
  qint64 socketBacklog = 0;  // bytes the socket holds that the kernel has not taken yet
  int nStallChecks = 0;
  LinkThread* linkThread = nullptr;  // null for a stream without mountpoint
};

#endif  // VYK_ENGINE_VYKCASTER_H
