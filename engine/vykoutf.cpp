#include "engine/vykoutf.h"

#include <QDir>
#include <cmath>

#include "app/vyksettings.h"
#include "time/vykutils.h"

namespace {
constexpr int kMinutesPerHour = 60;
constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;
// Largest magnitude of seconds of week that converts to a date and time.
constexpr double kMaxEpochSeconds = 2147483647.0;

QDateTime startOfNextDay(const QDate& date) {
  return QDateTime(date.addDays(1), QTime(0, 0), Qt::UTC);
}

QDateTime startOfNextHour(const QDate& date, int hour) {
  // QTime has no hour 24, so the last hour of a day ends at midnight of the next date.
  if (hour >= 23) return startOfNextDay(date);
  return QDateTime(date, QTime(hour + 1, 0), Qt::UTC);
}
}  // namespace

vykoutf::vykoutf(const QString& prefix, const QString& extension, const QString& path,
                 const QString& interval, int sampling)
    : file("Output file"),
      sampling(sampling),
      fileOpen(false),
      headerPending(false),
      seenOpens(0),
      path(path),
      interval(interval),
      extension(extension),
      prefix(prefix) {
  expandEnvVar(this->path);
  if (!this->path.isEmpty() && !this->path.endsWith(QDir::separator())) {
    this->path += QDir::separator();
  }
  outStream.setf(std::ios::fixed | std::ios::showpoint);
}

vykoutf::~vykoutf() {
  // An override in a derived class is no longer reachable here, so a writer with closing text has
  // to close its file in its own destructor.
  vykoutf::closeFile();
}

int vykoutf::intervalMinutes(const QString& intStr) {
  const int p = intStr.indexOf("min");
  if (p < 0) return 0;
  // Drops one separator character before "min": "15 min" gives p = 3 and left(2) = "15".
  return p > 0 ? intStr.left(p - 1).toInt() : 0;
}

bool vykoutf::intervalUnusable(const QString& intStr) {
  if (!intStr.contains("min")) return false;
  const int n = intervalMinutes(intStr);
  return n <= 0 || kMinutesPerHour % n != 0;
}

int vykoutf::intervalSeconds(const QString& intStr) {
  // The cases must match those of nextEpochStr, since resolveFileName subtracts this length from
  // the closing epoch to get the slot's start.
  if (intStr.contains("min") && !intervalUnusable(intStr))
    return intervalMinutes(intStr) * kSecondsPerMinute;
  if (intStr == "1 hour") return kSecondsPerHour;
  return static_cast<int>(kSecondsPerDay);
}

void vykoutf::setReporter(vykOutputFile::Reporter reporter) {
  file.setReporter(std::move(reporter));
}

QString vykoutf::nextEpochStr(const QDateTime& datTim, const QString& intStr,
                              QDateTime* nextEpoch) {
  const QDate date = datTim.date();
  const int hour = datTim.time().hour();
  const int minute = datTim.time().minute();
  const QChar hourLetter('A' + hour);

  QString part;
  QDateTime close;
  if (intStr.contains("min") && !intervalUnusable(intStr)) {
    const int n = intervalMinutes(intStr);
    // With "20 min", 13:47 gives start 40, part "_N40" and closing at 14:00; 13:25 gives "_N20"
    // and closing at 13:40.
    const int start = (minute / n) * n;  // slot [start, start + n) holding the minute
    part = QString("_%1%2").arg(hourLetter).arg(start, 2, 10, QChar('0'));
    if (start + n >= kMinutesPerHour) {
      close = startOfNextHour(date, hour);
    } else {
      close = QDateTime(date, QTime(hour, start + n), Qt::UTC);
    }
  } else if (intStr == "1 hour") {
    part = QString("_%1").arg(hourLetter);
    close = startOfNextHour(date, hour);
  } else {
    close = startOfNextDay(date);
  }
  if (nextEpoch) *nextEpoch = close;
  return part;
}

void vykoutf::resolveFileName(int GPSweek, const QDateTime& datTim) {
  const QString part = nextEpochStr(datTim, interval, &nextCloseEpoch);
  slotStart = nextCloseEpoch.addSecs(-intervalSeconds(interval));
  const int dayOfWeek = datTim.date().dayOfWeek() % 7;  // Sunday 0
  fileName =
      path + prefix + QString::number(GPSweek) + QString::number(dayOfWeek) + part + extension;
}

int vykoutf::write(int GPSweek, double GPSweeks, const QString&, const NEWMAT::ColumnVector&) {
  if (sampling != 0 && std::fmod(GPSweeks, sampling) != 0.0) return -1;
  // An epoch that cannot be placed on a calendar day belongs to no file.
  if (!(std::fabs(GPSweeks) < kMaxEpochSeconds)) return -1;

  const QDateTime epoch = dateAndTimeFromGPSweek(GPSweek, GPSweeks);

  // A late epoch (up to one interval before the slot) stays in the current file; one that lies
  // further back, as after a stray far-future epoch, goes to the file of its own slot.
  if (fileOpen &&
      ((nextCloseEpoch.isValid() && epoch >= nextCloseEpoch) ||
       (slotStart.isValid() && epoch < slotStart.addSecs(-intervalSeconds(interval))))) {
    closeFile();
    fileOpen = false;
  }

  if (!fileOpen) {
    resolveFileName(GPSweek, epoch);
    openFile();
    fileOpen = true;
  }
  outStream.str(std::string());
  if (!file.ensureOpen()) return -1;
  if (file.openCount() != seenOpens) {
    seenOpens = file.openCount();
    openedFiles.insert(fileName);
    headerPending = file.size() == 0;
    fileOpened();
  }
  // The header carries the epoch of the first record that reaches the file.
  if (headerPending) writeHeader(epoch);
  return 0;
}

void vykoutf::openFile() {
  const bool append = openedFiles.contains(fileName) || vykIsChecked(vykSettings(), "fileAppend");
  QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
  mode |= append ? QIODevice::Append : QIODevice::Truncate;
  file.open(fileName, mode);
}

bool vykoutf::commit() {
  const std::string text = outStream.str();
  outStream.str(std::string());
  if (!file.writeToOpenFile(QByteArray::fromStdString(text))) return false;
  headerPending = false;
  return true;
}

// Leaves fileOpen alone; write() clears it after calling this.
void vykoutf::closeFile() {
  file.close();
}
