/*
 * Tests the encoders and decoder of RTCM 3 messages 1057 to 1068, the GPS and GLONASS orbit,
 * clock, accuracy and code bias corrections. Encoder tests fill a ClockOrbit or CodeBiasSet, call
 * MakeClockOrbit or MakeBias and check bytes, sizes and message numbers. Round trips hand those
 * bytes to GetClockOrbitBias, one frame per call, and compare the filled record with its source,
 * allowing for truncation. Decoder tests build frames field by field, so that they can be cut
 * short or contradict the record. In both records GPS satellites start at entry 0 and GLONASS
 * satellites at kClockOrbitGlonassStart, each system with its own count and epoch time.
 */
#include "rtcm3/clock_orbit_rtcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ssr_test_util.h"

using namespace ssrtest;

namespace {

// An epoch of 32 GPS and 24 GLONASS satellites with orbit and clock takes 2021 bytes, which leaves
// 27 to spare here. With the accuracy and high-rate messages added it takes 2329, so the test for
// that case brings a larger buffer.
constexpr int kEngineBuffer = 2048;

// The two-satellite epoch used by the engine-shaped examples: GPS 5 and GLONASS 7.
std::unique_ptr<ClockOrbit> ExampleEpoch() {
  // The byte-exact test and the worked round trip both rest on these values, so a change here
  // means new expected bytes there. The second derivatives and the clock's C2 are not set and show
  // up as the long runs of zeros in the expected frames.
  auto co = NewClockOrbit();
  co->GpsEpochTime = 345600;
  co->GlonassEpochTime = 3600;
  co->ClockSupplied = 1;
  co->OrbitSupplied = 1;
  co->CenterOfMass = 1;
  co->GpsSatCount = 1;
  co->GlonassSatCount = 1;
  // Both systems get the same corrections, so apart from the checksum the two messages differ only
  // in their headers and in the value and width of the satellite number.
  for (int i : {0, kClockOrbitGlonassStart}) {
    ClockOrbit::SatData& s = co->Sat[i];
    s.Id = i == 0 ? 5 : 7;
    s.Iod = 99;
    s.Radial = 0.1234;
    s.AlongTrack = -0.5678;
    s.CrossTrack = 0.25;
    s.DotRadial = 0.001;
    s.DotAlongTrack = -0.002;
    s.DotCrossTrack = 0.0005;
    s.ClockC0 = -1.5;
    s.ClockC1 = 0.0001;
  }
  return co;
}

// Clock and orbit for gps GPS and glo GLONASS satellites with distinct values.
std::unique_ptr<ClockOrbit> FullEpoch(int gps, int glo) {
  auto co = NewClockOrbit();
  // These are the last second of a 604800-second week and of an 86400-second day, so both epoch
  // fields are tested near the top of their normal range.
  co->GpsEpochTime = 604799;
  co->GlonassEpochTime = 86399;
  co->ClockSupplied = 1;
  co->OrbitSupplied = 1;
  // The counts are stored as given, while the loops below stop at the end of the array. A count
  // that is too large therefore reaches the encoder without this helper writing out of bounds.
  co->GpsSatCount = gps;
  co->GlonassSatCount = glo;
  auto fill = [](ClockOrbit::SatData& s, int id) {
    s.Id = id;
    s.Iod = id * 7;
    s.Radial = 0.01 * id;
    s.AlongTrack = -0.02 * id;
    s.CrossTrack = 0.03 * id;
    s.ClockC0 = -0.5 * id;
  };
  // More than 32 GPS satellites run on into the GLONASS entries, which the 38-satellite frame
  // needs. Asking for GLONASS satellites as well would overwrite those entries in the second loop.
  for (int i = 0; i < gps && i < kClockOrbitNumSats; ++i) fill(co->Sat[i], i + 1);
  for (int i = 0; i < glo && i < kClockOrbitNumGlonass; ++i) {
    fill(co->Sat[kClockOrbitGlonassStart + i], i + 1);
  }
  return co;
}

std::vector<int> Numbers(const std::vector<FrameInfo>& frames) {
  std::vector<int> out;
  for (const auto& f : frames) out.push_back(f.number);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CRC-24Q and frame

TEST(Crc24, KnownValues) {
  // The digits 1 to 9 are the customary check input for a CRC. Empty input has to give 0.
  struct Case {
    const char* data;
    int size;
    int crc;
  } cases[] = {
      {"123456789", 9, 0xCDE703},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CRC24(c.size, reinterpret_cast<const unsigned char*>(c.data)), c.crc) << c.data;
  }
}

TEST(Crc24, HighBytesStayWithin24Bits) {
  std::vector<unsigned char> bytes(300);
  // The bytes run from 0x80 to 0xFF. If one were taken as signed, its sign extension could reach
  // the bits above the 24 of the checksum.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(0x80 + i % 128);
  for (int n = 1; n <= static_cast<int>(bytes.size()); n += 37) {
    EXPECT_EQ(CRC24(n, bytes.data()) & ~0xFFFFFF, 0) << n;
  }
}

TEST(Crc24, CoversPreambleAndLength) {
  // The first five bytes are the preamble, two length bytes and two body bytes. Since the bodies
  // are equal, a checksum that began at the body would come out the same for both.
  Bytes a = FromHex("d30002424000");
  Bytes b = a;
  b[2] = 0x03;  // only the length field differs
  EXPECT_NE(CRC24(5, a.data()), CRC24(5, b.data()));
}

TEST(FrameWriter, BodyLengthLimits) {
  struct Case {
    int bodyBytes;
    bool ok;
  } cases[] = {{1023, true}, {1024, false}, {2000, false}};
  for (const auto& c : cases) {
    // The writer is told of 2048 bytes, and the 16 behind them are guards. Even the 2000-byte body
    // would fit with its 6 bytes of framing, so a refusal must come from the 10-bit length field,
    // which ends at 1023.
    std::vector<unsigned char> buf(2048 + 16, 0xAA);
    Rtcm3FrameWriter w(buf.data(), 2048);
    w.beginFrame();
    for (int i = 0; i < c.bodyBytes; ++i) w.put(8, i & 0xFF);
    w.endFrame();
    EXPECT_EQ(w.ok(), c.ok) << c.bodyBytes;
    if (c.ok) {
      EXPECT_EQ(w.length(), c.bodyBytes + kRtcm3FrameOverhead);
      EXPECT_EQ(Rtcm3BodyLength(buf.data()), c.bodyBytes);
      EXPECT_TRUE(Rtcm3CrcMatches(buf.data(), c.bodyBytes));
    }
    for (int i = 2048; i < static_cast<int>(buf.size()); ++i) ASSERT_EQ(buf[i], 0xAA);
  }
}

TEST(FrameWriter, FillsOnlyAPartialLastByte) {
  struct Case {
    int bits;
    int body;
  } cases[] = {{16, 2}, {17, 3}, {23, 3}, {24, 3}, {12, 2}};
  for (const auto& c : cases) {
    unsigned char buf[64];
    Rtcm3FrameWriter w(buf, sizeof buf);
    w.beginFrame();
    // The field is all ones, so a fill bit that is not zero can be told apart from the field only
    // by its position, which the mask below selects.
    w.put(c.bits, (uint64_t{1} << c.bits) - 1);
    w.endFrame();
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(Rtcm3BodyLength(buf), c.body) << c.bits;
    EXPECT_EQ(w.length(), c.body + kRtcm3FrameOverhead);
    // With 17 bits, one bit lands in the third byte and 7 remain, giving the mask 0x7F. The outer
    // remainder turns the 8 that results for 16 or 24 bits into 0, which leaves an empty mask.
    const int fill = (8 - c.bits % 8) % 8;  // zero bits after the field
    // The body starts at byte 3, after the preamble and the length, so its last byte is at 2 +
    // body.
    EXPECT_EQ(buf[2 + c.body] & ((1 << fill) - 1), 0) << c.bits;
  }
}

TEST(FrameWriter, NeverWritesPastSize) {
  // The two fields make 4 body bytes, or 10 with the framing. Sizes 0 to 9 therefore cut the frame
  // at each possible place, and the bytes from size onward must keep their pattern whether or not
  // the frame fits.
  for (int size = 0; size < 12; ++size) {
    unsigned char buf[32];
    std::memset(buf, 0xAA, sizeof buf);
    Rtcm3FrameWriter w(buf, size);
    w.beginFrame();
    w.put(24, 0x123456);
    w.put(8, 0x78);
    w.endFrame();
    EXPECT_EQ(w.ok(), size >= 10) << size;
    for (int i = size; i < 32; ++i) ASSERT_EQ(buf[i], 0xAA) << size;
  }
}

// ---------------------------------------------------------------------------------------------
// Encoders: worked examples

TEST(MakeClockOrbit, TwoSatelliteEpochIsByteExact) {
  // The GPS message has 48 header bits and 284 for its satellite: 332 bits, 42 body bytes, 48 with
  // framing. For GLONASS the epoch is 3 bits shorter and the satellite number 1 bit shorter: 45 +
  // 283 = 328 bits, 41 body bytes, 47 with framing. Together they make 95.
  const std::string expected =
      "d3002a424546000001158c004d2ffa7500271001f47fe0c000fa0000000000000000000bfc568000320000000"
      "066f564"
      "d3002942a070800009d8c004d2ffa7500271001f47fe0c000fa0000000000000000000bfc568000320000000"
      "444b0c";
  auto co = ExampleEpoch();
  // Both values of this argument have to give the same bytes. The GPS frame has its
  // multiple-message bit clear although a GLONASS frame follows it.
  for (int more : {0, 1}) {
    char buf[kEngineBuffer];
    ASSERT_EQ(MakeClockOrbit(co.get(), 0, more, buf, sizeof buf), 95) << more;
    EXPECT_EQ(ToHex(buf, 95), expected) << more;
  }
}

TEST(MakeClockOrbit, TwoSatelliteEpochBufferSizes) {
  auto co = ExampleEpoch();
  // The output is all or nothing. A size of 48 would hold the GPS frame exactly, yet the result is
  // 0, so a caller never gets half of this epoch reported as a success.
  struct Case {
    int size;
    int result;
  } cases[] = {{94, 0}, {95, 95}, {0, 0}, {48, 0}, {49, 0}};
  for (const auto& c : cases) {
    char buf[128];
    std::memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(MakeClockOrbit(co.get(), 0, 0, buf, c.size), c.result) << c.size;
    for (int i = c.size; i < static_cast<int>(sizeof buf); ++i) ASSERT_EQ(buf[i], 0x55) << c.size;
  }
}

TEST(MakeBias, ThreeBiasExampleIsByteExact) {
  auto bias = NewBiasSet();
  bias->GpsEpochTime = 74565;
  bias->UpdateInterval = 7;
  bias->GpsSatCount = 1;
  bias->Sat[0].Id = 21;
  bias->Sat[0].BiasCount = 3;
  // Each bias takes 5 bits for the type and 14 for the value. With 48 header bits, 6 for the
  // satellite number and 5 for the count this makes 48 + 11 + 3 * 19 = 116 bits, so 15 body bytes
  // and 21 with framing.
  bias->Sat[0].Biases[0] = {1, 0.25f};
  bias->Sat[0].Biases[1] = {2, 0.5f};
  bias->Sat[0].Biases[2] = {3, 0.75f};
  // Type 0 selects every bias message that has satellites. Only GPS has one here, so asking for
  // 1059 by number must give the same bytes.
  for (int type : {0, 1059}) {
    char buf[kEngineBuffer];
    ASSERT_EQ(MakeBias(bias.get(), type, 0, buf, sizeof buf), 21);
    EXPECT_EQ(ToHex(buf, 21), "d3000f4231234570015461006440190c04b02823be");
  }
}

TEST(MakeClockOrbit, SplitsCombinedGpsMessageAbove28Satellites) {
  // A combined GPS satellite takes 284 bits. With 28 of them the body has 48 + 28 * 284 = 8000
  // bits, which is 1000 bytes, while 29 would need 1036 and pass the limit of 1023. The rest go
  // into a second 1060: one satellite takes 42 bytes and four take 148. The multiple-message bit
  // is set in the first part and clear in the last.
  struct Case {
    int gps;
    int total;
    std::vector<int> bodies;
    std::vector<int> multiple;
    std::vector<int> counts;
  } cases[] = {
      {28, 1006, {1000}, {0}, {28}},
      {29, 1054, {1000, 42}, {1, 0}, {28, 1}},
      {32, 1160, {1000, 148}, {1, 0}, {28, 4}},
  };
  for (const auto& c : cases) {
    auto co = FullEpoch(c.gps, 0);
    char buf[kEngineBuffer];
    const int n = MakeClockOrbit(co.get(), 0, 0, buf, sizeof buf);
    ASSERT_EQ(n, c.total) << c.gps;
    bool wellFormed;
    auto frames = SplitFrames(buf, n, &wellFormed);
    EXPECT_TRUE(wellFormed);
    ASSERT_EQ(frames.size(), c.bodies.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].number, 1060);
      EXPECT_EQ(frames[i].bodyLength, c.bodies[i]);
      EXPECT_EQ(frames[i].multiple, c.multiple[i]);
      EXPECT_EQ(frames[i].satCount, c.counts[i]);
    }
  }
}

