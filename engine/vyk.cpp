#include "engine/vyk.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

#include "app/vykoutputfile.h"
#include "app/vyksettings.h"
#include "engine/vykcaster.h"
#include "engine/vykrinex.h"
#include "engine/vyksp3.h"
#include "ephemeris/vykeph.h"
#include "time/vykutils.h"

namespace {

constexpr int kPollMs = 10;         // idle poll of the engine thread
constexpr int kStreamCount = 3;     // correction streams 1 .. 3
constexpr int kEphBufferSize = 72;  // holds one 1019 (67 bytes) or 1020 (51 bytes) frame

// An output file for a configured name (null for an empty one), opened with mode; a failure
// is reported and opening is tried again at later writes.
vykOutputFile* openOutput(const QString& label, const QString& name, QIODevice::OpenMode mode,
                          vykOutputFile::Reporter reporter) {
  // The caller owns the returned file; the engine deletes its files in the destructor.
  if (name.isEmpty()) return nullptr;
  vykOutputFile* file = new vykOutputFile(label, name);
  if (reporter) file->setReporter(std::move(reporter));
  file->open(mode);
  return file;
}

// Why the input server cannot listen, as an operator reads it.
QString listenFailure(const QTcpServer& server) {
  switch (server.serverError()) {
    case QAbstractSocket::AddressInUseError:
      return "address in use";
    case QAbstractSocket::SocketAccessError:
      return "permission denied";
    default:
      return server.errorString();
  }
}

// Reads fields in order; once one fails, it and all later ones read as 0.
class FieldReader {
 public:
  explicit FieldReader(const QByteArray& line) : in(line, QIODevice::ReadOnly) {}
  template <typename T>
  FieldReader& operator>>(T& value) {
    value = T();
    // With the header "* 2024 1 x 5", year reads 2024 and month 1; "x" fails as the day, so day,
    // hour, minute and seconds are all 0, although a 5 follows.
    if (ok) {
      in >> value;
      ok = in.status() == QTextStream::Ok;
      if (!ok) value = T();
    }
    return *this;
  }

 private:
  QTextStream in;
  bool ok = true;
};

}  // namespace

t_ephPair::~t_ephPair() {
  delete current;
  delete previous;
}

