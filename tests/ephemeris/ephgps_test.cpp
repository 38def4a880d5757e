// GPS ephemeris: record reading, orbit, clock, issue of data and ordering.
#include <gtest/gtest.h>

#include <QDateTime>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "tests/ephemeris/ephtestutil.h"
#include "time/vykutils.h"

using NEWMAT::ColumnVector;

namespace {

// G01 of the RINEX 3 format's example file (2006-10-01 00:00:00).
const QStringList kG01 = recordLines(kExampleG01Lines);

GpsEph readRecord(const QStringList& lines) {
  GpsEph eph;
  eph.read(lines);
  return eph;
}

// Takes the list by value, so kG01 stays as it is for the tests that follow. The index must exist
// in the list.
QStringList withLine(QStringList lines, int index, const QString& line) {
  lines[index] = line;
  return lines;
}

TEST(GpsRead, FillsEveryValueInRecordOrder) {
  const GpsEph eph = readRecord(kG01);
  EXPECT_EQ(eph.prn(), "G01");
  // 1 October 2006 is a Sunday and begins GPS week 1395, so the seconds are 0.
  EXPECT_EQ(eph.gpsWeek, 1395);
  EXPECT_DOUBLE_EQ(eph.gpsSeconds, 0.0);
  // The values stand in the order of the record, four to a line after the epoch line. The
  // transmission time of -60 is expected as read, not moved into the week before.
  const struct {
    const char* name;
    double value, expected;
  } cases[] = {
      {"af0", eph.af0, 0.798045657575E-04},
      {"af1", eph.af1, 0.227373675443E-11},
      {"af2", eph.af2, 0.0},
      {"IODE", eph.IODE, 56.0},
      {"Crs", eph.Crs, -7.875},
      {"deltaN", eph.deltaN, 0.375658504827E-08},
      {"M0", eph.M0, 0.265129935612E+01},
      {"Cuc", eph.Cuc, -0.411644577980E-06},
      {"e", eph.e, 0.640150101390E-02},
      {"Cus", eph.Cus, 0.381097197533E-05},
      {"sqrtA", eph.sqrtA, 0.515371852875E+04},
      {"TOE", eph.TOE, 0.0},
      {"Cic", eph.Cic, 0.782310962677E-07},
      {"OMEGA0", eph.OMEGA0, 0.188667086536E+00},
      {"Cis", eph.Cis, -0.391155481338E-07},
      {"i0", eph.i0, 0.989010441512E+00},
      {"Crc", eph.Crc, 320.09375},
      {"omega", eph.omega, -0.178449589759E+01},
      {"OMEGADOT", eph.OMEGADOT, -0.775925177541E-08},
      {"IDOT", eph.IDOT, 0.828605943335E-10},
      {"codesOnL2", eph.codesOnL2, 0.0},
      {"L2PDataFlag", eph.L2PDataFlag, 0.0},
      {"URA", eph.URA, 2.0},
      {"health", eph.health, 0.0},
      {"TGD", eph.TGD, -0.325962901115E-08},
      {"IODC", eph.IODC, 56.0},
      {"transmissionTime", eph.transmissionTime, -60.0},
      {"TOC", eph.TOC, 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.value, c.expected) << c.name;
  EXPECT_EQ(eph.IOD(), 56);
}

TEST(GpsRead, EpochDropsFractionsOfASecond) {
  const GpsEph eph = readRecord(withLine(kG01, 0, "G01 2006 10 02 01 02 12.5 1.0E-04 0 0\n"));
  // 2 October 2006 is the Monday, one day into the week, so the sum is 90132 s and the half second
  // is gone.
  EXPECT_DOUBLE_EQ(eph.TOC, 86400.0 + 3600.0 + 120.0 + 12.0);
  EXPECT_DOUBLE_EQ(eph.gpsSeconds, eph.TOC);
}

TEST(GpsRead, TwoDigitYearsAreOfThisCentury) {
  // The second row fixes the rule for late years: 99 gives 2099, not 1999. The four-digit row must
  // give the same date as its two-digit form.
  const struct {
    const char* line;
    int year, month, day;
  } cases[] = {{"G01 08 12 31 00 00 00 0 0 0\n", 2008, 12, 31},
               {"G01 99 01 05 00 00 00 0 0 0\n", 2099, 1, 5},
               {"G01 2008 12 31 00 00 00 0 0 0\n", 2008, 12, 31}};
  for (const auto& c : cases) {
    const GpsEph eph = readRecord(withLine(kG01, 0, c.line));
    int week;
    double sec;
    GPSweekFromDateAndTime(QDateTime(QDate(c.year, c.month, c.day), QTime(0, 0), Qt::UTC), week,
                           sec);
    EXPECT_EQ(eph.gpsWeek, week) << c.line;
    EXPECT_DOUBLE_EQ(eph.gpsSeconds, sec) << c.line;
  }
  // The loop takes its expected week from GPSweekFromDateAndTime. This fixed number would also
  // show a mistake that the record reader shares with that function: 28 December 2008 begins week
  // 1512.
  EXPECT_EQ(readRecord(withLine(kG01, 0, "G01 08 12 31 00 00 00 0 0 0\n")).gpsWeek, 1512);
}

TEST(GpsRead, NumberForms) {
  // The rows replace the second line of the record, which holds IODE, Crs, deltaN and M0. In
  // 4.5e-09-1.2e+00 the minus after the e belongs to the exponent, while the one after 09 opens
  // the next number.
  const struct {
    const char* line2;
    double iode, crs, deltaN, m0;
  } cases[] = {
      // fixed-width fields without a blank before a negative value
      {"     17.0 -1.5e+01 4.5e-09-1.2e+00\n", 17, -15, 4.5e-09, -1.2},
      // D and d exponents read like E
      {"     1.5D-03 2.0d+00 -.5D+01 4.0D0\n", 1.5e-3, 2.0, -5.0, 4.0},
      {"      .210000000000D+02 -.239062500000D+02  .516414367874D-08  .118411737536D+00\n", 21.0,
       -23.90625, 0.516414367874e-08, 0.118411737536},
      // an unreadable value makes it and the rest of its line 0
      {"     1.0 x2.0 3.0 4.0\n", 1.0, 0.0, 0.0, 0.0},
      // missing values are 0
      {"     5.0\n", 5.0, 0.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    const GpsEph eph = readRecord(withLine(kG01, 1, c.line2));
    EXPECT_DOUBLE_EQ(eph.IODE, c.iode) << c.line2;
    EXPECT_DOUBLE_EQ(eph.Crs, c.crs) << c.line2;
    EXPECT_DOUBLE_EQ(eph.deltaN, c.deltaN) << c.line2;
    EXPECT_DOUBLE_EQ(eph.M0, c.m0) << c.line2;
  }
}

// The day is checked along with the identifier because a wrongly split identifier, such as the 5
// of "G 5" taken for the year, would shift the epoch fields that follow.
TEST(GpsRead, SatelliteIdentifiers) {
  const struct {
    const char* line1;
    const char* prn;
    int day;  // day of month read after the identifier
  } cases[] = {
      {"G05 2014 10 31 22 00 00 0 0 0\n", "G05", 31},
      {"G 5 2014 10 31 22 00 00 0 0 0\n", "G05", 31},  // blank-padded number
      {"G12 2014 10 30 22 00 00 0 0 0\n", "G12", 30},
      {"G123 2014 10 29 22 00 00 0 0 0\n", "G123", 29},
  };
  for (const auto& c : cases) {
    const GpsEph eph = readRecord(withLine(kG01, 0, c.line1));
    EXPECT_EQ(eph.prn(), c.prn) << c.line1;
    // 26 October 2014 is the Sunday that begins the week, so day 31 at 22:00 is 5 * 86400 + 79200
    // = 511200 s.
    EXPECT_DOUBLE_EQ(eph.gpsSeconds, (c.day - 26) * 86400.0 + 22 * 3600.0) << c.line1;
  }
}

TEST(GpsRead, ShortRecordLeavesMissingValuesZero) {
  // Three lines end with sqrtA, the last value of the third line. TOE would be the first value of
  // the fourth, so it and what follows must stay 0.
  const GpsEph eph = readRecord(kG01.mid(0, 3));
  EXPECT_DOUBLE_EQ(eph.sqrtA, 0.515371852875E+04);
  EXPECT_DOUBLE_EQ(eph.TOE, 0.0);
  EXPECT_DOUBLE_EQ(eph.i0, 0.0);
  EXPECT_DOUBLE_EQ(eph.transmissionTime, 0.0);
  const GpsEph empty = readRecord(QStringList());
  EXPECT_EQ(empty.prn(), "");
  EXPECT_EQ(empty.IOD(), 0);
}

TEST(GpsRead, GarbageEpochAndValuesAreDefined) {
  // Converting nan or 1e20 to int is undefined in C++, and 2147483648 is one more than a 32-bit
  // int holds. The rows also carry a month 13, a day 45 and negative times of day.
  const char* lines[] = {
      "G01 1e300 -1e300 nan inf -inf 1e20 nan inf -inf\n",
      "G01 2147483648 13 45 99 99 99 0 0 0\n",
      "G01 -99999999999 0 0 -5 -5 -5 0 0 0\n",
  };
  for (const char* line : lines) {
    GpsEph eph = readRecord(withLine(kG01, 0, line));
    unsigned char buf[67];
    // The frame has the same length whatever the values are, and it fills buf exactly.
    EXPECT_EQ(eph.RTCM3(buf), 67) << line;
    ColumnVector xc(4), vv(3);
    eph.position(eph.gpsWeek, eph.gpsSeconds, xc, vv);
  }
}

TEST(GpsIod, TruncatesIode) {
  const struct {
    const char* value;
    // The fraction is cut, not rounded: 17.9 gives 17. A nan counts as 0, and a value too large
    // for an int stops at INT_MAX.
    int iod;
  } cases[] = {{"17.9", 17}, {"17.0", 17}, {"0.4", 0}, {"255", 255}, {"nan", 0}, {"1e30", INT_MAX}};
  for (const auto& c : cases) {
    const GpsEph eph = readRecord(withLine(kG01, 1, QString("     ") + c.value + " 0 0 0\n"));
    EXPECT_EQ(eph.IOD(), c.iod) << c.value;
  }
}

TEST(GpsOrder, IsNewerThan) {
  // The week decides before the seconds: 1501/0 is newer than 1500/600000 although its seconds are
  // smaller. Equal epochs are not newer in either direction, so the order is strict.
  const struct {
    int weekA;
    double secA;
    int weekB;
    double secB;
    bool aNewer, bNewer;
  } cases[] = {{1500, 100, 1500, 100, false, false},
               {1500, 101, 1500, 100, true, false},
               {1501, 0, 1500, 600000, true, false},
               {1499, 604799, 1500, 0, false, true}};
  for (const auto& c : cases) {
    // The epochs are set directly, so no record has to be read for the comparison.
    GpsEph a, b;
    a.gpsWeek = c.weekA;
    a.gpsSeconds = c.secA;
    b.gpsWeek = c.weekB;
    b.gpsSeconds = c.secB;
    EXPECT_EQ(a.isNewerThan(&b), c.aNewer);
    EXPECT_EQ(b.isNewerThan(&a), c.bNewer);
  }
}

// GoogleTest builds a new fixture object for each test, so a change to eph cannot reach another
// test. TOE and TOC of this record are both second 0 of the week, so the seconds passed to
// position() are also the time since both.
class GpsPosition : public ::testing::Test {
 protected:
  GpsEph eph = readRecord(kG01);
  const int week = 1395;
};

TEST_F(GpsPosition, OrbitRadiusSpeedAndClock) {
  ColumnVector xc(4), vv(3);
  eph.position(week, 3600.0, xc, vv);
  const double r = std::sqrt(xc(1) * xc(1) + xc(2) * xc(2) + xc(3) * xc(3));
  const double a = eph.sqrtA * eph.sqrtA;
  // The radius must lie between perigee a(1 - e) and apogee a(1 + e), here about 26391 km and
  // 26731 km. The 1000 m on either side leave room for the harmonic corrections, of which Crc
  // alone is 320 m.
  EXPECT_GT(r, a * (1 - eph.e) - 1000.0);
  EXPECT_LT(r, a * (1 + eph.e) + 1000.0);
  const double speed = std::sqrt(vv(1) * vv(1) + vv(2) * vv(2) + vv(3) * vv(3));
  EXPECT_NEAR(speed, 3000.0, 1000.0);  // Earth-fixed speed of a GPS satellite
  // af0 + af1 tc + af2 tc^2 plus the relativistic term, at most 4.4e-10 * e * sqrtA
  EXPECT_NEAR(xc(4), eph.af0 + eph.af1 * 3600.0, 4.442807633e-10 * eph.e * eph.sqrtA + 1e-15);
}

TEST_F(GpsPosition, VelocityIsTheDerivativeOfPosition) {
  // The times lie before TOE, at it, between whole seconds and a full day after it.
  for (double t : {-7200.0, 0.0, 1234.5, 7200.0, 86400.0}) {
    ColumnVector x0(4), x1(4), xm(4), v0(3), tmp(3);
    eph.position(week, t, x0, v0);
    eph.position(week, t + 0.5, x1, tmp);
    eph.position(week, t - 0.5, xm, tmp);
    for (int i = 1; i <= 3; ++i) {
      // The two positions are 1 s apart, so their difference is already a speed in m/s and needs
      // no division. The error of this central difference is some micrometres per second, far
      // below the tolerance.
      EXPECT_NEAR(v0(i), x1(i) - xm(i), 1e-3) << "t " << t << " axis " << i;
    }
  }
}

TEST_F(GpsPosition, WeekCrossing) {
  ColumnVector a(4), b(4), c(4), va(3), vb(3), vc(3);
  eph.position(week, 1000.0, a, va);
  eph.position(week + 1, 1000.0 - 604800.0, b, vb);  // the same time counted in the next week
  eph.position(week - 1, 1000.0 + 604800.0, c, vc);
  for (int i = 1; i <= 4; ++i) {
    // Element 4 is the clock correction in seconds and gets a far smaller tolerance than the
    // coordinates in metres. At 1e-15 s the clock may differ by less than a micrometre of range.
    EXPECT_NEAR(a(i), b(i), i == 4 ? 1e-15 : 1e-4);
    EXPECT_NEAR(a(i), c(i), i == 4 ? 1e-15 : 1e-4);
  }
  // The next week at the same seconds is 604800 s later for orbit and clock.
  ColumnVector d(4), vd(3), e(4), ve(3);
  eph.position(week + 1, 0.0, d, vd);
  eph.position(week, 604800.0, e, ve);
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(d(i), e(i), i == 4 ? 1e-15 : 1e-4);
}

TEST_F(GpsPosition, ResultVectors) {
  // Vectors that are too short are brought to 4 and 3 elements, so a caller need not size them.
  // Longer ones keep their length, and the elements past the result are set to 0.
  ColumnVector xc(1), vv(1);
  eph.position(week, 0.0, xc, vv);
  EXPECT_EQ(xc.Nrows(), 4);
  EXPECT_EQ(vv.Nrows(), 3);
  ColumnVector big(6), vbig(5);
  // Assigning a number to a NEWMAT vector fills all its elements. With 99 in place, an element
  // that position() leaves untouched shows up below.
  big = 99.0;
  vbig = 99.0;
  eph.position(week, 0.0, big, vbig);
  EXPECT_EQ(big.Nrows(), 6);
  for (int i = 1; i <= 4; ++i) EXPECT_DOUBLE_EQ(big(i), xc(i));
  EXPECT_EQ(big(5), 0.0);
  EXPECT_EQ(big(6), 0.0);
  EXPECT_EQ(vbig(4), 0.0);
  EXPECT_EQ(vbig(5), 0.0);
}

TEST_F(GpsPosition, RepeatedCallsGiveTheSameResult) {
  ColumnVector a(4), b(4), va(3), vb(3), tmp(4), vtmp(3);
  eph.position(week, 500.0, a, va);
  // A call for another time in between would show up in the third result if position() carried
  // anything over. The comparison is exact, since equal input has to give equal bits.
  eph.position(week, 5000.0, tmp, vtmp);
  eph.position(week, 500.0, b, vb);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(a(i), b(i));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(va(i), vb(i));
}

// A record whose clock terms all matter: af1 and af2 nonzero, TOC (00:00) two hours before TOE,
// and an eccentricity of 0.02 that makes the relativistic term up to 4.6e-8 s (14 m).
const QStringList kClockRecord = {
    "G01 2006 10 01 00 00 00 1.000000000000E-04 1.000000000000E-11 5.000000000000E-17\n",
    kG01[1],
    "    -0.411644577980E-06 0.200000000000E-01 0.381097197533E-05 0.515371852875E+04\n",
    "     0.720000000000E+04 0.782310962677E-07 0.188667086536E+00-0.391155481338E-07\n",
    kG01[4],
    "     0.100000000000E-07 0.000000000000E+00 0.139500000000E+04 0.000000000000E+00\n",
    kG01[6],
    kG01[7]};

// The satellite clock worked out here: the eccentric anomaly by Newton's method and the
// relativistic term with F = -2 sqrt(GM) / c^2.
double clockOf(const GpsEph& eph, double tFromToc, double tFromToe) {
  const double GM = 3.986005e14, c = 299792458.0;
  const double a = eph.sqrtA * eph.sqrtA;
  // Mean motion from Kepler's third law, in rad/s, plus the broadcast correction.
  const double n = std::sqrt(GM / (a * a * a)) + eph.deltaN;
  const double M = eph.M0 + n * tFromToe;
  double E = M;
  // Newton's method on E - e sin E - M = 0, started at M. The divisor 1 - e cos E stays above 0
  // for e below 1, and for an eccentricity of 0.02 twenty steps are far more than it needs to
  // settle.
  for (int i = 0; i < 20; ++i) E -= (E - eph.e * std::sin(E) - M) / (1.0 - eph.e * std::cos(E));
  // This gives about -4.4428e-10 s per square root of a metre. Times e = 0.02 and sqrtA = 5153.7
  // it makes the 4.6e-8 s named above.
  const double F = -2.0 * std::sqrt(GM) / (c * c);
  return eph.af0 + eph.af1 * tFromToc + eph.af2 * tFromToc * tFromToc +
         F * eph.e * eph.sqrtA * std::sin(E);
}

TEST(GpsClock, AgainstIndependentValue) {
  const GpsEph eph = readRecord(kClockRecord);
  // The offsets in the table and the 7200 s taken off below hold only for these values of TOC and
  // TOE, so the test stops here if the record was read differently.
  ASSERT_DOUBLE_EQ(eph.TOC, 0.0);
  ASSERT_DOUBLE_EQ(eph.TOE, 7200.0);
  ASSERT_DOUBLE_EQ(eph.af2, 5.0e-17);
  // Half the resolution of the clock correction field (0.1 mm), in seconds.
  const double tolerance = 0.5e-4 / 299792458.0;
  // fromToc is the time since TOC with the week taken into account. In the last row it is 601200 -
  // 604800 = -3600 s, so the sign of the linear clock term is covered too.
  const struct {
    int week;
    double seconds, fromToc;
  } cases[] = {
      {1395, 1800.0, 1800.0},    {1395, 5400.0, 5400.0},   {1395, 7200.0, 7200.0},
      {1395, 10800.0, 10800.0},  {1395, 14400.0, 14400.0}, {1395, 20000.0, 20000.0},
      {1394, 601200.0, -3600.0},  // the week before
  };
  double largestRelativistic = 0.0;
  for (const auto& c : cases) {
    ColumnVector xc(4), vv(3);
    eph.position(c.week, c.seconds, xc, vv);
    // TOE is 7200 s after TOC, so the first row lies 1800 s after TOC but 5400 s before TOE.
    // Mixing up the two reference times would change the result.
    const double expected = clockOf(eph, c.fromToc, c.fromToc - 7200.0);
    EXPECT_NEAR(xc(4), expected, tolerance) << c.week << " " << c.seconds;
    // Taking the clock polynomial off leaves the relativistic term alone. Its largest size over
    // the rows is kept for the check after the loop.
    largestRelativistic = std::max(
        largestRelativistic,
        std::fabs(expected - (eph.af0 + eph.af1 * c.fromToc + eph.af2 * c.fromToc * c.fromToc)));
  }
  EXPECT_GT(largestRelativistic, 4.0e-8);  // the fixture exercises the relativistic term
}

// The velocity against the derivative of the position (five-point differences of 5 s), with an
// inclination rate large enough to show: 1e-8 rad/s moves the satellite by about 0.1 m/s.
TEST(GpsVelocity, DerivativeOfPositionWithInclinationRate) {
  for (const QStringList& record : {kG01, kClockRecord}) {
    const GpsEph eph = readRecord(record);
    // A failure message then carries the inclination rate, which tells the two records apart.
    SCOPED_TRACE(eph.IDOT);
    for (double t : {-3600.0, 0.0, 2000.0, 7200.0, 12000.0}) {
      ColumnVector v(3), x(4), tmp(3), p[4];
      eph.position(1395, t, x, v);
      const double h = 5.0, offsets[4] = {-2 * h, -h, h, 2 * h};
      for (int k = 0; k < 4; ++k) {
        p[k].ReSize(4);
        eph.position(1395, t + offsets[k], p[k], tmp);
      }
      for (int i = 1; i <= 3; ++i) {
        // The weights 1, -8, 8, -1 over 12h cancel the error terms up to the fourth order in h,
        // which allows a tolerance ten times tighter than that of the simple difference above.
        // Leaving out the inclination rate would miss by roughly a thousand times this tolerance.
        const double derivative = (p[0](i) - 8.0 * p[1](i) + 8.0 * p[2](i) - p[3](i)) / (12.0 * h);
        EXPECT_NEAR(v(i), derivative, 1e-4) << "t " << t << " axis " << i;
      }
    }
  }
}

// No ellipse, no orbit: every output is 0, and the call returns.
TEST_F(GpsPosition, NoOrbitGivesZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows cover a zero axis, an eccentricity of 1 and above, a negative one, and nan in either
  // place. Comparisons with nan are false, so it would slip past a test that merely asks whether e
  // is below 0 or at least 1.
  const struct {
    double sqrtA, e;
  } cases[] = {{0.0, 0.01},   {5153.7, 1.0}, {5153.7, 1.5},   {5153.7, -1.0},
               {5153.7, nan}, {nan, 0.01},   {-5153.7, 1e300}};
  for (const auto& c : cases) {
    GpsEph bad = eph;
    bad.sqrtA = c.sqrtA;
    bad.e = c.e;
    ColumnVector xc(4), vv(3);
    // The vectors start at 1, so the zeros found below must have been written by position().
    xc = 1.0;
    vv = 1.0;
    bad.position(week, 100.0, xc, vv);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(xc(i), 0.0) << c.sqrtA << " " << c.e;
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(vv(i), 0.0) << c.sqrtA << " " << c.e;
  }
}

// Just below 1 the iteration is bounded and the result finite.
TEST_F(GpsPosition, HighEccentricityEnds) {
  // At e = 0.9999999 the term 1 - e cos E of Kepler's equation can fall to 1e-7, which makes
  // dividing by it in an iteration delicate. The check asks for finite coordinates, not for
  // particular values.
  for (double ecc : {0.9, 0.999, 0.9999999}) {
    GpsEph high = eph;
    high.e = ecc;
    ColumnVector xc(4), vv(3);
    high.position(week, 1800.0, xc, vv);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::isfinite(xc(i))) << ecc;
  }
}

}  // namespace
