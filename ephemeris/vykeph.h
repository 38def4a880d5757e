// Ephemeris client: a thread that keeps a TCP connection to the ephemeris server, reads the
// RINEX 3 navigation records it pushes and hands each complete record to the engine.
#ifndef VYK_EPHEMERIS_VYKEPH_H
#define VYK_EPHEMERIS_VYKEPH_H

#include <QByteArray>
#include <QThread>
#include <atomic>

#include "ephemeris/ephemeris.h"
#include "ephemeris/socketwait.h"

class QTcpSocket;
class vykOutputFile;

class t_vykeph : public QThread {
  Q_OBJECT

 public:
  // Lines of a GLONASS and of a GPS navigation record.
  static constexpr int kGlonassRecordLines = 4;
  static constexpr int kGpsRecordLines = 8;
  // Lines of an SBAS navigation record; records of the other systems of a mixed file (Galileo,
  // BeiDou, QZSS, IRNSS) have as many lines as GPS ones.
  static constexpr int kSbasRecordLines = 4;
  // System letters of records that are read to their end and passed over: this server handles
  // only GPS and GLONASS, and any other orbit uploaded as a GPS message would be wrong.
  static constexpr char kOtherSystems[] = "SECJI";
  // Pause after a failed connection attempt, ms.
  static constexpr int kRetryPauseMs = 1000;
  // Connection time-out, ms.
  static constexpr int kConnectTimeoutMs = 30000;
  // Indentation of a continuation line of a RINEX 3 navigation record; the first line of a
  // record begins with the satellite identifier in column 1.
  static constexpr char kContinuationIndent[] = "    ";

  explicit t_vykeph(QObject* parent);
  // Stops the thread if it still runs, then deletes the socket and the copy file.
  ~t_vykeph() override;

  // Asks the thread to stop and waits for it to end.
  void stop();

  // Input lines skipped for exceeding kMaxLineBytes.
  int droppedLines() const { return nDroppedLines.load(); }

 signals:
  void newEph(t_eph* eph, int nBytes);
  void newMessage(QByteArray msg);
  void error(QByteArray msg);

 protected:
  // Connects, reads records and reconnects until a stop is requested.
  void run() override;

 private:
  void reconnect();
  void readEph();
  QByteArray nextLine();
  void echo(const QByteArray& line);

  QTcpSocket* socket;
  vykOutputFile* echoFile;  // copy file of the input; null when none is set
  std::atomic<int> nDroppedLines;
  // The last record read on this connection was a GLONASS one: a continuation line may follow
  // (the fifth line of a RINEX 3.05 GLONASS record).
  bool afterGlonassRecord;
  // Set last by run(): what the thread did is visible to whoever reads it after stop().
  std::atomic<bool> runEnded;
};

#endif  // VYK_EPHEMERIS_VYKEPH_H
