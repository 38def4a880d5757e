#include <QIODevice>
#include <QTextStream>
#include <algorithm>
#include <cmath>

#include "ephemeris/ephemeris.h"
#include "ephemeris/ephutil.h"
#include "time/jeqtime.h"
#include "time/leapseconds.h"
#include "time/vykutils.h"

using NEWMAT::ColumnVector;

namespace {

constexpr int kGloRecordLines = 4;
constexpr double kSecondsOfWeek = 604800.0;
constexpr double kMaxStep = 10.0;  // s, longest integration step
// Integration spans beyond one day (8640 steps) are refused: a broadcast state carried that far
// is no orbit any more, and a record dated far off must not stall the caller.
constexpr double kMaxIntegrationSpan = 86400.0;  // s
constexpr double kSecondsPerQuarterHour = 900.0;
constexpr double kMetresPerKm = 1000.0;

// The record's UTC epoch fields are held to the calendar (years 1900 to 2200) before the time
// conversions, so that garbage in a record cannot overflow them; valid epochs are unchanged.
constexpr double kMinYear = 1900, kMaxYear = 2200;
constexpr double kMaxSecond = 61.0;

int epochField(double value, double lo, double hi) {
  if (std::isnan(value)) return truncToInt(lo);
  return truncToInt(std::clamp(value, lo, hi));
}

}  // namespace

t_ephGlo::t_ephGlo() : state(6) {
  state = 0.0;
}

void t_ephGlo::read(const QStringList& in) {
  const int lines = std::min<int>(in.size(), kGloRecordLines);
  for (int ii = 1; ii <= lines; ++ii) {
    QByteArray text = navRecordLine(in[ii - 1]);
    QTextStream stream(&text, QIODevice::ReadOnly);
    stream.setEncoding(QStringConverter::Latin1);
    switch (ii) {
      case 1: {
        double year, month, day, hour, minute, second;
        stream >> satellite >> year >> month >> day >> hour >> minute >> second >> tauN >> gammaN >>
            tk;
        tauN = -tauN;  // the record carries -TauN
        if (year < 100) year += 2000;
        const int iYear = epochField(year, kMinYear, kMaxYear);
        const int iMonth = epochField(month, 1, 12);
        const int iDay = epochField(day, 1, 31);
        const int iHour = epochField(hour, 0, 24);
        const int iMinute = epochField(minute, 0, 60);
        const double sec = std::isnan(second) ? 0.0 : std::clamp(second, 0.0, kMaxSecond);

        // The UTC epoch taken as GPS time, then shifted by GPS - UTC.
        jeqTime epoch;
        epoch.set(iYear, iMonth, iDay, iHour, iMinute, sec);
        gpsWeek = epoch.gpsw();
        gpsSeconds = epoch.gpssec();
        const int leap = gnumleap(iYear, iMonth, iDay);
        gpsUtc = leap;
        gpsSeconds += leap;
        if (gpsSeconds >= kSecondsOfWeek) {
          gpsWeek += 1;
          gpsSeconds -= kSecondsOfWeek;
        }
        break;
      }
      case 2:
        stream >> xPos >> xVel >> xAcc >> health;
        break;
      case 3:
        stream >> yPos >> yVel >> yAcc >> frequencyNumber;
        break;
      case 4:
        stream >> zPos >> zVel >> zAcc >> age;
        break;
    }
  }

  stateTime = gpsSeconds;
  state(1) = xPos * kMetresPerKm;
  state(2) = yPos * kMetresPerKm;
  state(3) = zPos * kMetresPerKm;
  state(4) = xVel * kMetresPerKm;
  state(5) = yVel * kMetresPerKm;
  state(6) = zVel * kMetresPerKm;
}

