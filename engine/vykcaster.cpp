#include "engine/vykcaster.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#ifdef __linux__
#include <linux/sockios.h>
#endif

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "app/vykoutputfile.h"
#include "app/vyksettings.h"
#include "ephemeris/hostlookup.h"
#include "ephemeris/socketwait.h"

namespace {

constexpr char kSourceAgent[] = "Source-Agent: NTRIP VYK/1.1\r\n\r\n";
constexpr char kConnectTimeout[] = "Broadcaster: Connect timeout";
constexpr char kConnectionBroken[] = "Broadcaster: Connection broken";
constexpr char kConnectionOpened[] = "Broadcaster: Connection opened";

qint64 monotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Bytes of the socket's kernel send queue: not yet sent, or sent and not yet acknowledged.
qint64 kernelQueued(const QTcpSocket* socket) {
#ifdef SIOCOUTQ
  int n = 0;
  const qintptr fd = socket->socketDescriptor();
  if (fd >= 0 && ::ioctl(static_cast<int>(fd), SIOCOUTQ, &n) == 0) return n;
#else
  (void)socket;
#endif
  return 0;
}

// Makes the socket's close a reset: the kernel discards what it still holds for the peer and
// tells the peer at once, instead of delivering it and then closing in order.
void resetOnClose(QTcpSocket* socket) {
  const qintptr fd = socket->socketDescriptor();
  if (fd < 0) return;
  linger noLinger{};
  noLinger.l_onoff = 1;
  noLinger.l_linger = 0;
  ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &noLinger, sizeof(noLinger));
}

}  // namespace

// The connection of one stream, living in the stream's thread: name look-up, connect, login,
// sending what the callers queued, watching for a stall, and noticing a connection the caster
// closed. Nothing here waits: every step is driven by the look-up, the socket's events and one
// timer.
class t_casterLink : public QObject {
 public:
  explicit t_casterLink(t_vykcaster* stream) : stream(stream) {
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &t_casterLink::onTimeout);
  }
  ~t_casterLink() override { login.fill('\0'); }

  // Takes the requests of the callers: a dropped connection, an attempt, bytes to send.
  void service();

 private:
  enum class Phase { Idle, LookingUp, Connecting, LoginWrite, Answer, LoggedIn };
  // How a connection ends: in order (the kernel delivers what it holds, then closes) or reset.
  enum class Close { Orderly, Reset };

  void startAttempt();
  void onLookedUp();
  void connectNext();
  void onConnected();
  void onBytesWritten();
  void onReadyRead();
  void onSocketGone();
  void onTimeout();
  // The caster's answer line decides the login; a refused login ends as refusal says.
  void decide(const QByteArray& answer, Close refusal = Close::Orderly);
  void endAttempt(bool loggedIn, const char* message, Close close = Close::Orderly);
  void dropSocket(Close close);
  void sendQueued();
  void updateBacklog();
  void checkStall();

  t_vykcaster* stream;
  QTcpSocket* socket = nullptr;  // child of this object
  QTimer timer;  // the time-out of the current phase; the stall check when logged in
  Phase phase = Phase::Idle;
  QString host;
  quint16 port = 0;
  QNetworkProxy proxy;                   // the application's proxy at the start of the attempt
  std::unique_ptr<t_hostLookup> lookup;  // of host, or of the proxy's name; while LookingUp
  QList<QHostAddress> addresses;         // still to try in this attempt
  QDeadlineTimer connectDeadline;
  QByteArray login;  // carries the password: wiped once written
  // Stall watch of a logged-in connection: bytes handed to the socket since the login, bytes the
  // caster had acknowledged at the last progress, and the clock then (ms).
  qint64 handed = 0;
  qint64 lastAcked = 0;
  qint64 lastProgress = 0;
};

class t_vykcaster::LinkThread : public QThread {
 public:
  explicit LinkThread(t_vykcaster* stream) : stream(stream) {}
  // Set last by run(): what the thread did is visible to whoever reads it after wait().
  std::atomic<bool> ended{false};

