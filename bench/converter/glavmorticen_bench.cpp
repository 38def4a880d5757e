// Conversion speed of a real capture.
//
// BM_GlavmorticenProcess and BM_ConvbinProcess compare like with like: each runs the whole
// program (start-up included) over the same large input, shifted copies of the capture made at
// run time in a temporary directory, and writes RINEX 3 observation and navigation files. The
// ratio of their times is the comparison with RTKLIB's convbin. VYK_BENCH_COPIES sets the number
// of copies (default 1000, about 58 MB).
//
// BM_ConvertCapture is the converter library alone over the capture from memory, output to
// /dev/null; it is not comparable with a whole process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rtcm3/clock_orbit_rtcm.h"
#include "rtcm3/glavmorticen.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kCapture = std::string(VYK_TEST_DATA_DIR) + "/rtcm3/legacy/testglo.rtcm3";
// Start of the capture for both programs: GPS week and second, and the same as a date.
constexpr int kCaptureWeek = 1562;
constexpr int kCaptureSecond = 515000;
const char kConvbinTime[] = "2009/12/18 23:00:00";
constexpr int kDefaultCopies = 1000;

constexpr int kMessageNumberBits = 12;
constexpr int kEpochOffsetBits = 24;  // message number and reference station ID
constexpr int kGpsEpochBits = 30;     // ms of the GPS week
constexpr int kGloEpochBits = 27;     // ms of the Moscow day
constexpr int64_t kMsPerWeek = 604800000;
constexpr int64_t kMsPerDay = 86400000;