namespace {

// Time derivative of the state xv (x, y, z in m, vx, vy, vz in m/s) into va, with the
// broadcast luni-solar accelerations acc (m/s^2) held constant.
void gloDerivative(const double* xv, const double* acc, double* va) {
  constexpr double GM = 3.9860044e14;  // m^3/s^2
  // With AE = 6378136 m, OMEGA = 7.292115e-5 rad/s and C20 = -1.08263e-3:
  constexpr double omega2 = 5.3174941173225e-9;      // OMEGA^2, rad^2/s^2
  constexpr double twoOmega = 1.458423e-4;           // 2 OMEGA, rad/s
  constexpr double c20Term = -2.633277576645831e25;  // 1.5 C20 GM AE^2, m^5/s^2

  const double x = xv[0], y = xv[1], z = xv[2];
  const double vx = xv[3], vy = xv[4];
  const double rho2 = x * x + y * y + z * z;
  const double rho = std::sqrt(rho2);
  const double gm = -GM / (rho2 * rho);
  const double c20 = c20Term / (rho2 * rho2 * rho);
  const double q = 5.0 * z * z / rho2;

  va[0] = xv[3];
  va[1] = xv[4];
  va[2] = xv[5];
  va[3] = ((1.0 - q) * c20 + gm + omega2) * x + twoOmega * vy + acc[0];
  va[4] = ((1.0 - q) * c20 + gm + omega2) * y - twoOmega * vx + acc[1];
  va[5] = ((3.0 - q) * c20 + gm) * z + acc[2];
}

// One classical Runge-Kutta step of h seconds on the state y, in place. The same operations in
// the same order as rungeKutta4 on matrices (which scales by the inverse of a divisor), so the
// results are bit for bit those of rungeKutta4 with glo_deriv and the same accelerations,
// without its temporaries.
void gloRungeKuttaStep(double* y, const double* acc, double h) {
  constexpr int n = 6;
  const double half = 1.0 / 2.0, sixth = 1.0 / 6.0, third = 1.0 / 3.0;
  double d[n], k1[n], k2[n], k3[n], k4[n], t[n];
  gloDerivative(y, acc, d);
  for (int i = 0; i < n; ++i) k1[i] = d[i] * h;
  for (int i = 0; i < n; ++i) t[i] = y[i] + k1[i] * half;
  gloDerivative(t, acc, d);
  for (int i = 0; i < n; ++i) k2[i] = d[i] * h;
  for (int i = 0; i < n; ++i) t[i] = y[i] + k2[i] * half;
  gloDerivative(t, acc, d);
  for (int i = 0; i < n; ++i) k3[i] = d[i] * h;
  for (int i = 0; i < n; ++i) t[i] = y[i] + k3[i];
  gloDerivative(t, acc, d);
  for (int i = 0; i < n; ++i) k4[i] = d[i] * h;
  for (int i = 0; i < n; ++i) {
    y[i] = y[i] + k1[i] * sixth + k2[i] * third + k3[i] * third + k4[i] * sixth;
  }
}

}  // namespace

ColumnVector t_ephGlo::glo_deriv(double /* xx */, const ColumnVector& xv, const ColumnVector& acc) {
  double in[6], a[3], out[6];
  for (int i = 0; i < 6; ++i) in[i] = xv(i + 1);
  for (int i = 0; i < 3; ++i) a[i] = acc(i + 1);
  gloDerivative(in, a, out);
  ColumnVector va(6);
  for (int i = 0; i < 6; ++i) va(i + 1) = out[i];
  return va;
}

void t_ephGlo::position(int GPSweek, double GPSweeks, ColumnVector& xc, ColumnVector& vv) const {
  if (xc.Nrows() < 4) xc.ReSize(4);
  if (vv.Nrows() < 3) vv.ReSize(3);

  const double weekSeconds =
      GPSweek != gpsWeek ? (static_cast<double>(GPSweek) - gpsWeek) * kSecondsOfWeek : 0.0;
  const double dtPos = GPSweeks - stateTime + weekSeconds;
  if (!(std::fabs(dtPos) <= kMaxIntegrationSpan)) {
    xc = 0.0;
    vv = 0.0;
    return;
  }

  // Equal steps of at most 10 s, at least one.
  const int nSteps = static_cast<int>(std::fabs(dtPos) / kMaxStep) + 1;
  const double step = dtPos / nSteps;
  const double acc[3] = {xAcc * kMetresPerKm, yAcc * kMetresPerKm, zAcc * kMetresPerKm};
  double y[6];
  for (int i = 0; i < 6; ++i) y[i] = state(i + 1);
  for (int ii = 1; ii <= nSteps; ++ii) {
    gloRungeKuttaStep(y, acc, step);
    stateTime += step;
  }
  for (int i = 0; i < 6; ++i) state(i + 1) = y[i];

  xc(1) = state(1);
  xc(2) = state(2);
  xc(3) = state(3);
  vv(1) = state(4);
  vv(2) = state(5);
  vv(3) = state(6);

  const double dtClk = GPSweeks - gpsSeconds + weekSeconds;
  xc(4) = -tauN + gammaN * dtClk;
}

int t_ephGlo::IOD() const {
  const jeqTime tt(gpsWeek, gpsSeconds);

  int week = gpsWeek;
  int sec = truncToInt(gpsSeconds);
  const int mSec = truncToInt(gpsSeconds * 1000.0);
  updatetime(&week, &sec, mSec, 0);

  const jeqTime tt2(week, sec);
  const jeqTime tt3 = tt + (tt - tt2);
  return truncToInt(tt3.daysec() / kSecondsPerQuarterHour);
}
