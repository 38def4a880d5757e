// Any value in any field of a record: reading, orbit, issue of data and encoding stay defined
// (run under the sanitizers).
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "tests/ephemeris/ephtestutil.h"

using NEWMAT::ColumnVector;

namespace {

const QStringList kGps = {
    "G01 2006 10 01 00 00 00 0.798045657575E-04 0.227373675443E-11 0.000000000000E+00\n",
    "     0.560000000000E+02-0.787500000000E+01 0.375658504827E-08 0.265129935612E+01\n",
    "    -0.411644577980E-06 0.640150101390E-02 0.381097197533E-05 0.515371852875E+04\n",
    "     0.000000000000E+00 0.782310962677E-07 0.188667086536E+00-0.391155481338E-07\n",
    "     0.989010441512E+00 0.320093750000E+03-0.178449589759E+01-0.775925177541E-08\n",
    "     0.828605943335E-10 0.000000000000E+00 0.139500000000E+04 0.000000000000E+00\n",
    "     0.200000000000E+01 0.000000000000E+00-0.325962901115E-08 0.560000000000E+02\n",
    "    -0.600000000000E+02 0.400000000000E+01\n"};

const QStringList kGlo = {
    "R01 2006 10 01 00 15 00-0.137668102980E-04-0.454747350886E-11 0.900000000000E+02\n",
    "     0.157594921875E+05-0.145566368103E+01 0.000000000000E+00 0.000000000000E+00\n",
    "    -0.813711474609E+04 0.205006790161E+01 0.931322574615E-09 0.700000000000E+01\n",
    "     0.183413398438E+05 0.215388488770E+01-0.186264514923E-08 0.100000000000E+01\n"};

// Not-a-number, infinities, the edges of the double range, 2^32, one below the smallest 32-bit
// int, text that is no number, an empty word, and a D exponent too large for a double.
const char* const kTokens[] = {"nan",    "-nan",   "inf",        "-inf",        "1e308",
                               "-1e308", "1e-320", "4294967296", "-2147483649", "x",
                               "",       "1D999",  "0"};

// The record with its n-th white-space separated word replaced by token.
QStringList replaced(const QStringList& record, int line, int word, const QString& token) {
  QStringList out = record;
  // Splits at white space only. A value with a minus sign can stand directly after the one before
  // it, and then both are one word and are replaced together.
  QStringList words = QString(record[line]).simplified().split(' ');
  if (word >= words.size()) return out;
  words[word] = token;
  // The words are joined with single blanks, so the values after the token also move to other
  // columns. Continuation lines get their leading blanks back.
  out[line] = (line == 0 ? "" : "    ") + words.join(' ') + "\n";
  return out;
}

// The week and second come from the record just read, so they may be garbage themselves. Results
// are not compared; the calls only have to be defined.
void exercise(t_eph& eph, int week, double sec) {
  ColumnVector xc(4), vv(3);
  for (double dt : {0.0, 30.0, -60.0, 600.0}) eph.position(week, sec + dt, xc, vv);
  // The same moment as sec + 60, expressed in the following week.
  eph.position(week + 1, sec - 604800.0 + 60.0, xc, vv);
  eph.position(week - 100000, sec, xc, vv);
  (void)eph.IOD();
  // Exactly the length of a GPS frame, so a longer write is caught by the sanitizers.
  unsigned char buf[67];
  EXPECT_GT(eph.RTCM3(buf), 0);
}

TEST(EphemerisGarbage, EveryFieldOfAGpsRecord) {
  for (int line = 0; line < kGps.size(); ++line) {
    const int words = QString(kGps[line]).simplified().split(' ').size();
    for (int word = 0; word < words; ++word) {
      for (const char* token : kTokens) {
        // A new object for each token, so values left by one garbage record can't hide the effect
        // of the next.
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
        // The issue of data counts quarter hours of a day, 0 to 95, and must stay in that range
        // even for a garbage epoch.
        EXPECT_GE(eph.IOD(), 0);
        EXPECT_LE(eph.IOD(), 95);
      }
    }
  }
}

}  // namespace