Bytes LoadCapture() {
  std::ifstream in(kCapture, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The field of width bits at bit offset of a frame's body.
uint64_t BodyField(const Bytes& frame, int offset, int width) {
  Rtcm3BitReader r(frame.data() + kRtcm3HeaderBytes,
                   static_cast<int>(frame.size()) - kRtcm3FrameOverhead);
  uint64_t v = 0;
  if (offset > 0 && !r.get(offset, &v)) return 0;
  return r.get(width, &v) ? v : 0;
}

// Overwrites the field of width bits at bit offset of a body.
void SetBits(unsigned char* body, int offset, int width, uint64_t value) {
  for (int i = 0; i < width; ++i) {
    const int bit = offset + i;
    const unsigned char mask = static_cast<unsigned char>(1u << (7 - bit % 8));
    if ((value >> (width - 1 - i)) & 1u)
      body[bit / 8] |= mask;
    else
      body[bit / 8] &= static_cast<unsigned char>(~mask);
  }
}

// The checked frames of a stream, without the bytes between them.
std::vector<Bytes> Frames(const Bytes& stream) {
  std::vector<Bytes> frames;
  size_t p = 0;
  while (p + kRtcm3HeaderBytes <= stream.size()) {
    const unsigned char* f = stream.data() + p;
    const int length = f[0] == kRtcm3Preamble ? Rtcm3BodyLength(f) : -1;
    if (length >= 0 && p + length + kRtcm3FrameOverhead <= stream.size() &&
        Rtcm3CrcMatches(f, length)) {
      frames.emplace_back(f, f + length + kRtcm3FrameOverhead);
      p += length + kRtcm3FrameOverhead;
    } else {
      ++p;
    }
  }
  return frames;
}

int MessageNumber(const Bytes& frame) {
  return static_cast<int>(BodyField(frame, 0, kMessageNumberBits));
}

// Moves the epoch of a 1004 or 1012 frame by shiftMs and renews its checksum; other frames are
// left as they are.
void ShiftEpoch(Bytes* frame, int64_t shiftMs) {
  const int number = MessageNumber(*frame);
  if (number != 1004 && number != 1012) return;
  const int bits = number == 1004 ? kGpsEpochBits : kGloEpochBits;
  const int64_t period = number == 1004 ? kMsPerWeek : kMsPerDay;
  const int64_t epoch = static_cast<int64_t>(BodyField(*frame, kEpochOffsetBits, bits));
  SetBits(frame->data() + kRtcm3HeaderBytes, kEpochOffsetBits, bits,
          static_cast<uint64_t>((epoch + shiftMs) % period));
  const int length = static_cast<int>(frame->size()) - kRtcm3FrameOverhead;
  const int crc = CRC24(length + kRtcm3HeaderBytes, frame->data());
  unsigned char* tail = frame->data() + kRtcm3HeaderBytes + length;
  tail[0] = static_cast<unsigned char>(crc >> 16);
  tail[1] = static_cast<unsigned char>(crc >> 8);
  tail[2] = static_cast<unsigned char>(crc);
}

int Copies() {
  const char* text = std::getenv("VYK_BENCH_COPIES");
  const int n = text != nullptr ? std::atoi(text) : kDefaultCopies;
  return n > 0 ? n : kDefaultCopies;
}

// The large input: copies of the capture one after the other, each shifted in time by the
// capture's span so that the epochs run on without a gap or a repeat. Made once, in a temporary
// directory that is removed at exit.
class LargeInput {
 public:
  static const LargeInput& get() {
    static const LargeInput input;
    return input;
  }
  ~LargeInput() {
    for (const char* name : {"input.rtcm3", "ours.obs", "ours.nav", "conv.obs", "conv.nav"})
      std::remove((dir_ + "/" + name).c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  bool ok() const { return size_ > 0; }
  const std::string& dir() const { return dir_; }
  std::string file() const { return dir_ + "/input.rtcm3"; }
  int64_t size() const { return size_; }

 private:
  LargeInput() {
    const std::vector<Bytes> frames = Frames(LoadCapture());
    int64_t first = -1, last = -1, epochs = 0;
    for (const Bytes& f : frames) {
      if (MessageNumber(f) != 1004) continue;
      const int64_t t = static_cast<int64_t>(BodyField(f, kEpochOffsetBits, kGpsEpochBits));
      if (first < 0) first = t;
      last = t;
      ++epochs;
    }
    if (epochs < 2) return;
    const int64_t spanMs = (last - first) + (last - first) / (epochs - 1);  // one interval more
    char pattern[] = "/tmp/vyk_converter_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    FILE* out = std::fopen(file().c_str(), "wb");
    if (out == nullptr) return;
    const int copies = Copies();
    int64_t written = 0;
    for (int k = 0; k < copies; ++k) {
      for (Bytes f : frames) {
        ShiftEpoch(&f, k * spanMs);
        written += static_cast<int64_t>(std::fwrite(f.data(), 1, f.size(), out));
      }
    }
    if (std::fclose(out) == 0) size_ = written;
  }

  std::string dir_;
  int64_t size_ = 0;
};

int64_t FileSize(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Runs command once per iteration; records the input rate and the size of the observation file.
void RunProcess(benchmark::State& state, const std::string& command, const std::string& obs) {
  const LargeInput& input = LargeInput::get();
  if (!input.ok()) {
    state.SkipWithError("capture not found, or the large input could not be written");
    return;
  }
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * input.size());
  state.counters["input_MB"] = static_cast<double>(input.size()) / 1e6;
  state.counters["obs_MB"] = static_cast<double>(FileSize(obs)) / 1e6;
}

void BM_GlavmorticenProcess(benchmark::State& state) {
  const LargeInput& input = LargeInput::get();
  const std::string obs = input.dir() + "/ours.obs";
  const std::string command = std::string(GLAVMORTICEN_EXE) + " -3 -w " +
                              std::to_string(kCaptureWeek) + " -s " +
                              std::to_string(kCaptureSecond) + " -g " + input.dir() + "/ours.nav " +
                              input.file() + " > " + obs + " 2> /dev/null";
  RunProcess(state, command, obs);
}
BENCHMARK(BM_GlavmorticenProcess)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ConvbinProcess(benchmark::State& state) {
  if (std::system("command -v convbin > /dev/null 2>&1") != 0) {
    state.SkipWithError("convbin not installed");
    return;
  }
  const LargeInput& input = LargeInput::get();
  const std::string obs = input.dir() + "/conv.obs";
  const std::string command = std::string("convbin -r rtcm3 -tr \"") + kConvbinTime +
                              "\" -v 3.00 -os -o " + obs + " -n " + input.dir() + "/conv.nav " +
                              input.file() + " > /dev/null 2>&1";
  RunProcess(state, command, obs);
}
BENCHMARK(BM_ConvbinProcess)->UseRealTime()->Unit(benchmark::kMillisecond);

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
  const Bytes bytes = LoadCapture();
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
      converter.CurrentWeek = kCaptureWeek;
      converter.CurrentSecond = kCaptureSecond;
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

}  // namespace
