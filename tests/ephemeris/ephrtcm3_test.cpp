// Messages 1019 and 1020: frames byte for byte and the field coding rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/ephemeris/ephtestutil.h"

namespace {

// Message 1019 fields in order.
enum GpsField {
  kGNumber,
  kGSat,
  kGWeek,
  kGUra,
  kGCodes,
  kGIdot,
  kGIode,
  kGToc,
  kGAf2,
  kGAf1,
  kGAf0,
  kGIodc,
  kGCrs,
  kGDeltaN,
  kGM0,
  kGCuc,
  kGEcc,
  kGCus,
  kGSqrtA,
  kGToe,
  kGCic,
  kGOmega0,
  kGCis,
  kGI0,
  kGCrc,
  kGOmega,
  kGOmegaDot,
  kGTgd,
  kGHealth,
  kGL2P,
  kGFit,
  // Equals the number of entries in kGpsWidths, so a field added to one must be added to the other
  // at the same place.
  kGFieldCount
};
// Widths in bits, indexed by GpsField. They add up to 488 bits, the 61 body bytes of the frame.
const std::vector<int> kGpsWidths = {12, 6,  10, 4,  2,  14, 8,  16, 8,  16, 22, 10, 16, 16, 32, 16,
                                     32, 16, 32, 16, 16, 32, 16, 32, 16, 32, 24, 8,  6,  1,  1};

// Message 1020 fields in order; sign-magnitude values split into sign and magnitude.
enum GloField {
  kRNumber,
  kRSat,
  kRFreq,
  kRAlmHealth,
  kRAlmAvail,
  kRP1,
  kRTkH,
  kRTkM,
  kRTk30,
  kRBn,
  kRP2,
  kRTb,
  // From here on, a signed value takes two entries: one bit for the sign, then the magnitude.
  kRXVelS,
  kRXVelM,
  kRXPosS,
  kRXPosM,
  kRXAccS,
  kRXAccM,
  kRYVelS,
  kRYVelM,
  kRYPosS,
  kRYPosM,
  kRYAccS,
  kRYAccM,
  kRZVelS,
  kRZVelM,
  kRZPosS,
  kRZPosM,
  kRZAccS,
  kRZAccM,
  kRP3,
  kRGammaS,
  kRGammaM,
  kRP,
  kRLn3,
  kRTauS,
  kRTauM,
  kRDeltaTau,
  kREn,
  kRP4,
  kRFt,
  kRNt,
  kRM,
  kRAvail,
  kRNa,
  kRTauC,
  kRN4,
  kRTauGps,
  kRLn5,
  // Seven filler bits bring the 353 bits before them to 360, a whole number of bytes.
  kRReserved,
  kRFieldCount
};
// Indexed by GloField; the sum of 360 bits gives the 45 body bytes of the frame.
const std::vector<int> kGloWidths = {12, 6, 5,  1, 1,  2, 5, 6,  1,  1, 1,  7,  1, 23, 1, 26, 1,
                                     4,  1, 23, 1, 26, 1, 4, 1,  23, 1, 26, 1,  4, 1,  1, 10, 2,
                                     1,  1, 21, 5, 5,  1, 4, 11, 2,  1, 11, 32, 5, 22, 1, 7};

// The GPS example ephemeris: G05, week 1500, every value not named is 0.
GpsEph gpsExample() {
  GpsEph eph;
  eph.satellite = "G05";
  eph.gpsWeek = 1500;
  eph.gpsSeconds = 345600;
  eph.TOC = 345600;
  eph.TOE = 345600;
  eph.IODE = 77;
  // 333 is 256 + 77, so the low eight bits of IODC match IODE, as in a real GPS message.
  eph.IODC = 333;
  eph.URA = 2.0;
  eph.codesOnL2 = 1;
  eph.sqrtA = 5153.6;
  eph.e = 0.0123;
  eph.M0 = -1.0;
  eph.af0 = -1.0e-4;
  return eph;
}

// The GLONASS example ephemeris: R07, every value not named is 0.
GloEph gloExample() {
  GloEph eph;
  eph.satellite = "R07";
  eph.frequencyNumber = -3;
  eph.tk = 18870;
  // 05:15:00 GPS time of day. Less the 15 s of gpsUtc and plus 3 h for Moscow time this is 29685
  // s, which lies in quarter hour 32.
  eph.stateTime = 364500;
  eph.gpsUtc = 15;
  eph.age = 3;
  eph.xPos = 1.0;
  eph.xVel = -0.001;
  eph.tauN = -1.0e-5;
  eph.gammaN = 1.8e-12;
  return eph;
}

std::vector<uint64_t> gpsFields(GpsEph& eph) {
  unsigned char buf[80] = {};
  // The frame is 61 body bytes plus 3 header and 3 CRC bytes; the CRC helper is given the body
  // length.
  EXPECT_EQ(eph.RTCM3(buf), 67);
  EXPECT_TRUE(Rtcm3CrcMatches(buf, 61));
  std::vector<uint64_t> f = bodyFields(buf, kGpsWidths);
  EXPECT_EQ(f.size(), static_cast<size_t>(kGFieldCount));
  // The expectations above do not stop the function, so the resize keeps the callers' indexing
  // within bounds even after a failed split.
  f.resize(kGFieldCount);
  return f;
}

std::vector<uint64_t> gloFields(GloEph& eph) {
  unsigned char buf[80] = {};
  // 45 body bytes plus the same 6 bytes of framing.
  EXPECT_EQ(eph.RTCM3(buf), 51);
  EXPECT_TRUE(Rtcm3CrcMatches(buf, 45));
  std::vector<uint64_t> f = bodyFields(buf, kGloWidths);
  EXPECT_EQ(f.size(), static_cast<size_t>(kRFieldCount));
  f.resize(kRFieldCount);
  return f;
}

TEST(Rtcm1019, GpsExampleFrameByteForByte) {
  GpsEph eph = gpsExample();
  unsigned char buf[80];
  // The pattern reveals a write past the end of the frame, which the loop after the comparison
  // looks for.
  memset(buf, 0xAA, sizeof buf);
  ASSERT_EQ(eph.RTCM3(buf), 67);
  // The text starts with the preamble d3 and the body length 003d, which is 61, and ends with the
  // three CRC bytes.
  EXPECT_EQ(toHex(buf, 67),
            "d3003d3fb15dc040004d5460000000f2e4914d00000000d7419f240000064c2f830000a10ccccd5460"
            "0000000000000000000000000000000000000000000000063eeb");
  for (int i = 67; i < 80; ++i) EXPECT_EQ(buf[i], 0xAA) << "byte " << i << " written";

  const std::vector<uint64_t> f = bodyFields(buf, kGpsWidths);
  ASSERT_EQ(f.size(), static_cast<size_t>(kGFieldCount));
  EXPECT_EQ(f[kGNumber], 1019u);
  EXPECT_EQ(f[kGSat], 5u);
  // Ten bits hold the week modulo 1024: 1500 - 1024 = 476.
  EXPECT_EQ(f[kGWeek], 476u);
  EXPECT_EQ(f[kGUra], 0u);
  EXPECT_EQ(f[kGCodes], 1u);
  EXPECT_EQ(f[kGIode], 77u);
  EXPECT_EQ(f[kGToc], 21600u);
  // The unit is 2^-31 s: -1.0e-4 gives -214748.4, rounded to -214748. The mask keeps the 22 bits
  // of its two's complement form.
  EXPECT_EQ(f[kGAf0], static_cast<uint64_t>(-214748) & 0x3FFFFF);
  EXPECT_EQ(f[kGIodc], 333u);
  // Angles are sent in semicircles: -1 rad / pi * 2^31 rounds to -683565276.
  EXPECT_EQ(f[kGM0], static_cast<uint64_t>(-683565276) & 0xFFFFFFFF);
  EXPECT_EQ(f[kGEcc], 105656195u);
  // 5153.6 * 2^19 is 2701970636.8. The rounded value is above 2^31, so it fits the field only as
  // an unsigned number.
  EXPECT_EQ(f[kGSqrtA], 2701970637u);
  EXPECT_EQ(f[kGToe], 21600u);
}

TEST(Rtcm1020, GlonassExampleFrameByteForByte) {
  GloEph eph = gloExample();
  unsigned char buf[80];
  memset(buf, 0xAA, sizeof buf);
  ASSERT_EQ(eph.RTCM3(buf), 51);
  EXPECT_EQ(toHex(buf, 51),
            "d3002d3fc1c8083a208004190001000000000000000000000000000000000021014f88060000000000"
            "0000000000000014caf8");
  for (int i = 51; i < 80; ++i) EXPECT_EQ(buf[i], 0xAA) << "byte " << i << " written";

  const std::vector<uint64_t> f = bodyFields(buf, kGloWidths);
  ASSERT_EQ(f.size(), static_cast<size_t>(kRFieldCount));
  EXPECT_EQ(f[kRNumber], 1020u);
  EXPECT_EQ(f[kRSat], 7u);
  // Channels are sent with 7 added, so -3 becomes 4.
  EXPECT_EQ(f[kRFreq], 4u);
  // The tk of 18870 s is 05:14:30 UTC; three hours more give 08:14:30 Moscow time, split into
  // hours, minutes and a flag for the half minute.
  EXPECT_EQ(f[kRTkH], 8u);
  EXPECT_EQ(f[kRTkM], 14u);
  EXPECT_EQ(f[kRTk30], 1u);
  EXPECT_EQ(f[kRTb], 32u);
  EXPECT_EQ(f[kRXVelS], 1u);
  // 0.001 km/s in units of 2^-20 km/s is 1048.6, rounded to 1049, with the minus in the sign bit
  // before it. The position of 1 km is 2048 units of 2^-11 km.
  EXPECT_EQ(f[kRXVelM], 1049u);
  EXPECT_EQ(f[kRXPosS], 0u);
  EXPECT_EQ(f[kRXPosM], 2048u);
  EXPECT_EQ(f[kRGammaS], 0u);
  EXPECT_EQ(f[kRGammaM], 2u);
  EXPECT_EQ(f[kRTauS], 1u);
  // 1.0e-5 s in units of 2^-30 s is 10737.4, rounded to 10737.
  EXPECT_EQ(f[kRTauM], 10737u);
  EXPECT_EQ(f[kREn], 3u);
}

TEST(Rtcm1019, UraIndexBounds) {
  const struct {
    double ura;
    uint64_t index;
  } cases[] = {{2.4, 0},   {2.41, 1},  {4.85, 2}, {4.9, 3}, {1536, 12}, {3072, 13},
               {6144, 14}, {6145, 15}, {1e9, 15}, {0, 0},   {-5, 0},    {3.4, 1},
               {6.85, 3},  {13.65, 5}, {24, 6},   {24.1, 7}};
  for (const auto& c : cases) {
    GpsEph eph = gpsExample();
    eph.URA = c.ura;
    // An index covers the values up to and including its bound: 2.4 gives 0 and 2.41 gives 1.
    // Values above 6144 share index 15, and zero or negative ones give 0.
    EXPECT_EQ(gpsFields(eph)[kGUra], c.index) << "URA " << c.ura;
  }
}

TEST(Rtcm1019, TimesTruncateTo16SecondUnitsWhileIssuesRound) {
  const struct {
    double toc, toe, iode;
    uint64_t tocField, toeField, iodeField;
  } cases[] = {
      {345615.9, 345600, 77.5, 21600, 21600, 78},
      {345631, 345631, 77.4, 21601, 21601, 77},
      {0, 604799.9, 0.5, 0, 37799, 1},
  };
  for (const auto& c : cases) {
    GpsEph eph = gpsExample();
    eph.TOC = c.toc;
    eph.TOE = c.toe;
    eph.IODE = c.iode;
    const std::vector<uint64_t> f = gpsFields(eph);
    // 345631 / 16 is 21601.9 and gives 21601. Rounding would also turn 604799.9 into 37800 units,
    // a full week, while the last unit inside the week is 37799.
    EXPECT_EQ(f[kGToc], c.tocField) << "TOC " << c.toc;
    EXPECT_EQ(f[kGToe], c.toeField) << "TOE " << c.toe;
    EXPECT_EQ(f[kGIode], c.iodeField) << "IODE " << c.iode;
  }
}

TEST(Rtcm1019, WeekModulo1024) {
  const struct {
    int week;
    uint64_t field;
  } cases[] = {{1500, 476}, {1024, 0}, {2048, 0}, {1023, 1023}, {2100, 52}};
  for (const auto& c : cases) {
    GpsEph eph = gpsExample();
    eph.gpsWeek = c.week;
    EXPECT_EQ(gpsFields(eph)[kGWeek], c.field) << "week " << c.week;
  }
}

TEST(Rtcm3Ephemeris, SatelliteNumbers) {
  const struct {
    const char* id;
    uint64_t number;
  } cases[] = {{"G05", 5}, {"R24", 24}, {"G123", 59}, {"G", 0}, {"", 0}, {"Gxx", 0}, {"G-5", 59}};
  for (const auto& c : cases) {
    GpsEph gps = gpsExample();
    gps.satellite = c.id;
    // The number after the first character is reduced to the six bits of the field: 123 - 64 = 59,
    // and -5 + 64 is 59 as well. Text without a number gives 0. The system letter has no effect,
    // so the same identifiers serve both messages.
    EXPECT_EQ(gpsFields(gps)[kGSat], c.number) << c.id;
    GloEph glo = gloExample();
    glo.satellite = c.id;
    EXPECT_EQ(gloFields(glo)[kRSat], c.number) << c.id;
  }
}

TEST(Rtcm1019, UnsignedFieldsAbove2Pow31StayWhole) {
  GpsEph eph = gpsExample();
  eph.e = 0.5;  // 2^32 units: held at the all-ones field
  std::vector<uint64_t> f = gpsFields(eph);
  EXPECT_EQ(f[kGSqrtA], 2701970637u);
  // Letting 2^32 wrap around would send 0, a circular orbit.
  EXPECT_EQ(f[kGEcc], 4294967295u);
  eph.e = 4294967294.6 / 8589934592.0;  // rounds up to 2^32 - 1 units
  EXPECT_EQ(gpsFields(eph)[kGEcc], 4294967295u);
  // 8589934592 is 2^33, the number of units per 1.0 of eccentricity, so the numerator is the field
  // value before rounding.
  eph.e = 4294967294.4 / 8589934592.0;
  EXPECT_EQ(gpsFields(eph)[kGEcc], 4294967294u);
}

TEST(Rtcm1019, TwosComplementRoundsHalvesAwayFromZero) {
  const double unit = 1.0 / 32.0;  // 2^-5 m
  const struct {
    double crs;
    uint64_t field;
  } cases[] = {{2.5 * unit, 3},         {-2.5 * unit, 0xFFFD}, {-0.4 * unit, 0},
               {0.5 * unit, 1},         {-0.5 * unit, 0xFFFF}, {32767 * unit, 0x7FFF},
               {-32768 * unit, 0x8000}, {65537 * unit, 1}};
  for (const auto& c : cases) {
    GpsEph eph = gpsExample();
    eph.Crs = c.crs;
    // The unit is a power of two, so the halves are exact and test the rounding itself: -2.5
    // becomes -3, which is 0xFFFD. Unlike the eccentricity, this field is not held at its limit:
    // 65537 units keep their low 16 bits and give 1.
    EXPECT_EQ(gpsFields(eph)[kGCrs], c.field) << "Crs " << c.crs;
  }
}

TEST(Rtcm1019, HealthAndFlags) {
  GpsEph eph = gpsExample();
  eph.health = 63;
  eph.L2PDataFlag = 1;
  eph.codesOnL2 = 3;
  const std::vector<uint64_t> f = gpsFields(eph);
  EXPECT_EQ(f[kGHealth], 63u);
  EXPECT_EQ(f[kGL2P], 1u);
  EXPECT_EQ(f[kGCodes], 3u);
  // The bits just before it are all ones here, so a field that spilled over its width would show
  // up.
  EXPECT_EQ(f[kGFit], 0u);
}

TEST(Rtcm1020, SignMagnitude) {
  const double unit = 1.0 / 1048576.0;  // 2^-20 km/s
  const struct {
    double vel;
    uint64_t sign, magnitude;
  } cases[] = {
      {-1e-12, 0, 0},
      {-0.6 * unit, 1, 1},
      {0.5 * unit, 0, 1},
      {-0.4 * unit, 0, 0},
      {(8388608.0 + 5.0) * unit, 0, 5},  // 2^23 + 5: the high bit is lost, the sign stays
      {-(8388608.0 + 5.0) * unit, 1, 5},
      {-3.2, 1, 3355443},
  };
  for (const auto& c : cases) {
    GloEph eph = gloExample();
    eph.yVel = c.vel;
    // The sign follows the rounded value: -0.4 units becomes 0 with sign 0, so no negative zero is
    // sent, while -0.6 units gives sign 1 and magnitude 1.
    const std::vector<uint64_t> f = gloFields(eph);
    EXPECT_EQ(f[kRYVelS], c.sign) << "yVel " << c.vel;
    EXPECT_EQ(f[kRYVelM], c.magnitude) << "yVel " << c.vel;

    // The same values go through a second axis, starting from a fresh example because the first
    // one already has its yVel changed.
    GloEph x = gloExample();
    x.xVel = c.vel;
    const std::vector<uint64_t> fx = gloFields(x);
    EXPECT_EQ(fx[kRXVelS], c.sign) << "xVel " << c.vel;
    EXPECT_EQ(fx[kRXVelM], c.magnitude) << "xVel " << c.vel;
  }
}

TEST(Rtcm1020, FrameTimeOfDay) {
  const struct {
    double tk;
    uint64_t hours, minutes, flag;
  } cases[] = {
      {18870, 8, 14, 1},     // 05:14:30 UTC
      {81000, 1, 30, 0},     // 22:30:00 UTC
      {75570, 23, 59, 1},    // 20:59:30 UTC
      {75569.9, 23, 59, 0},  // whole seconds: 20:59:29
      {165600, 1, 0, 0},     // seconds of a UTC week (Monday 22:00:00) reduce to the day
  };
  for (const auto& c : cases) {
    GloEph eph = gloExample();
    eph.tk = c.tk;
    // 81000 s plus 3 h is 91800 s, which passes midnight and leaves 01:30:00. For 75569.9 the
    // fraction is dropped first; rounding it up would set the half-minute flag.
    const std::vector<uint64_t> f = gloFields(eph);
    EXPECT_EQ(f[kRTkH], c.hours) << "tk " << c.tk;
    EXPECT_EQ(f[kRTkM], c.minutes) << "tk " << c.tk;
    EXPECT_EQ(f[kRTk30], c.flag) << "tk " << c.tk;
  }
}

TEST(Rtcm1020, EphemerisEpochQuarterHour) {
  const struct {
    double stateTime, gpsUtc;
    uint64_t tb;
  } cases[] = {{364500, 15, 32}, {421155, 15, 95}, {421215, 15, 0}, {421214.9, 15, 95}};
  for (const auto& c : cases) {
    GloEph eph = gloExample();
    eph.stateTime = c.stateTime;
    eph.gpsUtc = c.gpsUtc;
    // 421215 s is 75615 s into its day; less 15 s and plus 3 h that is exactly 86400 s, so the
    // quarter hours start again at 0. A tenth of a second earlier still belongs to quarter hour
    // 95.
    EXPECT_EQ(gloFields(eph)[kRTb], c.tb) << "stateTime " << c.stateTime;
  }
}

TEST(Rtcm1020, FrequencyChannelAndHealth) {
  const struct {
    double frequency, health;
    uint64_t field, bn;
  } cases[] = {{-7, 0, 0, 0}, {-3, 1, 4, 1}, {6, 2, 13, 0}, {24, 3, 31, 1}};
  for (const auto& c : cases) {
    GloEph eph = gloExample();
    eph.frequencyNumber = c.frequency;
    eph.health = c.health;
    const std::vector<uint64_t> f = gloFields(eph);
    EXPECT_EQ(f[kRFreq], c.field) << "frequency " << c.frequency;
    // The field has one bit and takes the lowest bit of the health value: 2 gives 0 and 3 gives 1.
    EXPECT_EQ(f[kRBn], c.bn) << "health " << c.health;
  }
}

// Values a record can carry (text such as nan, inf or 1e300) give defined fields.
TEST(Rtcm3Ephemeris, NonFiniteAndHugeValuesGiveDefinedFields) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double value;
    uint64_t unsignedField;  // 32-bit unsigned (square root of A): low bits of +-(2^32 - 1)
    uint64_t magnitude;      // 26-bit magnitude (GLONASS x position)
  } cases[] = {{nan, 0, 0},
               {inf, 4294967295u, 0x3FFFFFF},
               {-inf, 1, 0x3FFFFFF},
               {1e300, 4294967295u, 0x3FFFFFF},
               {-1e300, 1, 0x3FFFFFF}};
  for (const auto& c : cases) {
    GpsEph gps = gpsExample();
    gps.sqrtA = c.value;
    gps.TOC = c.value;
    gps.TOE = c.value;
    gps.URA = c.value;
    gps.M0 = c.value;
    gps.IODE = c.value;
    // The other fields set above are not compared; gpsFields() still requires a full-length frame
    // with a matching CRC. Negative values are held at -(2^32 - 1), whose low 32 bits are 1.
    EXPECT_EQ(gpsFields(gps)[kGSqrtA], c.unsignedField) << c.value;

    GloEph glo = gloExample();
    glo.xPos = c.value;
    glo.tk = c.value;
    glo.stateTime = c.value;
    glo.age = c.value;
    glo.frequencyNumber = c.value;
    // Huge values of either sign fill the 26 magnitude bits with ones, and NaN becomes 0.
    EXPECT_EQ(gloFields(glo)[kRXPosM], c.magnitude) << c.value;
  }
}

}  // namespace
