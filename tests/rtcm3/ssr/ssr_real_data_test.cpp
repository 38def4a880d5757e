// Real and third-party state-space frames through the decoder. Their header fields up to the
// multiple-message bit share this codec's layout; later fields of these newer streams differ,
// so only framing, checksum, message number, epoch time, update interval and the bit are
// compared with the values the files' publishers list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "rtcm3/clock_orbit_rtcm.h"
#include "ssr_test_util.h"

using namespace ssrtest;

namespace {

const std::string kSsrDir = std::string(VYK_TEST_DATA_DIR) + "/rtcm3/ssr/";

// A file that can't be opened returns false and leaves out untouched. The tests take that as
// absent data and pass over the file instead of failing.
bool ReadFile(const std::string& path, std::vector<char>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool IsSsr(int number) {
  return number >= 1057 && number <= 1068;
}
bool IsUra(int number) {
  return number == 1061 || number == 1067;
}
// Only meaningful for a number already known to lie in 1057 to 1068: there is no upper limit here,
// so 1300 would count as GLONASS too.
bool IsGlonass(int number) {
  return number >= 1063;
}

struct Decoded {
  int number;
  int result;
  // This and updateInterval stay -1 for messages outside 1057 to 1068.
  int epoch;
  int updateInterval;
};

// Walks a byte stream frame by frame, decoding each frame into fresh records; bytes outside
// frames are stepped over one at a time.
std::vector<Decoded> DecodeStream(const std::vector<char>& data, int* skipped) {
  std::vector<Decoded> out;
  *skipped = 0;
  size_t pos = 0;
  while (pos < data.size()) {
    auto co = NewClockOrbit();
    auto bias = NewBiasSet();
    int used = 0;
    const int rc =
        GetClockOrbitBias(co.get(), bias.get(), data.data() + pos, data.size() - pos, &used);
    // With these four results no usable frame is taken to start at pos, so the search moves on by
    // one byte. Three stray bytes ahead of a frame therefore add 3 to *skipped, and an incomplete
    // frame at the end is counted byte by byte.
    if (rc == DecodeBadFrame || rc == DecodeCrcMismatch || rc == DecodeBufferTooShort ||
        rc == DecodeIncompleteFrame) {
      ++pos;
      ++*skipped;
      continue;
    }
    const unsigned char* frame = reinterpret_cast<const unsigned char*>(data.data() + pos);
    // The length field is read only after the results above are ruled out, because at a stray byte
    // it would be meaningless.
    const int frameBytes = Rtcm3BodyLength(frame) + kRtcm3FrameOverhead;
    if (rc == DecodeOk || rc == DecodeMoreFollows || rc == DecodeUnknownType) {
      EXPECT_EQ(used, frameBytes);
    }
    uint64_t number = 0;
    Rtcm3BitReader r(frame + kRtcm3HeaderBytes, frameBytes - kRtcm3FrameOverhead);
    // The number comes straight from the first 12 bits of the body, independently of the decoder,
    // so that LastMessageNumber can be checked against it.
    r.get(12, &number);
    Decoded d{static_cast<int>(number), rc, -1, -1};
    if (IsSsr(d.number)) {
      const bool isBias = d.number == 1059 || d.number == 1065;
      EXPECT_EQ(isBias ? bias->LastMessageNumber : co->LastMessageNumber, d.number);
      const bool glo = IsGlonass(d.number);
      // Bias messages fill the bias set and the others the clock and orbit record, each with
      // separate GPS and GLONASS epochs: 1065 is looked up in bias->GlonassEpochTime, 1060 in
      // co->GpsEpochTime.
      d.epoch = isBias ? (glo ? bias->GlonassEpochTime : bias->GpsEpochTime)
                       : (glo ? co->GlonassEpochTime : co->GpsEpochTime);
      d.updateInterval = isBias ? bias->UpdateInterval : co->UpdateInterval;
      // Truncation and too many satellites are accepted because the later fields of these streams
      // may not fit this codec's layout; the header values are still compared. The satellite
      // counts must stay within their limits even then.
      EXPECT_TRUE(rc == DecodeOk || rc == DecodeMoreFollows || rc == DecodeTruncated ||
                  rc == DecodeTooManySats)
          << d.number << " " << rc;
      EXPECT_LE(co->GpsSatCount, kClockOrbitNumGps);
      EXPECT_LE(co->GlonassSatCount, kClockOrbitNumGlonass);
      EXPECT_LE(bias->GpsSatCount, kClockOrbitNumGps);
      EXPECT_LE(bias->GlonassSatCount, kClockOrbitNumGlonass);
    } else {
      EXPECT_EQ(rc, DecodeUnknownType) << d.number;
    }
    out.push_back(d);
    // Advances by the frame's own length rather than by used, which is checked only for some
    // results, so the walk also reaches the next frame after a truncated decode.
    pos += frameBytes;
  }
  return out;
}

// Field value "name: N" from the publisher's dump of one frame; -1 when absent.
int DumpField(const std::string& dump, const std::string& name) {
  const size_t at = dump.find(name + ": ");
  if (at == std::string::npos) return -1;
  // Skips the name, the colon and the blank: for "gps_epoch_time_s: 12" that is 16 + 2 characters,
  // which leaves atoi at "12".
  return std::atoi(dump.c_str() + at + name.size() + 2);
}

}  // namespace

// Single synthetic frames of every state-space type, with the publisher's decoded values.
TEST(SsrRealData, RtcmRsFramesHeaderFields) {
  int checked = 0;
  for (int number = 1057; number <= 1068; ++number) {
    for (int variant = 0; variant < 4; ++variant) {
      const std::string base =
          kSsrDir + "rtcm-rs/msg" + std::to_string(number) + "_" + std::to_string(variant);
      std::vector<char> frame, dumpBytes;
      if (!ReadFile(base + ".rtcm", &frame) || !ReadFile(base + ".txt", &dumpBytes)) continue;
      SCOPED_TRACE(base);
      const std::string dump(dumpBytes.begin(), dumpBytes.end());
      int skipped = 0;
      const auto decoded = DecodeStream(frame, &skipped);
      EXPECT_EQ(skipped, 0);
      // Must be an ASSERT, since decoded[0] below would be out of range on an empty result.
      ASSERT_EQ(decoded.size(), 1u);
      const Decoded& d = decoded[0];
      EXPECT_EQ(d.number, number);
      EXPECT_EQ(d.epoch,
                DumpField(dump, IsGlonass(number) ? "glo_epoch_time_s" : "gps_epoch_time_s"));
      // 1061 and 1067 are left out because they have no update interval to compare; SplitFrames()
      // in the shared helpers reads none for them either.
      if (!IsUra(number)) {
        EXPECT_EQ(d.updateInterval, DumpField(dump, "ssr_update_interval_index"));
        if (d.result == DecodeOk || d.result == DecodeMoreFollows) {
          // Compares the result code itself with the flag, which works only while DecodeOk is 0
          // and DecodeMoreFollows is 1. Other results say nothing about the bit and are passed
          // over.
          EXPECT_EQ(d.result, DumpField(dump, "multiple_message_flag"));
        }
      }
      ++checked;
    }
  }
  if (checked == 0) GTEST_SKIP() << "no rtcm-rs frames under " << kSsrDir;
  // 12 message types times 4 variants. A partly missing set fails here, while a wholly missing one
  // skips the test above.
  EXPECT_EQ(checked, 48);
}

// Real captures: frame counts per type and epoch ranges as listed in RTCM3_SCAN.txt.
TEST(SsrRealData, CapturedStreams) {
  struct Expect {
    int number;
    int count;
    // The lowest and highest epoch among the frames of this type, whatever their order in the
    // file.
    int firstEpoch, lastEpoch;
    int updateInterval;
  };
  struct Case {
    const char* file;
    int frames;   // all frames, state-space or not
    int skipped;  // bytes outside frames
    // Need not cover every type in the file. The 72-frame log lists 6 types with 7 frames each, so
    // 42 frames are compared by type and the other 30 only add to the total.
    std::vector<Expect> expect;
  } cases[] = {
      {"go-gnss-rtcm/1057_frame.bin", 1, 0, {{1057, 1, 358740, 358740, 6}}},
      {"go-gnss-rtcm/1058_frame.bin", 1, 0, {{1058, 1, 360935, 360935, 2}}},
      {"go-gnss-rtcm/1059_frame.bin", 1, 0, {{1059, 1, 361020, 361020, 2}}},
      {"go-gnss-rtcm/1060_frame.bin", 1, 0, {{1060, 1, 361080, 361080, 2}}},
      {"go-gnss-rtcm/1063_frame.bin", 1, 0, {{1063, 1, 26322, 26322, 6}}},
      {"go-gnss-rtcm/1064_frame.bin", 1, 0, {{1064, 1, 26392, 26392, 3}}},
      {"go-gnss-rtcm/1065_frame.bin", 1, 0, {{1065, 1, 26672, 26672, 2}}},
      {"go-gnss-rtcm/1066_frame.bin", 1, 0, {{1066, 1, 26602, 26602, 0}}},
      {"pyrtcm/pygpsdata-NTRIP-1300-1302.log",
       72,
       0,
       {{1057, 7, 315350, 315430, 3},
        {1058, 7, 315350, 315430, 3},
        {1059, 7, 315350, 315430, 3},
        {1063, 7, 66932, 67012, 3},
        {1064, 7, 66932, 67012, 3},
        {1065, 7, 66932, 67012, 3}}},
      {"swiftnav/clk.rtcm",
       53 * 10 + 4 + 54,
       12,
       {{1059, 53, 171680, 171940, 2},
        {1060, 53, 171680, 171940, 2},
        {1065, 53, 9662, 9922, 2},
        {1066, 53, 9662, 9922, 2}}},
      {"swiftnav/separate_clk_orbit.rtcm",
       78 + 77 * 5,
       0,
       {{1057, 78, 513478, 513555, 0},
        {1058, 77, 513478, 513554, 0},
        {1063, 77, 5878, 5954, 0},
        {1064, 77, 5878, 5954, 0}}},
  };
  int present = 0;
  for (const auto& c : cases) {
    std::vector<char> data;
    // Each capture is optional by itself; the test is skipped only when none of them could be
    // read.
    if (!ReadFile(kSsrDir + c.file, &data)) continue;
    ++present;
    SCOPED_TRACE(c.file);
    int skipped = 0;
    const auto decoded = DecodeStream(data, &skipped);
    EXPECT_EQ(static_cast<int>(decoded.size()), c.frames);
    EXPECT_EQ(skipped, c.skipped);
    for (const auto& e : c.expect) {
      // Both limits start outside the epoch range, so the first matching frame replaces them.
      int count = 0, lo = 1 << 30, hi = -1;
      for (const auto& d : decoded) {
        if (d.number != e.number) continue;
        ++count;
        lo = std::min(lo, d.epoch);
        hi = std::max(hi, d.epoch);
        EXPECT_EQ(d.updateInterval, e.updateInterval) << e.number;
      }
      EXPECT_EQ(count, e.count) << e.number;
      EXPECT_EQ(lo, e.firstEpoch) << e.number;
      EXPECT_EQ(hi, e.lastEpoch) << e.number;
    }
  }
  if (present == 0) GTEST_SKIP() << "no captured SSR streams under " << kSsrDir;
}
