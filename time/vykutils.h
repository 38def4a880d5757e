#ifndef VYK_TIME_VYKUTILS_H
#define VYK_TIME_VYKUTILS_H

// Date and time conversions on the GPS time scale (no leap seconds applied) and geometry helpers.
// Vectors are 1-based newmat column vectors; positions in m, velocities in m/s.

#include <newmat/newmat.h>
#include <QDateTime>
#include <QString>

#include "time/timeutils.h"

// int forms of the MJD conversions of timeutils.h; same results.
double djul(int year, int month, double day);
void jdgp(double mjd, double& secOfWeek, int& week);

// Civil date and time taken as GPS time. The week is fixed by the date alone: the time of day is
// added to the seconds of week without carry, so they may reach 604800 or more.
void GPSweekFromYMDhms(int year, int month, int day, int hour, int min, double sec, int& GPSWeek,
                       double& GPSWeeks);

// GPS week and seconds of week to a UTC-spec QDateTime; fractions of a millisecond are dropped.
QDateTime dateAndTimeFromGPSweek(int GPSWeek, double GPSWeeks);

// Date and time (time spec used unchanged) to GPS week and seconds of week.
void GPSweekFromDateAndTime(const QDateTime& dateTime, int& GPSWeek, double& GPSWeeks);

// Date and time (time spec used unchanged) to MJD day number and fraction of the day.
void mjdFromDateAndTime(const QDateTime& dateTime, int& mjd, double& dayfrac);

// Host clock (UTC) as GPS week and seconds of week.
void currentGPSWeeks(int& week, double& sec);

// Stamp of a log line: the host's current UTC time as "yy-MM-dd hh:mm:ss ", trailing blank
// included.
QString currentLogStamp();

// a x b of two 3-element vectors.
NEWMAT::ColumnVector crossproduct(const NEWMAT::ColumnVector& a, const NEWMAT::ColumnVector& b);

// Projects xyz onto the radial, along-track and cross-track axes of a satellite at position rr
// with velocity vv (Earth-fixed); rsw is resized to 3 and gets the components in xyz's unit.
void XYZ_to_RSW(const NEWMAT::ColumnVector& rr, const NEWMAT::ColumnVector& vv,
                const NEWMAT::ColumnVector& xyz, NEWMAT::ColumnVector& rsw);
// The same on plain 3-element arrays (bit for bit the same results).
void XYZ_to_RSW(const double rr[3], const double vv[3], const double xyz[3], double rsw[3]);

// One classic fourth-order Runge-Kutta step of y' = der(x, y) from xi to xi + dx.
NEWMAT::ColumnVector rungeKutta4(double xi, const NEWMAT::ColumnVector& yi, double dx,
                                 NEWMAT::ColumnVector (*der)(double x,
                                                             const NEWMAT::ColumnVector& y));

// Replaces one ${NAME} reference by the value of the environment variable NAME (empty when
// unset). The reference spans from the first "${" to the last "}" of the path.
void expandEnvVar(QString& str);

#endif
