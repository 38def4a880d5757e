#include "engine/vykcaster.h"

#include <QTcpSocket>
#include <QThread>
#include <algorithm>

#include "app/vykoutputfile.h"
#include "app/vyksettings.h"
#include "ephemeris/socketwait.h"

namespace {
constexpr char kSourceAgent[] = "Source-Agent: NTRIP VYK/1.1\r\n\r\n";
}  // namespace

t_vykcaster::t_vykcaster(const QString& mountpoint, const QString& outFileName, int ic)
    : mountpoint(mountpoint),
      casterSocket(nullptr),
      attemptCount(0),
      asciiFile(nullptr),
      centerOfMass(false),
      streamNumber(ic),
      now(&QDateTime::currentDateTimeUtc) {
  vykSettings settings;
  if (!outFileName.isEmpty()) {
    asciiFile = new vykOutputFile(QString("ASCII log of stream %1").arg(ic), outFileName);
    asciiFile->open(vykOutputMode(settings));
  }
  refSys = settings.value(QString("refSys_%1").arg(ic)).toString();
  centerOfMass = vykIsChecked(settings, QString("CoM_%1").arg(ic));
}

t_vykcaster::t_vykcaster(const QString& mountpoint)
    : mountpoint(mountpoint),
      casterSocket(nullptr),
      attemptCount(0),
      asciiFile(nullptr),
      centerOfMass(false),
      streamNumber(0),
      now(&QDateTime::currentDateTimeUtc) {}

t_vykcaster::~t_vykcaster() {
  delete casterSocket;
  delete asciiFile;
}

void t_vykcaster::dropSocket() {
  delete casterSocket;
  casterSocket = nullptr;
}

void t_vykcaster::readLogin(QString& host, quint16& port, QString& password) const {
  vykSettings settings;
  QString suffix = streamNumber == 0 ? QString("Eph") : QString::number(streamNumber);
  host = settings.value("outHost" + suffix).toString();
  port = static_cast<quint16>(settings.value("outPort" + suffix).toInt());
  password = settings.value("password" + suffix).toString();
}

void t_vykcaster::open() {
  if (mountpoint.isEmpty()) return;
  if (casterSocket && casterSocket->state() == QAbstractSocket::ConnectedState) return;
  dropSocket();

  // Minimum seconds between attempts: 1, 2, 4, 8, 16, 16, ... after a reset.
  int minWait = 1 << attemptCount;
  attemptCount = std::min(attemptCount + 1, kMaxAttemptCount);
  QDateTime time = now();
  if (lastAttempt.isValid() && lastAttempt.secsTo(time) < minWait) return;
  lastAttempt = time;

  QString host, password;
  quint16 port;
  readLogin(host, port, password);
  casterSocket = new QTcpSocket();
  // A caster says one answer line and then nothing; whatever else it sends is never read, so at
  // most one line's worth is kept (TCP flow control holds back the rest).
  casterSocket->setReadBufferSize(kMaxLineBytes);
  if (!connectUnlessStopped(casterSocket, host, port, kConnectTimeoutMs)) {
    dropSocket();
    if (!stopRequested()) emit newMessage("Broadcaster: Connect timeout");
    return;
  }
  // Each epoch's messages leave at once instead of waiting for the caster's acknowledgements.
  casterSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

  // The login carries the password: it goes to the socket only, never to a log.
  QByteArray login =
      "SOURCE " + password.toLatin1() + " /" + mountpoint.toLatin1() + "\r\n" + kSourceAgent;
  casterSocket->write(login);
  login.fill('\0');
  waitForBytesWrittenUnlessStopped(casterSocket, kLoginWriteTimeoutMs);
  waitForLineUnlessStopped(casterSocket, kAnswerTimeoutMs);
  QByteArray answer = casterSocket->readLine();
  if (stopRequested()) {
    dropSocket();
    return;
  }
  if (!answer.contains("OK")) {
    dropSocket();
    emit newMessage("Broadcaster: Connection broken");
  } else {
    emit newMessage("Broadcaster: Connection opened");
    attemptCount = 0;
  }
}

void t_vykcaster::write(char* buffer, unsigned len) {
  // A connection the caster has closed takes nothing; the next open notices and reconnects.
  if (!casterSocket || casterSocket->state() != QAbstractSocket::ConnectedState) return;
  casterSocket->write(buffer, len);
  casterSocket->flush();
}

void t_vykcaster::printAscii(const QString& line) {
  if (asciiFile) asciiFile->write(line.toUtf8());
}

void t_vykcaster::releaseHeldMessages() {
  if (asciiFile) asciiFile->setReporter([this](const QByteArray& msg) { emit newMessage(msg); });
}

void t_vykcaster::moveSocketToThread(QThread* tt) {
  if (casterSocket) casterSocket->moveToThread(tt);
}