t_vyk::t_vyk(QObject* parent)
    : QThread(parent),
      inputServer(nullptr),
      inputSocket(nullptr),
      ephemerisStream(nullptr),
      logDevice(nullptr),
      echoDevice(nullptr),
      ephemerisClient(nullptr),
      rinexWriter(nullptr),
      sp3Writer(nullptr),
      dx(0),
      dy(0),
      dz(0),
      dxr(0),
      dyr(0),
      dzr(0),
      ox(0),
      oy(0),
      oz(0),
      oxr(0),
      oyr(0),
      ozr(0),
      sc(0),
      scr(0),
      t0(0),
      acceptingSockets(false),
      socketGeneration(0),
      headless(false),
      holdingMessages(true),
      skippingLongLine(false),
      nDroppedLines(0),
      runEnded(false) {
  connect(this, &t_vyk::moveSocket, this, &t_vyk::slotMoveSocket);

  vykSettings settings;

  QString proxyHost = settings.value("proxyHost").toString();
  QNetworkProxy proxy(QNetworkProxy::NoProxy);
  if (!proxyHost.isEmpty()) {
    proxy = QNetworkProxy(QNetworkProxy::Socks5Proxy, proxyHost,
                          static_cast<quint16>(settings.value("proxyPort").toInt()));
  }
  QNetworkProxy::setApplicationProxy(proxy);

  ephemerisClient = new t_vykeph(parent);
  connect(ephemerisClient, &t_vykeph::newEph, this, &t_vyk::slotNewEph);
  connect(ephemerisClient, &t_vykeph::newMessage, this, &t_vyk::slotMessage);
  connect(ephemerisClient, &t_vykeph::error, this, &t_vyk::slotError);

  inputServer = new QTcpServer();
  // The orbit engine connects to this host's port: listening never goes through the proxy.
  inputServer->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  const quint16 clkPort = static_cast<quint16>(settings.value("clkPort").toInt());
  if (!inputServer->listen(QHostAddress::AnyIPv4, clkPort)) {
    slotMessage(QString("Clocks & orbits port: cannot listen on port %1: %2")
                    .arg(clkPort)
                    .arg(listenFailure(*inputServer))
                    .toUtf8());
  } else {
    // The port actually taken: with clkPort 0 the system picks one.
    slotMessage(QString("Clocks & orbits port: listening on port %1")
                    .arg(inputServer->serverPort())
                    .toUtf8());
  }
  connect(inputServer, &QTcpServer::newConnection, this, &t_vyk::slotNewConnection);

  for (int n = 1; n <= kStreamCount; ++n) {
    QString mountpoint = settings.value(QString("mountpoint_%1").arg(n)).toString();
    QString outFile = settings.value(QString("outFile_%1").arg(n)).toString();
    if (mountpoint.isEmpty() && outFile.isEmpty()) continue;
    t_vykcaster* stream = new t_vykcaster(mountpoint, outFile, n);
    correctionStreams.append(stream);
    connect(stream, &t_vykcaster::error, this, &t_vyk::slotError);
    connect(stream, &t_vykcaster::newMessage, this, &t_vyk::slotMessage);
    stream->releaseHeldMessages();
  }

  QString ephMountpoint = settings.value("mountpoint_Eph").toString();
  if (!ephMountpoint.isEmpty()) {
    ephemerisStream = new t_vykcaster(ephMountpoint);
    connect(ephemerisStream, &t_vykcaster::error, this, &t_vyk::slotError);
    connect(ephemerisStream, &t_vykcaster::newMessage, this, &t_vyk::slotMessage);
  }

  QIODevice::OpenMode mode = vykOutputMode(settings);
  // The log file's own failures cannot go to the log: writeLog takes them.
  logDevice = openOutput("Log file", settings.value("logFile").toString(), mode, nullptr);
  auto toLog = [this](const QByteArray& msg) { slotMessage(msg); };
  echoDevice =
      openOutput("Clocks & orbits copy", settings.value("inpEcho").toString(), mode, toLog);

  createFileWriters();
  if (rinexWriter) rinexWriter->setReporter(toLog);
  if (sp3Writer) sp3Writer->setReporter(toLog);
  holdingMessages = false;
}

t_vyk::~t_vyk() {
  stop(kStopWaitMs);
  // The engine thread uses everything below: nothing of it goes before the thread has ended.
  wait();
  runEnded.load(std::memory_order_acquire);
  releaseEphemerisClient(0);
  delete inputServer;
  delete inputSocket;
  qDeleteAll(retiredSockets);
  for (t_vykcaster* stream : std::as_const(correctionStreams)) stream->deleteWhenStopped();
  if (ephemerisStream) ephemerisStream->deleteWhenStopped();
  delete logDevice;
  delete echoDevice;
  qDeleteAll(ephemerisTable);
  deleteFileWriters();
}

void t_vyk::requestStop() {
  requestInterruption();
  {
    std::lock_guard<std::mutex> locker(clientMutex);
    if (ephemerisClient) ephemerisClient->requestInterruption();
  }
  for (t_vykcaster* stream : std::as_const(correctionStreams)) stream->requestStop();
  if (ephemerisStream) ephemerisStream->requestStop();
}

bool t_vyk::hasStopped() const {
  if (isRunning()) return false;
  {
    std::lock_guard<std::mutex> locker(clientMutex);
    if (ephemerisClient && ephemerisClient->isRunning()) return false;
  }
  for (const t_vykcaster* stream : correctionStreams) {
    if (!stream->hasStopped()) return false;
  }
  return !ephemerisStream || ephemerisStream->hasStopped();
}

