#ifndef VYK_TIME_TIMEUTILS_H
#define VYK_TIME_TIMEUTILS_H

// Civil date, Modified Julian Date (MJD) and GPS week, long-integer forms.
// MJD counts days since 1858-11-17 00:00; GPS week 0 begins 1980-01-06 00:00 (MJD 44244).
// The calendar is Gregorian throughout; no leap seconds are applied anywhere.

#include "time/leapseconds.h"

// MJD of the GPS epoch 1980-01-06 00:00.
constexpr long kMjdGpsEpoch = 44244;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kSecondsPerWeek = 604800.0;

// Civil date to MJD; the day of month may carry a fraction of the day.
double djul(long year, long month, double day);

// MJD to GPS week and seconds of week; an MJD before the GPS epoch gives a negative week
// with non-negative seconds.
void jdgp(double mjd, double& secOfWeek, long& week);

// GPS week and seconds of week to MJD.
double gpjd(double secOfWeek, int week);

// MJD to civil date; the day of month carries the fraction of the day.
void jmt(double mjd, long& year, long& month, double& day);

#endif
