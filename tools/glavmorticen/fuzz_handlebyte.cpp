// Fuzz entry: the first byte chooses the stream settings, the rest is fed to HandleByte.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rtcm3/glavmorticen.h"

void RTCM3Error(const char* /*message*/) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static ConverterState state;
  std::memset(&state, 0, sizeof state);
  const uint8_t mode = data[0];
  // Bit 0: RINEX 3; bits 1-2: epochs held back; bit 3: no stream week; bits 4-7: week offset.
  state.Rinex3 = mode & 1;
  state.HeaderCountdown = -((mode >> 1) & 3);
  state.CurrentWeek = (mode & 8) ? 0 : 1000 + (mode >> 4) * 97;
  state.CurrentSecond = 345600;
  state.GpsNavName = "/dev/null";
  state.GlonassNavName = "/dev/null";
  for (size_t i = 1; i < size; ++i) HandleByte(&state, data[i]);
  if (state.GpsNavFile) std::fclose(state.GpsNavFile);
  if (state.GlonassNavFile) std::fclose(state.GlonassNavFile);
  return 0;
}
