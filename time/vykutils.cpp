/*
 * Bridges Qt dates, GPS week and MJD, and adds small vector, integration and text helpers. The
 * functions keep no state between calls apart from two constant epoch dates. Conversions from
 * civil numbers go through the MJD routines, while those from QDateTime count days from an epoch
 * date and add the time of day separately. The array form of XYZ_to_RSW does the projection, and
 * the vector form only copies in and out of it.
 */
#include "time/vykutils.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <cmath>

using NEWMAT::ColumnVector;

namespace {
constexpr int kSecondsPerDayInt = 86400;
constexpr int kDaysPerWeek = 7;
// Julian Date of the GPS epoch 1980-01-06 00:00.
constexpr double kJdGpsEpoch = 2444244.5;
// Milliseconds; far below one millisecond, far above the rounding error of seconds of week.
constexpr double kMsTruncGuard = 1e-4;
constexpr int kLastMsOfDay = 86399999;

const QDate& gpsEpochDate() {
  static const QDate date(1980, 1, 6);
  return date;
}

const QDate& mjdEpochDate() {
  static const QDate date(1858, 11, 17);
  return date;
}
}  // namespace

double djul(int year, int month, double day) {
  // The casts select the long overload; with plain int arguments this function would call itself
  // without end.
  return djul(static_cast<long>(year), static_cast<long>(month), day);
}

void jdgp(double mjd, double& secOfWeek, int& week) {
  // A long variable is needed to reach the long& overload, since an int cannot bind to that
  // reference.
  long w = 0;
  jdgp(mjd, secOfWeek, w);
  week = static_cast<int>(w);
}

void GPSweekFromYMDhms(int year, int month, int day, int hour, int min, double sec, int& GPSWeek,
                       double& GPSWeeks) {
  const double mjd = djul(year, month, static_cast<double>(day));
  jdgp(mjd, GPSWeeks, GPSWeek);
  // Added after jdgp, which overwrites GPSWeeks with the start of the day within the week.
  GPSWeeks += hour * 3600.0 + min * 60.0 + sec;
}

QDateTime dateAndTimeFromGPSweek(int GPSWeek, double GPSWeeks) {
  // Splits off whole days so that only the time of day goes through QTime. For 100000.25 s, days
  // is 1 and 13600250 ms remain, which is 03:46:40.250.
  const int days = static_cast<int>(GPSWeeks) / kSecondsPerDayInt;
  const QDate date = gpsEpochDate().addDays(days + static_cast<qint64>(kDaysPerWeek) * GPSWeek);
  // Truncated toward zero to whole milliseconds. The guard, taken away from zero, keeps a time
  // given in milliseconds (1.001 s is not exact in binary) from losing one; it never carries a
  // time of day into the next or the previous day.
  const double msOfDay = (GPSWeeks - static_cast<double>(kSecondsPerDayInt) * days) * 1000.0;
  const int ms = std::clamp(static_cast<int>(msOfDay + std::copysign(kMsTruncGuard, msOfDay)),
                            -kLastMsOfDay, kLastMsOfDay);
  const QTime time = QTime(0, 0).addMSecs(ms);
  return QDateTime(date, time, Qt::UTC);
}

void GPSweekFromDateAndTime(const QDateTime& dateTime, int& GPSWeek, double& GPSWeeks) {
  const qint64 days = gpsEpochDate().daysTo(dateTime.date());
  GPSWeek = static_cast<int>(days / kDaysPerWeek);
  // Qt numbers Sunday as 7, and GPS weeks begin on Sunday, so the remainder is the day within the
  // week. Tuesday 1980-01-15 is 9 days after the epoch: week 1, day 2, 172800 s at midnight.
  const int dayIndex = dateTime.date().dayOfWeek() % kDaysPerWeek;  // Sunday 0
  GPSWeeks = dayIndex * static_cast<double>(kSecondsPerDayInt) +
             dateTime.time().msecsSinceStartOfDay() / 1000.0;
}

void mjdFromDateAndTime(const QDateTime& dateTime, int& mjd, double& dayfrac) {
  mjd = static_cast<int>(mjdEpochDate().daysTo(dateTime.date()));
  const QTime t = dateTime.time();
  dayfrac = (t.hour() + (t.minute() + (t.second() + t.msec() / 1000.0) / 60.0) / 60.0) / 24.0;
}

void currentGPSWeeks(int& week, double& sec) {
  // The clock is read once, so date and time belong to the same moment even around midnight.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QDate d = now.date();
  const QTime t = now.time();
  // The Qt day number is an integer while the epoch ends in .5, so the difference is half a day
  // too high. The cast drops it: the epoch day gives 0.5 / 7 and the following Saturday 6.5 / 7,
  // both week 0.
  week = static_cast<int>((d.toJulianDay() - kJdGpsEpoch) / kDaysPerWeek);
  sec = (d.dayOfWeek() % kDaysPerWeek) * 24.0 * 3600.0 + t.hour() * 3600.0 + t.minute() * 60.0 +
        t.second() + t.msec() / 1000.0;
}

