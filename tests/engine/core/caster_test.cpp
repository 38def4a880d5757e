// Upload stream: the NTRIP 1 source login, the answers it accepts, the reconnect back-off, the
// ASCII log, name look-ups that a stop abandons, stalled casters and connections reset when
// given up.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/vykoutputfile.h"
#include "engine/vykcaster.h"
#include "fakepeers.h"
#include "fulldisk.h"
#include "testresolver.h"
#include "vyktestenv.h"

using vyktest::FakeCaster;
using vyktest::MessageLog;
using vyktest::RefusedPort;
using vyktest::TestConfig;
using vyktest::TestResolver;

namespace {

constexpr char kOpened[] = "Broadcaster: Connection opened";
constexpr char kBroken[] = "Broadcaster: Connection broken";
constexpr char kTimeout[] = "Broadcaster: Connect timeout";
// Limit of every wait for something that happens on loopback within milliseconds: generous, so
// that a busy machine does not fail a test (a wait ends as soon as its condition holds).
constexpr int kWaitMs = 10000;
// A stream's end must be over within this time, whatever its caster or resolver do (ms).
constexpr int kStopLimitMs = 1000;

void record(t_vykcaster& stream, MessageLog& log) {
  QObject::connect(&stream, &t_vykcaster::newMessage, [&log](QByteArray m) { log.add(m); });
}

// Stream 1 whose clock reads offset seconds, its messages recorded. Built after the test's
// configuration.
struct ClockedStream {
  ClockedStream() {
    stream.setClock([this] { return offset * qint64(1000); });
    record(stream, log);
  }
  // Declared before the stream, so that the stream's thread has ended before they go.
  MessageLog log;
  std::atomic<int> offset{0};  // s; read by the stream's thread
  t_vykcaster stream{"M1", "", 1};
};

// The application's proxy for the guard's life.
struct ApplicationProxy {
  explicit ApplicationProxy(const QNetworkProxy& proxy) {
    QNetworkProxy::setApplicationProxy(proxy);
  }
  ~ApplicationProxy() { QNetworkProxy::setApplicationProxy(previous); }
  QNetworkProxy previous = QNetworkProxy::applicationProxy();
};

// Waits until the stream has looked at its connection for a stall n more times.
bool waitForStallChecks(const t_vykcaster& stream, int n) {
  const int target = stream.stallChecks() + n;
  return vyktest::waitUntil([&] { return stream.stallChecks() >= target; },
                            10 * n * t_vykcaster::kStallCheckMs);
}

TEST(Caster, LoginRequestBytes) {
  FakeCaster caster;
  TestConfig config(
      {{"outHost2", "127.0.0.1"}, {"outPort2", caster.port()}, {"password2", "s3cret"}});
  t_vykcaster stream("MOUNT2", "", 2);
  MessageLog log;
  record(stream, log);
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
  ASSERT_TRUE(caster.waitForConnections(1, kWaitMs));
  EXPECT_EQ(caster.received(0), "SOURCE s3cret /MOUNT2\r\nSource-Agent: NTRIP VYK/1.1\r\n\r\n");
  EXPECT_TRUE(stream.usedSocket());
  EXPECT_EQ(log.all(), std::vector<QByteArray>{kOpened});
}

TEST(Caster, EphemerisStreamUsesItsOwnKeys) {
  FakeCaster caster;
  TestConfig config({{"outHostEph", "127.0.0.1"},
                     {"outPortEph", caster.port()},
                     {"passwordEph", "ephpw"},
                     {"outHost1", "127.0.0.1"},
                     {"outPort1", 1}});
  t_vykcaster stream("EPH");
  EXPECT_EQ(stream.ic(), 0);
  EXPECT_FALSE(stream.CoM());
  EXPECT_EQ(stream.crdTrafo(), QString());
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
  ASSERT_TRUE(caster.waitForConnections(1, kWaitMs));
  EXPECT_EQ(caster.received(0), "SOURCE ephpw /EPH\r\nSource-Agent: NTRIP VYK/1.1\r\n\r\n");
  EXPECT_TRUE(stream.usedSocket());
}

// What the caster answers decides the outcome; no message ever carries the password.
TEST(Caster, AnswerDecidesLogin) {
  struct Case {
    const char* answer;
    const char* message;
    bool connected;
  } cases[] = {
      {"ICY 200 OK\r\n", kOpened, true},
      {"xxOKyy\r\n", kOpened, true},
      {"OK", kOpened, true},  // no line end: the answer is taken when the wait ends
      {"ERROR - Bad Password\r\n", kBroken, false},
      {"ok\r\n", kBroken, false},
      {"\r\nOK\r\n", kBroken, false},  // only the first line counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    FakeCaster caster(c.answer);
    TestConfig config(
        {{"outHost1", "127.0.0.1"}, {"outPort1", caster.port()}, {"password1", "pw-never-logged"}});
    t_vykcaster stream("M1", "", 1);
    MessageLog log;
    record(stream, log);
    if (std::string(c.answer) == "OK") {
      // Without a line end the stream waits for the full answer time-out; closing ends it. The
      // caster answers as the login's last byte arrives: once all of it is in, so is "OK".
      const size_t loginBytes =
          std::string("SOURCE pw-never-logged /M1\r\nSource-Agent: NTRIP VYK/1.1\r\n\r\n").size();
      std::thread closer([&] {
        caster.waitForReceived(loginBytes, kWaitMs);
        caster.dropClients();
      });
      stream.open();
      EXPECT_TRUE(stream.waitForAttempt(kWaitMs));
      closer.join();
    } else {
      stream.open();
      EXPECT_TRUE(stream.waitForAttempt(kWaitMs));
    }
    EXPECT_EQ(log.all(), std::vector<QByteArray>{c.message});
    EXPECT_EQ(stream.usedSocket(), c.connected);
    for (const QByteArray& m : log.all()) EXPECT_FALSE(m.contains("pw-never-logged"));
  }
}

TEST(Caster, ConnectedStreamDoesNotReconnect) {
  FakeCaster caster;
  TestConfig config({{"outHost1", "127.0.0.1"}, {"outPort1", caster.port()}});
  t_vykcaster stream("M1", "", 1);
  MessageLog log;
  record(stream, log);
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
  stream.open();
  stream.open();
  EXPECT_EQ(caster.connections(), 1);
  EXPECT_EQ(log.count(kOpened), 1);
  char frame[] = {'\xd3', 0x00, 0x01, 0x55};
  stream.write(frame, sizeof(frame));
  ASSERT_TRUE(caster.waitForPayload(0, 4, kWaitMs));
  EXPECT_EQ(caster.payload(0), std::string(frame, sizeof(frame)));
}

TEST(Caster, NoMountpointNeverConnects) {
  RefusedPort refused;
  TestConfig config({{"outHost3", "127.0.0.1"},
                     {"outPort3", refused.port()},
                     {"refSys_3", "ETRF2000"},
                     {"CoM_3", 2}});
  t_vykcaster stream("", config.path("ascii3.txt"), 3);
  MessageLog log;
  record(stream, log);
  stream.open();
  char byte = 0;
  stream.write(&byte, 1);  // no socket: nothing happens
  EXPECT_FALSE(stream.usedSocket());
  EXPECT_TRUE(log.all().empty());
  EXPECT_EQ(stream.ic(), 3);
  EXPECT_EQ(stream.crdTrafo(), "ETRF2000");
  EXPECT_TRUE(stream.CoM());
  stream.printAscii("  line 1\n");
  stream.printAscii("  line 2\n");
  // Unbuffered and flushed: the lines are in the file at once.
  EXPECT_EQ(vyktest::readFile(config.path("ascii3.txt")), "  line 1\n  line 2\n");
}

TEST(Caster, CheckStateOneIsOff) {
  TestConfig config({{"CoM_1", 1}, {"refSys_1", "IGS05"}});
  t_vykcaster stream("", "", 1);
  EXPECT_FALSE(stream.CoM());
  EXPECT_EQ(stream.crdTrafo(), "IGS05");
}

TEST(Caster, AsciiLogAppendOrTruncate) {
  for (int fileAppend : {0, 2}) {
    SCOPED_TRACE(fileAppend);
    TestConfig config({{"fileAppend", fileAppend}});
    QString name = config.path("ascii.txt");
    {
      QFile f(name);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("old\n");
    }
    {
      t_vykcaster stream("", name, 1);
      stream.printAscii("new\n");
    }
    EXPECT_EQ(vyktest::readFile(name), fileAppend == 2 ? "old\nnew\n" : "new\n");
  }
}

// An ASCII log whose folder is missing is said once the stream may speak, and is opened at a
// later line once the folder exists; a full disk loses whole lines only, said once.
TEST(Caster, AsciiLogFailuresAreReportedAndRecovered) {
  vykOutputFile::setReopenInterval(0);
  vyktest::FullDisk disk;
  TestConfig config;
  const QString name = config.path("later/ascii.txt");
  const QByteArray label = "ASCII log of stream 2 " + name.toUtf8();
  t_vykcaster stream("", name, 2);
  MessageLog log;
  record(stream, log);
  EXPECT_TRUE(stream.logsAscii());
  stream.printAscii("  lost\n");
  EXPECT_TRUE(log.all().empty());  // held until the stream may speak
  stream.releaseHeldMessages();
  EXPECT_EQ(log.all(), std::vector<QByteArray>{label + ": cannot open: No such file or directory"});
  ASSERT_TRUE(QDir(config.path("")).mkdir("later"));
  stream.printAscii("  line 1\n");
  disk.setFull(true);
  stream.printAscii("  line 2\n");
  stream.printAscii("  line 3\n");
  disk.setFull(false);
  stream.printAscii("  line 4\n");
  EXPECT_EQ(vyktest::readFile(name), "  line 1\n  line 4\n");
  EXPECT_EQ(log.all(),
            (std::vector<QByteArray>{
                label + ": cannot open: No such file or directory", label + ": writing resumed",
                label + ": cannot write: No space left on device", label + ": writing resumed"}));
  vykOutputFile::setReopenInterval(-1);
}

// With open called every 5 s and the caster refusing, attempts fall at 0, 5, 10, 30 and 50 s
// (minimum waits 1, 2, 4, 8, 16, 16 s); a successful login resets the back-off.
TEST(Caster, BackOffSchedule) {
  RefusedPort refused;
  TestConfig config({{"outHost1", "127.0.0.1"}, {"outPort1", refused.port()}});
  ClockedStream clocked;
  t_vykcaster& stream = clocked.stream;
  std::atomic<int>& offset = clocked.offset;
  MessageLog& log = clocked.log;
  std::vector<int> attempts;
  for (offset = 0; offset <= 70; offset += 5) {
    size_t before = log.size();
    stream.open();
    ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
    if (log.size() > before) attempts.push_back(offset);
  }
  EXPECT_EQ(attempts, (std::vector<int>{0, 5, 10, 30, 50, 70}));
  EXPECT_EQ(log.count(kTimeout), 6);
  EXPECT_EQ(log.size(), 6u);

  // Once the caster is up, a login succeeds and the next failure waits only 1 s again.
  FakeCaster caster;
  config.set("outPort1", caster.port());
  offset = 90;
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
  ASSERT_TRUE(stream.usedSocket());
  EXPECT_EQ(log.count(kOpened), 1);
  caster.dropClients();
  config.set("outPort1", refused.port());
  ASSERT_TRUE(stream.waitForLoss(kWaitMs));
  // The lost connection is discarded at the next open, which may try again after 1 s.
  offset = 91;
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
  EXPECT_FALSE(stream.usedSocket());
  EXPECT_EQ(log.count(kTimeout), 7);
}

// The caster drops the connection: the stream's thread notices the loss at once, the next open
// discards it, and the stream logs in again once the back-off allows, counted from the login.
// A loss within the minimum wait after the login turns the next calls away, each doubling the
// wait: with one call a second the next attempt comes only at the 16 s cap. Bytes written
// while the connection is lost go nowhere.
TEST(Caster, LostConnectionComesBackAfterBackOff) {
  struct Case {
    const char* what;
    int lifetime;   // s from the login to the loss
    int reattempt;  // s from the login to the next attempt, with one call a second
  } cases[] = {
      {"old connection", 5, 5},
      {"young connection", 0, 16},
  };
  char frame[] = {'\xd3', 0x00, 0x01, 0x55};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCaster caster;
    TestConfig config({{"outHost1", "127.0.0.1"}, {"outPort1", caster.port()}});
    ClockedStream clocked;
    t_vykcaster& stream = clocked.stream;
    std::atomic<int>& offset = clocked.offset;
    MessageLog& log = clocked.log;
    stream.open();
    ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
    ASSERT_EQ(log.count(kOpened), 1);
    stream.write(frame, sizeof(frame));
    ASSERT_TRUE(caster.waitForPayload(0, sizeof(frame), kWaitMs));
    caster.dropClients();
    ASSERT_TRUE(stream.waitForLoss(kWaitMs));
    EXPECT_TRUE(stream.usedSocket());  // until the next open discards it

    int reattempt = -1;
    for (offset = c.lifetime; offset <= 20; ++offset) {
      stream.open();
      ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
      if (log.count(kOpened) == 2) {
        reattempt = offset;
        break;
      }
      // One epoch's upload: clocks and orbits, then the code biases.
      stream.write(frame, sizeof(frame));
      stream.write(frame, sizeof(frame));
    }
    EXPECT_EQ(reattempt, c.reattempt);
    EXPECT_EQ(log.all(), (std::vector<QByteArray>{kOpened, kOpened}));  // turned away quietly
    ASSERT_TRUE(caster.waitForConnections(2, kWaitMs));
    EXPECT_EQ(caster.payload(0), std::string(frame, sizeof(frame)));
    stream.write(frame, sizeof(frame));
    EXPECT_TRUE(caster.waitForPayload(1, sizeof(frame), kWaitMs));
    EXPECT_EQ(caster.payload(1), std::string(frame, sizeof(frame)));
  }
}

