#include "time/leapseconds.h"

#include <gtest/gtest.h>

#include <QDate>

namespace {

struct DateLeap {
  int year;
  int month;
  int day;
  int gpsMinusUtc;
};

TEST(Gnumleap, WorkedExamples) {
  const DateLeap cases[] = {
      {2008, 12, 31, 14}, {2009, 1, 1, 15}, {1981, 6, 30, 0},  {1981, 7, 1, 1},
      {1980, 1, 6, 0},    {1970, 1, 1, 0},  {2010, 2, 28, 15}, {2012, 6, 30, 15},
  };
  for (const DateLeap& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(gnumleap(c.year, c.month, c.day), c.gpsMinusUtc);
  }
}

TEST(Gnumleap, LeapSecondsAfter2008) {
  const DateLeap cases[] = {
      {2012, 6, 30, 15},  {2012, 7, 1, 16}, {2015, 6, 30, 16}, {2015, 7, 1, 17},
      {2016, 12, 31, 17}, {2017, 1, 1, 18}, {2020, 6, 15, 18}, {2026, 12, 27, 18},
  };
  for (const DateLeap& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(gnumleap(c.year, c.month, c.day), c.gpsMinusUtc);
  }
}

// Days and months past the end of the range count a leap second of the month's or year's last day.
TEST(Gnumleap, OutOfRangeDaysAndMonthsContinue) {
  const DateLeap cases[] = {
      {2008, 12, 32, 15}, {2008, 13, 1, 15},  {1981, 6, 31, 1},
      {1981, 6, 30, 0},   {2016, 12, 32, 18}, {2016, 13, 0, 18},
  };
  for (const DateLeap& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(gnumleap(c.year, c.month, c.day), c.gpsMinusUtc);
  }
}

// Every day from 1975 to 2035 against the published list of leap seconds (last day before each).
TEST(Gnumleap, EveryDayAgainstPublishedList) {
  const QDate steps[] = {
      {1981, 6, 30},  {1982, 6, 30},  {1983, 6, 30},  {1985, 6, 30}, {1987, 12, 31}, {1989, 12, 31},
      {1990, 12, 31}, {1992, 6, 30},  {1993, 6, 30},  {1994, 6, 30}, {1995, 12, 31}, {1997, 6, 30},
      {1998, 12, 31}, {2005, 12, 31}, {2008, 12, 31}, {2012, 6, 30}, {2015, 6, 30},  {2016, 12, 31},
  };
  int failures = 0;
  for (QDate d(1975, 1, 1); d <= QDate(2035, 12, 31) && failures < 10; d = d.addDays(1)) {
    int expected = 0;
    for (const QDate& s : steps) {
      if (s < d) ++expected;
    }
    const int got = gnumleap(d.year(), d.month(), d.day());
    if (got != expected) {
      ++failures;
      ADD_FAILURE() << d.toString(Qt::ISODate).toStdString() << ": " << got << " want " << expected;
    }
  }
}

TEST(Longyear, WorkedExamples) {
  struct Case {
    int year;
    int month;
    int result;
  } const cases[] = {
      {2000, 2, 1}, {1900, 2, 0}, {2008, 0, 1}, {2008, 1, 0}, {2009, 2, 0},
      {2000, 0, 1}, {2100, 0, 0}, {2012, 3, 0}, {2400, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "/" << c.month);
    EXPECT_EQ(longyear(c.year, c.month), c.result);
  }
}

TEST(Months, DaysPerMonthWithoutLeapDay) {
  const int expected[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(months[i], expected[i]) << i;
}

struct UpdateCase {
  const char* what;
  int week;
  int sec;
  int msOfDay;
  int flag;
  int wantWeek;
  int wantSec;
};

// Week 1573 begins 2010-02-28 (GPS - UTC 15 s): Moscow time of day = GPS seconds of day + 10785.
const UpdateCase kUpdateCases[] = {
    {"same day", 1573, 43200, 54000000, 0, 1573, 43215},
    {"same day, UTC", 1573, 43200, 54000000, 1, 1573, 43200},
    {"next day", 1573, 75540, 60000, 0, 1573, 75675},
    {"previous day", 1573, 75660, 86340000, 0, 1573, 75555},
    {"wrap to previous week", 1573, 5, 10780000, 0, 1572, 604795},
    {"wrap to previous week, UTC", 1573, 5, 10780000, 1, 1572, 604780},
    // Next-day rule: T < 300000 ms and Moscow time of day > 82800 s, both strict.
    {"T 300000 ms is not early", 1573, 74215, 300000, 0, 1572, 594315},
    {"T 299999 ms is early", 1573, 74215, 299999, 0, 1573, 75914},
    {"tod 82800 s is not late", 1573, 72015, 60000, 0, 1572, 594075},
    {"tod 82801 s is late", 1573, 72016, 60000, 0, 1573, 75675},
    // Previous-day rule: Moscow time of day < 300 s and T > 82800000 ms, both strict.
    {"tod 300 s is not early", 1573, 75915, 86340000, 0, 1573, 161955},
    {"tod 299 s is early", 1573, 75914, 86340000, 0, 1573, 75555},
    {"T 82800000 ms is not late", 1573, 75660, 82800000, 0, 1573, 158415},
    {"T 82800001 ms is late", 1573, 75660, 82800001, 0, 1573, 72015},
    // Milliseconds below a full second are dropped.
    {"milliseconds dropped", 1573, 43200, 54000999, 0, 1573, 43215},
    // 2008-12-31 21:01:54 GPS is Moscow 00:01:40 on 2009-01-01; the walk counts 99 s.
    {"last hours before a leap second", 1512, 334914, 100000, 0, 1512, 334915},
    // Week 2000 begins 2018-05-06 (GPS - UTC 18 s): Moscow 15:00:00 is 12:00:18 GPS.
    {"after 2016 leap second", 2000, 43200, 54000000, 0, 2000, 43218},
    {"after 2016 leap second, UTC", 2000, 43200, 54000000, 1, 2000, 43200},
    // Week 1695 begins 2012-07-01 (GPS - UTC 16 s).
    {"after 2012 leap second", 1695, 43200, 54000000, 0, 1695, 43216},
    // Week 1851 begins 2015-06-28; 2015-07-02 is day 4 (GPS - UTC 17 s).
    {"after 2015 leap second", 1851, 4 * 86400 + 43200, 54000000, 0, 1851, 4 * 86400 + 43217},
    // Week 1851, day 1 is 2015-06-29 (still 16 s).
    {"before 2015 leap second", 1851, 86400 + 43200, 54000000, 0, 1851, 86400 + 43216},
};

TEST(Updatetime, Cases) {
  for (const UpdateCase& c : kUpdateCases) {
    SCOPED_TRACE(c.what);
    int week = c.week;
    int sec = c.sec;
    updatetime(&week, &sec, c.msOfDay, c.flag);
    EXPECT_EQ(week, c.wantWeek);
    EXPECT_EQ(sec, c.wantSec);
  }
}

// Inputs far from the table (Moscow 24:00, flag 1). In range the result is 21:00 UTC of the given
// Moscow day, 75600 s. The count of seconds since 1980 is unsigned 32-bit and wraps after about
// 136 years: a negative week or second lands in 2116, week 10000 in 2035. The result is wrapped
// into the week once only, so a huge second stays beyond the week.
TEST(Updatetime, ExtremeInputsStayDefined) {
  const struct {
    int week;
    int sec;
    int wantWeek;
    int wantSec;
  } cases[] = {
      {0, 0, 0, 75600},                        // 1980-01-06 03:00 Moscow
      {0, 604799, 1, 75600},                   // 1980-01-13 02:59:59
      {0, -604800, -1, 52304},                 // 2116-02-05 09:27:58
      {0, 2000000000, 1, 1999458000},          // 2043-05-23 06:33:02
      {-1, 0, -1, 52304},                      // 2116-02-05 09:27:58
      {-1, 604799, 0, 75600},                  // 1980-01-06 02:59:59
      {-1, -604800, -2, 52304},                // 2116-01-29 09:27:58
      {-1, 2000000000, 0, 1999458000},         // 2043-05-16 06:33:02
      {10000, 0, 10000, 12496},                // 2035-07-25 20:31:26
      {10000, 604799, 10001, 12496},           // 2035-08-01 20:31:25
      {10000, -604800, 9999, 12496},           // 2035-07-18 20:31:26
      {10000, 2000000000, 10001, 1999394896},  // 2098-12-10 00:04:46
      {2000, 0, 2000, 75600},                  // 2018-05-06 02:59:42
      {2000, 604799, 2001, 75600},             // 2018-05-13 02:59:41
      {2000, -604800, 1999, 75600},            // 2018-04-29 02:59:42
      {2000, 2000000000, 2001, 1999458000},    // 2081-09-20 06:33:02
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "week " << c.week << ", second " << c.sec);
    int week = c.week;
    int sec = c.sec;
    updatetime(&week, &sec, 86400000, 1);
    EXPECT_EQ(week, c.wantWeek);
    EXPECT_EQ(sec, c.wantSec);
  }
}

}  // namespace
