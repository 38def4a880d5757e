/*
 * Checks that jeqTime keeps one normal form, a whole day number plus seconds within that day,
 * whichever setter or operator produced it. The setter table feeds weeks, civil dates and day
 * numbers, often with seconds past either end of the day, and reads the result back both as day
 * and seconds and as GPS week and seconds. Later tests cover differences across midnight,
 * inequality, and splitting or printing the time of day.
 */
#include "time/jeqtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kTol = 1e-9;

// One instant in both forms, which must agree: day 54831 is 3 days after 54828, the first day of
// week 1512, so 0.5 s into it is second 259200.5 of that week.
struct Expected {
  const char* what;
  jeqTime t;
  unsigned mjd;
  double daysec;
  int gpsw;
  double gpssec;
};

TEST(JeqTime, SettersNormalise) {
  // Week w starts at day 44244 + 7w, so week 1512 starts at 54828 and a further 604800 s gives
  // 54835, week 1513. Before the epoch the week rounds down and the seconds stay positive: day 0
  // is week -6321 plus 3 days, 259200 s.
  const Expected cases[] = {
      {"week 0", jeqTime(0, 0.0), 44244, 0.0, 0, 0.0},
      {"seconds of a full week", jeqTime(1512, 604800.0), 54835, 0.0, 1513, 0.0},
      {"negative seconds", jeqTime(1512, -1.0), 54827, 86399.0, 1511, 604799.0},
      {"set week", jeqTime().set(1512, 3 * 86400.0 + 0.5), 54831, 0.5, 1512, 259200.5},
      {"civil", jeqTime().set(2008, 12, 31, 23, 59, 59.5), 54831, 86399.5, 1512, 345599.5},
      {"hour 24", jeqTime().set(2008, 12, 31, 24, 0, 0.0), 54832, 0.0, 1512, 345600.0},
      {"seconds of day", jeqTime().set(2008, 12, 31, 90000.0), 54832, 3600.0, 1512, 349200.0},
      {"setmjd overflow", jeqTime().setmjd(2 * 86400.0 + 5.0, 54831), 54833, 5.0, 1512, 432005.0},
      {"setmjd negative", jeqTime().setmjd(-0.5, 54831), 54830, 86399.5, 1512, 259199.5},
      {"before GPS epoch", jeqTime().setmjd(0.0, 44243), 44243, 0.0, -1, 518400.0},
      {"first day of MJD", jeqTime().set(1858, 11, 17, 0, 0, 0.0), 0, 0.0, -6321, 259200.0},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.t.mjd(), c.mjd);
    EXPECT_NEAR(c.t.daysec(), c.daysec, kTol);
    EXPECT_EQ(c.t.gpsw(), c.gpsw);
    EXPECT_NEAR(c.t.gpssec(), c.gpssec, kTol);
  }
}

// A civil date before MJD 0 wraps the day count as a negative week or day number does.
TEST(JeqTime, CivilDateBeforeMjdZeroWraps) {
  const struct {
    int year, month, day;
    int mjd;
  } cases[] = {{1858, 11, 16, -1}, {1858, 1, 1, -320}, {1800, 1, 1, -21504}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    const jeqTime t = jeqTime().set(c.year, c.month, c.day, 43200.0);
    // The expected value goes through setmjd, so both sides wrap alike: 1858-11-16 must give the
    // day number that -1 gives.
    EXPECT_EQ(t.mjd(), jeqTime().setmjd(43200.0, c.mjd).mjd());
    EXPECT_EQ(t.daysec(), 43200.0);
  }
}

TEST(JeqTime, DefaultAndReset) {
  jeqTime t;
  EXPECT_EQ(t.mjd(), 0u);
  EXPECT_EQ(t.daysec(), 0.0);
  // Makes both parts nonzero, so a reset that clears only one of them is noticed.
  t.set(1512, 100.0);
  t.reset();
  EXPECT_EQ(t.mjd(), 0u);
  EXPECT_EQ(t.daysec(), 0.0);
}

TEST(JeqTime, SettersChain) {
  jeqTime t;
  // Addresses are compared because a returned copy would lose the later calls of a chain.
  EXPECT_EQ(&t.set(1, 2.0), &t);
  EXPECT_EQ(&t.setmjd(1.0, 50000), &t);
  EXPECT_EQ(&t.set(2000, 1, 1, 0, 0, 0.0), &t);
  EXPECT_EQ(&t.set(2000, 1, 1, 0.0), &t);
}

