// GLONASS ephemeris: record reading, integration, clock and issue of data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/ephemeris/ephtestutil.h"
#include "tests/support/navfile.h"
#include "time/vykutils.h"

using NEWMAT::ColumnVector;

namespace {

// A record of the RINEX 3 format's example file (R01, 2006-10-01 00:15:00 UTC).
const QStringList kR01 = {
    "R01 2006 10 01 00 15 00-0.137668102980E-04-0.454747350886E-11 0.900000000000E+02\n",
    "     0.157594921875E+05-0.145566368103E+01 0.000000000000E+00 0.000000000000E+00\n",
    "    -0.813711474609E+04 0.205006790161E+01 0.931322574615E-09 0.700000000000E+01\n",
    "     0.183413398438E+05 0.215388488770E+01-0.186264514923E-08 0.100000000000E+01\n"};

GloEph readRecord(const QStringList& lines) {
  GloEph eph;
  eph.read(lines);
  return eph;
}

// Changes the epoch and clock line only; the three orbit lines stay those of kR01, so such a
// record still has a usable orbit.
QStringList withFirstLine(const QString& line) {
  QStringList lines = kR01;
  lines[0] = line;
  return lines;
}

// Accelerations of the derivative that rungeKutta4 calls (m/s^2).
ColumnVector integrationAcc(3);

// rungeKutta4 takes a function of time and state alone, so the accelerations reach glo_deriv
// through integrationAcc. That must be set before an integration starts, which integrated does.
ColumnVector derivative(double x, const ColumnVector& state) {
  return t_ephGlo::glo_deriv(x, state, integrationAcc);
}

// Rebuilds what position should compute, for a given number of steps. StepCounts compares the two
// for exact equality, so the step length dt / steps and the way the time is added up must not be
// rearranged: another order of operations could change the last bits.
ColumnVector integrated(ColumnVector state, double from, double dt, int steps,
                        const ColumnVector& acc) {
  integrationAcc = acc;
  for (int i = 0; i < steps; ++i) {
    state = rungeKutta4(from, state, dt / steps, derivative);
    from += dt / steps;
  }
  return state;
}

// The record's luni-solar accelerations in m/s^2.
ColumnVector accelerations(const GloEph& eph) {
  ColumnVector acc(3);
  // The record gives km/s^2, while the integration works in metres.
  acc << eph.xAcc * 1000.0 << eph.yAcc * 1000.0 << eph.zAcc * 1000.0;
  return acc;
}

TEST(GloRead, FillsEveryValue) {
  const GloEph eph = readRecord(kR01);
  EXPECT_EQ(eph.prn(), "R01");
  // The epoch is a Sunday, the first day of the GPS week, so the second of the week is 15 min =
  // 900 s plus the 14 leap seconds between UTC and GPS time.
  EXPECT_EQ(eph.gpsWeek, 1395);
  EXPECT_DOUBLE_EQ(eph.gpsUtc, 14.0);
  EXPECT_DOUBLE_EQ(eph.gpsSeconds, 900.0 + 14.0);
  EXPECT_DOUBLE_EQ(eph.stateTime, eph.gpsSeconds);
  // tauN has the opposite sign of the record's value. The position and velocity members stay in km
  // and km/s as read, while state holds the same values in m and m/s, a factor of 1000.
  const struct {
    const char* name;
    double value, expected;
  } cases[] = {
      {"tauN", eph.tauN, 0.137668102980E-04},
      {"gammaN", eph.gammaN, -0.454747350886E-11},
      {"tk", eph.tk, 90.0},
      {"xPos", eph.xPos, 0.157594921875E+05},
      {"xVel", eph.xVel, -0.145566368103E+01},
      {"xAcc", eph.xAcc, 0.0},
      {"health", eph.health, 0.0},
      {"yPos", eph.yPos, -0.813711474609E+04},
      {"yVel", eph.yVel, 0.205006790161E+01},
      {"yAcc", eph.yAcc, 0.931322574615E-09},
      {"frequencyNumber", eph.frequencyNumber, 7.0},
      {"zPos", eph.zPos, 0.183413398438E+05},
      {"zVel", eph.zVel, 0.215388488770E+01},
      {"zAcc", eph.zAcc, -0.186264514923E-08},
      {"age", eph.age, 1.0},
      {"state x", eph.state(1), 0.157594921875E+08},
      {"state y", eph.state(2), -0.813711474609E+07},
      {"state z", eph.state(3), 0.183413398438E+08},
      {"state vx", eph.state(4), -0.145566368103E+04},
      {"state vy", eph.state(5), 0.205006790161E+04},
      {"state vz", eph.state(6), 0.215388488770E+04},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.value, c.expected) << c.name;
}

TEST(GloRead, LinesBeyondTheFourthAndDExponents) {
  QStringList lines = kR01;
  lines << "     0.100000000000E+01 0.000000000000E+00 0.000000000000E+00\n";
  const GloEph five = readRecord(lines);
  EXPECT_DOUBLE_EQ(five.age, 1.0);
  lines = kR01;
  // The same values with D exponents and no digit before the point, as some files write them.
  // Health is 1 here, so it can't be confused with the 0 of the original line.
  lines[1] = "      .157594921875D+05 -.145566368103D+01  .000000000000D+00  .100000000000D+01\n";
  const GloEph d = readRecord(lines);
  EXPECT_DOUBLE_EQ(d.xPos, 15759.4921875);
  EXPECT_DOUBLE_EQ(d.xVel, -1.45566368103);
  EXPECT_DOUBLE_EQ(d.health, 1.0);
}

TEST(GloRead, EpochToGpsTime) {
  // Saturday 23:59:50 is second 604790 of the week; with 14 leap seconds it becomes 604804, which
  // is second 4 of the next week. Around the leap second, 23:59:59 gives 345600 - 1 + 14 = 345613
  // and the following midnight 345600 + 15 = 345615: two seconds apart, because the leap second
  // lies between them.
  const struct {
    const char* line;
    int week;
    double seconds, gpsUtc;
  } cases[] = {
      // Saturday 23:59:50 UTC with 14 leap seconds: second 4 of the next GPS week
      {"R01 2008 12 27 23 59 50 0 0 0\n", 1512, 4.0, 14},
      {"R01 08 12 27 23 59 50 0 0 0\n", 1512, 4.0, 14},
      // fractions of a second are kept
      {"R01 2006 10 01 00 15 00.5 0 0 0\n", 1395, 914.5, 14},
      // around the leap second at the end of 2008-12-31
      {"R01 2009 01 01 00 00 00 0 0 0\n", 1512, 4 * 86400.0 + 15, 15},
      {"R01 2008 12 31 23 59 59 0 0 0\n", 1512, 4 * 86400.0 - 1 + 14, 14},
  };
  for (const auto& c : cases) {
    const GloEph eph = readRecord(withFirstLine(c.line));
    EXPECT_EQ(eph.gpsWeek, c.week) << c.line;
    EXPECT_DOUBLE_EQ(eph.gpsSeconds, c.seconds) << c.line;
    EXPECT_DOUBLE_EQ(eph.gpsUtc, c.gpsUtc) << c.line;
    EXPECT_DOUBLE_EQ(eph.stateTime, c.seconds) << c.line;
  }
}

TEST(GloRead, GarbageEpochsAreDefined) {
  const char* lines[] = {
      "R01 1e300 -1e300 nan inf -inf 1e20 nan inf -inf\n",
      "R01 2147483648 13 45 99 99 99 0 0 0\n",
      "R01 -99999999999 0 0 -5 -5 -5 0 0 0\n",
      "R 1 2006 10 01 00 15 00 0 0 0\n",
      "\n",
  };
  for (const char* line : lines) {
    GloEph eph = readRecord(withFirstLine(line));
    EXPECT_GE(eph.IOD(), 0) << line;
    EXPECT_LE(eph.IOD(), 95) << line;
    unsigned char buf[67];
    // The frame keeps its full length of 51 bytes whatever the epoch was.
    EXPECT_EQ(eph.RTCM3(buf), 51) << line;
    ColumnVector xc(4), vv(3);
    // The position is not checked, as there is no right one for these epochs; the call only has to
    // be defined.
    eph.position(eph.gpsWeek, eph.gpsSeconds + 30.0, xc, vv);
  }
  EXPECT_EQ(readRecord(withFirstLine("R 1 2006 10 01 00 15 00 0 0 0\n")).prn(), "R01");
}

TEST(GloClock, RecordCarriesMinusTauN) {
  GloEph eph = readRecord(withFirstLine("R01 2006 10 01 00 15 00 1.5e-05 1.0e-12 90\n"));
  // The record carries the clock correction itself, so tauN is its negative, and the clock
  // reported by position has the record's sign again.
  EXPECT_DOUBLE_EQ(eph.tauN, -1.5e-05);
  ColumnVector xc(4), vv(3);
  eph.position(eph.gpsWeek, eph.gpsSeconds, xc, vv);
  EXPECT_DOUBLE_EQ(xc(4), 1.5e-05);
  eph.position(eph.gpsWeek, eph.gpsSeconds + 100.0, xc, vv);
  // The drift adds 1.0e-12 * 100 s = 1.0e-10 s to the clock.
  EXPECT_NEAR(xc(4), 1.5e-05 + 1.0e-10, 1e-18);
  // counted across the week boundary
  eph.position(eph.gpsWeek + 1, eph.gpsSeconds + 100.0 - 604800.0, xc, vv);
  EXPECT_NEAR(xc(4), 1.5e-05 + 1.0e-10, 1e-18);
}

TEST(GloPosition, StepCounts) {
  // The count is the whole number of 10 s intervals in |dt|, plus one: 9.99 gives 0 + 1, 10 gives
  // 1 + 1, -25 gives 2 + 1 and 900 gives 90 + 1. A step is therefore always shorter than 10 s, and
  // dt = 0 still makes one step of length zero.
  const struct {
    double dt;
    int steps;
  } cases[] = {{0.0, 1},  {10.0, 2},    {-25.0, 3},     {9.99, 1},
               {30.0, 4}, {-900.0, 91}, {86400.0, 8641}};
  for (const auto& c : cases) {
    GloEph eph = readRecord(kR01);
    // Copied before the call, because position moves the state of the object to the requested
    // time.
    const ColumnVector start = eph.state;
    const double t0 = eph.stateTime;
    ColumnVector xc(4), vv(3);
    eph.position(eph.gpsWeek, t0 + c.dt, xc, vv);
    const ColumnVector expected = integrated(start, t0, c.dt, c.steps, accelerations(eph));
    for (int i = 1; i <= 3; ++i) {
      // Exact equality is intended: the same steps with the same arithmetic must give the same
      // bits, and any other step count would be noticed.
      EXPECT_EQ(xc(i), expected(i)) << "dt " << c.dt << " row " << i;
      EXPECT_EQ(vv(i), expected(i + 3)) << "dt " << c.dt << " row " << i + 3;
    }
    EXPECT_NEAR(eph.stateTime, t0 + c.dt, 1e-6);  // the step lengths add up with round-off
    if (c.dt == 0.0) {
      for (int i = 1; i <= 3; ++i) EXPECT_EQ(xc(i), start(i));
    }
    if (c.steps > 1) {  // a different step count gives a different result
      const ColumnVector other = integrated(start, t0, c.dt, c.steps - 1, accelerations(eph));
      EXPECT_NE(other(1), expected(1)) << "dt " << c.dt;
    }
  }
}

TEST(GloPosition, ContinuesFromThePreviousState) {
  GloEph eph = readRecord(kR01);
  const double t = eph.stateTime;
  ColumnVector a(4), b(4), c(4), va(3), vb(3), vc(3);
  eph.position(eph.gpsWeek, t + 20.0, a, va);
  // Starts from the state at t + 20, not from the record: 30 s in 4 steps. The request after it
  // goes back from t + 50 to t + 20.
  eph.position(eph.gpsWeek, t + 50.0, b, vb);
  EXPECT_DOUBLE_EQ(eph.stateTime, t + 50.0);
  eph.position(eph.gpsWeek, t + 20.0, c, vc);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(a(i), c(i), 1e-6);
    EXPECT_NEAR(va(i), vc(i), 1e-9);
  }
  // Going 20 s and then 30 s differs from going 50 s at once only by round-off.
  GloEph fresh = readRecord(kR01);
  ColumnVector d(4), vd(3);
  fresh.position(fresh.gpsWeek, t + 50.0, d, vd);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(b(i), d(i), 1e-6);
}

