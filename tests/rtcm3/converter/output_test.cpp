// RINEX observation and navigation output, header lines and text helpers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <sstream>
#include <type_traits>

#include "converter_support.h"

namespace {

// Feeds frames to a converter state and checks the text that comes out: observation epochs as
// returned by Feed, navigation records as written to files. The state carries what matters between
// messages, such as the stream time, lock history, column tables, the header countdown and the
// open navigation files. Each test therefore starts from InitState, and tests with several cases
// call it again where history would leak. Navigation tests set a file name in the state, feed
// messages, close the file themselves and then read it back. Date conversion, the run-by line and
// the exponent rewriting are tested directly.
constexpr int kWeek = 1500;
// Four days of 86400 s into the week, in milliseconds, as the GPS observation messages carry it.
constexpr int kTowMs = 345600000;  // 2008-10-09 00:00:00 GPS time

// A complete frame: 3 header bytes, a body of 61 bytes and 3 CRC bytes. Tests that alter the body
// cut off both ends and wrap it again, since the old CRC would no longer fit.
const char* kGpsExample =
    "d3003d3fb15dc040004d5460000000f2e4914d00000000d7419f240000064c2f830000a10ccccd5460000000"
    "0000000000000000000000000000000000000000063eeb";
const char* kGlonassExample =
    "d3002d3fc1c8083a208004190001000000000000000000000000000000000021014f880600000000000000000000"
    "000014caf8";

// Line ends are dropped, and text without a final line end still yields its last line. Counts of
// lines below do not prove that the last one was ended.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The ambiguity counts whole light milliseconds. For GPS, 70 * 299792.458 m plus the remaining
// 20000 m gives the 21005472.060 m seen in the output.
ObsSat Sat(int field, int ambiguity = 70) {
  ObsSat s;
  s.field = field;
  s.ambiguity = ambiguity;
  return s;
}

class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    InitState(&state, kWeek, kTowMs / 1000, 0);
    // Recorded errors are kept outside the state, so InitState alone would leave those of an
    // earlier test.
    ClearErrors();
  }
  ConverterState state;
};

TEST_F(Output, Rinex2EpochWithTwoSatellites) {
  ObsSat a = Sat(5), b = Sat(12);
  // CNR is sent in quarters of a dB-Hz: 160 appears as 40.000 in the S1 column.
  a.cnr = b.cnr = 160;
  const std::string out = Feed(&state, ObservationFrame(1004, kTowMs + 500, 0, {a, b}));
  const auto lines = Lines(out);
  // One epoch line, then two lines for each satellite: ten columns at five per line.
  ASSERT_EQ(lines.size(), 5u) << out;
  EXPECT_EQ(lines[0], " 08 10  9  0  0  0.5000000  0  2G05G12");
  // C1 C2 P1 P2 L1 / L2 D1 D2 S1 S2: the C/A code with its phase and CNR, L2 on P.
  EXPECT_EQ(lines[1].size(), 80u);
  // A column takes 16 characters: 14 for the value, one for loss of lock and one for signal
  // strength. Column k of a line therefore starts at 16 * k, and the fifth, L1, at 64.
  EXPECT_EQ(lines[1].substr(0, 16), "  21005472.060  ");
  EXPECT_EQ(lines[1].substr(16, 32), std::string(32, ' '));
  EXPECT_EQ(lines[1].substr(48, 16), "  21005472.060  ");
  EXPECT_EQ(lines[1].substr(64, 16), " 110384500.709 9");
  EXPECT_EQ(lines[2].substr(0, 16), "  86013896.657 0") << "L2 without CNR: strength 0";
  EXPECT_EQ(lines[2].substr(16, 32), std::string(32, ' '));
  EXPECT_EQ(lines[2].substr(48, 32), "        40.000  " + std::string(16, ' '));
  // The two satellites differ in number alone, and the number appears in the epoch line, not here.
  EXPECT_EQ(lines[3], lines[1]);
}

