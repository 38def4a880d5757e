// Observation and station message decoding, epoch assembly.
#include <gtest/gtest.h>

#include <cstring>

#include "converter_support.h"

namespace {

// Metres light travels in one millisecond. One unit of the GPS ambiguity field adds this much to a
// pseudorange.
constexpr double kLightMs = 299792.458;
// GPS carrier wavelengths in metres, the speed of light over 1575.42 MHz and 1227.60 MHz. Phases
// are stored in cycles, so expected ranges are divided by these.
constexpr double kL1 = 0.19029367279836487;
constexpr double kL2 = 0.24421021342456825;
constexpr int kWeek = 1500;
constexpr int kTowMs = 345600000;  // Thursday 00:00 GPS time

// googletest builds a new fixture for each test, so pending epochs and lock tables never leak
// between tests. Within one test the state persists over parse() calls, and a test that needs a
// clean start calls InitState again.
class Decode : public ::testing::Test {
 protected:
  void SetUp() override { InitState(&state, kWeek, kTowMs / 1000, 0); }
  int parse(const Bytes& frame) { return ParseOne(&state, frame); }
  ConverterState state;
};

// Fields left alone keep the ObsSat defaults: a pseudorange of 1000000 * 0.02 m = 20000 m, L1 code
// indicator 0 and no signal strength. Many expected values below rest on that 20000 m.
ObsSat Sat(int field, int ambiguity = 0) {
  ObsSat s;
  s.field = field;
  s.ambiguity = ambiguity;
  return s;
}

TEST_F(Decode, Gps1004SynchronousFlagDecidesPublication) {
  // Flag 0 says no further message belongs to this epoch, so it is published at once. The result
  // is 1 because an ambiguity, here 70, was applied; with none it would be 2.
  EXPECT_EQ(parse(ObservationFrame(1004, kTowMs, 0, {Sat(5, 70)})), 1);
  EXPECT_EQ(state.CompleteEpoch.SatCount, 1);
  EXPECT_EQ(state.CompleteEpoch.Week, kWeek);
  EXPECT_EQ(state.PendingEpoch.Week, 0) << "publishing empties the pending record";

  InitState(&state, kWeek, kTowMs / 1000, 0);
  // With flag 1 the data is only gathered, and the result is the message number instead of 1 or 2.
  EXPECT_EQ(parse(ObservationFrame(1004, kTowMs, 1, {Sat(5, 70)})), 1004);
  EXPECT_EQ(state.CompleteEpoch.Week, 0);
  EXPECT_EQ(state.PendingEpoch.SatCount, 1);
}

TEST_F(Decode, Gps1004Then1012AssembleOneEpoch) {
  // Moscow 03:00:00 less 14 s of GPS - UTC (2008) is GPS 345600 s.
  const int tod = (3 * 3600 - 14) * 1000;
  EXPECT_EQ(parse(ObservationFrame(1004, kTowMs, 1, {Sat(5, 70)})), 1004);
  // The time of day has to convert to exactly kTowMs. If it were a second off, the 1012 message
  // would count as a later epoch and publish the GPS data alone.
  EXPECT_EQ(parse(ObservationFrame(1012, tod, 0, {Sat(2, 33)})), 1);
  const ObservationEpoch& e = state.CompleteEpoch;
  ASSERT_EQ(e.SatCount, 2);
  EXPECT_EQ(e.SatNumber[0], 5);
  // GLONASS slots are numbered from 38 up, slot + 37, so slot 2 becomes 39 and cannot collide with
  // GPS satellite 2.
  EXPECT_EQ(e.SatNumber[1], 39);
  EXPECT_EQ(e.EpochMs, kTowMs);
}

TEST_F(Decode, SecondSynchronousEpochPublishesTheFirst) {
  EXPECT_EQ(parse(ObservationFrame(1004, kTowMs, 1, {Sat(7)})), 1004);
  EXPECT_EQ(parse(ObservationFrame(1004, kTowMs + 1000, 1, {Sat(7)})), 2);
  EXPECT_EQ(state.CompleteEpoch.EpochMs, kTowMs);
  EXPECT_EQ(state.PendingEpoch.EpochMs, kTowMs + 1000);
  // The result follows the message being parsed, not the epoch it publishes: the published
  // satellite has ambiguity 0, but this message carries 5, so the result is 1.
  EXPECT_EQ(parse(ObservationFrame(1004, kTowMs + 2000, 1, {Sat(7, 5)})), 1);
}

// A message that publishes the previous epoch at its start keeps its own data pending, even with
// the synchronous flag 0: the next message of a later epoch publishes them. Publishing them at
// once would overwrite the previous epoch before it is printed.
TEST_F(Decode, MessageThatPublishesKeepsItsOwnDataPending) {
  // The steps share one state and depend on their order; each row starts from the pending record
  // the row before left behind.
  const struct {
    int offsetMs;  // epoch time after kTowMs
    int synchronous;
    int result;
    int completeMs;  // CompleteEpoch afterwards, -1: none yet
    int pendingMs;   // PendingEpoch afterwards, -1: empty
  } steps[] = {
      {0, 1, 1004, -1, 0},       // gathered
      {1000, 0, 2, 0, 1000},     // publishes 0, keeps 1000
      {2000, 0, 2, 1000, 2000},  // publishes 1000, keeps 2000
      {2000, 0, 2, 2000, -1},    // same epoch, flag 0: publishes 2000 with this message
      {3000, 0, 2, 3000, -1},    // nothing pending: publishes itself
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "epoch +" << step.offsetMs << " ms");
    EXPECT_EQ(parse(ObservationFrame(1004, kTowMs + step.offsetMs, step.synchronous, {Sat(3)})),
              step.result);
    if (step.completeMs < 0) {
      // Week 0 marks an epoch record as empty.
      EXPECT_EQ(state.CompleteEpoch.Week, 0);
    } else {
      EXPECT_EQ(state.CompleteEpoch.EpochMs, kTowMs + step.completeMs);
      // Still 1 in the fourth step, where satellite 3 arrives twice for the same epoch: the second
      // copy merges into the first entry.
      EXPECT_EQ(state.CompleteEpoch.SatCount, 1);
    }
    if (step.pendingMs < 0) {
      EXPECT_EQ(state.PendingEpoch.Week, 0);
    } else {
      EXPECT_EQ(state.PendingEpoch.EpochMs, kTowMs + step.pendingMs);
    }
  }
}

