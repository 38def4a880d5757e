// Broadcast orbits against precise orbits of the same day (2009-04-01, ESOC final orbits).
// Broadcast orbits refer to other points than the precise centre-of-mass orbits and are less
// exact: metres for GPS, tens of metres for GLONASS; a sign or frame error shows as kilometres.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "tests/ephemeris/ephtestutil.h"
#include "time/vykutils.h"

using NEWMAT::ColumnVector;

namespace {

// The build must define VYK_TEST_DATA_DIR as a string; the data files are looked up below it.
const QString kDataDir = QString(VYK_TEST_DATA_DIR);
constexpr double kGpsValidity = 7200.0;  // s around TOE
constexpr double kGloValidity = 900.0;   // s around the epoch
constexpr double kGpsLimit = 6.0;        // m
constexpr double kGloLimit = 30.0;       // m

struct Position {
  double x, y, z;  // m
};

// Precise positions by satellite and GPS time (seconds counted from the week of the file).
struct PreciseOrbits {
  // The week of the first epoch. Later epochs keep counting from it, so their seconds can pass
  // 604800.
  int week = 0;
  QMap<QString, QMap<double, Position>> sats;
};

// Fills an empty PreciseOrbits and returns false if the file cannot be opened or holds no usable
// position. Epoch lines set the time for the position lines that follow, so the order of the lines
// matters.
bool readSp3(const QString& path, PreciseOrbits* orbits) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  double t = 0.0;
  bool haveEpoch = false;
  while (!file.atEnd()) {
    const QString line = QString::fromLatin1(file.readLine());
    if (line.startsWith("* ")) {
      QString text = line.mid(1);
      // The stream needs a modifiable string to work on, hence the copy of the line without its
      // leading star.
      QTextStream s(&text, QIODevice::ReadOnly);
      int year, month, day, hour, minute;
      double second;
      s >> year >> month >> day >> hour >> minute >> second;
      int week;
      double sec;
      GPSweekFromYMDhms(year, month, day, hour, minute, second, week, sec);
      if (!haveEpoch) orbits->week = week;
      // An epoch at second 0 of the following week becomes 604800, so times stay in sequence
      // across the week change.
      t = sec + (week - orbits->week) * 604800.0;
      haveEpoch = true;
    } else if (haveEpoch && line.startsWith("P")) {
      // Skips the P and the three-character satellite identifier, which serves as the map key
      // below.
      QString text = line.mid(4);
      QTextStream s(&text, QIODevice::ReadOnly);
      Position p;
      s >> p.x >> p.y >> p.z;
      if (p.x == 0.0 && p.y == 0.0 && p.z == 0.0) continue;  // no position
      // SP3 positions are in kilometres; the ephemeris classes return metres.
      orbits->sats[line.mid(1, 3)][t] = {p.x * 1000.0, p.y * 1000.0, p.z * 1000.0};
    }
  }
  return !orbits->sats.isEmpty();
}

// Records after the header; each starts with a line that does not begin with a blank.
QList<QStringList> navRecords(const QString& path, int linesPerRecord) {
  QList<QStringList> records;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return records;
  bool header = true;
  QStringList current;
  while (!file.atEnd()) {
    const QString line = QString::fromLatin1(file.readLine());
    if (header) {
      // RINEX header labels start at column 61, which is index 60.
      header = !line.mid(60).startsWith("END OF HEADER");
      continue;
    }
    current.append(line);
    // Records are cut by line count alone, so linesPerRecord must fit the file: one line too many
    // or too few shifts all records after it. An incomplete record at the end is dropped.
    if (current.size() == linesPerRecord) {
      records.append(current);
      current.clear();
    }
  }
  return records;
}

// A RINEX 2 GPS record's first line starts with the number alone: the reader takes the system
// letter and a two-digit number.
QStringList asRinex3(QStringList record) {
  const int prn = record[0].left(2).trimmed().toInt();
  // A first line starting with " 5" now starts with "G05"; the rest, including the two-digit year,
  // is kept.
  record[0] = QString("G%1").arg(prn, 2, 10, QChar('0')) + record[0].mid(2);
  return record;
}