// Bytes written while the login is under way wait for it: sent once the caster accepts, dropped
// when it refuses; a later connection never gets them.
TEST(Caster, WrittenDuringLoginWaitsForIt) {
  char a[] = {'\xd3', 0x00, 0x01, 0x0a};
  char b[] = {'\xd3', 0x00, 0x01, 0x0b};
  char c[] = {'\xd3', 0x00, 0x01, 0x0c};
  for (bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "accepted" : "refused");
    FakeCaster caster("");
    TestConfig config({{"outHost1", "127.0.0.1"}, {"outPort1", caster.port()}});
    ClockedStream clocked;
    t_vykcaster& stream = clocked.stream;
    std::atomic<int>& offset = clocked.offset;
    MessageLog& log = clocked.log;
    stream.open();
    EXPECT_FALSE(stream.write(a, sizeof(a)));  // queued; not taken by a logged-in connection
    ASSERT_TRUE(caster.waitForReceived(10, kWaitMs));
    EXPECT_FALSE(stream.write(b, sizeof(b)));
    EXPECT_TRUE(stream.usedSocket());
    EXPECT_FALSE(stream.loggedIn());
    EXPECT_EQ(stream.pendingBytes(), 8);
    caster.answerWaiting(accepted ? "ICY 200 OK\r\n" : "ERROR - Bad Password\r\n");
    ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
    EXPECT_EQ(log.all(), std::vector<QByteArray>{accepted ? kOpened : kBroken});
    if (accepted) {
      ASSERT_TRUE(caster.waitForPayload(0, 8, kWaitMs));
      EXPECT_EQ(caster.payload(0), std::string(a, 4) + std::string(b, 4));
      EXPECT_TRUE(stream.loggedIn());
      EXPECT_TRUE(stream.write(c, sizeof(c)));
      continue;
    }
    EXPECT_FALSE(stream.usedSocket());
    EXPECT_FALSE(stream.write(c, sizeof(c)));
    EXPECT_EQ(stream.pendingBytes(), 0);
    caster.setAnswer("ICY 200 OK\r\n");
    offset = 2;  // the second attempt waits at least 2 s
    stream.open();
    stream.write(c, sizeof(c));
    ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
    ASSERT_TRUE(caster.waitForPayload(1, 4, kWaitMs));
    EXPECT_EQ(caster.payload(1), std::string(c, 4));
    EXPECT_EQ(caster.payload(0), "");
  }
}