TEST_F(Decode, ResultTwoWhenNoAmbiguityApplied) {
  for (int type : {1001, 1002, 1003, 1004, 1009, 1010, 1011, 1012}) {
    InitState(&state, kWeek, kTowMs / 1000, 0);
    // GLONASS messages carry the time of day, and kTowMs is four days long, so they need a smaller
    // value.
    EXPECT_EQ(parse(ObservationFrame(type, type >= 1009 ? 10000 : kTowMs, 0, {Sat(3)})), 2) << type;
  }
}

TEST_F(Decode, GpsWithoutWeekIsIgnored) {
  // A GPS message carries just the time of week. Without a known week the epoch cannot be placed,
  // so the observations are dropped, though the message number is still recorded.
  state.CurrentWeek = 0;
  EXPECT_EQ(parse(ObservationFrame(1004, kTowMs, 0, {Sat(1)})), 0);
  EXPECT_EQ(state.MessageType, 1004);
  EXPECT_EQ(state.PendingEpoch.Week, 0);
}

TEST_F(Decode, GpsSatelliteNumbers) {
  const struct {
    int field, number;
  } cases[] = {{0, 0}, {1, 1}, {32, 32}, {39, 39}, {40, 120}, {58, 138}, {63, 143}};
  for (const auto& c : cases) {
    InitState(&state, kWeek, kTowMs / 1000, 0);
    parse(ObservationFrame(1001, kTowMs, 0, {Sat(c.field)}));
    EXPECT_EQ(state.CompleteEpoch.SatNumber[0], c.number) << c.field;
  }
}

