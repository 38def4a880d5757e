#include "time/leapseconds.h"

#include <cstdint>

namespace {

// Rows: day, month, year of the last UTC day before the leap second, TAI - UTC in seconds from
// the following day on. Ascending; closed by a row of zeros.
const int32_t leap[][4] = {
    {30, 6, 1981, 20},  {30, 6, 1982, 21},  {30, 6, 1983, 22},  {30, 6, 1985, 23},
    {31, 12, 1987, 24}, {31, 12, 1989, 25}, {31, 12, 1990, 26}, {30, 6, 1992, 27},
    {30, 6, 1993, 28},  {30, 6, 1994, 29},  {31, 12, 1995, 30}, {30, 6, 1997, 31},
    {31, 12, 1998, 32}, {31, 12, 2005, 33}, {31, 12, 2008, 34}, {30, 6, 2012, 35},
    {30, 6, 2015, 36},  {31, 12, 2016, 37}, {0, 0, 0, 0},
};

// TAI - GPS in seconds.
constexpr int kTaiMinusGps = 19;
constexpr uint32_t kSecondsPerDay = 86400;
constexpr int kSecondsPerWeek = 604800;
// 5 days and 3 hours: from the GPS epoch back to 1980-01-01, and from UTC to Moscow time.
constexpr uint32_t kGpsEpochToMoscow1980 = 442800;
constexpr int kFirstYear = 1980;
constexpr int kLastMonth = 12;

}  // namespace

extern "C" {

const int months[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int gnumleap(int year, int month, int day) {
  int ls = 0;
  for (int i = 0; leap[i][3] != 0 && leap[i][2] <= year; ++i) {
    if (leap[i][2] < year || leap[i][1] < month || (leap[i][1] == month && leap[i][0] < day)) {
      ls = leap[i][3] - kTaiMinusGps;
    }
  }
  return ls;
}

int longyear(int year, int month) {
  if (year % 4 != 0) return 0;
  if (year % 100 == 0 && year % 400 != 0) return 0;
  return (month == 0 || month == 2) ? 1 : 0;
}

void updatetime(int* week, int* secOfWeek, int mSecOfDay, int fixnumleap) {
  // Running count of seconds since 1980-01-01 00:00 Moscow time, modulo 2^32.
  uint32_t j = static_cast<uint32_t>(*week) * static_cast<uint32_t>(kSecondsPerWeek) +
               static_cast<uint32_t>(*secOfWeek) + kGpsEpochToMoscow1980;

  int year = kFirstYear;
  for (;;) {
    const uint32_t len = static_cast<uint32_t>(365 + longyear(year, 0)) * kSecondsPerDay;
    if (j < len + static_cast<uint32_t>(gnumleap(year + 1, 1, 1))) break;
    j -= len;
    ++year;
  }
  int month = 1;
  // The thresholds of the months add up to the year's, so the walk ends by December.
  while (month < kLastMonth) {
    const uint32_t len =
        static_cast<uint32_t>(months[month] + longyear(year, month)) * kSecondsPerDay;
    if (j < len + static_cast<uint32_t>(gnumleap(year, month + 1, 1))) break;
    j -= len;
    ++month;
  }
  int day = 1;
  while (j >= kSecondsPerDay + static_cast<uint32_t>(gnumleap(year, month, day + 1))) {
    j -= kSecondsPerDay;
    ++day;
  }

  const int ls = gnumleap(year, month, day);
  const int tod = static_cast<int>(j) - ls;  // Moscow time of day, s

  int64_t sec = *secOfWeek;
  if (mSecOfDay < 300000 && tod > 82800) {
    sec += kSecondsPerDay;  // the time of day belongs to the next day
  } else if (tod < 300 && mSecOfDay > 82800000) {
    sec -= kSecondsPerDay;  // the time of day belongs to the previous day
  }
  sec += mSecOfDay / 1000 - tod;
  if (fixnumleap) sec -= ls;

  int w = *week;
  if (sec < 0) {
    sec += kSecondsPerWeek;
    --w;
  }
  if (sec >= kSecondsPerWeek) {
    sec -= kSecondsPerWeek;
    ++w;
  }
  *week = w;
  *secOfWeek = static_cast<int>(sec);
}

}  // extern "C"
