// Upload stream: the NTRIP 1 source login, the answers it accepts, the reconnect back-off, the
// ASCII log and cooperative stopping of its waits.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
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

TEST(Caster, LoginRequestBytes) {
  FakeCaster caster;
  TestConfig config(
      {{"outHost2", "127.0.0.1"}, {"outPort2", caster.port()}, {"password2", "s3cret"}});
  t_vykcaster stream("MOUNT2", "", 2);
  MessageLog log;
  record(stream, log);
  stream.open();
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
      closer.join();
    } else {
      stream.open();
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
  t_vykcaster stream("M1", "", 1);
  QDateTime start = QDateTime::currentDateTimeUtc();
  int offset = 0;
  stream.setClock([&] { return start.addSecs(offset); });
  MessageLog log;
  record(stream, log);
  std::vector<int> attempts;
  for (offset = 0; offset <= 70; offset += 5) {
    size_t before = log.size();
    stream.open();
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
  ASSERT_TRUE(stream.usedSocket());
  EXPECT_EQ(log.count(kOpened), 1);
  caster.dropClients();
  config.set("outPort1", vyktest::unusedPort());
  vyktest::pump(50);  // the socket notices the lost connection
  // The lost connection is noticed at the next open, which may try again after 1 s.
  offset = 91;
  stream.open();
  EXPECT_FALSE(stream.usedSocket());
  EXPECT_EQ(log.count(kTimeout), 7);
}

// The caster drops the connection: the loss is noticed at the next open, through the socket's
// events or, where none are processed, by the write after the one that met the reset; the
// stream logs in again once the back-off allows. A loss noticed within the minimum wait after
// the login turns the next calls away, each doubling the wait: with one call a second the next
// attempt comes only at the 16 s cap. Each case runs a few times for the socket's timing.
TEST(Caster, LostConnectionComesBackAfterBackOff) {
  struct Case {
    const char* what;
    int lifetime;   // s from the login to the loss
    bool events;    // events processed after the loss (otherwise only the writes notice it)
    int reattempt;  // s from the login to the next attempt, with one call a second
  } cases[] = {
      {"old connection, loss seen by events", 5, true, 5},
      {"old connection, loss seen by writes", 5, false, 6},
      {"young connection, loss seen by writes", 0, false, 1},
      {"young connection, loss seen by events", 0, true, 16},
  };
  char frame[] = {'\xd3', 0x00, 0x01, 0x55};
  for (const Case& c : cases) {
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(testing::Message() << c.what << ", run " << run);
      FakeCaster caster;
      TestConfig config({{"outHost1", "127.0.0.1"}, {"outPort1", caster.port()}});
      t_vykcaster stream("M1", "", 1);
      QDateTime start = QDateTime::currentDateTimeUtc();
      int offset = 0;
      stream.setClock([&] { return start.addSecs(offset); });
      MessageLog log;
      record(stream, log);
      stream.open();
      ASSERT_EQ(log.count(kOpened), 1);
      stream.write(frame, sizeof(frame));
      ASSERT_TRUE(caster.waitForPayload(0, sizeof(frame), 1000));
      caster.dropClients();
      if (c.events) vyktest::pump(50);

      int reattempt = -1;
      for (offset = c.lifetime; offset <= 20; ++offset) {
        stream.open();
        if (log.count(kOpened) == 2) {
          reattempt = offset;
          break;
        }
        // One epoch's upload: clocks and orbits, then the code biases.
        stream.write(frame, sizeof(frame));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stream.write(frame, sizeof(frame));
      }
      EXPECT_EQ(reattempt, c.reattempt);
      EXPECT_EQ(log.all(), (std::vector<QByteArray>{kOpened, kOpened}));  // turned away quietly
      ASSERT_TRUE(caster.waitForConnections(2, 1000));
      stream.write(frame, sizeof(frame));
      EXPECT_TRUE(caster.waitForPayload(1, sizeof(frame), 1000));
      EXPECT_EQ(caster.payload(1), std::string(frame, sizeof(frame)));
    }
  }
}

// A changed host, port or password reaches the next attempt; the mountpoint stays.
TEST(Caster, SettingsReadAtEveryAttempt) {
  FakeCaster first("ERROR\r\n");
  FakeCaster second;
  TestConfig config({{"outHost1", "127.0.0.1"}, {"outPort1", first.port()}, {"password1", "a"}});
  t_vykcaster stream("M1", "", 1);
  QDateTime start = QDateTime::currentDateTimeUtc();
  int offset = 0;
  stream.setClock([&] { return start.addSecs(offset); });
  stream.open();
  ASSERT_TRUE(first.waitForConnections(1, 1000));
  EXPECT_FALSE(stream.usedSocket());
  config.set("outPort1", second.port());
  config.set("password1", "b");
  offset = 2;  // the second attempt waits at least 2 s
  stream.open();
  ASSERT_TRUE(second.waitForConnections(1, 1000));
  EXPECT_EQ(second.received(0), "SOURCE b /M1\r\nSource-Agent: NTRIP VYK/1.1\r\n\r\n");
  EXPECT_TRUE(stream.usedSocket());
}

// A stop request ends the login waits of a caster that accepts but never answers.
TEST(Caster, StopWhileCasterNeverAnswers) {
  FakeCaster caster("");
  TestConfig config({{"outHost1", "127.0.0.1"}, {"outPort1", caster.port()}});
  t_vykcaster stream("M1", "", 1);
  MessageLog log;
  record(stream, log);
  std::atomic<bool> opened{false};  // carries the worker's writes to this thread
  QThread* worker = QThread::create([&] {
    stream.open();
    opened.store(true, std::memory_order_release);
  });
  worker->start();
  ASSERT_TRUE(caster.waitForReceived(10, 2000));
  QElapsedTimer timer;
  timer.start();
  worker->requestInterruption();
  ASSERT_TRUE(worker->wait(1000));
  EXPECT_LT(timer.elapsed(), 1000);
  delete worker;
  ASSERT_TRUE(opened.load(std::memory_order_acquire));
  EXPECT_FALSE(stream.usedSocket());
  EXPECT_TRUE(log.all().empty());
}

}  // namespace