// The minimum wait counts from the end of the previous attempt: after an attempt that took 20 s
// to be refused, calls once a second are turned away with waits of 2, 4, 8, 16 s from then, and
// the next attempt comes 16 s after the refusal (counted from its start, it would come at once).
TEST(Caster, BackOffCountsFromTheEndOfAnAttempt) {
  FakeCaster caster("");
  TestConfig config({{"outHost1", "127.0.0.1"}, {"outPort1", caster.port()}});
  ClockedStream clocked;
  t_vykcaster& stream = clocked.stream;
  std::atomic<int>& offset = clocked.offset;
  MessageLog& log = clocked.log;
  stream.open();
  ASSERT_TRUE(caster.waitForReceived(10, kWaitMs));
  for (offset = 1; offset < 20; ++offset) stream.open();  // under way: nothing counted
  EXPECT_FALSE(stream.waitForAttempt(0));
  caster.answerWaiting("ERROR\r\n");
  ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
  EXPECT_EQ(log.all(), std::vector<QByteArray>{kBroken});

  caster.setAnswer("ICY 200 OK\r\n");
  std::vector<int> attempts;
  for (offset = 21; offset <= 40; ++offset) {
    stream.open();
    ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
    if (stream.usedSocket()) {
      attempts.push_back(offset);
      break;
    }
  }
  EXPECT_EQ(attempts, std::vector<int>{36});
  EXPECT_EQ(caster.connections(), 2);
}

