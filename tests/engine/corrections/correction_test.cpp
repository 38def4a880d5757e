/*
 * Checks the arithmetic helpers behind the corrections with literal inputs and expected results:
 * GLONASS time of day, conversion to int, epoch stepping, rates, the broadcast state check,
 * satellite numbers and the ASCII line. The tests share no state and can run in any order. Where a
 * helper has several edge cases, a local table holds input and result side by side, and a loop
 * streams the input into the failure message so that the failing row can be found.
 */
#include "engine/correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "time/leapseconds.h"

namespace {

TEST(GlonassEpochTime, WorkedExamples) {
  // 80000 - 15 + 10800 = 90785, which wraps into the day as 4385.
  EXPECT_EQ(glonassEpochTime(80000.0, 15), 4385);
  // The input lies on the fourth day of the week: 325606 - 15 + 10800 = 336391, less three whole
  // days (259200) gives 77191.
  EXPECT_EQ(glonassEpochTime(325606.0, 15), 77191);
  // The same through the leap-second table for a date from 2009 on.
  EXPECT_EQ(glonassEpochTime(80000.0, gnumleap(2009, 12, 7)), 4385);
}

// With 15 leap seconds the shift is 10785 s, so the result wraps to 0 at 86400 - 10785 = 75615.
// The last second of the week with 14 leap seconds gives 97185 - 86400 = 10785.
TEST(GlonassEpochTime, CasesAroundTheDay) {
  struct Case {
    double gpsSeconds;
    int leap;
    int expected;
  } cases[] = {
      {0.0, 15, 10785},      // start of the GPS week
      {86399.9, 15, 10784},  // fraction dropped before the shift
      {75615.0, 15, 0},      // Moscow midnight
      {75614.0, 15, 86399},  // one second before
      {604799.0, 14, (86399 - 14 + 10800) % 86400},
      {43200.0, 0, 54000},  // no leap seconds
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glonassEpochTime(c.gpsSeconds, c.leap), c.expected) << c.gpsSeconds;
  }
}

// Casting a double beyond the range of int is undefined in C++, so large and infinite values have
// to clamp to the limits and NaN has to map to 0.
TEST(TruncateToInt, TowardZeroAndClamped) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    int expected;
  } cases[] = {
      {475230.9, 475230},
      {-1.9, -1},
      {0.0, 0},
      {1e300, std::numeric_limits<int>::max()},
      {inf, std::numeric_limits<int>::max()},
      {-inf, std::numeric_limits<int>::min()},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(truncateToInt(c.v), c.expected) << c.v;
  // A non-finite epoch still gives a time of day inside the day.
  const int tod = glonassEpochTime(inf, 15);
  // Just the range is checked, because the exact second for an infinite epoch carries no meaning;
  // a negative remainder or a result of 86400 would fail.
  EXPECT_GE(tod, 0);
  EXPECT_LT(tod, 86400);
}

// A step of 90 s from 604740 gives 604830, which becomes second 30 of week 1502. A NaN or infinite
// step leaves the epoch where it was.
TEST(StepEpoch, RollsOverOnlyBeyondTheWeek) {
  struct Case {
    double seconds, step;
    int week;
    double expectSeconds;
  } cases[] = {
      {604740.0, 30.0, 1501, 604770.0},
      {604740.0, 60.0, 1501, 604800.0},  // exactly 604800 stays in the week
      {604740.0, 90.0, 1502, 30.0},
      {100.0, 0.0, 1501, 100.0},
      {100.0, std::numeric_limits<double>::quiet_NaN(), 1501, 100.0},
      {100.0, std::numeric_limits<double>::infinity(), 1501, 100.0},
  };
  for (const auto& c : cases) {
    // No row expects week 0 or second 0, so an output that stepEpoch leaves unset makes the test
    // fail.
    int w = 0;
    double t = 0.0;
    stepEpoch(1501, c.seconds, c.step, w, t);
    EXPECT_EQ(w, c.week) << c.seconds << " + " << c.step;
    EXPECT_DOUBLE_EQ(t, c.expectSeconds) << c.seconds << " + " << c.step;
  }
}

