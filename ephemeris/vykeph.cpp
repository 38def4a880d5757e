#include "ephemeris/vykeph.h"

#include <QStringList>
#include <QTcpSocket>
#include <QTextStream>

#include "app/vykoutputfile.h"
#include "app/vyksettings.h"

t_vykeph::t_vykeph(QObject* parent)
    : QThread(parent),
      socket(nullptr),
      echoFile(nullptr),
      nDroppedLines(0),
      afterGlonassRecord(false),
      runEnded(false) {
  vykSettings settings;
  QString echoName = settings.value("ephEcho").toString();
  if (!echoName.isEmpty()) {
    echoFile = new vykOutputFile("Ephemeris copy", echoName);
    echoFile->open(vykOutputMode(settings));
  }
}

t_vykeph::~t_vykeph() {
  stop();
  delete socket;
  delete echoFile;
}

void t_vykeph::stop() {
  requestInterruption();
  wait();
  runEnded.load(std::memory_order_acquire);
}

void t_vykeph::run() {
  emit newMessage("Ephemeris server: Connection opened");
  // The copy file's failures, one from construction included, go out from this thread.
  if (echoFile) echoFile->setReporter([this](const QByteArray& msg) { emit newMessage(msg); });
  while (!stopRequested()) {
    if (!socket || (socket->state() != QAbstractSocket::ConnectingState &&
                    socket->state() != QAbstractSocket::ConnectedState)) {
      reconnect();
    }
    if (socket && socket->state() == QAbstractSocket::ConnectedState) {
      readEph();
    } else {
      sleepUnlessStopped(kWaitSliceMs);
    }
  }
  // The socket belongs to this thread: release it here.
  delete socket;
  socket = nullptr;
  runEnded.store(true, std::memory_order_release);
}

void t_vykeph::reconnect() {
  delete socket;
  socket = nullptr;
  afterGlonassRecord = false;
  QString host;
  quint16 port;
  {
    vykSettings settings;
    host = settings.value("ephHost").toString();
    if (host.isEmpty()) host = "localhost";
    port = static_cast<quint16>(settings.value("ephPort").toInt());
  }
  socket = new QTcpSocket();
  if (!connectUnlessStopped(socket, host, port, kConnectTimeoutMs) && !stopRequested()) {
    emit newMessage("Ephemeris server: Connection timeout");
    sleepUnlessStopped(kRetryPauseMs);
  }
}

QByteArray t_vykeph::nextLine() {
  int dropped = 0;
  QByteArray line = waitForLine(socket, &dropped);
  if (dropped) nDroppedLines += dropped;
  return line;
}

void t_vykeph::echo(const QByteArray& line) {
  if (echoFile) echoFile->write(line);
}

void t_vykeph::readEph() {
  int nBytes = 0;
  QByteArray line = nextLine();
  if (line.isEmpty()) return;
  echo(line);
  // RINEX 3.05 adds a fifth line to GLONASS records; records of earlier versions have four. The
  // record is complete without it, so it is copied and passed over.
  bool glonassFifthLine = afterGlonassRecord && line.startsWith(kContinuationIndent);
  afterGlonassRecord = false;
  if (glonassFifthLine) return;
  nBytes += line.size();

  QString firstWord;
  QTextStream in(line, QIODevice::ReadOnly);
  in >> firstWord;
  t_eph* eph = nullptr;
  int nLines;
  if (firstWord.contains('R')) {
    eph = new t_ephGlo();
    nLines = kGlonassRecordLines;
  } else if (!firstWord.isEmpty() && QByteArray(kOtherSystems).contains(firstWord[0].toLatin1())) {
    nLines = firstWord.startsWith('S') ? kSbasRecordLines : kGpsRecordLines;
  } else {
    eph = new t_ephGPS();
    nLines = kGpsRecordLines;
  }

  QStringList lines;
  lines << QString::fromLatin1(line);
  for (int ii = 2; ii <= nLines; ++ii) {
    line = nextLine();
    if (line.isEmpty()) {  // connection lost inside the record
      delete eph;
      return;
    }
    echo(line);
    nBytes += line.size();
    lines << QString::fromLatin1(line);
  }
  afterGlonassRecord = eph && nLines == kGlonassRecordLines;
  if (!eph) return;  // a record of another system: copied, not handed over
  eph->read(lines);
  emit newEph(eph, nBytes);
}
