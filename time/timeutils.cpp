/*
 * Converts between civil dates, MJD and GPS week by closed formulas, without month tables or
 * loops. MJD is the common form: djul and jmt link it to the calendar, jdgp and gpjd to the GPS
 * week.
 */
#include "time/timeutils.h"

#include <cmath>

namespace {
// Offset of the day count of djul relative to MJD 0.
constexpr double kDjulOffset = 679006.0;
constexpr double kDaysPerYear = 365.25;
constexpr double kDaysPerMonthFactor = 30.6001;
// Offset between Julian Date and MJD day numbers used by jmt.
constexpr double kJdMjdOffset = 2400000.0;
}  // namespace

double djul(long year, long month, double day) {
  // January and February count as months 13 and 14 of the year before, which puts the leap day
  // last. 1980-01-06 gives 428 + 722829 - 679006 + 6 - 13 = 44244.
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  const long century = year / 100;
  const long correction = 2 - century + century / 4;
  const double y = kDaysPerYear * year;
  return std::floor(kDaysPerMonthFactor * (month + 1)) + (y - std::fmod(y, 1.0) - kDjulOffset) +
         day + correction;
}

void jdgp(double mjd, double& secOfWeek, long& week) {
  const double d = mjd - kMjdGpsEpoch;
  week = static_cast<long>(std::floor(d / 7.0));
  secOfWeek = (d - 7.0 * week) * kSecondsPerDay;
}

double gpjd(double secOfWeek, int week) {
  return 7.0 * week + secOfWeek / kSecondsPerDay + kMjdGpsEpoch;
}

void jmt(double mjd, long& year, long& month, double& day) {
  const double f = std::fmod(mjd, 1.0);
  const double jd = mjd + 1.0 - f + kJdMjdOffset;  // whole Julian Date day number
  const long alpha = static_cast<long>((jd - 1867216.25) / 36524.25);
  const double b = jd + 1 + alpha - alpha / 4 - 1720995;
  const long c = static_cast<long>((b - 122.1) / kDaysPerYear);
  const double dc = kDaysPerYear * c;
  const double d = dc - std::fmod(dc, 1.0);
  const long e = static_cast<long>((b - d) / kDaysPerMonthFactor);
  day = b - d - static_cast<long>(kDaysPerMonthFactor * e) + f;
  // An e of 14 or 15 means January or February, which belong to year c + 1.
  month = e > 13 ? e - 13 : e - 1;
  year = month <= 2 ? c + 1 : c;
}
