// Clock RINEX and SP3 writers: sampling, rotation, file names, append or truncate, and the
// header and record lines byte for byte.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "app/vyksettings.h"
#include "engine/vykoutf.h"
#include "engine/vykrinex.h"
#include "engine/vyksp3.h"
#include "fulldisk.h"
#include "reopeninterval.h"
#include "time/vykutils.h"

namespace {

QTemporaryDir* gConfDir = nullptr;

// Builds the vector the writers take: elements 1 to 3 are the position in metres and element 4 the
// clock in seconds, counted from 1 as NEWMAT does. The other ten elements are zeroed, since a new
// NEWMAT vector is not initialised.
NEWMAT::ColumnVector record(double x, double y, double z, double clk) {
  NEWMAT::ColumnVector r(14);
  r = 0.0;
  r(1) = x;
  r(2) = y;
  r(3) = z;
  r(4) = clk;
  return r;
}

// Changes the configuration file that all tests of this program share, so the value outlasts the
// test that set it. The tests call it before they construct the writer that should follow it.
void setFileAppend(int state) {
  vykSettings settings;
  settings.setValue("fileAppend", QString::number(state));
  settings.sync();
}

// A file that cannot be opened gives an empty list, the same as an empty file, so tests check the
// size before they index. The newline that ends the last line would add an empty element, which is
// dropped: "a\nb\n" gives two lines.
QStringList fileLines(const QString& name) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QString text = QString::fromLatin1(f.readAll());
  QStringList lines = text.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QByteArray fileBytes(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The list is sorted by name, so expected lists have to be in name order too.
QStringList filesIn(const QString& dir) {
  return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// The UTC specification keeps the time zone and summer time of the machine out of the expected
// dates.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Gives each test an empty directory of its own, so that filesIn() shows exactly what the test
// wrote.
class OutFileTest : public ::testing::Test {
 protected:
  // Append is switched off again here because an earlier test may have left another value in the
  // shared configuration.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    setFileAppend(0);
  }
  QString path(const QString& name) const { return dir.path() + "/" + name; }
  QTemporaryDir dir;
};

// Week 1500 began on Sunday 2008-10-05; 2008-10-10 12:00:00 is second 475200 of it.
constexpr int kWeek = 1500;
// Five whole days and twelve hours: 5 * 86400 + 12 * 3600. Counted from Sunday as 0, Friday is day
// 5, the last digit in names such as VYK15005.
constexpr double kFriNoon = 475200.0;

// The name part is a letter for the hour, A for 0 to X for 23, followed by the start minute of the
// slot for minute intervals. At 13:59 with 15 minutes the slot starts at 13:45, hence _N45, and
// closes at 14:00. An epoch exactly on a boundary belongs to the slot that starts there: 13:25:00
// gives _N25, one second earlier gives _N20.
TEST(NextEpochStr, IntervalPartsAndCloseEpochs) {
  struct Case {
    const char* interval;
    QDateTime epoch;
    const char* part;
    QDateTime close;
  } cases[] = {
      {"15 min", utc(2008, 10, 10, 13, 59), "_N45", utc(2008, 10, 10, 14, 0)},
      {"15 min", utc(2008, 10, 10, 23, 50), "_X45", utc(2008, 10, 11, 0, 0)},
      {"1 min", utc(2008, 10, 10, 13, 22), "_N22", utc(2008, 10, 10, 13, 23)},
      {"1 hour", utc(2008, 10, 10, 23, 10), "_X", utc(2008, 10, 11, 0, 0)},
      {"1 hour", utc(2008, 10, 10, 0, 0), "_A", utc(2008, 10, 10, 1, 0)},
      {"5 min", utc(2008, 10, 10, 13, 24, 59), "_N20", utc(2008, 10, 10, 13, 25)},
      {"5 min", utc(2008, 10, 10, 13, 25, 0), "_N25", utc(2008, 10, 10, 13, 30)},
      {"10 min", utc(2008, 10, 10, 0, 0), "_A00", utc(2008, 10, 10, 0, 10)},
      {"30 min", utc(2008, 12, 31, 23, 45), "_X30", utc(2009, 1, 1, 0, 0)},
      {"1 day", utc(2008, 10, 10, 13, 22), "", utc(2008, 10, 11, 0, 0)},
      {"", utc(2008, 10, 10, 13, 22), "", utc(2008, 10, 11, 0, 0)},
      // Minutes that do not divide the hour, or none at all: daily files.
      {"7 min", utc(2008, 10, 10, 13, 57), "", utc(2008, 10, 11, 0, 0)},
      {"7 min", utc(2008, 10, 10, 13, 3), "", utc(2008, 10, 11, 0, 0)},
      {"25 min", utc(2008, 10, 10, 13, 55), "", utc(2008, 10, 11, 0, 0)},
      {"0 min", utc(2008, 10, 10, 13, 22), "", utc(2008, 10, 11, 0, 0)},
      {"-5 min", utc(2008, 10, 10, 13, 22), "", utc(2008, 10, 11, 0, 0)},
      {"min", utc(2008, 10, 10, 13, 22), "", utc(2008, 10, 11, 0, 0)},
  };
  for (const Case& c : cases) {
    QDateTime close;
    EXPECT_EQ(vykoutf::nextEpochStr(c.epoch, c.interval, &close), QString(c.part))
        << c.interval << " at " << c.epoch.toString().toStdString();
    EXPECT_EQ(close, c.close) << c.interval << " at " << c.epoch.toString().toStdString();
    EXPECT_TRUE(close.isValid());
    EXPECT_EQ(vykoutf::nextEpochStr(c.epoch, c.interval), QString(c.part));  // no close epoch
  }
}

// A usable number of minutes is positive and divides 60. 7 leaves a remainder of 4, and 90 is
// longer than the hour; 60 still passes. The empty text is accepted and stands for daily files, as
// the table above shows.
TEST(NextEpochStr, UnusableIntervalTexts) {
  for (const char* bad : {"7 min", "25 min", "0 min", "-5 min", "min", "x min", "90 min"}) {
    EXPECT_TRUE(vykoutf::intervalUnusable(bad)) << bad;
  }
  for (const char* good :
       {"1 min", "2 min", "5 min", "10 min", "15 min", "30 min", "60 min", "1 hour", "1 day", ""}) {
    EXPECT_FALSE(vykoutf::intervalUnusable(good)) << good;
  }
}

TEST_F(OutFileTest, FileNameOfWorkedExample) {
  // Week 1501, a Wednesday, 13:22 with "5 min".
  vykRinex w("VYK", ".clk", dir.path(), "5 min", 0);
  const double wed1322 = 3 * 86400 + 13 * 3600 + 22 * 60;
  ASSERT_EQ(w.write(1501, wed1322, "G05", record(0, 0, 0, 1e-4)), 0);
  EXPECT_EQ(w.currentFileName(), dir.path() + "/VYK15013_N20.clk");
  EXPECT_TRUE(QFile::exists(path("VYK15013_N20.clk")));
}

TEST_F(OutFileTest, PathGetsSeparatorAndEnvironmentExpansion) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
  qputenv("VYK_TEST_OUTROOT", dir.path().toLocal8Bit());
  vykSP3 w("VYK", ".sp3", "${VYK_TEST_OUTROOT}/out", "1 day", 0);
  ASSERT_EQ(w.write(kWeek, kFriNoon, "G05", record(1, 2, 3, 0)), 0);
  EXPECT_EQ(w.currentFileName(), dir.path() + "/out/VYK15005.sp3");
  EXPECT_EQ(filesIn(path("out")), QStringList{"VYK15005.sp3"});
}

// A folder name outside Latin-1 reaches the system as it is; reports carry it in UTF-8.
TEST_F(OutFileTest, FolderNameOutsideLatin1) {
  vyktest::ReopenInterval noPause(0);
  const QString folder = path("Δρόμος ☃");
  const QString name = folder + "/VYK15005.sp3";
  vykSP3 w("VYK", ".sp3", folder, "1 day", 0);
  QByteArrayList reports;
  w.setReporter([&](const QByteArray& m) { reports.append(m); });
  EXPECT_EQ(w.write(kWeek, kFriNoon, "G05", record(1, 2, 3, 0)), -1);
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_EQ(w.write(kWeek, kFriNoon + 30, "G05", record(1, 2, 3, 0)), 0);
  EXPECT_EQ(w.currentFileName(), name);
  EXPECT_EQ(filesIn(folder), QStringList{"VYK15005.sp3"});
  EXPECT_EQ(reports.value(0),
            "SP3 file " + name.toUtf8() + ": cannot open: No such file or directory");
}

TEST_F(OutFileTest, WeekBefore1000HasNoLeadingZero) {
  vykRinex w("VYK", ".clk", dir.path(), "1 day", 0);
  // Second 86400 is the start of Monday, day 1, so the name is week 999 followed by 1.
  ASSERT_EQ(w.write(999, 86400.0, "G05", record(0, 0, 0, 0)), 0);
  EXPECT_EQ(filesIn(dir.path()), QStringList{"VYK9991.clk"});
}

TEST_F(OutFileTest, SamplingSkipsEpochsAndNeverRotates) {
  vykRinex w("VYK", ".clk", dir.path(), "1 min", 30);
  // Friday 12:00:30, then 12:01:15 (skipped although it lies in the next minute's file).
  EXPECT_EQ(w.write(kWeek, kFriNoon + 30, "G05", record(0, 0, 0, 1e-4)), 0);
  // 475275 leaves a remainder of 15 against the 30 s sampling, so the record is refused with -1.
  // The file list below proves that the refusal comes before the rotation: otherwise
  // VYK15005_M01.clk would exist already.
  EXPECT_EQ(w.write(kWeek, kFriNoon + 75, "G05", record(0, 0, 0, 2e-4)), -1);
  EXPECT_EQ(filesIn(dir.path()), QStringList{"VYK15005_M00.clk"});
  EXPECT_EQ(w.write(kWeek, kFriNoon + 45, "G05", record(0, 0, 0, 2e-4)), -1);
  EXPECT_EQ(w.write(kWeek, kFriNoon + 60, "G05", record(0, 0, 0, 3e-4)), 0);
  EXPECT_EQ(filesIn(dir.path()), (QStringList{"VYK15005_M00.clk", "VYK15005_M01.clk"}));
  // The clock RINEX header has four lines; the refused epoch at 12:00:45 must not have added a
  // sixth line to them and the one record.
  EXPECT_EQ(fileLines(path("VYK15005_M00.clk")).size(), 5);  // header + one record
}

TEST_F(OutFileTest, RotationAtFiveMinutesAndSp3Trailer) {
  {
    // The inner block destroys the writer, which closes its file before the contents are read.
    vykSP3 w("VYK", ".sp3", dir.path(), "5 min", 0);
    // 13:24:59 and 13:25:00 on Friday.
    const double t1 = 5 * 86400 + 13 * 3600 + 24 * 60 + 59;
    EXPECT_EQ(w.write(kWeek, t1, "G05", record(1, 2, 3, 0)), 0);
    EXPECT_EQ(w.write(kWeek, t1 + 1, "G05", record(1, 2, 3, 0)), 0);
  }
  EXPECT_EQ(filesIn(dir.path()), (QStringList{"VYK15005_N20.sp3", "VYK15005_N25.sp3"}));
  const QStringList first = fileLines(path("VYK15005_N20.sp3"));
  const QStringList second = fileLines(path("VYK15005_N25.sp3"));
  // 22 header lines, one epoch line, one record and the trailer.
  ASSERT_EQ(first.size(), 22 + 2 + 1);
  EXPECT_EQ(first.last(), "EOF");  // trailer at rotation
  ASSERT_EQ(second.size(), 22 + 2);
  EXPECT_EQ(second.last().left(4), "PG05");  // closed by destruction: no trailer
  EXPECT_EQ(second[22], "*  2008 10 10 13 25  0.00000000");
}

TEST_F(OutFileTest, DailyFilesRotateAtTheGpsDayAndWeek) {
  // The day changes at GPS midnight. In UTC the Sunday epoch would be 14 s earlier, still on
  // Saturday, and would wrongly go to the first file.
  vykRinex w("VYK", ".clk", dir.path(), "1 day", 0);
  EXPECT_EQ(w.write(kWeek, 604770.0, "G05", record(0, 0, 0, 0)), 0);  // Saturday 23:59:30
  EXPECT_EQ(w.write(kWeek, 604799.0, "G05", record(0, 0, 0, 0)), 0);
  EXPECT_EQ(w.write(kWeek + 1, 0.0, "G05", record(0, 0, 0, 0)), 0);  // Sunday 00:00:00
  EXPECT_EQ(filesIn(dir.path()), (QStringList{"VYK15006.clk", "VYK15010.clk"}));
  EXPECT_EQ(fileLines(path("VYK15006.clk")).size(), 4 + 2);
}

TEST_F(OutFileTest, IntervalNotDividingTheHourGivesDailyFiles) {
  vykRinex w("VYK", ".clk", dir.path(), "7 min", 0);
  // 13:57 lies in the short last part of the hour; then two later hours of the same day.
  const double t = 5 * 86400 + 13 * 3600 + 57 * 60;
  // Seven-minute slots counted from the hour would start at minute 56 and run past its end.
  // Instead the records of 13:57 and 15:57 have to share one daily file, which gives four header
  // lines and two records.
  EXPECT_EQ(w.write(kWeek, t, "G05", record(0, 0, 0, 0)), 0);
  EXPECT_EQ(w.write(kWeek, t + 7200, "G05", record(0, 0, 0, 0)), 0);
  EXPECT_EQ(w.write(kWeek, 6 * 86400, "G05", record(0, 0, 0, 0)), 0);  // next day rotates
  EXPECT_EQ(filesIn(dir.path()), (QStringList{"VYK15005.clk", "VYK15006.clk"}));
  EXPECT_EQ(fileLines(path("VYK15005.clk")).size(), 4 + 2);
}

TEST_F(OutFileTest, AppendWithoutHeaderOrTruncateWithHeader) {
  const QString name = path("VYK15005.clk");
  {
    // Creates the file that the following steps append to or truncate. Each step uses a new writer
    // in its own block, so the previous file is closed and the changed setting is in force.
    vykRinex w("VYK", ".clk", dir.path(), "1 day", 0);
    w.write(kWeek, kFriNoon, "G05", record(0, 0, 0, 1e-4));
  }
  ASSERT_EQ(fileLines(name).size(), 5);

  setFileAppend(2);
  {
    vykRinex w("VYK", ".clk", dir.path(), "1 day", 0);
    w.write(kWeek, kFriNoon + 30, "G05", record(0, 0, 0, 2e-4));
  }
  QStringList lines = fileLines(name);
  // Four header lines and two records: the second writer added its record without repeating the
  // header.
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[3].trimmed(), "END OF HEADER");
  EXPECT_TRUE(lines[4].startsWith("AS G05  2008 10 10 12 00  0.000000"));
  EXPECT_TRUE(lines[5].startsWith("AS G05  2008 10 10 12 00 30.000000"));