TEST(MakeClockOrbit, FullEpochFitsEngineBuffer) {
  auto co = FullEpoch(32, 24);
  char buf[kEngineBuffer];
  const int n = MakeClockOrbit(co.get(), 0, 0, buf, sizeof buf);
  ASSERT_EQ(n, 2021);
  bool wellFormed;
  auto frames = SplitFrames(buf, n, &wellFormed);
  EXPECT_TRUE(wellFormed);
  ASSERT_EQ(frames.size(), 3u);
  // The 6 is the framing: 3 bytes in front of the body and 3 of checksum behind it. The GLONASS
  // body has 45 + 24 * 283 = 6837 bits, hence 855 bytes, so all 24 satellites fit in one 1066.
  EXPECT_EQ(frames[0].bodyLength + 6, 1006);
  EXPECT_EQ(frames[1].bodyLength + 6, 154);
  EXPECT_EQ(frames[2].bodyLength + 6, 861);
  EXPECT_EQ(Numbers(frames), (std::vector<int>{1060, 1060, 1066}));
}

TEST(MakeClockOrbit, LargestOutputsWithEverySupplied) {
  auto co = FullEpoch(32, 24);
  co->UraSupplied = 1;
  co->HighRateSupplied = 1;
  std::vector<char> buf(4096);
  // To the 2021 bytes of orbit and clock come 124 for message 1062, 52 for 1061, 93 for 1068 and
  // 39 for 1067.
  EXPECT_EQ(MakeClockOrbit(co.get(), 0, 0, buf.data(), 4096), 2329);

  auto bias = NewBiasSet();
  bias->GpsSatCount = 32;
  bias->GlonassSatCount = 24;
  // Ten biases are the most a satellite entry holds. A GPS satellite then takes 11 + 190 = 201
  // bits, so 1059 has 816 bytes with framing. A GLONASS satellite takes 200, so 1065 has 612, and
  // the sum is 1428.
  for (auto& s : bias->Sat) s.BiasCount = 10;
  EXPECT_EQ(MakeBias(bias.get(), 0, 0, buf.data(), kEngineBuffer), 1428);
}

// ---------------------------------------------------------------------------------------------
// Encoders: selection and order

TEST(MakeClockOrbit, SelectionAndOrder) {
  // With type 0, orbit and clock together become the combined message, and either one alone
  // becomes its own message. A number given as type asks for just that message, so 1057 works with
  // both supplied, while 1060 gives nothing unless both are. The order is fixed: GPS before
  // GLONASS, and within a system orbit and clock, then high-rate clock, then URA. A system without
  // satellites is left out.
  struct Case {
    const char* name;
    int gps, glo;
    int orbit, clock, ura, highRate;
    int type;
    std::vector<int> expected;
  } cases[] = {
      {"combined only with type 0", 1, 1, 1, 1, 0, 0, 0, {1060, 1066}},
      {"every kind", 1, 1, 1, 1, 1, 1, 0, {1060, 1062, 1061, 1066, 1068, 1067}},
      {"orbit only", 1, 1, 1, 0, 0, 0, 0, {1057, 1063}},
      {"clock only", 1, 1, 0, 1, 0, 0, 0, {1058, 1064}},
      {"ura and high rate", 1, 1, 0, 0, 1, 1, 0, {1062, 1061, 1068, 1067}},
      {"type 1057 with both", 1, 1, 1, 1, 0, 0, 1057, {1057}},
      {"type 1058 with both", 1, 1, 1, 1, 0, 0, 1058, {1058}},
      {"type 1063 with both", 1, 1, 1, 1, 0, 0, 1063, {1063}},
      {"type 1064 with both", 1, 1, 1, 1, 0, 0, 1064, {1064}},
      {"type 1060", 1, 1, 1, 1, 1, 1, 1060, {1060}},
      {"type 1060 orbit only", 1, 1, 1, 0, 0, 0, 1060, {}},
      {"type 1067", 1, 1, 1, 1, 1, 1, 1067, {1067}},
      {"type 1059 is not a clock message", 1, 1, 1, 1, 1, 1, 1059, {}},
      {"type 1065 is not a clock message", 1, 1, 1, 1, 1, 1, 1065, {}},
      {"type 1019", 1, 1, 1, 1, 1, 1, 1019, {}},
      {"no GPS satellites", 0, 1, 1, 1, 1, 1, 0, {1066, 1068, 1067}},
      {"no satellites", 0, 0, 1, 1, 1, 1, 0, {}},
      {"no flags", 3, 3, 0, 0, 0, 0, 0, {}},
      {"flag value 2 counts", 1, 0, 2, 2, 0, 0, 0, {1060}},
  };
  for (const auto& c : cases) {
    auto co = FullEpoch(c.gps, c.glo);
    co->OrbitSupplied = c.orbit;
    co->ClockSupplied = c.clock;
    co->UraSupplied = c.ura;
    co->HighRateSupplied = c.highRate;
    char buf[kEngineBuffer];
    std::memset(buf, 0x55, sizeof buf);
    const int n = MakeClockOrbit(co.get(), c.type, 0, buf, sizeof buf);
    bool wellFormed;
    EXPECT_EQ(Numbers(SplitFrames(buf, n, &wellFormed)), c.expected) << c.name;
    EXPECT_TRUE(wellFormed) << c.name;
    // With nothing to send, the result is 0 and the first byte still holds the pattern, so not
    // even a preamble was written.
    if (c.expected.empty()) {
      EXPECT_EQ(n, 0) << c.name;
      EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0x55) << c.name;
    }
  }
}