TEST_F(Decode, GpsValuesAndUnits) {
  ObsSat s = Sat(12, 70);
  s.pseudorange = 1000000;  // 20000 m
  s.phaseDiff = -2000;      // -1 m
  s.cnr = 160;
  s.l2CodeIndicator = 2;
  s.l2CodeDiff = 50;     // +1 m
  // The L2 differences are relative to the L1 pseudorange, not to the L1 phase, so +2 m is added
  // to r and not to r - 1.
  s.l2PhaseDiff = 4000;  // +2 m
  s.l2Cnr = 120;
  parse(ObservationFrame(1004, kTowMs, 0, {s}));
  const ObservationEpoch& e = state.CompleteEpoch;
  const double r = 20000.0 + 70 * kLightMs;
  // The tolerances are half a unit of the transmitted field: 0.01 m for code, 0.00025 m for phase
  // (turned into cycles) and 0.125 dB-Hz for signal strength.
  EXPECT_NEAR(e.Values[0][SlotC1], r, 0.01);
  EXPECT_NEAR(e.Values[0][SlotL1C], (r - 1.0) / kL1, 0.00025 / kL1);
  EXPECT_NEAR(e.Values[0][SlotS1C], 40.0, 0.125);
  EXPECT_NEAR(e.Values[0][SlotP2], r + 1.0, 0.01);
  EXPECT_NEAR(e.Values[0][SlotL2P], (r + 2.0) / kL2, 0.00025 / kL2);
  EXPECT_NEAR(e.Values[0][SlotS2P], 30.0, 0.125);
  // The mask is compared whole, so this also proves that no other slot is filled and that no
  // loss-of-lock bit, which shares the mask, is set.
  EXPECT_EQ(e.PresentMask[0], SlotMask(SlotC1) | SlotMask(SlotL1C) | SlotMask(SlotS1C) |
                                  SlotMask(SlotP2) | SlotMask(SlotL2P) | SlotMask(SlotS2P));
  EXPECT_EQ(e.StrengthL1[0], 9);
  EXPECT_EQ(e.StrengthL2[0], 7);
}

TEST_F(Decode, PCodeIndicatorSelectsPSlots) {
  ObsSat s = Sat(9);
  s.codeIndicator = 1;
  s.cnr = 100;
  s.l2CodeIndicator = 0;
  s.l2Cnr = 100;
  parse(ObservationFrame(1004, kTowMs, 0, {s}));
  EXPECT_EQ(state.CompleteEpoch.PresentMask[0], SlotMask(SlotP1) | SlotMask(SlotL1P) |
                                                    SlotMask(SlotS1P) | SlotMask(SlotC2) |
                                                    SlotMask(SlotL2C) | SlotMask(SlotS2C));
}

TEST_F(Decode, MissingPhaseAndL2CodeLeaveSlotsEmpty) {
  ObsSat s = Sat(1, 3);
  s.codeIndicator = 1;
  // The lowest value of the signed 20-bit field, -2^19, marks a missing phase. It also keeps the
  // L1 code out: the pseudorange is still 1000000, yet the mask ends up 0.
  s.phaseDiff = -524288;
  s.l2CodeIndicator = 0;
  // -2^13, the lowest value of the signed 14-bit field, marks a missing L2 code.
  s.l2CodeDiff = -8192;
  s.l2PhaseDiff = -524288;
  EXPECT_EQ(parse(ObservationFrame(1004, kTowMs, 0, {s})), 2)
      << "without a stored L1 code the ambiguity is not applied";
  EXPECT_EQ(state.CompleteEpoch.PresentMask[0], 0u);
}

TEST_F(Decode, L2TakesTheAmbiguityEvenWithoutL1Code) {
  ObsSat s = Sat(1, 2);
  s.phaseDiff = -524288;
  s.l2CodeIndicator = 0;
  parse(ObservationFrame(1004, kTowMs, 0, {s}));
  // The L1 phase marker leaves the L1 slots empty, but the range is still the base for L2: 20000 +
  // 2 * 299792.458 = 619584.916 m.
  EXPECT_NEAR(state.CompleteEpoch.Values[0][SlotC2], 20000.0 + 2 * kLightMs, 0.01);
}