 protected:
  void run() override {
    {
      t_casterLink link(stream);
      connect(stream, &t_vykcaster::linkRequested, &link, &t_casterLink::service,
              Qt::QueuedConnection);
      link.service();  // requests made before the connection above existed
      exec();
    }
    ended.store(true, std::memory_order_release);
  }

 private:
  t_vykcaster* stream;
};

t_vykcaster::t_vykcaster(const QString& mountpoint, const QString& outFileName, int ic)
    : mountpoint(mountpoint), streamNumber(ic), now(&monotonicMs) {
  vykSettings settings;
  if (!outFileName.isEmpty()) {
    asciiFile = new vykOutputFile(QString("ASCII log of stream %1").arg(ic), outFileName);
    asciiFile->open(vykOutputMode(settings));
  }
  refSys = settings.value(QString("refSys_%1").arg(ic)).toString();
  centerOfMass = vykIsChecked(settings, QString("CoM_%1").arg(ic));
  startThread();
}

t_vykcaster::t_vykcaster(const QString& mountpoint)
    : mountpoint(mountpoint), streamNumber(0), now(&monotonicMs) {
  startThread();
}

t_vykcaster::~t_vykcaster() {
  if (linkThread) {
    linkThread->quit();
    linkThread->wait();
    linkThread->ended.load(std::memory_order_acquire);
    delete linkThread;
  }
  delete asciiFile;
}

void t_vykcaster::startThread() {
  // A stream without mountpoint never connects.
  if (mountpoint.isEmpty()) return;
  linkThread = new LinkThread(this);
  linkThread->setObjectName(QString("caster %1").arg(streamNumber));
  linkThread->start();
}

void t_vykcaster::requestStop() {
  if (linkThread) linkThread->quit();
}

bool t_vykcaster::waitForStop(QDeadlineTimer deadline) {
  return !linkThread || linkThread->wait(deadline);
}

bool t_vykcaster::hasStopped() const {
  return !linkThread || !linkThread->isRunning();
}

void t_vykcaster::deleteWhenStopped() {
  requestStop();
  if (!hasStopped()) {
    connect(linkThread, &QThread::finished, this, &QObject::deleteLater);
    if (!hasStopped()) return;
  }
  delete this;
}

void t_vykcaster::readLogin(QString& host, quint16& port, QString& password) const {
  vykSettings settings;
  QString suffix = streamNumber == 0 ? QString("Eph") : QString::number(streamNumber);
  host = settings.value("outHost" + suffix).toString();
  port = static_cast<quint16>(settings.value("outPort" + suffix).toInt());
  password = settings.value("password" + suffix).toString();
}

void t_vykcaster::requestLinkLocked() {
  if (wakePending) return;
  wakePending = true;
  emit linkRequested();
}

void t_vykcaster::giveUpLocked() {
  queue.clear();
  socketBacklog = 0;
  state = LinkState::None;
  attemptRequested = false;
  attempted = true;
  lastAttempt = now();
  changed.notify_all();
}

void t_vykcaster::open() {
  if (!linkThread) return;
  std::lock_guard<std::mutex> lock(mutex);
  if (state == LinkState::LoggedIn || state == LinkState::Connecting) return;
  state = LinkState::None;  // a lost connection is discarded here

  // Minimum seconds between attempts: 1, 2, 4, 8, 16, 16, ... after a reset.
  int minWait = 1 << attemptCount;
  attemptCount = std::min(attemptCount + 1, kMaxAttemptCount);
  if (attempted) {
    const qint64 t = now();
    // A clock that reads before the last attempt has been stepped back: the wait counts from
    // this reading, so that attempts go on.
    if (t < lastAttempt) lastAttempt = t;
    if ((t - lastAttempt) / 1000 < minWait) return;
  }

  state = LinkState::Connecting;
  attemptRequested = true;
  requestLinkLocked();
}

