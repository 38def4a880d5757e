// The correction engine: a thread that accepts the clock and orbit input on a TCP port, gathers
// one epoch at a time, keeps the broadcast ephemeris table fed by the ephemeris client and hands
// every epoch to the per-stream correction and upload pass.
#ifndef VYK_ENGINE_VYK_H
#define VYK_ENGINE_VYK_H

#include <newmat/newmat.h>

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <mutex>

#include "engine/customhelmert.h"
#include "rtcm3/clock_orbit_rtcm.h"

class QTcpServer;
class QTcpSocket;
class t_eph;
class t_vykeph;
class t_vykcaster;
class vykOutputFile;
class vykRinex;
class vykSP3;

// One entry of the ephemeris table: the satellite's current and previous broadcast ephemeris
// (both owned), the issue of data of the current one and the last precise record (14 values in
// m and s; 0 rows until the first epoch).
class t_ephPair {
 public:
  t_ephPair() : current(nullptr), previous(nullptr), currentIod(0) {}
  ~t_ephPair();
  t_ephPair(const t_ephPair&) = delete;
  t_ephPair& operator=(const t_ephPair&) = delete;

  NEWMAT::ColumnVector lastRecord;
  t_eph* current;
  t_eph* previous;
  int currentIod;  // current->IOD(), kept with current
};

class t_vyk : public QThread {
  Q_OBJECT

 public:
  // Longest input line kept (bytes, line feed included); longer lines are dropped and counted.
  static constexpr int kMaxInputLine = 64 * 1024;

  // Longest a stop waits on the calling thread for the engine's threads, ms. They end within
  // a wait slice, whatever the network or the resolver do; a part whose thread has not ended by
  // then is deleted once it has.
  static constexpr int kStopWaitMs = 1000;

  explicit t_vyk(QObject* parent = nullptr);
  // Stops (waiting at most kStopWaitMs for the ephemeris client and the upload streams, without
  // limit for the engine thread, whose objects these are), then releases everything the engine
  // created. Delete a running engine with deleteWhenStopped instead.
  ~t_vyk() override;

  // Asks the engine thread, the ephemeris client and the upload streams to end; returns at once.
  void requestStop();
  // Whether the engine thread, the ephemeris client and every upload stream have ended.
  bool hasStopped() const;
  // Cooperative stop: requestStop, then waits for hasStopped at most msecs (-1: no limit).
  // Returns hasStopped().
  bool stop(int msecs = -1);
  // Stops the engine and deletes it once it has stopped: at once when it has, otherwise from
  // the event loop of the engine object's thread.
  void deleteWhenStopped();

  // Lines of the clock and orbit input dropped for exceeding kMaxInputLine.
  int droppedInputLines() const { return nDroppedLines.load(); }

  // Port the input server listens on (0 when listening failed).
  quint16 inputPort() const;

  // Observer of every gathered epoch (GPS week, seconds of week, satellite lines), called in the
  // engine thread just before the per-stream pass; set it before start().
  using EpochHook = std::function<void(int GPSweek, double GPSweeks, const QStringList& lines)>;
  void setEpochHook(EpochHook hook) { epochHook = std::move(hook); }

  // Stops and deletes the ephemeris client thread (waiting at most kStopWaitMs; a client that
  // has not ended by then is deleted once it has).
  void deleteVykEph();

  // Headless (no window shows the messages): while the log file cannot be written, every
  // message also goes to standard error as a stamped log line. Set it before start().
  void setHeadless(bool on) { headless.store(on); }

 signals:
  void newClkBytes(int nBytes);
  void newEphBytes(int nBytes);
  void newOutBytes1(int nBytes);
  void newOutBytes2(int nBytes);
  void newOutBytes3(int nBytes);
  void newOutEphBytes(int nBytes);
  // A log message, UTF-8 text; so are the lines of the log file.
  void newMessage(QByteArray msg);
  void error(QByteArray msg);
  void moveSocket(QThread* tt);

 public slots:
  void slotNewEph(t_eph* ep, int nBytes);
  void slotNewConnection();
  void slotMessage(QByteArray msg);
  void slotError(QByteArray msg);
  void slotMoveSocket(QThread* tt);

 protected:
  void run() override;