TEST(GloPosition, FifteenMinutesThereAndBack) {
  GloEph eph = readRecord(kR01);
  const ColumnVector start = eph.state;
  ColumnVector xc(4), vv(3);
  eph.position(eph.gpsWeek, eph.stateTime + 900.0, xc, vv);
  const double moved = std::sqrt(std::pow(xc(1) - start(1), 2) + std::pow(xc(2) - start(2), 2) +
                                 std::pow(xc(3) - start(3), 2));
  EXPECT_GT(moved, 2.0e6);  // about 3.5 km/s for 900 s
  // stateTime is 900 s later by now, so this asks for the record's own epoch again.
  eph.position(eph.gpsWeek, eph.stateTime - 900.0, xc, vv);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(xc(i), start(i), 1e-3);
}

TEST(GloPosition, WeekCrossingAndRefusedRequests) {
  GloEph a = readRecord(kR01), b = readRecord(kR01);
  ColumnVector xa(4), xb(4), va(3), vb(3);
  a.position(a.gpsWeek, a.stateTime + 40.0, xa, va);
  // Forty seconds later, but given as a negative second of the next week.
  b.position(b.gpsWeek + 1, b.stateTime + 40.0 - 604800.0, xb, vb);
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(xa(i), xb(i), 1e-6);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Requests more than a day from the state's time are refused in both directions; exactly 86400 s
  // is still accepted, as StepCounts shows.
  for (double t : {nan, 86400.5, -86400.5, 2.0e7, std::numeric_limits<double>::infinity()}) {
    GloEph eph = readRecord(kR01);
    const ColumnVector start = eph.state;
    const double t0 = eph.stateTime;
    ColumnVector xc(4), vv(3);
    // Filled with ones first, so that the zeros checked below must have been written by position.
    xc = 1.0;
    vv = 1.0;
    eph.position(eph.gpsWeek, t0 + t, xc, vv);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(xc(i), 0.0) << t;
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(vv(i), 0.0) << t;
    // A refused request must leave time and state alone, otherwise later valid requests would
    // continue from a spoilt state.
    EXPECT_EQ(eph.stateTime, t0);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(eph.state(i), start(i));
  }
}

