/*
 * Runs the ephemeris client thread: it connects, reads lines, copies them to an optional file and
 * feeds them to a framer that turns them into records. Settings are read anew at each connection
 * attempt, so a changed host or port takes effect at the next reconnect. Finished records cross to
 * the object's own thread through a locked queue and are emitted there.
 */
#include "ephemeris/vykeph.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include "app/vykoutputfile.h"
#include "app/vyksettings.h"

t_vykeph::t_vykeph(QObject* parent)
    : QThread(parent), socket(nullptr), echoFile(nullptr), nDroppedLines(0), runEnded(false) {
  vykSettings settings;
  QString echoName = settings.value("ephEcho").toString();
  if (!echoName.isEmpty()) {
    echoFile = new vykOutputFile("Ephemeris copy", echoName);
    echoFile->open(vykOutputMode(settings));
  }
}

t_vykeph::~t_vykeph() {
  // Has to come first: the thread uses the socket, the copy file and the queue released below.
  stop();
  for (const Delivery& d : deliveries) delete d.eph;  // never emitted
  delete socket;
  delete echoFile;
}

bool t_vykeph::stop(int msecs) {
  requestInterruption();
  const bool ended =
      wait(msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msecs));
  // The value does not matter; the acquire load pairs with the release store at the end of run().
  if (ended) runEnded.load(std::memory_order_acquire);
  return ended;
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
  framer.reset();  // a record cut by the lost connection is dropped
  QString host;
  quint16 port;
  {
    vykSettings settings;
    host = settings.value("ephHost").toString();
    if (host.isEmpty()) host = "localhost";
    port = static_cast<quint16>(settings.value("ephPort").toInt());
  }
  socket = new QTcpSocket();
  // A failure caused by a stop request is neither reported nor followed by the pause.
  if (!connectUnlessStopped(socket, host, port, kConnectTimeoutMs) && !stopRequested()) {
    emit newMessage("Ephemeris server: Connection timeout");
    sleepUnlessStopped(kRetryPauseMs);
  }
}

void t_vykeph::echo(const QByteArray& line) {
  if (echoFile) echoFile->write(line);
}

void t_vykeph::readEph() {
  bool lineDropped = false;
  const QByteArray line = waitForLine(socket, &lineDropped);
  // Tested before the empty line, because a dropped line comes back empty too and would pass for a
  // lost connection.
  if (lineDropped) {
    ++nDroppedLines;
    emit newMessage(framer.lineDropped());
    return;
  }
  if (line.isEmpty()) return;  // connection lost: the thread body reconnects
  echo(line);
  int nBytes = 0;
  QByteArray dropped;
  t_eph* eph = framer.addLine(line, &nBytes, &dropped);
  if (!dropped.isEmpty()) emit newMessage(dropped);
  if (eph) handOver(eph, nBytes);
}

void t_vykeph::handOver(t_eph* eph, int nBytes) {
  bool due;
  {
    std::lock_guard<std::mutex> lock(deliveryMutex);
    // Only the record that finds the queue empty posts a deliver(). Three records queued before it
    // runs cause one call, which emits all three.
    due = deliveries.empty();
    deliveries.push_back({eph, nBytes});
  }
  if (due) QMetaObject::invokeMethod(this, &t_vykeph::deliver, Qt::QueuedConnection);
}

void t_vykeph::deliver() {
  std::vector<Delivery> ready;
  {
    std::lock_guard<std::mutex> lock(deliveryMutex);
    // Swapped out so that the receivers run without the lock and the client thread can go on
    // queueing.
    ready.swap(deliveries);
  }
  for (const Delivery& d : ready) emit newEph(d.eph, d.nBytes);
}
