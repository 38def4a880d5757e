// Orbits and encoders of the broadcast ephemerides. The position benchmarks follow the engine:
// for consecutive 1-second epochs each epoch is evaluated, then the time 60 s later.
#include <benchmark/benchmark.h>

#include "ephemeris/ephemeris.h"

using NEWMAT::ColumnVector;

namespace {

// Numeric fields are 19 characters wide and a minus sign takes the place of the separating blank,
// as in 0.560000000000E+02-0.787500000000E+01, so an edited value must keep its width and column.
const QStringList kGps = {
    "G01 2006 10 01 00 00 00 0.798045657575E-04 0.227373675443E-11 0.000000000000E+00\n",
    "     0.560000000000E+02-0.787500000000E+01 0.375658504827E-08 0.265129935612E+01\n",
    "    -0.411644577980E-06 0.640150101390E-02 0.381097197533E-05 0.515371852875E+04\n",
    "     0.000000000000E+00 0.782310962677E-07 0.188667086536E+00-0.391155481338E-07\n",
    "     0.989010441512E+00 0.320093750000E+03-0.178449589759E+01-0.775925177541E-08\n",
    "     0.828605943335E-10 0.000000000000E+00 0.139500000000E+04 0.000000000000E+00\n",
    "     0.200000000000E+01 0.000000000000E+00-0.325962901115E-08 0.560000000000E+02\n",
    "    -0.600000000000E+02 0.400000000000E+01\n"};

// Unlike the GPS record, this one holds a position in km, with velocity and acceleration, at a
// reference time of 00:15:00 UTC.
const QStringList kGlo = {
    "R01 2006 10 01 00 15 00-0.137668102980E-04-0.454747350886E-11 0.900000000000E+02\n",
    "     0.157594921875E+05-0.145566368103E+01 0.000000000000E+00 0.000000000000E+00\n",
    "    -0.813711474609E+04 0.205006790161E+01 0.931322574615E-09 0.700000000000E+01\n",
    "     0.183413398438E+05 0.215388488770E+01-0.186264514923E-08 0.100000000000E+01\n"};

// This week begins on the day of both records, so seconds of week near 0 lie close to their
// reference times.
constexpr int kWeek = 1395;
constexpr double kStep = 60.0;  // s, the engine's time step for rates

// Reports the time per position call (two calls per iteration).
void perCall(benchmark::State& state, int callsPerIteration) {
  // The rate is calls per second and kInvert turns it into seconds per call: 1000 iterations of 2
  // calls in 1 ms give 0.5 microseconds.
  state.counters["per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * callsPerIteration,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GpsPosition(benchmark::State& state) {
  t_ephGPS eph;
  eph.read(kGps);
  ColumnVector xc(4), vv(3);
  // The orbit's reference time is second 0 of the week, so the epochs run from one hour before it
  // to one hour after.
  double t = -3600.0;
  for (auto _ : state) {
    eph.position(kWeek, t, xc, vv);
    // Without a use of the result the compiler could drop the evaluation being timed.
    benchmark::DoNotOptimize(xc(1));
    eph.position(kWeek, t + kStep, xc, vv);
    benchmark::DoNotOptimize(xc(1));
    t += 1.0;
    // Wrapping keeps long runs near the reference time; the second call of an iteration reaches at
    // most 3660 s.
    if (t > 3600.0) t = -3600.0;
  }
  perCall(state, 2);
}
BENCHMARK(BM_GpsPosition);

void BM_GloPosition(benchmark::State& state) {
  t_ephGlo eph;
  eph.read(kGlo);
  ColumnVector xc(4), vv(3);
  // 914 s is 00:15:00 UTC in GPS time with 14 leap seconds, so the run starts 15 minutes before
  // the record's reference time.
  double t = 914.0 - 900.0;
  for (auto _ : state) {
    eph.position(kWeek, t, xc, vv);
    benchmark::DoNotOptimize(xc(1));
    eph.position(kWeek, t + kStep, xc, vv);
    benchmark::DoNotOptimize(xc(1));
    t += 1.0;
  }
  perCall(state, 2);
}
BENCHMARK(BM_GloPosition);

void BM_GpsRtcm3(benchmark::State& state) {
  t_ephGPS eph;
  eph.read(kGps);
  unsigned char buf[67];
  for (auto _ : state) {
    benchmark::DoNotOptimize(eph.RTCM3(buf));
    // Makes the bytes written to buf count as observed, so the stores cannot be removed.
    benchmark::ClobberMemory();
  }
  perCall(state, 1);
}
BENCHMARK(BM_GpsRtcm3);

void BM_GloRtcm3(benchmark::State& state) {
  t_ephGlo eph;
  eph.read(kGlo);
  unsigned char buf[67];
  for (auto _ : state) {
    benchmark::DoNotOptimize(eph.RTCM3(buf));
    benchmark::ClobberMemory();
  }
  perCall(state, 1);
}
BENCHMARK(BM_GloRtcm3);

}  // namespace