TEST(GloDerivative, CentralForceOblatenessAndRotation) {
  const double GM = 3.9860044e14, AE = 6378136.0, J2 = 1.08263e-3, OMEGA = 7.292115e-5;
  const double r = 25.5e6;
  ColumnVector s(6);
  // On the equator, moving east at 3 km/s.
  s << r << 0.0 << 0.0 << 0.0 << 3000.0 << 0.0;
  ColumnVector none(3);
  none = 0.0;
  ColumnVector d = t_ephGlo::glo_deriv(0.0, s, none);
  ASSERT_EQ(d.Nrows(), 6);
  EXPECT_DOUBLE_EQ(d(1), 0.0);
  EXPECT_DOUBLE_EQ(d(2), 3000.0);
  EXPECT_DOUBLE_EQ(d(3), 0.0);
  // With z = 0 the oblateness adds to the central pull, by the factor 1.5. The rotating frame adds
  // an outward centrifugal term, and for a satellite moving east a Coriolis term of 2 * OMEGA *
  // 3000, about 0.44 m/s^2, also outward.
  const double radial = -GM / (r * r) * (1.0 + 1.5 * J2 * AE * AE / (r * r)) + OMEGA * OMEGA * r;
  EXPECT_NEAR(d(4), radial + 2.0 * OMEGA * 3000.0, 1e-9);
  EXPECT_NEAR(d(5), 0.0, 1e-12);
  EXPECT_NEAR(d(6), 0.0, 1e-12);
  // Over the pole: oblateness pulls harder, no rotation terms.
  s << 0.0 << 0.0 << r << 0.0 << 0.0 << 0.0;
  // With z = r the oblateness factor of the z row is 5 - 3 = 2, so 1.5 * 2 = 3, with its sign
  // against the central pull. The satellite stands on the rotation axis and at rest, so there is
  // neither a centrifugal nor a Coriolis term.
  d = t_ephGlo::glo_deriv(0.0, s, none);
  EXPECT_NEAR(d(6), -GM / (r * r) * (1.0 - 3.0 * J2 * AE * AE / (r * r)), 1e-9);
  EXPECT_NEAR(d(4), 0.0, 1e-12);
  // The luni-solar accelerations add to rows 4 to 6, nothing else.
  ColumnVector acc(3);
  acc << 1.0e-6 << -2.0e-6 << 3.0e-6;
  const ColumnVector withAcc = t_ephGlo::glo_deriv(0.0, s, acc);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(withAcc(i), d(i));
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(withAcc(i + 3) - d(i + 3), acc(i), 1e-15);
}

