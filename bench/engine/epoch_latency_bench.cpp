// Latency from the orbit client's last line of an epoch to the last byte of that epoch's
// messages at the casters, for 32 GPS and 24 GLONASS satellites on three streams (IGS05,
// ETRF2000 with centre of mass, Custom), through the real `vyk -nw` process on loopback.
// Reports median, 99th percentile and maximum, and the process's CPU time per epoch.
// VYK_BENCH_EPOCHS sets the number of epochs measured per variant (default 1000).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakepeers.h"
#include "time/vykutils.h"
#include "vykrun.h"

namespace {

// Orbit engine client with Nagle's algorithm off: epochs follow each other faster than the
// engine's delayed acknowledgements (40 ms), which would otherwise hold back every epoch sent
// while the previous one is still unacknowledged.
class NoDelayClient {
 public:
  ~NoDelayClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connectTo(int port, int msecs) {
    return vyktest::waitUntil(
        [&] {
          const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
          sockaddr_in addr{};
          addr.sin_family = AF_INET;
          addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          addr.sin_port = htons(static_cast<uint16_t>(port));
          if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            ::close(fd);
            return false;
          }
          const int one = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
          fd_ = fd;
          return true;
        },
        msecs);
  }
  bool send(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_ = -1;
};

// Caster that notes when the first connection's byte count reaches a target: the time of the
// arrival itself, not of a later look.
class TimedCaster : public vyktest::FakeCaster {
 public:
  using Clock = std::chrono::steady_clock;
  // Total bytes of connection 0 (login included) to wait for.
  void setTarget(size_t nBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = nBytes;
    reached_ = !conns_.empty() && conns_[0].data.size() >= nBytes;
    if (reached_) reachedAt_ = Clock::now();
  }
  // Waits for the target; at is the moment it arrived.
  bool waitForTarget(int msecs, Clock::time_point& at) const {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(msecs), [&] { return reached_; })) {
      return false;
    }
    at = reachedAt_;
    return true;
  }

 protected:
  void onData(int i, int fd) override {
    FakeCaster::onData(i, fd);
    if (i == 0 && !reached_ && conns_[0].data.size() >= target_) {
      reached_ = true;
      reachedAt_ = Clock::now();
    }
  }

 private:
  size_t target_ = 0;
  bool reached_ = false;
  Clock::time_point reachedAt_;
};

const char kNavFile[] = "/nav/rinex3/ELKO00USA_R_20182100000_01D_MN.rnx";
constexpr int kStreams = 3;
constexpr int kWarmUp = 20;
constexpr double kEpochSpacing = 5.0;  // s of GPS time between epochs
constexpr int kWaitMs = 10000;
constexpr int kDefaultEpochs = 1000;

// Epochs measured per variant.
int measuredEpochs() {
  const int n = qEnvironmentVariableIntValue("VYK_BENCH_EPOCHS");
  return n > 0 ? n : kDefaultEpochs;
}

std::string epochText(std::map<QString, std::unique_ptr<t_eph>>& eph, const QDateTime& t) {
  int week;
  double sow;
  GPSweekFromYMDhms(t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                    t.time().minute(), t.time().second(), week, sow);
  char buf[512];
  std::snprintf(buf, sizeof(buf), "*  %d %2d %2d %2d %2d %11.8f\n", t.date().year(),
                t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                static_cast<double>(t.time().second()));
  std::string text = buf;
  for (auto& kv : eph) {
    NEWMAT::ColumnVector b1(4), v1(3), b2(4), v2(3);
    kv.second->position(week, sow, b1, v1);
    kv.second->position(week, sow + 30.0, b2, v2);
    // A metre off in each axis, 10 ns of clock; the antenna offset 1 m up in Z.
    std::snprintf(buf, sizeof(buf),
                  "P%s %.10f %.10f %.10f %.12f 0.0 0.0 0.0 1.0 0.120 -0.340 30.0 %.10f %.10f "
                  "%.10f\n",
                  kv.first.toLatin1().constData(), (b1(1) - 1) / 1000, (b1(2) - 1) / 1000,
                  (b1(3) - 1) / 1000, (b1(4) - 1e-8) * 1e6, (b2(1) - 1) / 1000, (b2(2) - 1) / 1000,
                  (b2(3) - 1) / 1000);
    text += buf;
  }
  return text;
}

