// Blocking socket calls for threads without an event loop, cut into short slices so that a stop
// request (QThread::requestInterruption on the calling thread, or stopAllWaits) ends them within
// about one slice.
#ifndef VYK_EPHEMERIS_SOCKETWAIT_H
#define VYK_EPHEMERIS_SOCKETWAIT_H

#include <QByteArray>
#include <QString>

class QTcpSocket;

// Length of one wait slice, ms.
constexpr int kWaitSliceMs = 10;

// Longest line kept by waitForLine (bytes, line feed included).
constexpr int kMaxLineBytes = 64 * 1024;

// One line of the socket, line feed included, or an empty array once the socket is no longer
// connected (bytes gathered so far are dropped) or the thread is asked to stop. A line longer
// than kMaxLineBytes is skipped up to its line feed; then the array is empty too and
// lineDropped (when given) is set, so that the caller learns of it before the next line.
QByteArray waitForLine(QTcpSocket* socket, bool* lineDropped = nullptr);

// Whether the calling thread shall stop: its interruption was requested or stopAllWaits ran.
bool stopRequested();

// Asks every sliced wait of the process to end; for the process' last moments (a termination
// signal). Async-signal-safe.
void stopAllWaits();

// Sleeps msecs; false when a stop request cut it short.
bool sleepUnlessStopped(int msecs);

// Waits up to msecs for the socket to connect. In a worker thread the wait is sliced; in the
// thread of the application object it is one blocking wait (no nested event loop there).
// A socket that has not connected is aborted.
bool waitForConnectedUnlessStopped(QTcpSocket* socket, int msecs);

// Connects the socket to host and port within msecs, counted from the end of the name look-up
// (which has a time-out of its own, kLookupTimeoutMs, and is abandoned at a stop request).
// Without a proxy each address of host is tried in turn; with a proxy the proxy's name is looked
// up here and host goes to the proxy.
bool connectUnlessStopped(QTcpSocket* socket, const QString& host, quint16 port, int msecs);

// Waits up to msecs for new data; false on time-out, lost connection or stop.
bool waitForReadyReadUnlessStopped(QTcpSocket* socket, int msecs);

// Waits up to msecs until a complete line can be read; false otherwise.
bool waitForLineUnlessStopped(QTcpSocket* socket, int msecs);

// Waits up to msecs for pending bytes to be written; false otherwise.
bool waitForBytesWrittenUnlessStopped(QTcpSocket* socket, int msecs);

#endif  // VYK_EPHEMERIS_SOCKETWAIT_H