// An integration of this test's own: the Earth-fixed equations of motion written from the
// physical constants, with the broadcast accelerations, in Runge-Kutta steps of at most 2 s.
void ownDerivative(const double y[6], const double acc[3], double d[6]) {
  // Written out here once more, so that a wrong constant in the tested class can't cancel itself
  // out in the comparison.
  const double GM = 3.9860044e14, AE = 6378136.0, J2 = 1.08263e-3, OMEGA = 7.292115e-5;
  const double r2 = y[0] * y[0] + y[1] * y[1] + y[2] * y[2];
  const double r = std::sqrt(r2);
  const double central = -GM / (r2 * r);
  const double j2 = 1.5 * J2 * GM * AE * AE / (r2 * r2 * r);
  const double zr2 = y[2] * y[2] / r2;
  for (int i = 0; i < 3; ++i) d[i] = y[i + 3];
  // The frame turns about the z axis, so only the x and y rows have rotation terms. Their Coriolis
  // parts couple the two velocities with opposite signs.
  d[3] = (central + j2 * (5.0 * zr2 - 1.0) + OMEGA * OMEGA) * y[0] + 2.0 * OMEGA * y[4] + acc[0];
  d[4] = (central + j2 * (5.0 * zr2 - 1.0) + OMEGA * OMEGA) * y[1] - 2.0 * OMEGA * y[3] + acc[1];
  // The z row has 3 where the others have 1, since the oblateness acts differently along the axis.
  d[5] = (central + j2 * (5.0 * zr2 - 3.0)) * y[2] + acc[2];
}