TEST_F(Output, Rinex2FourteenSatellitesWrapTheCodes) {
  std::vector<ObsSat> sats;
  for (int i = 1; i <= 14; ++i) sats.push_back(Sat(i));
  const auto lines = Lines(Feed(&state, ObservationFrame(1001, kTowMs, 0, sats)));
  // The modulo comment line comes first (1001 carries no ambiguity).
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "No valid RINEX! All values are modulo 299792.458!           COMMENT");
  // Twelve codes fit on the epoch line; the rest go on a line indented by 32 spaces, to stand
  // below the first twelve.
  EXPECT_EQ(lines[1], " 08 10  9  0  0  0.0000000  0 14G01G02G03G04G05G06G07G08G09G10G11G12");
  EXPECT_EQ(lines[2], std::string(32, ' ') + "G13G14");
  // The comment and two epoch lines, then two lines for each of the 14 satellites.
  EXPECT_EQ(lines.size(), 3u + 2 * 14);
}

TEST_F(Output, EpochWithAllSatellitesDiscarded) {
  // 30 is beyond the 24 GLONASS slots, so the satellite is dropped. The epoch is still printed,
  // with a count of 0.
  ObsSat s = Sat(30, 0);
  const auto lines = Lines(Feed(&state, ObservationFrame(1009, 10000, 0, {s})));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 6), "  0  0");
}

TEST_F(Output, SatelliteCodes) {
  state.Rinex3 = 1;
  // Fields from 40 to 58 are SBAS and print as S plus the number less 20 after adding 80: 58 gives
  // 138, then S38. Field 59 gives 139, which is past that range and prints as a bare number, as
  // does 33, between the GPS and SBAS ranges.
  const auto lines = Lines(Feed(
      &state, ObservationFrame(1004, kTowMs, 0, {Sat(59), Sat(63), Sat(33), Sat(58), Sat(7)})));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "> 2008 10 09 00 00  0.0000000  0  5");
  EXPECT_EQ(lines[1].substr(0, 3), "139");
  EXPECT_EQ(lines[2].substr(0, 3), "143");
  EXPECT_EQ(lines[3].substr(0, 3), " 33");
  EXPECT_EQ(lines[4].substr(0, 3), "S38");
  EXPECT_EQ(lines[5].substr(0, 3), "G07");
  // The three-character code is followed by all 16 columns on one line, without wrapping.
  EXPECT_EQ(lines[5].size(), 3u + 16 * 16);
}

TEST_F(Output, Rinex3GlonassUsesItsOwnColumns) {
  state.Rinex3 = 1;
  ObsSat r = Sat(2, 1);
  r.cnr = 100;
  // GLONASS epochs are in Moscow time of day. 03:00:00 less 14 s is 23:59:46 UTC of the day
  // before, and the 14 leap seconds of 2008 bring it to midnight GPS time.
  const auto lines = Lines(Feed(&state, ObservationFrame(1010, (3 * 3600 - 14) * 1000, 0, {r})));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "> 2008 10 09 00 00  0.0000000  0  1");
  // The GLONASS ambiguity unit is 599584.916 m, twice that of GPS: 1 * 599584.916 + 20000 =
  // 619584.916.
  EXPECT_EQ(lines[1].substr(0, 19), "R02    619584.916  ");
  // S1 is the fourth RINEX 3 column, 48 characters after the code; a CNR of 100 quarters is
  // 25.000.
  EXPECT_EQ(lines[1].substr(3 + 48, 16), "        25.000  ");
}

// Each phase column shows the loss of lock of its own frequency.
TEST_F(Output, LossOfLockOfEachFrequencyMarksItsOwnPhase) {
  // A lock value lower than in the message before means that tracking was interrupted, so going
  // from 100 to 99 sets the flag to 1. An equal value leaves it blank. The second character is the
  // strength: 9 for a CNR of 160, 7 for 120.
  const struct {
    const char* name;
    int l1Lock, l2Lock;  // second message; the first sends 100 on both
    const char* l1Flags;
    const char* l2Flags;
  } cases[] = {
      {"L1 only", 99, 100, "19", " 7"},
      {"L2 only", 100, 99, " 9", "17"},
      {"both", 99, 99, "19", "17"},
      {"neither", 100, 100, " 9", " 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts without lock history, so the last values of one case cannot raise a flag in the next.
    InitState(&state, kWeek, kTowMs / 1000, 0);
    ObsSat s = Sat(1);
    s.cnr = 160;
    s.l2Cnr = 120;
    s.lock = s.l2Lock = 100;
    // Its output is ignored; it is sent to give the second message lock values to compare with.
    Feed(&state, ObservationFrame(1004, kTowMs, 0, {s}));
    s.lock = c.l1Lock;
    s.l2Lock = c.l2Lock;
    const auto lines = Lines(Feed(&state, ObservationFrame(1004, kTowMs + 1000, 0, {s})));
    ASSERT_EQ(lines.size(), 3u);
    // The phase column starts at 64 and its two flags follow the 14 characters of the value.
    EXPECT_EQ(lines[1].substr(64 + 14, 2), c.l1Flags) << "L1, the fifth column";
    EXPECT_EQ(lines[2].substr(14, 2), c.l2Flags) << "L2, the sixth column";
  }
}

TEST_F(Output, LossOfLockAndStrengthFollowThePhase) {
  ObsSat s = Sat(1);
  s.lock = 100;
  Feed(&state, ObservationFrame(1002, kTowMs, 0, {s}));
  s.lock = 99;
  s.cnr = 160;
  const auto lines = Lines(Feed(&state, ObservationFrame(1002, kTowMs + 1000, 0, {s})));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(64, 16).substr(14), "19");
  EXPECT_EQ(lines[1].substr(14, 2), "  ") << "a pseudorange has neither flag";
}

