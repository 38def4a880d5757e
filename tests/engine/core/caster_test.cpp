// Upload stream: the NTRIP 1 source login, the answers it accepts, the reconnect back-off, the
// ASCII log and cooperative stopping of its waits.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/vykoutputfile.h"
#include "engine/vykcaster.h"
#include "fakepeers.h"
#include "fulldisk.h"
#include "vyktestenv.h"

using vyktest::FakeCaster;
using vyktest::MessageLog;
using vyktest::TestConfig;

namespace {

constexpr char kOpened[] = "Broadcaster: Connection opened";
constexpr char kBroken[] = "Broadcaster: Connection broken";
constexpr char kTimeout[] = "Broadcaster: Connect timeout";

void record(t_vykcaster& stream, MessageLog& log) {
  QObject::connect(&stream, &t_vykcaster::newMessage, [&log](QByteArray m) { log.add(m); });
}

// Stream 1 whose back-off clock reads start + offset seconds, its messages recorded. Built after
// the test's configuration.
struct ClockedStream {
  ClockedStream() {
    stream.setClock([this] { return start.addSecs(offset); });
    record(stream, log);
  }
  // Declared before the stream, so that the stream's thread has ended before they go.
  MessageLog log;
  QDateTime start = QDateTime::currentDateTimeUtc();
  std::atomic<int> offset{0};  // s; read by the stream's thread at the end of an attempt
  t_vykcaster stream{"M1", "", 1};
};

TEST(Caster, LoginRequestBytes) {
  FakeCaster caster;
  TestConfig config(
      {{"outHost2", "127.0.0.1"}, {"outPort2", caster.port()}, {"password2", "s3cret"}});
  t_vykcaster stream("MOUNT2", "", 2);
  MessageLog log;
  record(stream, log);
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(2000));
  ASSERT_TRUE(caster.waitForConnections(1, 1000));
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
  ASSERT_TRUE(stream.waitForAttempt(2000));
  ASSERT_TRUE(caster.waitForConnections(1, 1000));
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
      // Without a line end the stream waits for the full answer time-out; close to end it.
      std::thread closer([&] {
        caster.waitForReceived(10, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        caster.dropClients();
      });
      stream.open();
      EXPECT_TRUE(stream.waitForAttempt(3000));
      closer.join();
    } else {
      stream.open();
      EXPECT_TRUE(stream.waitForAttempt(2000));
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
  ASSERT_TRUE(stream.waitForAttempt(2000));
  stream.open();
  stream.open();
  EXPECT_EQ(caster.connections(), 1);
  EXPECT_EQ(log.count(kOpened), 1);
  char frame[] = {'\xd3', 0x00, 0x01, 0x55};
  stream.write(frame, sizeof(frame));
  ASSERT_TRUE(caster.waitForPayload(0, 4, 1000));
  EXPECT_EQ(caster.payload(0), std::string(frame, sizeof(frame)));
}

TEST(Caster, NoMountpointNeverConnects) {
  TestConfig config({{"outHost3", "127.0.0.1"},
                     {"outPort3", vyktest::unusedPort()},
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
  TestConfig config({{"outHost1", "127.0.0.1"}, {"outPort1", vyktest::unusedPort()}});
  ClockedStream clocked;
  t_vykcaster& stream = clocked.stream;
  std::atomic<int>& offset = clocked.offset;
  MessageLog& log = clocked.log;
  std::vector<int> attempts;
  for (offset = 0; offset <= 70; offset += 5) {
    size_t before = log.size();
    stream.open();
    ASSERT_TRUE(stream.waitForAttempt(2000));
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
  ASSERT_TRUE(stream.waitForAttempt(2000));
  ASSERT_TRUE(stream.usedSocket());
  EXPECT_EQ(log.count(kOpened), 1);
  caster.dropClients();
  config.set("outPort1", vyktest::unusedPort());
  ASSERT_TRUE(stream.waitForLoss(2000));
  // The lost connection is discarded at the next open, which may try again after 1 s.
  offset = 91;
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(2000));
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
    ASSERT_TRUE(stream.waitForAttempt(2000));
    ASSERT_EQ(log.count(kOpened), 1);
    stream.write(frame, sizeof(frame));
    ASSERT_TRUE(caster.waitForPayload(0, sizeof(frame), 1000));
    caster.dropClients();
    ASSERT_TRUE(stream.waitForLoss(2000));
    EXPECT_TRUE(stream.usedSocket());  // until the next open discards it

    int reattempt = -1;
    for (offset = c.lifetime; offset <= 20; ++offset) {
      stream.open();
      ASSERT_TRUE(stream.waitForAttempt(2000));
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
    ASSERT_TRUE(caster.waitForConnections(2, 1000));
    EXPECT_EQ(caster.payload(0), std::string(frame, sizeof(frame)));
    stream.write(frame, sizeof(frame));
    EXPECT_TRUE(caster.waitForPayload(1, sizeof(frame), 1000));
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
    stream.write(a, sizeof(a));
    ASSERT_TRUE(caster.waitForReceived(10, 2000));
    stream.write(b, sizeof(b));
    EXPECT_TRUE(stream.usedSocket());
    EXPECT_EQ(stream.pendingBytes(), 8);
    caster.answerWaiting(accepted ? "ICY 200 OK\r\n" : "ERROR - Bad Password\r\n");
    ASSERT_TRUE(stream.waitForAttempt(2000));
    EXPECT_EQ(log.all(), std::vector<QByteArray>{accepted ? kOpened : kBroken});
    if (accepted) {
      ASSERT_TRUE(caster.waitForPayload(0, 8, 1000));
      EXPECT_EQ(caster.payload(0), std::string(a, 4) + std::string(b, 4));
      continue;
    }
    EXPECT_FALSE(stream.usedSocket());
    EXPECT_EQ(stream.pendingBytes(), 0);
    caster.setAnswer("ICY 200 OK\r\n");
    offset = 2;  // the second attempt waits at least 2 s
    stream.open();
    stream.write(c, sizeof(c));
    ASSERT_TRUE(stream.waitForAttempt(2000));
    ASSERT_TRUE(caster.waitForPayload(1, 4, 1000));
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
  ASSERT_TRUE(caster.waitForReceived(10, 2000));
  for (offset = 1; offset < 20; ++offset) stream.open();  // under way: nothing counted
  EXPECT_FALSE(stream.waitForAttempt(0));
  caster.answerWaiting("ERROR\r\n");
  ASSERT_TRUE(stream.waitForAttempt(2000));
  EXPECT_EQ(log.all(), std::vector<QByteArray>{kBroken});

  caster.setAnswer("ICY 200 OK\r\n");
  std::vector<int> attempts;
  for (offset = 21; offset <= 40; ++offset) {
    stream.open();
    ASSERT_TRUE(stream.waitForAttempt(2000));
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
  ASSERT_TRUE(stream.waitForAttempt(2000));
  ASSERT_TRUE(stream.usedSocket());
  caster.pauseReading(true);

  std::vector<char> epoch(2300, '\x11');  // about one epoch of one stream
  qint64 written = 0, most = 0;
  for (int e = 0; e < 20000 && log.count(kBroken) == 0; ++e) {
    stream.write(epoch.data(), static_cast<unsigned>(epoch.size()));
    written += static_cast<qint64>(epoch.size());
    most = std::max(most, stream.pendingBytes());
    if (e % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(log.waitFor(kBroken, 1, 2000)) << written << " bytes written";
  EXPECT_EQ(log.all(), (std::vector<QByteArray>{kOpened, kBroken}));
  EXPECT_LE(most, t_vykcaster::kMaxPendingBytes);
  EXPECT_GT(most, t_vykcaster::kMaxPendingBytes / 2);  // the bound, not the kernel, stopped it
  EXPECT_FALSE(stream.usedSocket());
  EXPECT_EQ(stream.pendingBytes(), 0);
  stream.write(epoch.data(), 1);  // without a connection: dropped

  caster.pauseReading(false);
  stream.open();  // within the minimum wait after the drop: turned away
  EXPECT_FALSE(stream.usedSocket());
  offset = 2;
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(2000));
  ASSERT_EQ(log.count(kOpened), 2);
  char fresh[] = {'\xd3', 0x00, 0x01, 0x7f};
  stream.write(fresh, sizeof(fresh));
  ASSERT_TRUE(caster.waitForPayload(1, sizeof(fresh), 2000));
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
  ASSERT_TRUE(stream.waitForAttempt(2000));
  ASSERT_TRUE(first.waitForConnections(1, 1000));
  EXPECT_FALSE(stream.usedSocket());
  config.set("outPort1", second.port());
  config.set("password1", "b");
  offset = 2;  // the second attempt waits at least 2 s
  stream.open();
  ASSERT_TRUE(stream.waitForAttempt(2000));
  ASSERT_TRUE(second.waitForConnections(1, 1000));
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
  EXPECT_LT(timer.elapsed(), 100);
  ASSERT_TRUE(caster.waitForReceived(10, 2000));
  EXPECT_TRUE(stream->usedSocket());
  EXPECT_FALSE(stream->waitForAttempt(200));  // the login is still waiting for its answer
  timer.restart();
  delete stream;
  EXPECT_LT(timer.elapsed(), 1000);
  EXPECT_TRUE(log.all().empty());
  EXPECT_EQ(caster.payload(0), "");
}

}  // namespace
