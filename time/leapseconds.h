#ifndef VYK_TIME_LEAPSECONDS_H
#define VYK_TIME_LEAPSECONDS_H

// GPS - UTC leap seconds and GLONASS time of day (Moscow time, UTC + 10800 s).
// Usable from C and C++.

#ifdef __cplusplus
extern "C" {
#endif

// Days per month, index 1..12 (February without its leap day); index 0 holds 0.
extern const int months[13];

// GPS - UTC in seconds in force during the given UTC civil date. A leap second listed for a date
// counts from the next day on; out-of-range days or months act as continuations.
int gnumleap(int year, int month, int day);

// 1 when the year is a Gregorian leap year and the month is 0 (whole year) or 2, else 0.
int longyear(int year, int month);

// Places a GLONASS time of day (milliseconds, Moscow time) on the GPS time scale near the given
// GPS week and integer seconds of week, both overwritten with the result. A non-zero flag also
// takes off the day's leap seconds, giving UTC.
void updatetime(int* week, int* secOfWeek, int mSecOfDay, int fixnumleap);

#ifdef __cplusplus
}
#endif

#endif