bool t_vyk::stop(int msecs) {
  requestStop();
  const QDeadlineTimer deadline =
      msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msecs);
  if (wait(deadline)) runEnded.load(std::memory_order_acquire);
  t_vykeph* client;
  {
    std::lock_guard<std::mutex> locker(clientMutex);
    client = ephemerisClient;
  }
  // The client is deleted only in this thread (deleteVykEph), so it stays while waited for.
  if (client) client->wait(deadline);
  for (t_vykcaster* stream : std::as_const(correctionStreams)) stream->waitForStop(deadline);
  if (ephemerisStream) ephemerisStream->waitForStop(deadline);
  return hasStopped();
}

void t_vyk::deleteWhenStopped() {
  requestStop();
  if (!hasStopped()) {
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll] {
      if (!hasStopped()) return;
      poll->stop();
      deleteLater();
    });
    poll->start(kPollMs);
    return;
  }
  delete this;
}

quint16 t_vyk::inputPort() const {
  return inputServer ? inputServer->serverPort() : 0;
}

void t_vyk::deleteVykEph() {
  releaseEphemerisClient(kStopWaitMs);
}

void t_vyk::releaseEphemerisClient(int msecs) {
  t_vykeph* client;
  {
    std::lock_guard<std::mutex> locker(clientMutex);
    client = ephemerisClient;
    ephemerisClient = nullptr;
  }
  if (!client) return;
  if (!client->stop(msecs)) {
    // Still on its way out: deleted from the event loop of its object's thread once it has
    // ended, and never by a parent before that.
    client->setParent(nullptr);
    connect(client, &QThread::finished, client, &QObject::deleteLater);
    if (!client->stop(0)) return;
  }
  delete client;
}

void t_vyk::run() {
  slotMessage("============ Start VYK ============");
  // What the constructor found (port in use, files that cannot be opened, ...).
  for (const QByteArray& msg : std::as_const(startupMessages)) slotMessage(msg);
  startupMessages.clear();
  {
    std::lock_guard<std::mutex> locker(clientMutex);
    // Not once a stop has been asked for: start would clear the client's stop request.
    if (ephemerisClient && !isInterruptionRequested()) {
      ephemerisClient->start(QThread::InheritPriority);
    }
  }
  QThread* self = QThread::currentThread();
  {
    std::lock_guard<std::mutex> locker(socketMutex);
    acceptingSockets = true;
  }

  int readGeneration = 0;  // connection that the input bytes come from
  while (!isInterruptionRequested()) {
    QTcpSocket* socket;
    bool moved;
    int generation;
    {
      std::lock_guard<std::mutex> locker(socketMutex);
      // Replaced sockets that lived here; this thread is done with them.
      qDeleteAll(retiredSockets);
      retiredSockets.clear();
      socket = inputSocket;
      moved = socket && socket->thread() == self;
      generation = socketGeneration;
    }
    if (generation != readGeneration) {
      // Skipping the rest of an overlong line concerns the connection it came on.
      readGeneration = generation;
      skippingLongLine = false;
    }
    if (socket && !moved) {
      // Not ours yet: ask the main thread to move it here, and do not touch it meanwhile.
      emit moveSocket(self);
      msleep(kPollMs);
    } else if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
      msleep(kPollMs);
    } else if (canReadInputLine(socket)) {
      readEpoch(socket);
    } else {
      socket->waitForReadyRead(kPollMs);
    }
  }

  // Hand the input socket back to the thread of the engine object before ending.
  {
    std::lock_guard<std::mutex> locker(socketMutex);
    acceptingSockets = false;
    qDeleteAll(retiredSockets);
    retiredSockets.clear();
    if (inputSocket && inputSocket->thread() == self) inputSocket->moveToThread(thread());
  }
  runEnded.store(true, std::memory_order_release);
}

