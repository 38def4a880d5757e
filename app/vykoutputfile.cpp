/*
 * Puts text into a file so that a failed write is rolled back by truncating to the size before it.
 * A write first passes through ensureOpen, which at intervals reopens a missing file or checks the
 * open one, then writeToOpenFile writes and, if need be, cuts back. Failures and recoveries go
 * through fail and succeeded, which share the episode state, and end in report. A mutex guards
 * just the process-wide test hooks, not an object's own members, so calls on one object must not
 * overlap.
 */
#include "app/vykoutputfile.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

std::mutex gSeamMutex;
vykOutputFile::WriteLimit gWriteLimit;      // guarded by gSeamMutex
vykOutputFile::CutBackFault gCutBackFault;  // guarded by gSeamMutex
// Lets the write path skip the mutex while no hook is set.
std::atomic<bool> gHasSeam{false};
std::atomic<int> gReopenIntervalMs{-1};
std::atomic<int> gResumeDelayMs{-1};

// A negative override selects the built-in pause; 0 is a real value and makes each check due at
// once.
int reopenIntervalMs() {
  const int ms = gReopenIntervalMs.load();
  return ms < 0 ? vykOutputFile::kReopenIntervalMs : ms;
}

int resumeDelayMs() {
  const int ms = gResumeDelayMs.load();
  return ms < 0 ? vykOutputFile::kResumeDelayMs : ms;
}

// Bytes that the test seam lets a write of n bytes put down.
qint64 allowedBytes(const QString& fileName, qint64 n) {
  if (!gHasSeam.load()) return n;
  std::lock_guard<std::mutex> lock(gSeamMutex);
  if (!gWriteLimit) return n;
  return std::clamp<qint64>(gWriteLimit(fileName, n), 0, n);
}

bool cutBackFails(const QString& fileName) {
  if (!gHasSeam.load()) return false;
  std::lock_guard<std::mutex> lock(gSeamMutex);
  return gCutBackFault && gCutBackFault(fileName);
}

// The caller must hold gSeamMutex, since both hooks are read here.
void updateSeamFlag() {
  gHasSeam.store(static_cast<bool>(gWriteLimit) || static_cast<bool>(gCutBackFault));
}

QString systemReason(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// Cuts f back to size; returns why that failed, empty on success.
QString resizeFile(QFile& f, qint64 size) {
  if (cutBackFails(f.fileName())) return systemReason(EIO);
  if (f.resize(size)) return QString();
  return f.errorString();
}

}  // namespace

vykOutputFile::vykOutputFile(const QString& label, const QString& fileName)
    : label(label),
      file(fileName),
      wanted(false),
      opens(0),
      beenOpen(false),
      cutBackTo(-1),
      failing(false),
      partialReported(false) {}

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
  // The new name has no text from this object yet, so the first open may truncate it if the mode
  // says so.
  beenOpen = false;
  return open(mode);
}

bool vykOutputFile::ensureOpen() {
  if (!wanted) return false;
  // The timer is invalid until the first attempt. With the default 1000 ms, a write 400 ms after
  // the last attempt goes straight to an open file, or fails at once if the file is closed.
  const bool due = !lastOpenAttempt.isValid() || lastOpenAttempt.elapsed() >= reopenIntervalMs();
  if (!file.isOpen()) return due && tryOpen();
  if (!due) return true;
  lastOpenAttempt.start();
  if (nameLeadsToOpenFile()) return true;
  // What went into the lost file since the last check is gone with it.
  file.close();
  // On failure wanted stays set, so a write after the next pause tries again.
  if (!tryOpen()) return false;
  report(message("removed or replaced, opened again"));
  return true;
}

void vykOutputFile::close() {
  wanted = false;
  if (file.isOpen()) file.close();
}

bool vykOutputFile::tryOpen() {
  lastOpenAttempt.start();
  QIODevice::OpenMode mode = openMode;
  // Text this object put into the file is never thrown away by opening it again.
  if (beenOpen) mode = (mode & ~QIODevice::Truncate) | QIODevice::Append;
  // Done before the main open because the trailer must be read back, which a write-only handle
  // cannot do.
  if ((mode & QIODevice::Append) && !trailer.isEmpty()) stripTrailer();
  if (!file.open(mode)) {
    fail("cannot open", file.errorString());
    return false;
  }
  beenOpen = true;
  ++opens;
  cutBackTo = -1;
  return true;
}

