// Line reading and sliced waits on sockets of threads that run no event loop.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>

#include "ephemeris/hostlookup.h"
#include "ephemeris/socketwait.h"

namespace {

std::atomic<bool> stopAll{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// The next slice in ms, from 0 to kWaitSliceMs: 250 ms left gives 10, 4 ms left gives 4, an
// expired deadline gives 0. Callers raise 0 to 1 so that a loop never spins without waiting.
int sliceOf(const QDeadlineTimer& deadline) {
  return static_cast<int>(
      std::min<qint64>(kWaitSliceMs, std::max<qint64>(0, deadline.remainingTime())));
}

// Without an application object the answer is true, which selects the single blocking wait.
bool inApplicationThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

}  // namespace

bool stopRequested() {
  return stopAll.load(std::memory_order_relaxed) ||
         QThread::currentThread()->isInterruptionRequested();
}

void stopAllWaits() {
  stopAll.store(true, std::memory_order_relaxed);
}

bool sleepUnlessStopped(int msecs) {
  QDeadlineTimer deadline(msecs);
  while (!deadline.hasExpired()) {
    if (stopRequested()) return false;
    QThread::msleep(static_cast<unsigned long>(std::max(1, sliceOf(deadline))));
  }
  // Asked once more, since a stop may arrive during the last slice.
  return !stopRequested();
}

bool waitForConnectedUnlessStopped(QTcpSocket* socket, int msecs) {
  auto pending = [socket] {
    return socket->state() == QAbstractSocket::HostLookupState ||
           socket->state() == QAbstractSocket::ConnectingState;
  };
  if (inApplicationThread() || !QAbstractEventDispatcher::instance()) {
    // A time-out of QAbstractSocket::waitForConnected abandons the attempt, so it cannot be
    // sliced; the thread's own event loop drives the attempt in the sliced case below.
    socket->waitForConnected(msecs);
  } else {
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(kWaitSliceMs);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Either a tick or a change of state ends one pass of the loop, after which the conditions are
    // checked again.
    QObject::connect(socket, &QAbstractSocket::stateChanged, &loop, &QEventLoop::quit);
    QDeadlineTimer deadline(msecs);
    tick.start();
    while (pending() && !deadline.hasExpired() && !stopRequested()) loop.exec();
  }
  if (socket->state() == QAbstractSocket::ConnectedState) return true;
  // Leaves the socket unconnected, ready for the next address.
  socket->abort();
  return false;
}

bool connectUnlessStopped(QTcpSocket* socket, const QString& host, quint16 port, int msecs) {
  // Read once, so that the name looked up and the way of connecting agree even if the application
  // proxy changes meanwhile.
  const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
  t_hostLookup lookup(lookupName(host, proxy));
  QDeadlineTimer lookupDeadline(kLookupTimeoutMs);
  while (!lookup.finished()) {
    // Abandoned: the look-up ends on its own, and nobody waits for it.
    if (stopRequested() || lookupDeadline.hasExpired()) return false;
    lookup.wait(std::max(1, sliceOf(lookupDeadline)));
  }
  // One budget for all addresses: with 30000 ms, a first address that uses up 20000 leaves 10000
  // for the rest.
  QDeadlineTimer deadline(msecs);  // counted from the end of the look-up
  const QList<QHostAddress> addresses = lookup.addresses();
  for (const QHostAddress& address : addresses) {
    if (stopRequested() || deadline.hasExpired()) break;
    connectToAddress(socket, address, host, port, proxy);
    if (waitForConnectedUnlessStopped(socket, static_cast<int>(deadline.remainingTime())))
      return true;
  }
  return false;
}

// Waits at least once, for 1 ms, even when msecs is 0, because the deadline is tested after the
// wait.
bool waitForReadyReadUnlessStopped(QTcpSocket* socket, int msecs) {
  QDeadlineTimer deadline(msecs);
  while (socket->state() == QAbstractSocket::ConnectedState && !stopRequested()) {
    if (socket->waitForReadyRead(std::max(1, sliceOf(deadline)))) return true;
    if (deadline.hasExpired()) break;
  }
  return false;
}

bool waitForLineUnlessStopped(QTcpSocket* socket, int msecs) {
  QDeadlineTimer deadline(msecs);
  while (!socket->canReadLine()) {
    if (deadline.hasExpired() ||
        !waitForReadyReadUnlessStopped(socket, static_cast<int>(deadline.remainingTime())))
      return socket->canReadLine();
  }
  return true;
}

bool waitForBytesWrittenUnlessStopped(QTcpSocket* socket, int msecs) {
  QDeadlineTimer deadline(msecs);
  while (socket->bytesToWrite() > 0) {
    if (socket->state() != QAbstractSocket::ConnectedState || stopRequested()) return false;
    socket->waitForBytesWritten(std::max(1, sliceOf(deadline)));
    // The last slice may have emptied the buffer, so the count decides and not the deadline.
    if (deadline.hasExpired()) return socket->bytesToWrite() == 0;
  }
  return true;
}

QByteArray waitForLine(QTcpSocket* socket, bool* lineDropped) {
  if (lineDropped) *lineDropped = false;
  QByteArray line;
  bool skipping = false;  // inside a line longer than kMaxLineBytes
  for (;;) {
    char c;
    // Buffered bytes are used up before the state is looked at, so complete lines received before
    // a disconnect are still returned.
    if (socket->getChar(&c)) {
      if (!skipping) line.append(c);
      if (c == '\n') {
        if (!skipping) return line;
        if (lineDropped) *lineDropped = true;
        return QByteArray();
      }
      // The line feed is tested first: a line of exactly 65536 bytes with its line feed is kept,
      // while one more byte makes it skipped. Clearing the buffer bounds the memory however long
      // the line gets.
      if (!skipping && line.size() >= kMaxLineBytes) {
        skipping = true;
        line.clear();
      }
      continue;
    }
    if (socket->state() != QAbstractSocket::ConnectedState || stopRequested()) return QByteArray();
    socket->waitForReadyRead(kWaitSliceMs);
  }
}