void BM_EpochLatency(benchmark::State& state) {
  const std::string navFile = std::string(VYK_TEST_DATA_DIR) + kNavFile;
  if (!QFile::exists(QString::fromStdString(navFile))) {
    state.SkipWithError("navigation test data absent");
    return;
  }
  const QDateTime first(QDate(2018, 7, 29), QTime(12, 0, 0), Qt::UTC);
  const std::vector<vyktest::NavRecord> nav = vyktest::loadNav(navFile, first);
  const int nEpochs = static_cast<int>(state.range(0));

  std::map<QString, std::unique_ptr<t_eph>> gen;
  std::string ephText;
  size_t ephBytes = 0;
  for (const vyktest::NavRecord& r : nav) {
    gen[r.prn] = vyktest::makeEph(r);
    ephText += r.text;
    ephBytes += r.prn.startsWith('R') ? 51 : 67;
  }
  std::vector<std::string> epochs;
  for (int e = 0; e < kWarmUp + nEpochs; ++e) {
    epochs.push_back(epochText(gen, first.addMSecs(static_cast<qint64>(e * kEpochSpacing * 1000))));
  }

  // The configuration file in dir, the files the run writes in their own directory below it.
  QTemporaryDir dir;
  const QString outDir = dir.path() + "/out";
  QDir().mkpath(outDir);
  vyktest::FakeEphServer ephServer;
  TimedCaster casters[kStreams];
  vyktest::FakeCaster ephCaster;
  {
    QFile f(dir.path() + "/vyk.ini");
    f.open(QIODevice::WriteOnly);
    // The input port: the system picks one, the log says which.
    QStringList kv{"[General]",
                   "fileAppend=0",
                   "logFile=" + dir.path() + "/vyk.log",
                   "ephHost=127.0.0.1",
                   QString("ephPort=%1").arg(ephServer.port()),
                   "clkPort=0"};
    // Variant 0: the full road; 1: without the ASCII logs, clock RINEX and SP3 files; 2: as 1
    // with the third stream on IGS05 instead of the Custom set, which is read from the
    // configuration file at every transformation.
    const int variant = static_cast<int>(state.range(1));
    const char* refSys[kStreams] = {"IGS05", "ETRF2000", variant == 2 ? "IGS05" : "Custom"};
    for (int s = 0; s < kStreams; ++s) {
      const int n = s + 1;
      kv << QString("outHost%1=127.0.0.1").arg(n)
         << QString("outPort%1=%2").arg(n).arg(casters[s].port())
         << QString("mountpoint_%1=MP%1").arg(n) << QString("password%1=pw").arg(n)
         << QString("refSys_%1=%2").arg(n).arg(refSys[s])
         << QString("CoM_%1=%2").arg(n).arg(s == 1 ? 2 : 0)
         << QString("outFile_%1=%2")
                .arg(n)
                .arg(variant == 0 ? outDir + QString("/corr%1.txt").arg(n) : QString());
    }
    kv << "outHostEph=127.0.0.1" << QString("outPortEph=%1").arg(ephCaster.port())
       << "mountpoint_Eph=EPH"
       << "trafo_dx=0.0541"
       << "trafo_dy=0.0502"
       << "trafo_dz=-0.0538"
       << "trafo_t0=2000.0"
       << "rnxIntr=1 hour"
       << "sp3Intr=1 hour";
    if (variant == 0) kv << "rnxPath=" + outDir << "sp3Path=" + outDir;
    f.write((kv.join("\n") + "\n").toUtf8());
  }

  // VYK_BENCH_EXECUTABLE runs another build of vyk; VYK_BENCH_DUMP names a directory that gets
  // what the casters received and the files of the run, to compare two builds byte for byte.
  const QByteArray executable = qEnvironmentVariableIsSet("VYK_BENCH_EXECUTABLE")
                                    ? qgetenv("VYK_BENCH_EXECUTABLE")
                                    : QByteArray(VYK_EXECUTABLE);
  vyktest::VykProcess vyk;
  if (!vyk.start(executable.constData(), (dir.path() + "/vyk.ini").toStdString(),
                 (dir.path() + "/stderr.txt").toStdString()) ||
      !ephServer.waitForConnections(1, kWaitMs) || !ephServer.send(ephText) ||
      !vyktest::waitUntil([&] { return ephCaster.payload(0).size() >= ephBytes; }, kWaitMs)) {
    state.SkipWithError("vyk or its ephemeris path did not start");
    return;
  }
  NoDelayClient orbit;
  const int clkPort =
      vyktest::waitForListeningPort((dir.path() + "/vyk.log").toStdString(), kWaitMs);
  if (clkPort == 0 || !orbit.connectTo(clkPort, kWaitMs)) {
    state.SkipWithError("input port not open");
    return;
  }

  // Warm-up: connections and login with the first epoch, which also gives the bytes one epoch
  // makes on each stream; then a few more epochs.
  size_t perEpoch[kStreams] = {};
  size_t loginBytes[kStreams] = {};
  orbit.send(epochs[0]);
  for (int s = 0; s < kStreams; ++s) {
    if (!vyktest::waitUntil([&] { return !casters[s].payload(0).empty(); }, kWaitMs)) {
      state.SkipWithError("no corrections arrived");
      return;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int s = 0; s < kStreams; ++s) {
    perEpoch[s] = casters[s].payload(0).size();
    loginBytes[s] = casters[s].received(0).size() - perEpoch[s];
  }
  std::chrono::steady_clock::time_point sent;     // the last line of the epoch has been sent
  std::chrono::steady_clock::time_point arrived;  // the last caster has the epoch's last byte
  auto sendAndWait = [&](int e) {
    for (int s = 0; s < kStreams; ++s) {
      casters[s].setTarget(loginBytes[s] + perEpoch[s] * static_cast<size_t>(e + 1));
    }
    orbit.send(epochs[e]);
    sent = std::chrono::steady_clock::now();
    arrived = sent;
    for (int s = 0; s < kStreams; ++s) {
      std::chrono::steady_clock::time_point at;
      if (!casters[s].waitForTarget(kWaitMs, at)) return false;
      arrived = std::max(arrived, at);
    }
    return true;
  };
  for (int e = 1; e < kWarmUp; ++e) {
    if (!sendAndWait(e)) {
      state.SkipWithError("a warm-up epoch did not arrive");
      return;
    }
  }

  std::vector<double> latency;  // ms
  const double cpuBefore = vyk.cpuSeconds();
  for (auto _ : state) {
    latency.clear();
    for (int e = 0; e < nEpochs; ++e) {
      if (!sendAndWait(kWarmUp + e)) {
        state.SkipWithError("an epoch did not arrive");
        return;
      }
      latency.push_back(std::chrono::duration<double, std::milli>(arrived - sent).count());
    }
    double total = 0.0;
    for (double l : latency) total += l;
    state.SetIterationTime(total / 1000.0);
  }
  const double cpu = vyk.cpuSeconds() - cpuBefore;
  vyk.stop();
  if (qEnvironmentVariableIsSet("VYK_BENCH_DUMP")) {
    const QString dump =
        qEnvironmentVariable("VYK_BENCH_DUMP") + QString("/variant%1").arg(state.range(1));
    QDir().mkpath(dump);
    for (int s = 0; s < kStreams; ++s) {
      QFile f(dump + QString("/caster%1.bin").arg(s + 1));
      if (f.open(QIODevice::WriteOnly)) f.write(QByteArray::fromStdString(casters[s].received()));
    }
    for (const QString& name : QDir(outDir).entryList(QDir::Files)) {
      QFile::copy(outDir + "/" + name, dump + "/" + name);
    }
  }

  std::vector<double> sorted = latency;
  std::sort(sorted.begin(), sorted.end());
  auto pct = [&](double p) {
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * (sorted.size() - 1) + 0.5))];
  };
  state.counters["epochs"] = static_cast<double>(sorted.size());
  state.counters["median_ms"] = pct(0.5);
  state.counters["p99_ms"] = pct(0.99);
  state.counters["max_ms"] = sorted.back();
  state.counters["cpu_ms_per_epoch"] = cpu * 1000.0 / static_cast<double>(sorted.size());
}

void latencyArgs(benchmark::internal::Benchmark* b) {
  for (int variant = 0; variant < 3; ++variant) b->Args({measuredEpochs(), variant});
}

BENCHMARK(BM_EpochLatency)
    ->ArgNames({"epochs", "variant"})
    ->Apply(latencyArgs)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
