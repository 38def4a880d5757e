#include "engine/vykcaster.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>

#include "app/vykoutputfile.h"
#include "app/vyksettings.h"
#include "ephemeris/socketwait.h"

namespace {
constexpr char kSourceAgent[] = "Source-Agent: NTRIP VYK/1.1\r\n\r\n";
constexpr char kConnectTimeout[] = "Broadcaster: Connect timeout";
constexpr char kConnectionBroken[] = "Broadcaster: Connection broken";
constexpr char kConnectionOpened[] = "Broadcaster: Connection opened";
}  // namespace

// The connection of one stream, living in the stream's thread: name look-up, connect, login,
// sending what the callers queued, and noticing a connection the caster closed. Nothing here
// waits: every step is driven by the socket's events and one timer.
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
  enum class Phase { Idle, Connecting, LoginWrite, Answer, LoggedIn };

  void startAttempt();
  void connectNext();
  void onConnected();
  void onBytesWritten();
  void onReadyRead();
  void onSocketGone();
  void onTimeout();
  // The caster's answer line decides the login.
  void decide(const QByteArray& answer);
  void endAttempt(bool loggedIn, const char* message);
  void dropSocket();
  void sendQueued();
  void updateBacklog();

  t_vykcaster* stream;
  QTcpSocket* socket = nullptr;  // child of this object
  QTimer timer;                  // the time-out of the current phase
  Phase phase = Phase::Idle;
  QString host;
  quint16 port = 0;
  QList<QHostAddress> addresses;  // still to try in this attempt
  bool viaProxy = false;          // the proxy resolves the host name
  QDeadlineTimer connectDeadline;
  QByteArray login;  // carries the password: wiped once written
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
    : mountpoint(mountpoint), streamNumber(ic) {
  vykSettings settings;
  if (!outFileName.isEmpty()) {
    asciiFile = new vykOutputFile(QString("ASCII log of stream %1").arg(ic), outFileName);
    asciiFile->open(vykOutputMode(settings));
  }
  refSys = settings.value(QString("refSys_%1").arg(ic)).toString();
  centerOfMass = vykIsChecked(settings, QString("CoM_%1").arg(ic));
  startThread();
}

t_vykcaster::t_vykcaster(const QString& mountpoint) : mountpoint(mountpoint), streamNumber(0) {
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

void t_vykcaster::open() {
  if (!linkThread) return;
  std::lock_guard<std::mutex> lock(mutex);
  if (state == LinkState::LoggedIn || state == LinkState::Connecting) return;
  state = LinkState::None;  // a lost connection is discarded here

  // Minimum seconds between attempts: 1, 2, 4, 8, 16, 16, ... after a reset.
  int minWait = 1 << attemptCount;
  attemptCount = std::min(attemptCount + 1, kMaxAttemptCount);
  if (lastAttempt.isValid() && lastAttempt.secsTo(now()) < minWait) return;

  state = LinkState::Connecting;
  attemptRequested = true;
  requestLinkLocked();
}

void t_vykcaster::write(char* buffer, unsigned len) {
  std::lock_guard<std::mutex> lock(mutex);
  // Without a connection, or on one the caster has closed, the bytes go nowhere.
  if (state == LinkState::None || state == LinkState::Lost) return;
  if (queue.size() + socketBacklog + len > kMaxPendingBytes) {
    // The caster does not take what it is sent: drop the connection and start afresh later,
    // under the back-off, instead of sending it a stale backlog.
    queue.clear();
    socketBacklog = 0;
    state = LinkState::None;
    attemptRequested = false;
    dropRequested = true;
    lastAttempt = now();
    requestLinkLocked();
    changed.notify_all();
    return;
  }
  queue.append(buffer, static_cast<qsizetype>(len));
  if (state == LinkState::LoggedIn) requestLinkLocked();
}

bool t_vykcaster::usedSocket() const {
  std::lock_guard<std::mutex> lock(mutex);
  return state != LinkState::None;
}

void t_vykcaster::setClock(std::function<QDateTime()> clock) {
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
    dropSocket();
    phase = Phase::Idle;
    emit stream->newMessage(kConnectionBroken);
  }
  if (attempt) startAttempt();
  if (phase == Phase::LoggedIn) sendQueued();
}

void t_casterLink::startAttempt() {
  dropSocket();
  QString password;
  stream->readLogin(host, port, password);
  // The login carries the password: it goes to the socket only, never to a log.
  login = "SOURCE " + password.toLatin1() + " /" + stream->mountpoint.toLatin1() + "\r\n" +
          kSourceAgent;
  password.fill(QChar('\0'));

  phase = Phase::Connecting;
  connectDeadline = QDeadlineTimer(t_vykcaster::kConnectTimeoutMs);
  addresses.clear();
  viaProxy = QNetworkProxy::applicationProxy().type() != QNetworkProxy::NoProxy;
  if (!viaProxy) {
    // Resolved here, in the stream's thread, so that a slow look-up holds up no one else.
    QHostAddress literal;
    if (literal.setAddress(host)) {
      addresses.append(literal);
    } else {
      addresses = QHostInfo::fromName(host).addresses();
    }
  }
  connectNext();
}

void t_casterLink::connectNext() {
  dropSocket();
  if ((!viaProxy && addresses.isEmpty()) || connectDeadline.hasExpired()) {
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
  if (viaProxy) {
    addresses.clear();
    socket->connectToHost(host, port);
    viaProxy = false;  // one attempt through the proxy; addresses stays empty afterwards
  } else {
    socket->connectToHost(addresses.takeFirst(), port);
  }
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
      dropSocket();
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
      break;
  }
}

void t_casterLink::onTimeout() {
  switch (phase) {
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
      decide(socket->readLine());
      break;
    case Phase::LoggedIn:
    case Phase::Idle:
      break;
  }
}

void t_casterLink::decide(const QByteArray& answer) {
  if (!answer.contains("OK")) {
    endAttempt(false, kConnectionBroken);
    return;
  }
  phase = Phase::LoggedIn;
  endAttempt(true, kConnectionOpened);
  if (socket->state() == QAbstractSocket::ConnectedState) {
    sendQueued();
  } else {
    onSocketGone();  // logged in, and gone already
  }
}

void t_casterLink::endAttempt(bool loggedIn, const char* message) {
  timer.stop();
  if (!loggedIn) {
    dropSocket();
    phase = Phase::Idle;
  }
  // The message first: whoever waits for the attempt's end finds it logged.
  emit stream->newMessage(message);
  std::lock_guard<std::mutex> lock(stream->mutex);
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

void t_casterLink::dropSocket() {
  if (!socket) return;
  socket->disconnect(this);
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
  socket->write(bytes);
  socket->flush();
  updateBacklog();
}

void t_casterLink::updateBacklog() {
  const qint64 backlog = socket ? socket->bytesToWrite() : 0;
  std::lock_guard<std::mutex> lock(stream->mutex);
  if (stream->state == t_vykcaster::LinkState::LoggedIn) stream->socketBacklog = backlog;
}
