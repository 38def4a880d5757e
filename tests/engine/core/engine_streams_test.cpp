// The engine with its upload streams: what the byte counters of the correction streams count,
// and a stop while every name look-up hangs.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdio>
#include <numeric>
#include <string>

#include "engine/vyk.h"
#include "ephemeris/ephemeris.h"
#include "fakepeers.h"
#include "navrecord.h"
#include "testresolver.h"
#include "time/vykutils.h"
#include "vyktestenv.h"

using vyktest::FakeCaster;
using vyktest::FakeOrbitClient;
using vyktest::MessageLog;
using vyktest::RefusedPort;
using vyktest::TestConfig;
using vyktest::TestResolver;

namespace {

constexpr char kOpened[] = "Broadcaster: Connection opened";
constexpr char kBroken[] = "Broadcaster: Connection broken";
constexpr char kMoved[] = "Clocks & orbits port: Socket moved to thread";
constexpr int kClockOrbitGps = 1060;

// G01 of the RINEX 3 format's example file (2006-10-01 00:00:00).
t_ephGPS* g01() {
  QStringList lines;
  for (const QString& line : QString::fromStdString(vyktest::exampleRecord("G01")).split('\n')) {
    if (!line.isEmpty()) lines << line + '\n';
  }
  auto* eph = new t_ephGPS();
  eph->read(lines);
  return eph;
}

// One epoch of G01 at 2006-10-01 00:00 + minute, 1 m off the broadcast orbit.
std::string epoch(int minute) {
  int week = 0;
  double seconds = 0;
  GPSweekFromYMDhms(2006, 10, 1, 0, minute, 0.0, week, seconds);
  std::unique_ptr<t_ephGPS> eph(g01());
  NEWMAT::ColumnVector at(4), later(4), v(3);
  eph->position(week, seconds, at, v);
  eph->position(week, seconds + 60, later, v);
  char line[512];
  std::snprintf(line, sizeof(line),
                "*  2006 10  1  0 %2d   0.00000000\n"
                "PG01 %.6f %.6f %.6f %.6f 0 0 0 0 0 0 60 %.6f %.6f %.6f\n",
                minute, at(1) / 1000 + 0.001, at(2) / 1000, at(3) / 1000, at(4) * 1e6,
                later(1) / 1000 + 0.001, later(2) / 1000, later(3) / 1000);
  return line;
}

// Lengths of the frames of message type msg in an RTCM 3 byte stream.
std::vector<int> frameLengths(const std::string& bytes, int msg) {
  std::vector<int> lengths;
  size_t i = 0;
  while (i + 6 <= bytes.size() && static_cast<unsigned char>(bytes[i]) == 0xd3) {
    const int len = ((static_cast<unsigned char>(bytes[i + 1]) & 0x03) << 8) |
                    static_cast<unsigned char>(bytes[i + 2]);
    const int type = (static_cast<unsigned char>(bytes[i + 3]) << 4) |
                     (static_cast<unsigned char>(bytes[i + 4]) >> 4);
    if (type == msg) lengths.push_back(len + 6);
    i += static_cast<size_t>(len) + 6;
  }
  return lengths;
}

int sum(const std::vector<int>& v) {
  return std::accumulate(v.begin(), v.end(), 0);
}

// The counters of the correction streams count what a logged-in connection takes: nothing for a
// caster that refuses the login or never answers, each clock-and-orbit message for the one that
// accepts.
TEST(EngineStreams, CountersCountOnlyLoggedInConnections) {
  FakeCaster refusing("ERROR - Mount Point Taken\r\n");
  FakeCaster healthy;
  FakeCaster silent("");
  RefusedPort ephPort;
  TestConfig config({{"ephPort", ephPort.port()},
                     {"outHost1", "127.0.0.1"},
                     {"outPort1", refusing.port()},
                     {"mountpoint_1", "M1"},
                     {"outHost2", "127.0.0.1"},
                     {"outPort2", healthy.port()},
                     {"mountpoint_2", "M2"},
                     {"outHost3", "127.0.0.1"},
                     {"outPort3", silent.port()},
                     {"mountpoint_3", "M3"}});
  vyktest::Recorder<int> counted[3];
  MessageLog messages;
  {
    t_vyk engine(nullptr);
    QObject::connect(&engine, &t_vyk::newMessage, [&](QByteArray m) { messages.add(m); });
    QObject::connect(&engine, &t_vyk::newOutBytes1, [&](int n) { counted[0].add(n); });
    QObject::connect(&engine, &t_vyk::newOutBytes2, [&](int n) { counted[1].add(n); });
    QObject::connect(&engine, &t_vyk::newOutBytes3, [&](int n) { counted[2].add(n); });
    engine.slotNewEph(g01(), 640);
    engine.start();
    FakeOrbitClient client;
    ASSERT_TRUE(client.connectTo(engine.inputPort()));
    ASSERT_TRUE(messages.waitFor(kMoved, 1, vyktest::kWaitMs));

    // The first epoch opens the streams; the next ones go up once stream 2 is logged in.
    ASSERT_TRUE(client.send(epoch(0)));
    ASSERT_TRUE(messages.waitFor(kOpened, 1, vyktest::kWaitMs));
    ASSERT_TRUE(messages.waitFor(kBroken, 1, vyktest::kWaitMs));
    ASSERT_TRUE(silent.waitForReceived(10, vyktest::kWaitMs));
    for (int minute = 1; minute <= 3; ++minute) {
      const size_t before = counted[1].size();
      ASSERT_TRUE(client.send(epoch(minute)));
      ASSERT_TRUE(vyktest::pumpUntil([&] { return counted[1].size() > before; }, vyktest::kWaitMs));
    }
    ASSERT_TRUE(
        healthy.waitForPayload(0, static_cast<size_t>(sum(counted[1].all())), vyktest::kWaitMs));
    EXPECT_TRUE(engine.stop(vyktest::kWaitMs));
  }
  EXPECT_TRUE(counted[0].all().empty());
  EXPECT_TRUE(counted[2].all().empty());
  const std::vector<int> frames = frameLengths(healthy.payload(0), kClockOrbitGps);
  ASSERT_GE(frames.size(), 3u);
  EXPECT_GE(counted[1].size(), 3u);
  for (int n : counted[1].all()) EXPECT_EQ(n, frames[0]);
  EXPECT_LE(sum(counted[1].all()), sum(frames));  // the epoch sent during the login uncounted
  EXPECT_EQ(refusing.payload(0), "");
  EXPECT_EQ(silent.payload(0), "");
}

// With every name look-up hanging (ephemeris server, a correction stream's caster, the
// ephemeris stream's caster), deleting the engine takes well under a second.
TEST(EngineStreams, StopDuringLookupsThatNeverAnswer) {
  TestResolver resolver;
  for (const char* name : {"eph.never.example", "caster1.never.example", "casterEph.never.example"})
    resolver.hold(name);
  TestConfig config({{"ephHost", "eph.never.example"},
                     {"ephPort", 2101},
                     {"outHost1", "caster1.never.example"},
                     {"outPort1", 2101},
                     {"mountpoint_1", "M1"},
                     {"outHostEph", "casterEph.never.example"},
                     {"outPortEph", 2101},
                     {"mountpoint_Eph", "EPH"}});
  auto* engine = new t_vyk(nullptr);
  MessageLog messages;
  QObject::connect(engine, &t_vyk::newMessage, [&](QByteArray m) { messages.add(m); });
  engine->slotNewEph(g01(), 640);
  engine->start();
  FakeOrbitClient client;
  ASSERT_TRUE(client.connectTo(engine->inputPort()));
  ASSERT_TRUE(messages.waitFor(kMoved, 1, vyktest::kWaitMs));
  ASSERT_TRUE(client.send(epoch(0)));
  for (const char* name : {"eph.never.example", "caster1.never.example", "casterEph.never.example"})
    ASSERT_TRUE(resolver.waitForLookups(name, 1, vyktest::kWaitMs)) << name;
  QElapsedTimer timer;
  timer.start();
  delete engine;
  EXPECT_LT(timer.elapsed(), 1000);
}

}  // namespace