ColumnVector crossproduct(const ColumnVector& a, const ColumnVector& b) {
  ColumnVector c(3);
  c(1) = a(2) * b(3) - a(3) * b(2);
  c(2) = a(3) * b(1) - a(1) * b(3);
  c(3) = a(1) * b(2) - a(2) * b(1);
  return c;
}

// Along-track follows the velocity, cross-track is position x velocity, and radial is along x
// cross. Radial is therefore perpendicular to the velocity and matches the direction of rr only
// when the two are at right angles. With rr = (7, 0, 0) and vv = (0, 2, 0) the axes are x, y and
// z. The velocity must be non-zero and not parallel to rr, or a norm of zero is inverted.
void XYZ_to_RSW(const double rr[3], const double vv[3], const double xyz[3], double rsw[3]) {
  // Unit vectors are scaled by the inverse norm, as the matrix library divides.
  const double vNorm = std::sqrt(vv[0] * vv[0] + vv[1] * vv[1] + vv[2] * vv[2]);
  const double vInv = 1.0 / vNorm;
  const double along[3] = {vv[0] * vInv, vv[1] * vInv, vv[2] * vInv};
  double cross[3] = {rr[1] * vv[2] - rr[2] * vv[1], rr[2] * vv[0] - rr[0] * vv[2],
                     rr[0] * vv[1] - rr[1] * vv[0]};
  const double cNorm = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
  const double cInv = 1.0 / cNorm;
  for (double& c : cross) c *= cInv;
  const double radial[3] = {along[1] * cross[2] - along[2] * cross[1],
                            along[2] * cross[0] - along[0] * cross[2],
                            along[0] * cross[1] - along[1] * cross[0]};
  rsw[0] = xyz[0] * radial[0] + xyz[1] * radial[1] + xyz[2] * radial[2];
  rsw[1] = xyz[0] * along[0] + xyz[1] * along[1] + xyz[2] * along[2];
  rsw[2] = xyz[0] * cross[0] + xyz[1] * cross[1] + xyz[2] * cross[2];
}

void XYZ_to_RSW(const ColumnVector& rr, const ColumnVector& vv, const ColumnVector& xyz,
                ColumnVector& rsw) {
  // The inputs are copied out before rsw is resized, so rsw may be the same vector as one of them.
  const double r[3] = {rr(1), rr(2), rr(3)};
  const double v[3] = {vv(1), vv(2), vv(3)};
  const double x[3] = {xyz(1), xyz(2), xyz(3)};
  double out[3];
  XYZ_to_RSW(r, v, x, out);
  rsw.ReSize(3);
  rsw(1) = out[0];
  rsw(2) = out[1];
  rsw(3) = out[2];
}

ColumnVector rungeKutta4(double xi, const ColumnVector& yi, double dx,
                         ColumnVector (*der)(double x, const ColumnVector& y)) {
  // The k values are increments, slope times dx, not slopes. For y' = y with y = 1 and dx = 1 they
  // are 1, 1.5, 1.75 and 2.75, and the step gives about 2.7083.
  const ColumnVector k1 = der(xi, yi) * dx;
  const ColumnVector k2 = der(xi + dx / 2.0, yi + k1 / 2.0) * dx;
  const ColumnVector k3 = der(xi + dx / 2.0, yi + k2 / 2.0) * dx;
  const ColumnVector k4 = der(xi + dx, yi + k3) * dx;
  ColumnVector yf = yi + k1 / 6.0 + k2 / 3.0 + k3 / 3.0 + k4 / 6.0;
  return yf;
}

void expandEnvVar(QString& str) {
  // Greedy, dot matching any character: from the first "${" to the last "}".
  const QRegularExpression envVar(QStringLiteral("(\\$\\{.+\\})"),
                                  QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = envVar.match(str);
  if (!match.hasMatch()) return;
  const QString reference = match.captured(1);
  // Drops the leading "${" and the closing "}": "${HOME}" has 7 characters, so 4 are taken from
  // index 2.
  const QString name = reference.mid(2, reference.length() - 3);
  const QString value = QString::fromLocal8Bit(qgetenv(name.toLocal8Bit().constData()));
  // The inserted value is not searched again, so a reference inside it stays as text.
  str.replace(reference, value);
}

QString currentLogStamp() {
  return QDateTime::currentDateTimeUtc().toString("yy-MM-dd hh:mm:ss ");
}