TEST(MakeBias, SelectionAndOrder) {
  // The satellite counts decide what is sent. The satellites here have no biases, yet their
  // messages are still produced. The clock and orbit number 1060 yields nothing from this
  // function.
  struct Case {
    int gps, glo, type;
    std::vector<int> expected;
  } cases[] = {
      {1, 1, 0, {1059, 1065}}, {1, 1, 1059, {1059}}, {1, 1, 1065, {1065}},
      {1, 1, 1060, {}},        {0, 1, 0, {1065}},    {0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    auto bias = NewBiasSet();
    bias->GpsSatCount = c.gps;
    bias->GlonassSatCount = c.glo;
    char buf[kEngineBuffer];
    const int n = MakeBias(bias.get(), c.type, 0, buf, sizeof buf);
    bool wellFormed;
    EXPECT_EQ(Numbers(SplitFrames(buf, n, &wellFormed)), c.expected) << c.type;
    EXPECT_TRUE(wellFormed);
  }
}

TEST(MakeBias, SatelliteWithoutBiasesSendsIdAndCount) {
  auto bias = NewBiasSet();
  bias->GpsSatCount = 1;
  bias->Sat[0].Id = 63;
  char buf[64];
  ASSERT_EQ(MakeBias(bias.get(), 0, 0, buf, sizeof buf), 6 + 8);  // 48 + 11 bits -> 8 bytes
  EXPECT_EQ(static_cast<unsigned char>(buf[9]), 0xFC);            // ID 63, count 0
  EXPECT_EQ(static_cast<unsigned char>(buf[10]), 0x00);
}

// Bias values: the float widened to double, times 100, truncated toward zero (never rounded),
// low 14 bits.
TEST(MakeBias, ValuesTruncateTowardZero) {
  // The float nearest 0.29 lies just below it, so times 100 it is 28.99999 and truncates to 28.
  // For 82.0 the 8200 units exceed the largest value of 14 bits, 8191, and a reader sees 8200 -
  // 16384 = -8184.
  const struct {
    const char* name;
    float value;  // metres
    int units;    // 0.01 m as sent
  } cases[] = {
      {"negative, rounding would give -2", -0.019f, -1},
      {"positive, rounding would give 2", 0.019f, 1},
      {"exact", -0.25f, -25},
      {"below the next unit", 0.257f, 25},
      {"float just below 0.29", 0.29f, 28},
      {"largest", 81.91f, 8191},
      {"smallest", -81.925f, -8192},
      {"wraps beyond 14 bits", 82.0f, 8200 - 16384},
  };
  constexpr int n = sizeof cases / sizeof cases[0];
  static_assert(n <= kClockOrbitNumBias, "one satellite carries every case");
  auto bias = NewBiasSet();
  bias->GpsSatCount = 1;
  bias->Sat[0].Id = 3;
  bias->Sat[0].BiasCount = n;
  // The index serves as the bias type, so each case has its own type and comes back at its own
  // place in the array.
  for (int j = 0; j < n; ++j) bias->Sat[0].Biases[j] = {j, cases[j].value};
  char buf[kEngineBuffer];
  const int size = MakeBias(bias.get(), 1059, 0, buf, sizeof buf);
  ASSERT_GT(size, 0);
  auto out = NewBiasSet();
  ASSERT_EQ(GetClockOrbitBias(nullptr, out.get(), buf, size, nullptr), DecodeOk);
  ASSERT_EQ(out->Sat[0].BiasCount, n);
  for (int j = 0; j < n; ++j) {
    // The tolerance is half a unit, so a result that is one unit off, as rounding instead of
    // truncating would give, fails.
    EXPECT_NEAR(out->Sat[0].Biases[j].Value, cases[j].units * 0.01, 0.005) << cases[j].name;
  }
}

// ---------------------------------------------------------------------------------------------
// Value conversion

namespace {

// Encodes one GPS 1057 satellite and decodes it back.
ClockOrbit::SatData OrbitThroughWire(const ClockOrbit::SatData& in) {
  // Asking for 1057 by number leaves the clock out, so just the orbit fields, the satellite number
  // and the IOD come back. One satellite takes 48 + 214 = 262 bits, or 39 bytes with framing, well
  // within the buffer.
  auto co = NewClockOrbit();
  co->GpsSatCount = 1;
  co->OrbitSupplied = 1;
  co->Sat[0] = in;
  char buf[128];
  const int n = MakeClockOrbit(co.get(), 1057, 0, buf, sizeof buf);
  EXPECT_GT(n, 0);
  auto out = NewClockOrbit();
  EXPECT_EQ(GetClockOrbitBias(out.get(), nullptr, buf, n, nullptr), DecodeOk);
  return out->Sat[0];
}

}  // namespace

TEST(MakeClockOrbit, ScaledValuesTruncateAndWrap) {
  const double inf = std::numeric_limits<double>::infinity();
  // The radial field has 22 bits of 0.1 mm, so it runs from -2097152 to 2097151 units. 300 m is
  // 3000000 units, which wraps to 3000000 - 4194304 = -1194304. The smallest int64 has its low 22
  // bits all zero, so the huge negative value arrives as 0 and looks like a valid correction.
  struct Case {
    const char* name;
    double radial;
    double expected;  // decoded metres
  } cases[] = {
      {"exact factor, not division", -73.1, -731000 * 0.0001},
      {"truncation toward zero", 0.12349, 1234 * 0.0001},
      {"negative truncation", -0.00019, -1 * 0.0001},
      {"wraps beyond 22 bits", 300.0, -1194304 * 0.0001},
      {"largest in range", 209.71515, 2097151 * 0.0001},
      {"NaN writes zero", std::nan(""), 0.0},
      {"infinity writes zero", inf, 0.0},
      {"minus infinity writes zero", -inf, 0.0},
      {"huge clamps to int64 max", 1e300, -1 * 0.0001},  // low 22 bits all ones
      {"huge negative clamps to int64 min", -1e300, 0.0},
  };
  for (const auto& c : cases) {
    ClockOrbit::SatData s{};
    s.Radial = c.radial;
    EXPECT_NEAR(OrbitThroughWire(s).Radial, c.expected, 0.00005) << c.name;
  }
}

// Every scaled field: the extreme values that truncate into the field's signed range fit and
// come back from the wire as sent; one unit beyond, or a value that is not finite, does not fit.
TEST(ClockOrbitSatFits, FieldRangesMatchTheWire) {
  // The width and factor of each field are written out again here rather than taken from the
  // encoder, so a slip in either one shows up as a mismatch.
  struct Field {
    const char* name;
    // A pointer to member lets one loop set and read each field in turn: s.*f.member is the field
    // of s that the current row names.
    double ClockOrbit::SatData::*member;
    int bits;
    double factor;
  } fields[] = {
      {"radial", &ClockOrbit::SatData::Radial, 22, 10000.0},
      {"along-track", &ClockOrbit::SatData::AlongTrack, 20, 2500.0},
      {"cross-track", &ClockOrbit::SatData::CrossTrack, 20, 2500.0},
      {"radial rate", &ClockOrbit::SatData::DotRadial, 21, 1000000.0},
      {"along-track rate", &ClockOrbit::SatData::DotAlongTrack, 19, 250000.0},
      {"cross-track rate", &ClockOrbit::SatData::DotCrossTrack, 19, 250000.0},
      {"radial second derivative", &ClockOrbit::SatData::DotDotRadial, 27, 50000000.0},
      {"along-track second derivative", &ClockOrbit::SatData::DotDotAlongTrack, 25, 12500000.0},
      {"cross-track second derivative", &ClockOrbit::SatData::DotDotCrossTrack, 25, 12500000.0},
      {"clock C0", &ClockOrbit::SatData::ClockC0, 22, 10000.0},
      {"clock C1", &ClockOrbit::SatData::ClockC1, 21, 1000000.0},
      {"clock C2", &ClockOrbit::SatData::ClockC2, 27, 50000000.0},
      {"high-rate clock", &ClockOrbit::SatData::HighRateClock, 22, 10000.0},
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    const double top = std::ldexp(1.0, f.bits - 1);  // first unit beyond the positive range
    // Truncation widens the usable range by almost one unit at both ends. For a 22-bit field top
    // is 2097152: 2097151.5 becomes 2097151 and fits, -2097152.5 becomes -2097152 and fits, while
    // 2097152.5 and -2097153.5 fall outside. The half units also keep rounding in the division
    // from moving a case over the edge.
    struct Case {
      double units;  // value times the factor
      bool fits;
    } cases[] = {
        {0.0, true},           {top - 0.5, true},   {top + 0.5, false},
        {-top - 0.5, true},    {-top - 1.5, false}, {1e300, false},
        {std::nan(""), false}, {inf, false},        {-inf, false},
    };
    for (const Case& c : cases) {
      ClockOrbit::SatData s{};
      s.*f.member = c.units / f.factor;
      EXPECT_EQ(ClockOrbitSatFits(s), c.fits) << c.units;
      // Beyond this point the value goes over the wire, which is of use only for values near the
      // range. 1e300 and the values that are not finite are checked through ClockOrbitSatFits
      // alone.
      if (!std::isfinite(c.units) || std::fabs(c.units) > 2 * top) continue;
      // What a reader gets: the value sent when it fits, a wrapped one when it does not.
      auto co = NewClockOrbit();
      co->GpsSatCount = 1;
      // With orbit, clock and high-rate clock all supplied, messages 1060 and 1062 go out, and
      // between them they carry every field in the table.
      co->OrbitSupplied = co->ClockSupplied = co->HighRateSupplied = 1;
      co->Sat[0] = s;
      char buf[256];
      const int n = MakeClockOrbit(co.get(), 0, 0, buf, sizeof buf);
      ASSERT_GT(n, 0);
      auto out = NewClockOrbit();
      // Each call decodes one frame and reports its length, so the loop steps through both
      // messages. They fill the same satellite entry because their satellite numbers are equal.
      for (int used = 0, pos = 0; pos < n; pos += used) {
        ASSERT_GE(GetClockOrbitBias(out.get(), nullptr, buf + pos, n - pos, &used), 0);
      }
      const double sent = std::trunc(c.units) / f.factor;
      // Within half a unit means the very value sent. One unit past the top wraps to the bottom of
      // the range, so the comparison must then be false. This ties the answer of ClockOrbitSatFits
      // to what a reader really gets.
      EXPECT_EQ(std::fabs(out->Sat[0].*f.member - sent) < 0.5 / f.factor, c.fits) << c.units;
    }
  }
}

// Code biases are held as floats and sent in 14 bits of 0.01 m.
TEST(CodeBiasFits, RangeOfTheFourteenBitField) {
  // The field holds -8192 to 8191 units, and the value is truncated first. 81.915 m gives 8191 and
  // fits, 81.925 gives 8192 and does not; -81.925 gives -8192 and fits, -81.935 gives -8193 and
  // does not.
  struct Case {
    double value;
    bool fits;
  } cases[] = {
      {0.0, true},     {81.915, true},        {81.925, false},
      {-81.925, true}, {-81.935, false},      {1e30, false},
      {-1e300, false}, {std::nan(""), false}, {std::numeric_limits<double>::infinity(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeBiasFits(c.value), c.fits) << c.value;
}

TEST(MakeClockOrbit, AlongTrackExampleTruncates) {
  ClockOrbit::SatData s{};
  s.AlongTrack = -0.5678;  // -1419.5 units
  EXPECT_DOUBLE_EQ(OrbitThroughWire(s).AlongTrack, -1419 * 0.0004);
}

TEST(MakeClockOrbit, IntegerFieldsKeepLowBits) {
  ClockOrbit::SatData s{};
  // The satellite number has 6 bits and the IOD 8, so 69 - 64 = 5 and 355 - 256 = 99 arrive. The
  // encoder does not refuse such numbers, and the reader cannot tell that they were cut.
  s.Id = 69;
  s.Iod = 355;
  const ClockOrbit::SatData out = OrbitThroughWire(s);
  EXPECT_EQ(out.Id, 5);
  EXPECT_EQ(out.Iod, 99);
}

TEST(MakeClockOrbit, CountsPastTheRecordAreRefused) {
  // The record has 56 entries, with GLONASS from entry 32. 57 GPS satellites or 25 GLONASS ones
  // would need an entry 56, so the whole call returns 0. 40 GPS satellites reach into the GLONASS
  // entries but stay inside the array, and the encoder accepts them although the decoder stops at
  // 32.
  struct Case {
    int gps, glo, type;
    int result;
  } cases[] = {
      {57, 0, 0, 0},          // would read past entry 55
      {0, 25, 0, 0},          // GLONASS past entry 55
      {40, 0, 1061, 6 + 56},  // inside the array: sent as is, 44 + 40 * 10 bits
  };
  for (const auto& c : cases) {
    auto co = NewClockOrbit();
    co->GpsSatCount = c.gps;
    co->GlonassSatCount = c.glo;
    co->UraSupplied = co->OrbitSupplied = co->ClockSupplied = 1;
    char buf[kEngineBuffer];
    EXPECT_EQ(MakeClockOrbit(co.get(), c.type, 0, buf, sizeof buf), c.result)
        << c.gps << " " << c.glo;
  }
  auto bias = NewBiasSet();
  bias->GpsSatCount = 1;
  bias->Sat[0].BiasCount = 11;  // would read past the satellite's biases
  char buf[kEngineBuffer];
  EXPECT_EQ(MakeBias(bias.get(), 0, 0, buf, sizeof buf), 0);
}

TEST(MakeClockOrbit, BodyAtAndBeyondFrameLimit) {
  // Only the combined message is seen to split; an orbit message that is too long makes the call
  // return 0. 39 satellites need 48 + 39 * 214 = 8394 bits, past the 8184 bits that 1023 bytes
  // hold.
  struct Case {
    int gps;
    int result;
  } cases[] = {
      {38, 1029},  // 1057: 48 + 38 * 214 bits = 1023 bytes, the largest frame
      {39, 0},     // 1050 bytes
  };
  for (const auto& c : cases) {
    auto co = FullEpoch(c.gps, 0);
    // Without the clock, type 0 selects 1057 in place of the combined 1060.
    co->ClockSupplied = 0;
    char buf[kEngineBuffer];
    EXPECT_EQ(MakeClockOrbit(co.get(), 0, 0, buf, sizeof buf), c.result) << c.gps;
  }
}

// ---------------------------------------------------------------------------------------------
// Round trips

namespace {

// (k + 1/4) units of the resolution: truncation lands on k, a quarter unit from the input.
double Units(int k, double resolution) {
  // The quarter points away from zero for either sign, so -5 becomes -5.25 and truncates to -5. It
  // also absorbs the rounding error of the product, which could otherwise leave a whole number
  // just below k and lose a unit.
  return (k + (k < 0 ? -0.25 : 0.25)) * resolution;
}

std::unique_ptr<ClockOrbit> RichEpoch() {
  auto co = NewClockOrbit();
  co->GpsEpochTime = 518400;
  co->GlonassEpochTime = 43210;
  co->UpdateInterval = 9;
  co->CenterOfMass = 1;
  co->AuxOrbitFlag = 1;
  co->ClockSupplied = co->OrbitSupplied = co->UraSupplied = co->HighRateSupplied = 1;
  co->GpsSatCount = 3;
  co->GlonassSatCount = 2;
  // Three GPS entries and two GLONASS ones, each the first of its range. They must agree with the
  // two counts above, since the encoder goes by the counts.
  const int entries[] = {0, 1, 2, kClockOrbitGlonassStart, kClockOrbitGlonassStart + 1};
  int k = 1;
  for (int e : entries) {
    ClockOrbit::SatData& s = co->Sat[e];
    s.Id = e < kClockOrbitGlonassStart ? 30 + k : 20 + k;
    s.Iod = 250 - k;
    s.Ura = 15 - k;
    // The sign alternates from satellite to satellite and from field to field, so both signs are
    // tested and two neighbouring fields that were swapped would not match.
    const int sign = k % 2 ? 1 : -1;
    s.HighRateClock = Units(sign * (2000000 - k), 0.0001);
    s.Radial = Units(-sign * 1234 * k, 0.0001);
    s.AlongTrack = Units(sign * (524287 - k), 0.0004);
    s.CrossTrack = Units(-sign * 77 * k, 0.0004);
    // 1048575 is 2^20 - 1, the largest value of the 21-bit field. 262143, 67108863, 16777215 and
    // 2097151 below are likewise the tops of fields with 19, 27, 25 and 22 bits. The extra quarter
    // unit is cut off before it can overflow.
    s.DotRadial = Units(sign * 1048575, 0.000001);
    s.DotAlongTrack = Units(-sign * 262143, 0.000004);
    s.DotCrossTrack = Units(sign * 99 * k, 0.000004);
    s.DotDotRadial = Units(-sign * 67108863, 0.00000002);
    s.DotDotAlongTrack = Units(sign * 16777215, 0.00000008);
    s.DotDotCrossTrack = Units(-sign * 5 * k, 0.00000008);
    s.ClockC0 = Units(sign * 2097151, 0.0001);
    s.ClockC1 = Units(-sign * 1048575, 0.000001);
    s.ClockC2 = Units(sign * (67108863 - k), 0.00000002);
    ++k;
  }
  return co;
}

std::unique_ptr<CodeBiasSet> RichBiases() {
  auto bias = NewBiasSet();
  bias->GpsEpochTime = 518400;
  bias->GlonassEpochTime = 43210;
  bias->UpdateInterval = 12;
  bias->GpsSatCount = 2;
  bias->GlonassSatCount = 2;
  const int entries[] = {0, 1, kClockOrbitGlonassStart, kClockOrbitGlonassStart + 1};
  int k = 0;
  for (int e : entries) {
    CodeBiasSet::SatBiases& s = bias->Sat[e];
    // GPS numbers count down from 63, the largest in 6 bits. GLONASS numbers must stay within 5
    // bits, and k is already 2 and 3 there, so they are 29 and 28.
    s.Id = e < kClockOrbitGlonassStart ? 63 - k : 31 - k;
    // Short and full bias lists alternate, so the decoder has to find the start of a satellite
    // after lists of different length.
    s.BiasCount = k % 2 ? 10 : 3;
    for (int j = 0; j < s.BiasCount; ++j) {
      s.Biases[j].Type = (j * 3 + k) % 32;
      s.Biases[j].Value = static_cast<float>(Units((j % 2 ? -1 : 1) * (8191 - 100 * j), 0.01));
    }
    ++k;
  }
  return bias;
}

// One bit for each kind of data a message can carry, so a combined message is written as kOrbit |
// kClock.
enum Carries { kOrbit = 1, kClock = 2, kUra = 4, kHighRate = 8, kBias = 16 };

void ExpectSatEqual(const ClockOrbit::SatData& a, const ClockOrbit::SatData& b, int carries,
                    const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(a.Id, b.Id);
  // Half a unit is enough tolerance because the source values lie a quarter unit from what is
  // sent. A field the message does not carry must be exactly zero, which catches a decoder that
  // writes to a field it should leave alone.
  auto near = [&](double got, double want, double res, bool carried, const char* field) {
    if (carried) {
      EXPECT_NEAR(got, want, res / 2) << field;
    } else {
      EXPECT_EQ(got, 0.0) << field;
    }
  };
  const bool orbit = carries & kOrbit, clock = carries & kClock;
  EXPECT_EQ(a.Iod, orbit ? b.Iod : 0);
  EXPECT_EQ(a.Ura, carries & kUra ? b.Ura : 0);
  near(a.HighRateClock, b.HighRateClock, 0.0001, carries & kHighRate, "HighRateClock");
  near(a.Radial, b.Radial, 0.0001, orbit, "Radial");
  near(a.AlongTrack, b.AlongTrack, 0.0004, orbit, "AlongTrack");
  near(a.CrossTrack, b.CrossTrack, 0.0004, orbit, "CrossTrack");
  near(a.DotRadial, b.DotRadial, 0.000001, orbit, "DotRadial");
  near(a.DotAlongTrack, b.DotAlongTrack, 0.000004, orbit, "DotAlongTrack");
  near(a.DotCrossTrack, b.DotCrossTrack, 0.000004, orbit, "DotCrossTrack");
  near(a.DotDotRadial, b.DotDotRadial, 0.00000002, orbit, "DotDotRadial");
  near(a.DotDotAlongTrack, b.DotDotAlongTrack, 0.00000008, orbit, "DotDotAlongTrack");
  near(a.DotDotCrossTrack, b.DotDotCrossTrack, 0.00000008, orbit, "DotDotCrossTrack");
  near(a.ClockC0, b.ClockC0, 0.0001, clock, "ClockC0");
  near(a.ClockC1, b.ClockC1, 0.000001, clock, "ClockC1");
  near(a.ClockC2, b.ClockC2, 0.00000002, clock, "ClockC2");
}

}  // namespace

TEST(RoundTrip, EveryMessageType) {
  struct Case {
    int number;
    int carries;
    bool glonass;
  } cases[] = {
      {1057, kOrbit, false},          {1058, kClock, false}, {1059, kBias, false},
      {1060, kOrbit | kClock, false}, {1061, kUra, false},   {1062, kHighRate, false},
      {1063, kOrbit, true},           {1064, kClock, true},  {1065, kBias, true},
      {1066, kOrbit | kClock, true},  {1067, kUra, true},    {1068, kHighRate, true},
  };
  auto co = RichEpoch();
  auto bias = RichBiases();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    char buf[kEngineBuffer];
    const int n = c.carries == kBias ? MakeBias(bias.get(), c.number, 0, buf, sizeof buf)
                                     : MakeClockOrbit(co.get(), c.number, 0, buf, sizeof buf);
    ASSERT_GT(n, 0);
    // Both records are new for each message and both are passed, so the checks can also show that
    // the record of the other kind was not touched.
    auto outCo = NewClockOrbit();
    auto outBias = NewBiasSet();
    int used = -1;
    ASSERT_EQ(GetClockOrbitBias(outCo.get(), outBias.get(), buf, n, &used), DecodeOk);
    EXPECT_EQ(used, n);
    const int first = c.glonass ? kClockOrbitGlonassStart : 0;

    if (c.carries == kBias) {
      EXPECT_EQ(outBias->LastMessageNumber, c.number);
      EXPECT_EQ(outCo->LastMessageNumber, 0);
      EXPECT_EQ(outBias->UpdateInterval, bias->UpdateInterval);
      EXPECT_EQ(c.glonass ? outBias->GlonassEpochTime : outBias->GpsEpochTime,
                c.glonass ? bias->GlonassEpochTime : bias->GpsEpochTime);
      EXPECT_EQ(outBias->GpsSatCount, c.glonass ? 0 : 2);
      EXPECT_EQ(outBias->GlonassSatCount, c.glonass ? 2 : 0);
      for (int i = first; i < first + 2; ++i) {
        const auto& got = outBias->Sat[i];
        const auto& want = bias->Sat[i];
        EXPECT_EQ(got.Id, want.Id);
        ASSERT_EQ(got.BiasCount, want.BiasCount);
        for (int j = 0; j < got.BiasCount; ++j) {
          EXPECT_EQ(got.Biases[j].Type, want.Biases[j].Type);
          EXPECT_NEAR(got.Biases[j].Value, want.Biases[j].Value, 0.005);
        }
      }
      continue;
    }

    EXPECT_EQ(outCo->LastMessageNumber, c.number);
    EXPECT_EQ(outBias->LastMessageNumber, 0);
    // The supplied flags are a bit mask by system, 1 for GPS and 2 for GLONASS, and a record that
    // has seen both holds 3.
    const int flag = c.glonass ? 2 : 1;
    EXPECT_EQ(outCo->OrbitSupplied, c.carries & kOrbit ? flag : 0);
    EXPECT_EQ(outCo->ClockSupplied, c.carries & kClock ? flag : 0);
    EXPECT_EQ(outCo->UraSupplied, c.carries & kUra ? flag : 0);
    EXPECT_EQ(outCo->HighRateSupplied, c.carries & kHighRate ? flag : 0);
    // The URA messages have no update interval on the wire, so the new record keeps its 0.
    EXPECT_EQ(outCo->UpdateInterval, c.carries == kUra ? 0 : co->UpdateInterval);
    EXPECT_EQ(outCo->CenterOfMass, c.carries & kOrbit ? 1 : 0);
    EXPECT_EQ(outCo->AuxOrbitFlag, c.carries & kOrbit ? 1 : 0);
    if (c.glonass) {
      EXPECT_EQ(outCo->GlonassEpochTime, co->GlonassEpochTime);
      EXPECT_EQ(outCo->EpochHistoryCount, 0);
      EXPECT_EQ(outCo->GlonassSatCount, 2);
      EXPECT_EQ(outCo->GpsSatCount, 0);
    } else {
      EXPECT_EQ(outCo->GpsEpochTime, co->GpsEpochTime);
      // Each GPS message adds its epoch to the history, and GLONASS messages add nothing.
      EXPECT_EQ(outCo->EpochHistoryCount, 1);
      EXPECT_EQ(outCo->EpochHistory[0], co->GpsEpochTime);
      EXPECT_EQ(outCo->GpsSatCount, 3);
      EXPECT_EQ(outCo->GlonassSatCount, 0);
    }
    const int count = c.glonass ? 2 : 3;
    for (int i = first; i < first + count; ++i) {
      ExpectSatEqual(outCo->Sat[i], co->Sat[i], c.carries, "entry " + std::to_string(i));
    }
  }
}

TEST(RoundTrip, SplitCombinedMessageMergesIntoOneRecord) {
  auto co = FullEpoch(32, 24);
  char buf[kEngineBuffer];
  const int n = MakeClockOrbit(co.get(), 0, 0, buf, sizeof buf);
  ASSERT_EQ(n, 2021);
  auto out = NewClockOrbit();
  // The 32 GPS satellites come in two frames and the GLONASS ones in a third. The first result
  // says that more follows; it is a success, and the record is complete only after the next GPS
  // frame.
  const int expected[] = {DecodeMoreFollows, DecodeOk, DecodeOk};
  int pos = 0;
  for (int want : expected) {
    int used = 0;
    ASSERT_EQ(GetClockOrbitBias(out.get(), nullptr, buf + pos, n - pos, &used), want);
    pos += used;
  }
  EXPECT_EQ(pos, n);
  EXPECT_EQ(out->GpsSatCount, 32);
  EXPECT_EQ(out->GlonassSatCount, 24);
  // The history counts messages and not epochs: both parts of the split message add the same GPS
  // time.
  EXPECT_EQ(out->EpochHistoryCount, 2);
  EXPECT_EQ(out->OrbitSupplied, 3);
  EXPECT_EQ(out->ClockSupplied, 3);
  for (int i = 0; i < kClockOrbitNumSats; ++i) {
    EXPECT_EQ(out->Sat[i].Id, co->Sat[i].Id) << i;
    // A whole unit is allowed here, twice as much as in ExpectSatEqual, because the values of
    // FullEpoch have no quarter unit added and may truncate to the unit below.
    EXPECT_NEAR(out->Sat[i].ClockC0, co->Sat[i].ClockC0, 0.0001) << i;
    EXPECT_NEAR(out->Sat[i].AlongTrack, co->Sat[i].AlongTrack, 0.0004) << i;
  }
}

TEST(RoundTrip, WorkedExampleValues) {
  auto co = ExampleEpoch();
  char buf[kEngineBuffer];
  const int n = MakeClockOrbit(co.get(), 0, 0, buf, sizeof buf);
  auto out = NewClockOrbit();
  int used = 0;
  ASSERT_EQ(GetClockOrbitBias(out.get(), nullptr, buf, n, &used), DecodeOk);
  ASSERT_EQ(used, 48);
  // The arguments are worked out before the call, so the start and the remaining size use the 48
  // bytes of the first frame, and used then receives the length of the second.
  ASSERT_EQ(GetClockOrbitBias(out.get(), nullptr, buf + used, n - used, &used), DecodeOk);
  EXPECT_EQ(used, 47);
  for (int e : {0, kClockOrbitGlonassStart}) {
    EXPECT_DOUBLE_EQ(out->Sat[e].Radial, 1234 * 0.0001);
    EXPECT_DOUBLE_EQ(out->Sat[e].AlongTrack, -1419 * 0.0004);
    EXPECT_DOUBLE_EQ(out->Sat[e].ClockC0, -15000 * 0.0001);
    EXPECT_EQ(out->Sat[e].Iod, 99);
  }
  EXPECT_EQ(out->Sat[0].Id, 5);
  EXPECT_EQ(out->Sat[kClockOrbitGlonassStart].Id, 7);
  EXPECT_EQ(out->CenterOfMass, 1);
  EXPECT_EQ(out->GpsEpochTime, 345600);
  EXPECT_EQ(out->GlonassEpochTime, 3600);
}

// ---------------------------------------------------------------------------------------------
// Decoder: results and what they leave behind

namespace {

// Header fields of a clock-and-orbit or bias message.
std::vector<std::pair<int, uint64_t>> Header(int number, int epoch, int satCount, int multiple = 0,
                                             int updateInterval = 0, int reserved = 0) {
  // From 1063 on the numbers are the GLONASS messages, whose epoch is a time of day in 17 bits;
  // the GPS epoch is a time of week in 20. Numbers outside 1057 to 1068 get the same layout, which
  // does for the tests of unknown types.
  const bool glonass = number >= 1063;
  std::vector<std::pair<int, uint64_t>> f = {{12, uint64_t(number)},
                                             {glonass ? 17 : 20, uint64_t(epoch)}};
  // The two URA messages leave out the update interval, so their headers are 4 bits shorter: 44
  // bits for GPS and 41 for GLONASS.
  if (number != 1061 && number != 1067) f.push_back({4, uint64_t(updateInterval)});
  f.push_back({1, uint64_t(multiple)});
  f.push_back({5, uint64_t(reserved)});
  f.push_back({6, uint64_t(satCount)});
  return f;
}

// A 1061 (or 1067) message with the given satellite numbers, URA = number & 15.
Bytes UraFrame(int number, int epoch, const std::vector<int>& ids) {
  auto f = Header(number, epoch, static_cast<int>(ids.size()));
  for (int id : ids) {
    // Any number other than 1061 gets the 5-bit satellite number of GLONASS. The header count is
    // taken from the list, so it always agrees with the satellites written.
    f.push_back({number == 1061 ? 6 : 5, uint64_t(id)});
    f.push_back({4, uint64_t(id & 15)});
  }
  return MakeFrame(f);
}

int Decode(ClockOrbit* co, CodeBiasSet* bias, const Bytes& frame, int* used = nullptr) {
  return GetClockOrbitBias(co, bias, reinterpret_cast<const char*>(frame.data()), frame.size(),
                           used);
}

Bytes WithCrc(Bytes head) {
  // The checksum is computed before anything is appended, over preamble, length and body, and is
  // stored with its high byte first. This allows frames whose body is too short to hold a message
  // number.
  const int crc = CRC24(static_cast<int>(head.size()), head.data());
  head.push_back(static_cast<unsigned char>(crc >> 16));
  head.push_back(static_cast<unsigned char>(crc >> 8));
  head.push_back(static_cast<unsigned char>(crc));
  return head;
}

}  // namespace

// Each row gives the result code, the reported length and what may have changed in the records.
// Together the rows fix the order of the checks: size, preamble and reserved bits, completeness,
// checksum, message number, a record to store into, epoch. The length is reported for a decoded
// message and for an unknown type, so a caller can step over either; on the other errors it is
// left alone.
TEST(GetClockOrbitBias, FailureTable) {
  const Bytes emptyBody = WithCrc({0xD3, 0x00, 0x00});
  const Bytes oneByteBody = WithCrc({0xD3, 0x00, 0x01, 0x42});
  const Bytes ura = UraFrame(1061, 1000, {3, 4});
  Bytes flippedBody = ura;
  flippedBody[5] ^= 0x01;
  Bytes flippedCrc = ura;
  flippedCrc.back() ^= 0x80;
  Bytes badPreamble = ura;
  badPreamble[0] = 0xD2;
  Bytes reservedSet = ura;
  // The length has 10 bits, so the upper 6 bits of this byte are reserved, and 0x04 is the lowest
  // of them. The checksum is not renewed, so the expected DecodeBadFrame also shows that this test
  // comes before the checksum.
  reservedSet[1] |= 0x04;
  Bytes emptyPlusOne = emptyBody;
  emptyPlusOne.push_back(0);
  Bytes longer = ura;
  // The bytes behind the frame begin like another one. The decoder must report only the length of
  // the first and leave these to the next call.
  longer.insert(longer.end(), {0xD3, 0, 0, 0, 0});
  const Bytes m1019 = MakeFrame({{12, 1019}, {20, 0}});
  const Bytes m1056 = MakeFrame(Header(1056, 0, 0));
  const Bytes m1069 = MakeFrame(Header(1069, 0, 0));
  const Bytes m1057 = MakeFrame(Header(1057, 5, 0));
  const Bytes m1060 = MakeFrame(Header(1060, 5, 0));
  const Bytes m1068 = MakeFrame(Header(1068, 5, 0));
  const Bytes m1059 = MakeFrame(Header(1059, 5, 0));
  const Bytes m1065 = MakeFrame(Header(1065, 5, 0));
  // The body ends after 36 bits, before the multiple-message bit, and is filled to 5 bytes. The 4
  // fill bits cannot supply the rest of the header.
  const Bytes cutHeader = MakeFrame({{12, 1057}, {20, 5}, {4, 3}});
  const Bytes cutSatellite = MakeFrame([] {
    auto f = Header(1062, 7, 2);
    f.push_back({6, 9});
    f.push_back({22, 1});
    // The body has 82 bits and is filled to 88. The 6 fill bits are fewer than the 22 of the
    // missing clock value, so the decoder cannot take them for data.
    f.push_back({6, 10});  // the second clock value is missing
    return f;
  }());
  const Bytes moreFollows = MakeFrame(Header(1060, 5, 0, 1));
  const Bytes heldGps = UraFrame(1061, 200, {1});
  // The message differs from the held one in number as well as in epoch. The epoch rule works
  // across message types, since they share one record.
  const Bytes otherEpoch = MakeFrame(Header(1062, 300, 0));
  const Bytes heldBias =
      MakeFrame({{12, 1065}, {17, 40}, {4, 0}, {1, 0}, {5, 0}, {6, 1}, {5, 3}, {5, 0}});
  const Bytes otherBiasEpoch = MakeFrame(Header(1065, 41, 0));
  std::vector<int> ids33;
  for (int id = 1; id <= 33; ++id) ids33.push_back(id);
  const Bytes gps33 = UraFrame(1061, 1, ids33);
  std::vector<int> ids25;
  for (int id = 1; id <= 25; ++id) ids25.push_back(id);
  const Bytes glonass25 = UraFrame(1067, 1, ids25);

  // kNothing: the records are as before the call; kLastNumber: only LastMessageNumber moved.
  enum Leaves { kNothing, kSomething, kLastNumber };
  // The last member is a frame to decode first, for the rows that need satellites already held. It
  // is empty by default, and the records then start out new.
  struct Case {
    const char* name;
    Bytes frame;
    int size;  // bytes given; -1: the whole frame
    bool withCo, withBias;
    int result;
    int used;  // expected *used; -1: untouched
    Leaves leaves;
    Bytes before = {};  // decoded into the records first
  } cases[] = {
      {"6 bytes", emptyBody, -1, true, true, DecodeBufferTooShort, -1, kNothing},
      {"6 of a longer frame", ura, 6, true, true, DecodeBufferTooShort, -1, kNothing},
      {"empty body, one more byte", emptyPlusOne, -1, true, true, DecodeTruncated, -1, kNothing},
      {"one-byte body", oneByteBody, -1, true, true, DecodeTruncated, -1, kNothing},
      {"bad preamble", badPreamble, -1, true, true, DecodeBadFrame, -1, kNothing},
      {"reserved bit set", reservedSet, -1, true, true, DecodeBadFrame, -1, kNothing},
      {"bad preamble before length", badPreamble, 7, true, true, DecodeBadFrame, -1, kNothing},
      {"one byte short", ura, int(ura.size()) - 1, true, true, DecodeIncompleteFrame, -1, kNothing},
      {"flipped body bit", flippedBody, -1, true, true, DecodeCrcMismatch, -1, kNothing},
      {"flipped checksum bit", flippedCrc, -1, true, true, DecodeCrcMismatch, -1, kNothing},
      {"more bytes than the frame", longer, -1, true, true, DecodeOk, int(ura.size()), kSomething},
      {"message 1019", m1019, -1, true, true, DecodeUnknownType, int(m1019.size()), kNothing},
      {"message 1056", m1056, -1, true, true, DecodeUnknownType, int(m1056.size()), kNothing},
      {"message 1069", m1069, -1, true, true, DecodeUnknownType, int(m1069.size()), kNothing},
      {"1069 without records", m1069, -1, false, false, DecodeUnknownType, int(m1069.size()),
       kNothing},
      {"1060 without co", m1060, -1, false, true, DecodeNoClockOrbitCombined, -1, kNothing},
      {"1057 without co", m1057, -1, false, true, DecodeNoClockOrbit, -1, kNothing},
      {"1068 without co", m1068, -1, false, true, DecodeNoClockOrbit, -1, kNothing},
      {"1059 without bias", m1059, -1, true, false, DecodeNoBiasSet, -1, kNothing},
      {"1065 without bias", m1065, -1, true, false, DecodeNoBiasSet, -1, kNothing},
      {"1059 without co", m1059, -1, false, true, DecodeOk, int(m1059.size()), kSomething},
      {"header cut after update interval", cutHeader, -1, true, true, DecodeTruncated, -1,
       kSomething},
      {"satellite cut short", cutSatellite, -1, true, true, DecodeTruncated, -1, kSomething},
      {"multiple-message bit", moreFollows, -1, true, true, DecodeMoreFollows,
       int(moreFollows.size()), kSomething},
      {"GPS epoch differs while satellites held", otherEpoch, -1, true, true, DecodeEpochMismatch,
       -1, kLastNumber, heldGps},
      {"GLONASS bias epoch differs while satellites held", otherBiasEpoch, -1, true, true,
       DecodeEpochMismatch, -1, kLastNumber, heldBias},
      {"33rd GPS satellite", gps33, -1, true, true, DecodeTooManySats, -1, kSomething},
      {"25th GLONASS satellite", glonass25, -1, true, true, DecodeTooManySats, -1, kSomething},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto co = NewClockOrbit();
    auto bias = NewBiasSet();
    if (!c.before.empty()) {
      ASSERT_EQ(Decode(co.get(), bias.get(), c.before), DecodeOk);
    }
    auto coBefore = NewClockOrbit();
    auto biasBefore = NewBiasSet();
    *coBefore = *co;
    *biasBefore = *bias;
    const int size = c.size < 0 ? int(c.frame.size()) : c.size;
    int used = -1;
    EXPECT_EQ(GetClockOrbitBias(c.withCo ? co.get() : nullptr, c.withBias ? bias.get() : nullptr,
                                reinterpret_cast<const char*>(c.frame.data()), size, &used),
              c.result);
    EXPECT_EQ(used, c.used);
    if (c.leaves == kLastNumber) {
      // The message number is the first 12 bits of the body: byte 3 and the upper half of byte 4.
      // For 1062, which is 0x426, byte 3 is 0x42 and the upper half of byte 4 is 6.
      const int number = int(c.frame[3]) << 4 | c.frame[4] >> 4;
      (number == 1059 || number == 1065 ? biasBefore->LastMessageNumber
                                        : coBefore->LastMessageNumber) = number;
    }
    if (c.leaves != kSomething) {
      // The comparison covers the whole records, so it also finds a stray write to an entry beyond
      // the counts. With a null record passed, the one held back is compared as well.
      EXPECT_EQ(std::memcmp(co.get(), coBefore.get(), sizeof(ClockOrbit)), 0);
      EXPECT_EQ(std::memcmp(bias.get(), biasBefore.get(), sizeof(CodeBiasSet)), 0);
    }
  }
}

TEST(GetClockOrbitBias, NullUsedIsAllowed) {
  auto co = NewClockOrbit();
  EXPECT_EQ(Decode(co.get(), nullptr, UraFrame(1061, 1, {1})), DecodeOk);
  // This body holds nothing but the message number, so the unknown type must be recognised before
  // any further header field is read.
  EXPECT_EQ(Decode(co.get(), nullptr, MakeFrame({{12, 1019}})), DecodeUnknownType);
}

TEST(GetClockOrbitBias, TruncationKeepsWhatWasRead) {
  auto co = NewClockOrbit();
  auto f = Header(1057, 4242, 2, 0, 6);
  f.push_back({6, 11});  // first satellite complete
  // These are the widths of the orbit fields in wire order after the satellite number: IOD, three
  // positions, three rates, three second derivatives and two single-bit flags. Each field holds 1,
  // so a decoded field equals its resolution.
  for (int bits : {8, 22, 20, 20, 21, 19, 19, 27, 25, 25, 1, 1}) f.push_back({bits, 1});
  f.push_back({6, 12});  // second satellite: IOD and radial only
  f.push_back({8, 77});
  f.push_back({22, 5});
  int used = -1;
  EXPECT_EQ(Decode(co.get(), nullptr, MakeFrame(f), &used), DecodeTruncated);
  EXPECT_EQ(used, -1);
  EXPECT_EQ(co->LastMessageNumber, 1057);
  EXPECT_EQ(co->GpsEpochTime, 4242);
  EXPECT_EQ(co->EpochHistoryCount, 1);
  EXPECT_EQ(co->UpdateInterval, 6);
  EXPECT_EQ(co->OrbitSupplied, 1);
  // The incomplete satellite is counted. After DecodeTruncated a caller can find entries in the
  // record that were only partly filled from this message.
  EXPECT_EQ(co->GpsSatCount, 2);
  EXPECT_EQ(co->Sat[0].Id, 11);
  EXPECT_DOUBLE_EQ(co->Sat[0].DotDotCrossTrack, 0.00000008);
  EXPECT_EQ(co->CenterOfMass, 1);
  EXPECT_EQ(co->Sat[1].Id, 12);
  EXPECT_EQ(co->Sat[1].Iod, 77);
  EXPECT_DOUBLE_EQ(co->Sat[1].Radial, 0.0005);
  EXPECT_EQ(co->Sat[1].AlongTrack, 0.0);
}

TEST(GetClockOrbitBias, BiasTypeIsStoredBeforeItsValue) {
  auto bias = NewBiasSet();
  auto f = Header(1059, 1, 1);
  f.push_back({6, 8});
  f.push_back({5, 2});
  f.push_back({5, 17});
  f.push_back({14, 25});
  f.push_back({5, 19});  // the second value is missing
  EXPECT_EQ(Decode(nullptr, bias.get(), MakeFrame(f)), DecodeTruncated);
  EXPECT_EQ(bias->GpsSatCount, 1);
  // The count is what the message announced, not the number of biases that arrived complete.
  EXPECT_EQ(bias->Sat[0].BiasCount, 2);
  EXPECT_EQ(bias->Sat[0].Biases[0].Type, 17);
  EXPECT_FLOAT_EQ(bias->Sat[0].Biases[0].Value, 0.25f);
  EXPECT_EQ(bias->Sat[0].Biases[1].Type, 19);
  EXPECT_EQ(bias->Sat[0].Biases[1].Value, 0.0f);
}

TEST(GetClockOrbitBias, BiasCountAboveTenIsReadAndDropped) {
  // Ten is the most an entry holds, 11 the first count beyond it and 31 the largest a 5-bit count
  // can give.
  for (int count : {10, 11, 31}) {
    SCOPED_TRACE(count);
    auto bias = NewBiasSet();
    bias->Sat[1].Id = 0x5A5A;  // the neighbour entry, overwritten only by its own satellite
    auto f = Header(1059, 1, 2);
    f.push_back({6, 8});
    f.push_back({5, uint64_t(count)});
    for (int j = 0; j < count; ++j) {
      f.push_back({5, uint64_t(j)});
      // The mask turns -j into its 14-bit two's complement form, so bias 9 is sent as 16375 and
      // read back as -9 units, or -0.09 m.
      f.push_back({14, uint64_t(-j) & 0x3FFF});
    }
    f.push_back({6, 9});  // the next satellite is read from the right place
    f.push_back({5, 1});
    f.push_back({5, 4});
    f.push_back({14, 100});
    int used = 0;
    const Bytes frame = MakeFrame(f);
    ASSERT_EQ(Decode(nullptr, bias.get(), frame, &used), DecodeOk);
    EXPECT_EQ(used, int(frame.size()));
    EXPECT_EQ(bias->Sat[0].BiasCount, 10);
    EXPECT_EQ(bias->Sat[0].Biases[9].Type, 9);
    EXPECT_FLOAT_EQ(bias->Sat[0].Biases[9].Value, -0.09f);
    EXPECT_EQ(bias->GpsSatCount, 2);
    EXPECT_EQ(bias->Sat[1].Id, 9);
    EXPECT_EQ(bias->Sat[1].BiasCount, 1);
    EXPECT_EQ(bias->Sat[1].Biases[0].Type, 4);
    EXPECT_FLOAT_EQ(bias->Sat[1].Biases[0].Value, 1.0f);
    // The second satellite sent one bias, so a type other than 0 here would have to come from
    // surplus biases of the first satellite running over into this entry.
    EXPECT_EQ(bias->Sat[1].Biases[1].Type, 0);
  }
}

TEST(GetClockOrbitBias, BiasesReplaceFromTheFirstEntry) {
  auto bias = NewBiasSet();
  auto frame = [](int count) {
    auto f = Header(1059, 1, 1);
    f.push_back({6, 8});
    f.push_back({5, uint64_t(count)});
    for (int j = 0; j < count; ++j) {
      // Type and value both repeat the count, so each bias shows which of the two messages wrote
      // it.
      f.push_back({5, uint64_t(count)});
      f.push_back({14, uint64_t(count)});
    }
    return MakeFrame(f);
  };
  ASSERT_EQ(Decode(nullptr, bias.get(), frame(3)), DecodeOk);
  ASSERT_EQ(Decode(nullptr, bias.get(), frame(1)), DecodeOk);
  EXPECT_EQ(bias->GpsSatCount, 1);
  EXPECT_EQ(bias->Sat[0].BiasCount, 1);
  EXPECT_EQ(bias->Sat[0].Biases[0].Type, 1);
  // A reader must go by BiasCount, because entries past it can hold values from an earlier
  // message.
  EXPECT_EQ(bias->Sat[0].Biases[2].Type, 3);  // beyond the new count: kept
}

TEST(GetClockOrbitBias, MergesOrbitAndClockBySatellite) {
  auto src = FullEpoch(3, 2);
  // The three messages are encoded separately from one source, so their satellite numbers agree
  // and the epoch of each system stays the same, which lets the decoder merge them.
  char orbit[512], clock[512], gloClock[512];
  const int no = MakeClockOrbit(src.get(), 1057, 0, orbit, sizeof orbit);
  const int nc = MakeClockOrbit(src.get(), 1058, 0, clock, sizeof clock);
  const int ng = MakeClockOrbit(src.get(), 1064, 0, gloClock, sizeof gloClock);
  auto co = NewClockOrbit();
  ASSERT_EQ(GetClockOrbitBias(co.get(), nullptr, orbit, no, nullptr), DecodeOk);
  ASSERT_EQ(GetClockOrbitBias(co.get(), nullptr, clock, nc, nullptr), DecodeOk);
  EXPECT_EQ(co->GpsSatCount, 3);
  EXPECT_EQ(co->OrbitSupplied, 1);
  EXPECT_EQ(co->ClockSupplied, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(co->Sat[i].Radial, src->Sat[i].Radial, 0.0001);
    EXPECT_NEAR(co->Sat[i].ClockC0, src->Sat[i].ClockC0, 0.0001);
  }
  ASSERT_EQ(GetClockOrbitBias(co.get(), nullptr, gloClock, ng, nullptr), DecodeOk);
  EXPECT_EQ(co->ClockSupplied, 3);
  EXPECT_EQ(co->GlonassSatCount, 2);
  EXPECT_EQ(co->Sat[32].Id, 1);
  EXPECT_EQ(co->Sat[33].Id, 2);
  EXPECT_EQ(co->EpochHistoryCount, 2);  // GLONASS adds no history
}

TEST(GetClockOrbitBias, DuplicateSatelliteInOneMessageTakesOneEntry) {
  auto co = NewClockOrbit();
  auto f = Header(1061, 1, 3);
  for (auto sat : {std::pair<int, int>{7, 1}, {9, 2}, {7, 3}}) {
    f.push_back({6, uint64_t(sat.first)});
    f.push_back({4, uint64_t(sat.second)});
  }
  ASSERT_EQ(Decode(co.get(), nullptr, MakeFrame(f)), DecodeOk);
  // The count is the number of distinct satellites and not the three of the header, so the
  // record's count can be lower than what the message announced.
  EXPECT_EQ(co->GpsSatCount, 2);
  EXPECT_EQ(co->Sat[0].Id, 7);
  EXPECT_EQ(co->Sat[0].Ura, 3);  // the later values win
  EXPECT_EQ(co->Sat[1].Id, 9);
}

// Satellite number 0 is a satellite like any other: the merge looks only at the used entries, so
// the zero Id of an unused entry never matches it.
TEST(GetClockOrbitBias, SatelliteZeroTakesANewEntry) {
  // In {0, 5, 0} the second 0 must find the entry the first one took, which leaves two entries and
  // not three.
  const struct {
    int number;
    std::vector<int> ids;
    std::vector<int> entries;  // Id of each used entry afterwards
  } cases[] = {
      {1061, {0}, {0}}, {1061, {5, 0}, {5, 0}}, {1061, {0, 5, 0}, {0, 5}},
      {1067, {0}, {0}}, {1067, {3, 0}, {3, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << " with " << c.ids.size() << " satellites");
    auto co = NewClockOrbit();
    ASSERT_EQ(Decode(co.get(), nullptr, UraFrame(c.number, 1, c.ids)), DecodeOk);
    const bool glonass = c.number == 1067;
    const int first = glonass ? kClockOrbitGlonassStart : 0;
    ASSERT_EQ(glonass ? co->GlonassSatCount : co->GpsSatCount, int(c.entries.size()));
    for (size_t i = 0; i < c.entries.size(); ++i) EXPECT_EQ(co->Sat[first + i].Id, c.entries[i]);
    // URA = number & 15, the last occurrence winning.
    EXPECT_EQ(co->Sat[first + c.entries.size() - 1].Ura, c.entries.back() & 15);
  }
}

TEST(GetClockOrbitBias, EpochRuleIsPerRecordAndSystem) {
  auto co = NewClockOrbit();
  auto bias = NewBiasSet();
  // Accepted while no GPS satellite is held, replacing the stored time.
  ASSERT_EQ(Decode(co.get(), nullptr, UraFrame(1061, 100, {})), DecodeOk);
  ASSERT_EQ(Decode(co.get(), nullptr, UraFrame(1061, 200, {1})), DecodeOk);
  EXPECT_EQ(co->GpsEpochTime, 200);
  auto before = NewClockOrbit();
  *before = *co;
  // A GPS satellite is held from epoch 200, so 300 is refused even though this message has no
  // satellites of its own.
  EXPECT_EQ(Decode(co.get(), nullptr, MakeFrame(Header(1062, 300, 0))), DecodeEpochMismatch);
  // The number is stored before the epoch is compared, so it moves even for a refused message; the
  // rest of the record must be unchanged.
  before->LastMessageNumber = 1062;
  EXPECT_EQ(std::memcmp(before.get(), co.get(), sizeof(ClockOrbit)), 0);
  // GLONASS and the bias record are independent of the GPS count.
  EXPECT_EQ(Decode(co.get(), nullptr, UraFrame(1067, 55, {2})), DecodeOk);
  // The bias record keeps its own epoch, so 300 is accepted here although the clock record is at
  // 200.
  EXPECT_EQ(Decode(nullptr, bias.get(), MakeFrame(Header(1059, 300, 0))), DecodeOk);
  EXPECT_EQ(Decode(co.get(), nullptr, UraFrame(1067, 56, {2})), DecodeEpochMismatch);
  // The refused messages did no harm to the held epoch: another satellite with the original time
  // is still accepted.
  EXPECT_EQ(Decode(co.get(), nullptr, UraFrame(1061, 200, {3})), DecodeOk);
}

TEST(GetClockOrbitBias, SatelliteRangesFillUp) {
  struct Case {
    int number;
    int capacity;
    int first;
  } cases[] = {{1061, 32, 0}, {1067, 24, kClockOrbitGlonassStart}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    auto co = NewClockOrbit();
    std::vector<int> ids;
    for (int i = 1; i <= c.capacity; ++i) ids.push_back(i);
    ASSERT_EQ(Decode(co.get(), nullptr, UraFrame(c.number, 1, ids)), DecodeOk);
    // Satellites already held still merge into a full range.
    EXPECT_EQ(Decode(co.get(), nullptr, UraFrame(c.number, 1, {c.capacity, 1})), DecodeOk);
    // Satellite 2 is held already and merges even into a full range. Satellite 0 is new, finds no
    // free entry and gives the error.
    EXPECT_EQ(Decode(co.get(), nullptr, UraFrame(c.number, 1, {2, 0})), DecodeTooManySats);
    const int count = c.number == 1061 ? co->GpsSatCount : co->GlonassSatCount;
    EXPECT_EQ(count, c.capacity);
    EXPECT_EQ(co->Sat[c.first + c.capacity - 1].Id, c.capacity);
  }
  // The GPS range never spills into the GLONASS entries.
  auto co = NewClockOrbit();
  std::vector<int> ids;
  for (int i = 0; i < 33; ++i) ids.push_back(i + 1);
  EXPECT_EQ(Decode(co.get(), nullptr, UraFrame(1061, 1, ids)), DecodeTooManySats);
  EXPECT_EQ(co->GpsSatCount, 32);
  EXPECT_EQ(co->Sat[31].Ura, 32 & 15);
  // Entry 32 follows directly on the last GPS entry and is where a 33rd GPS satellite would land
  // if the GPS range were not limited.
  EXPECT_EQ(co->Sat[kClockOrbitGlonassStart].Id, 0);
}

TEST(GetClockOrbitBias, EmptyMessageStillSetsHeaderFields) {
  auto co = NewClockOrbit();
  // All five reserved bits are set. They must not change the result or leak into the satellite
  // count that follows them.
  ASSERT_EQ(Decode(co.get(), nullptr, MakeFrame(Header(1062, 777, 0, 0, 11, 31))), DecodeOk);
  EXPECT_EQ(co->GpsEpochTime, 777);
  EXPECT_EQ(co->UpdateInterval, 11);
  // The flag says that a message of this kind was received, not that it contained a satellite.
  EXPECT_EQ(co->HighRateSupplied, 1);
  EXPECT_EQ(co->EpochHistoryCount, 1);
  EXPECT_EQ(co->EpochHistory[0], 777);
  // URA messages carry no update interval.
  ASSERT_EQ(Decode(co.get(), nullptr, UraFrame(1061, 777, {})), DecodeOk);
  ASSERT_EQ(Decode(co.get(), nullptr, UraFrame(1067, 777, {})), DecodeOk);
  EXPECT_EQ(co->UpdateInterval, 11);
  EXPECT_EQ(co->UraSupplied, 3);
  // The multiple-message bit becomes the result.
  EXPECT_EQ(Decode(co.get(), nullptr, MakeFrame(Header(1066, 1, 0, 1))), DecodeMoreFollows);
}

TEST(GetClockOrbitBias, EpochHistoryStopsAtItsLastEntry) {
  auto co = NewClockOrbit();
  // None of these messages has a satellite, so the epoch may change each time without being
  // refused.
  for (int i = 0; i < 105; ++i) {
    ASSERT_EQ(Decode(co.get(), nullptr, UraFrame(1061, 1000 + i, {})), DecodeOk);
  }
  // Bias and GLONASS messages add nothing.
  auto bias = NewBiasSet();
  ASSERT_EQ(Decode(co.get(), bias.get(), MakeFrame(Header(1059, 9, 0))), DecodeOk);
  ASSERT_EQ(Decode(co.get(), bias.get(), MakeFrame(Header(1063, 9, 0))), DecodeOk);
  EXPECT_EQ(co->EpochHistoryCount, 100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(co->EpochHistory[i], 1000 + i);
  // The count stops at 100, and from then on each new epoch goes into slot 100. Epochs 1000 to
  // 1099 fill slots 0 to 99, and 1100 to 1104 overwrite one another in the last slot.
  EXPECT_EQ(co->EpochHistory[100], 1104);
}

TEST(GetClockOrbitBias, GlonassBiasesFillTheirOwnRange) {
  auto bias = NewBiasSet();
  auto f = Header(1065, 3600, 3);
  // Each GLONASS satellite is just a 5-bit number and a 5-bit count of 0, so satellites without
  // biases must also take an entry each.
  for (int id : {5, 6, 7}) {
    f.push_back({5, uint64_t(id)});
    f.push_back({5, 0});
  }
  ASSERT_EQ(Decode(nullptr, bias.get(), MakeFrame(f)), DecodeOk);
  EXPECT_EQ(bias->GlonassSatCount, 3);
  EXPECT_EQ(bias->GpsSatCount, 0);
  EXPECT_EQ(bias->GlonassEpochTime, 3600);
  EXPECT_EQ(bias->Sat[32].Id, 5);
  EXPECT_EQ(bias->Sat[34].Id, 7);
  EXPECT_EQ(bias->Sat[0].Id, 0);
}

TEST(GetClockOrbitBias, IgnoresBitsAfterTheLastField) {
  auto f = Header(1061, 3, 1);
  f.push_back({6, 4});
  f.push_back({4, 9});
  // The satellite count decides where reading stops. These 24 ones would make two more satellites
  // if the decoder read on to the end of the body.
  f.push_back({24, 0xFFFFFF});  // trailing garbage inside the body
  auto co = NewClockOrbit();
  int used = 0;
  const Bytes frame = MakeFrame(f);
  ASSERT_EQ(Decode(co.get(), nullptr, frame, &used), DecodeOk);
  EXPECT_EQ(used, int(frame.size()));
  EXPECT_EQ(co->Sat[0].Ura, 9);
}

TEST(GetClockOrbitBias, RecordCountsOutOfRangeAreNeverIndexed) {
  struct Case {
    int gps, glonass, history;
  } cases[] = {{-3, 1000, 5000}, {33, -1, -7}, {1 << 30, 25, 101}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gps);
    auto co = NewClockOrbit();
    co->GpsSatCount = c.gps;
    co->GlonassSatCount = c.glonass;
    co->EpochHistoryCount = c.history;
    // Epoch 0 equals the time in a new record, so the epoch rule does not refuse the message first
    // and the call gets as far as looking for an entry.
    EXPECT_EQ(Decode(co.get(), nullptr, UraFrame(1061, 0, {40})), DecodeTooManySats);
    EXPECT_EQ(Decode(co.get(), nullptr, UraFrame(1067, 0, {20})), DecodeTooManySats);
    auto bias = NewBiasSet();
    bias->GpsSatCount = c.gps;
    bias->GlonassSatCount = c.glonass;
    // Without satellites in the message no entry is needed, so the odd counts do not stop it.
    EXPECT_EQ(Decode(nullptr, bias.get(), MakeFrame(Header(1059, 0, 0))), DecodeOk);
  }
}