 private:
  // Reads one epoch from the socket (which holds a complete line) and hands it to processEpoch.
  void readEpoch(QTcpSocket* socket);
  // Reads one line of at most kMaxInputLine bytes into pendingLine; false when the line was
  // too long (it is then dropped, also its rest that arrives later).
  bool readInputLine(QTcpSocket* socket);
  // Whether the socket holds a complete line, also one whose bytes have arrived but are not
  // yet in the socket's buffer (taken in without waiting); drops an overlong partial line on
  // the way.
  bool canReadInputLine(QTcpSocket* socket);
  void writeEcho(const QByteArray& line);
  // What became of one log line: whether a log file is set and did not take it, and the log
  // file's own failures, which reportLogProblems sends to the window and standard error (they
  // cannot go to the log).
  struct LogWrite {
    bool missed = false;
    QByteArrayList problems;
  };
  LogWrite writeLog(const QByteArray& line);
  void reportLogProblems(const QByteArrayList& problems);
  // Headless, a message the log file did not take goes to standard error, stamped.
  void reportMissedMessage(const LogWrite& result, const QByteArray& stampedLine);

  // Per-stream pass over one gathered epoch: GPS week and seconds of week of the header, the
  // header's calendar date and the satellite lines without their leading "P" (line feeds
  // kept), in arrival order. Runs in the engine thread.
  void processEpoch(int GPSweek, double GPSweeks, int year, int month, int day,
                    const QStringList& lines);
  // One satellite of one stream: fills the state-space entry and the ASCII line. iod: ep's
  // issue of data. False, with nothing filled, when the broadcast state, the transformed
  // position or a correction is not finite or a correction or code bias does not fit its field.
  bool processSatellite(int iCaster, const QString& trafo, bool CoM, t_eph* ep, int iod,
                        int GPSweek, double GPSweeks, const QString& prn,
                        const NEWMAT::ColumnVector& xx, ClockOrbit::SatData* sd, QString& outLine);
  // Helmert transformation of a position x, y, z (m) in place into the system named trafo.
  void crdTrafo(int GPSWeek, double xyz[3], const QString& trafo);
  // The 15 Helmert members as one set, and setting them from one.
  t_helmert helmertMembers() const;
  void setHelmertMembers(const t_helmert& p);
  // Creates rinexWriter and sp3Writer from the configuration (constructor) and deletes them
  // (destructor); defined with the per-epoch pass.
  void createFileWriters();
  void deleteFileWriters();
  // deleteVykEph, waiting at most msecs.
  void releaseEphemerisClient(int msecs);

  QTcpServer* inputServer;
  QTcpSocket* inputSocket;
  QList<t_vykcaster*> correctionStreams;
  t_vykcaster* ephemerisStream;
  vykOutputFile* logDevice;   // null when no log file is set
  vykOutputFile* echoDevice;  // raw copy of the input; null when none is set
  t_vykeph* ephemerisClient;
  // Plain std::mutex (non-recursive) so that thread checkers see every hand-over.
  std::mutex engineMutex;
  QMap<QString, t_ephPair*> ephemerisTable;
  vykRinex* rinexWriter;
  vykSP3* sp3Writer;
  QByteArray pendingLine;
  // Room for one input line of kMaxInputLine bytes, allocated once.
  QByteArray lineBuffer;
  double dx, dy, dz, dxr, dyr, dzr, ox, oy, oz, oxr, oyr, ozr, sc, scr, t0;
  // The Custom set, read from the configuration when it changed; engine thread only.
  t_customHelmert customSet;

  // Guards inputSocket and retiredSockets between the main and the engine thread.
  std::mutex socketMutex;
  // Replaced input sockets that the engine thread may still use; it deletes them between passes.
  QList<QTcpSocket*> retiredSockets;
  // The engine thread takes input sockets (set while it runs); guarded by socketMutex.
  bool acceptingSockets;
  // Counts the connections taken; guarded by socketMutex.
  int socketGeneration;
  // Serialises writes to the log file.
  std::mutex logMutex;
  std::atomic<bool> headless;
  // Set while the constructor runs: messages wait in startupMessages for the thread's start,
  // when the window (if any) listens.
  bool holdingMessages;
  QByteArrayList startupMessages;
  // Guards ephemerisClient between its start in the engine thread and deleteVykEph.
  mutable std::mutex clientMutex;
  // The rest of an overlong input line is being skipped.
  bool skippingLongLine;
  std::atomic<int> nDroppedLines;
  EpochHook epochHook;
  // Set last by run(): what the thread did is visible to whoever reads it after wait().
  std::atomic<bool> runEnded;

  friend class t_vykInspector;  // read access for tests
};

#endif  // VYK_ENGINE_VYK_H