TEST_F(Decode, CnrToStrength) {
  const struct {
    int raw, strength;
  } cases[] = {{160, 9}, {120, 7}, {100, 6}, {4, 1}, {255, 9}, {16, 1}, {32, 2}};
  // Raw counts are quarters of a dB-Hz. The cases fit one step per 5 dB-Hz, starting at 1 and
  // capped at 9: 120 is 30 dB-Hz and gives 30 / 5 + 1 = 7, while 255 is 63.75 and stays at 9.
  for (const auto& c : cases) {
    InitState(&state, kWeek, kTowMs / 1000, 0);
    ObsSat s = Sat(1);
    s.cnr = c.raw;
    parse(ObservationFrame(1002, kTowMs, 0, {s}));
    EXPECT_EQ(state.CompleteEpoch.StrengthL1[0], c.strength) << c.raw;
    EXPECT_EQ(state.CompleteEpoch.Values[0][SlotS1C], c.raw * 0.25);
  }
}

TEST_F(Decode, LockTimeDropSetsLossOfLock) {
  ObsSat a = Sat(3);
  a.lock = 100;
  a.l2Lock = 50;
  parse(ObservationFrame(1003, kTowMs, 0, {a}));
  EXPECT_EQ(state.CompleteEpoch.PresentMask[0] & (LossOfLockL1 | LossOfLockL2), 0u)
      << "an indicator absent before is compared with 0";
  // Only a falling indicator means loss of lock. L1 drops from 100 to 99 and is flagged; L2 stays
  // at 50 and is not.
  a.lock = 99;
  ObsSat b = Sat(4);
  b.lock = 60;
  b.l2Lock = 60;
  parse(ObservationFrame(1003, kTowMs + 1000, 0, {a, b}));
  EXPECT_TRUE(state.CompleteEpoch.PresentMask[0] & LossOfLockL1);
  EXPECT_FALSE(state.CompleteEpoch.PresentMask[0] & LossOfLockL2);
  EXPECT_FALSE(state.CompleteEpoch.PresentMask[1] & LossOfLockL1);
  EXPECT_EQ(state.LockL1[4], 60);
  // Now the roles swap: L1 repeats 99 and its flag clears, since it describes one message only,
  // while L2 drops from 50 to 49.
  a.l2Lock = 49;
  parse(ObservationFrame(1003, kTowMs + 2000, 0, {a}));
  EXPECT_FALSE(state.CompleteEpoch.PresentMask[0] & LossOfLockL1);
  EXPECT_TRUE(state.CompleteEpoch.PresentMask[0] & LossOfLockL2);
  // Satellite 4 was absent: the tables are replaced whole, so its indicators are gone.
  EXPECT_EQ(state.LockL1[4], 0) << "tables are replaced whole";
  EXPECT_EQ(state.LockL2[4], 0);
  b.lock = 10;
  b.l2Lock = 10;
  parse(ObservationFrame(1003, kTowMs + 3000, 0, {a, b}));
  EXPECT_EQ(state.CompleteEpoch.PresentMask[1] & (LossOfLockL1 | LossOfLockL2), 0u)
      << "compared with 0, not with the 60 of two messages before";
}

// Each system is compared with its own previous message.
TEST_F(Decode, LockTimesArePerSystem) {
  // Both systems use field 8 on purpose. With one shared table the GLONASS value 20 would look
  // like a drop from the GPS value 127.
  ObsSat g = Sat(8);
  g.lock = 127;
  ObsSat r = Sat(8);
  r.lock = 20;
  const int tod = (3 * 3600 - 14) * 1000;
  parse(ObservationFrame(1001, kTowMs, 1, {g}));
  parse(ObservationFrame(1009, tod, 0, {r}));
  EXPECT_EQ(state.CompleteEpoch.PresentMask[1] & LossOfLockL1, 0u) << "R08 after G08";
  parse(ObservationFrame(1001, kTowMs + 1000, 1, {g}));
  // Flag 1 leaves this message pending, so the check reads PendingEpoch; the GLONASS message
  // before it had emptied that record.
  EXPECT_EQ(state.PendingEpoch.PresentMask[0] & LossOfLockL1, 0u) << "G08 after R08";
  r.lock = 19;
  parse(ObservationFrame(1009, tod + 1000, 0, {r}));
  EXPECT_TRUE(state.CompleteEpoch.PresentMask[1] & LossOfLockL1) << "R08 after R08";
  EXPECT_EQ(state.GlonassLockL1[8], 19);
  EXPECT_EQ(state.LockL1[8], 127);
}