bool t_vykcaster::write(char* buffer, unsigned len) {
  std::lock_guard<std::mutex> lock(mutex);
  // Without a connection, or on one the caster has closed, the bytes go nowhere.
  if (state == LinkState::None || state == LinkState::Lost) return false;
  if (queue.size() + socketBacklog + len > kMaxPendingBytes) {
    // The caster does not take what it is sent: drop the connection and start afresh later,
    // under the back-off, instead of sending it a stale backlog.
    giveUpLocked();
    dropRequested = true;
    requestLinkLocked();
    return false;
  }
  queue.append(buffer, static_cast<qsizetype>(len));
  if (state == LinkState::LoggedIn) requestLinkLocked();
  return state == LinkState::LoggedIn;
}

bool t_vykcaster::usedSocket() const {
  std::lock_guard<std::mutex> lock(mutex);
  return state != LinkState::None;
}

bool t_vykcaster::loggedIn() const {
  std::lock_guard<std::mutex> lock(mutex);
  return state == LinkState::LoggedIn;
}

void t_vykcaster::setClock(Clock clock) {
  std::lock_guard<std::mutex> lock(mutex);
  now = std::move(clock);
}

bool t_vykcaster::waitForAttempt(int msecs) const {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, std::chrono::milliseconds(msecs),
                          [this] { return state != LinkState::Connecting; });
}

bool t_vykcaster::waitForLoss(int msecs) const {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, std::chrono::milliseconds(msecs),
                          [this] { return state != LinkState::LoggedIn; });
}

qint64 t_vykcaster::pendingBytes() const {
  std::lock_guard<std::mutex> lock(mutex);
  return queue.size() + socketBacklog;
}

int t_vykcaster::stallChecks() const {
  std::lock_guard<std::mutex> lock(mutex);
  return nStallChecks;
}

void t_vykcaster::printAscii(const QString& line) {
  if (asciiFile) asciiFile->write(line.toUtf8());
}

void t_vykcaster::releaseHeldMessages() {
  if (asciiFile) asciiFile->setReporter([this](const QByteArray& msg) { emit newMessage(msg); });
}

void t_casterLink::service() {
  bool drop, attempt;
  {
    std::lock_guard<std::mutex> lock(stream->mutex);
    stream->wakePending = false;
    drop = stream->dropRequested;
    attempt = stream->attemptRequested;
    stream->dropRequested = false;
    stream->attemptRequested = false;
  }
  if (drop) {
    timer.stop();
    dropSocket(Close::Reset);
    phase = Phase::Idle;
    emit stream->newMessage(kConnectionBroken);
  }
  if (attempt) startAttempt();
  if (phase == Phase::LoggedIn) sendQueued();
}

void t_casterLink::startAttempt() {
  dropSocket(Close::Orderly);
  QString password;
  stream->readLogin(host, port, password);
  // The login carries the password: it goes to the socket only, never to a log.
  login = "SOURCE " + password.toLatin1() + " /" + stream->mountpoint.toLatin1() + "\r\n" +
          kSourceAgent;
  password.fill(QChar('\0'));

  // Looked up aside, so that a look-up that does not answer holds up neither this thread's end
  // nor the connect time-out.
  phase = Phase::LookingUp;
  proxy = QNetworkProxy::applicationProxy();
  addresses.clear();
  lookup = std::make_unique<t_hostLookup>(lookupName(host, proxy), [this] {
    QMetaObject::invokeMethod(this, &t_casterLink::onLookedUp, Qt::QueuedConnection);
  });
  if (lookup->finished()) {
    onLookedUp();
  } else {
    timer.start(kLookupTimeoutMs);
  }
}

void t_casterLink::onLookedUp() {
  if (phase != Phase::LookingUp || !lookup || !lookup->finished()) return;
  addresses = lookup->addresses();
  lookup.reset();
  phase = Phase::Connecting;
  connectDeadline = QDeadlineTimer(t_vykcaster::kConnectTimeoutMs);
  connectNext();
}

