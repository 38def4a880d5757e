// Pieces of the per-satellite state-space correction: epoch times, rates, satellite numbers
// and the ASCII correction line. Corrections are broadcast minus precise, in m and m/s.
#ifndef VYK_ENGINE_CORRECTION_H
#define VYK_ENGINE_CORRECTION_H

#include <QString>

#include "time/timeutils.h"

constexpr double kSpeedOfLight = 299792458.0;  // m/s
constexpr int kMoscowMinusUtc = 10800;         // s

// v truncated toward zero, clamped to the int range; 0 for a value that is not a number.
int truncateToInt(double v);

// GLONASS time of day (s, 0 .. 86399) of a GPS epoch, given GPS - UTC in seconds.
int glonassEpochTime(double gpsSeconds, int leapSeconds);

// Time of the second evaluation, GPS week and seconds of week `step` seconds after the epoch;
// the week rolls over only beyond 604800 s. A non-finite step counts as 0.
void stepEpoch(int gpsWeek, double gpsSeconds, double step, int& week, double& seconds);

// Rate of a component that changes from v1 to v2 over `step` seconds; 0 when the step is 0
// or not finite.
double correctionRate(double v1, double v2, double step);

// Whether the three components of v are finite.
bool allFinite(const double v[3]);

// Whether a broadcast state can be used: position (m), clock (s) and velocity (m/s) finite, and
// the position not the zero vector that the orbit computation gives when it cannot compute.
bool broadcastStateUsable(const double position[3], double clock, const double velocity[3]);

// Satellite number of an identifier such as "G05" (5); 0 when it holds no number.
int satelliteNumber(const QString& prn);

// One line of a stream's ASCII correction log, line feed included: GPS week and seconds,
// identifier, IOD, clock (m), radial, along-track and cross-track (m).
QString asciiCorrectionLine(int gpsWeek, double gpsSeconds, const QString& prn, int iod,
                            double clock, double radial, double along, double cross);

#endif  // VYK_ENGINE_CORRECTION_H
