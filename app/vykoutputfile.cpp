/*
 * Puts texts into a file and turns failures into reports. write() goes through ensureOpen(), which
 * may retry a failed open, then loops over QFile::write; the outcome goes to fail() or recover(),
 * which change state and pass a message to the reporter, or to held while none is set. The write
 * limit and reopen interval are process-wide and synchronized; the objects themselves have no
 * lock.
 */
#include "app/vykoutputfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

std::mutex gSeamMutex;
vykOutputFile::WriteLimit gWriteLimit;  // guarded by gSeamMutex
std::atomic<bool> gHasWriteLimit{false};
std::atomic<int> gReopenIntervalMs{-1};

int reopenIntervalMs() {
  const int ms = gReopenIntervalMs.load();
  return ms < 0 ? vykOutputFile::kReopenIntervalMs : ms;
}

// Bytes that the test seam lets a write of n bytes put down.
qint64 allowedBytes(const QString& fileName, qint64 n) {
  if (!gHasWriteLimit.load()) return n;
  std::lock_guard<std::mutex> lock(gSeamMutex);
  // The limit may have been cleared between the flag's load and the lock.
  if (!gWriteLimit) return n;
  // Runs with the mutex held, so the limit must not call setWriteLimit().
  return std::clamp<qint64>(gWriteLimit(fileName, n), 0, n);
}

}  // namespace

vykOutputFile::vykOutputFile(const QString& label, const QString& fileName)
    : label(label), file(fileName), wanted(false), state(State::Fine) {}

vykOutputFile::~vykOutputFile() {
  close();
}

void vykOutputFile::setReporter(Reporter r) {
  reporter = std::move(r);
  if (!reporter) return;
  const QByteArrayList earlier = takeReports();
  for (const QByteArray& msg : earlier) reporter(msg);
}

QByteArrayList vykOutputFile::takeReports() {
  QByteArrayList out;
  out.swap(held);
  return out;
}

bool vykOutputFile::open(QIODevice::OpenMode mode) {
  openMode = mode;
  wanted = true;
  return tryOpen();
}

bool vykOutputFile::open(const QString& name, QIODevice::OpenMode mode) {
  close();
  file.setFileName(name);
  state = State::Fine;  // another file: its failures are its own
  return open(mode);
}

bool vykOutputFile::ensureOpen() {
  if (file.isOpen()) return true;
  if (!wanted) return false;
  // An explicit open() skips this pause; only retries wait.
  if (lastOpenAttempt.isValid() && lastOpenAttempt.elapsed() < reopenIntervalMs()) return false;
  return tryOpen();
}

void vykOutputFile::close() {
  // Keeps ensureOpen() from reopening, so writes fail until the next open().
  wanted = false;
  if (file.isOpen()) file.close();
}

bool vykOutputFile::tryOpen() {
  lastOpenAttempt.start();
  // Success leaves state as it is: after OpenFailed, recovery is reported only once a write gets
  // through.
  if (file.open(openMode)) return true;
  fail(State::OpenFailed, "cannot open", file.errorString());
  return false;
}

bool vykOutputFile::write(const QByteArray& text) {
  if (!ensureOpen()) return false;
  const qint64 n = text.size();
  const qint64 allowed = allowedBytes(file.fileName(), n);
  qint64 done = 0;
  QString reason;
  while (done < allowed) {
    const qint64 w = file.write(text.constData() + done, allowed - done);
    // Zero counts as failure too, or the loop could spin without progress.
    if (w <= 0) {
      reason = file.errorString();
      break;
    }
    done += w;
  }
  // With n = 100 and a limit of 40, done stops at 40 with reason empty, so the disk-full text is
  // used below.
  if (done == n) {
    recover();
    return true;
  }
  // What a full disk says; also the text of a write cut by the test seam.
  if (reason.isEmpty()) reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
  // The part that went down would leave a torn line: cut the file back.
  if (done > 0) file.resize(file.size() - done);
  fail(State::WriteFailed, "cannot write", reason);
  return false;
}

void vykOutputFile::fail(State failure, const QString& what, const QString& reason) {
  // One failure silences the next even of the other kind: OpenFailed, then a reopened file that
  // cannot be written, gives one report.
  if (state != State::Fine) return;  // said already
  state = failure;
  report((label + " " + file.fileName() + ": " + what + ": " + reason).toUtf8());
}

void vykOutputFile::recover() {
  if (state == State::Fine) return;
  state = State::Fine;
  report((label + " " + file.fileName() + ": writing resumed").toUtf8());
}

void vykOutputFile::report(const QByteArray& msg) {
  if (reporter) {
    reporter(msg);
    return;
  }
  held.append(msg);
  // The 17th held report pushes out the first.
  if (held.size() > kMaxHeldReports) held.removeFirst();
}

void vykOutputFile::setWriteLimit(WriteLimit limit) {
  std::lock_guard<std::mutex> lock(gSeamMutex);
  gWriteLimit = std::move(limit);
  gHasWriteLimit.store(static_cast<bool>(gWriteLimit));
}

void vykOutputFile::setReopenInterval(int msecs) {
  gReopenIntervalMs.store(msecs);
}