void t_casterLink::connectNext() {
  dropSocket(Close::Orderly);
  if (addresses.isEmpty() || connectDeadline.hasExpired()) {
    endAttempt(false, kConnectTimeout);
    return;
  }
  socket = new QTcpSocket(this);
  // Whatever a caster says after its answer line is never used: at most a line's worth is kept.
  socket->setReadBufferSize(kMaxLineBytes);
  connect(socket, &QAbstractSocket::connected, this, &t_casterLink::onConnected);
  connect(socket, &QAbstractSocket::bytesWritten, this, &t_casterLink::onBytesWritten);
  connect(socket, &QIODevice::readyRead, this, &t_casterLink::onReadyRead);
  connect(socket, &QAbstractSocket::disconnected, this, &t_casterLink::onSocketGone);
  connect(socket, &QAbstractSocket::errorOccurred, this, &t_casterLink::onSocketGone);
  timer.start(static_cast<int>(std::max<qint64>(1, connectDeadline.remainingTime())));
  connectToAddress(socket, addresses.takeFirst(), host, port, proxy);
}

void t_casterLink::onConnected() {
  if (phase != Phase::Connecting) return;
  // Each epoch's messages leave at once instead of waiting for the caster's acknowledgements.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption,
                          t_vykcaster::kSendBufferBytes);
  phase = Phase::LoginWrite;
  timer.start(t_vykcaster::kLoginWriteTimeoutMs);
  socket->write(login);
  login.fill('\0');
  socket->flush();
  onBytesWritten();
}

void t_casterLink::onBytesWritten() {
  if (!socket) return;
  if (phase == Phase::LoginWrite && socket->bytesToWrite() == 0) {
    phase = Phase::Answer;
    timer.start(t_vykcaster::kAnswerTimeoutMs);
    onReadyRead();  // the answer may be here already
  } else if (phase == Phase::LoggedIn) {
    updateBacklog();
  }
}

void t_casterLink::onReadyRead() {
  if (!socket) return;
  if (phase == Phase::Answer) {
    if (socket->canReadLine()) decide(socket->readLine());
  } else if (phase == Phase::LoggedIn) {
    socket->readAll();  // read and passed over, so that a closed connection is noticed
  }
}

void t_casterLink::onSocketGone() {
  switch (phase) {
    case Phase::Connecting:
      connectNext();  // the next address, if any and in time
      break;
    case Phase::LoginWrite:
    case Phase::Answer:
      // The answer is what arrived before the connection went.
      decide(socket->readLine());
      break;
    case Phase::LoggedIn: {
      timer.stop();
      dropSocket(Close::Orderly);
      phase = Phase::Idle;
      std::lock_guard<std::mutex> lock(stream->mutex);
      if (stream->state == t_vykcaster::LinkState::LoggedIn) {
        stream->state = t_vykcaster::LinkState::Lost;
        stream->queue.clear();
        stream->socketBacklog = 0;
        stream->changed.notify_all();
      }
      break;
    }
    case Phase::Idle:
    case Phase::LookingUp:
      break;
  }
}

void t_casterLink::onTimeout() {
  switch (phase) {
    case Phase::LookingUp:
      lookup.reset();  // abandoned: its result, if it ever comes, is dropped
      endAttempt(false, kConnectTimeout);
      break;
    case Phase::Connecting:
      connectNext();  // the deadline has passed: ends the attempt
      break;
    case Phase::LoginWrite:
      // The waits' results are not used: the answer gets its own time all the same.
      phase = Phase::Answer;
      timer.start(t_vykcaster::kAnswerTimeoutMs);
      onReadyRead();
      break;
    case Phase::Answer:
      // A caster that has not answered in time is told at once that the stream has given up.
      decide(socket->readLine(), Close::Reset);
      break;
    case Phase::LoggedIn:
      checkStall();
      break;
    case Phase::Idle:
      break;
  }
}