void t_vyk::slotNewConnection() {
  slotMessage("Clocks & orbits port: Waiting for client to connect");
  QTcpSocket* socket = inputServer->nextPendingConnection();
  if (!socket) return;
  // The server is the parent of a pending connection; an object with a parent cannot be moved to
  // another thread and would be deleted with the server.
  socket->setParent(nullptr);
  QTcpSocket* old;
  {
    std::lock_guard<std::mutex> locker(socketMutex);
    old = inputSocket;
    inputSocket = socket;
    // run() compares this count rather than the pointer, as a new socket may get the address of a
    // deleted one.
    ++socketGeneration;
    // A socket that the engine thread owns may be in use there: it deletes it between passes.
    if (old && old->thread() != QThread::currentThread()) {
      retiredSockets.append(old);
      old = nullptr;
    }
  }
  delete old;
}

void t_vyk::slotMoveSocket(QThread* tt) {
  {
    std::lock_guard<std::mutex> locker(socketMutex);
    if (!acceptingSockets) return;
    // moveToThread has to be called from the thread the object lives in. A repeated request, sent
    // before an earlier one was served, finds the socket gone from here and moves nothing.
    if (inputSocket && inputSocket->thread() == QThread::currentThread()) {
      inputSocket->setParent(nullptr);
      inputSocket->moveToThread(tt);
    }
  }
  slotMessage("Clocks & orbits port: Socket moved to thread");
}

void t_vyk::slotMessage(QByteArray msg) {
  if (holdingMessages) {
    startupMessages.append(msg);
    return;
  }
  const QByteArray line = (currentLogStamp() + QString::fromUtf8(msg) + '\n').toUtf8();
  const LogWrite result = writeLog(line);
  emit newMessage(msg);
  reportLogProblems(result.problems);
  reportMissedMessage(result, line);
}

void t_vyk::slotError(QByteArray msg) {
  const LogWrite result = writeLog((QString::fromUtf8(msg) + '\n').toUtf8());
  reportLogProblems(result.problems);
  reportMissedMessage(result, (currentLogStamp() + QString::fromUtf8(msg) + '\n').toUtf8());
  deleteVykEph();
  emit error(msg);
}

t_vyk::LogWrite t_vyk::writeLog(const QByteArray& line) {
  std::lock_guard<std::mutex> locker(logMutex);
  LogWrite result;
  if (!logDevice) return result;
  result.missed = !logDevice->write(line);
  result.problems = logDevice->takeReports();
  return result;
}

void t_vyk::reportLogProblems(const QByteArrayList& problems) {
  for (const QByteArray& msg : problems) {
    const QByteArray stamped = currentLogStamp().toUtf8() + msg + '\n';
    std::fwrite(stamped.constData(), 1, static_cast<size_t>(stamped.size()), stderr);
    emit newMessage(msg);
  }
}

void t_vyk::reportMissedMessage(const LogWrite& result, const QByteArray& stampedLine) {
  // In a window the message shows there; with no log file set there is nothing to miss.
  if (!result.missed || !headless.load()) return;
  std::fwrite(stampedLine.constData(), 1, static_cast<size_t>(stampedLine.size()), stderr);
}

void t_vyk::writeEcho(const QByteArray& line) {
  if (echoDevice) echoDevice->write(line);
}

bool t_vyk::canReadInputLine(QTcpSocket* socket) {
  for (;;) {
    if (skippingLongLine) {
      if (!socket->canReadLine()) {
        socket->skip(socket->bytesAvailable());
        return false;
      }
      // The rest of the overlong line ends here.
      while (!socket->readLine(kMaxInputLine).endsWith('\n')) {
      }
      skippingLongLine = false;
      ++nDroppedLines;
      continue;
    }
    if (socket->canReadLine()) return true;
    if (socket->bytesAvailable() >= kMaxInputLine) {
      socket->skip(socket->bytesAvailable());
      skippingLongLine = true;
      return false;
    }
    // Bytes that have reached this host but not yet the socket's buffer are no pause: take
    // them in without waiting.
    if (!socket->waitForReadyRead(0)) return false;
  }
}

