// Frame search, resynchronisation and the byte entry.
#include <gtest/gtest.h>

#include "converter_support.h"
#include "rtcm3/clock_orbit_rtcm.h"

namespace {

// A 1005 frame: StationX shows that it was decoded.
Bytes StationFrame(int64_t x) {
  FrameBuilder f;
  f.put(12, 1005).put(12, 0).put(6, 0).put(4, 0).putSigned(38, x).put(2, 0);
  f.putSigned(38, 2).put(2, 0).putSigned(38, 3);
  return f.frame();
}

// Unhandled message numbers are returned unchanged: MessageType shows the last frame decoded.
Bytes Numbered(int type) {
  return FrameBuilder().put(12, type).put(20, 0xABCDE).frame();
}

class Framing : public ::testing::Test {
 protected:
  void SetUp() override { InitState(&state, 1500, 345600, 0); }
  ConverterState state;
};

TEST_F(Framing, JunkWithoutPreambleKeepsAtMostTwoBytes) {
  Bytes junk(500);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<unsigned char>(i % 200);
  Feed(&state, junk);
  EXPECT_LE(state.FrameBufferFill, 2);
  EXPECT_EQ(state.BytesWanted, 3);
}

TEST_F(Framing, FalsePreambleWaitsThenFindsEveryFrameBehindIt) {
  // 0xD3 announcing a 300-byte body, then three real frames shorter than that in total.
  const Bytes falseStart = {0xD3, 0x01, 0x2C, 0x00};
  Bytes stream = Concat({falseStart, Numbered(1013), StationFrame(-7), Numbered(1029)});
  ASSERT_LT(stream.size(), 306u);
  Feed(&state, stream);
  EXPECT_EQ(state.MessageType, 0) << "nothing decoded while waiting";
  EXPECT_EQ(state.BytesWanted, 306);
  Feed(&state, Bytes(306 - stream.size() - 1, 0x00));
  EXPECT_EQ(state.MessageType, 0);
  // The byte that ends the wait decodes all three, in order.
  Feed(&state, Bytes{0x00});
  EXPECT_EQ(state.MessageType, 1029);
  EXPECT_EQ(state.StationX, -7.0);
}

TEST_F(Framing, BadCrcAndCutFramesAreSkipped) {
  Bytes bad = StationFrame(11);
  bad[6] ^= 0x40;  // corrupted body
  Bytes cut = StationFrame(12);
  cut.resize(cut.size() - 4);  // stream broken off inside the frame
  Feed(&state, Concat({bad, cut, StationFrame(13), Numbered(1013)}));
  EXPECT_EQ(state.StationX, 13.0);
  EXPECT_EQ(state.MessageType, 1013);
}

// A message cut short inside its fields is consumed like any other: the frames already waiting
// behind it are decoded in the same call, not left for the next byte.
TEST_F(Framing, FramesBehindACutShortMessageAreDecodedAtOnce) {
  // Four bytes of body: too short for each of these messages.
  for (int type : {1004, 1012, 1006, 1033, 1019, 1020}) {
    SCOPED_TRACE(type);
    InitState(&state, 1500, 345600, 0);
    const Bytes falseStart = {0xD3, 0x00, 0x40};  // waits for 70 bytes
    Bytes stream = Concat({falseStart, Numbered(type), StationFrame(-9), Numbered(1029)});
    ASSERT_LT(stream.size(), 70u);
    stream.resize(70, 0x00);  // the last byte ends the wait
    Feed(&state, stream);
    EXPECT_EQ(state.StationX, -9.0);
    EXPECT_EQ(state.MessageType, 1029);
  }
}

TEST_F(Framing, ReservedBitsAreNotExamined) {
  Bytes head = {0xD3, 0xFC, 0x02};  // reserved bits all set, body of 2 bytes
  const Bytes body = FrameBuilder().put(12, 1013).put(4, 0).body();
  head.insert(head.end(), body.begin(), body.end());
  const int crc = CRC24(static_cast<int>(head.size()), head.data());  // covers the header
  head.push_back(static_cast<unsigned char>(crc >> 16));
  head.push_back(static_cast<unsigned char>(crc >> 8));
  head.push_back(static_cast<unsigned char>(crc));
  Feed(&state, head);
  EXPECT_EQ(state.MessageType, 1013);
}

TEST_F(Framing, ZeroLengthFrameIsConsumedAndTheNextWaitsForAByte) {
  const Bytes empty = {0xD3, 0x00, 0x00, 0x47, 0xEA, 0x4B};  // CRC-24Q of d3 00 00
  ASSERT_EQ(FrameBuilder().frame(), empty);
  EXPECT_EQ(ParseOne(&state, empty), 0);
  EXPECT_EQ(state.MessageType, 0);

  // Both frames become complete with one byte (the end of a false preamble's wait): the
  // empty frame stops the decode loop, the frame behind it is decoded with the next byte.
  InitState(&state, 1500, 345600, 0);
  const Bytes falseStart = {0xD3, 0x00, 0x20};  // waits for 38 bytes
  Bytes stream = Concat({falseStart, empty, Numbered(1013)});
  stream.resize(38, 0x00);
  Feed(&state, stream);
  EXPECT_EQ(state.MessageType, 0);
  Feed(&state, Bytes{0x00});
  EXPECT_EQ(state.MessageType, 1013);
}

TEST_F(Framing, BufferStaysBoundedUnderAnyRunOfPreambles) {
  // Preambles announcing the longest body, over and over.
  Bytes stream;
  for (int i = 0; i < 5000; ++i) {
    stream.push_back(0xD3);
    stream.push_back(0x03);
    stream.push_back(0xFF);
  }
  Feed(&state, stream);
  EXPECT_LE(state.FrameBufferFill, 1029);
  Feed(&state, Numbered(1013));
  Feed(&state, Bytes(1029, 0));
  EXPECT_EQ(state.MessageType, 1013);
}

}  // namespace