// The sign follows second value minus first: 0.06 over 60 s is 0.001. The tolerance absorbs the
// binary rounding of the decimal inputs.
TEST(CorrectionRate, DifferenceOverStep) {
  EXPECT_NEAR(correctionRate(0.10, 0.16, 60.0), 0.001, 1e-15);
  EXPECT_NEAR(correctionRate(0.16, 0.10, 60.0), -0.001, 1e-15);
}

TEST(CorrectionRate, ZeroOrNonFiniteStepGivesZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double step : {0.0, -0.0, inf, -inf, nan}) {
    EXPECT_EQ(correctionRate(0.1, 0.2, step), 0.0) << step;
  }
}

// One non-zero coordinate is enough for a usable position, and a zero clock or velocity is
// accepted. Each of the three inputs is also spoiled in turn by a non-finite value.
TEST(BroadcastState, FiniteAndNotTheZeroPosition) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double pos[3];
    double clock;
    double vel[3];
    bool usable;
  } cases[] = {
      {{15e6, -20e6, 9e6}, 1e-4, {1000, 2000, -500}, true},
      {{0, 0, 1}, 0, {0, 0, 0}, true},
      {{0, 0, 0}, 0, {0, 0, 0}, false},  // what the orbit code gives when it cannot compute
      {{0, 0, 0}, 1e-4, {1000, 2000, -500}, false},
      {{nan, -20e6, 9e6}, 1e-4, {1000, 2000, -500}, false},
      {{15e6, -20e6, inf}, 1e-4, {1000, 2000, -500}, false},
      {{15e6, -20e6, 9e6}, nan, {1000, 2000, -500}, false},
      {{15e6, -20e6, 9e6}, -inf, {1000, 2000, -500}, false},
      {{15e6, -20e6, 9e6}, 1e-4, {1000, nan, -500}, false},
      {{15e6, -20e6, 9e6}, 1e-4, {1000, 2000, -inf}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(broadcastStateUsable(c.pos, c.clock, c.vel), c.usable)
        << c.pos[0] << " " << c.pos[1] << " " << c.pos[2] << " " << c.clock << " " << c.vel[0]
        << " " << c.vel[1] << " " << c.vel[2];
  }
  const double finite[3] = {1, -2, 3}, withNan[3] = {1, nan, 3};
  EXPECT_TRUE(allFinite(finite));
  EXPECT_FALSE(allFinite(withNan));
}

TEST(SatelliteNumber, FromIdentifier) {
  EXPECT_EQ(satelliteNumber("G05"), 5);
  EXPECT_EQ(satelliteNumber("R24"), 24);
  EXPECT_EQ(satelliteNumber("G32"), 32);
  EXPECT_EQ(satelliteNumber("G"), 0);
  EXPECT_EQ(satelliteNumber(""), 0);
}

TEST(AsciiCorrectionLine, Layout) {
  EXPECT_EQ(asciiCorrectionLine(1501, 475230.0, "G05", 17, -1.234, 0.1, -0.2, 0.3),
            QString("  1501 475230.0 G05   17      -1.234     0.100   -0.200    0.300\n"));
  // Wide values push the columns; the IOD keeps three places, seconds one decimal.
  EXPECT_EQ(asciiCorrectionLine(999, 5.25, "R07", 3, 12345.6789, -123.4567, 0.0004, -0.0004),
            QString("  999 5.2 R07    3   12345.679  -123.457    0.000   -0.000\n"));
  // Longer than any usual line: still whole.
  const QString wide = asciiCorrectionLine(1501, 1.0, "G05", 1, 1e200, 0, 0, 0);
  // In fixed notation 1e200 has 201 digits before the point, so a fixed buffer of 200 characters
  // would cut it; checking both ends shows that the columns around it survive.
  EXPECT_GT(wide.size(), 200);
  EXPECT_TRUE(wide.startsWith("  1501 1.0 G05    1  "));
  EXPECT_TRUE(wide.endsWith("    0.000    0.000    0.000\n"));
}

}  // namespace