void t_casterLink::decide(const QByteArray& answer, Close refusal) {
  if (!answer.contains("OK")) {
    endAttempt(false, kConnectionBroken, refusal);
    return;
  }
  phase = Phase::LoggedIn;
  handed = 0;
  lastAcked = -kernelQueued(socket);  // the login's bytes still unacknowledged, if any
  {
    std::lock_guard<std::mutex> lock(stream->mutex);
    lastProgress = stream->now();
  }
  endAttempt(true, kConnectionOpened);
  if (socket->state() == QAbstractSocket::ConnectedState) {
    timer.start(t_vykcaster::kStallCheckMs);
    sendQueued();
  } else {
    onSocketGone();  // logged in, and gone already
  }
}

void t_casterLink::endAttempt(bool loggedIn, const char* message, Close close) {
  timer.stop();
  if (!loggedIn) {
    dropSocket(close);
    phase = Phase::Idle;
  }
  // The message first: whoever waits for the attempt's end finds it logged.
  emit stream->newMessage(message);
  std::lock_guard<std::mutex> lock(stream->mutex);
  stream->attempted = true;
  stream->lastAttempt = stream->now();
  if (stream->state == t_vykcaster::LinkState::Connecting) {
    if (loggedIn) {
      stream->attemptCount = 0;
      stream->state = t_vykcaster::LinkState::LoggedIn;
    } else {
      stream->state = t_vykcaster::LinkState::None;
      stream->queue.clear();
    }
  }
  stream->changed.notify_all();
}

void t_casterLink::dropSocket(Close close) {
  if (!socket) return;
  socket->disconnect(this);
  if (close == Close::Reset) resetOnClose(socket);
  socket->abort();
  socket->deleteLater();
  socket = nullptr;
}

void t_casterLink::sendQueued() {
  if (!socket) return;
  QByteArray bytes;
  {
    std::lock_guard<std::mutex> lock(stream->mutex);
    bytes.swap(stream->queue);
    // Counted as the socket's until it reports its own backlog, so the bound never sees less
    // than what waits.
    if (stream->state == t_vykcaster::LinkState::LoggedIn) stream->socketBacklog += bytes.size();
  }
  if (bytes.isEmpty()) return;
  handed += bytes.size();
  socket->write(bytes);
  socket->flush();
  updateBacklog();
}

void t_casterLink::updateBacklog() {
  const qint64 backlog = socket ? socket->bytesToWrite() : 0;
  std::lock_guard<std::mutex> lock(stream->mutex);
  if (stream->state == t_vykcaster::LinkState::LoggedIn) stream->socketBacklog = backlog;
}

void t_casterLink::checkStall() {
  const qint64 inKernel = kernelQueued(socket);
  const qint64 inSocket = socket->bytesToWrite();
  // What the caster's side has acknowledged since the login.
  const qint64 acked = handed - inSocket - inKernel;
  bool stalled;
  {
    std::lock_guard<std::mutex> lock(stream->mutex);
    ++stream->nStallChecks;
    const qint64 t = stream->now();
    if (stream->queue.isEmpty() && inSocket == 0 && inKernel == 0) {
      lastProgress = t;  // nothing waits: an idle connection is no stall
    } else if (acked > lastAcked) {
      lastProgress = t;
    }
    lastAcked = std::max(lastAcked, acked);
    stalled = t - lastProgress >= t_vykcaster::kStallMs;
    if (stalled && stream->state == t_vykcaster::LinkState::LoggedIn) stream->giveUpLocked();
  }
  if (!stalled) {
    timer.start(t_vykcaster::kStallCheckMs);
    return;
  }
  dropSocket(Close::Reset);
  phase = Phase::Idle;
  emit stream->newMessage(kConnectionBroken);
}
