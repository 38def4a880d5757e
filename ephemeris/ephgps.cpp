/*
 * Reads an 8-line GPS navigation record into the fields of t_ephGPS and computes the satellite's
 * Earth-fixed position, clock offset and velocity from them. read() must fill the fields before
 * position() or IOD() gives a meaningful result. position() solves Kepler's equation, applies the
 * harmonic corrections, rotates the orbital plane into the Earth-fixed frame and differentiates
 * the same chain for the velocity. It changes no field, so epochs may be asked for in any order.
 */
#include <QDate>
#include <QDateTime>
#include <QIODevice>
#include <QTextStream>
#include <QTime>
#include <algorithm>
#include <cmath>

#include "ephemeris/ephemeris.h"
#include "ephemeris/ephutil.h"
#include "time/vykutils.h"

using NEWMAT::ColumnVector;

namespace {

constexpr int kGpsRecordLines = 8;
constexpr double kGM = 3.986005e14;                // m^3/s^2
constexpr double kOmegaEarth = 7.2921151467e-5;    // rad/s
// Equals -2 sqrt(GM) / c^2, the factor of the relativistic clock term.
constexpr double kRelativityF = -4.442807633e-10;  // s/m^0.5
constexpr double kSecondsOfWeek = 604800.0;
// Fixed-point Kepler iteration: stops once the eccentric anomaly moves the satellite by at
// most kKeplerTolerance metres, or after kKeplerMaxIterations steps with the last iterate
// (a broadcast eccentricity of 0.03 converges in about 8 steps, 0.9 would need about 230).
constexpr double kKeplerTolerance = 0.001;  // m
constexpr int kKeplerMaxIterations = 100;

}  // namespace

void t_ephGPS::read(const QStringList& in) {
  // A shorter list leaves the fields of the missing lines as they were; lines beyond the eighth
  // are ignored.
  const int lines = std::min<int>(in.size(), kGpsRecordLines);
  for (int ii = 1; ii <= lines; ++ii) {
    QByteArray text = navRecordLine(in[ii - 1]);
    // The stream works on text through its pointer, so text must outlive it.
    QTextStream stream(&text, QIODevice::ReadOnly);
    stream.setEncoding(QStringConverter::Latin1);
    switch (ii) {
      case 1: {
        double year, month, day, hour, minute, second;
        stream >> satellite >> year >> month >> day >> hour >> minute >> second >> af0 >> af1 >>
            af2;
        // Two-digit years become 20xx: 18 gives 2018, while 2018 stays as it is.
        if (year < 100) year += 2000;
        // The record's epoch is GPS time; fractions of a second are dropped.
        const QDateTime dateTime(QDate(truncToInt(year), truncToInt(month), truncToInt(day)),
                                 QTime(truncToInt(hour), truncToInt(minute), truncToInt(second), 0),
                                 Qt::UTC);
        GPSweekFromDateAndTime(dateTime, gpsWeek, gpsSeconds);
        TOC = gpsSeconds;
        break;
      }
      case 2:
        stream >> IODE >> Crs >> deltaN >> M0;
        break;
      case 3:
        stream >> Cuc >> e >> Cus >> sqrtA;
        break;
      case 4:
        stream >> TOE >> Cic >> OMEGA0 >> Cis;
        break;
      case 5:
        stream >> i0 >> Crc >> omega >> OMEGADOT;
        break;
      case 6:
        stream >> IDOT >> codesOnL2 >> toeWeek >> L2PDataFlag;
        break;
      case 7:
        stream >> URA >> health >> TGD >> IODC;
        break;
      case 8:
        stream >> transmissionTime;  // the fit interval after it is not used
        break;
    }
  }
}

