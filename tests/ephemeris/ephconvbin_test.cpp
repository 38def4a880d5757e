// Messages 1019 and 1020 of real navigation records, decoded by RTKLIB's convbin: every field of
// the record it writes equals the ephemeris' value within the field's resolution.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "tests/ephemeris/ephtestutil.h"
#include "time/vykutils.h"

namespace {

// Pi with the 13 decimals the GPS interface specification fixes for turning semicircles into
// radians. The angle fields are sent in semicircles, so their resolutions below are a power of two
// times this value.
const double kPi = 3.1415926535898;
const double kHighestVersion = 3.04;  // later GLONASS records have 5 lines

// Records of a RINEX 3 navigation file: each a first line beginning with the system letter and
// its continuation lines.
QList<QStringList> navRecords(const QString& path, double* version) {
  QList<QStringList> records;
  QFile file(path);
  // An unreadable file gives an empty list and leaves *version as the caller set it, so callers
  // preset it to 0.
  if (!file.open(QIODevice::ReadOnly)) return records;
  bool header = true;
  while (!file.atEnd()) {
    const QString line = QString::fromLatin1(file.readLine());
    if (header) {
      // Header labels start at column 61. For a shorter line mid(60) is empty, so it matches
      // neither label.
      if (line.mid(60).startsWith("RINEX VERSION")) *version = line.left(9).trimmed().toDouble();
      if (line.mid(60).startsWith("END OF HEADER")) header = false;
      continue;
    }
    // Continuation lines start with a blank, so a letter in column 1 opens a record. Lines before
    // the first such letter are dropped.
    if (!line.isEmpty() && line[0].isLetter()) {
      records.append(QStringList(line));
    } else if (!records.isEmpty()) {
      records.last().append(line);
    }
  }
  return records;
}

// Rounding to the nearest step is off by at most half a step. Example: sqrtA near 5153.6 with step
// 2^-19 may differ by 9.5e-7 for the step plus 5.2e-9 for the printed digits.
double halfUnit(double resolution, double value) {
  // half the field's resolution, plus the 12 digits convbin prints
  return resolution / 2.0 * (1.0 + 1e-9) + std::fabs(value) * 1e-12;
}

// Class 0 to 15 of an accuracy in metres, upper bounds included: 2.4 gives 0, 3.0 gives 1,
// anything above 6144 gives 15. The message carries only this class, so the metre values
// themselves may differ.
int uraIndex(double ura) {
  const double bounds[] = {2.4,  3.4,   4.85,  6.85,  9.65,   13.65,  24.0,  48.0,
                           96.0, 192.0, 384.0, 768.0, 1536.0, 3072.0, 6144.0};
  int i = 0;
  while (i < 15 && ura > bounds[i]) ++i;
  return i;
}

long nearest(double x) {
  return std::lround(x);
}

void compareGps(const GpsEph& in, const GpsEph& out, const QString& what) {
  SCOPED_TRACE(what.toStdString());
  EXPECT_EQ(out.prn(), in.prn());
  // The message holds the week in 10 bits. Comparing modulo 1024 also absorbs the shift of early
  // GPS days made before decoding: weeks 1500 and 2524 both give 476.
  EXPECT_EQ(out.gpsWeek % 1024, in.gpsWeek % 1024);
  // Times are sent in units of 16 s and the expected value is rounded down: 7199 becomes 449 * 16
  // = 7184.
  EXPECT_DOUBLE_EQ(out.TOC, std::floor(in.TOC / 16.0) * 16.0);
  EXPECT_DOUBLE_EQ(out.TOE, std::floor(in.TOE / 16.0) * 16.0);
  EXPECT_EQ(nearest(out.IODE), nearest(in.IODE));
  EXPECT_EQ(nearest(out.IODC), nearest(in.IODC));
  EXPECT_EQ(uraIndex(out.URA), uraIndex(in.URA));
  EXPECT_EQ(nearest(out.health), nearest(in.health));
  EXPECT_EQ(nearest(out.codesOnL2), nearest(in.codesOnL2));
  EXPECT_EQ(nearest(out.L2PDataFlag), nearest(in.L2PDataFlag));
  const struct {
    const char* name;
    double in, out, resolution;
  } fields[] = {
      {"af0", in.af0, out.af0, std::ldexp(1.0, -31)},
      {"af1", in.af1, out.af1, std::ldexp(1.0, -43)},
      {"af2", in.af2, out.af2, std::ldexp(1.0, -55)},
      {"Crs", in.Crs, out.Crs, std::ldexp(1.0, -5)},
      {"deltaN", in.deltaN, out.deltaN, kPi * std::ldexp(1.0, -43)},
      {"M0", in.M0, out.M0, kPi * std::ldexp(1.0, -31)},
      {"Cuc", in.Cuc, out.Cuc, std::ldexp(1.0, -29)},
      {"e", in.e, out.e, std::ldexp(1.0, -33)},
      {"Cus", in.Cus, out.Cus, std::ldexp(1.0, -29)},
      {"sqrtA", in.sqrtA, out.sqrtA, std::ldexp(1.0, -19)},
      {"Cic", in.Cic, out.Cic, std::ldexp(1.0, -29)},
      {"OMEGA0", in.OMEGA0, out.OMEGA0, kPi * std::ldexp(1.0, -31)},
      {"Cis", in.Cis, out.Cis, std::ldexp(1.0, -29)},
      {"i0", in.i0, out.i0, kPi * std::ldexp(1.0, -31)},
      {"Crc", in.Crc, out.Crc, std::ldexp(1.0, -5)},
      {"omega", in.omega, out.omega, kPi * std::ldexp(1.0, -31)},
      {"OMEGADOT", in.OMEGADOT, out.OMEGADOT, kPi * std::ldexp(1.0, -43)},
      {"IDOT", in.IDOT, out.IDOT, kPi * std::ldexp(1.0, -43)},
      {"TGD", in.TGD, out.TGD, std::ldexp(1.0, -31)},
  };
  for (const auto& f : fields) {
    EXPECT_NEAR(f.out, f.in, halfUnit(f.resolution, f.in)) << f.name;
  }
}

void compareGlo(const GloEph& in, const GloEph& out, const QString& what) {
  SCOPED_TRACE(what.toStdString());
  EXPECT_EQ(out.prn(), in.prn());
  EXPECT_EQ(nearest(out.frequencyNumber), nearest(in.frequencyNumber));
  EXPECT_EQ(nearest(out.health) & 1, nearest(in.health) & 1);
  // The age has 5 bits in the message, so only the input is masked; a decoded value above 31
  // fails.
  EXPECT_EQ(nearest(out.age), nearest(in.age) & 31);
  // t_b: the epoch in whole quarter hours (UTC date and time)
  const QDateTime inUtc = dateAndTimeFromGPSweek(in.gpsWeek, in.gpsSeconds - in.gpsUtc);
  const QDateTime outUtc = dateAndTimeFromGPSweek(out.gpsWeek, out.gpsSeconds - out.gpsUtc);
  EXPECT_EQ(outUtc.date(), inUtc.date());
  // Integer division drops the rest of the quarter hour, so the order of the operations matters:
  // 09:50:00 is 35400 s, 35400 / 900 = 39, times 900 is 35100 s or 09:45:00.
  EXPECT_EQ(outUtc.time().msecsSinceStartOfDay() / 1000,
            inUtc.time().msecsSinceStartOfDay() / 1000 / 900 * 900);
  // t_k: the frame time of day in whole 30 s
  const long tkIn = (static_cast<long>(in.tk) % 86400 + 86400) % 86400;
  // The remainder of a negative number is negative in C++, hence the added day and second
  // remainder: -10800 becomes 75600. Both sides then lie in 0 to 86399.
  const long tkOut = (nearest(out.tk) % 86400 + 86400) % 86400;
  EXPECT_EQ(tkOut, tkIn / 30 * 30) << "tk " << in.tk << " " << out.tk;
  const struct {
    const char* name;
    double in, out, resolution;
  } fields[] = {
      {"tauN", in.tauN, out.tauN, std::ldexp(1.0, -30)},
      {"gammaN", in.gammaN, out.gammaN, std::ldexp(1.0, -40)},
      {"xPos", in.xPos, out.xPos, std::ldexp(1.0, -11)},
      {"yPos", in.yPos, out.yPos, std::ldexp(1.0, -11)},
      {"zPos", in.zPos, out.zPos, std::ldexp(1.0, -11)},
      {"xVel", in.xVel, out.xVel, std::ldexp(1.0, -20)},
      {"yVel", in.yVel, out.yVel, std::ldexp(1.0, -20)},
      {"zVel", in.zVel, out.zVel, std::ldexp(1.0, -20)},
      {"xAcc", in.xAcc, out.xAcc, std::ldexp(1.0, -30)},
      {"yAcc", in.yAcc, out.yAcc, std::ldexp(1.0, -30)},
      {"zAcc", in.zAcc, out.zAcc, std::ldexp(1.0, -30)},
  };
  for (const auto& f : fields) {
    EXPECT_NEAR(f.out, f.in, halfUnit(f.resolution, f.in)) << f.name;
  }
}

// The ephemerides of one system and UTC day, in the order of their file.
struct DayGroup {
  // Frames, ephemerides and names are appended together, so index i means the same record in each
  // list and in the decoded file.
  QDate date;
  bool glonass = false;
  QList<std::shared_ptr<t_eph>> ephs;
  QStringList names;  // file and record number
  QByteArray frames;
};

TEST(Rtcm3EphemerisConvbin, RealRecordsDecodeToTheirValues) {
  const QString convbin = QStandardPaths::findExecutable("convbin");
  if (convbin.isEmpty()) GTEST_SKIP() << "convbin (Debian package rtklib) not installed";
  const QDir dir(QString(VYK_TEST_DATA_DIR) + "/nav/rinex3");
  if (!dir.exists()) GTEST_SKIP() << "no test data in " << dir.path().toStdString();

  // Keyed by date and system, because each convbin run gets a single approximate time, which must
  // suit every message in its input.
  QMap<QPair<QDate, bool>, DayGroup> days;
  int gpsCount = 0, gloCount = 0;
  for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
    double version = 0.0;
    const QList<QStringList> records = navRecords(dir.filePath(name), &version);
    // The small margin keeps 3.04 itself in, whatever the rounding of the parsed decimal.
    if (version > kHighestVersion + 1e-9) continue;
    for (int i = 0; i < records.size(); ++i) {
      const QStringList& rec = records[i];
      std::shared_ptr<t_eph> eph;
      QDateTime utc;
      if (rec[0][0] == 'G' && rec.size() >= 8) {
        auto gps = std::make_shared<GpsEph>();
        // Only the 8 lines of a GPS record are passed on; further lines, such as a trailing blank
        // one, were appended by navRecords.
        gps->read(rec.mid(0, 8));
        utc = dateAndTimeFromGPSweek(gps->gpsWeek, gps->gpsSeconds);
        eph = gps;
        ++gpsCount;
      } else if (rec[0][0] == 'R' && rec.size() >= 4) {
        auto glo = std::make_shared<GloEph>();
        glo->read(rec.mid(0, 4));
        utc = dateAndTimeFromGPSweek(glo->gpsWeek, glo->gpsSeconds - glo->gpsUtc);
        eph = glo;
        ++gloCount;
      } else {
        continue;
      }
      // Room for the longer message, 1019: 61 bytes of data, 3 of frame header and 3 of checksum.
      unsigned char buf[67];
      const int n = eph->RTCM3(buf);
      const bool glonass = rec[0][0] == 'R';
      DayGroup& g = days[qMakePair(utc.date(), glonass)];
      g.date = utc.date();
      g.glonass = glonass;
      g.frames.append(reinterpret_cast<const char*>(buf), n);
      g.ephs.append(eph);
      g.names.append(QString("%1 record %2 (%3)").arg(name).arg(i + 1).arg(eph->prn()));
    }
  }
  // Without these minimums, a directory with few or no usable records would let the test pass
  // almost unchecked.
  ASSERT_GT(gpsCount, 200);
  ASSERT_GT(gloCount, 400);

  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  int compared = 0;
  for (auto it = days.begin(); it != days.end(); ++it) {
    const QString in = tmp.filePath("day.rtcm3"), out = tmp.filePath("day.nav");
    // The file names are reused for each group. Removing the old output keeps a run that writes
    // nothing from being compared with the previous group's records.
    QFile::remove(out);
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(it->frames);
    // Closing flushes the frames to disk before convbin opens the file.
    f.close();
    // convbin places the 10-bit GPS week in 2009-12 to 2029-11 (1024 weeks from there on):
    // earlier GPS days are given as the same day of week 1024 weeks later.
    QDate approx = it->date;
    // For example, 2005-06-15 becomes 2025-01-29, 7168 days later and again a Wednesday.
    if (!it->glonass && approx < QDate(2009, 12, 1)) approx = approx.addDays(1024 * 7);
    QProcess p;
    // -EPHALL makes convbin keep repeated ephemerides too; otherwise the record count and the
    // pairing by index would break.
    p.start(convbin, {"-r", "rtcm3", "-tr", approx.toString("yyyy/MM/dd"), "12:00:00", "-v", "3.04",
                      "-ro", "-EPHALL", "-n", out, in});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);

    double version = 0.0;
    const QList<QStringList> decoded = navRecords(out, &version);
    // Must stop the test on a mismatch, since decoded[i] below relies on equal sizes.
    ASSERT_EQ(decoded.size(), it->ephs.size()) << it->date.toString().toStdString();
    for (int i = 0; i < it->ephs.size(); ++i) {
      if (auto g = std::dynamic_pointer_cast<GpsEph>(it->ephs[i])) {
        GpsEph back;
        back.read(decoded[i]);
        compareGps(*g, back, it->names[i]);
      } else {
        auto r = std::dynamic_pointer_cast<GloEph>(it->ephs[i]);
        GloEph back;
        back.read(decoded[i]);
        compareGlo(*r, back, it->names[i]);
      }
      ++compared;
      // The comparisons use non-fatal checks, so all differing fields of this record are reported
      // before the test ends.
      if (::testing::Test::HasFailure()) return;  // the first broken record tells enough
    }
  }
  EXPECT_EQ(compared, gpsCount + gloCount);
  // Stored as properties in the test's XML report, showing how much data was covered.
  RecordProperty("gps_records", gpsCount);
  RecordProperty("glonass_records", gloCount);
}

}  // namespace
