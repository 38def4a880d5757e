/*
 * Computes epoch times, rates, validity checks and log text from plain arguments, keeping no state
 * between calls. stepEpoch and correctionRate belong together: the first gives the time of a
 * second evaluation, the second divides the change between the two by the same step. A non-finite
 * step leaves the time unchanged in one and gives a zero rate in the other.
 */
#include "engine/correction.h"

#include <QByteArray>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

int truncateToInt(double v) {
  // NaN must be handled first: it fails both range comparisons and would reach a cast whose result
  // is undefined.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(v);
}

int glonassEpochTime(double gpsSeconds, int leapSeconds) {
  constexpr int kDay = static_cast<int>(kSecondsPerDay);
  const int secondOfDay = truncateToInt(std::fmod(gpsSeconds, kSecondsPerDay));
  int tod = (secondOfDay - leapSeconds + kMoscowMinusUtc) % kDay;
  // The remainder takes the sign of the dividend: -20000 s with 14 leap seconds gives -9214, which
  // becomes 77186.
  if (tod < 0) tod += kDay;
  return tod;
}

void stepEpoch(int gpsWeek, double gpsSeconds, double step, int& week, double& seconds) {
  week = gpsWeek;
  seconds = gpsSeconds + (std::isfinite(step) ? step : 0.0);
  // 604790 s plus 60 s becomes 50 s of the next week, while exactly 604800 s stays in the old one.
  if (seconds > kSecondsPerWeek) {
    week += 1;
    seconds -= kSecondsPerWeek;
  }
}

double correctionRate(double v1, double v2, double step) {
  if (step == 0.0 || !std::isfinite(step)) return 0.0;
  return (v2 - v1) / step;
}

bool allFinite(const double v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool broadcastStateUsable(const double position[3], double clock, const double velocity[3]) {
  if (!allFinite(position) || !allFinite(velocity) || !std::isfinite(clock)) {
    return false;
  }
  return position[0] != 0.0 || position[1] != 0.0 || position[2] != 0.0;
}

int satelliteNumber(const QString& prn) {
  // Drops the system letter; toInt gives 0 when the rest is empty or not a number.
  return prn.mid(1).toInt();
}

QString asciiCorrectionLine(int gpsWeek, double gpsSeconds, const QString& prn, int iod,
                            double clock, double radial, double along, double cross) {
  // C formatting, so that ties round as the C library does.
  static const char kFormat[] = "%c %d %.1f %s  %3d  %10.3f  %8.3f %8.3f %8.3f\n";
  const QByteArray id = prn.toLatin1();
  char line[160];
  const int n = std::snprintf(line, sizeof(line), kFormat, ' ', gpsWeek, gpsSeconds, id.constData(),
                              iod, clock, radial, along, cross);
  if (n <= 0) return QString();
  // snprintf returns the full length even when it truncates, so a length equal to the buffer size
  // already means a lost character and needs the second pass.
  if (static_cast<size_t>(n) < sizeof(line)) return QString::fromLatin1(line, n);
  std::vector<char> text(static_cast<size_t>(n) + 1);  // very wide values
  std::snprintf(text.data(), text.size(), kFormat, ' ', gpsWeek, gpsSeconds, id.constData(), iod,
                clock, radial, along, cross);
  return QString::fromLatin1(text.data(), n);
}
