// The whole road of an epoch through the real `vyk -nw` process: an ephemeris server sends real
// RINEX 3 navigation records, an orbit engine client sends epochs whose precise orbits and
// clocks are the broadcast ones shifted by known radial, along-track, cross-track and clock
// offsets, and three NTRIP casters (plus one for the ephemeris stream) keep every byte. What the
// casters receive is decoded and compared with the offsets; the ASCII logs, clock RINEX and SP3
// files of the run are checked too.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/correction.h"
#include "engine/helmert.h"
#include "ephemeris/ephemeris.h"
#include "fakepeers.h"
#include "rtcm3/clock_orbit_rtcm.h"
#include "time/leapseconds.h"
#include "time/vykutils.h"
#include "vykrun.h"

namespace {

using vyktest::FakeCaster;
using vyktest::FakeEphServer;
using vyktest::FakeOrbitClient;
using vyktest::loadNav;
using vyktest::makeEph;
using vyktest::NavRecord;
using vyktest::renamed;
using vyktest::VykProcess;
using vyktest::waitUntil;

// 2018-07-29 (a Sunday): 32 GPS and 24 GLONASS satellites, RINEX 3.03.
const char kNavFile[] = "/nav/rinex3/ELKO00USA_R_20182100000_01D_MN.rnx";
const QDateTime kFirstEpoch(QDate(2018, 7, 29), QTime(12, 0, 0), Qt::UTC);
constexpr int kStreams = 3;
constexpr int kWaitMs = vyktest::kWaitMs;

// Field resolutions of the state-space messages.
constexpr double kResRadial = 1e-4, kResAlong = 4e-4, kResCross = 4e-4;           // m
constexpr double kResDotRadial = 1e-6, kResDotAlong = 4e-6, kResDotCross = 4e-6;  // m/s
constexpr double kResClock = 1e-4;                                                // m
constexpr double kResBias = 0.01;                                                 // m
constexpr double kTextError = 1e-6;  // m: input text rounding and float biases

std::string dataFile(const char* rel) {
  return std::string(VYK_TEST_DATA_DIR) + rel;
}

std::string readFile(const QString& name) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// ---- small vector helpers of the test's own (independent of the project's geometry) ----
struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(double k, V3 a) {
  return {k * a.x, k * a.y, k * a.z};
}
double dot(V3 a, V3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 unit(V3 a) {
  return (1.0 / std::sqrt(dot(a, a))) * a;
}
V3 v3(const NEWMAT::ColumnVector& v, int first = 1) {
  return {v(first), v(first + 1), v(first + 2)};
}

// Radial, along-track and cross-track axes of a satellite at r moving with v.
struct Axes {
  V3 radial, along, crossTrack;
};
Axes axes(V3 r, V3 v) {
  Axes a;
  a.along = unit(v);
  a.crossTrack = unit(cross(r, v));
  a.radial = cross(a.along, a.crossTrack);
  return a;
}
V3 toRsw(const Axes& a, V3 d) {
  return {dot(d, a.radial), dot(d, a.along), dot(d, a.crossTrack)};
}

// ---- the custom Helmert set written to the configuration ----
t_helmert customSet() {
  t_helmert p;
  p.dx = 1.0;
  p.dy = -0.5;
  p.dz = 0.25;
  p.dxr = 1.0;  // large rates: a week more or less moves a position by centimetres
  p.dyr = -2.0;
  p.dzr = 0.5;
  p.ox = 0.01;
  p.oy = -0.02;
  p.oz = 0.03;
  p.oxr = 0.001;
  p.oyr = 0.002;
  p.ozr = -0.003;
  p.sc = 2.0;
  p.scr = -0.1;
  p.t0 = 2010.0;
  return p;
}

struct StreamSetup {
  const char* refSys;
  bool com;
};
const StreamSetup kSetup[kStreams] = {{"IGS05", false}, {"ETRF2000", true}, {"Custom", false}};

// Address, leak and undefined-behaviour reports of the process fail the test. A thread report
// fails it when its stack runs through the correction pass or the file writers; others (Qt's
// uninstrumented hand-over of queued signals between the server's threads) are only shown.
void checkSanitizerReports(const std::string& err) {
  EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("LeakSanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
  const char* const mine[] = {"engine/vykcorr.cpp", "engine/vykoutf.cpp",    "engine/vykrinex.cpp",
                              "engine/vyksp3.cpp",  "engine/correction.cpp", "engine/helmert.cpp"};
  const std::string marker = "WARNING: ThreadSanitizer";
  for (size_t p = err.find(marker); p != std::string::npos;) {
    const size_t next = err.find(marker, p + 1);
    const std::string report = err.substr(p, next == std::string::npos ? next : next - p);
    bool ours = false;
    for (const char* file : mine) ours = ours || report.find(file) != std::string::npos;
    if (ours) {
      ADD_FAILURE() << report;
    } else {
      std::fprintf(stderr, "note: thread report outside the correction pass:\n%s\n",
                   report.substr(0, 400).c_str());
    }
    p = next;
  }
}

// ---- decoding what a caster received ----
struct Group {  // the messages of one epoch on one stream
  std::vector<int> numbers;
  std::vector<int> results;
  ClockOrbit co;
  CodeBiasSet bias;
  bool complete = false;  // ended by the code-bias message
};

std::vector<Group> decode(const std::string& bytes) {
  std::vector<Group> groups;
  size_t pos = 0;
  while (pos + 6 <= bytes.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
    if (p[0] != 0xD3) {  // not expected: mark and resync
      groups.emplace_back();
      groups.back().numbers.push_back(-1);
      ++pos;
      continue;
    }
    const size_t len = (static_cast<size_t>(p[1] & 3) << 8) | p[2];
    if (pos + len + 6 > bytes.size()) break;
    const int number = len >= 2 ? (p[3] << 4) | (p[4] >> 4) : 0;
    if (groups.empty() || groups.back().complete) {
      groups.emplace_back();
      std::memset(&groups.back().co, 0, sizeof(ClockOrbit));
      std::memset(&groups.back().bias, 0, sizeof(CodeBiasSet));
    }
    Group& g = groups.back();
    int used = 0;
    g.results.push_back(GetClockOrbitBias(&g.co, &g.bias, bytes.data() + pos, len + 6, &used));
    g.numbers.push_back(number);
    if (number == 1059) g.complete = true;
    pos += len + 6;
  }
  if (!groups.empty() && !groups.back().complete) groups.pop_back();
  return groups;
}

// ---- one epoch as sent, with what every stream must carry ----
struct SatExpect {
  QString prn;
  int iod = 0;
  double rec[15] = {};              // the precise record as the engine parses it (1-based, m and s)
  double known[7] = {};             // radial, along, cross, their rates, clock (stream 1's offsets)
  double expect[kStreams][7] = {};  // per stream: radial, along, cross, rates, clock
};

struct Epoch {
  int week = 0;
  double seconds = 0.0;
  double step = 0.0;
  int year = 0, month = 0, day = 0;
  std::string text;
  std::vector<SatExpect> sats;
};

class E2E : public ::testing::Test {
 protected:
  void SetUp() override {
    navFile = dataFile(kNavFile);
    if (!QFile::exists(QString::fromStdString(navFile))) {
      GTEST_SKIP() << "test data absent: " << navFile;
    }
    nav = loadNav(navFile, kFirstEpoch);
    ASSERT_EQ(nav.size(), 56u);
    ASSERT_TRUE(dir.isValid());
    if (qEnvironmentVariableIsSet("VYK_E2E_KEEP")) {  // leave the run's files for a look
      dir.setAutoRemove(false);
      std::fprintf(stderr, "files in %s\n", qPrintable(dir.path()));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("rnx"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sp3"));
  }

  void TearDown() override { stopVyk(); }

  // Configuration, process, and the ephemerides of `records` delivered.
  [[nodiscard]] ::testing::AssertionResult startVyk(const std::vector<NavRecord>& records) {
    for (const NavRecord& r : records) {
      gen[r.prn] = makeEph(r);
      mirror[r.prn] = makeEph(r);
    }
    if (::testing::AssertionResult written = writeConfig(); !written) return written;
    const std::string exe = VYK_EXECUTABLE;
    const std::string conf = confName().toStdString();
    const std::string err = (dir.path() + "/stderr.txt").toStdString();
    // Under ThreadSanitizer the process gets the suppressions for Qt's own, uninstrumented
    // synchronisation (read by the child's runtime only).
    setenv("TSAN_OPTIONS", "suppressions=" VYK_TSAN_SUPPRESSIONS, 1);
    if (!vyk.start(exe, conf, err)) return ::testing::AssertionFailure() << "cannot start " << exe;
    started = true;

    if (!ephServer.waitForConnections(1, kWaitMs))
      return ::testing::AssertionFailure() << "no ephemeris client";
    if (::testing::AssertionResult sent = sendEphemerides(records); !sent) return sent;
    // The system picks the input port; the log says which.
    clkPort = vyktest::waitForListeningPort(logName().toStdString(), kWaitMs);
    if (clkPort == 0 || !orbit.connectTo(clkPort, kWaitMs))
      return ::testing::AssertionFailure() << "input port not open\n" << readFile(logName());
    return ::testing::AssertionSuccess();
  }

  [[nodiscard]] ::testing::AssertionResult sendEphemerides(const std::vector<NavRecord>& records) {
    size_t bytes = 0;
    std::string all;
    for (const NavRecord& r : records) {
      all += r.text;
      // Only records of GPS G01 to G32 and GLONASS R01 to R24 are uploaded; those of other
      // systems and of numbers beyond are passed over.
      const int number = r.prn.mid(1).toInt();
      if (r.prn.startsWith('R') && number >= 1 && number <= 24) bytes += 51;
      if (r.prn.startsWith('G') && number >= 1 && number <= 32) bytes += 67;
    }
    ephBytes += bytes;
    if (!ephServer.send(all)) return ::testing::AssertionFailure() << "no ephemeris client";
    if (!ephCasterAnswers) return ::testing::AssertionSuccess();
    // Every ephemeris is uploaded on the ephemeris stream before it enters the table, under
    // the engine's lock: once the bytes are here, the table holds it.
    if (!waitUntil([&] { return totalPayload(ephCaster) >= ephBytes; }, kWaitMs)) {
      return ::testing::AssertionFailure()
             << "ephemeris stream got " << totalPayload(ephCaster) << " of " << ephBytes << " ("
             << ephServer.connections() << " connections to the ephemeris server)";
    }
    return ::testing::AssertionSuccess();
  }

  static size_t totalPayload(const FakeCaster& c) {
    size_t n = 0;
    for (int i = 0; i < c.connections(); ++i) n += c.payload(i).size();
    return n;
  }

  // Ends the process like an operator would (SIGTERM), so that files are closed.
  void stopVyk() {
    if (!started) return;
    started = false;
    EXPECT_TRUE(vyk.stop()) << "vyk did not end on SIGTERM";
    checkSanitizerReports(readFile(dir.path() + "/stderr.txt"));
  }

  bool alive() const { return vyk.running(); }

  QString confName() const { return dir.path() + "/vyk.ini"; }
  QString asciiName(int s) const { return dir.path() + QString("/corr%1.txt").arg(s + 1); }
  QString logName() const { return dir.path() + "/vyk.log"; }

  // Writes the whole configuration as a new file that replaces the old one at once: the server,
  // which reads it while it runs, sees either the old file or the new one, never a part.
  [[nodiscard]] ::testing::AssertionResult writeConfig() {
    QSaveFile f(confName());
    if (!f.open(QIODevice::WriteOnly))
      return ::testing::AssertionFailure() << "cannot write " << confName().toStdString();
    QStringList kv;
    // The input port: the system picks one, the log says which.
    kv << "[General]"
       << "logFile=" + logName() << "fileAppend=0"
       << "ephHost=127.0.0.1" << QString("ephPort=%1").arg(ephServer.port()) << "clkPort=0"
       << "inpEcho=" + dir.path() + "/input.txt";
    for (int s = 0; s < kStreams; ++s) {
      const int n = s + 1;
      kv << QString("outHost%1=127.0.0.1").arg(n)
         << QString("outPort%1=%2").arg(n).arg(casters[s].port())
         << (s == 2 && !thirdUploads ? QString("mountpoint_3=")
                                     : QString("mountpoint_%1=MP%1").arg(n))
         << QString("password%1=pw%1").arg(n)
         << QString("refSys_%1=%2").arg(n).arg(kSetup[s].refSys)
         << QString("CoM_%1=%2").arg(n).arg(kSetup[s].com ? 2 : 0)
         << QString("outFile_%1=%2").arg(n).arg(asciiName(s));
    }
    kv << "outHostEph=127.0.0.1" << QString("outPortEph=%1").arg(ephCaster.port())
       << "mountpoint_Eph=EPH"
       << "passwordEph=pweph";
    const t_helmert& c = custom;
    kv << QString("trafo_dx=%1").arg(c.dx) << QString("trafo_dy=%1").arg(c.dy)
       << QString("trafo_dz=%1").arg(c.dz) << QString("trafo_dxr=%1").arg(c.dxr)
       << QString("trafo_dyr=%1").arg(c.dyr) << QString("trafo_dzr=%1").arg(c.dzr)
       << QString("trafo_ox=%1").arg(c.ox) << QString("trafo_oy=%1").arg(c.oy)
       << QString("trafo_oz=%1").arg(c.oz) << QString("trafo_oxr=%1").arg(c.oxr)
       << QString("trafo_oyr=%1").arg(c.oyr) << QString("trafo_ozr=%1").arg(c.ozr)
       << QString("trafo_sc=%1").arg(c.sc) << QString("trafo_scr=%1").arg(c.scr)
       << QString("trafo_t0=%1").arg(c.t0);
    for (const auto& raw : rawKeys) {  // written as given, in place of a value above
      kv.erase(std::remove_if(kv.begin(), kv.end(),
                              [&](const QString& l) { return l.startsWith(raw.first + "="); }),
               kv.end());
      kv << raw.first + "=" + raw.second;
    }
    kv << "rnxPath=" + dir.path() + "/rnx"
       << "rnxIntr=" + rnxInterval << "rnxSampl=0"
       << "sp3Path=" + dir.path() + "/sp3"
       << "sp3Intr=1 day"
       << "sp3Sampl=0";
    f.write((kv.join("\n") + "\n").toUtf8());
    if (!f.commit())
      return ::testing::AssertionFailure() << "cannot write " << confName().toStdString();
    return ::testing::AssertionSuccess();
  }

  // Builds epoch e (seconds after the first epoch, time step) from the generator ephemerides
  // and computes what each stream must carry with the mirror ephemerides, in the engine's order
  // of evaluation (stream by stream, satellite by satellite, epoch then epoch + step).
  Epoch makeEpoch(double offsetSeconds, double step, const std::vector<QString>& prns) {
    Epoch ep;
    const QDateTime t = kFirstEpoch.addMSecs(static_cast<qint64>(offsetSeconds * 1000));
    ep.year = t.date().year();
    ep.month = t.date().month();
    ep.day = t.date().day();
    GPSweekFromYMDhms(ep.year, ep.month, ep.day, t.time().hour(), t.time().minute(),
                      t.time().second() + t.time().msec() / 1000.0, ep.week, ep.seconds);
    ep.step = step;
    char buf[512];
    std::snprintf(buf, sizeof(buf), "*  %d %2d %2d %2d %2d %11.8f\n", ep.year, ep.month, ep.day,
                  t.time().hour(), t.time().minute(), t.time().second() + t.time().msec() / 1000.0);
    ep.text = buf;

    for (size_t j = 0; j < prns.size(); ++j) {
      SatExpect sat;
      sat.prn = prns[j];
      t_eph* g = gen.at(sat.prn).get();
      sat.iod = g->IOD();
      NEWMAT::ColumnVector b1(4), v1(3), b2(4), v2(3);
      g->position(ep.week, ep.seconds, b1, v1);
      int w2;
      double s2;
      stepEpoch(ep.week, ep.seconds, step, w2, s2);
      g->position(w2, s2, b2, v2);

      const double k = static_cast<double>(j);
      const double r = 0.5 + 0.01 * k + 0.1 * std::fmod(offsetSeconds / 30.0, 10.0),
                   a = -1.2 + 0.02 * k, c = 0.3 - 0.015 * k;
      const double rd = 0.001 * (static_cast<int>(j % 5) - 2), ad = -0.002 + 0.0001 * k,
                   cd = 0.0005 * (static_cast<int>(j % 3) - 1);
      const double clock = 1.5 - 0.1 * k;
      const V3 off = {0.1 + 0.01 * k, -0.2, 1.5 - 0.02 * k};
      const Axes ax1 = axes(v3(b1), v3(v1)), ax2 = axes(v3(b2), v3(v2));
      const V3 d1 = r * ax1.radial + a * ax1.along + c * ax1.crossTrack;
      const double dt = std::isfinite(step) ? step : 0.0;  // the engine's second evaluation
      const V3 d2 =
          (r + rd * dt) * ax2.radial + (a + ad * dt) * ax2.along + (c + cd * dt) * ax2.crossTrack;
      const V3 x1 = v3(b1) - d1 - off, x2 = v3(b2) - d2 - off;
      const double clkUs = (b1(4) - clock / kSpeedOfLight) * 1e6;
      const double p1c1 = 0.12 + 0.01 * k, p1p2 = -0.34 + 0.02 * k;

      std::snprintf(buf, sizeof(buf),
                    "P%s %.10f %.10f %.10f %.12f %.6f %.4f %.4f %.4f %.3f %.3f %.3f %.10f %.10f "
                    "%.10f\n",
                    sat.prn.toLatin1().constData(), x1.x / 1000, x1.y / 1000, x1.z / 1000, clkUs,
                    0.0, off.x, off.y, off.z, p1c1, p1p2, step, x2.x / 1000, x2.y / 1000,
                    x2.z / 1000);
      ep.text += buf;
      // What the engine reads from that text.
      char id[8];
      double* v = sat.rec;
      std::sscanf(buf + 1, "%7s %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", id, &v[1],
                  &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
                  &v[13], &v[14]);
      for (int i : {1, 2, 3, 12, 13, 14}) v[i] *= 1000.0;
      for (int i : {4, 5}) v[i] *= 1e-6;
      const bool zeroStep = step == 0.0 || !std::isfinite(step);
      const double known[7] = {r,    a, c, zeroStep ? 0 : rd, zeroStep ? 0 : ad, zeroStep ? 0 : cd,
                               clock};
      std::memcpy(sat.known, known, sizeof(known));
      ep.sats.push_back(sat);
    }

    for (int s = 0; s < kStreams; ++s) {
      for (SatExpect& sat : ep.sats) {
        const double* v = sat.rec;
        t_eph* m = mirror.at(sat.prn).get();
        V3 rsw[2];
        double clock = 0.0;
        for (int ev = 0; ev < 2; ++ev) {
          int w = ep.week;
          double sec = ep.seconds;
          if (ev == 1) stepEpoch(ep.week, ep.seconds, v[11], w, sec);
          NEWMAT::ColumnVector b(4), vel(3);
          m->position(w, sec, b, vel);
          NEWMAT::ColumnVector x(3);
          const int first = ev == 0 ? 1 : 12;
          for (int i = 0; i < 3; ++i) x(i + 1) = v[first + i];
          if (!kSetup[s].com) {
            for (int i = 0; i < 3; ++i) x(i + 1) += v[6 + i];
          }
          if (s == 1) applyHelmert(etrf2000Helmert(), w, x);
          if (s == 2) applyHelmert(custom, w, x);
          rsw[ev] = toRsw(axes(v3(b), v3(vel)), v3(b) - v3(x));
          if (ev == 0) clock = (b(4) - v[4]) * kSpeedOfLight;
        }
        const bool zeroStep = v[11] == 0.0 || !std::isfinite(v[11]);
        double* e = sat.expect[s];
        e[0] = rsw[0].x;
        e[1] = rsw[0].y;
        e[2] = rsw[0].z;
        e[3] = zeroStep ? 0.0 : (rsw[1].x - rsw[0].x) / v[11];
        e[4] = zeroStep ? 0.0 : (rsw[1].y - rsw[0].y) / v[11];
        e[5] = zeroStep ? 0.0 : (rsw[1].z - rsw[0].z) / v[11];
        e[6] = clock;
      }
    }
    return ep;
  }

  std::vector<QString> allPrns() const {
    std::vector<QString> p;
    for (const NavRecord& r : nav) p.push_back(r.prn);
    return p;
  }

  // Sends an epoch's lines to the input port.
  [[nodiscard]] ::testing::AssertionResult sendEpoch(const Epoch& ep) {
    if (!orbit.send(ep.text)) return ::testing::AssertionFailure() << "input connection lost";
    return ::testing::AssertionSuccess();
  }

  // Clock RINEX records ("AS" lines) in every file of the run.
  size_t rinexRecords() const {
    size_t n = 0;
    for (const QString& name : QDir(dir.path() + "/rnx").entryList(QDir::Files)) {
      for (const std::string& line : splitLines(readFile(dir.path() + "/rnx/" + name))) {
        if (line.rfind("AS ", 0) == 0) ++n;
      }
    }
    return n;
  }

  // Waits until connection conn of a stream's caster holds n epochs; says what it holds and
  // what the server logged when it does not.
  ::testing::AssertionResult waitGroups(int stream, int conn, size_t n, int msecs = kWaitMs) {
    if (waitUntil([&] { return decode(casters[stream].payload(conn)).size() >= n; }, msecs))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "stream " << stream + 1 << " has " << decode(casters[stream].payload(conn)).size()
           << " of " << n << " epochs on connection " << conn << " of "
           << casters[stream].connections() << "; log:\n"
           << readFile(logName());
  }

  void checkGroup(const Group& g, const Epoch& ep, int s, size_t nGps, size_t nGlo) {
    SCOPED_TRACE("stream " + std::to_string(s + 1) + " epoch " + std::to_string(ep.seconds));
    // 1060 in two frames above 28 GPS satellites, the first flagged; then 1066 and 1059.
    std::vector<int> numbers, results;
    if (nGps > 28) {
      numbers = {1060, 1060, 1066, 1059};
      results = {DecodeMoreFollows, DecodeOk, DecodeOk, DecodeOk};
    } else if (nGlo == 0) {
      numbers = {1060, 1059};
      results = {DecodeOk, DecodeOk};
    } else {
      numbers = {1060, 1066, 1059};
      results = {DecodeOk, DecodeOk, DecodeOk};
    }
    EXPECT_EQ(g.numbers, numbers);
    EXPECT_EQ(g.results, results);
    EXPECT_EQ(g.co.GpsEpochTime, static_cast<int>(ep.seconds));
    const int glo = (static_cast<int>(std::fmod(ep.seconds, 86400.0)) -
                     gnumleap(ep.year, ep.month, ep.day) + 10800) %
                    86400;
    if (nGlo > 0) {
      EXPECT_EQ(g.co.GlonassEpochTime, glo);  // carried by the GLONASS message
    }
    EXPECT_EQ(g.bias.GpsEpochTime, static_cast<int>(ep.seconds));
    EXPECT_EQ(g.co.GpsSatCount, static_cast<int>(nGps));
    EXPECT_EQ(g.co.GlonassSatCount, static_cast<int>(nGlo));
    EXPECT_EQ(g.bias.GpsSatCount, static_cast<int>(nGps));
    EXPECT_EQ(g.bias.GlonassSatCount, 0);
    EXPECT_EQ(g.co.CenterOfMass, kSetup[s].com ? 1 : 0);
    EXPECT_EQ(g.co.ClockSupplied, nGlo == 0 ? 1 : 3);  // GPS (and GLONASS)
    EXPECT_EQ(g.co.OrbitSupplied, nGlo == 0 ? 1 : 3);

    int checked = 0;
    int nthGps = 0, nthGlo = 0;  // position of the satellite among those of its system
    for (const SatExpect& sat : ep.sats) {
      const bool isGps = sat.prn.startsWith('G');
      const bool beyond = isGps ? ++nthGps > kClockOrbitNumGps : ++nthGlo > kClockOrbitNumGlonass;
      const int id = satelliteNumber(sat.prn);
      const int first = isGps ? 0 : kClockOrbitGlonassStart;
      const int count = isGps ? g.co.GpsSatCount : g.co.GlonassSatCount;
      const ClockOrbit::SatData* d = nullptr;
      for (int i = first; i < first + count && i < kClockOrbitNumSats; ++i) {
        if (g.co.Sat[i].Id == id) d = &g.co.Sat[i];
      }
      if (beyond) {
        EXPECT_EQ(d, nullptr) << sat.prn.toStdString() << " should have been dropped";
        continue;
      }
      if (d == nullptr) {  // a check, not a stop: the other satellites are checked too
        ADD_FAILURE() << sat.prn.toStdString() << " missing";
        continue;
      }
      SCOPED_TRACE(sat.prn.toStdString());
      EXPECT_EQ(d->Iod, sat.iod & 0xFF);
      const double* e = sat.expect[s];
      const double res[7] = {kResRadial,   kResAlong,    kResCross, kResDotRadial,
                             kResDotAlong, kResDotCross, kResClock};
      const double got[7] = {d->Radial,        d->AlongTrack,    d->CrossTrack, d->DotRadial,
                             d->DotAlongTrack, d->DotCrossTrack, d->ClockC0};
      for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(got[i], e[i], res[i] + kTextError) << "field " << i;
        // The first stream refers to the antenna phase centre without transformation: it
        // carries the offsets the orbit client was built with.
        if (s == 0) {
          EXPECT_NEAR(got[i], sat.known[i], res[i] + kTextError) << "field " << i;
        }
      }
      if (isGps) {
        const CodeBiasSet::SatBiases* b = nullptr;
        for (int i = 0; i < g.bias.GpsSatCount && i < kClockOrbitNumGps; ++i) {
          if (g.bias.Sat[i].Id == id) b = &g.bias.Sat[i];
        }
        if (b == nullptr) {
          ADD_FAILURE() << sat.prn.toStdString() << " has no code biases";
          continue;
        }
        EXPECT_EQ(b->BiasCount, 3);  // the entry holds 10: the reads below stay inside
        EXPECT_EQ(b->Biases[0].Type, 1);
        EXPECT_EQ(b->Biases[1].Type, 0);
        EXPECT_EQ(b->Biases[2].Type, 10);
        EXPECT_NEAR(b->Biases[0].Value, 0.0, kResBias);
        EXPECT_NEAR(b->Biases[1].Value, -sat.rec[9], kResBias + kTextError);
        EXPECT_NEAR(b->Biases[2].Value, -sat.rec[10], kResBias + kTextError);
      }
      ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(nGps + nGlo));
  }

  std::string navFile;
  std::vector<NavRecord> nav;
  QTemporaryDir dir;
  FakeEphServer ephServer;
  FakeCaster casters[kStreams];
  FakeCaster ephCaster;
  FakeOrbitClient orbit;
  int clkPort = 0;
  VykProcess vyk;
  QString rnxInterval = "1 day";
  bool thirdUploads = true;            // stream 3 has a mountpoint
  bool ephCasterAnswers = true;        // the ephemeris stream's caster answers the login
  t_helmert custom = customSet();      // the Custom set in the configuration
  std::map<QString, QString> rawKeys;  // configuration values written as text
  bool started = false;
  size_t ephBytes = 0;
  std::map<QString, std::unique_ptr<t_eph>> gen;     // builds the input
  std::map<QString, std::unique_ptr<t_eph>> mirror;  // evaluated as the engine does
};

// Three epochs (the second with a time step of 0) on IGS05, ETRF2000 with centre of mass and
// Custom streams; then the ASCII logs, clock RINEX, SP3 and log files of the run.
TEST_F(E2E, CorrectionsOfThreeStreamsAndTheFiles) {
  ASSERT_TRUE(startVyk(nav));
  const double steps[] = {30.0, 0.0, 30.0};
  std::vector<Epoch> epochs;
  for (int e = 0; e < 3; ++e) {
    epochs.push_back(makeEpoch(30.0 * e, steps[e], allPrns()));
    ASSERT_TRUE(sendEpoch(epochs.back()));
    for (int s = 0; s < kStreams; ++s) {
      ASSERT_TRUE(waitGroups(s, 0, static_cast<size_t>(e + 1)))
          << "stream " << s + 1 << " epoch " << e;
    }
  }
  for (int s = 0; s < kStreams; ++s) {
    EXPECT_EQ(casters[s].connections(), 1);
    const std::string login = casters[s].received(0);
    EXPECT_EQ(login.substr(0, login.find("\r\n\r\n") + 4),
              "SOURCE pw" + std::to_string(s + 1) + " /MP" + std::to_string(s + 1) +
                  "\r\nSource-Agent: NTRIP VYK/1.1\r\n\r\n");
    const std::vector<Group> groups = decode(casters[s].payload(0));
    ASSERT_EQ(groups.size(), 3u);
    for (int e = 0; e < 3; ++e) checkGroup(groups[e], epochs[e], s, 32, 24);
  }

  stopVyk();

  // ASCII logs: one line per satellite and epoch, in input order.
  for (int s = 0; s < kStreams; ++s) {
    SCOPED_TRACE("ASCII log of stream " + std::to_string(s + 1));
    const std::vector<std::string> lines = splitLines(readFile(asciiName(s)));
    ASSERT_EQ(lines.size(), 3u * 56u);
    size_t n = 0;
    for (const Epoch& ep : epochs) {
      for (const SatExpect& sat : ep.sats) {
        const std::string& line = lines[n++];
        ASSERT_EQ(line.substr(0, 2), "  ");
        int week, iod;
        double sec, clk, r, a, c;
        char id[8];
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %7s %d %lf %lf %lf %lf", &week, &sec, id, &iod,
                              &clk, &r, &a, &c),
                  8)
            << line;
        EXPECT_EQ(week, ep.week);
        EXPECT_NEAR(sec, ep.seconds, 0.05);
        EXPECT_EQ(QString(id), sat.prn);
        EXPECT_EQ(iod, sat.iod);
        const double* e = sat.expect[s];
        EXPECT_NEAR(clk, e[6], 0.0005 + kTextError) << line;
        EXPECT_NEAR(r, e[0], 0.0005 + kTextError) << line;
        EXPECT_NEAR(a, e[1], 0.0005 + kTextError) << line;
        EXPECT_NEAR(c, e[2], 0.0005 + kTextError) << line;
      }
    }
  }

  // Clock RINEX and SP3: the precise records as received, from the first stream's pass only.
  int week;
  double sow;
  GPSweekFromYMDhms(2018, 7, 29, 0, 0, 0.0, week, sow);
  const QString day = QString::number(week) + "0";
  EXPECT_EQ(QDir(dir.path() + "/rnx").entryList(QDir::Files), QStringList{"VYK" + day + ".clk"});
  EXPECT_EQ(QDir(dir.path() + "/sp3").entryList(QDir::Files), QStringList{"VYK" + day + ".sp3"});

  const std::vector<std::string> clk = splitLines(readFile(dir.path() + "/rnx/VYK" + day + ".clk"));
  ASSERT_EQ(clk.size(), 4u + 3u * 56u);
  EXPECT_EQ(clk[0],
            "     3.00           C                                       RINEX VERSION / TYPE");
  EXPECT_EQ(clk[1],
            "VYK                                     20180729 120000     PGM / RUN BY / DATE");
  EXPECT_EQ(clk[3], std::string(60, ' ') + "END OF HEADER");
  const std::vector<std::string> sp3 = splitLines(readFile(dir.path() + "/sp3/VYK" + day + ".sp3"));
  ASSERT_EQ(sp3.size(), 22u + 3u * 57u);
  EXPECT_EQ(sp3[0], "#aP2018 07 29 12 00  0.00000000      96 ORBIT IGS05 HLM  IGS");
  size_t n = 4, m = 22;
  for (const Epoch& ep : epochs) {
    char head[64];
    std::snprintf(head, sizeof(head), "*  2018 07 29 12 %02d %11.8f",
                  static_cast<int>(std::fmod(ep.seconds, 3600.0)) / 60,
                  std::fmod(ep.seconds, 60.0));
    EXPECT_EQ(sp3[m++], head);
    for (const SatExpect& sat : ep.sats) {
      const std::string& c = clk[n++];
      const std::string& p = sp3[m++];
      EXPECT_EQ(c.substr(0, 8), "AS " + sat.prn.toStdString() + "  ") << c;
      const double clock = std::strtod(c.c_str() + 40, nullptr);
      EXPECT_NEAR(clock, sat.rec[4], 1e-12 * std::fabs(sat.rec[4]) + 1e-20) << c;
      EXPECT_EQ(p.substr(0, 4), "P" + sat.prn.toStdString()) << p;
      double x, y, z, us;
      ASSERT_EQ(std::sscanf(p.c_str() + 4, "%lf %lf %lf %lf", &x, &y, &z, &us), 4) << p;
      EXPECT_NEAR(x, sat.rec[1] / 1000, 0.5e-6 + 1e-9);
      EXPECT_NEAR(y, sat.rec[2] / 1000, 0.5e-6 + 1e-9);
      EXPECT_NEAR(z, sat.rec[3] / 1000, 0.5e-6 + 1e-9);
      EXPECT_NEAR(us, sat.rec[4] * 1e6, 0.5e-6 + 1e-12);
    }
  }

  const std::string log = readFile(logName());
  EXPECT_NE(log.find("============ Start VYK ============"), std::string::npos) << log;
  EXPECT_NE(log.find("Broadcaster: Connection opened"), std::string::npos) << log;
  EXPECT_EQ(log.find("records full"), std::string::npos) << log;
}

// Records of G33, G34 and R25, satellites that do not exist, are passed over by the ephemeris
// client: their epoch lines find no ephemeris, the 32 GPS and 24 GLONASS satellites are
// corrected, and the records are never full.
TEST_F(E2E, SatellitesBeyondTheRecordsAreDropped) {
  std::vector<NavRecord> records = nav;
  records.push_back(renamed(nav[0], "G33"));
  records.push_back(renamed(nav[1], "G34"));
  records.push_back(renamed(nav[32], "R25"));
  ASSERT_TRUE(startVyk(records));

  std::vector<QString> prns;
  for (const NavRecord& r : records) {
    if (r.prn.startsWith('G')) prns.push_back(r.prn);
  }
  for (const NavRecord& r : records) {
    if (r.prn.startsWith('R')) prns.push_back(r.prn);
  }
  std::vector<Epoch> epochs;
  for (int e = 0; e < 2; ++e) {
    epochs.push_back(makeEpoch(30.0 * e, 30.0, prns));
    ASSERT_TRUE(sendEpoch(epochs.back()));
    for (int s = 0; s < kStreams; ++s) ASSERT_TRUE(waitGroups(s, 0, static_cast<size_t>(e + 1)));
  }
  for (int s = 0; s < kStreams; ++s) {
    const std::vector<Group> groups = decode(casters[s].payload(0));
    ASSERT_EQ(groups.size(), 2u);
    for (int e = 0; e < 2; ++e) checkGroup(groups[e], epochs[e], s, 32, 24);
  }
  stopVyk();

  const std::string log = readFile(logName());
  size_t count = 0;
  for (size_t p = log.find("dropped 2 GPS and 1 GLONASS"); p != std::string::npos;
       p = log.find("dropped 2 GPS and 1 GLONASS", p + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 0u) << log;
  EXPECT_EQ(log.find("records full"), std::string::npos) << log;
  EXPECT_EQ(splitLines(readFile(asciiName(0))).size(), 2u * 56u);
}

// A satellite of another system whose record the ephemeris client passes over and one without
// any ephemeris: neither is corrected nor written to the files. A time step that is not a
// number of seconds leaves every satellite of its epoch out.
// A clock RINEX interval that does not divide the hour gives daily files, logged once.
TEST_F(E2E, LinesWithoutCorrectionsAndUnusableSettings) {
  std::vector<NavRecord> records = nav;
  records.push_back(renamed(nav[0], "E01"));
  rnxInterval = "7 min";
  ASSERT_TRUE(startVyk(records));

  std::vector<Epoch> epochs;
  const double steps[] = {std::numeric_limits<double>::infinity(), 30.0};
  for (int e = 0; e < 2; ++e) {
    Epoch ep = makeEpoch(420.0 * e, steps[e], allPrns());
    const std::string extra =
        "PE01 1.0 2.0 3.0 4.0 0 0 0 0 0 0 30 1.0 2.0 3.0\n"
        "PG40 15000.0 15000.0 15000.0 100.0 0 0 0 0 0 0 30 15000.0 15000.0 15000.0\n";
    ep.text.insert(ep.text.find('\n') + 1, extra);
    epochs.push_back(ep);
    ASSERT_TRUE(sendEpoch(ep));
    if (e == 0) {  // processed, with nothing to send
      ASSERT_TRUE(waitUntil(
          [&] { return readFile(logName()).find("left out 56 satellites") != std::string::npos; },
          kWaitMs));
    }
  }
  for (int s = 0; s < kStreams; ++s) ASSERT_TRUE(waitGroups(s, 0, 1));
  for (int s = 0; s < kStreams; ++s) {
    const std::vector<Group> groups = decode(casters[s].payload(0));
    ASSERT_EQ(groups.size(), 1u);
    checkGroup(groups[0], epochs[1], s, 32, 24);
  }
  stopVyk();

  for (int s = 0; s < kStreams; ++s) {
    EXPECT_EQ(splitLines(readFile(asciiName(s))).size(), 56u);
  }
  int week;
  double sow;
  GPSweekFromYMDhms(2018, 7, 29, 0, 0, 0.0, week, sow);
  const QString name = "VYK" + QString::number(week) + "0.clk";
  EXPECT_EQ(QDir(dir.path() + "/rnx").entryList(QDir::Files), QStringList{name});
  const std::string clk = readFile(dir.path() + "/rnx/" + name);
  EXPECT_EQ(splitLines(clk).size(), 4u + 56u);
  EXPECT_EQ(clk.find("E01"), std::string::npos);
  EXPECT_EQ(clk.find("G40"), std::string::npos);
  const std::string log = readFile(logName());
  EXPECT_NE(log.find(": left out 56 satellites with values not finite or out of range: G01 "),
            std::string::npos)
      << log;
  const size_t first = log.find("does not divide the hour");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("does not divide the hour", first + 1), std::string::npos) << log;
}

// ---- satellite lines changed after they were built ----
// Words of satellite prn's line in the epoch's text: "P" and identifier, then values 1 to 14.
std::vector<std::string> lineWords(const Epoch& ep, const QString& prn, size_t* start,
                                   size_t* end) {
  *start = ep.text.find("P" + prn.toStdString() + " ");
  *end = ep.text.find('\n', *start);
  std::istringstream in(ep.text.substr(*start, *end - *start));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Value `index` (1 to 14) of satellite prn's line becomes `text`.
void setValue(Epoch& ep, const QString& prn, int index, const std::string& text) {
  size_t start, end;
  std::vector<std::string> words = lineWords(ep, prn, &start, &end);
  ASSERT_EQ(words.size(), 15u) << prn.toStdString();
  words[index] = text;
  std::string line = words[0];
  for (size_t i = 1; i < words.size(); ++i) line += " " + words[i];
  ep.text.replace(start, end - start, line);
}

// Adds delta to value `index` of satellite prn's line.
void addToValue(Epoch& ep, const QString& prn, int index, double delta) {
  size_t start, end;
  const std::vector<std::string> words = lineWords(ep, prn, &start, &end);
  ASSERT_EQ(words.size(), 15u) << prn.toStdString();
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.10f", std::strtod(words[index].c_str(), nullptr) + delta);
  setValue(ep, prn, index, buf);
}

// The epoch as the casters and files must carry it: without the satellites named.
Epoch without(Epoch ep, const QStringList& prns) {
  ep.sats.erase(std::remove_if(ep.sats.begin(), ep.sats.end(),
                               [&](const SatExpect& s) { return prns.contains(s.prn); }),
                ep.sats.end());
  return ep;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Satellite lines with values that are not numbers, infinite, beyond the SP3 fields, or that
// give corrections or code biases beyond their state-space fields, and a GLONASS ephemeris too
// far from the epoch to give a position: those satellites are left out of every stream's
// messages and ASCII log and logged once per epoch. The clock RINEX and SP3 files leave out only
// the records that are not finite or do not fit their fields. The others are carried as ever.
TEST_F(E2E, ValuesNotFiniteOrOutOfRangeAreLeftOut) {
  std::vector<NavRecord> records = nav;  // G01 .. G32, R01 .. R24
  NavRecord& far = records[32];
  ASSERT_EQ(far.prn, "R01");
  far.lines[0].replace(12, 2, "26");  // three days before the epochs
  far.text.replace(12, 2, "26");
  ASSERT_TRUE(startVyk(records));
  gen["R01"] = makeEph(nav[32]);  // the orbit client knows where R01 is

  std::vector<QString> prns;
  for (const NavRecord& r : records) prns.push_back(r.prn);
  const QStringList bad = {"G01", "G02", "G03", "G04", "G05", "G06",
                           "G07", "G08", "G09", "G10", "R01", "R02"};
  std::vector<Epoch> epochs, fileEpochs;
  for (int e = 0; e < 2; ++e) {
    Epoch ep = makeEpoch(30.0 * e, 30.0, prns);
    setValue(ep, "G01", 1, "nan");
    setValue(ep, "G02", 4, "inf");
    setValue(ep, "G03", 2, "1e308");       // km: beyond the double range in m
    setValue(ep, "G04", 3, "-1000000.0");  // km: wider than the SP3 field
    setValue(ep, "G05", 4, "1000000.0");   // microseconds: wider than the SP3 field
    for (int i : {1, 2, 3, 12, 13, 14}) addToValue(ep, "G06", i, 1.0);  // 1.7 km off
    setValue(ep, "G07", 6, "nan");                                      // antenna offset
    // The time step, in the second epoch only: later streams must not take the first one's
    // record instead.
    if (e == 1) setValue(ep, "G08", 11, "nan");
    setValue(ep, "G09", 9, "1e300");   // code bias P1-C1
    addToValue(ep, "G10", 12, 100.0);  // rates of kilometres per second
    setValue(ep, "R02", 14, "-inf");
    ASSERT_FALSE(HasFatalFailure()) << "a satellite line was not found";
    ASSERT_TRUE(sendEpoch(ep));
    QStringList leftOut = bad;
    if (e == 0) leftOut.removeOne("G08");
    epochs.push_back(without(ep, leftOut));
    QStringList unusable = {"G01", "G02", "G03", "G04", "G05", "G07", "R02"};
    if (e == 1) unusable << "G08";
    fileEpochs.push_back(without(ep, unusable));
    for (int s = 0; s < kStreams; ++s) ASSERT_TRUE(waitGroups(s, 0, static_cast<size_t>(e + 1)));
  }
  for (int s = 0; s < kStreams; ++s) {
    const std::vector<Group> groups = decode(casters[s].payload(0));
    ASSERT_EQ(groups.size(), 2u);
    checkGroup(groups[0], epochs[0], s, 23, 22);
    checkGroup(groups[1], epochs[1], s, 22, 22);
  }
  stopVyk();

  for (int s = 0; s < kStreams; ++s) {
    SCOPED_TRACE("ASCII log of stream " + std::to_string(s + 1));
    const std::vector<std::string> lines = splitLines(readFile(asciiName(s)));
    ASSERT_EQ(lines.size(), 45u + 44u);
    size_t n = 0;
    for (const Epoch& ep : epochs) {
      for (const SatExpect& sat : ep.sats) {
        char id[8] = {};
        ASSERT_EQ(std::sscanf(lines[n++].c_str(), "%*d %*f %7s", id), 1);
        EXPECT_EQ(QString(id), sat.prn);
      }
    }
  }
  int week;
  double sow;
  GPSweekFromYMDhms(2018, 7, 29, 0, 0, 0.0, week, sow);
  const QString day = QString::number(week) + "0";
  const std::vector<std::string> clk = splitLines(readFile(dir.path() + "/rnx/VYK" + day + ".clk"));
  ASSERT_EQ(clk.size(), 4u + 49u + 48u);
  const std::vector<std::string> sp3 = splitLines(readFile(dir.path() + "/sp3/VYK" + day + ".sp3"));
  ASSERT_EQ(sp3.size(), 22u + 50u + 49u);
  size_t n = 4, m = 22;
  for (const Epoch& ep : fileEpochs) {
    ++m;  // epoch line
    for (const SatExpect& sat : ep.sats) {
      EXPECT_EQ(clk[n++].substr(0, 6), "AS " + sat.prn.toStdString());
      const std::string& p = sp3[m++];
      EXPECT_EQ(p.substr(0, 4), "P" + sat.prn.toStdString()) << p;
      EXPECT_EQ(p.size(), 60u) << p;
    }
  }

  const std::string log = readFile(logName());
  const char kLeftOut[] = ": left out %d satellites with values not finite or out of range: %s\n";
  char first[160], second[160];
  std::snprintf(first, sizeof(first), kLeftOut, 11, "G01 G02 G03 G04 G05 G06 G07 G09 G10 R01 R02");
  std::snprintf(second, sizeof(second), kLeftOut, 12,
                "G01 G02 G03 G04 G05 G06 G07 G08 G09 G10 R01 R02");
  EXPECT_EQ(occurrences(log, first), 1u) << log;
  EXPECT_EQ(occurrences(log, second), 1u) << log;
  EXPECT_EQ(log.find("records full"), std::string::npos) << log;
}

// A Custom set with a value that is not finite (trafo_dx=nan, then trafo_sc=1e999) leaves every
// satellite out of the Custom stream only: the other streams and the files carry them all. A
// finite set saved later applies from the next epoch on.
TEST_F(E2E, NonFiniteCustomSetLeavesOutItsStream) {
  rawKeys["trafo_dx"] = "nan";
  ASSERT_TRUE(startVyk(nav));
  const char kLeftOutAll[] = "left out 56 satellites with values not finite or out of range";
  std::vector<Epoch> epochs;
  for (int e = 0; e < 3; ++e) {
    epochs.push_back(makeEpoch(30.0 * e, 30.0, allPrns()));
    ASSERT_TRUE(sendEpoch(epochs.back()));
    for (int s = 0; s < 2; ++s) ASSERT_TRUE(waitGroups(s, 0, static_cast<size_t>(e + 1)));
    if (e < 2) {
      // Logged once every stream is done with the epoch; only then does the set change.
      ASSERT_TRUE(waitUntil(
          [&] { return occurrences(readFile(logName()), kLeftOutAll) == size_t(e + 1); }, kWaitMs))
          << readFile(logName());
      rawKeys.clear();
      if (e == 0) rawKeys["trafo_sc"] = "1e999";
      ASSERT_TRUE(writeConfig());
    }
  }
  ASSERT_TRUE(waitGroups(2, 0, 1));
  for (int s = 0; s < 2; ++s) {
    const std::vector<Group> groups = decode(casters[s].payload(0));
    ASSERT_EQ(groups.size(), 3u);
    for (int e = 0; e < 3; ++e) checkGroup(groups[e], epochs[e], s, 32, 24);
  }
  const std::vector<Group> custom = decode(casters[2].payload(0));
  ASSERT_EQ(custom.size(), 1u);
  checkGroup(custom[0], epochs[2], 2, 32, 24);
  stopVyk();

  EXPECT_EQ(splitLines(readFile(asciiName(0))).size(), 3u * 56u);
  EXPECT_EQ(splitLines(readFile(asciiName(2))).size(), 56u);
  int week;
  double sow;
  GPSweekFromYMDhms(2018, 7, 29, 0, 0, 0.0, week, sow);
  const QString day = QString::number(week) + "0";
  EXPECT_EQ(splitLines(readFile(dir.path() + "/rnx/VYK" + day + ".clk")).size(), 4u + 3u * 56u);
  EXPECT_EQ(occurrences(readFile(logName()), kLeftOutAll), 2u);
}

// A Custom set saved while the server runs applies from the next transformation on.
TEST_F(E2E, CustomSetChangeAppliesWithoutRestart) {
  ASSERT_TRUE(startVyk(nav));
  const Epoch first = makeEpoch(0.0, 30.0, allPrns());
  ASSERT_TRUE(sendEpoch(first));
  for (int s = 0; s < kStreams; ++s) ASSERT_TRUE(waitGroups(s, 0, 1));

  // Metres of difference: the second epoch's check fails if the old set were still used.
  custom.dx = 3.0;
  custom.oz = -0.5;
  custom.sc = 20.0;
  ASSERT_TRUE(writeConfig());
  const Epoch second = makeEpoch(30.0, 30.0, allPrns());
  ASSERT_TRUE(sendEpoch(second));
  for (int s = 0; s < kStreams; ++s) ASSERT_TRUE(waitGroups(s, 0, 2));
  for (int s = 0; s < kStreams; ++s) {
    const std::vector<Group> groups = decode(casters[s].payload(0));
    checkGroup(groups[0], first, s, 32, 24);
    checkGroup(groups[1], second, s, 32, 24);
  }
}

// An epoch 15 s before the end of the GPS week with a 30 s step: the second evaluation, and its
// transformation, fall into the next week.
TEST_F(E2E, TimeStepAcrossTheEndOfTheWeek) {
  ASSERT_TRUE(startVyk(nav));
  const Epoch ep = makeEpoch(-(12 * 3600.0 + 15.0), 30.0, allPrns());
  ASSERT_EQ(ep.seconds, 604785.0);
  int week;
  double sow;
  GPSweekFromYMDhms(2018, 7, 29, 0, 0, 0.0, week, sow);
  ASSERT_EQ(ep.week, week - 1);
  ASSERT_TRUE(sendEpoch(ep));
  for (int s = 0; s < kStreams; ++s) ASSERT_TRUE(waitGroups(s, 0, 1));
  for (int s = 0; s < kStreams; ++s) checkGroup(decode(casters[s].payload(0))[0], ep, s, 32, 24);
}

// A stream with an ASCII log and no mountpoint logs every satellite and never connects.
TEST_F(E2E, StreamWithoutMountpointOnlyLogs) {
  thirdUploads = false;
  ASSERT_TRUE(startVyk(nav));
  const Epoch ep = makeEpoch(0.0, 30.0, allPrns());
  ASSERT_TRUE(sendEpoch(ep));
  for (int s = 0; s < 2; ++s) ASSERT_TRUE(waitGroups(s, 0, 1));
  ASSERT_TRUE(waitUntil([&] { return splitLines(readFile(asciiName(2))).size() >= 56u; }, kWaitMs));
  for (int s = 0; s < 2; ++s) checkGroup(decode(casters[s].payload(0))[0], ep, s, 32, 24);
  stopVyk();
  EXPECT_EQ(casters[2].connections(), 0);
  const std::vector<std::string> lines = splitLines(readFile(asciiName(2)));
  ASSERT_EQ(lines.size(), 56u);
  for (size_t j = 0; j < lines.size(); ++j) {
    double r = 0;
    char id[8] = {};
    ASSERT_EQ(std::sscanf(lines[j].c_str(), "%*d %*f %7s %*d %*f %lf", id, &r), 2);
    EXPECT_EQ(QString(id), ep.sats[j].prn);
    EXPECT_NEAR(r, ep.sats[j].expect[2][0], 0.0005 + kTextError);
  }
}

// The caster of stream 1 drops the connection: no crash, a new login after the back-off, and
// later epochs arrive on the new connection.
TEST_F(E2E, CasterDropsAndComesBack) {
  ASSERT_TRUE(startVyk(nav));
  Epoch first = makeEpoch(0.0, 30.0, allPrns());
  ASSERT_TRUE(sendEpoch(first));
  ASSERT_TRUE(waitGroups(0, 0, 1));
  // The connection outlives the 1 s minimum wait after its login. A loss noticed earlier
  // turns the next calls away, each doubling the wait, so with an epoch about every second
  // the next attempt would come only after the 16 s cap (the caster test covers that).
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  casters[0].dropClients();

  // One epoch a little more often than once a second: the loss is noticed at the latest by
  // the writes of the first epoch after the drop, and the next call attempts at once.
  double t = 30.0;
  std::vector<Epoch> sent;
  ::testing::AssertionResult input = ::testing::AssertionSuccess();
  const bool back = waitUntil(
      [&] {
        sent.push_back(makeEpoch(t, 30.0, allPrns()));
        t += 30.0;
        input = sendEpoch(sent.back());
        if (!input) return true;  // ends the wait; said below
        return waitUntil([&] { return casters[0].connections() >= 2 && waitGroups(0, 1, 1, 0); },
                         1100);
      },
      kWaitMs);
  ASSERT_TRUE(input);
  ASSERT_TRUE(back) << "stream 1 did not come back (vyk " << (alive() ? "running" : "ended")
                    << ", stream 2 has " << decode(casters[1].payload(0)).size() << " of "
                    << 1 + sent.size() << " epochs)\n"
                    << readFile(logName());
  EXPECT_TRUE(alive());
  const std::vector<Group> groups = decode(casters[0].payload(1));
  ASSERT_GE(groups.size(), 1u);
  // The first epoch on the new connection is one of those sent after the drop.
  const Epoch* match = nullptr;
  for (const Epoch& ep : sent) {
    if (groups[0].co.GpsEpochTime == static_cast<int>(ep.seconds)) match = &ep;
  }
  ASSERT_NE(match, nullptr);
  checkGroup(groups[0], *match, 0, 32, 24);
  // The other streams never lost an epoch: every epoch sent reaches them on their first
  // connection (the last ones may still be on their way).
  const size_t epochs = 1 + sent.size();
  EXPECT_TRUE(waitGroups(1, 0, epochs));
  EXPECT_TRUE(waitGroups(2, 0, epochs));
  EXPECT_EQ(decode(casters[1].payload(0)).size(), epochs);
  EXPECT_EQ(decode(casters[2].payload(0)).size(), epochs);
  // Three streams, the ephemeris stream, and the new login. The streams' messages reach the log
  // through the main thread, possibly after the bytes reached the caster.
  EXPECT_TRUE(waitUntil(
      [&] { return occurrences(readFile(logName()), "Broadcaster: Connection opened") >= 5; },
      kWaitMs))
      << readFile(logName());
}

// The ephemeris server drops its client: the client reconnects and the records sent again
// are uploaded again; epochs keep flowing.
TEST_F(E2E, EphemerisServerRestarts) {
  ASSERT_TRUE(startVyk(nav));
  ephServer.dropClients();
  ASSERT_TRUE(ephServer.waitForConnections(2, kWaitMs)) << "ephemeris client did not reconnect";
  ASSERT_TRUE(sendEphemerides(nav));
  const Epoch ep = makeEpoch(0.0, 30.0, allPrns());
  ASSERT_TRUE(sendEpoch(ep));
  for (int s = 0; s < kStreams; ++s) ASSERT_TRUE(waitGroups(s, 0, 1));
  for (int s = 0; s < kStreams; ++s) checkGroup(decode(casters[s].payload(0))[0], ep, s, 32, 24);
  EXPECT_TRUE(alive());
}

// Newer ephemerides arrive while the server runs: the next epoch is corrected with them and
// carries their issues of data.
TEST_F(E2E, NewerEphemeridesReplaceTheCurrentOnes) {
  ASSERT_TRUE(startVyk(nav));
  const Epoch first = makeEpoch(0.0, 30.0, allPrns());
  ASSERT_TRUE(sendEpoch(first));
  for (int s = 0; s < kStreams; ++s) ASSERT_TRUE(waitGroups(s, 0, 1));

  std::vector<NavRecord> newer;
  int newIods[2] = {};  // GPS, GLONASS
  for (const NavRecord& r : loadNav(navFile, kFirstEpoch.addSecs(2 * 3600))) {
    const auto old =
        std::find_if(nav.begin(), nav.end(), [&](const NavRecord& n) { return n.prn == r.prn; });
    if (old == nav.end() || old->text == r.text) continue;
    std::unique_ptr<t_eph> eph = makeEph(r);
    if (!eph->isNewerThan(gen.at(r.prn).get())) continue;
    if (eph->IOD() != gen.at(r.prn)->IOD()) ++newIods[r.prn.startsWith('R') ? 1 : 0];
    gen[r.prn] = std::move(eph);
    mirror[r.prn] = makeEph(r);
    newer.push_back(r);
  }
  ASSERT_GT(newIods[0], 0);
  ASSERT_GT(newIods[1], 0);
  ASSERT_TRUE(sendEphemerides(newer));

  const Epoch second = makeEpoch(3600.0, 30.0, allPrns());
  ASSERT_TRUE(sendEpoch(second));
  for (int s = 0; s < kStreams; ++s) ASSERT_TRUE(waitGroups(s, 0, 2));
  for (int s = 0; s < kStreams; ++s) {
    const std::vector<Group> groups = decode(casters[s].payload(0));
    checkGroup(groups[0], first, s, 32, 24);
    checkGroup(groups[1], second, s, 32, 24);
  }
}

// A new orbit client replaces the old one; its epochs are processed.
TEST_F(E2E, OrbitClientReconnects) {
  ASSERT_TRUE(startVyk(nav));
  const Epoch first = makeEpoch(0.0, 30.0, allPrns());
  ASSERT_TRUE(sendEpoch(first));
  for (int s = 0; s < kStreams; ++s) ASSERT_TRUE(waitGroups(s, 0, 1));
  orbit.close();
  ASSERT_TRUE(orbit.connectTo(clkPort, kWaitMs));
  const Epoch second = makeEpoch(30.0, 30.0, allPrns());
  // The new socket is handed to the engine thread first; resend until the epoch is processed.
  ::testing::AssertionResult input = ::testing::AssertionSuccess();
  ASSERT_TRUE(waitUntil(
      [&] {
        input = sendEpoch(second);
        return !input || waitGroups(0, 0, 2, 500);
      },
      kWaitMs));
  ASSERT_TRUE(input);
  for (int s = 0; s < kStreams; ++s) ASSERT_TRUE(waitGroups(s, 0, 2));
  for (int s = 0; s < kStreams; ++s)
    checkGroup(decode(casters[s].payload(0))[1], second, s, 32, 24);
  EXPECT_TRUE(alive());
}

// The caster of stream 1 accepts the connection and never answers the login: the other streams
// and the files get every epoch at once, and what stream 1 was due goes up once it answers.
TEST_F(E2E, SilentCasterHoldsUpNoOtherStream) {
  casters[0].setAnswer("");
  ASSERT_TRUE(startVyk(nav));
  constexpr int kEpochs = 5;
  constexpr int kEpochWaitMs = 5000;  // a login waits 30 s for its answer
  std::vector<Epoch> epochs;
  for (int e = 0; e < kEpochs; ++e) {
    epochs.push_back(makeEpoch(30.0 * e, 30.0, allPrns()));
    ASSERT_TRUE(sendEpoch(epochs.back()));
    for (int s = 1; s < kStreams; ++s) {
      ASSERT_TRUE(waitGroups(s, 0, static_cast<size_t>(e + 1), kEpochWaitMs))
          << "stream " << s + 1 << " epoch " << e << "\n"
          << readFile(logName());
    }
  }
  ASSERT_TRUE(waitUntil([&] { return rinexRecords() >= kEpochs * 56u; }, kEpochWaitMs));
  EXPECT_EQ(rinexRecords(), kEpochs * 56u);
  EXPECT_EQ(casters[0].connections(), 1);
  EXPECT_EQ(casters[0].payload(0), "");

  casters[0].answerWaiting("ICY 200 OK\r\n");
  ASSERT_TRUE(waitGroups(0, 0, kEpochs, kEpochWaitMs));
  for (int s = 0; s < kStreams; ++s) {
    const std::vector<Group> groups = decode(casters[s].payload(0));
    ASSERT_EQ(groups.size(), static_cast<size_t>(kEpochs));
    for (int e = 0; e < kEpochs; ++e) checkGroup(groups[e], epochs[e], s, 32, 24);
  }
}

// The ephemeris stream's caster never answers: the ephemerides still reach the table and every
// epoch is corrected at once; the ephemerides go up once the caster answers.
TEST_F(E2E, SilentEphemerisCasterHoldsUpNothing) {
  ephCaster.setAnswer("");
  ephCasterAnswers = false;
  ASSERT_TRUE(startVyk(nav));
  ASSERT_TRUE(ephCaster.waitForReceived(10, kWaitMs));
  constexpr int kEpochWaitMs = 5000;
  // The first epoch may come before the last ephemerides are in the table: send it until it
  // arrives complete.
  const Epoch first = makeEpoch(0.0, 30.0, allPrns());
  size_t sent = 0;
  ::testing::AssertionResult input = ::testing::AssertionSuccess();
  ASSERT_TRUE(waitUntil(
      [&] {
        input = sendEpoch(first);
        if (!input) return true;  // ends the wait; said below
        ++sent;
        if (!waitGroups(0, 0, sent, kEpochWaitMs)) return false;
        const std::vector<Group> groups = decode(casters[0].payload(0));
        const Group& g = groups.back();
        return g.co.GpsSatCount == 32 && g.co.GlonassSatCount == 24;
      },
      kWaitMs))
      << readFile(logName());
  ASSERT_TRUE(input);
  for (int e = 1; e <= 3; ++e) {
    const Epoch ep = makeEpoch(30.0 * e, 30.0, allPrns());
    ASSERT_TRUE(sendEpoch(ep));
    for (int s = 0; s < kStreams; ++s) {
      ASSERT_TRUE(waitGroups(s, 0, sent + static_cast<size_t>(e), kEpochWaitMs))
          << "stream " << s + 1 << " epoch " << e;
      checkGroup(decode(casters[s].payload(0)).back(), ep, s, 32, 24);
    }
  }
  EXPECT_EQ(ephCaster.payload(0), "");
  ephCaster.answerWaiting("ICY 200 OK\r\n");
  ASSERT_TRUE(waitUntil([&] { return ephCaster.payload(0).size() >= ephBytes; }, kEpochWaitMs));
  EXPECT_EQ(ephCaster.payload(0).size(), ephBytes);
  EXPECT_TRUE(alive());
}

// A bad header dated years ahead between normal epochs: the normal epoch after it is filed under
// its own day again (the clock RINEX and SP3 day files are appended to, without a second header,
// and the SP3 trailer moves to the end), and the stray epoch sits in files of its own.
TEST_F(E2E, StrayFarFutureEpochBetweenNormalOnes) {
  ASSERT_TRUE(startVyk(nav));
  std::vector<QString> gps;
  for (const QString& p : allPrns()) {
    if (p.startsWith('G')) gps.push_back(p);
  }
  const QDateTime stray(QDate(2030, 1, 2), QTime(12, 0), Qt::UTC);  // a Wednesday
  const std::vector<Epoch> epochs = {
      makeEpoch(0.0, 30.0, allPrns()),
      makeEpoch(static_cast<double>(kFirstEpoch.secsTo(stray)), 30.0, gps),
      makeEpoch(30.0, 30.0, allPrns())};
  for (size_t e = 0; e < epochs.size(); ++e) {
    ASSERT_TRUE(sendEpoch(epochs[e]));
    for (int s = 0; s < kStreams; ++s) ASSERT_TRUE(waitGroups(s, 0, e + 1)) << "epoch " << e;
  }
  stopVyk();

  int week, strayWeek;
  double sow;
  GPSweekFromYMDhms(2018, 7, 29, 0, 0, 0.0, week, sow);
  GPSweekFromYMDhms(2030, 1, 2, 0, 0, 0.0, strayWeek, sow);
  const QString day = "VYK" + QString::number(week) + "0";
  const QString strayDay = "VYK" + QString::number(strayWeek) + "3";
  EXPECT_EQ(QDir(dir.path() + "/rnx").entryList(QDir::Files, QDir::Name),
            (QStringList{day + ".clk", strayDay + ".clk"}));
  EXPECT_EQ(QDir(dir.path() + "/sp3").entryList(QDir::Files, QDir::Name),
            (QStringList{day + ".sp3", strayDay + ".sp3"}));

  auto count = [](const std::vector<std::string>& lines, const std::string& part) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  const std::vector<std::string> clk = splitLines(readFile(dir.path() + "/rnx/" + day + ".clk"));
  EXPECT_EQ(clk.size(), 4u + 2u * 56u);
  EXPECT_EQ(count(clk, "RINEX VERSION / TYPE"), 1);
  EXPECT_EQ(count(clk, "AS G01  2018 07 29 12 00 30.000000"), 1);
  const std::vector<std::string> sp3 = splitLines(readFile(dir.path() + "/sp3/" + day + ".sp3"));
  ASSERT_EQ(sp3.size(), 22u + 2u * 57u);
  EXPECT_EQ(count(sp3, "#aP"), 1);
  EXPECT_EQ(count(sp3, "EOF"), 0);  // closed by the stop, after the last epoch
  EXPECT_EQ(sp3[22 + 57], "*  2018 07 29 12 00 30.00000000");
  const std::vector<std::string> strayClk =
      splitLines(readFile(dir.path() + "/rnx/" + strayDay + ".clk"));
  EXPECT_EQ(strayClk.size(), 4u + 32u);
  const std::vector<std::string> straySp3 =
      splitLines(readFile(dir.path() + "/sp3/" + strayDay + ".sp3"));
  ASSERT_EQ(straySp3.size(), 22u + 33u + 1u);
  EXPECT_EQ(straySp3.back(), "EOF");
}

// Epochs written in one go, as after a stall of the network or in a replay of a day's orbits,
// are every one processed, in order. One GPS satellite per epoch: wherever the input may pause
// while it streams in, the pause falls between two epochs or between a header and its line.
TEST_F(E2E, EpochsWrittenInOneGoAreEveryOneProcessed) {
  ASSERT_TRUE(startVyk(nav));
  constexpr int kEpochs = 500;
  constexpr double kSpacing = 5.0;  // s
  constexpr int kBurstWaitMs = 120000;
  std::vector<QString> gps;
  for (const QString& p : allPrns()) {
    if (p.startsWith('G')) gps.push_back(p);
  }
  std::vector<Epoch> epochs;
  std::string all;
  for (int e = 0; e < kEpochs; ++e) {
    epochs.push_back(makeEpoch(kSpacing * e, 30.0, {gps[static_cast<size_t>(e) % gps.size()]}));
    all += epochs.back().text;
  }
  ASSERT_TRUE(orbit.send(all));
  EXPECT_TRUE(waitUntil(
      [&] {
        for (int s = 0; s < kStreams; ++s) {
          if (decode(casters[s].payload(0)).size() < static_cast<size_t>(kEpochs)) return false;
        }
        return true;
      },
      kBurstWaitMs));
  stopVyk();

  for (int s = 0; s < kStreams; ++s) {
    const std::vector<Group> groups = decode(casters[s].payload(0));
    ASSERT_EQ(groups.size(), static_cast<size_t>(kEpochs)) << "stream " << s + 1;
    for (int e = 0; e < kEpochs; ++e) checkGroup(groups[e], epochs[e], s, 1, 0);
    const std::vector<std::string> lines = splitLines(readFile(asciiName(s)));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kEpochs)) << "ASCII log of stream " << s + 1;
    for (int e = 0; e < kEpochs; ++e) {
      double sec = 0.0;
      char id[8] = {};
      EXPECT_EQ(std::sscanf(lines[e].c_str(), "%*d %lf %7s", &sec, id), 2) << lines[e];
      EXPECT_NEAR(sec, epochs[e].seconds, 0.05) << lines[e];
      EXPECT_EQ(QString(id), epochs[e].sats[0].prn) << lines[e];
    }
  }

  // Clock RINEX and SP3: one record per epoch, in the order sent.
  int week;
  double sow;
  GPSweekFromYMDhms(2018, 7, 29, 0, 0, 0.0, week, sow);
  const QString day = "VYK" + QString::number(week) + "0";
  std::vector<std::string> clk, sp3;
  for (const std::string& l : splitLines(readFile(dir.path() + "/rnx/" + day + ".clk"))) {
    if (l.rfind("AS ", 0) == 0) clk.push_back(l);
  }
  for (const std::string& l : splitLines(readFile(dir.path() + "/sp3/" + day + ".sp3"))) {
    if (l.rfind("*  ", 0) == 0) sp3.push_back(l);
  }
  ASSERT_EQ(clk.size(), static_cast<size_t>(kEpochs));
  ASSERT_EQ(sp3.size(), static_cast<size_t>(kEpochs));
  for (int e = 0; e < kEpochs; ++e) {
    const QDateTime t = kFirstEpoch.addSecs(static_cast<qint64>(kSpacing * e));
    const std::string when = t.toString("yyyy MM dd hh mm").toStdString();
    const double sec = t.time().second();
    char rinex[64], head[64];
    std::snprintf(rinex, sizeof(rinex), "AS %s  %s %9.6f",
                  epochs[e].sats[0].prn.toLatin1().constData(), when.c_str(), sec);
    std::snprintf(head, sizeof(head), "*  %s %11.8f", when.c_str(), sec);
    EXPECT_EQ(clk[e].substr(0, std::strlen(rinex)), rinex);
    EXPECT_EQ(sp3[e], head);
  }
}

}  // namespace