// A caster that takes the login and then stops reading: what waits for it stays within the
// bound, and when the bound is reached the connection is dropped and opened afresh after the
// back-off, without the backlog.
TEST(Caster, CasterThatStopsReadingIsDropped) {
  FakeCaster caster;
  TestConfig config({{"outHost1", "127.0.0.1"}, {"outPort1", caster.port()}});
  ClockedStream clocked;
  t_vykcaster& stream = clocked.stream;
  std::atomic<int>& offset = clocked.offset;
  MessageLog& log = clocked.log;
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
  ASSERT_TRUE(stream.usedSocket());
  caster.pauseReading(true);

  std::vector<char> epoch(2300, '\x11');  // about one epoch of one stream
  qint64 written = 0, most = 0;
  for (int e = 0; e < 20000 && log.count(kBroken) == 0; ++e) {
    stream.write(epoch.data(), static_cast<unsigned>(epoch.size()));
    written += static_cast<qint64>(epoch.size());
    most = std::max(most, stream.pendingBytes());
  }
  ASSERT_TRUE(log.waitFor(kBroken, 1, kWaitMs)) << written << " bytes written";
  EXPECT_EQ(log.all(), (std::vector<QByteArray>{kOpened, kBroken}));
  EXPECT_LE(most, t_vykcaster::kMaxPendingBytes);
  EXPECT_GT(most, t_vykcaster::kMaxPendingBytes / 2);  // the bound, not the kernel, stopped it
  EXPECT_FALSE(stream.usedSocket());
  EXPECT_EQ(stream.pendingBytes(), 0);
  stream.write(epoch.data(), 1);  // without a connection: dropped

  // Given up, the connection is reset: the caster gets at most what its own kernel had taken,
  // then the reset, not the backlog and an orderly close.
  caster.pauseReading(false);
  ASSERT_TRUE(vyktest::waitUntil([&] { return caster.closedByPeer(0); }, kWaitMs));
  EXPECT_TRUE(caster.resetByPeer(0));
  stream.open();  // within the minimum wait after the drop: turned away
  EXPECT_FALSE(stream.usedSocket());
  offset = 2;
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
  ASSERT_EQ(log.count(kOpened), 2);
  char fresh[] = {'\xd3', 0x00, 0x01, 0x7f};
  stream.write(fresh, sizeof(fresh));
  ASSERT_TRUE(caster.waitForPayload(1, sizeof(fresh), kWaitMs));
  EXPECT_EQ(caster.payload(1), std::string(fresh, sizeof(fresh)));
  // The old connection carried at most what had left before the drop.
  EXPECT_LT(static_cast<qint64>(caster.payload(0).size()), written);
}

