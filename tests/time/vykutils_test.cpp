/*
 * Checks the time conversions, the vector and orbit-axis helpers, the Runge-Kutta step and the
 * expansion of environment variables. The time tests pin down that GPS time is formed from the
 * civil fields as they stand, without leap seconds or time zone shifts. The orbit-axis test
 * compares the array and matrix overloads bit for bit, and the integrator test logs its calls in a
 * global list that is cleared before each case. The environment tests change variables of the
 * process, so their fixture saves and restores them.
 */
#include "time/vykutils.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using NEWMAT::ColumnVector;

namespace {

constexpr double kSecTol = 1e-6;

// Builds a column vector from a list; the matrix library counts elements from 1, so i starts
// there.
ColumnVector vec(std::initializer_list<double> values) {
  ColumnVector v(static_cast<int>(values.size()));
  int i = 1;
  for (double x : values) v(i++) = x;
  return v;
}

// The week is a full count: 1999-08-22 gives 1024, not a value that restarts at 0. The last day of
// 2008 and the first of 2009 are exactly 86400 s apart, although a leap second lies between them.
TEST(GPSweekFromYMDhms, WorkedExamples) {
  struct Case {
    int year, month, day, hour, minute;
    double sec;
    int week;
    double sow;
  } const cases[] = {
      {1999, 8, 22, 0, 0, 0.0, 1024, 0.0},
      {2008, 12, 31, 0, 0, 0.0, 1512, 259200.0},
      {2009, 1, 1, 0, 0, 0.0, 1512, 345600.0},
      {1980, 1, 6, 0, 0, 0.0, 0, 0.0},
      {2010, 2, 28, 12, 30, 15.25, 1573, 45015.25},
      // 2009-01-03 is a Saturday: the seconds of week are not normalised.
      {2009, 1, 3, 23, 59, 60.0, 1512, 604800.0},
      {2009, 1, 3, 24, 0, 0.0, 1512, 604800.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour
                                    << ":" << c.minute << ":" << c.sec);
    // Values no case expects, so an output that is not written is noticed.
    int week = -99;
    double sow = -1.0;
    GPSweekFromYMDhms(c.year, c.month, c.day, c.hour, c.minute, c.sec, week, sow);
    EXPECT_EQ(week, c.week);
    EXPECT_NEAR(sow, c.sow, kSecTol);
  }
}

TEST(DateAndTimeFromGPSweek, WorkedExamples) {
  struct Case {
    int week;
    double sow;
    QDateTime expected;
  } const cases[] = {
      {0, 0.0, QDateTime(QDate(1980, 1, 6), QTime(0, 0, 0, 0), Qt::UTC)},
      {1, 86399.9996, QDateTime(QDate(1980, 1, 13), QTime(23, 59, 59, 999), Qt::UTC)},
      {1512, 604800.0, QDateTime(QDate(2009, 1, 4), QTime(0, 0, 0, 0), Qt::UTC)},
      {1512, 604800.0 + 3661.5, QDateTime(QDate(2009, 1, 4), QTime(1, 1, 1, 500), Qt::UTC)},
      {1512, 259200.0, QDateTime(QDate(2008, 12, 31), QTime(0, 0, 0, 0), Qt::UTC)},
      // Whole milliseconds that are not exact in binary keep their last millisecond.
      {0, 1.001, QDateTime(QDate(1980, 1, 6), QTime(0, 0, 1, 1), Qt::UTC)},
      // A hair below midnight stays on its day.
      {0, 86399.99999999995, QDateTime(QDate(1980, 1, 6), QTime(23, 59, 59, 999), Qt::UTC)},
      // Days truncate toward zero, so a negative time counts back from the end of the day; an
      // exact millisecond count is not moved toward zero.
      {0, -0.5, QDateTime(QDate(1980, 1, 6), QTime(23, 59, 59, 500), Qt::UTC)},
      {0, -1.001, QDateTime(QDate(1980, 1, 6), QTime(23, 59, 58, 999), Qt::UTC)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.week << " " << c.sow);
    const QDateTime got = dateAndTimeFromGPSweek(c.week, c.sow);
    // Date and time are compared separately below, which would not reveal a wrong time spec.
    EXPECT_EQ(got.timeSpec(), Qt::UTC);
    EXPECT_EQ(got.date(), c.expected.date());
    EXPECT_EQ(got.time(), c.expected.time()) << got.time().toString("hh:mm:ss.zzz").toStdString();
  }
}

TEST(GPSweekFromDateAndTime, WorkedExamples) {
  struct Case {
    QDateTime dt;
    int week;
    double sow;
  } const cases[] = {
      {QDateTime(QDate(2008, 12, 28), QTime(12, 0, 0, 500), Qt::UTC), 1512, 43200.5},
      {QDateTime(QDate(2009, 1, 3), QTime(23, 59, 59), Qt::UTC), 1512, 604799.0},
      {QDateTime(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC), 0, 0.0},
      // The time spec is used as it is, without conversion to UTC.
      {QDateTime(QDate(2008, 12, 28), QTime(12, 0, 0, 500), Qt::OffsetFromUTC, 7200), 1512,
       43200.5},
      {QDateTime(QDate(2009, 1, 3), QTime(0, 30), Qt::OffsetFromUTC, -36000), 1512,
       6 * 86400.0 + 1800.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt.toString(Qt::ISODateWithMs).toStdString());
    int week = -99;
    double sow = -1.0;
    // With the +2 h offset, 12:00:00.500 must give 43200.5 s; a conversion to UTC first would give
    // 36000.5 s.
    GPSweekFromDateAndTime(c.dt, week, sow);
    EXPECT_EQ(week, c.week);
    EXPECT_NEAR(sow, c.sow, kSecTol);
  }
}

TEST(MjdFromDateAndTime, WorkedExamples) {
  struct Case {
    QDateTime dt;
    int mjd;
    double frac;
  } const cases[] = {
      {QDateTime(QDate(2000, 1, 1), QTime(18, 0, 0), Qt::UTC), 51544, 0.75},
      {QDateTime(QDate(1858, 11, 17), QTime(0, 0, 0), Qt::UTC), 0, 0.0},
      {QDateTime(QDate(1980, 1, 6), QTime(6, 0, 0, 500), Qt::UTC), 44244,
       (6 * 3600.0 + 0.5) / 86400.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt.toString(Qt::ISODateWithMs).toStdString());
    // The start value is -1 because day 0 is a valid result, expected for 1858-11-17.
    int mjd = -1;
    double frac = -1.0;
    mjdFromDateAndTime(c.dt, mjd, frac);
    EXPECT_EQ(mjd, c.mjd);
    // One millisecond is about 1.2e-8 of a day, so this tolerance still shows a lost millisecond.
    EXPECT_NEAR(frac, c.frac, 1e-12);
  }
}

// Civil time to GPS time and back is the identity: no leap second enters.
TEST(GpsTime, NoLeapSecondsInRoundTrip) {
  // Two pairs stand on either side of the leap seconds at the end of 2008 and 2016. The last entry
  // has 160 ms, which is not exact in binary and would come back as 159 if the conversion simply
  // cut it.
  const QDateTime times[] = {
      QDateTime(QDate(2008, 12, 31), QTime(23, 59, 59, 0), Qt::UTC),
      QDateTime(QDate(2009, 1, 1), QTime(0, 0, 0, 0), Qt::UTC),
      QDateTime(QDate(2016, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
      QDateTime(QDate(2017, 1, 1), QTime(0, 0, 0, 0), Qt::UTC),
      QDateTime(QDate(2026, 12, 27), QTime(13, 14, 15, 160), Qt::UTC),
  };
  for (const QDateTime& t : times) {
    SCOPED_TRACE(t.toString(Qt::ISODateWithMs).toStdString());
    int week = 0;
    double sow = 0.0;
    GPSweekFromDateAndTime(t, week, sow);
    // Full equality, so the milliseconds have to survive the way through a double.
    EXPECT_EQ(dateAndTimeFromGPSweek(week, sow), t);

    int week2 = 0;
    double sow2 = 0.0;
    // The same instant from its separate fields must give the same week and seconds; dividing by
    // 1000.0 keeps the milliseconds, which integer division would drop.
    GPSweekFromYMDhms(t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                      t.time().minute(), t.time().second() + t.time().msec() / 1000.0, week2, sow2);
    EXPECT_EQ(week2, week);
    EXPECT_NEAR(sow2, sow, kSecTol);
  }
}

TEST(CurrentGPSWeeks, MatchesHostClock) {
  int week = 0;
  double sow = 0.0;
  int refWeek = 0;
  double refSow = 0.0;
  // The reference is read before the tested call, so the difference cannot be negative unless the
  // host clock steps back.
  GPSweekFromDateAndTime(QDateTime::currentDateTimeUtc(), refWeek, refSow);
  currentGPSWeeks(week, sow);
  // Including the weeks keeps the test valid when the week changes between the two calls: from
  // 604799.9 s to 0.1 s of the next week is still 0.2 s.
  const double diff = (week - refWeek) * 604800.0 + (sow - refSow);
  EXPECT_GE(diff, 0.0);
  // The limit leaves room for a slow machine but is below the 18 s between GPS and UTC, so adding
  // leap seconds would fail.
  EXPECT_LT(diff, 5.0);
}

TEST(Crossproduct, RightHanded) {
  // x cross y must be +z; swapped operands would give -1 in the third element.
  const ColumnVector c = crossproduct(vec({1, 0, 0}), vec({0, 1, 0}));
  ASSERT_EQ(c.Nrows(), 3);
  EXPECT_DOUBLE_EQ(c(1), 0.0);
  EXPECT_DOUBLE_EQ(c(2), 0.0);
  EXPECT_DOUBLE_EQ(c(3), 1.0);

  // Worked by hand: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3.
  const ColumnVector d = crossproduct(vec({1, 2, 3}), vec({4, 5, 6}));
  EXPECT_DOUBLE_EQ(d(1), -3.0);
  EXPECT_DOUBLE_EQ(d(2), 6.0);
  EXPECT_DOUBLE_EQ(d(3), -3.0);
}

// The result holds the radial, along-track and cross-track parts, in that order. Cross-track
// points along position cross velocity: in the polar cases this is x cross z = -y, so the input
// (0, 1, 0) gives -1 in the third element.
TEST(XYZ_to_RSW, WorkedExamples) {
  struct Case {
    const char* what;
    ColumnVector pos, vel, xyz, rsw;
  };
  const std::vector<Case> cases = {
      {"equatorial, general", vec({7000000, 0, 0}), vec({0, 7500, 0}), vec({1, 2, 3}),
       vec({1, 2, 3})},
      {"equatorial, cross", vec({7000000, 0, 0}), vec({0, 7500, 0}), vec({0, 0, 5}),
       vec({0, 0, 5})},
      {"polar, along", vec({7000000, 0, 0}), vec({0, 0, 7500}), vec({0, 0, 1}), vec({0, 1, 0})},
      {"polar, cross", vec({7000000, 0, 0}), vec({0, 0, 7500}), vec({0, 1, 0}), vec({0, 0, -1})},
      // Only directions matter; the radial axis is along x cross for an eccentric orbit.
      {"eccentric", vec({7000000, 0, 0}), vec({0, 7500, 7500}), vec({1, 0, 0}), vec({1, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ColumnVector rsw(7);  // resized to 3 whatever its size before
    // Fills the vector with a value no case expects, so stale elements are noticed.
    rsw = 99.0;
    XYZ_to_RSW(c.pos, c.vel, c.xyz, rsw);
    // Must hold before the loop reads three elements.
    ASSERT_EQ(rsw.Nrows(), 3);
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(rsw(i), c.rsw(i), 1e-12) << i;
  }
}

TEST(XYZ_to_RSW, RadialDiffersFromPositionOnEccentricOrbit) {
  // Position and velocity not orthogonal: along-track is the velocity direction.
  ColumnVector rsw;
  // The velocity itself is transformed, so all of its length, about 7071.07, has to appear
  // along-track. If the radial axis were the position direction, the first element would be 1000
  // instead of 0.
  XYZ_to_RSW(vec({7000000, 0, 0}), vec({1000, 7000, 0}), vec({1000, 7000, 0}), rsw);
  EXPECT_NEAR(rsw(1), 0.0, 1e-9);
  EXPECT_NEAR(rsw(2), std::sqrt(1000.0 * 1000.0 + 7000.0 * 7000.0), 1e-9);
  EXPECT_NEAR(rsw(3), 0.0, 1e-9);
}

// The x values at which expGrowth was called, in order. It is global because the derivative
// function has no argument through which to hand them back.
std::vector<double> g_calls;

// Derivative for y' = y, whose solution is the exponential; x is only logged.
ColumnVector expGrowth(double x, const ColumnVector& y) {
  g_calls.push_back(x);
  return y;
}

// The array form gives bit for bit what the unit vectors of the matrix library give.
TEST(XYZ_to_RSW, ArraysMatchMatrixAxesBitForBit) {
  // A fixed seed repeats the same inputs on every run, so a failing n can be examined again.
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 0; n < 20000; ++n) {
    NEWMAT::ColumnVector rr(3), vv(3), xyz(3);
    double r[3], v[3], x[3];
    // Spreads the size of the transformed vector from 1e-6 to 1e6.
    const double scale = std::pow(10.0, 6.0 * u(gen));
    for (int i = 0; i < 3; ++i) {
      // The chained assignment puts the identical double into the array and the matrix vector; a
      // second draw would give different inputs.
      r[i] = rr(i + 1) = 2.6e7 * u(gen);
      v[i] = vv(i + 1) = 3900.0 * u(gen);
      x[i] = xyz(i + 1) = scale * u(gen);
    }
    // The reference axes. The order of operations matters here: a mathematically equal form, such
    // as normalising in another place, can change the last bits and break the comparison. The
    // radial axis needs no division of its own, being the product of two perpendicular unit
    // vectors.
    const NEWMAT::ColumnVector along = vv / vv.NormFrobenius();
    NEWMAT::ColumnVector cross = crossproduct(rr, vv);
    cross /= cross.NormFrobenius();
    const NEWMAT::ColumnVector radial = crossproduct(along, cross);
    const double want[3] = {NEWMAT::DotProduct(xyz, radial), NEWMAT::DotProduct(xyz, along),
                            NEWMAT::DotProduct(xyz, cross)};
    double got[3];
    XYZ_to_RSW(r, v, x, got);
    NEWMAT::ColumnVector rsw;
    XYZ_to_RSW(rr, vv, xyz, rsw);
    for (int i = 0; i < 3; ++i) {
      // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal.
      ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(double)), 0) << n << " " << i;
      ASSERT_EQ(rsw(i + 1), got[i]);
    }
  }
}

// For y' = y and y = 1, one step gives the series of exp(h) up to the fourth power: 1 + h + h^2/2
// + h^3/6 + h^4/24, about 2.7083 for h = 1. The derivative is taken at x, twice at x + h/2 and at
// x + h. A zero step still makes four calls and returns y.
TEST(RungeKutta4, ExponentialStep) {
  struct Case {
    double x;
    double h;
    double result;
    std::vector<double> callXs;
  } const cases[] = {
      {0.0, 1.0, 1.0 + 1.0 + 0.5 + 1.0 / 6.0 + 1.0 / 24.0, {0.0, 0.5, 0.5, 1.0}},
      {0.0, 0.0, 1.0, {0.0, 0.0, 0.0, 0.0}},
      {10.0, 0.5, 1.0 + 0.5 + 0.125 + 0.125 / 6.0 + 0.0625 / 24.0, {10.0, 10.25, 10.25, 10.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " h " << c.h);
    // Without this the calls of the previous case would still be in the list.
    g_calls.clear();
    ColumnVector y(1);
    y(1) = 1.0;
    const ColumnVector out = rungeKutta4(c.x, y, c.h, expGrowth);
    ASSERT_EQ(out.Nrows(), 1);
    EXPECT_NEAR(out(1), c.result, 1e-12);
    EXPECT_EQ(y(1), 1.0);  // input unchanged
    // Exact comparison works because the chosen x and h, and their halves, are exact in binary.
    EXPECT_EQ(g_calls, c.callXs);
  }
}

// Started from (1, 0), the solution is (cos x, -sin x).
ColumnVector rotation(double, const ColumnVector& y) {
  // y = (u, v): u' = v, v' = -u
  ColumnVector d(2);
  d(1) = y(2);
  d(2) = -y(1);
  return d;
}

TEST(RungeKutta4, FourthOrderOnHarmonicOscillator) {
  ColumnVector y(2);
  y(1) = 1.0;
  y(2) = 0.0;
  const double h = 0.01;
  double x = 0.0;
  // 100 steps of 0.01 reach x = 1. The accumulated error of a fourth-order method is here about
  // h^4/120, near 1e-10, and passes the 1e-9 limit; a third-order one would be off by roughly
  // 4e-8.
  for (int i = 0; i < 100; ++i, x += h) y = rungeKutta4(x, y, h, rotation);
  EXPECT_NEAR(y(1), std::cos(1.0), 1e-9);
  EXPECT_NEAR(y(2), -std::sin(1.0), 1e-9);
}

// Gives each test known variables and puts the values of kNames back afterwards, since the
// environment is shared by the whole process.
class ExpandEnvVar : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      // Saved before the first change below. wasSet is kept apart from the value because an empty
      // variable and a missing one are restored differently.
      saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    }
    qputenv("HOME", "/home/op");
    qputenv("A", "/a");
    qputenv("B", "/b");
    qunsetenv("NOTSET");
    // This odd name is what the "${A}/x/${B}" case looks up, so it has to be unset for the
    // expected empty result.
    qunsetenv("A}/x/${B");
  }
  void TearDown() override {
    for (const Saved& s : saved_) {
      if (s.wasSet) {
        qputenv(s.name, s.value);
      } else {
        qunsetenv(s.name);
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"HOME", "A", "B", "NOTSET"};
  struct Saved {
    const char* name;
    QByteArray value;
    bool wasSet;
  };
  std::vector<Saved> saved_;
};

// The value replaces the reference and the text around it stays as it is, so "/data/${A}" with A =
// "/a" keeps both slashes. An unset variable expands to nothing. A name without braces and an
// empty "${}" are left unchanged.
TEST_F(ExpandEnvVar, Cases) {
  struct Case {
    const char* path;
    const char* expected;
  } const cases[] = {
      {"${HOME}/rinex", "/home/op/rinex"},
      {"/data/${NOTSET}/x", "/data//x"},
      {"/data/${A}", "/data//a"},
      {"${A}/x/${B}", ""},  // one reference from the first "${" to the last "}"
      {"${A}/${A}", ""},
      {"$HOME/rinex", "$HOME/rinex"},
      {"${}", "${}"},
      {"/plain/path", "/plain/path"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // expandEnvVar changes its argument in place, so each case gets its own string.
    QString path = QString::fromUtf8(c.path);
    expandEnvVar(path);
    EXPECT_EQ(path.toStdString(), c.expected);
  }
}

}  // namespace