TEST_F(Output, ModuloCommentOnlyOnce) {
  std::string out = Feed(&state, ObservationFrame(1001, kTowMs, 0, {Sat(1)}));
  out += Feed(&state, ObservationFrame(1001, kTowMs + 1000, 0, {Sat(1)}));
  out += Feed(&state, ObservationFrame(1002, kTowMs + 2000, 0, {Sat(1)}));
  const auto lines = Lines(out);
  // One comment, then three epochs of one epoch line and two observation lines. The last message,
  // a 1002, carries the ambiguity and gives no reason for a comment.
  ASSERT_EQ(lines.size(), 1u + 3 * 3);
  EXPECT_EQ(lines[0].substr(0, 16), "No valid RINEX! ");
  EXPECT_EQ(lines[1].substr(0, 3), " 08");
}

TEST_F(Output, ResultsWithoutEpochPrintNothing) {
  FrameBuilder station;
  station.put(12, 1005).put(12, 0).put(6, 0).put(4, 0).put(38, 1).put(2, 0).put(38, 2);
  station.put(2, 0).put(38, 3);
  const std::string out =
      Feed(&state, Concat({ObservationFrame(1004, kTowMs, 1, {Sat(1)}), station.frame(),
                           FrameBuilder().put(12, 1013).put(20, 0).frame()}));
  EXPECT_EQ(out, "");
}

TEST_F(Output, HeaderCountdownHoldsBackEpochs) {
  // Two epochs are swallowed while the count runs from -2 up to 0, and the third is printed.
  state.HeaderCountdown = -2;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Feed(&state, ObservationFrame(1001, kTowMs + i * 1000, 0, {Sat(1)})), "");
    // A column count of 0 shows that the header has not been prepared yet.
    EXPECT_EQ(state.GpsColumnCount, 0);
  }
  const auto lines = Lines(Feed(&state, ObservationFrame(1001, kTowMs + 2000, 0, {Sat(1)})));
  EXPECT_EQ(state.GpsColumnCount, 10);
  ASSERT_EQ(lines.size(), 4u);
  // The time is that of the third message: the epochs held back are dropped, not printed later.
  EXPECT_EQ(lines[1], " 08 10  9  0  0  2.0000000  0  1G01");
}

// The column tables are plain int arrays of slots and mask bits.
static_assert(std::is_same_v<decltype(ConverterState::Rinex2Flag), int[kRinex2Columns]> &&
              std::is_same_v<decltype(ConverterState::GpsFlag), int[kRinex3Columns]> &&
              std::is_same_v<decltype(ConverterState::GlonassFlag), int[kRinex3Columns]>);

