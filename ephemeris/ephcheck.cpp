// Plausibility of the values read from a navigation record.
//
// A record read out of step (a line missing or repeated inside it) puts the values of one line
// into the members of another, which three kinds of limits tell:
// - every value is a finite number and every flag, count and issue of data a whole number;
// - every value that messages 1019 and 1020 carry fits its field (the fields of the broadcast
//   navigation messages, so no broadcast value exceeds them): resolutions and widths below are
//   those of the two messages;
// - the orbit is one of the system's constellation: for GPS the semi-major axis, eccentricity
//   and inclination, for GLONASS the orbit radius, the speed against that of a circular orbit of
//   that radius, the radial speed and the inclination of the orbit's plane.
// Every GPS and GLONASS record of real navigation files passes with a wide margin.
#include <cmath>
#include <initializer_list>

#include "ephemeris/ephemeris.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSemicircle = kPi;  // rad, the unit of message 1019's angles
constexpr double kSecondsOfWeek = 604800.0;
// Issues of data: IODE is the low 8 bits of the 10-bit IODC.
constexpr double kIodeValues = 256.0;
constexpr double kMaxIode = kIodeValues - 1, kMaxIodc = 1023.0;
// Flags of message 1019: SV health 6 bits, codes on L2 2 bits, L2 P data flag 1 bit.
constexpr double kGpsMaxHealth = 63.0, kGpsMaxCodesOnL2 = 3.0, kGpsMaxL2PFlag = 1.0;
constexpr double kGpsWeeksRolloverPeriod = 1024.0;  // weeks; some writers give TOE's week mod 1024

// GPS orbits (IS-GPS-200 nominal 26560 km, eccentricity up to 0.03, 55 degrees), with margin.
constexpr double kGpsMinSqrtA = 4900.0;  // m^0.5, semi-major axis 24010 km
constexpr double kGpsMaxSqrtA = 5400.0;  // m^0.5, semi-major axis 29160 km
constexpr double kGpsMaxEccentricity = 0.05;
constexpr double kGpsMinInclination = 45.0 * kPi / 180.0;  // rad
constexpr double kGpsMaxInclination = 65.0 * kPi / 180.0;  // rad
// User range accuracy in m: RINEX writes index 15 ("use at own risk") as 8192.
constexpr double kGpsMaxUra = 8192.0;  // m
// TOE travels in units of 16 s.
constexpr double kToeUnit = 16.0;  // s
// Angles are within +-pi; a writer's last digit may round just past it.
constexpr double kMaxAngle = kPi * (1.0 + 1e-9);  // rad

// GLONASS orbits (nominal radius 25510 km, eccentricity up to 0.01), with margin.
constexpr double kGloMinRadius = 25000.0;       // km
constexpr double kGloMaxRadius = 26000.0;       // km
constexpr double kGloGM = 398600.44;            // km^3/s^2
constexpr double kGloOmegaEarth = 7.292115e-5;  // rad/s
// Inertial speed over that of a circular orbit of the same radius: 1 -+ eccentricity.
constexpr double kGloMaxSpeedRatioOffset = 0.02;
// Radial speed: eccentricity times the orbital speed, about 0.04 km/s at most.
constexpr double kGloMaxRadialSpeed = 0.1;  // km/s
// Inclination (nominal 64.8 degrees).
constexpr double kGloMinInclination = 60.0 * kPi / 180.0;  // rad
constexpr double kGloMaxInclination = 70.0 * kPi / 180.0;  // rad
// Frequency channels -7 to 24 as message 1020 carries them; some writers give the negative
// ones as an unsigned byte (249 to 255), whose low bits message 1020 carries alike.
constexpr double kGloMinChannel = -7.0, kGloMaxChannel = 24.0;
constexpr double kGloMinByteChannel = 256.0 - 7.0, kGloMaxByteChannel = 255.0;
// Health word: the unhealthy flag and the status bits some writers add to it.
constexpr double kGloMaxHealth = 15.0;
// Age of the data E_n, days (5 bits).
constexpr double kGloMaxAge = 31.0;
// Message frame time: seconds of the UTC day or week.
constexpr double kGloMaxFrameTime = kSecondsOfWeek;  // s

bool allFinite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// value / resolution rounded, halves away from zero (as the message encoders round).
double units(double value, double resolution) {
  return std::round(value / resolution);
}

// Whether the value fits a two's complement field of the given width.
bool fitsSigned(double value, double resolution, int bits) {
  const double n = units(value, resolution), half = std::ldexp(1.0, bits - 1);
  return n >= -half && n < half;
}

// Whether the value fits a sign-magnitude field of the given width (sign bit included).
bool fitsSignMagnitude(double value, double resolution, int bits) {
  return std::fabs(units(value, resolution)) < std::ldexp(1.0, bits - 1);
}

bool wholeIn(double value, double lo, double hi) {
  return value == std::floor(value) && value >= lo && value <= hi;
}

bool angle(double value) {
  return std::fabs(value) <= kMaxAngle;
}

}  // namespace