// A changed host, port or password reaches the next attempt; the mountpoint stays.
TEST(Caster, SettingsReadAtEveryAttempt) {
  FakeCaster first("ERROR\r\n");
  FakeCaster second;
  TestConfig config({{"outHost1", "127.0.0.1"}, {"outPort1", first.port()}, {"password1", "a"}});
  ClockedStream clocked;
  t_vykcaster& stream = clocked.stream;
  std::atomic<int>& offset = clocked.offset;
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
  ASSERT_TRUE(first.waitForConnections(1, kWaitMs));
  EXPECT_FALSE(stream.usedSocket());
  config.set("outPort1", second.port());
  config.set("password1", "b");
  offset = 2;  // the second attempt waits at least 2 s
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
  ASSERT_TRUE(second.waitForConnections(1, kWaitMs));
  EXPECT_EQ(second.received(0), "SOURCE b /M1\r\nSource-Agent: NTRIP VYK/1.1\r\n\r\n");
  EXPECT_TRUE(stream.usedSocket());
}

// A caster that accepts but never answers holds up neither the caller nor the stream's end.
TEST(Caster, SilentCasterNeverBlocks) {
  FakeCaster caster("");
  TestConfig config({{"outHost1", "127.0.0.1"}, {"outPort1", caster.port()}});
  auto* stream = new t_vykcaster("M1", "", 1);
  MessageLog log;
  record(*stream, log);
  QElapsedTimer timer;
  timer.start();
  stream->open();
  char frame[] = {'\xd3', 0x00, 0x01, 0x55};
  stream->write(frame, sizeof(frame));  // waits for the login
  EXPECT_LT(timer.elapsed(), 1000);     // a waiting call would take the connect time-out
  ASSERT_TRUE(caster.waitForReceived(10, kWaitMs));
  EXPECT_TRUE(stream->usedSocket());
  EXPECT_FALSE(stream->waitForAttempt(200));  // the login is still waiting for its answer
  timer.restart();
  delete stream;
  EXPECT_LT(timer.elapsed(), kStopLimitMs);
  EXPECT_TRUE(log.all().empty());
  EXPECT_EQ(caster.payload(0), "");
}