bool vykOutputFile::nameLeadsToOpenFile() const {
#ifdef Q_OS_UNIX
  struct stat opened {};
  struct stat named {};
  if (::fstat(file.handle(), &opened) != 0) return true;  // cannot tell: keep it
  if (::stat(QFile::encodeName(file.fileName()).constData(), &named) != 0) {
    // Only a name that leads nowhere counts as lost; other errors, such as denied access, keep the
    // open file in use.
    return errno != ENOENT && errno != ENOTDIR;
  }
  // Device and inode together identify a file, so a new file under the same name is told apart
  // from the open one.
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
#else
  return QFileInfo::exists(file.fileName());
#endif
}

void vykOutputFile::stripTrailer() {
  QFile f(file.fileName());
  if (!f.exists() || !f.open(QIODevice::ReadWrite)) return;  // the open itself tells why
  // With a 100-byte file and a 4-byte trailer, at is 96: the last 4 bytes are compared and, if
  // equal, the file is cut to 96. A file shorter than the trailer gives a negative value and is
  // left alone.
  const qint64 at = f.size() - trailer.size();
  if (at < 0 || !f.seek(at) || f.read(trailer.size()) != trailer) return;
  const QString why = resizeFile(f, at);
  // The text then follows the trailer: still whole lines, but after the end mark.
  if (!why.isEmpty()) report(message("cannot remove the trailer: " + why));
}

bool vykOutputFile::write(const QByteArray& text) {
  if (!ensureOpen()) return false;
  return writeToOpenFile(text);
}

bool vykOutputFile::writeToOpenFile(const QByteArray& text) {
  if (!file.isOpen()) return false;
  if (cutBackTo >= 0) {
    // Nothing goes in after a partial line.
    if (!resizeFile(file, cutBackTo).isEmpty()) {
      // The episode is already open, as cutBackTo is set only after fail; restarting the timer
      // just puts off its end.
      lastFailure.start();
      return false;
    }
    cutBackTo = -1;
  }
  const qint64 n = text.size();
  const qint64 allowed = allowedBytes(file.fileName(), n);
  qint64 done = 0;
  QString reason;
  while (done < allowed) {
    const qint64 w = file.write(text.constData() + done, allowed - done);
    if (w <= 0) {
      reason = file.errorString();
      break;
    }
    done += w;
  }
  // Empty text also lands here with 0 of 0 bytes done and counts as a whole write.
  if (done == n) {
    succeeded();
    return true;
  }
  // What a full disk says; also the text of a write cut by the test seam.
  if (reason.isEmpty()) reason = systemReason(ENOSPC);
  fail("cannot write", reason);
  if (done > 0) {
    // The part that went down would leave a torn line: cut the file back.
    const qint64 start = file.size() - done;
    const QString why = resizeFile(file, start);
    if (!why.isEmpty()) {
      cutBackTo = start;
      if (!partialReported) report(message("cannot remove a partial line: " + why));
      partialReported = true;
    }
  }
  return false;
}

void vykOutputFile::fail(const QString& what, const QString& reason) {
  // Restarted even for failures that are not reported, so the quiet time runs from the latest one.
  lastFailure.start();
  if (failing) return;  // said already
  failing = true;
  report(message(what + ": " + reason));
}

void vykOutputFile::succeeded() {
  // With the default delay, a whole write 3 s after the last failure stays silent and the episode
  // goes on; one at 5 s or later ends it.
  if (!failing || lastFailure.elapsed() < resumeDelayMs()) return;
  failing = false;
  partialReported = false;
  report(message("writing resumed"));
}

QByteArray vykOutputFile::message(const QString& what) const {
  return (label + " " + file.fileName() + ": " + what).toUtf8();
}

void vykOutputFile::report(const QByteArray& msg) {
  if (reporter) {
    reporter(msg);
    return;
  }
  held.append(msg);
  if (held.size() > kMaxHeldReports) held.removeFirst();
}

void vykOutputFile::setWriteLimit(WriteLimit limit) {
  std::lock_guard<std::mutex> lock(gSeamMutex);
  gWriteLimit = std::move(limit);
  updateSeamFlag();
}

void vykOutputFile::setCutBackFault(CutBackFault fault) {
  std::lock_guard<std::mutex> lock(gSeamMutex);
  gCutBackFault = std::move(fault);
  updateSeamFlag();
}

void vykOutputFile::setReopenInterval(int msecs) {
  gReopenIntervalMs.store(msecs);
}

void vykOutputFile::setResumeDelay(int msecs) {
  gResumeDelayMs.store(msecs);
}
