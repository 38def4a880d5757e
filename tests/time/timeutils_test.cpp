/*
 * Checks the conversions between civil dates, day numbers (MJD) and GPS week with seconds, first
 * on worked values and then on every day of a long range. In the range test djul and jmt are
 * checked against each other and against a plain day counter, so an error shared by both would
 * still show.
 */
#include "time/timeutils.h"

#include <gtest/gtest.h>

#include <QDate>

#include "time/vykutils.h"

namespace {

constexpr double kTol = 1e-9;

struct CivilMjd {
  long year;
  long month;
  double day;
  double mjd;
};

const CivilMjd kCivilMjd[] = {
    {1980, 1, 6.0, 44244.0},
    {1858, 11, 17.0, 0.0},
    {2000, 1, 1.5, 51544.5},
    {2010, 3, 1.0, 55256.0},
};

TEST(Djul, WorkedExamples) {
  for (const CivilMjd& c : kCivilMjd) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_NEAR(djul(c.year, c.month, c.day), c.mjd, kTol);
    // The int overload has to agree with the long one.
    EXPECT_NEAR(djul(static_cast<int>(c.year), static_cast<int>(c.month), c.day), c.mjd, kTol);
  }
}

TEST(Jmt, WorkedExamples) {
  struct Case {
    double mjd;
    long year;
    long month;
    double day;
  } const cases[] = {
      {44244.0, 1980, 1, 6.0},
      {54831.25, 2008, 12, 31.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mjd);
    long y = 0;
    long m = 0;
    double d = 0.0;
    jmt(c.mjd, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_NEAR(d, c.day, kTol);
  }
}

// Half a day before day 44244 lies in week -1, which starts at day 44237. The remaining 6.5 days
// are 561600 s, so the seconds count forward even when the week is negative.
TEST(Jdgp, BeforeGpsEpochGivesNegativeWeekWithPositiveSeconds) {
  double sec = 0.0;
  long week = 0;
  jdgp(44243.5, sec, week);
  EXPECT_EQ(week, -1);
  EXPECT_NEAR(sec, 561600.0, 1e-6);

  int iweek = 0;
  jdgp(44243.5, sec, iweek);
  EXPECT_EQ(iweek, -1);
  EXPECT_NEAR(sec, 561600.0, 1e-6);
}

TEST(Gpjd, WeekAndSeconds) {
  // The seconds come first, then the week: 44244 + 7 + 1 day is 44252.
  EXPECT_NEAR(gpjd(86400.0, 1), 44252.0, kTol);
  EXPECT_NEAR(gpjd(0.0, 0), 44244.0, kTol);
  EXPECT_NEAR(gpjd(43200.0, 1512), 54828.5, kTol);
}

// Every civil day from MJD 0 to the end of 2100: djul gives the day count, jmt gives it back.
TEST(DjulJmt, RoundTripEveryDayFrom1858To2100) {
  const QDate last(2100, 12, 31);
  long count = 0;
  int failures = 0;
  // The range holds 1900 and 2100, which have no leap day, and 2000, which has one. It stops after
  // 10 failures to keep the output short.
  for (QDate date(1858, 11, 17); date <= last && failures < 10; date = date.addDays(1), ++count) {
    const double mjd = djul(static_cast<long>(date.year()), static_cast<long>(date.month()),
                            static_cast<double>(date.day()));
    long y = 0;
    long m = 0;
    double d = 0.0;
    jmt(mjd, y, m, d);
    // Exact comparison is possible because whole day numbers have no rounding error in a double.
    const bool ok = mjd == static_cast<double>(count) && y == date.year() && m == date.month() &&
                    d == static_cast<double>(date.day()) &&
                    djul(date.year(), date.month(), static_cast<double>(date.day())) == mjd;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << date.toString(Qt::ISODate).toStdString() << ": mjd " << mjd << " (want "
                    << count << "), back " << y << "-" << m << "-" << d;
    }
  }
  EXPECT_EQ(failures, 0);
  // Both end days are counted, hence the + 1; the loop has to have covered the whole range.
  EXPECT_EQ(count, QDate(1858, 11, 17).daysTo(last) + 1);
}

}  // namespace
