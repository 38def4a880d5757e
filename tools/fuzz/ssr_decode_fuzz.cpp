// Fuzz entry for the state-space decoder: decodes the input frame by frame into one pair of
// records (as a receiver of a stream does) and encodes whatever was decoded back. The input
// is decoded twice: as given, and with the checksum of every frame rewritten so that mutated
// bodies get past the frame check.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rtcm3/clock_orbit_rtcm.h"

namespace {

void DecodeStream(const char* bytes, size_t size) {
  auto co = std::make_unique<ClockOrbit>();
  auto bias = std::make_unique<CodeBiasSet>();
  size_t pos = 0;
  while (pos < size) {
    int used = 0;
    int rc = GetClockOrbitBias(co.get(), bias.get(), bytes + pos, size - pos, &used);
    if (rc == DecodeEpochMismatch) {
      // A new epoch: start over with cleared records and decode the same frame again.
      co = std::make_unique<ClockOrbit>();
      bias = std::make_unique<CodeBiasSet>();
      rc = GetClockOrbitBias(co.get(), bias.get(), bytes + pos, size - pos, &used);
      if (rc == DecodeEpochMismatch) __builtin_trap();
    }
    if (rc == DecodeOk || rc == DecodeMoreFollows || rc == DecodeUnknownType) {
      if (used <= 0 || static_cast<size_t>(used) > size - pos) __builtin_trap();
      pos += static_cast<size_t>(used);
    } else {
      ++pos;
    }
    if (co->GpsSatCount > kClockOrbitNumGps || co->GlonassSatCount > kClockOrbitNumGlonass ||
        bias->GpsSatCount > kClockOrbitNumGps || bias->GlonassSatCount > kClockOrbitNumGlonass ||
        co->EpochHistoryCount > kClockOrbitEpochHistoryMax) {
      __builtin_trap();
    }
    for (const auto& s : bias->Sat) {
      if (s.BiasCount > kClockOrbitNumBias) __builtin_trap();
    }
  }
  char out[4096];
  MakeClockOrbit(co.get(), 0, 0, out, sizeof out);
  MakeBias(bias.get(), 0, 0, out, sizeof out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeStream(reinterpret_cast<const char*>(data), size);

  std::vector<unsigned char> fixed(data, data + size);
  size_t pos = 0;
  while (pos + kRtcm3FrameOverhead <= size) {
    const int n = Rtcm3BodyLength(&fixed[pos]);
    if (fixed[pos] != kRtcm3Preamble || pos + n + kRtcm3FrameOverhead > size) {
      ++pos;
      continue;
    }
    const int crc = CRC24(n + kRtcm3HeaderBytes, &fixed[pos]);
    fixed[pos + n + 3] = static_cast<unsigned char>(crc >> 16);
    fixed[pos + n + 4] = static_cast<unsigned char>(crc >> 8);
    fixed[pos + n + 5] = static_cast<unsigned char>(crc);
    pos += n + kRtcm3FrameOverhead;
  }
  DecodeStream(reinterpret_cast<const char*>(fixed.data()), size);
  return 0;
}
