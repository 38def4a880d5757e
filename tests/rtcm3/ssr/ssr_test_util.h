// Helpers shared by the state-space codec tests.
#ifndef VYK_TESTS_RTCM3_SSR_TEST_UTIL_H
#define VYK_TESTS_RTCM3_SSR_TEST_UTIL_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rtcm3/clock_orbit_rtcm.h"

namespace ssrtest {

using Bytes = std::vector<unsigned char>;

inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string ToHex(const void* data, int n) {
  static const char kDigits[] = "0123456789abcdef";
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 0xF];
  }
  return out;
}

// One frame built field by field: (width, value) pairs form the body.
inline Bytes MakeFrame(const std::vector<std::pair<int, uint64_t>>& fields) {
  Bytes buf(kRtcm3MaxFrameBytes + 64);
  Rtcm3FrameWriter w(buf.data(), static_cast<int>(buf.size()));
  w.beginFrame();
  for (const auto& f : fields) w.put(f.first, f.second);
  w.endFrame();
  buf.resize(w.ok() ? w.length() : 0);
  return buf;
}

// Message number, body length, multiple-message bit and satellite count of one frame.
struct FrameInfo {
  int number;
  int bodyLength;
  int multiple;
  int satCount;
};

// Splits an encoder's output into its frames; *wellFormed is false when a checksum fails or
// bytes are left over.
inline std::vector<FrameInfo> SplitFrames(const char* data, int size, bool* wellFormed) {
  std::vector<FrameInfo> out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  int pos = 0;
  *wellFormed = true;
  while (pos + kRtcm3FrameOverhead <= size) {
    const int n = Rtcm3BodyLength(p + pos);
    if (p[pos] != kRtcm3Preamble || pos + n + kRtcm3FrameOverhead > size) break;
    if (!Rtcm3CrcMatches(p + pos, n)) *wellFormed = false;
    Rtcm3BitReader r(p + pos + kRtcm3HeaderBytes, n);
    uint64_t number = 0, skip = 0, multiple = 0, count = 0;
    r.get(12, &number);
    const bool glonass = number >= 1063;
    const bool ura = number == 1061 || number == 1067;
    r.get(glonass ? 17 : 20, &skip);
    if (!ura) r.get(4, &skip);
    r.get(1, &multiple);
    r.get(5, &skip);
    r.get(6, &count);
    out.push_back(
        {static_cast<int>(number), n, static_cast<int>(multiple), static_cast<int>(count)});
    pos += n + kRtcm3FrameOverhead;
  }
  if (pos != size) *wellFormed = false;
  return out;
}

// Zero-filled records, as a receiver starts every epoch.
inline std::unique_ptr<ClockOrbit> NewClockOrbit() {
  return std::make_unique<ClockOrbit>();
}
inline std::unique_ptr<CodeBiasSet> NewBiasSet() {
  return std::make_unique<CodeBiasSet>();
}

}  // namespace ssrtest

#endif  // VYK_TESTS_RTCM3_SSR_TEST_UTIL_H