TEST_F(Output, ColumnTables) {
  HandleHeader(&state);
  EXPECT_EQ(state.GpsColumnCount, 10);
  // RINEX 2 order: the codes first, then phase, Doppler and strength, each for L1 and L2.
  const int primary[] = {SlotC1,  SlotC2,  SlotP1,  SlotP2,  SlotL1C,
                         SlotL2C, SlotD1C, SlotD2C, SlotS1C, SlotS2C};
  // The P slot that may fill a phase, Doppler or strength column when its C/A slot is empty. Code
  // columns have no substitute, because C and P ranges have columns of their own.
  const unsigned fallback[] = {0,
                               0,
                               0,
                               0,
                               SlotMask(SlotL1P),
                               SlotMask(SlotL2P),
                               SlotMask(SlotD1P),
                               SlotMask(SlotD2P),
                               SlotMask(SlotS1P),
                               SlotMask(SlotS2P)};
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(state.Rinex2Slot[k], primary[k]);
    // Rinex2Flag holds the bit of the primary slot, GpsFlag that of the substitute. Swapping the
    // two would leave the order right but take values from the wrong signal.
    EXPECT_EQ(static_cast<unsigned>(state.Rinex2Flag[k]), SlotMask(primary[k]));
    EXPECT_EQ(static_cast<unsigned>(state.GpsFlag[k]), fallback[k]);
  }
  ConverterState r3;
  InitState(&r3, kWeek, 0, 1);
  HandleHeader(&r3);
  // RINEX 3 order goes by signal, with range, phase, Doppler and strength together. Each slot has
  // its own column, so the flag is the slot's own bit and there is no substitute.
  const int order[] = {SlotC1, SlotL1C, SlotD1C, SlotS1C, SlotP1, SlotL1P, SlotD1P, SlotS1P,
                       SlotP2, SlotL2P, SlotD2P, SlotS2P, SlotC2, SlotL2C, SlotD2C, SlotS2C};
  EXPECT_EQ(r3.GpsColumnCount, 16);
  EXPECT_EQ(r3.GlonassColumnCount, 16);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(r3.GpsSlot[k], order[k]);
    EXPECT_EQ(static_cast<unsigned>(r3.GlonassFlag[k]), SlotMask(order[k]));
  }
}

TEST(ConvertTime, CivilDates) {
  // The expected values run second, minute, hour, day, month, year. In week 1468, 432000 s is five
  // whole days and 3723 s is 01:02:03, on the leap day 29 February. The two entries for week 1512
  // are one second apart, on either side of the new year. No leap seconds are taken off: 345600 is
  // exactly midnight.
  const struct {
    int week, second;
    ConverterCivilTime civil;
  } cases[] = {
      {0, 0, {0, 0, 0, 6, 1, 1980}},
      {1500, 345600, {0, 0, 0, 9, 10, 2008}},
      {1501, 345600, {0, 0, 0, 16, 10, 2008}},
      {1468, 432000 + 3723, {3, 2, 1, 29, 2, 2008}},
      {1512, 345599, {59, 59, 23, 31, 12, 2008}},
      {1512, 345600, {0, 0, 0, 1, 1, 2009}},
      {1562, 515220, {0, 7, 23, 18, 12, 2009}},
      {2050, 216000, {0, 0, 12, 23, 4, 2019}},
  };
  for (const auto& c : cases) {
    ConverterCivilTime t;
    converttime(&t, c.week, c.second);
    EXPECT_EQ(t.year, c.civil.year) << c.week << " " << c.second;
    EXPECT_EQ(t.month, c.civil.month) << c.week << " " << c.second;
    EXPECT_EQ(t.day, c.civil.day) << c.week << " " << c.second;
    EXPECT_EQ(t.hour, c.civil.hour);
    EXPECT_EQ(t.minute, c.civil.minute);
    EXPECT_EQ(t.second, c.civil.second);
  }
}

TEST(RunBy, FixedUserAndTime) {
  char line[100];
  const char* r2 =
      "GLAVMORTICEN 1.5    tester              2009-01-01 01:02    PGM / RUN BY / DATE";
  const char* r3 =
      "GLAVMORTICEN 1.5    tester              20090101 010203 UTC PGM / RUN BY / DATE";
  // The result is one more than the length of the text, here 79 + 1 = 80.
  EXPECT_EQ(FormatRunBy(line, sizeof line, "tester", 2009, 1, 1, 1, 2, 3, 0),
            static_cast<int>(strlen(r2)) + 1);
  EXPECT_STREQ(line, r2);
  EXPECT_EQ(FormatRunBy(line, sizeof line, "tester", 2009, 1, 1, 1, 2, 3, 1),
            static_cast<int>(strlen(r3)) + 1);
  EXPECT_STREQ(line, r3);
  // A small buffer gets the start of the line; the result still counts it all.
  char small[10];
  EXPECT_EQ(FormatRunBy(small, sizeof small, "tester", 2009, 1, 1, 1, 2, 3, 1),
            static_cast<int>(strlen(r3)) + 1);
  // Nine characters and the terminating zero fill the ten bytes.
  EXPECT_STREQ(small, "GLAVMORTI");
}