// A name look-up that never answers: the attempt waits for it, yet the stream's end does not.
TEST(Caster, StopDuringLookupThatNeverAnswers) {
  TestResolver resolver;
  resolver.hold("caster.never.example");
  TestConfig config({{"outHost1", "caster.never.example"}, {"outPort1", 2101}});
  auto* stream = new t_vykcaster("M1", "", 1);
  MessageLog log;
  record(*stream, log);
  stream->open();
  ASSERT_TRUE(resolver.waitForLookups("caster.never.example", 1, kWaitMs));
  EXPECT_TRUE(stream->usedSocket());
  EXPECT_FALSE(stream->waitForAttempt(0));
  QElapsedTimer timer;
  timer.start();
  delete stream;
  EXPECT_LT(timer.elapsed(), kStopLimitMs);
  EXPECT_TRUE(log.all().empty());
}

// The connect time-out counts from the end of the look-up: a look-up that takes longer than it
// still ends in a login.
TEST(Caster, SlowLookupDoesNotCountAgainstTheConnectTimeout) {
  TestResolver resolver;
  resolver.hold("caster.slow.example");
  FakeCaster caster;
  TestConfig config({{"outHost1", "caster.slow.example"}, {"outPort1", caster.port()}});
  ClockedStream clocked;
  clocked.stream.open();
  ASSERT_TRUE(resolver.waitForLookups("caster.slow.example", 1, kWaitMs));
  QElapsedTimer sinceLookup;
  sinceLookup.start();
  vyktest::waitUntil([&] { return sinceLookup.elapsed() > t_vykcaster::kConnectTimeoutMs + 500; },
                     t_vykcaster::kConnectTimeoutMs + 1000);
  EXPECT_FALSE(clocked.stream.waitForAttempt(0));
  EXPECT_TRUE(clocked.log.all().empty());
  resolver.release("caster.slow.example");
  ASSERT_TRUE(clocked.stream.waitForAttempt(kWaitMs));
  EXPECT_EQ(clocked.log.all(), std::vector<QByteArray>{kOpened});
  EXPECT_TRUE(clocked.stream.loggedIn());
}

// Through a proxy the proxy's name is looked up (abandoned as well at the end) and the caster's
// name goes to the proxy.
TEST(Caster, ProxyNameIsLookedUpAside) {
  TestResolver resolver;
  resolver.hold("proxy.slow.example");
  FakeCaster proxy("");  // accepts and records, never answers
  TestConfig config({{"outHost1", "caster.example"}, {"outPort1", 2101}});
  ApplicationProxy viaProxy(
      QNetworkProxy(QNetworkProxy::Socks5Proxy, "proxy.slow.example", proxy.port()));
  for (bool released : {false, true}) {
    SCOPED_TRACE(released ? "released" : "never answers");
    auto* stream = new t_vykcaster("M1", "", 1);
    stream->open();
    if (released) {
      // The stream joins the look-up still under way, or starts one that answers at once.
      resolver.release("proxy.slow.example");
      ASSERT_TRUE(proxy.waitForReceived(1, kWaitMs));
      EXPECT_EQ(proxy.received(0)[0], '\x05');  // SOCKS version 5 greeting
    } else {
      ASSERT_TRUE(resolver.waitForLookups("proxy.slow.example", 1, kWaitMs));
    }
    QElapsedTimer timer;
    timer.start();
    delete stream;
    EXPECT_LT(timer.elapsed(), kStopLimitMs);
  }
  EXPECT_EQ(resolver.lookups("caster.example"), 0);
}

