// Messages 1019 and 1020 into the ephemeris records.
#include <gtest/gtest.h>

#include <cmath>

#include "converter_support.h"

namespace {

// Decodes single 1019 and 1020 frames and compares the resulting records with values worked out
// from the raw fields. Two complete example frames cover realistic values, while GpsFrame and
// GlonassFrame build bodies that are zero except for the fields under test. The fixture starts
// with a stream week of 0, meaning unknown; tests that depend on the stream's time set it in the
// state before parsing. Expected scaled values are written as raw integer times power of two, so
// they can be compared without a rounding allowance.
constexpr double kGpsPi = 3.1415926535898;

// A frame written by the system's own 1019 encoder: G05, week 1500, toc = toe = 345600,
// IODE 77, IODC 333, URA index 0, codes on L2 1, sqrtA 5153.6, e 0.0123, M0 -1, af0 -1e-4.
const char* kGpsExample =
    "d3003d3fb15dc040004d5460000000f2e4914d00000000d7419f240000064c2f830000a10ccccd5460000000"
    "0000000000000000000000000000000000000000063eeb";
// And its 1020 frame: R07, channel -3, tk 05:14:30 UTC, t_b 32, xPos 1 km, xVel -0.001 km/s,
// tauN -1e-5 s, gammaN 1.8e-12, age 3.
const char* kGlonassExample =
    "d3002d3fc1c8083a208004190001000000000000000000000000000000000021014f880600000000000000000000"
    "000014caf8";

// A 1019 body with every field zero except those given.
struct GpsFields {
  int sat = 1, week = 0, ura = 0, codes = 0, iode = 0, toc = 0, health = 0, l2p = 0;
};
// The widths follow the message layout in order and add up to 488 bits, the 61 bytes of a complete
// 1019 body. A changed width shifts the fields behind it.
Bytes GpsFrame(const GpsFields& g) {
  FrameBuilder f;
  // The 14 zero bits after the codes are a field of their own, not padding.
  f.put(12, 1019).put(6, g.sat).put(10, g.week).put(4, g.ura).put(2, g.codes).put(14, 0);
  f.put(8, g.iode).put(16, g.toc).put(8, 0).put(16, 0).put(22, 0).put(10, 0);
  f.put(16, 0).put(16, 0).put(32, 0).put(16, 0).put(32, 0).put(16, 0).put(32, 0);
  f.put(16, 0).put(16, 0).put(32, 0).put(16, 0).put(32, 0).put(16, 0).put(32, 0);
  f.put(24, 0).put(8, 0).put(6, g.health).put(1, g.l2p).put(1, 0);
  return f.frame();
}

struct GloFields {
  int almanacHealth = 0, almanacAvailable = 0, p1 = 0, hours = 0, minutes = 0, half = 0;
  int bn = 0, p2 = 0, tb = 0, p3 = 0;
  int64_t velX = 0;
};
// The fields add up to 360 bits, the 45 bytes of a complete 1020 body. The channel is sent with an
// offset of 7, so the 7 here means channel 0.
Bytes GlonassFrame(const GloFields& g) {
  FrameBuilder f;
  f.put(12, 1020).put(6, 1).put(5, 7).put(1, g.almanacHealth).put(1, g.almanacAvailable);
  f.put(2, g.p1).put(5, g.hours).put(6, g.minutes).put(1, g.half).put(1, g.bn).put(1, g.p2);
  // GLONASS sends signed values as sign and magnitude, not as two's complement.
  f.put(7, g.tb).putSignMagnitude(24, g.velX).put(27, 0).put(5, 0);
  for (int i = 0; i < 2; ++i) f.put(24, 0).put(27, 0).put(5, 0);
  f.put(1, g.p3).put(11, 0).put(2, 0).put(1, 0).put(22, 0).put(5, 0).put(5, 0);
  f.put(97, 0);
  return f.frame();
}

class EphemerisDecode : public ::testing::Test {
 protected:
  void SetUp() override { InitState(&state, 0, 0, 0); }
  int parse(const Bytes& frame) { return ParseOne(&state, frame); }
  ConverterState state;
};

TEST_F(EphemerisDecode, GpsExampleFrame) {
  ASSERT_EQ(parse(FromHex(kGpsExample)), 1019);
  const GpsEphemerisRecord& e = state.GpsEphemeris;
  EXPECT_EQ(e.SatNumber, 5);
  EXPECT_EQ(e.Week, 1500);
  EXPECT_EQ(e.UraIndex, 0);
  EXPECT_EQ(e.Properties, 2) << "codes on L2 1, L2 P flag 0";
  EXPECT_EQ(e.Iode, 77);
  EXPECT_EQ(e.Iodc, 333);
  EXPECT_EQ(e.Toc, 345600);
  EXPECT_EQ(e.Toe, 345600);
  EXPECT_EQ(e.TransmissionTime, 0);
  // -1e-4 s in units of 2^-31 s is -214748.36, sent as -214748.
  EXPECT_DOUBLE_EQ(e.ClockBias, -214748 * std::ldexp(1.0, -31));
  // Angles are sent in half circles, so the raw value is also multiplied by pi. The shortened
  // constant is the one fixed for GPS; the full value would differ in the last digits.
  EXPECT_DOUBLE_EQ(e.M0, -683565276 * kGpsPi * std::ldexp(1.0, -31));
  EXPECT_DOUBLE_EQ(e.Eccentricity, 105656195 * std::ldexp(1.0, -33));
  EXPECT_DOUBLE_EQ(e.SqrtA, 2701970637.0 * std::ldexp(1.0, -19));
  // Half a unit of the raw field, the largest error that rounding at the encoder can cause.
  EXPECT_NEAR(e.SqrtA, 5153.6, std::ldexp(1.0, -20));
  EXPECT_NEAR(e.Eccentricity, 0.0123, std::ldexp(1.0, -34));
  EXPECT_EQ(e.ClockDrift, 0.0);
  EXPECT_EQ(e.Idot, 0.0);
  EXPECT_EQ(e.Health, 0);
}

TEST_F(EphemerisDecode, GpsWeekWithoutStreamWeekAddsRollover) {
  // The field holds the week modulo 1024; with no stream week, 1024 is added whatever the field
  // says.
  const struct { int field, week; } cases[] = {{477, 1501}, {0, 1024}, {1023, 2047}};
  for (const auto& c : cases) {
    GpsFields g;
    g.week = c.field;
    ASSERT_EQ(parse(GpsFrame(g)), 1019);
    EXPECT_EQ(state.GpsEphemeris.Week, c.week) << c.field;
  }
}

// With the stream's week known, the week congruent to the field that lies nearest to it.
TEST_F(EphemerisDecode, GpsWeekNearestToStreamWeek) {
  // For stream week 1100, field 587 could be 587 (513 weeks off) or 1611 (511 off), so 1611 wins.
  // Field 588 is 512 weeks off either way and the earlier week is taken. For week 3 and field 1020
  // the nearest would be -4, but weeks do not go below 0.
  const struct {
    int current, field, week;
  } cases[] = {
      {1500, 476, 1500},  {1562, 538, 1562}, {2050, 2, 2050},   {2047, 0, 2048},
      {2048, 1023, 2047}, {2012, 988, 2012}, {2450, 402, 2450}, {1024, 0, 1024},
      {1100, 600, 600},   {1100, 587, 1611}, {1100, 588, 588},  {3, 1020, 1020},
  };
  for (const auto& c : cases) {
    state.CurrentWeek = c.current;
    GpsFields g;
    g.week = c.field;
    ASSERT_EQ(parse(GpsFrame(g)), 1019);
    EXPECT_EQ(state.GpsEphemeris.Week, c.week) << c.current << " " << c.field;
  }
}

TEST_F(EphemerisDecode, GpsFieldCases) {
  GpsFields g;
  g.sat = 40;
  g.codes = 3;
  g.toc = 21600;
  g.health = 63;
  parse(GpsFrame(g));
  // Satellite fields from 40 up are SBAS: 40 + 80 = 120. The clock time counts in steps of 16 s,
  // 21600 * 16 = 345600, and the codes sit one bit above the L2 P flag, so 3 becomes 6.
  EXPECT_EQ(state.GpsEphemeris.SatNumber, 120);
  EXPECT_EQ(state.GpsEphemeris.Properties, 6);
  EXPECT_EQ(state.GpsEphemeris.Toc, 345600);
  EXPECT_EQ(state.GpsEphemeris.Health, 63);
  g = GpsFields();
  g.l2p = 1;
  parse(GpsFrame(g));
  EXPECT_EQ(state.GpsEphemeris.Properties, 1);
}

TEST_F(EphemerisDecode, ShortGpsFrameKeepsThePreviousRecord) {
  parse(FromHex(kGpsExample));
  Bytes body = FromHex(kGpsExample);
  // FrameOf wraps the shortened body again, so the frame itself is valid and the shortage is met
  // while the fields are read.
  body = Bytes(body.begin() + 3, body.begin() + 3 + 60);  // one byte short
  EXPECT_EQ(parse(FrameOf(body)), kParserTruncated);
  EXPECT_EQ(state.GpsEphemeris.Iodc, 333);
}

TEST_F(EphemerisDecode, GlonassExampleFrame) {
  state.CurrentWeek = 1500;
  state.CurrentSecond = 345000;
  ASSERT_EQ(parse(FromHex(kGlonassExample)), 1020);
  const GlonassEphemerisRecord& e = state.GlonassEphemeris;
  EXPECT_EQ(e.Slot, 7);
  EXPECT_EQ(e.FreqChannel, -3);
  // The frame carries Moscow time, three hours ahead of UTC: 05:14:30 becomes 08:14:30.
  EXPECT_EQ(e.Tk, 8 * 3600 + 14 * 60 + 30);
  EXPECT_EQ(e.Tb, 32 * 900);
  EXPECT_EQ(e.Age, 3);
  EXPECT_EQ(e.Properties, 8);
  EXPECT_DOUBLE_EQ(e.VelX, -1049 * std::ldexp(1.0, -20));
  EXPECT_DOUBLE_EQ(e.PosX, 1.0);
  EXPECT_DOUBLE_EQ(e.GammaN, 2 * std::ldexp(1.0, -40));
  EXPECT_DOUBLE_EQ(e.TauN, -10737 * std::ldexp(1.0, -30));
  EXPECT_EQ(e.PosY, 0.0);
  // The message has no week of its own; week and second are the stream's current time.
  EXPECT_EQ(e.Week, 1500);
  EXPECT_EQ(e.Second, 345000);
}

TEST_F(EphemerisDecode, GlonassFlagsAndTimes) {
  // Each case sets one flag against the all-zero body, which already gives 8. The two-bit p1
  // counts in sixteens: 1 gives 8 + 16 = 24 and 2 gives 8 + 32 = 40.
  const struct {
    GloFields fields;
    int properties;
  } cases[] = {
      {GloFields{}, 8},
      {[] {
         GloFields g;
         g.bn = 1;
         return g;
       }(),
       9},
      {[] {
         GloFields g;
         g.p1 = 2;
         return g;
       }(),
       40},
      {[] {
         GloFields g;
         g.p1 = 1;
         return g;
       }(),
       24},
      {[] {
         GloFields g;
         g.almanacAvailable = 1;
         return g;
       }(),
       10},
      {[] {
         GloFields g;
         g.almanacHealth = 1;
         return g;
       }(),
       12},
      {[] {
         GloFields g;
         g.p2 = 1;
         return g;
       }(),
       8 + 64},
      {[] {
         GloFields g;
         g.p3 = 1;
         return g;
       }(),
       8 + 128},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(parse(GlonassFrame(c.fields)), 1020);
    EXPECT_EQ(state.GlonassEphemeris.Properties, c.properties);
  }
  GloFields g;
  g.hours = 13;
  g.minutes = 45;
  g.half = 1;
  g.tb = 55;
  g.velX = -123456;
  parse(GlonassFrame(g));
  // 13 * 3600 + 45 * 60 + 30 = 49530, where the half flag adds the 30 s; t_b counts quarter hours,
  // 55 * 900 = 49500.
  EXPECT_EQ(state.GlonassEphemeris.Tk, 49530);
  EXPECT_EQ(state.GlonassEphemeris.Tb, 49500);
  EXPECT_DOUBLE_EQ(state.GlonassEphemeris.VelX, -123456 * std::ldexp(1.0, -20));
}

}  // namespace