TEST(RunBy, UserFromEnvironment) {
  char line[100];
  const char* user = nullptr;
  // Changes the environment of the whole test process, and USER stays unset after this test.
  // Header checks elsewhere compare no user name.
  setenv("USER", "tester", 1);
  HandleRunBy(line, sizeof line, &user, 0);
  EXPECT_STREQ(user, "tester");
  EXPECT_EQ(std::string(line).substr(0, 40), "GLAVMORTICEN 1.5    tester              ");
  unsetenv("USER");
  HandleRunBy(line, sizeof line, &user, 1);
  // Without the variable the name is an empty string, not a null pointer, and its column is filled
  // with spaces.
  EXPECT_STREQ(user, "");
  EXPECT_EQ(std::string(line).substr(0, 40), "GLAVMORTICEN 1.5                        ");
  // The digits of the date end at column 55; they come from the host's clock and are left out of
  // the comparison.
  EXPECT_EQ(std::string(line).substr(55), " UTC PGM / RUN BY / DATE");
}

TEST(ConvLineText, ExponentsBecomeD) {
  const std::string dir = TempDir();
  FILE* f = std::fopen((dir + "line").c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Each e in the finished text is replaced, not just the exponent's: the separate " e" comes out
  // as " D". Text passed through here must not contain an e that has to survive.
  ConvLine(f, "   %19.12e%s\n", 2.0, " e");
  ConvLine(f, "%s\n", std::string(150, 'x').c_str());
  std::fclose(f);
  const auto lines = Lines(ReadFile(dir + "line"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "    2.000000000000D+00 D");
  EXPECT_EQ(lines[1], std::string(99, 'x')) << "cut to 99 characters, line end lost";
}

class Navigation : public Output {
 protected:
  void SetUp() override {
    Output::SetUp();
    dir = TempDir();
  }
  std::string dir;
};

TEST_F(Navigation, Rinex2GpsRecord) {
  const std::string name = dir + "gps.nav";
  // The state keeps a pointer into the string, so the string has to outlive the messages fed
  // below.
  state.GpsNavName = name.c_str();
  // G05 of the example, a week later (2008-10-16), codes on L2 2, URA index 3.
  Bytes body = FromHex(kGpsExample);
  // Removes the 3 header bytes and the 3 CRC bytes, leaving the message itself.
  body = Bytes(body.begin() + 3, body.end() - 3);
  FrameBuilder f;
  f.put(12, 1019).put(6, 5).put(10, 477).put(4, 3).put(2, 2);
  Bytes head = f.body();  // 34 bits
  // Copies exactly the 34 leading bits, highest bit first. They end two bits into the fifth byte,
  // whose other six bits belong to the next field and must keep their value.
  for (int bit = 0; bit < 34; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    body[bit / 8] = static_cast<unsigned char>((body[bit / 8] & ~mask) | (head[bit / 8] & mask));
  }
  EXPECT_EQ(Feed(&state, FrameOf(body)), "");
  // The state leaves the file open for further records; without closing it, buffered text could be
  // absent when it is read.
  std::fclose(state.GpsNavFile);
  const auto lines = Lines(ReadFile(name));
  ASSERT_EQ(lines.size(), 3u + 8u);
  EXPECT_EQ(lines[0],
            "     2.10           N: GPS NAV DATA                         RINEX VERSION / TYPE");
  EXPECT_EQ(lines[1].substr(0, 17), "GLAVMORTICEN 1.5 ");
  EXPECT_EQ(lines[1].substr(60), "PGM / RUN BY / DATE");
  EXPECT_EQ(lines[2], std::string(60, ' ') + "END OF HEADER");
  // Week field 477 near stream week 1500 is 1501, so the date is 16 October, one week after the
  // 9th. The clock bias follows the time without a space because its minus sign takes that place.
  EXPECT_EQ(lines[3],
            "05 08 10 16 00 00000.0-9.999983012676D-05 0.000000000000D+00 0.000000000000D+00");
  EXPECT_EQ(lines[4],
            "    7.700000000000D+01 0.000000000000D+00 0.000000000000D+00"
            "-1.000000000620D+00");
  // The second value is the codes on L2 and the third the full week, not the ten bits that were
  // sent.
  EXPECT_EQ(lines[8],
            "    0.000000000000D+00 2.000000000000D+00 1.501000000000D+03"
            " 0.000000000000D+00");
  // URA index 3 is written as 5.7 m.
  EXPECT_EQ(lines[9].substr(0, 22), "    5.700000000000D+00");
  EXPECT_EQ(lines[9].substr(60), " 3.330000000000D+02");
  EXPECT_EQ(lines[10], "    0.000000000000D+00 0.000000000000D+00");
  // The name is cleared once the file is open; later records go by the file handle.
  EXPECT_EQ(state.GpsNavName, nullptr);
}

TEST_F(Navigation, AccuracyIndexToMetres) {
  const char* expected[] = {"2.0", "2.9", "4.0", "5.7", "8.0",  "11.4", "16.0", "32",
                            "64",  "128", "256", "512", "1024", "2048", "4096", "8192"};
  const std::string name = dir + "ura.nav";
  state.GpsNavName = name.c_str();
  Bytes frame = FromHex(kGpsExample);
  for (int index = 0; index < 16; ++index) {
    Bytes body(frame.begin() + 3, frame.end() - 3);
    body[3] = static_cast<unsigned char>((body[3] & 0xF0) | index);  // URA: bits 28-31
    // All 16 records go into the file opened by the first one, under a single header.
    Feed(&state, FrameOf(body));
  }
  std::fclose(state.GpsNavFile);
  const auto lines = Lines(ReadFile(name));
  ASSERT_EQ(lines.size(), 3u + 16 * 8);
  for (int index = 0; index < 16; ++index) {
    // The accuracy is on the seventh line of a record. After three leading spaces the value takes
    // 19 characters, with the D at position 15; std::stod needs an e there.
    const double metres = std::stod(lines[3 + index * 8 + 6].substr(3, 19).replace(15, 1, "e"));
    EXPECT_DOUBLE_EQ(metres, std::stod(expected[index])) << index;
  }
}

TEST_F(Navigation, Rinex2GlonassRecord) {
  const std::string name = dir + "glo.nav";
  state.GlonassNavName = name.c_str();
  // 345000 is 23:50 GPS time on 8 October, when it is already the 9th in Moscow. The t_b of 08:00
  // therefore belongs to the 9th, as the expected date shows.
  state.CurrentSecond = 345000;
  FrameBuilder f;
  f.put(12, 1020).put(6, 7).put(5, 4).put(1, 0).put(1, 0).put(2, 0);
  f.put(5, 13).put(6, 45).put(1, 1).put(1, 1).put(1, 0).put(7, 32);  // tk 13:45:30, unhealthy
  // Velocity counts in 2^-20, position in 2^-11 and acceleration in 2^-30, so 2048 is 1 km.
  f.putSignMagnitude(24, -1049).putSignMagnitude(27, 2048).putSignMagnitude(5, 3);
  f.putSignMagnitude(24, 0).putSignMagnitude(27, -4096).putSignMagnitude(5, 0);
  f.putSignMagnitude(24, 5).putSignMagnitude(27, 0).putSignMagnitude(5, -1);
  f.put(1, 0).putSignMagnitude(11, 2).put(2, 0).put(1, 0).putSignMagnitude(22, -88888);
  f.put(5, 0).put(5, 3).put(97, 0);
  EXPECT_EQ(Feed(&state, f.frame()), "");
  std::fclose(state.GlonassNavFile);
  const auto lines = Lines(ReadFile(name));
  ASSERT_EQ(lines.size(), 3u + 4u);
  EXPECT_EQ(lines[0],
            "     2.10           G: GLONASS NAV DATA                     RINEX VERSION / TYPE");
  // t_b 32 is 08:00 Moscow time: 05:00 UTC; -TauN and the frame time in UTC seconds of day.
  EXPECT_EQ(lines[3],
            "07 08 10 09 05 00  0.0 8.278340101242D-05 1.818989403546D-12 3.873000000000D+04");
  EXPECT_EQ(lines[4],
            "    1.000000000000D+00-1.000404357910D-03 2.793967723846D-09"
            " 1.000000000000D+00");
  EXPECT_EQ(lines[5],
            "   -2.000000000000D+00 0.000000000000D+00 0.000000000000D+00"
            "-3.000000000000D+00");
  EXPECT_EQ(lines[6],
            "    0.000000000000D+00 4.768371582031D-06-9.313225746155D-10"
            " 3.000000000000D+00");
}

TEST_F(Navigation, Rinex3MixedFileKeepsArrivalOrder) {
  state.Rinex3 = 1;
  const std::string gps = dir + "mixed.nav", glo = dir + "unused.nav";
  state.GpsNavName = gps.c_str();
  state.GlonassNavName = glo.c_str();
  state.CurrentWeek = 1500;
  state.CurrentSecond = 345000;
  const Bytes r = FromHex(kGlonassExample), g = FromHex(kGpsExample);
  // The records alternate between the systems to show that the file follows arrival and is not
  // sorted by system.
  Feed(&state, Concat({r, g, r}));
  ASSERT_NE(state.GpsNavFile, nullptr);
  // A mixed file uses the GPS handle for both systems; with both names set, the GPS name is the
  // one opened.
  EXPECT_EQ(state.GlonassNavFile, nullptr);
  std::fclose(state.GpsNavFile);
  EXPECT_FALSE(FileExists(glo));
  const auto lines = Lines(ReadFile(gps));
  ASSERT_EQ(lines.size(), 3u + 4 + 8 + 4);
  EXPECT_EQ(lines[0],
            "     3.00           N: GNSS NAV DATA    M: Mixed            RINEX VERSION / TYPE");
  EXPECT_EQ(lines[1].substr(55), " UTC PGM / RUN BY / DATE");
  EXPECT_EQ(lines[3].substr(0, 23), "R07 2008 10 09 05 00 00");
  EXPECT_EQ(lines[3].substr(23), " 9.999610483646D-06 1.818989403546D-12 1.887000000000D+04");
  EXPECT_EQ(lines[7].substr(0, 23), "G05 2008 10 09 00 00 00");
  EXPECT_EQ(lines[15].substr(0, 23), "R07 2008 10 09 05 00 00");
}

TEST_F(Navigation, Rinex3MixedFileTakesTheGlonassNameAlone) {
  state.Rinex3 = 1;
  const std::string glo = dir + "only.nav";
  state.GlonassNavName = glo.c_str();
  Feed(&state, FromHex(kGpsExample));
  // The file named for GLONASS is also held in the GPS handle, and that is the one to close.
  ASSERT_NE(state.GpsNavFile, nullptr);
  std::fclose(state.GpsNavFile);
  EXPECT_EQ(Lines(ReadFile(glo)).size(), 3u + 8);
  EXPECT_EQ(state.GlonassNavName, nullptr);
}

TEST_F(Navigation, UnwritableNameIsReportedOnce) {
  const struct {
    int rinex3;
    bool glonass;
    bool otherName;  // RINEX 3: the other system's name is set too, and writable
    const char* message;
  } cases[] = {{0, false, false, "Could not open GPS ephemeris output file.\n"},
               {0, true, false, "Could not open GLONASS ephemeris output file.\n"},
               {1, false, false, "Could not open ephemeris output file.\n"},
               {1, true, false, "Could not open ephemeris output file.\n"},
               {1, false, true, "Could not open ephemeris output file.\n"}};
  // The directory does not exist, so the file cannot be created.
  const std::string bad = dir + "missing/dir/file.nav";
  const std::string other = dir + "other.nav";
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "RINEX " << (c.rinex3 ? 3 : 2) << (c.glonass ? " GLONASS" : " GPS")
                 << (c.otherName ? " with the other name" : ""));
    InitState(&state, kWeek, 345000, c.rinex3);
    ClearErrors();
    (c.glonass ? state.GlonassNavName : state.GpsNavName) = bad.c_str();
    // Offers the other system's name as a way out, which must not be taken.
    if (c.otherName) (c.glonass ? state.GpsNavName : state.GlonassNavName) = other.c_str();
    const Bytes frame = FromHex(c.glonass ? kGlonassExample : kGpsExample);
    const Bytes otherFrame = FromHex(c.glonass ? kGpsExample : kGlonassExample);
    // Four records give several chances to report again or to try the other name; one message in
    // all is expected.
    Feed(&state, Concat({frame, otherFrame, frame, otherFrame}));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], c.message);
    EXPECT_EQ(state.GpsNavFile, nullptr);
    EXPECT_EQ(state.GlonassNavFile, nullptr);
    EXPECT_FALSE(FileExists(other)) << "no retry under the other name";
  }
}

TEST_F(Navigation, WithoutNameRecordsAreDropped) {
  EXPECT_EQ(Feed(&state, Concat({FromHex(kGpsExample), FromHex(kGlonassExample)})), "");
  EXPECT_EQ(state.GpsNavFile, nullptr);
  // Having no name is a normal setting, not an error: nothing is written and nothing reported.
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
