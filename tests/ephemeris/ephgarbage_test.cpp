// Any value in any field of a record: reading, orbit, issue of data and encoding stay defined
// (run under the sanitizers).
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "tests/ephemeris/ephtestutil.h"

using NEWMAT::ColumnVector;

namespace {

// Puts values such as nan, inf, an overflowing exponent or nothing in place of one word at a time
// of a GPS and a GLONASS example record, and reads the result. The record then goes to exercise(),
// which computes positions near and far from the epoch, takes the IOD and encodes the message.
// Apart from a positive frame size and the GLONASS IOD range no result is compared; the sanitizers
// judge the rest.
const QStringList kGps = recordLines(kExampleG01Lines);
const QStringList kGlo = recordLines(kExampleR01Lines);

const char* const kTokens[] = {"nan",    "-nan",   "inf",        "-inf",        "1e308",
                               "-1e308", "1e-320", "4294967296", "-2147483649", "x",
                               "",       "1D999",  "0"};

// The record with its n-th white-space separated word replaced by token.
QStringList replaced(const QStringList& record, int line, int word, const QString& token) {
  QStringList out = record;
  QStringList words = QString(record[line]).simplified().split(' ');
  if (word >= words.size()) return out;
  words[word] = token;
  // The first line starts with the satellite identifier and so gets no indent. Fields that touch,
  // like 0.56E+02-0.78E+01, are one word here and are replaced together.
  out[line] = (line == 0 ? "" : "    ") + words.join(' ') + "\n";
  return out;
}

void exercise(t_eph& eph, int week, double sec) {
  ColumnVector xc(4), vv(3);
  for (double dt : {0.0, 30.0, -60.0, 600.0}) eph.position(week, sec + dt, xc, vv);
  eph.position(week + 1, sec - 604800.0 + 60.0, xc, vv);
  // This is about 6e10 s before the record's week.
  eph.position(week - 100000, sec, xc, vv);
  (void)eph.IOD();
  unsigned char buf[67];
  EXPECT_GT(eph.RTCM3(buf), 0);
}

TEST(EphemerisGarbage, EveryFieldOfAGpsRecord) {
  for (int line = 0; line < kGps.size(); ++line) {
    const int words = QString(kGps[line]).simplified().split(' ').size();
    for (int word = 0; word < words; ++word) {
      for (const char* token : kTokens) {
        GpsEph eph;
        eph.read(replaced(kGps, line, word, token));
        exercise(eph, eph.gpsWeek, eph.gpsSeconds);
      }
    }
  }
}

TEST(EphemerisGarbage, EveryFieldOfAGlonassRecord) {
  for (int line = 0; line < kGlo.size(); ++line) {
    const int words = QString(kGlo[line]).simplified().split(' ').size();
    for (int word = 0; word < words; ++word) {
      for (const char* token : kTokens) {
        GloEph eph;
        eph.read(replaced(kGlo, line, word, token));
        exercise(eph, eph.gpsWeek, eph.gpsSeconds);
        EXPECT_GE(eph.IOD(), 0);
        EXPECT_LE(eph.IOD(), 95);
      }
    }
  }
}

}  // namespace