void ownIntegration(double y[6], const double acc[3], double dt) {
  // At least one step, so that dt = 0 doesn't divide by zero. For 900 s this makes 450 steps of 2
  // s, against the 91 steps of position. h keeps the sign of dt, so going backwards needs no code
  // of its own.
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(dt) / 2.0)));
  const double h = dt / n;
  for (int step = 0; step < n; ++step) {
    double k[4][6], t[6];
    ownDerivative(y, acc, k[0]);
    for (int i = 0; i < 6; ++i) t[i] = y[i] + 0.5 * h * k[0][i];
    ownDerivative(t, acc, k[1]);
    for (int i = 0; i < 6; ++i) t[i] = y[i] + 0.5 * h * k[1][i];
    ownDerivative(t, acc, k[2]);
    for (int i = 0; i < 6; ++i) t[i] = y[i] + h * k[2][i];
    ownDerivative(t, acc, k[3]);
    // y may only change here, because all four slopes are taken from the state at the start of the
    // step.
    for (int i = 0; i < 6; ++i)
      y[i] += h / 6.0 * (k[0][i] + 2.0 * k[1][i] + 2.0 * k[2][i] + k[3][i]);
  }
}

// Real records of four files (RINEX 3.00, 3.03, 3.05): 15 minutes before and after the epoch,
// the orbit agrees with this test's own integration within a centimetre; without the broadcast
// accelerations it would be off by up to metres.
TEST(GloPosition, AgreesWithOwnIntegrationOnRealRecords) {
  const std::string dir = VYK_TEST_DATA_DIR;
  const char* files[] = {"/nav/rinex3/ELKO00USA_R_20182100000_01D_MN.rnx",
                         "/nav/rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx",
                         "/derived/rtklib-convbin/brdc0910_R_rtklib.rnx", "/nav/rinex3/mixed.06n"};
  constexpr double kSpan = 900.0;      // s
  constexpr double kTolerance = 0.01;  // m
  double worst = 0.0, worstVel = 0.0, accEffect = 0.0;
  int compared = 0;
  for (const char* name : files) {
    const vyktest::NavFile file = vyktest::readNavFile(dir + name);
    if (file.empty()) GTEST_SKIP() << "missing " << dir << name;
    for (const vyktest::NavFileRecord& r : file.records) {
      if (r.system() != 'R') continue;
      QStringList lines;
      // Only the four lines the reader needs are passed on, so a fifth line in newer files plays
      // no part here.
      for (size_t i = 0; i < 4 && i < r.lines.size(); ++i)
        lines << QString::fromStdString(r.lines[i]);
      for (double dt : {kSpan, -kSpan}) {
        // Read again for each direction: position moves the state, and the second span would
        // otherwise not start at the epoch.
        GloEph eph = readRecord(lines);
        double own[6], free[6];
        // Must be taken before position is called, while the state is still that of the record.
        for (int i = 0; i < 6; ++i) own[i] = free[i] = eph.state(i + 1);
        const double acc[3] = {eph.xAcc * 1000.0, eph.yAcc * 1000.0, eph.zAcc * 1000.0};
        const double noAcc[3] = {0.0, 0.0, 0.0};
        ownIntegration(own, acc, dt);
        ownIntegration(free, noAcc, dt);
        ColumnVector xc(4), vv(3);
        eph.position(eph.gpsWeek, eph.gpsSeconds + dt, xc, vv);
        const double d = std::sqrt(std::pow(xc(1) - own[0], 2) + std::pow(xc(2) - own[1], 2) +
                                   std::pow(xc(3) - own[2], 2));
        const double dv = std::sqrt(std::pow(vv(1) - own[3], 2) + std::pow(vv(2) - own[4], 2) +
                                    std::pow(vv(3) - own[5], 2));
        EXPECT_LE(d, kTolerance) << name << " " << r.prn << " dt " << dt;
        worst = std::max(worst, d);
        worstVel = std::max(worstVel, dv);
        // How far the broadcast accelerations move the satellite. It is only reported, to show
        // that the tolerance is tight enough to notice if they were left out.
        accEffect = std::max(
            accEffect, std::sqrt(std::pow(own[0] - free[0], 2) + std::pow(own[1] - free[1], 2) +
                                 std::pow(own[2] - free[2], 2)));
        ++compared;
      }
    }
  }
  // Ensures that the limits were tested on many records and not passed on a nearly empty set.
  EXPECT_GT(compared, 1000);
  EXPECT_LT(worstVel, 1e-4);  // m/s
  RecordProperty("worst_m", QString::number(worst, 'g', 3).toStdString());
  RecordProperty("worst_velocity_m_s", QString::number(worstVel, 'g', 3).toStdString());
  RecordProperty("acceleration_effect_m", QString::number(accEffect, 'f', 2).toStdString());
  RecordProperty("compared", compared);
}

TEST(GloIod, QuarterHourOfTheMoscowDay) {
  // Moscow time is UTC + 3 h: 21:15 UTC is 00:15 there, 900 / 900 = 1, and 20:59:59 is 23:59:59,
  // 86399 / 900 = 95. The leap seconds must come off the GPS time first: 23:59:50 UTC is 02:59:50
  // in Moscow, 10790 / 900 = 11, but with 14 s too many it would be past 03:00 and give 12.
  const struct {
    const char* line;
    int iod;
  } cases[] = {
      {"R01 2009 04 01 21 15 00 0 0 0\n", 1},
      {"R01 2009 04 01 20 59 59 0 0 0\n", 95},
      {"R01 2009 04 01 21 00 00 0 0 0\n", 0},
      {"R01 2009 04 01 21 14 59 0 0 0\n", 0},
      {"R01 2009 04 01 00 15 00 0 0 0\n", 13},
      {"R01 2008 12 27 23 59 50 0 0 0\n", 11},  // across the GPS week
      {"R01 2006 10 01 00 15 00 0 0 0\n", 13},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readRecord(withFirstLine(c.line)).IOD(), c.iod) << c.line;
  }
}

}  // namespace