TEST(JeqTime, ShiftsAndDifferences) {
  // Half a second before midnight, so adding 0.75 s lands on day 54832 at 0.25 s.
  const jeqTime a = jeqTime().setmjd(86399.5, 54831);

  const jeqTime b = a + 0.75;
  EXPECT_EQ(b.mjd(), 54832u);
  EXPECT_NEAR(b.daysec(), 0.25, kTol);
  EXPECT_NEAR(b - a, 0.75, kTol);
  EXPECT_NEAR(a - b, -0.75, kTol);
  EXPECT_EQ(a.mjd(), 54831u);  // operand unchanged
  EXPECT_NEAR(a.daysec(), 86399.5, kTol);

  // 86399.5 + 86400.25 is 172799.75 s: one day is carried and 86399.75 s remain.
  const jeqTime c = a + 86400.25;
  EXPECT_EQ(c.mjd(), 54832u);
  EXPECT_NEAR(c.daysec(), 86399.75, kTol);

  // 0.25 - 0.75 is negative, so a day is borrowed.
  const jeqTime d = b - 0.75;
  EXPECT_EQ(d.mjd(), 54831u);
  EXPECT_NEAR(d.daysec(), 86399.5, kTol);

  const jeqTime e = a - 3 * 86400.0;
  EXPECT_EQ(e.mjd(), 54828u);
  EXPECT_NEAR(a - e, 3 * 86400.0, kTol);
  EXPECT_NEAR(e - a, -3 * 86400.0, kTol);
}

TEST(JeqTime, Inequality) {
  EXPECT_TRUE(jeqTime() != jeqTime(0, 0.0));  // 44244 days apart
  EXPECT_NEAR(jeqTime(0, 0.0) - jeqTime(), 44244 * 86400.0, kTol);
  EXPECT_FALSE(jeqTime(0, 0.0) != jeqTime(0, 0.0));
  EXPECT_FALSE(jeqTime(1512, 604800.0) != jeqTime(1513, 0.0));
  EXPECT_TRUE(jeqTime(1512, 0.5) != jeqTime(1512, 0.0));
  // NaN differs from itself, and this has to survive the setter's normalisation.
  const jeqTime nan = jeqTime().setmjd(std::numeric_limits<double>::quiet_NaN(), 50000);
  EXPECT_TRUE(nan != nan);
}

TEST(JeqTime, CivilTime) {
  struct Case {
    double daysec;
    unsigned hour, minute;
    double sec;
  } const cases[] = {
      {3661.5, 1, 1, 1.5},
      {86399.999, 23, 59, 59.999},
      {0.0, 0, 0, 0.0},
      {43200.0, 12, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.daysec);
    // Start values that no case expects, so an output left unwritten fails.
    unsigned h = 99;
    unsigned m = 99;
    double s = -1.0;
    jeqTime().setmjd(c.daysec, 50000).civil_time(h, m, s);
    EXPECT_EQ(h, c.hour);
    EXPECT_EQ(m, c.minute);
    EXPECT_NEAR(s, c.sec, 1e-6);
  }
}

// Rounding carries into minutes and hours: 3599.9996 with 3 decimals prints as 01:00:00.000. At
// the end of the day it gives 24:00:00 rather than wrapping to zero. A '\0' separator is left out
// of the text.
TEST(JeqTime, Timestr) {
  struct Case {
    double daysec;
    unsigned numdec;
    char sep;
    const char* text;
  } const cases[] = {
      {3661.5, 0, ':', "01:01:02"},        {86399.7, 0, ':', "24:00:00"},
      {3661.5, 3, ':', "01:01:01.500"},    {3661.5, 0, '\0', "010102"},
      {3599.9996, 3, ':', "01:00:00.000"}, {59.96, 1, ' ', "00 01 00.0"},
      {45296.25, 2, '-', "12-34-56.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.daysec << " " << c.numdec);
    EXPECT_EQ(jeqTime().setmjd(c.daysec, 50000).timestr(c.numdec, c.sep), c.text);
  }
}

}  // namespace
