// Fuzz entry for the state-space decoder: decodes the input frame by frame into one pair of
// records (as a receiver of a stream does) and encodes whatever was decoded back.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "rtcm3/clock_orbit_rtcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto co = std::make_unique<ClockOrbit>();
  auto bias = std::make_unique<CodeBiasSet>();
  const char* bytes = reinterpret_cast<const char*>(data);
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
  }
  char out[4096];
  MakeClockOrbit(co.get(), 0, 0, out, sizeof out);
  MakeBias(bias.get(), 0, 0, out, sizeof out);
  return 0;
}