TEST_F(Decode, WeekRollover) {
  const struct {
    int first, second, week;
  } cases[] = {{604000, 100, kWeek + 1},
               {604000, 518000, kWeek},
               {604000, 517599, kWeek + 1},
               {604000, 517600, kWeek},
               {100, 200, kWeek}};
  for (const auto& c : cases) {
    InitState(&state, kWeek, 0, 0);
    parse(ObservationFrame(1001, c.first * 1000, 0, {Sat(1)}));
    parse(ObservationFrame(1001, c.second * 1000, 0, {Sat(1)}));
    EXPECT_EQ(state.CurrentWeek, c.week) << c.first << " then " << c.second;
    EXPECT_EQ(state.CurrentSecond, c.second);
    EXPECT_EQ(state.CompleteEpoch.Week, c.week);
  }
}

TEST_F(Decode, GlonassSlotsAndChannels) {
  ObsSat bad = Sat(30);
  bad.pseudorange = 1;
  parse(ObservationFrame(1009, 10000, 0, {bad, Sat(2)}));
  const ObservationEpoch& e = state.CompleteEpoch;
  ASSERT_EQ(e.SatCount, 1);
  EXPECT_EQ(e.SatNumber[0], 39);
  EXPECT_EQ(e.FreqChannel[0], 0);
  EXPECT_NEAR(e.Values[0][SlotC1], 20000.0, 0.01);
  // The channel is the frequency field less 7, so the default 7 means channel 0 and the plain 1602
  // MHz carrier.
  EXPECT_NEAR(e.Values[0][SlotL1C], 20000.0 / (299792458.0 / 1602000000.0), 0.001);

  const struct { int field, channel; } channels[] = {{0, -7}, {7, 0}, {13, 6}, {31, 24}};
  for (const auto& c : channels) {
    InitState(&state, kWeek, 0, 0);
    ObsSat s = Sat(1);
    s.freqField = c.field;
    parse(ObservationFrame(1011, 10000, 0, {s}));
    EXPECT_EQ(state.CompleteEpoch.FreqChannel[0], c.channel);
    // Each channel shifts the L2 carrier by 437.5 kHz. Field 13 is channel 6: 1246 + 6 * 0.4375 =
    // 1248.625 MHz. Field 31 shows that the channel is not limited to a range.
    EXPECT_NEAR(state.CompleteEpoch.Values[0][SlotL2P],
                20000.0 / (299792458.0 / (1246000000.0 + c.channel * 437500.0)), 0.001);
  }
}

// Only slots 1 to 24 are satellites; any other slot is read to its end and discarded, and the
// satellite behind it is decoded from the right bits.
TEST_F(Decode, GlonassSlotsOutsideOneToTwentyFourAreDiscarded) {
  const struct {
    int slot;
    int number;  // 0: discarded
  } cases[] = {{0, 0},  {1, 38}, {24, 61}, {25, 0}, {26, 0}, {30, 0},
               {31, 0}, {32, 0}, {37, 0},  {40, 0}, {50, 0}, {63, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot);
    InitState(&state, kWeek, 0, 0);
    ObsSat odd = Sat(c.slot);
    // Values unlike those of the next satellite: had fields of a discarded slot leaked into it,
    // the code would be 0.02 m or the channel 6.
    odd.pseudorange = 1;
    odd.freqField = 13;
    const ObsSat next = Sat(2);
    parse(ObservationFrame(1011, 10000, 0, {odd, next}));
    const ObservationEpoch& e = state.CompleteEpoch;
    const int first = c.number != 0 ? 1 : 0;
    ASSERT_EQ(e.SatCount, first + 1);
    if (c.number != 0) {
      EXPECT_EQ(e.SatNumber[0], c.number);
    }
    EXPECT_EQ(e.SatNumber[first], 39);
    EXPECT_EQ(e.FreqChannel[first], 0);
    EXPECT_NEAR(e.Values[first][SlotC1], 20000.0, 0.01);
  }
}