// A caster that takes the login and then stops reading is given up once nothing has been taken
// for the stall time while bytes wait, at a slow data rate and far below the memory bound:
// "Connection broken", a reset at the caster, and a new attempt under the back-off. An idle
// connection is no stall.
TEST(Caster, StalledCasterIsDroppedInTime) {
  FakeCaster caster;
  caster.setReceiveBuffer(16 * 1024);
  TestConfig config({{"outHost1", "127.0.0.1"}, {"outPort1", caster.port()}});
  ClockedStream clocked;
  t_vykcaster& stream = clocked.stream;
  std::atomic<int>& offset = clocked.offset;
  MessageLog& log = clocked.log;
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
  ASSERT_TRUE(stream.loggedIn());
  caster.pauseReading(true);

  // Nothing waits: no stall, however long.
  offset = 100;
  ASSERT_TRUE(waitForStallChecks(stream, 2));
  EXPECT_TRUE(stream.loggedIn());

  // Enough for the kernels of both sides to fill, far below the memory bound.
  std::vector<char> epoch(2300, '\x22');
  qint64 written = 0;
  while (written < 400 * 1024) {
    ASSERT_TRUE(stream.write(epoch.data(), static_cast<unsigned>(epoch.size())));
    written += static_cast<qint64>(epoch.size());
  }
  // The stream's thread has taken the bytes; what the kernels do not hold waits in the socket.
  ASSERT_TRUE(vyktest::waitUntil(
      [&] { return stream.pendingBytes() > 0 && stream.pendingBytes() < written; }, kWaitMs));
  EXPECT_LT(stream.pendingBytes(), t_vykcaster::kMaxPendingBytes);
  ASSERT_TRUE(waitForStallChecks(stream, 2));  // the last acknowledgement seen at 100 s

  // One epoch every 5 s goes on waiting: handing bytes over is no progress.
  for (offset = 105; offset < 100 + t_vykcaster::kStallMs / 1000; offset += 5) {
    ASSERT_TRUE(stream.write(epoch.data(), static_cast<unsigned>(epoch.size())));
    ASSERT_TRUE(waitForStallChecks(stream, 1));
  }
  offset = 100 + t_vykcaster::kStallMs / 1000 - 1;
  ASSERT_TRUE(waitForStallChecks(stream, 2));
  EXPECT_TRUE(stream.loggedIn());
  EXPECT_EQ(log.count(kBroken), 0);

  offset = 100 + t_vykcaster::kStallMs / 1000;
  ASSERT_TRUE(log.waitFor(kBroken, 1, 10 * t_vykcaster::kStallCheckMs));
  EXPECT_EQ(log.all(), (std::vector<QByteArray>{kOpened, kBroken}));
  EXPECT_FALSE(stream.usedSocket());
  EXPECT_EQ(stream.pendingBytes(), 0);

  caster.pauseReading(false);
  ASSERT_TRUE(vyktest::waitUntil([&] { return caster.closedByPeer(0); }, kWaitMs));
  EXPECT_TRUE(caster.resetByPeer(0));
  EXPECT_LT(static_cast<qint64>(caster.payload(0).size()), written);

  // The back-off counts from the drop, as after a login: the second call 2 s later attempts.
  stream.open();
  EXPECT_FALSE(stream.usedSocket());
  offset += 2;
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
  EXPECT_EQ(log.count(kOpened), 2);
}

// A clock stepped back (an hour here) after an attempt does not stop the attempts: the waits
// count from the step, up to the 16 s cap.
TEST(Caster, ClockSteppedBackKeepsTheBackOffGoing) {
  RefusedPort refused;
  TestConfig config({{"outHost1", "127.0.0.1"}, {"outPort1", refused.port()}});
  ClockedStream clocked;
  t_vykcaster& stream = clocked.stream;
  std::atomic<int>& offset = clocked.offset;
  MessageLog& log = clocked.log;
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
  ASSERT_EQ(log.count(kTimeout), 1);
  std::vector<int> attempts;
  for (offset = -3600; offset <= -3580; ++offset) {
    const size_t before = log.size();
    stream.open();
    ASSERT_TRUE(stream.waitForAttempt(kWaitMs));
    if (log.size() > before) attempts.push_back(offset);
  }
  EXPECT_EQ(attempts, std::vector<int>{-3584});
}

}  // namespace