  // Append applies only to an existing file: a new name still gets its header.
  {
    vykRinex w("VYK", ".clk", dir.path(), "1 day", 0);
    // One day earlier is Thursday, day 4, a name that does not exist yet.
    w.write(kWeek, kFriNoon - 86400, "G05", record(0, 0, 0, 0));
  }
  EXPECT_EQ(fileLines(path("VYK15004.clk")).size(), 5);

  setFileAppend(1);  // only 2 means on
  {
    vykRinex w("VYK", ".clk", dir.path(), "1 day", 0);
    w.write(kWeek, kFriNoon + 60, "G05", record(0, 0, 0, 3e-4));
  }
  lines = fileLines(name);
  // The file was truncated: both earlier records are gone, and a new header stands before the
  // single record.
  ASSERT_EQ(lines.size(), 5);
  EXPECT_TRUE(lines[4].startsWith("AS G05  2008 10 10 12 01  0.000000"));
}

TEST_F(OutFileTest, ClockRinexHeaderAndRecordsByteForByte) {
  {
    // Sampling 0 takes every valid epoch, including the one at 37.5 s.
    vykRinex w("VYK", ".clk", dir.path(), "1 day", 0);
    EXPECT_EQ(w.write(kWeek, kFriNoon + 30, "G05", record(0, 0, 0, 1.234e-4)), 0);
    EXPECT_EQ(w.write(kWeek, kFriNoon + 37.5, "R07", record(0, 0, 0, -0.000123456789012)), 0);
  }
  QFile f(path("VYK15005.clk"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The date in the second line is the epoch of the first record and not the clock of the machine,
  // so the whole file can be compared byte for byte. Clock values keep twelve decimals, and a
  // minus sign takes the place of a blank.
  const QByteArray expected =
      "     3.00           C                                       RINEX VERSION / TYPE\n"
      "VYK                                     20081010 120030     PGM / RUN BY / DATE\n"
      "     1    AS                                                # / TYPES OF DATA\n"
      "                                                            END OF HEADER\n"
      "AS G05  2008 10 10 12 00 30.000000  1    1.234000000000e-04\n"
      "AS R07  2008 10 10 12 00 37.500000  1   -1.234567890120e-04\n";
  EXPECT_EQ(f.readAll(), expected);
}

TEST_F(OutFileTest, ClockRinexSecondsWithinTheMinute) {
  {
    vykRinex w("VYK", ".clk", dir.path(), "1 day", 0);
    w.write(kWeek, kFriNoon + 7.5, "G05", record(0, 0, 0, 0));
  }
  const QStringList lines = fileLines(path("VYK15005.clk"));
  ASSERT_EQ(lines.size(), 5);
  // Seconds below ten are padded with a blank, which keeps the columns after them in place.
  EXPECT_EQ(lines[4], "AS G05  2008 10 10 12 00  7.500000  1    0.000000000000e+00");
}

const char* const kSp3Body[] = {
    "+   32   G01G02G03G04G05G06G07G08G09G10G11G12G13G14G15G16G17",
    "+        G18G19G20G21G22G23G24G25G26G27G28G29G30G31G32  0  0",
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
    "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
    "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000",
    "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000",
    "%i    0    0    0    0      0      0      0      0         0",
    "%i    0    0    0    0      0      0      0      0         0",
    "/*                                                          ",
    "/*                                                          ",
    "/*                                                          ",
    "/*                                                          ",
};

TEST_F(OutFileTest, Sp3HeaderAndRecordsByteForByte) {
  {
    vykSP3 w("VYK", ".sp3", dir.path(), "1 day", 30);
    EXPECT_EQ(w.write(kWeek, kFriNoon, "G05",
                      record(12345678.901, -23456789.012, 3456789.012, 123.456789e-6)),
              0);
    // The same epoch as the record before, so it follows under the same epoch line; the size check
    // below allows one epoch line and two records.
    EXPECT_EQ(w.write(kWeek, kFriNoon, "R07", record(-1000.0, 2000.0, -3000.0, -1e-6)), 0);
    EXPECT_EQ(w.write(kWeek, kFriNoon + 15, "G05", record(0, 0, 0, 0)), -1);  // sampling
  }
  const QStringList lines = fileLines(path("VYK15005.sp3"));
  ASSERT_EQ(lines.size(), 22 + 3);
  EXPECT_EQ(lines[0], "#aP2008 10 10 12 00  0.00000000      96 ORBIT IGS05 HLM  IGS");
  // Week, second of the week, sampling interval, then the Modified Julian Date and the fraction of
  // the day. 1500 weeks after day 44244 is 54744, and Friday adds 5 to give 54749; noon is 0.5.
  EXPECT_EQ(lines[1], "## 1500 475200.00000000    30.00000000 54749 0.5000000000000");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(lines[2 + i], kSp3Body[i]) << "header line " << 3 + i;
  EXPECT_EQ(lines[22], "*  2008 10 10 12 00  0.00000000");
  // Positions go from metres to kilometres and the clock from seconds to microseconds:
  // 12345678.901 becomes 12345.678901, and 123.456789e-6 becomes 123.456789.
  EXPECT_EQ(lines[23], "PG05  12345.678901 -23456.789012   3456.789012    123.456789");
  EXPECT_EQ(lines[24], "PR07     -1.000000      2.000000     -3.000000     -1.000000");
}

TEST_F(OutFileTest, Sp3EpochLinePerEpochAndZeroSampling) {
  {
    vykSP3 w("VYK", ".sp3", dir.path(), "1 day", 0);
    w.write(kWeek, kFriNoon + 7.5, "G05", record(1e3, 2e3, 3e3, 0));
    w.write(kWeek, kFriNoon + 7.5, "R07", record(1e3, 2e3, 3e3, 0));
    w.write(kWeek, kFriNoon + 37.5, "G05", record(1e3, 2e3, 3e3, 0));
  }
  const QStringList lines = fileLines(path("VYK15005.sp3"));
  // Two epoch lines and three records, as G05 and R07 share the first epoch.
  ASSERT_EQ(lines.size(), 22 + 5);
  EXPECT_EQ(lines[0], "#aP2008 10 10 12 00  7.50000000      96 ORBIT IGS05 HLM  IGS");
  // With sampling 0 the interval field is 0 as well. The day fraction is 43207.5 / 86400 =
  // 0.5000868055556.
  EXPECT_EQ(lines[1], "## 1500 475207.50000000     0.00000000 54749 0.5000868055556");
  EXPECT_EQ(lines[22], "*  2008 10 10 12 00  7.50000000");
  EXPECT_TRUE(lines[23].startsWith("PG05"));
  EXPECT_TRUE(lines[24].startsWith("PR07"));
  EXPECT_EQ(lines[25], "*  2008 10 10 12 00 37.50000000");
  EXPECT_TRUE(lines[26].startsWith("PG05"));
}

TEST_F(OutFileTest, EpochsOffTheCalendarAreNotWritten) {
  const double inf = std::numeric_limits<double>::infinity();
  // With sampling 0 no epoch can be refused for lying between samples, so a -1 there comes from
  // the epoch itself. The value 1e10 lies about 317 years after the start of the week, -3e9 about
  // 95 years before it.
  for (int sampling : {0, 30}) {
    vykSP3 w("VYK", ".sp3", dir.path(), "1 day", sampling);
    for (double t : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e10, -3e9}) {
      EXPECT_EQ(w.write(kWeek, t, "G05", record(1, 2, 3, 0)), -1) << t;
    }
  }
  // The refusal has to come before a file is opened, otherwise an empty file or a lone header
  // would be left behind.
  EXPECT_TRUE(filesIn(dir.path()).isEmpty());
}

// A missing folder is reported once; the file is opened at a later record once the folder
// exists, and its header carries the epoch of the first record that reached it.
TEST_F(OutFileTest, UnopenableDirectoryIsReportedAndRetried) {
  vyktest::ReopenInterval noPause(0);
  vykRinex w("VYK", ".clk", path("missing/dir"), "1 day", 0);
  QByteArrayList reports;
  w.setReporter([&](const QByteArray& m) { reports.append(m); });
  EXPECT_EQ(w.write(kWeek, kFriNoon, "G05", record(0, 0, 0, 1e-4)), -1);
  EXPECT_EQ(w.write(kWeek, kFriNoon + 30, "G05", record(0, 0, 0, 2e-4)), -1);
  EXPECT_FALSE(QFile::exists(path("missing/dir/VYK15005.clk")));
  const QByteArray name = path("missing/dir/VYK15005.clk").toLatin1();
  EXPECT_EQ(reports, QByteArrayList{"Clock RINEX file " + name +
                                    ": cannot open: No such file or directory"});
  ASSERT_TRUE(QDir(dir.path()).mkpath("missing/dir"));
  EXPECT_EQ(w.write(kWeek, kFriNoon + 60, "G05", record(0, 0, 0, 3e-4)), 0);
  const QStringList lines = fileLines(QString::fromLatin1(name));
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[1].mid(40, 15), "20081010 120100");
  EXPECT_EQ(lines[4], "AS G05  2008 10 10 12 01  0.000000  1    3.000000000000e-04");
}