TEST_F(Decode, GlonassAmbiguityIsTwoLightMilliseconds) {
  EXPECT_EQ(parse(ObservationFrame(1010, 10000, 0, {Sat(1, 3)})), 1);
  // The GLONASS unit is twice the GPS one, 2 * 299792.458 m, so ambiguity 3 adds 1798754.748 m.
  EXPECT_NEAR(state.CompleteEpoch.Values[0][SlotC1], 20000.0 + 3 * 599584.916, 0.01);
}

TEST_F(Decode, GlonassEpochIsPlacedOnGpsTime) {
  // 02:59:40.999 Moscow = 23:59:40 UTC = 23:59:54 GPS on Wednesday (GPS - UTC 14 s).
  parse(ObservationFrame(1009, (2 * 3600 + 59 * 60 + 40) * 1000 + 999, 0, {Sat(1)}));
  EXPECT_EQ(state.CurrentWeek, kWeek);
  // The message gives only the time of day; the day and week come from the stream time already in
  // the state. Here that is Thursday 00:00, and the result lies 6 s before it.
  EXPECT_EQ(state.CurrentSecond, 345594);
  EXPECT_EQ(state.CompleteEpoch.EpochMs, 345594000.0) << "milliseconds dropped";
  // Early on Sunday in Moscow, late on Saturday in GPS time: the week goes back.
  InitState(&state, kWeek, 60, 0);
  parse(ObservationFrame(1009, (2 * 3600 + 30 * 60) * 1000, 0, {Sat(1)}));
  EXPECT_EQ(state.CurrentWeek, kWeek - 1);
  // 02:30 in Moscow is 23:30 UTC, 1800 s before the end of the day; adding the 14 s of GPS - UTC
  // gives 603014.
  EXPECT_EQ(state.CurrentSecond, 604800 - 30 * 60 + 14);
}

// An epoch has room for 24 satellites; further ones are dropped.
TEST_F(Decode, SatellitesBeyondTheTwentyFourthAreDropped) {
  std::vector<ObsSat> first, second;
  for (int i = 1; i <= 20; ++i) first.push_back(Sat(i));
  for (int i = 21; i <= 31; ++i) second.push_back(Sat(i));
  parse(ObservationFrame(1001, kTowMs, 1, first));
  parse(ObservationFrame(1001, kTowMs, 0, second));
  const ObservationEpoch& e = state.CompleteEpoch;
  ASSERT_EQ(e.SatCount, 24);
  // Arrival order decides who gets in: 20 satellites from the first message, then 21 to 24 from
  // the second, while 25 to 31 are dropped.
  EXPECT_EQ(e.SatNumber[23], 24);
  // A satellite already entered still merges into its entry once the epoch is full.
  ObsSat again = Sat(1);
  // The first copy filled the C1 slot. Indicator 1 selects P1, so finding P1 set proves that the
  // late copy was merged.
  again.codeIndicator = 1;
  parse(ObservationFrame(1001, kTowMs + 1000, 1, first));
  parse(ObservationFrame(1001, kTowMs + 1000, 1, second));
  parse(ObservationFrame(1001, kTowMs + 1000, 0, {again}));
  EXPECT_EQ(state.CompleteEpoch.SatCount, 24);
  EXPECT_TRUE(state.CompleteEpoch.PresentMask[0] & SlotMask(SlotP1));
}

// A body that ends before its fields: satellites read in full are kept, nothing is read past
// the body, and a header cut short leaves the state as it was.
TEST_F(Decode, ShortBodyStopsAtItsEnd) {
  std::vector<ObsSat> sats = {Sat(1), Sat(2), Sat(3)};
  const Bytes full = ObservationFrame(1004, kTowMs, 0, sats);
  // Strips the 3 header bytes and the 3 CRC bytes. FrameOf later wraps the shortened body again,
  // so the frame itself is valid and only the fields run out.
  Bytes body(full.begin() + 3, full.end() - 3);
  const int headerBits = 64, satBits = 125;
  // (64 + 250 + 40) / 8 rounds down to 44 bytes, or 352 bits, which ends 38 bits into the third
  // satellite.
  body.resize((headerBits + 2 * satBits + 40) / 8);  // ends inside the third satellite
  EXPECT_EQ(parse(FrameOf(body)), 2);
  EXPECT_EQ(state.CompleteEpoch.SatCount, 2);

  // The stream time is set 5 s before the epoch of the message, so an update from the cut header
  // would show.
  InitState(&state, kWeek, kTowMs / 1000 - 5, 0);
  // 40 bits hold the message number, the station and just 16 of the 30 bits of epoch time.
  body.resize(5);
  EXPECT_EQ(parse(FrameOf(body)), kParserTruncated);
  EXPECT_EQ(state.PendingEpoch.Week, 0);
  EXPECT_EQ(state.CurrentSecond, kTowMs / 1000 - 5);
  body.resize(1);  // too short for the message number
  EXPECT_EQ(parse(FrameOf(body)), 0);
}

