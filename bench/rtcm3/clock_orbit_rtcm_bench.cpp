// Encoding and decoding one full epoch: 32 GPS and 24 GLONASS satellites.
#include <benchmark/benchmark.h>

#include <memory>

#include "rtcm3/clock_orbit_rtcm.h"

namespace {

constexpr int kBuffer = 2048;  // the engine's output buffer

// Builds a record with every slot filled. It lives on the heap and the caller owns it, so the
// benchmarks can build it once, before timing starts.
std::unique_ptr<ClockOrbit> FullClockOrbit() {
  auto co = std::make_unique<ClockOrbit>();
  co->GpsEpochTime = 345600;
  co->GlonassEpochTime = 3600;
  co->ClockSupplied = co->OrbitSupplied = 1;
  co->GpsSatCount = kClockOrbitNumGps;
  co->GlonassSatCount = kClockOrbitNumGlonass;
  for (int i = 0; i < kClockOrbitNumSats; ++i) {
    ClockOrbit::SatData& s = co->Sat[i];
    // GPS slots come first and GLONASS slots follow, with numbering restarting at 1: with 32 GPS
    // slots, index 31 gets Id 32 and index 32 gets Id 1.
    s.Id = i < kClockOrbitNumGps ? i + 1 : i - kClockOrbitNumGps + 1;
    s.Iod = i;
    // Values grow with the index and differ in sign between components, so satellites do not share
    // one pattern: index 10 has radial 0.123 and along-track -0.456.
    s.Radial = 0.0123 * i;
    s.AlongTrack = -0.0456 * i;
    s.CrossTrack = 0.0789 * i;
    s.DotRadial = 0.0001 * i;
    s.DotAlongTrack = -0.0002 * i;
    s.DotCrossTrack = 0.0003 * i;
    // The clock term runs from -0.5 upward and reaches about 0 at index 50, giving both signs
    // within a full epoch.
    s.ClockC0 = -0.5 + 0.01 * i;
  }
  return co;
}

// Uses the same slot order and numbering as FullClockOrbit, with three biases per satellite.
std::unique_ptr<CodeBiasSet> FullBiasSet() {
  auto bias = std::make_unique<CodeBiasSet>();
  bias->GpsEpochTime = 345600;
  bias->GlonassEpochTime = 3600;
  bias->GpsSatCount = kClockOrbitNumGps;
  bias->GlonassSatCount = kClockOrbitNumGlonass;
  for (int i = 0; i < kClockOrbitNumSats; ++i) {
    CodeBiasSet::SatBiases& s = bias->Sat[i];
    s.Id = i < kClockOrbitNumGps ? i + 1 : i - kClockOrbitNumGps + 1;
    s.BiasCount = 3;
    // Index 5 gets types 1, 2 and 3 with biases 0.5, 0.4 and 0.3; the first two satellites also
    // get negative values.
    for (int j = 0; j < 3; ++j) s.Biases[j] = {j + 1, 0.1f * static_cast<float>(i - j)};
  }
  return bias;
}

void BM_MakeClockOrbitFullEpoch(benchmark::State& state) {
  auto co = FullClockOrbit();
  char buf[kBuffer];
  for (auto _ : state) {
    benchmark::DoNotOptimize(MakeClockOrbit(co.get(), 0, 0, buf, kBuffer));
    benchmark::ClobberMemory();
  }
  // One more encoding outside the timed loop supplies the size of an epoch in bytes, which turns
  // the iteration count into throughput.
  state.SetBytesProcessed(state.iterations() * MakeClockOrbit(co.get(), 0, 0, buf, kBuffer));
}
BENCHMARK(BM_MakeClockOrbitFullEpoch);

void BM_MakeBiasFullEpoch(benchmark::State& state) {
  auto bias = FullBiasSet();
  char buf[kBuffer];
  for (auto _ : state) {
    benchmark::DoNotOptimize(MakeBias(bias.get(), 0, 0, buf, kBuffer));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * MakeBias(bias.get(), 0, 0, buf, kBuffer));
}
BENCHMARK(BM_MakeBiasFullEpoch);

// Decodes every frame of a buffer into the records, as a receiver does for one epoch.
int DecodeAll(ClockOrbit* co, CodeBiasSet* bias, const char* buf, int size) {
  // Offset of the next frame. It advances by the length the decoder reports, so on success the
  // return value is the number of bytes consumed.
  int pos = 0;
  while (pos < size) {
    int used = 0;
    const int rc = GetClockOrbitBias(co, bias, buf + pos, size - pos, &used);
    // An epoch may span several frames, so a result announcing more is as good as a final one;
    // other results end the walk with -1.
    if (rc != DecodeOk && rc != DecodeMoreFollows) return -1;
    pos += used;
  }
  return pos;
}

void BM_DecodeClockOrbitFullEpoch(benchmark::State& state) {
  auto src = FullClockOrbit();
  char buf[kBuffer];
  // The input is encoded once before timing; its length n is both the decode size and the value a
  // complete decode must return.
  const int n = MakeClockOrbit(src.get(), 0, 0, buf, kBuffer);
  auto co = std::make_unique<ClockOrbit>();
  for (auto _ : state) {
    *co = ClockOrbit{};  // each epoch starts from a cleared record
    // The buffer holds no bias messages, so no bias record is passed. A short or failed decode
    // marks the run as an error instead of reporting its time.
    if (DecodeAll(co.get(), nullptr, buf, n) != n) state.SkipWithError("decode failed");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_DecodeClockOrbitFullEpoch);

// Mirrors the clock and orbit decoding with the roles of the two records swapped; clearing the
// bias record is part of the measured time.
void BM_DecodeBiasFullEpoch(benchmark::State& state) {
  auto src = FullBiasSet();
  char buf[kBuffer];
  const int n = MakeBias(src.get(), 0, 0, buf, kBuffer);
  auto bias = std::make_unique<CodeBiasSet>();
  for (auto _ : state) {
    *bias = CodeBiasSet{};
    if (DecodeAll(nullptr, bias.get(), buf, n) != n) state.SkipWithError("decode failed");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_DecodeBiasFullEpoch);

}  // namespace