// SP3 lines reduced to their kind: "H" for the header (22 lines), the epoch line's date and
// time fields, "P" and the identifier for a record, "EOF".
QStringList sp3Summary(const QString& name) {
  const QStringList lines = fileLines(name);
  QStringList out;
  for (int i = 0; i < lines.size(); ++i) {
    const QString& l = lines[i];
    if (l.startsWith("#aP")) {
      out << "H";
      // Together with the loop's own increment this skips the 22 header lines.
      i += 21;
    } else if (l.startsWith('*')) {
      // 19 characters end after the minutes, so the seconds are dropped: epochs at 12:00:00 and
      // 12:00:30 both read "* 2008 10 10 12 00". simplified() reduces the double blank after the
      // asterisk to one.
      out << l.left(19).simplified();
    } else {
      // Four characters are enough for "PG05", and the shorter "EOF" comes through whole.
      out << l.left(4);
    }
  }
  return out;
}

struct GpsTime {
  int week;
  double seconds;
};
// Turns a calendar time into the two arguments that write() takes; noon of 2008-10-10 falls in
// week 1500.
GpsTime gps(const QDateTime& t) {
  GpsTime g{0, 0.0};
  GPSweekFromDateAndTime(t, g.week, g.seconds);
  return g;
}

// Which files the epochs go to, with one-minute files: a late epoch within one interval of the
// current slot stays in the current file; one further back goes to the file of its own slot,
// appended when it exists, so that normal epochs after a stray one are filed under their own
// time again. A file written before is appended to also when the input returns to it forward,
// and the trailer of a file that is appended to again moves to its new end.
TEST_F(OutFileTest, EpochsFarOffTheCurrentSlot) {
  const QDateTime noon = utc(2008, 10, 10, 12, 0);
  const QDateTime future = utc(2030, 6, 1, 0, 0);
  const QDateTime past = utc(2005, 6, 1, 0, 0);
  // Qt counts Monday as 1 and Sunday as 7, while the file names count Sunday as 0; the remainder
  // by 7 converts one into the other. Midnight gives the part _A00.
  const QString fut =
      QString("VYK%1%2_A00.sp3").arg(gps(future).week).arg(future.date().dayOfWeek() % 7);
  const QString pst =
      QString("VYK%1%2_A00.sp3").arg(gps(past).week).arg(past.date().dayOfWeek() % 7);
  // In the first case the future epoch closes M00 with EOF. The epoch at 12:00:30 then closes the
  // future file and reopens M00, where the old EOF has to go before the record is added. The epoch
  // at 12:01:00 closes M00 again, so its one EOF stands last. The file open at the end has no EOF.
  struct Case {
    const char* name;
    // The order matters, because an epoch is judged against the current slot. After 12:01:10 the
    // slot starts at 12:01:00, and 12:00:40 is 20 s before it, so it stays in M01. After 12:02:10
    // the slot starts at 12:02:00, and 12:00:40 is 80 s before it, more than the interval of 60 s,
    // so it goes to M00.
    std::vector<QDateTime> epochs;
    std::map<QString, QStringList> files;
  } cases[] = {
      {"stray far-future epoch",
       {noon, future, noon.addSecs(30), noon.addSecs(60)},
       {{"VYK15005_M00.sp3",
         {"H", "* 2008 10 10 12 00", "PG05", "* 2008 10 10 12 00", "PG05", "EOF"}},
        {fut, {"H", "* 2030 06 01 00 00", "PG05", "EOF"}},
        {"VYK15005_M01.sp3", {"H", "* 2008 10 10 12 01", "PG05"}}}},
      {"stray past epoch",
       {noon, past, noon.addSecs(30)},
       {{"VYK15005_M00.sp3", {"H", "* 2008 10 10 12 00", "PG05", "* 2008 10 10 12 00", "PG05"}},
        {pst, {"H", "* 2005 06 01 00 00", "PG05", "EOF"}}}},
      {"late epoch within one interval",
       {noon.addSecs(70), noon.addSecs(40)},
       {{"VYK15005_M01.sp3", {"H", "* 2008 10 10 12 01", "PG05", "* 2008 10 10 12 00", "PG05"}}}},
      {"epoch more than one interval back",
       {noon.addSecs(130), noon.addSecs(40)},
       {{"VYK15005_M02.sp3", {"H", "* 2008 10 10 12 02", "PG05", "EOF"}},
        {"VYK15005_M00.sp3", {"H", "* 2008 10 10 12 00", "PG05"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse names such as VYK15005_M00.sp3, so each one needs a directory of its own.
    QTemporaryDir out;
    {
      // The append setting is off here, so the cases that return to M00 show that a writer appends
      // to a file it wrote itself regardless of that setting.
      vykSP3 w("VYK", ".sp3", out.path(), "1 min", 0);
      for (const QDateTime& t : c.epochs) {
        ASSERT_EQ(w.write(gps(t).week, gps(t).seconds, "G05", record(1, 2, 3, 0)), 0);
      }
    }
    QStringList names;
    for (const auto& f : c.files) names << f.first;
    names.sort();
    // Comparing the complete list also catches files that should not have been created.
    EXPECT_EQ(filesIn(out.path()), names);
    for (const auto& f : c.files) {
      EXPECT_EQ(sp3Summary(out.path() + "/" + f.first), f.second) << f.first.toStdString();
    }
  }
}

// A disk that fills up and frees again: the records that could not be written are missing
// whole, no line is torn, the epoch line comes again with the first record that gets through,
// and the failure is reported once.
TEST_F(OutFileTest, WriteFailureLeavesWholeRecordsAndResumes) {
  vyktest::FullDisk disk;
  QByteArrayList reports;
  {
    vykSP3 w("VYK", ".sp3", dir.path(), "1 day", 0);
    w.setReporter([&](const QByteArray& m) { reports.append(m); });
    // Opens the file and writes header, epoch line and record while there is still space, so the
    // failures that follow hit an open file.
    EXPECT_EQ(w.write(kWeek, kFriNoon, "G05", record(1, 2, 3, 0)), 0);
    disk.setFull(true);
    EXPECT_EQ(w.write(kWeek, kFriNoon + 30, "G05", record(1, 2, 3, 0)), -1);
    EXPECT_EQ(w.write(kWeek, kFriNoon + 30, "R07", record(1, 2, 3, 0)), -1);
    disk.setFull(false);
    // The epoch line of 12:00:30 was lost with the refused G05 record. It has to be written again
    // before G06, or G06 and G07 would count under 12:00:00.
    EXPECT_EQ(w.write(kWeek, kFriNoon + 30, "G06", record(1, 2, 3, 0)), 0);
    EXPECT_EQ(w.write(kWeek, kFriNoon + 30, "G07", record(1, 2, 3, 0)), 0);
  }
  const QString name = path("VYK15005.sp3");
  EXPECT_EQ(sp3Summary(name),
            (QStringList{"H", "* 2008 10 10 12 00", "PG05", "* 2008 10 10 12 00", "PG06", "PG07"}));
  const QStringList lines = fileLines(name);
  ASSERT_EQ(lines.size(), 22 + 5);
  EXPECT_EQ(lines[24], "*  2008 10 10 12 00 30.00000000");
  for (int i = 22; i < lines.size(); ++i) {
    // An epoch line is 19 characters of date, a blank and 11 for the seconds, 31 in all. A record
    // is the identifier and four columns of 14, 60 in all. A torn line would have another length.
    EXPECT_EQ(lines[i].size(), lines[i].startsWith('*') ? 31 : 60) << lines[i].toStdString();
  }
  // The two refused records give one failure report, and the first success after them gives one
  // about resuming.
  EXPECT_EQ(reports, (QByteArrayList{
                         "SP3 file " + name.toLatin1() + ": cannot write: No space left on device",
                         "SP3 file " + name.toLatin1() + ": writing resumed"}));
}

// A header that cannot be written keeps the file's records out until it can; it then carries
// the epoch of the first record that follows it.
TEST_F(OutFileTest, HeaderWrittenOnceSpaceReturns) {
  vyktest::FullDisk disk;
  // Set before the writer exists, so that its first output, the header, is what fails.
  disk.setFull(true);
  {
    vykRinex w("VYK", ".clk", dir.path(), "1 day", 0);
    EXPECT_EQ(w.write(kWeek, kFriNoon, "G05", record(0, 0, 0, 1e-4)), -1);
    // An absent file and an empty one both pass here; what counts is that no part of a header or
    // record was left.
    EXPECT_TRUE(fileLines(path("VYK15005.clk")).isEmpty());
    disk.setFull(false);
    EXPECT_EQ(w.write(kWeek, kFriNoon + 30, "G05", record(0, 0, 0, 2e-4)), 0);
  }
  const QStringList lines = fileLines(path("VYK15005.clk"));
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0].right(20), "RINEX VERSION / TYPE");
  EXPECT_EQ(lines[1].mid(40, 15), "20081010 120030");
  EXPECT_EQ(lines[4], "AS G05  2008 10 10 12 00 30.000000  1    2.000000000000e-04");
}

// ---- sequences of input and disk events through both writers ----

// What may happen between epochs: an epoch of two satellites (G05 and R07) through both
// writers and a line to the log and the raw copy beside them; the disk filling and freeing;
// an epoch with the disk full for the first satellite and free for the second; a restart
// (new writers, log and raw copy, as the next run of the program); the folder removed and
// made again; the files of one slot blocked (a folder in their place, so that they cannot
// be opened) and the block removed.
enum class Op { Epoch, Full, Free, FlapEpoch, Restart, RemoveFolder, MakeFolder, Block, Unblock };
struct Step {
  Op op;
  double minute = 0.0;  // after 12:00 on Friday of week 1500, for Epoch, FlapEpoch, Block
};

// A record as the files hold it: its number (in the clock, in microseconds) tells which one.
struct Written {
  QDateTime epoch;
  int run;
};

class Sequence {
 public:
  Sequence(const QString& folder, int fileAppend) : folder(folder), fileAppend(fileAppend) {
    setFileAppend(fileAppend);
    start();
  }
  ~Sequence() { stop(); }

  void apply(const Step& s) {
    switch (s.op) {
      case Op::Epoch:
        epoch(s.minute, false);
        break;
      case Op::FlapEpoch:
        epoch(s.minute, true);
        break;
      case Op::Full:
        disk.setFull(true);
        break;
      case Op::Free:
        disk.setFull(false);
        break;
      case Op::Restart:
        stop();
        ++run;
        if (fileAppend != 2) {
          // Replaced at start: the log and raw copy, and what this run writes in a slot.
          logText.clear();
          rawText.clear();
        }
        start();
        break;
      case Op::RemoveFolder:
        ASSERT_TRUE(QDir(folder).removeRecursively());
        logText.clear();
        rawText.clear();
        for (auto* records : {&clk, &sp3}) records->clear();
        break;
      case Op::MakeFolder:
        ASSERT_TRUE(QDir().mkpath(folder));
        break;
      case Op::Block:
      case Op::Unblock:
        for (const char* ext : {".clk", ".sp3"}) {
          const QString name = slotFile(s.minute, ext);
          ASSERT_TRUE(s.op == Op::Block ? QDir().mkdir(name) : QDir().rmdir(name))
              << name.toStdString();
        }
        break;
    }
  }

  void setResumeDelay(int msecs) { disk.setResumeDelay(msecs); }

  // Every file with records starts with exactly one header, every record accepted is in the
  // files once (a refused one in none), no file holds records of two runs unless fileAppend
  // is on, and the log and raw copy hold exactly the lines they accepted.
  void check() const {
    QMap<int, int> clkSeen, sp3Seen;
    QMap<int, int> clkRunOf, sp3RunOf;
    for (const QString& name : filesIn(folder)) {
      SCOPED_TRACE(name.toStdString());
      const QStringList lines = fileLines(folder + "/" + name);
      QSet<int> runs;
      if (name.endsWith(".clk")) {
        checkClockRinex(lines, clkSeen, runs);
      } else if (name.endsWith(".sp3")) {
        checkSp3(lines, sp3Seen, runs);
      } else {
        continue;
      }
      if (fileAppend != 2) {
        EXPECT_LE(runs.size(), 1) << "a file of an earlier run appended to";
      }
    }
    checkRecords("clock RINEX", clk, clkSeen);
    checkRecords("SP3", sp3, sp3Seen);
    EXPECT_EQ(fileBytes(folder + "/vyk.log"), logText);
    EXPECT_EQ(fileBytes(folder + "/raw.txt"), rawText);
    for (auto it = reports.begin(); it != reports.end(); ++it) {
      // Failures and recoveries take turns: one report per failure episode.
      bool failing = false;
      for (const QByteArray& r : it.value()) {
        const bool failure =
            !r.endsWith(": writing resumed") && !r.endsWith(": removed or replaced, opened again");
        if (!r.endsWith(": removed or replaced, opened again")) {
          EXPECT_NE(failure, failing) << it.key().toStdString() << ": " << r.toStdString();
          failing = failure;
        }
      }
    }
  }

  // Failure and recovery reports per file kind ("Log file", "SP3 file", ...).
  QMap<QString, QByteArrayList> reports;

 private:
  void start() {
    rinex = std::make_unique<vykRinex>("VYK", ".clk", folder, "1 min", 0);
    sp3w = std::make_unique<vykSP3>("VYK", ".sp3", folder, "1 min", 0);
    rinex->setReporter(reporterFor("Clock RINEX file"));
    sp3w->setReporter(reporterFor("SP3 file"));
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered |
                                     (fileAppend == 2 ? QIODevice::Append : QIODevice::Truncate);
    log = std::make_unique<vykOutputFile>("Log file", folder + "/vyk.log");
    raw = std::make_unique<vykOutputFile>("Clocks & orbits copy", folder + "/raw.txt");
    log->setReporter(reporterFor("Log file"));
    raw->setReporter(reporterFor("Clocks & orbits copy"));
    log->open(mode);
    raw->open(mode);
  }
  void stop() {
    rinex.reset();
    sp3w.reset();
    log.reset();
    raw.reset();
  }
  vykOutputFile::Reporter reporterFor(const QString& kind) {
    return [this, kind](const QByteArray& m) { reports[kind].append(m); };
  }

  QString slotFile(double minute, const char* ext) const {
    const QDateTime t = noon().addSecs(static_cast<qint64>(minute * 60));
    return QString("%1/VYK15005_M%2%3")
        .arg(folder)
        .arg(t.time().minute(), 2, 10, QChar('0'))
        .arg(ext);
  }
  static QDateTime noon() { return utc(2008, 10, 10, 12, 0); }

  void epoch(double minute, bool flap) {
    const double seconds = kFriNoon + minute * 60;
    const QDateTime t = noon().addMSecs(static_cast<qint64>(minute * 60000));
    bool first = true;
    for (const char* prn : {"G05", "R07"}) {
      if (flap) disk.setFull(first);
      const int id = run * 1000 + ++serial;
      const NEWMAT::ColumnVector r = record(1000, 2000, 3000, id * 1e-6);
      if (rinex->write(kWeek, seconds, prn, r) == 0) clk[id] = {t, run};
      if (sp3w->write(kWeek, seconds, prn, r) == 0) sp3[id] = {t, run};
      first = false;
    }
    const QByteArray line = "epoch " + QByteArray::number(serial) + "\n";
    if (flap) disk.setFull(true);
    if (log->write(line)) logText += line;
    if (flap) disk.setFull(false);
    if (raw->write(line)) rawText += line;
  }

  static int recordNumber(const QString& clockField, double scale) {
    return static_cast<int>(std::lround(clockField.toDouble() * scale));
  }

  void checkClockRinex(const QStringList& lines, QMap<int, int>& seen, QSet<int>& runs) const {
    if (lines.isEmpty()) return;
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith("RINEX VERSION / TYPE"));
    EXPECT_TRUE(lines[3].endsWith("END OF HEADER"));
    for (int i = 4; i < lines.size(); ++i) {
      const QString& l = lines[i];
      ASSERT_TRUE(l.startsWith("AS ") && l.size() == 59) << l.toStdString();
      const int id = recordNumber(l.mid(40), 1e6);
      ++seen[id];
      runs.insert(id / 1000);
      const auto it = clk.find(id);
      if (it != clk.end()) {
        EXPECT_EQ(l.mid(8, 16), it->second.epoch.toString("yyyy MM dd hh mm"));
      }
    }
  }

  void checkSp3(const QStringList& lines, QMap<int, int>& seen, QSet<int>& runs) const {
    if (lines.isEmpty()) return;
    ASSERT_GE(lines.size(), 22);
    EXPECT_TRUE(lines[0].startsWith("#aP"));
    QString epochLine;
    for (int i = 22; i < lines.size(); ++i) {
      const QString& l = lines[i];
      if (l == "EOF") {
        EXPECT_EQ(i, lines.size() - 1) << "EOF before the end";
      } else if (l.startsWith('*')) {
        epochLine = l;
      } else {
        ASSERT_TRUE(l.startsWith('P') && l.size() == 60) << l.toStdString();
        ASSERT_FALSE(epochLine.isEmpty()) << "record without an epoch line";
        const int id = recordNumber(l.mid(46), 1.0);
        ++seen[id];
        runs.insert(id / 1000);
        const auto it = sp3.find(id);
        if (it != sp3.end()) {
          const QDateTime& t = it->second.epoch;
          EXPECT_EQ(epochLine,
                    t.toString("*  yyyy MM dd hh mm") +
                        QString::asprintf("%12.8f", t.time().second() + t.time().msec() / 1000.0));
        }
      }
    }
  }

  void checkRecords(const char* kind, const std::map<int, Written>& accepted,
                    const QMap<int, int>& seen) const {
    for (const auto& [id, w] : accepted) {
      // Records of an earlier run may be replaced by this one when fileAppend is off.
      if (w.run < run && fileAppend != 2) {
        EXPECT_LE(seen.value(id), 1) << kind << " record " << id;
      } else {
        EXPECT_EQ(seen.value(id), 1) << kind << " record " << id;
      }
    }
    for (auto it = seen.begin(); it != seen.end(); ++it) {
      EXPECT_TRUE(accepted.count(it.key())) << kind << " record " << it.key() << " was refused";
    }
  }

  const QString folder;
  const int fileAppend;
  vyktest::FullDisk disk;
  int run = 1;
  int serial = 0;
  std::unique_ptr<vykRinex> rinex;
  std::unique_ptr<vykSP3> sp3w;
  std::unique_ptr<vykOutputFile> log, raw;
  std::map<int, Written> clk, sp3;
  QByteArray logText, rawText;
};

TEST_F(OutFileTest, FilesKeepEveryRecordTheyAccepted) {
  vykOutputFile::setReopenInterval(0);
  struct Case {
    const char* name;
    int fileAppend;
    std::vector<Step> steps;
    bool oneReportEach = false;  // each file says its failure once and no recovery
  };
  std::vector<Step> pastEightFiles;
  for (int m = 0; m <= 12; ++m) pastEightFiles.push_back({Op::Epoch, double(m)});
  for (int m = 0; m <= 3; ++m) pastEightFiles.push_back({Op::Epoch, m + 0.5});
  std::vector<Step> flapping{{Op::Epoch, 0}};
  for (int k = 1; k < 8; ++k) flapping.push_back({Op::FlapEpoch, k * 0.1});
  const Case cases[] = {
      {"forward return past more than 8 files", 0, pastEightFiles},
      {"return to a slot left empty by a full disk",
       0,
       {{Op::Epoch, 0},
        {Op::Full},
        {Op::Epoch, 1},
        {Op::Epoch, 2},
        {Op::Free},
        {Op::Epoch, 3},
        {Op::Epoch, 1.5},
        {Op::Epoch, 4}}},
      {"open failure whose file is removed before the retry",
       2,
       {{Op::Epoch, 0},
        {Op::Block, 1},
        {Op::Epoch, 1},
        {Op::Epoch, 1.25},
        {Op::Unblock, 1},
        {Op::Epoch, 1.5}}},
      {"replay after a restart, fileAppend 0",
       0,
       {{Op::Epoch, 0},
        {Op::Epoch, 1},
        {Op::Epoch, 2},
        {Op::Restart},
        {Op::Epoch, 2.5},
        {Op::Epoch, 0.5},
        {Op::Epoch, 1.5}}},
      {"replay after a restart, fileAppend 2",
       2,
       {{Op::Epoch, 0},
        {Op::Epoch, 1},
        {Op::Epoch, 2},
        {Op::Restart},
        {Op::Epoch, 2.5},
        {Op::Epoch, 0.5},
        {Op::Epoch, 1.5}}},
      {"folder removed and made again",
       0,
       {{Op::Epoch, 0},
        {Op::Epoch, 0.25},
        {Op::RemoveFolder},
        {Op::Epoch, 0.5},
        {Op::MakeFolder},
        {Op::Epoch, 0.75},
        {Op::Epoch, 1}}},
      {"flapping disk", 0, flapping, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir out;
    const QString folder = out.path() + "/files";
    ASSERT_TRUE(QDir().mkpath(folder));
    Sequence seq(folder, c.fileAppend);
    if (c.oneReportEach) seq.setResumeDelay(60000);
    // A case stops at the first step after which something is wrong.
    const auto* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    const int failuresBefore = result->total_part_count();
    for (size_t i = 0; i < c.steps.size() && result->total_part_count() == failuresBefore; ++i) {
      SCOPED_TRACE(testing::Message() << "after step " << i);
      seq.apply(c.steps[i]);
      seq.check();
    }
    if (c.oneReportEach) {
      for (const QString kind : {"Clock RINEX file", "SP3 file", "Log file"}) {
        const QByteArrayList r = seq.reports.value(kind);
        ASSERT_EQ(r.size(), 1) << kind.toStdString() << ": " << r.join('|').toStdString();
        EXPECT_TRUE(r[0].endsWith(": cannot write: No space left on device"));
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int qtArgc = 1;
  char name[] = "outfile_test";
  char* qtArgv[] = {name, nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  QTemporaryDir confDir;
  gConfDir = &confDir;
  vykSettings::setConfFileName(confDir.path() + "/vyk.ini");
  return RUN_ALL_TESTS();
}