void t_ephGPS::position(int GPSweek, double GPSweeks, ColumnVector& xc, ColumnVector& vv) const {
  if (xc.Nrows() < 4) xc.ReSize(4);
  if (vv.Nrows() < 3) vv.ReSize(3);
  // Zeroed first, so the early return below hands back all zeros as "no orbit".
  xc = 0.0;
  vv = 0.0;

  const double a0 = sqrtA * sqrtA;
  // No orbit: a zero or non-number semi-major axis, or no ellipse (|e| >= 1 or a non-number).
  if (!(a0 > 0.0) || !(std::fabs(e) < 1.0)) return;

  // Carries time differences across week ends: week 2001, second 10 against week 2000, second
  // 604790 gives 10 - 604790 + 604800 = 20 s.
  const double weekSeconds =
      GPSweek != gpsWeek ? (static_cast<double>(GPSweek) - gpsWeek) * kSecondsOfWeek : 0.0;
  const double n0 = std::sqrt(kGM / (a0 * a0 * a0));
  const double tk = GPSweeks - TOE + weekSeconds;
  const double n = n0 + deltaN;
  const double M = M0 + n * tk;

  double E = M;
  for (int k = 0; k < kKeplerMaxIterations; ++k) {
    const double previous = E;
    E = M + e * std::sin(previous);
    // The change in E (radians) times the semi-major axis bounds the shift in metres.
    if (std::fabs(E - previous) * a0 <= kKeplerTolerance) break;
  }

  const double sqrtEcc = std::sqrt((1.0 + e) / (1.0 - e));
  // v loses whole turns of E here, which is harmless because it only enters periodic functions.
  const double v = 2.0 * std::atan(sqrtEcc * std::tan(E / 2.0));
  const double u0 = v + omega;
  const double sin2u0 = std::sin(2.0 * u0);
  const double cos2u0 = std::cos(2.0 * u0);
  const double r = a0 * (1.0 - e * std::cos(E)) + Crc * cos2u0 + Crs * sin2u0;
  const double i = i0 + IDOT * tk + Cic * cos2u0 + Cis * sin2u0;
  const double u = u0 + Cuc * cos2u0 + Cus * sin2u0;
  const double xp = r * std::cos(u);
  const double yp = r * std::sin(u);
  // OMEGA0 refers to the start of the week, so the Earth's rotation is taken off for TOE as well
  // as for tk.
  const double OM = OMEGA0 + (OMEGADOT - kOmegaEarth) * tk - kOmegaEarth * TOE;

  const double sinom = std::sin(OM);
  const double cosom = std::cos(OM);
  const double sini = std::sin(i);
  const double cosi = std::cos(i);
  xc(1) = xp * cosom - yp * cosi * sinom;
  xc(2) = xp * sinom + yp * cosi * cosom;
  xc(3) = yp * sini;

  // The clock polynomial counts from TOC, the orbit from TOE; the two must not be swapped.
  const double tc = GPSweeks - TOC + weekSeconds;
  xc(4) = af0 + af1 * tc + af2 * tc * tc + kRelativityF * e * std::sqrt(a0) * std::sin(E);

  // Velocity
  const double tanv2 = std::tan(v / 2.0);
  const double cosE2 = std::cos(E / 2.0);
  const double dEdM = 1.0 / (1.0 - e * std::cos(E));
  const double dotE = n * dEdM;
  // Derivative of v = 2 atan(sqrtEcc tan(E/2)) by the chain rule.
  const double dotv = sqrtEcc / (cosE2 * cosE2) / (1.0 + tanv2 * tanv2) * dotE;
  // The factor 2 comes from differentiating the sine and cosine of 2 u0.
  const double dotu = dotv + (-Cuc * sin2u0 + Cus * cos2u0) * 2.0 * dotv;
  const double dotom = OMEGADOT - kOmegaEarth;
  const double doti = IDOT + (-Cic * sin2u0 + Cis * cos2u0) * 2.0 * dotv;
  const double dotr = a0 * e * std::sin(E) * dotE + (-Crc * sin2u0 + Crs * cos2u0) * 2.0 * dotv;
  const double dotx = dotr * std::cos(u) - r * std::sin(u) * dotu;
  const double doty = dotr * std::sin(u) + r * std::cos(u) * dotu;

  // Product rule on xc(1) to xc(3); since dotom includes the Earth's rotation, the velocity is
  // relative to the rotating Earth.
  vv(1) = cosom * dotx - cosi * sinom * doty - xp * sinom * dotom - yp * cosi * cosom * dotom +
          yp * sini * sinom * doti;
  vv(2) = sinom * dotx + cosi * cosom * doty + xp * cosom * dotom - yp * cosi * sinom * dotom -
          yp * sini * cosom * doti;
  vv(3) = sini * doty + yp * cosi * doti;
}

int t_ephGPS::IOD() const {
  return truncToInt(IODE);
}
