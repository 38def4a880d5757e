// Cost of the Custom set's change check, which the engine pays at every transformation (two per
// satellite of a Custom stream): with the configuration file's directory quiet, with another
// file of that directory written a line at a time between checks (as the engine's own output
// files are flushed per line), and with writer threads appending to such files as fast as they
// can. Reports the median and largest time of one check and the reads of the set.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/vyksettings.h"
#include "engine/customhelmert.h"

namespace {

enum Writer { kQuiet = 0, kLinePerCheck = 1, kBusyThreads = 2 };
constexpr int kBusyWriters = 4;  // threads, each appending to a file of its own

void BM_CustomSetCheck(benchmark::State& state) {
  const Writer writer = static_cast<Writer>(state.range(0));
  QTemporaryDir dir;
  vykSettings::setConfFileName(dir.path() + "/vyk.ini");
  {
    vykSettings settings;
    settings.setValue("trafo_dx", "1.5");
  }
  QFile other(dir.path() + "/corrections.txt");
  other.open(QIODevice::WriteOnly | QIODevice::Unbuffered);

  t_customHelmert custom;
  custom.current();
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  if (writer == kBusyThreads) {
    for (int i = 0; i < kBusyWriters; ++i) {
      busy.emplace_back([&, i] {
        QFile f(dir.path() + QString("/busy%1.txt").arg(i));
        f.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        while (!stop.load()) f.write("  2012 43200.0 G05   27       0.800     0.570   -1.060\n");
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::vector<double> us;
  for (auto _ : state) {
    if (writer == kLinePerCheck) other.write("  2012 43200.0 G05   27       0.800     0.570\n");
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(custom.current().dx);
    const auto t1 = std::chrono::steady_clock::now();
    const double d = std::chrono::duration<double, std::micro>(t1 - t0).count();
    us.push_back(d);
    state.SetIterationTime(d / 1e6);
  }
  stop.store(true);
  for (std::thread& t : busy) t.join();
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["max_us"] = us.back();
  state.counters["reads"] = custom.reads();
}

BENCHMARK(BM_CustomSetCheck)
    ->ArgNames({"writer"})
    ->Arg(kQuiet)
    ->Arg(kLinePerCheck)
    ->Arg(kBusyThreads)
    ->Iterations(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  int qtArgc = 1;
  char name[] = "customhelmert_bench";
  char* qtArgv[] = {name, nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
