// Ephemeris client: a thread that keeps a TCP connection to the ephemeris server, reads the
// RINEX 3 navigation records it pushes and hands each complete record to the engine.
//
// The thread passes each new ephemeris to the object's own thread (the main thread) through a
// queue under a std::mutex, and newEph is emitted there: the hand-over is one that thread
// checkers see, whereas Qt's queued signals post under a lock of Qt's own.
#ifndef VYK_EPHEMERIS_VYKEPH_H
#define VYK_EPHEMERIS_VYKEPH_H

#include <QByteArray>
#include <QThread>
#include <atomic>
#include <mutex>
#include <vector>

#include "ephemeris/ephemeris.h"
#include "ephemeris/ephframer.h"
#include "ephemeris/socketwait.h"

class QTcpSocket;
class vykOutputFile;

class t_vykeph : public QThread {
  Q_OBJECT

 public:
  // Pause after a failed connection attempt, ms.
  static constexpr int kRetryPauseMs = 1000;
  // Connection time-out, ms.
  static constexpr int kConnectTimeoutMs = 30000;

  explicit t_vykeph(QObject* parent);
  // Stops the thread if it still runs, then deletes the socket and the copy file.
  ~t_vykeph() override;

  // Asks the thread to stop (requestInterruption) and waits for it to end, at most msecs (-1: no
  // limit); returns whether it has ended. The thread notices the request within a wait slice,
  // also during a name look-up.
  bool stop(int msecs = -1);

  // Input lines skipped for exceeding kMaxLineBytes.
  int droppedLines() const { return nDroppedLines.load(); }

 signals:
  // A complete GPS or GLONASS record (the receiver owns eph); nBytes counts its lines and the
  // lines passed over before it (see t_ephFramer). Emitted in the object's thread.
  void newEph(t_eph* eph, int nBytes);
  void newMessage(QByteArray msg);
  void error(QByteArray msg);

 protected:
  // Connects, reads records and reconnects until a stop is requested.
  void run() override;

 private:
  void reconnect();
  // Reads one line and passes it to the framer; logs what the framer drops.
  void readEph();
  void echo(const QByteArray& line);
  // Client thread: queues an ephemeris for the object's thread.
  void handOver(t_eph* eph, int nBytes);
  // Object's thread: emits newEph for every queued ephemeris, in the order read.
  void deliver();

  QTcpSocket* socket;
  vykOutputFile* echoFile;  // copy file of the input; null when none is set
  std::atomic<int> nDroppedLines;
  // Records of the current connection.
  t_ephFramer framer;
  struct Delivery {
    t_eph* eph;
    int nBytes;
  };
  std::mutex deliveryMutex;
  std::vector<Delivery> deliveries;  // read, not yet emitted; a deliver() is due while non-empty
  // Set last by run(): what the thread did is visible to whoever reads it after stop().
  std::atomic<bool> runEnded;
};

#endif  // VYK_EPHEMERIS_VYKEPH_H