// Works on its own copy because it sorts. An even count averages the middle pair, so 1, 2, 3, 4
// gives 2.5; an empty list gives 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Compares the three coordinates in metres; the clock in xc(4) plays no part.
double distance(const ColumnVector& xc, const Position& p) {
  return std::sqrt(std::pow(xc(1) - p.x, 2) + std::pow(xc(2) - p.y, 2) + std::pow(xc(3) - p.z, 2));
}

class BroadcastVersusPrecise : public ::testing::Test {
 protected:
  // Missing orbit data skips the tests instead of failing them, and a skip here keeps the test
  // body from running.
  void SetUp() override {
    if (!readSp3(kDataDir + "/sp3/esa15253.sp3", &precise)) {
      GTEST_SKIP() << "precise orbits sp3/esa15253.sp3 not found in " << kDataDir.toStdString();
    }
  }
  PreciseOrbits precise;
};

TEST_F(BroadcastVersusPrecise, Gps) {
  const QList<QStringList> records = navRecords(kDataDir + "/nav/rinex2/brdc0910.09n", 8);
  if (records.isEmpty()) GTEST_SKIP() << "nav/rinex2/brdc0910.09n not found";
  double worst = 0.0;
  QString worstAt;
  int compared = 0;
  std::vector<double> distances;
  for (const QStringList& record : records) {
    GpsEph eph;
    eph.read(asRinex3(record));
    const auto sat = precise.sats.find(eph.prn());
    if (sat == precise.sats.end()) continue;
    // Puts TOE on the time scale of the precise orbits: a record of the week after precise.week
    // gets 604800 s added.
    const double toe = eph.TOE + (eph.gpsWeek - precise.week) * 604800.0;
    for (auto it = sat->begin(); it != sat->end(); ++it) {
      if (std::fabs(it.key() - toe) > kGpsValidity) continue;
      ColumnVector xc(4), vv(3);
      // The week stays that of the file even when the key has passed 604800, because the keys are
      // counted from that week.
      eph.position(precise.week, it.key(), xc, vv);
      const double d = distance(xc, it.value());
      distances.push_back(d);
      if (d > worst) {
        worst = d;
        worstAt = QString("%1 at %2 s").arg(eph.prn()).arg(it.key());
      }
      ++compared;
    }
  }
  // Without this check, a run in which no satellite or time matched would leave worst at 0 and
  // pass.
  EXPECT_GT(compared, 1000);
  EXPECT_LE(worst, kGpsLimit) << worstAt.toStdString();
  // The figures go into the test report, so a slow loss of accuracy can be seen while the limit
  // still holds.
  RecordProperty("worst_m", QString::number(worst, 'f', 2).toStdString());
  RecordProperty("median_m", QString::number(median(distances), 'f', 2).toStdString());
  RecordProperty("compared", compared);
}

TEST_F(BroadcastVersusPrecise, Glonass) {
  const QList<QStringList> records =
      navRecords(kDataDir + "/derived/rtklib-convbin/brdc0910_R_rtklib.rnx", 4);
  if (records.isEmpty()) GTEST_SKIP() << "derived/rtklib-convbin/brdc0910_R_rtklib.rnx not found";
  double worst = 0.0;
  QString worstAt;
  int compared = 0;
  std::vector<double> distances;
  for (const QStringList& record : records) {
    GloEph eph;
    // This file already has the RINEX 3 form, so the record goes to the reader unchanged.
    eph.read(record);
    const auto sat = precise.sats.find(eph.prn());
    if (sat == precise.sats.end()) continue;
    const double epoch = eph.gpsSeconds + (eph.gpsWeek - precise.week) * 604800.0;
    for (auto it = sat->begin(); it != sat->end(); ++it) {
      // GLONASS broadcasts a state vector every half hour, so 900 s to either side reaches halfway
      // to the neighbouring records.
      if (std::fabs(it.key() - epoch) > kGloValidity) continue;
      ColumnVector xc(4), vv(3);
      eph.position(precise.week, it.key(), xc, vv);
      const double d = distance(xc, it.value());
      distances.push_back(d);
      if (d > worst) {
        worst = d;
        worstAt = QString("%1 at %2 s").arg(eph.prn()).arg(it.key());
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 1000);
  EXPECT_LE(worst, kGloLimit) << worstAt.toStdString();
  RecordProperty("worst_m", QString::number(worst, 'f', 2).toStdString());
  RecordProperty("median_m", QString::number(median(distances), 'f', 2).toStdString());
  RecordProperty("compared", compared);
}

}  // namespace
