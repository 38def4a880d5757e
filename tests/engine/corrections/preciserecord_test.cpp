// Satellite lines of the clock and orbit input: identifier and the 14 numbers, read directly for
// plain lines and by a text stream otherwise. Every line gives bit for bit what a text stream
// reading word by word gives.
#include "engine/preciserecord.h"

#include <gtest/gtest.h>

#include <QIODevice>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

namespace {

// The reference: a text stream reads the identifier and then number after number until one
// fails; positions km to m, clocks microseconds to s.
struct Reference {
  QString prn;
  double rec[kPreciseRecordSize] = {};
};

Reference streamReading(const QByteArray& line) {
  Reference r;
  QTextStream in(line, QIODevice::ReadOnly);
  in >> r.prn;
  for (int j = 0; j < kPreciseRecordSize; ++j) {
    double v = 0.0;
    in >> v;
    if (in.status() != QTextStream::Ok) break;
    r.rec[j] = v;
  }
  for (int j : {1, 2, 3, 12, 13, 14}) r.rec[j - 1] *= 1000.0;
  for (int j : {4, 5}) r.rec[j - 1] *= 1e-6;
  return r;
}

void expectSameAsStream(const QByteArray& line) {
  const Reference want = streamReading(line);
  EXPECT_EQ(recordIdentifier(line), want.prn) << line.toStdString();
  const NEWMAT::ColumnVector got = preciseRecord(line);
  ASSERT_EQ(got.Nrows(), kPreciseRecordSize);
  for (int j = 0; j < kPreciseRecordSize; ++j) {
    const double g = got(j + 1);
    EXPECT_EQ(std::memcmp(&g, &want.rec[j], sizeof(double)), 0)
        << "value " << j + 1 << " of \"" << line.toStdString() << "\": " << g << " vs "
        << want.rec[j];
  }
}

TEST(PreciseRecord, PlainLineValuesAndUnits) {
  const QByteArray line =
      "G05 -12345.678901 2.5 -0.001 10.5 0.25 6 7 8 0.120 -0.340 30.0 1.0 2.0 3.0\n";
  EXPECT_EQ(recordIdentifier(line), "G05");
  const NEWMAT::ColumnVector r = preciseRecord(line);
  const double want[] = {-12345678.901, 2500,  -1, 10.5e-6, 0.25e-6, 6,   7, 8,
                         0.12,          -0.34, 30, 1000,    2000,    3000};
  for (int j = 0; j < kPreciseRecordSize; ++j)
    EXPECT_NEAR(r(j + 1), want[j], 1e-9 * std::max(1.0, std::fabs(want[j]))) << j + 1;
  expectSameAsStream(line);
}

TEST(PreciseRecord, OddLinesReadAsATextStreamReadsThem) {
  const char* const lines[] = {
      "",
      "\n",
      "   \t \n",
      "G05",
      "G05\n",
      "G05 1 2 3\n",                                   // fewer numbers: the rest is 0
      "G05 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n",  // more: ignored
      "G05 1 2 x 4 5\n",                               // a word that is no number ends the record
      "G05 1 2 3x 4 5\n",
      "G05 -0 -0.0 0.0 007.50 -000.125 1 1 1 1 1 1 1 1 1\n",
      "G05 1. .5 -.5 +1.5 1e3 1E-3 -2.5e+2 1 1 1 1 1 1 1\n",
      "G05 nan inf -inf NaN INF 1 1 1 1 1 1 1 1 1\n",
      "G05 1,5 2 3\n",
      "G05 1..5 2 3\n",
      "G05 - 2 3\n",
      "G05 -- 2 3\n",
      "G05 1-2 3\n",
      "G05\t1.25\r\n",
      "G05\v1.25\f2.5\r3\n",
      "  R24   1.5    2.5\n",
      "G05 1 2 3 \x01 4\n",
      "G05 1 2\x7f 3\n",
      "G05 1\xa0 2 3\n",
      "G05\xc2\xa0 1 2 3\n",      // no-break space in UTF-8
      "\xef\xbb\xbfG05 1 2 3\n",  // byte order mark
      "G\xe9 1 2 3\n",
      "G05 1e400 2 3\n",
      "G05 1e-400 2 3\n",
      "G05 123456789012345678901234567890123456789 1\n",
      "G05 1234567890123456789012345678901234567890123456789 1\n",
      "G05 0.00000000000000000000000000000000000001 1\n",
      "G05 0.1234567890123456789012345678901234567890123 1\n",
      "G05 99999999999999999999 0.30000000000000000555 1\n",
  };
  for (const char* line : lines) expectSameAsStream(QByteArray(line));
  expectSameAsStream(QByteArray("G05 1 \0 2 3\n", 12));
}

// Plain decimals of every magnitude and number of digits, as orbit engines write them.
TEST(PreciseRecord, RandomPlainLinesBitForBit) {
  std::mt19937_64 gen(20181);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-12, 9), digits(0, 20), spaces(1, 3);
  for (int n = 0; n < 3000; ++n) {
    std::string line = "G" + std::to_string(n % 33);
    for (int j = 0; j < kPreciseRecordSize; ++j) {
      char buf[64];
      std::snprintf(buf, sizeof(buf), "%.*f", digits(gen),
                    mantissa(gen) * std::pow(10.0, exponent(gen)));
      line += std::string(static_cast<size_t>(spaces(gen)), ' ') + buf;
    }
    expectSameAsStream(QByteArray::fromStdString(line + "\n"));
  }
}

// A record is used only when every value is finite and the position and clock fit the SP3
// record's F14.6 fields (km, microseconds).
TEST(PreciseRecordUsable, FiniteAndWithinTheSp3Fields) {
  const char* const base =
      "G05 15000.5 -20000.25 9000 -120.5 0 0.1 0.2 1.5 0.12 -0.34 30 "
      "15001 -20001 9001\n";
  EXPECT_TRUE(preciseRecordUsable(preciseRecord(base)));
  struct Case {
    int index;  // value replaced, 1 to 14
    const char* text;
    bool usable;
  } cases[] = {
      {1, "nan", false},
      {2, "inf", false},
      {3, "-inf", false},
      {1, "1e308", false},  // km: infinite in m
      {5, "nan", false},    // read, used by nothing: still refused
      {6, "nan", false},
      {9, "inf", false},
      {11, "nan", false},  // time step
      {12, "nan", false},
      {14, "-inf", false},
      {1, "999999.999999", true},
      {2, "-999999.999999", true},
      {3, "1000000", false},
      {3, "-1000000.5", false},
      {4, "999999.999999", true},  // microseconds
      {4, "-999999.999999", true},
      {4, "1000000", false},
      {4, "-1e7", false},
      {12, "1e7", true},  // not written to the files
      {11, "0", true},
  };
  for (const Case& c : cases) {
    std::string line;
    std::istringstream in(base);
    std::string word;
    for (int j = 0; in >> word; ++j) line += (j == c.index ? std::string(c.text) : word) + " ";
    EXPECT_EQ(preciseRecordUsable(preciseRecord(QByteArray::fromStdString(line))), c.usable)
        << line;
  }
  EXPECT_FALSE(preciseRecordUsable(NEWMAT::ColumnVector(3)));
}

}  // namespace