TEST_F(Decode, StationCoordinates) {
  FrameBuilder f;
  // The flag bits before X and the two bits after it are set to ones, so a coordinate read from
  // the wrong offset would come out wrong.
  f.put(12, 1006).put(12, 55).put(6, 0).put(4, 0xF).putSigned(38, -1).put(2, 3);
  // Y and Z are the limits of a signed 38-bit field, 2^37 - 1 and -2^37, which checks sign
  // extension. The state keeps the raw integer counts without scaling.
  f.putSigned(38, 137438953471LL).put(2, 0).putSigned(38, -137438953472LL).put(16, 65535);
  EXPECT_EQ(parse(f.frame()), 1006);
  EXPECT_EQ(state.StationX, -1.0);
  EXPECT_EQ(state.StationY, 137438953471.0);
  EXPECT_EQ(state.StationZ, -137438953472.0);
  EXPECT_EQ(state.AntennaHeight, 65535.0);

  FrameBuilder g;
  g.put(12, 1005).put(12, 0).put(6, 0).put(4, 0).putSigned(38, 5).put(2, 0);
  g.putSigned(38, 6).put(2, 0).putSigned(38, 7);
  EXPECT_EQ(parse(g.frame()), 1005);
  EXPECT_EQ(state.StationX, 5.0);
  EXPECT_EQ(state.AntennaHeight, 65535.0) << "1005 carries no height";

  Bytes cut = g.body();
  // 80 bits: X ends at bit 72, so the body runs out inside the fields before Y is complete.
  cut.resize(10);
  EXPECT_EQ(parse(FrameOf(cut)), kParserTruncated);
  EXPECT_EQ(state.StationX, 5.0);
}

TEST_F(Decode, AntennaDescriptor) {
  for (int type : {1007, 1008, 1033}) {
    // 0 and 255 are the limits of the 8-bit length field; 255 characters need a buffer of 256 with
    // the terminator.
    for (int length : {0, 1, 20, 255}) {
      FrameBuilder f;
      f.put(12, type).put(12, 1).put(8, length);
      std::string text;
      for (int i = 0; i < length; ++i) text.push_back(static_cast<char>('A' + i % 26));
      for (char c : text) f.put(8, static_cast<unsigned char>(c));
      f.put(8, 0);  // setup ID
      // Filling the buffer with a non-zero byte proves that the decoder writes the terminator
      // itself, even for length 0.
      std::memset(state.AntennaDescriptor, 'x', sizeof state.AntennaDescriptor);
      EXPECT_EQ(parse(f.frame()), type);
      EXPECT_EQ(std::string(state.AntennaDescriptor), text) << type << " " << length;
    }
  }
  FrameBuilder cut;  // descriptor longer than the body: not copied
  cut.put(12, 1008).put(12, 1).put(8, 200).put(8, 'Q');
  EXPECT_EQ(parse(cut.frame()), kParserTruncated);
  // The last pass of the loop left 255 characters, and that length is unchanged, so the cut
  // message wrote neither its 'Q' nor a terminator.
  EXPECT_EQ(std::string(state.AntennaDescriptor).size(), 255u);
}

TEST_F(Decode, UnhandledNumbersAreReturned) {
  for (int type : {1013, 1018, 1021, 1032, 1059, 4095}) {
    // The body holds nothing beyond the number and four padding bits, so the number alone has to
    // be enough for the result and MessageType.
    EXPECT_EQ(parse(FrameBuilder().put(12, type).put(4, 0).frame()), type);
    EXPECT_EQ(state.MessageType, type);
  }
}

}  // namespace