bool t_ephGPS::plausible() const {
  const bool finite = allFinite({transmissionTime, TOC, TOE, IODE, IODC, af0, af1, af2}) &&
                      allFinite({Crs, deltaN, M0, Cuc, e, Cus, sqrtA, Cic, OMEGA0, Cis}) &&
                      allFinite({i0, Crc, omega, OMEGADOT, IDOT, TGD, health, URA}) &&
                      allFinite({L2PDataFlag, codesOnL2, toeWeek});
  if (!finite) return false;
  // Clock and issues of data.
  if (!fitsSigned(af0, std::ldexp(1.0, -31), 22) || !fitsSigned(af1, std::ldexp(1.0, -43), 16) ||
      !fitsSigned(af2, std::ldexp(1.0, -55), 8) || !fitsSigned(TGD, std::ldexp(1.0, -31), 8)) {
    return false;
  }
  // Subframes of two uploads have issues of data that differ.
  if (!wholeIn(IODE, 0, kMaxIode) || !wholeIn(IODC, 0, kMaxIodc)) return false;
  if (std::fmod(IODC, kIodeValues) != IODE) return false;
  // Orbit.
  if (!(sqrtA >= kGpsMinSqrtA && sqrtA <= kGpsMaxSqrtA)) return false;
  if (!(e >= 0.0 && e <= kGpsMaxEccentricity)) return false;
  if (!(i0 >= kGpsMinInclination && i0 <= kGpsMaxInclination)) return false;
  if (!angle(M0) || !angle(OMEGA0) || !angle(omega)) return false;
  if (!fitsSigned(deltaN, kSemicircle * std::ldexp(1.0, -43), 16) ||
      !fitsSigned(OMEGADOT, kSemicircle * std::ldexp(1.0, -43), 24) ||
      !fitsSigned(IDOT, kSemicircle * std::ldexp(1.0, -43), 14)) {
    return false;
  }
  for (double c : {Cuc, Cus, Cic, Cis}) {
    if (!fitsSigned(c, std::ldexp(1.0, -29), 16)) return false;
  }
  for (double c : {Crs, Crc}) {
    if (!fitsSigned(c, std::ldexp(1.0, -5), 16)) return false;
  }
  // Time of ephemeris: a multiple of 16 s within the week, in the week of the epoch or next to
  // it.
  if (!(TOE >= 0.0 && TOE < kSecondsOfWeek) || std::fmod(TOE, kToeUnit) != 0.0) return false;
  if (toeWeek != std::floor(toeWeek)) return false;
  const double weeks = std::remainder(toeWeek - gpsWeek, kGpsWeeksRolloverPeriod);
  if (!(std::fabs(weeks) <= 1.0)) return false;
  // Flags.
  return wholeIn(health, 0, kGpsMaxHealth) && wholeIn(codesOnL2, 0, kGpsMaxCodesOnL2) &&
         wholeIn(L2PDataFlag, 0, kGpsMaxL2PFlag) && URA >= 0.0 && URA <= kGpsMaxUra;
}

bool t_ephGlo::plausible() const {
  if (!allFinite({tauN, gammaN, tk, xPos, xVel, xAcc, yPos, yVel, yAcc, zPos, zVel, zAcc, health,
                  frequencyNumber, age})) {
    return false;
  }
  // Clock and times.
  if (!fitsSignMagnitude(tauN, std::ldexp(1.0, -30), 22) ||
      !fitsSignMagnitude(gammaN, std::ldexp(1.0, -40), 11)) {
    return false;
  }
  if (!(std::fabs(tk) <= kGloMaxFrameTime)) return false;
  // State vector (km, km/s, km/s^2).
  for (double p : {xPos, yPos, zPos}) {
    if (!fitsSignMagnitude(p, std::ldexp(1.0, -11), 27)) return false;
  }
  for (double v : {xVel, yVel, zVel}) {
    if (!fitsSignMagnitude(v, std::ldexp(1.0, -20), 24)) return false;
  }
  for (double a : {xAcc, yAcc, zAcc}) {
    if (!fitsSignMagnitude(a, std::ldexp(1.0, -30), 5)) return false;
  }
  const double r = std::sqrt(xPos * xPos + yPos * yPos + zPos * zPos);
  if (!(r >= kGloMinRadius && r <= kGloMaxRadius)) return false;
  // Earth-fixed velocity plus the Earth's rotation: the inertial velocity.
  const double vx = xVel - kGloOmegaEarth * yPos, vy = yVel + kGloOmegaEarth * xPos, vz = zVel;
  const double speed = std::sqrt(vx * vx + vy * vy + vz * vz);
  const double circular = std::sqrt(kGloGM / r);
  if (!(std::fabs(speed / circular - 1.0) <= kGloMaxSpeedRatioOffset)) return false;
  // The rotation adds nothing along the radius.
  const double radialSpeed = (xPos * xVel + yPos * yVel + zPos * zVel) / r;
  if (!(std::fabs(radialSpeed) <= kGloMaxRadialSpeed)) return false;
  // Angular momentum r x v: its angle to the Earth's axis is the inclination.
  const double hx = yPos * vz - zPos * vy, hy = zPos * vx - xPos * vz, hz = xPos * vy - yPos * vx;
  const double inclination = std::acos(hz / std::sqrt(hx * hx + hy * hy + hz * hz));
  if (!(inclination >= kGloMinInclination && inclination <= kGloMaxInclination)) return false;
  // Flags.
  const bool channel = wholeIn(frequencyNumber, kGloMinChannel, kGloMaxChannel) ||
                       wholeIn(frequencyNumber, kGloMinByteChannel, kGloMaxByteChannel);
  return channel && wholeIn(health, 0, kGloMaxHealth) && wholeIn(age, 0, kGloMaxAge);
}