bool t_vyk::readInputLine(QTcpSocket* socket) {
  // readLine(data, n) reads at most n - 1 bytes and ends them with a zero byte.
  if (lineBuffer.size() != kMaxInputLine + 1) lineBuffer.resize(kMaxInputLine + 1);
  const qint64 n = socket->readLine(lineBuffer.data(), lineBuffer.size());
  const QByteArray line = n > 0 ? QByteArray(lineBuffer.constData(), n) : QByteArray();
  // A complete line of 70000 bytes passes canReadLine, but only 65536 are read here. The next
  // canReadInputLine call reads the other 4464 and counts the line. pendingLine keeps its former
  // content.
  if (!line.endsWith('\n')) {
    // Longer than kMaxInputLine: drop it; canReadInputLine skips its rest.
    skippingLongLine = true;
    return false;
  }
  pendingLine = line;
  return true;
}

void t_vyk::readEpoch(QTcpSocket* socket) {
  if (!pendingLine.contains('*')) {
    if (!readInputLine(socket)) return;
    writeEcho(pendingLine);
    emit newClkBytes(pendingLine.size());
    if (!pendingLine.contains('*')) return;
  }

  // Epoch header: "*", year, month, day, hour, minute, seconds (GPS time).
  QString asterisk;
  int year, month, day, hour, minute;
  double seconds;
  FieldReader header(pendingLine);
  header >> asterisk >> year >> month >> day >> hour >> minute >> seconds;
  int GPSweek = 0;
  double GPSweeks = 0.0;
  GPSweekFromYMDhms(year, month, day, hour, minute, seconds, GPSweek, GPSweeks);

  // The epoch ends at the next header or where the input pauses, whichever comes first; a
  // header that ends it stays pending for the next call.
  QStringList lines;
  while (canReadInputLine(socket)) {
    if (!readInputLine(socket)) continue;
    writeEcho(pendingLine);
    if (pendingLine.startsWith('*')) break;
    if (pendingLine.startsWith('P')) {
      pendingLine.remove(0, 1);
      lines.append(QString::fromLatin1(pendingLine));
    }
  }
  if (lines.isEmpty()) return;
  if (epochHook) epochHook(GPSweek, GPSweeks, lines);
  processEpoch(GPSweek, GPSweeks, year, month, day, lines);
}

// Takes ownership of ep: it ends up in the table or is deleted.
void t_vyk::slotNewEph(t_eph* ep, int nBytes) {
  std::lock_guard<std::mutex> locker(engineMutex);
  emit newEphBytes(nBytes);

  if (ephemerisStream) {
    // Called for each ephemeris; it returns at once while connected or connecting, and otherwise
    // starts an attempt if the back-off allows. Sending comes before the table update, which may
    // delete ep, so ephemerides that are not newer are sent too.
    ephemerisStream->open();
    unsigned char buffer[kEphBufferSize];
    int len = ep->RTCM3(buffer);
    if (len > 0) {
      // The stack buffer suffices, as write() copies the bytes into the stream's queue.
      ephemerisStream->write(reinterpret_cast<char*>(buffer), static_cast<unsigned>(len));
      emit newOutEphBytes(len);
    }
  }

  // A reference to the map's slot: an unknown satellite gets a null entry, which the next line
  // fills in place.
  t_ephPair*& pair = ephemerisTable[ep->prn()];
  if (!pair) pair = new t_ephPair();
  if (!pair->current) {
    pair->current = ep;
    pair->currentIod = ep->IOD();
  } else if (ep->isNewerThan(pair->current)) {
    // Two generations are kept: the oldest goes, the current one moves down and ep takes its
    // place. An ephemeris of equal or older age falls to the last branch.
    delete pair->previous;
    pair->previous = pair->current;
    pair->current = ep;
    pair->currentIod = ep->IOD();
  } else {
    delete ep;
  }
}
