// Conversion speed of a real capture, fed from memory, next to RTKLIB's convbin over the same
// file (a separate process that also reads the file and writes its RINEX to /dev/null).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rtcm3/glavmorticen.h"

namespace {

const std::string kCapture = std::string(VYK_TEST_DATA_DIR) + "/rtcm3/legacy/testglo.rtcm3";

std::vector<unsigned char> LoadCapture() {
  std::ifstream in(kCapture, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
}

// Standard output goes to /dev/null while alive.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(1)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

void BM_ConvertCapture(benchmark::State& state) {
  const std::vector<unsigned char> bytes = LoadCapture();
  if (bytes.empty()) {
    state.SkipWithError("capture not found");
    return;
  }
  static ConverterState converter;
  const bool rinex3 = state.range(0) != 0;
  {
    QuietStdout quiet;
    for (auto _ : state) {
      std::memset(&converter, 0, sizeof converter);
      converter.CurrentWeek = 1562;
      converter.CurrentSecond = 515000;
      converter.Rinex3 = rinex3;
      converter.GpsNavName = "/dev/null";
      for (unsigned char b : bytes) HandleByte(&converter, b);
      if (converter.GpsNavFile) std::fclose(converter.GpsNavFile);
      benchmark::DoNotOptimize(converter.CompleteEpoch.SatCount);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ConvertCapture)->Arg(0)->Arg(1)->ArgName("rinex3")->Unit(benchmark::kMillisecond);

void BM_ConvbinCapture(benchmark::State& state) {
  if (std::system("command -v convbin > /dev/null 2>&1") != 0) {
    state.SkipWithError("convbin not installed");
    return;
  }
  const std::string command = "convbin -r rtcm3 -tr \"2009/12/18 23:00:00\" -v 3.00 -os -o " +
                              std::string("/dev/null -n /dev/null ") + kCapture +
                              " > /dev/null 2>&1";
  const size_t size = LoadCapture().size();
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ConvbinCapture)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
