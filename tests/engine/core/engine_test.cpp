// Engine: start line and log file, input port with socket hand-over and replacement, epoch
// gathering, the ephemeris table and the ephemeris upload, stopping.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTcpServer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <string>

#include "engine/vyk.h"
#include "engine/vykcaster.h"
#include "ephemeris/ephemeris.h"
#include "fakepeers.h"
#include "fulldisk.h"
#include "navfile.h"
#include "navrecord.h"
#include "vyktestenv.h"

using vyktest::FakeCaster;
using vyktest::FakeEphServer;
using vyktest::FakeOrbitClient;
using vyktest::MessageLog;
using vyktest::TestConfig;

// Read access to the engine's ephemeris table.
class t_vykInspector {
 public:
  static t_ephPair* entry(t_vyk& engine, const QString& prn) {
    std::lock_guard<std::mutex> locker(engine.engineMutex);
    return engine.ephemerisTable.value(prn, nullptr);
  }
  static t_vykcaster* ephemerisStream(t_vyk& engine) { return engine.ephemerisStream; }
  static int entries(t_vyk& engine) {
    std::lock_guard<std::mutex> locker(engine.engineMutex);
    return static_cast<int>(engine.ephemerisTable.size());
  }
};

namespace {

constexpr char kStart[] = "============ Start VYK ============";
constexpr char kWaiting[] = "Clocks & orbits port: Waiting for client to connect";
constexpr char kMoved[] = "Clocks & orbits port: Socket moved to thread";

// Epoch header of 2009-12-07 13:11:30 GPS time: GPS week 1561, 133890 s of week.
const std::string kHeader = "*  2009 12  7 13 11  30.00000000\n";
const std::string kHeader2 = "*  2009 12  7 13 12   0.00000000\n";
constexpr int kWeek = 1561;
constexpr double kSeconds = 133890.0;
const std::string kP1 = "PG01 1 2 3 4 5 6 7 8 9 10 60 12 13 14\n";
const std::string kP2 = "PR02 1 2 3 4 5 6 7 8 9 10 60 12 13 14\n";
const std::string kP3 = "PG03 1 2 3 4 5 6 7 8 9 10 60 12 13 14\n";

struct Epoch {
  int week;
  double seconds;
  QStringList lines;
};

// Broadcast ephemeris with a given epoch and frame length; counts its deletions.
class FakeEph : public t_eph {
 public:
  FakeEph(const QString& prn, int week, double seconds, int* deletions = nullptr)
      : deletions(deletions) {
    satellite = prn;
    gpsWeek = week;
    gpsSeconds = seconds;
  }
  ~FakeEph() override {
    if (deletions) ++*deletions;
  }
  void position(int, double, NEWMAT::ColumnVector&, NEWMAT::ColumnVector&) const override {}
  void read(const QStringList&) override {}
  int IOD() const override { return 0; }
  int RTCM3(unsigned char* buffer) override {
    int n = satellite.startsWith('R') ? 51 : 67;
    std::memset(buffer, satellite.right(2).toInt(), static_cast<size_t>(n));
    return n;
  }

 private:
  int* deletions;
};

class Engine : public ::testing::Test {
 protected:
  void SetUp() override { vyktest::testApp(); }
  void TearDown() override {
    deleteEngine();
    // The engine installs the process-wide proxy of its configuration: none for the next test.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  }

  // Builds the engine on the current configuration and records its signals.
  void makeEngine() {
    engine = new t_vyk(nullptr);
    QObject::connect(engine, &t_vyk::newMessage, [this](QByteArray m) { messages.add(m); });
    QObject::connect(engine, &t_vyk::newClkBytes, [this](int n) { clkBytes.add(n); });
    QObject::connect(engine, &t_vyk::newEphBytes, [this](int n) { ephBytes.add(n); });
    QObject::connect(engine, &t_vyk::newOutEphBytes, [this](int n) { outEphBytes.add(n); });
    engine->setEpochHook([this](int week, double seconds, const QStringList& lines) {
      epochs.add({week, seconds, lines});
    });
  }

  void startEngine() {
    makeEngine();
    engine->start();
  }

  // Deletes the engine; returns the time it took, ms.
  qint64 deleteEngine() {
    if (!engine) return 0;
    QElapsedTimer timer;
    timer.start();
    delete engine;
    engine = nullptr;
    return timer.elapsed();
  }

  // Connects an orbit client and waits until the engine thread owns its socket.
  [[nodiscard]] ::testing::AssertionResult connectClient(FakeOrbitClient& client,
                                                         int nConnections) {
    if (!client.connectTo(engine->inputPort()))
      return ::testing::AssertionFailure() << "input port " << engine->inputPort() << " not open";
    if (!messages.waitFor(kWaiting, nConnections, vyktest::kWaitMs))
      return ::testing::AssertionFailure() << "connection " << nConnections << " not taken";
    if (!messages.waitFor(kMoved, nConnections, vyktest::kWaitMs))
      return ::testing::AssertionFailure() << "socket " << nConnections << " not moved";
    return ::testing::AssertionSuccess();
  }

  // Sends bytes and waits until the engine has read them all (the raw copy shows them).
  [[nodiscard]] ::testing::AssertionResult sendAndSettle(FakeOrbitClient& client,
                                                         const std::string& bytes, size_t nEpochs) {
    sent += bytes;
    if (!client.send(bytes)) return ::testing::AssertionFailure() << "input connection lost";
    const auto copied = [&] { return static_cast<size_t>(vyktest::readFile(echoName).size()); };
    if (!vyktest::pumpUntil([&] { return copied() == sent.size(); }, vyktest::kWaitMs)) {
      return ::testing::AssertionFailure()
             << "raw copy holds " << copied() << " of " << sent.size() << " bytes";
    }
    if (!vyktest::pumpUntil([&] { return epochs.size() >= nEpochs; }, vyktest::kWaitMs))
      return ::testing::AssertionFailure() << epochs.size() << " of " << nEpochs << " epochs";
    vyktest::pump(20);  // room for an epoch too many to show
    return ::testing::AssertionSuccess();
  }

  vyktest::RefusedPort refused;  // for peers that must not be reached
  t_vyk* engine = nullptr;
  MessageLog messages;
  vyktest::Recorder<int> clkBytes, ephBytes, outEphBytes;
  vyktest::Recorder<Epoch> epochs;
  QString echoName;
  std::string sent;
};

int len(const std::string& s) {
  return static_cast<int>(s.size());
}

QStringList withoutP(std::initializer_list<std::string> lines) {
  QStringList out;
  for (const std::string& l : lines) out << QString::fromStdString(l.substr(1));
  return out;
}

TEST_F(Engine, StartLineInLogFile) {
  TestConfig config({{"logFile", "x"}, {"ephPort", refused.port()}});
  config.set("logFile", config.path("vyk.log"));
  startEngine();
  ASSERT_TRUE(messages.waitFor(kStart, 1, vyktest::kWaitMs));
  ASSERT_TRUE(messages.waitFor("Ephemeris server: Connection opened", 1, vyktest::kWaitMs));
  deleteEngine();
  QByteArray log = vyktest::readFile(config.path("vyk.log"));
  QRegularExpression line(
      "^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ============ Start VYK ============\n");
  EXPECT_TRUE(line.match(QString::fromLatin1(log)).hasMatch()) << log.toStdString();
  EXPECT_TRUE(log.contains(" Ephemeris server: Connection opened\n"));
}

TEST_F(Engine, LogAndCopyAppendOrTruncate) {
  for (int fileAppend : {0, 2}) {
    SCOPED_TRACE(fileAppend);
    TestConfig config({{"fileAppend", fileAppend}, {"ephPort", refused.port()}});
    for (const char* name : {"vyk.log", "inp.txt"}) {
      QFile f(config.path(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("old\n");
    }
    config.set("logFile", config.path("vyk.log"));
    config.set("inpEcho", config.path("inp.txt"));
    makeEngine();
    deleteEngine();
    for (const char* name : {"vyk.log", "inp.txt"})
      EXPECT_EQ(vyktest::readFile(config.path(name)), fileAppend == 2 ? "old\n" : "");
  }
}

// Lines of a log file that end with " " + text (a stamped message).
int logCount(const QByteArray& log, const QByteArray& text) {
  const QList<QByteArray> lines = log.split('\n');
  return static_cast<int>(std::count_if(
      lines.begin(), lines.end(), [&](const QByteArray& l) { return l.endsWith(" " + text); }));
}

constexpr char kMissing[] = ": cannot open: No such file or directory";
constexpr char kNoSpace[] = ": cannot write: No space left on device";

// What cannot work from the start is logged once, after the start line: an input port that
// another program holds and output files whose folder is missing. The engine keeps going.
TEST_F(Engine, StartupFailuresAreLoggedAfterTheStartLine) {
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
  TestConfig config({{"ephPort", refused.port()}, {"clkPort", taken.serverPort()}});
  const QString log = config.path("vyk.log");
  config.set("logFile", log);
  config.set("inpEcho", config.path("no/inp.txt"));
  config.set("outFile_1", config.path("no/ascii1.txt"));
  config.set("ephEcho", config.path("no/eph.txt"));
  const QByteArrayList expected = {
      "Clocks & orbits port: cannot listen on port " + QByteArray::number(taken.serverPort()) +
          ": address in use",
      "ASCII log of stream 1 " + config.path("no/ascii1.txt").toUtf8() + kMissing,
      "Clocks & orbits copy " + config.path("no/inp.txt").toUtf8() + kMissing,
      "Ephemeris copy " + config.path("no/eph.txt").toUtf8() + kMissing};
  startEngine();
  for (const QByteArray& m : expected)
    EXPECT_TRUE(messages.waitFor(m, 1, vyktest::kWaitMs)) << m.toStdString();
  ASSERT_TRUE(messages.waitFor("Ephemeris server: Connection timeout", 1, vyktest::kWaitMs));
  deleteEngine();
  const QByteArray text = vyktest::readFile(log);
  EXPECT_TRUE(text.left(text.indexOf('\n')).endsWith(kStart)) << text.toStdString();
  for (const QByteArray& m : expected) {
    EXPECT_EQ(messages.count(m), 1) << m.toStdString();
    EXPECT_EQ(logCount(text, m), 1) << m.toStdString();
  }
  EXPECT_FALSE(text.contains("listening on port")) << text.toStdString();
}

// With clkPort 0 the system picks the input port: the log says which, once, after the start
// line, and the orbit engine reaches the server there.
TEST_F(Engine, ListeningPortIsLogged) {
  TestConfig config({{"ephPort", refused.port()}, {"clkPort", 0}});
  const QString log = config.path("vyk.log");
  config.set("logFile", log);
  startEngine();
  const int port = engine->inputPort();
  ASSERT_NE(port, 0);
  const QByteArray text = "Clocks & orbits port: listening on port " + QByteArray::number(port);
  ASSERT_TRUE(messages.waitFor(text, 1, vyktest::kWaitMs));
  FakeOrbitClient client;
  ASSERT_TRUE(client.connectTo(port));
  ASSERT_TRUE(messages.waitFor(kMoved, 1, vyktest::kWaitMs));
  deleteEngine();
  EXPECT_EQ(messages.all().front(), kStart);
  EXPECT_EQ(messages.count(text), 1);
  const QByteArray logText = vyktest::readFile(log);
  EXPECT_EQ(logCount(logText, text), 1) << logText.toStdString();
  EXPECT_EQ(vyktest::listeningPort(logText.toStdString()), port);
}

// A log file that cannot be opened is said in the window (and on standard error), once.
TEST_F(Engine, UnopenableLogFileIsReportedOnce) {
  TestConfig config({{"ephPort", refused.port()}});
  const QString log = config.path("no/vyk.log");
  config.set("logFile", log);
  startEngine();
  const QByteArray text = "Log file " + log.toUtf8() + kMissing;
  ASSERT_TRUE(messages.waitFor(text, 1, vyktest::kWaitMs));
  ASSERT_TRUE(messages.waitFor("Ephemeris server: Connection timeout", 1, vyktest::kWaitMs));
  EXPECT_EQ(messages.count(text), 1);
  const std::vector<QByteArray> all = messages.all();
  EXPECT_EQ(all.front(), kStart);  // the failure comes after the start line
}

// Messages are UTF-8 text, in the signal and in the log file alike, also where they quote
// settings and paths.
TEST_F(Engine, MessagesAreUtf8) {
  vyktest::RefusedPort ephPort;
  TestConfig config({{"ephPort", ephPort.port()}});
  const QString log = config.path(QString::fromUtf8("j\xc3\xbcrgen/vyk.log"));
  const QString copy = config.path(QString::fromUtf8("j\xc3\xbcrgen/\xd0\x96/inp.txt"));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(log).path()));
  config.set("logFile", log);
  config.set("inpEcho", copy);
  config.set("rnxPath", config.path("rnx"));
  config.set("rnxIntr", QString::fromUtf8("7 min \xd0\x96"));
  const QByteArrayList expected = {"Clocks & orbits copy " + copy.toUtf8() + kMissing,
                                   "Clock RINEX files: interval \"7 min \xd0\x96\" does not divide "
                                   "the hour, writing daily files"};
  startEngine();
  for (const QByteArray& m : expected) EXPECT_TRUE(messages.waitFor(m, 1, 5000)) << m.toStdString();
  deleteEngine();
  const QByteArray text = vyktest::readFile(log);
  for (const QByteArray& m : expected) EXPECT_EQ(logCount(text, m), 1) << m.toStdString();
}

// The log file and the raw copy on a disk that fills up and frees again: what came meanwhile
// is missing whole, each failure is said once, and both files go on.
TEST_F(Engine, LogAndCopyResumeAfterTheDiskFrees) {
  vyktest::FullDisk disk({"vyk.log", "inp.txt"});
  TestConfig config({{"ephPort", refused.port()}});
  const QString log = config.path("vyk.log");
  echoName = config.path("inp.txt");
  config.set("logFile", log);
  config.set("inpEcho", echoName);
  startEngine();
  FakeOrbitClient client;
  ASSERT_TRUE(connectClient(client, 1));
  const std::string first = kHeader + kP1, second = kHeader2 + kP2 + kP3, third = kHeader + kP3;
  ASSERT_TRUE(client.send(first));
  ASSERT_TRUE(vyktest::pumpUntil([&] { return epochs.size() == 1; }, vyktest::kWaitMs));
  disk.setFull(true);
  ASSERT_TRUE(client.send(second));
  ASSERT_TRUE(vyktest::pumpUntil([&] { return epochs.size() == 2; }, vyktest::kWaitMs));
  const QByteArray copy = "Clocks & orbits copy " + echoName.toUtf8();
  const QByteArray logFile = "Log file " + log.toUtf8();
  EXPECT_TRUE(messages.waitFor(copy + kNoSpace, 1, vyktest::kWaitMs));
  EXPECT_TRUE(messages.waitFor(logFile + kNoSpace, 1, vyktest::kWaitMs));
  disk.setFull(false);
  ASSERT_TRUE(client.send(third));
  ASSERT_TRUE(vyktest::pumpUntil([&] { return epochs.size() == 3; }, vyktest::kWaitMs));
  EXPECT_TRUE(messages.waitFor(copy + ": writing resumed", 1, vyktest::kWaitMs));
  EXPECT_TRUE(messages.waitFor(logFile + ": writing resumed", 1, vyktest::kWaitMs));
  deleteEngine();

  EXPECT_EQ(vyktest::readFile(echoName), QByteArray::fromStdString(first + third));
  for (const QByteArray& m : {copy + kNoSpace, logFile + kNoSpace, copy + ": writing resumed",
                              logFile + ": writing resumed"}) {
    EXPECT_EQ(messages.count(m), 1) << m.toStdString();
  }
  const QByteArray text = vyktest::readFile(log);
  EXPECT_EQ(logCount(text, copy + ": writing resumed"), 1) << text.toStdString();
  QRegularExpression line("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [^\\n]+$");
  const QList<QByteArray> lines = text.chopped(1).split('\n');
  for (const QByteArray& l : lines)
    EXPECT_TRUE(line.match(QString::fromUtf8(l)).hasMatch()) << l.toStdString();
}

// A raw copy on a device that is always full (the real one): every line fails, said once.
TEST_F(Engine, RawCopyOnAFullDevice) {
  if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TestConfig config({{"ephPort", refused.port()}, {"inpEcho", "/dev/full"}});
  const QString log = config.path("vyk.log");
  config.set("logFile", log);
  startEngine();
  FakeOrbitClient client;
  ASSERT_TRUE(connectClient(client, 1));
  ASSERT_TRUE(client.send(kHeader + kP1 + kP2));
  ASSERT_TRUE(vyktest::pumpUntil([&] { return epochs.size() == 1; }, vyktest::kWaitMs));
  ASSERT_TRUE(client.send(kHeader2 + kP3));
  ASSERT_TRUE(vyktest::pumpUntil([&] { return epochs.size() == 2; }, vyktest::kWaitMs));
  deleteEngine();
  EXPECT_EQ(
      logCount(vyktest::readFile(log), QByteArray("Clocks & orbits copy /dev/full") + kNoSpace), 1);
}

TEST_F(Engine, Proxy) {
  {
    TestConfig config({{"proxyHost", "proxy.invalid"}, {"proxyPort", 1080}});
    makeEngine();
    QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    EXPECT_EQ(proxy.type(), QNetworkProxy::Socks5Proxy);
    EXPECT_EQ(proxy.hostName(), "proxy.invalid");
    EXPECT_EQ(proxy.port(), 1080);
    deleteEngine();
  }
  TestConfig config({{"proxyHost", ""}});
  makeEngine();
  EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
}

// With a proxy host set, later connections go through the SOCKS5 proxy: the ephemeris client
// greets the proxy (version 5) instead of reaching the server itself.
TEST_F(Engine, ConnectionsUseSocksProxy) {
  FakeCaster proxy("");  // accepts and records, never answers
  TestConfig config({{"proxyHost", "127.0.0.1"},
                     {"proxyPort", proxy.port()},
                     {"ephHost", "eph.example"},
                     {"ephPort", 2101}});
  startEngine();
  ASSERT_TRUE(proxy.waitForReceived(1, vyktest::kWaitMs));
  EXPECT_EQ(proxy.received(0)[0], '\x05');
  EXPECT_LT(deleteEngine(),
            vyktest::kPromptMs);  // also while the proxy keeps the connection pending
}

// The input port listens on this host also with a proxy set: the orbit engine reaches it
// directly, and building the engine does not wait for the proxy.
TEST_F(Engine, InputPortBypassesProxy) {
  FakeCaster proxy("");  // accepts and records, never answers
  TestConfig config({{"proxyHost", "127.0.0.1"},
                     {"proxyPort", proxy.port()},
                     {"clkPort", 0},
                     {"ephPort", refused.port()}});
  QElapsedTimer timer;
  timer.start();
  makeEngine();
  EXPECT_LT(timer.elapsed(), vyktest::kPromptMs);
  EXPECT_NE(engine->inputPort(), 0);
  engine->start();
  FakeOrbitClient client;
  ASSERT_TRUE(connectClient(client, 1));
  ASSERT_TRUE(client.send(kHeader + kP1));
  EXPECT_TRUE(vyktest::pumpUntil([&] { return epochs.size() == 1; }, vyktest::kWaitMs));
  EXPECT_LT(deleteEngine(), vyktest::kPromptMs);
}

// Epoch gathering, one case per row: chunks sent with a pause after each.
TEST_F(Engine, EpochGathering) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<QStringList> epochs;  // satellite lines of each processed epoch
    std::vector<int> clkBytes;
    double seconds;     // of the first processed epoch
    double step = 0.0;  // s from one processed epoch to the next
  } cases[] = {
      {"pause after the epoch",
       {kHeader + kP1 + kP2 + "other line\n"},
       {withoutP({kP1, kP2})},
       {len(kHeader)},
       kSeconds},
      {"two epochs back to back",
       {kHeader + kP1 + kP2 + kHeader2 + kP3},
       {withoutP({kP1, kP2}), withoutP({kP3})},
       {len(kHeader)},
       kSeconds,
       30.0},
      {"a header right after a header",
       {kHeader + kHeader2 + kP1},
       {withoutP({kP1})},
       {len(kHeader)},
       kSeconds + 30},
      {"pause in the middle",
       {kHeader + kP1, kP2, kP3},
       {withoutP({kP1})},
       {len(kHeader), len(kP2), len(kP3)},
       kSeconds},
      {"header alone", {kHeader, kP1 + kP2}, {withoutP({kP1, kP2})}, {len(kHeader)}, kSeconds},
      {"star not at the start",
       {"x* 2009 12  7 13 11  30.0\n" + kP1},
       {withoutP({kP1})},
       {len("x* 2009 12  7 13 11  30.0\n")},
       kSeconds},
      {"stray lines before the header",
       {"stray\n", "\n", kHeader + kP1},
       {withoutP({kP1})},
       {len("stray\n"), 1, len(kHeader)},
       kSeconds},
      {"unreadable header fields read as 0",
       {"*  2009 12  7 xx 11 30\n" + kP1},
       {withoutP({kP1})},
       {len("*  2009 12  7 xx 11 30\n")},
       86400.0},  // 2009-12-07 00:00:00 is Monday 00:00
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestConfig config({{"ephPort", refused.port()}});
    echoName = config.path("inp.txt");
    config.set("inpEcho", echoName);
    sent.clear();
    clkBytes.clear();
    epochs.clear();
    messages.clear();
    startEngine();
    FakeOrbitClient client;
    ASSERT_TRUE(connectClient(client, 1));
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      // Epochs expected once this chunk has been read.
      size_t due = (i + 1 == c.chunks.size()) ? c.epochs.size() : 0;
      if (std::string(c.name) == "pause in the middle") due = c.epochs.size();
      ASSERT_TRUE(sendAndSettle(client, c.chunks[i], due));
    }
    std::vector<Epoch> got = epochs.all();
    ASSERT_EQ(got.size(), c.epochs.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].lines, c.epochs[i]);
      EXPECT_EQ(got[i].week, kWeek);
      EXPECT_DOUBLE_EQ(got[i].seconds, c.seconds + c.step * static_cast<double>(i));
    }
    EXPECT_EQ(clkBytes.all(), c.clkBytes);
    // The raw copy holds every line received, in order, dropped ones included.
    EXPECT_EQ(vyktest::readFile(echoName), QByteArray::fromStdString(sent));
    deleteEngine();
  }
}

// An overlong line is dropped whole (not copied, not counted as bytes) and never crashes.
TEST_F(Engine, OverlongInputLine) {
  TestConfig config({{"ephPort", refused.port()}});
  echoName = config.path("inp.txt");
  config.set("inpEcho", echoName);
  startEngine();
  FakeOrbitClient client;
  ASSERT_TRUE(connectClient(client, 1));
  std::string huge(3 * t_vyk::kMaxInputLine, '*');
  ASSERT_TRUE(client.send(huge.substr(0, t_vyk::kMaxInputLine + 10)));
  vyktest::pump(50);
  ASSERT_TRUE(client.send(huge.substr(t_vyk::kMaxInputLine + 10) + "\n"));
  ASSERT_TRUE(client.send(std::string(t_vyk::kMaxInputLine + 1, 'P') + "\n"));
  vyktest::pump(50);
  ASSERT_TRUE(sendAndSettle(client, kHeader + kP1, 1));
  EXPECT_EQ(engine->droppedInputLines(), 2);
  ASSERT_EQ(epochs.size(), 1u);
  EXPECT_EQ(epochs.all()[0].lines, withoutP({kP1}));
  EXPECT_EQ(clkBytes.all(), std::vector<int>{len(kHeader)});
}

// Lines up to kMaxInputLine bytes, line feed included, are kept; one byte more drops the line.
TEST_F(Engine, InputLineLengthLimit) {
  struct Case {
    int length;  // of the satellite line, line feed included
    bool kept;
  } cases[] = {{t_vyk::kMaxInputLine - 1, true},
               {t_vyk::kMaxInputLine, true},
               {t_vyk::kMaxInputLine + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TestConfig config({{"ephPort", refused.port()}});
    echoName = config.path("inp.txt");
    config.set("inpEcho", echoName);
    sent.clear();
    epochs.clear();
    messages.clear();
    startEngine();
    FakeOrbitClient client;
    ASSERT_TRUE(connectClient(client, 1));
    std::string line = kP1.substr(0, kP1.size() - 1);
    line += std::string(static_cast<size_t>(c.length) - line.size() - 1, ' ') + "\n";
    ASSERT_EQ(len(line), c.length);
    if (c.kept) {
      ASSERT_TRUE(sendAndSettle(client, kHeader + line, 1));
      ASSERT_EQ(epochs.size(), 1u);
      EXPECT_EQ(epochs.all()[0].lines, withoutP({line}));
      EXPECT_EQ(engine->droppedInputLines(), 0);
    } else {
      ASSERT_TRUE(client.send(kHeader + line));
      EXPECT_TRUE(
          vyktest::pumpUntil([&] { return engine->droppedInputLines() == 1; }, vyktest::kWaitMs));
      // The header stays pending; the next satellite line completes the epoch.
      ASSERT_TRUE(client.send(kP1));
      ASSERT_TRUE(vyktest::pumpUntil([&] { return epochs.size() == 1; }, vyktest::kWaitMs));
      EXPECT_EQ(epochs.all()[0].lines, withoutP({kP1}));
    }
    deleteEngine();
  }
}

// The rest of an overlong line is skipped on its own connection only: a new client's first
// line is read whole.
TEST_F(Engine, OverlongLineOfReplacedClient) {
  TestConfig config({{"ephPort", refused.port()}});
  echoName = config.path("inp.txt");
  config.set("inpEcho", echoName);
  startEngine();
  FakeOrbitClient first, second;
  ASSERT_TRUE(connectClient(first, 1));
  ASSERT_TRUE(first.send(std::string(t_vyk::kMaxInputLine + 10, 'x')));  // no line feed
  vyktest::pump(100);
  ASSERT_TRUE(connectClient(second, 2));
  ASSERT_TRUE(sendAndSettle(second, kHeader + kP1, 1));
  ASSERT_EQ(epochs.size(), 1u);
  EXPECT_EQ(epochs.all()[0].lines, withoutP({kP1}));
  EXPECT_EQ(clkBytes.all(), std::vector<int>{len(kHeader)});
  EXPECT_EQ(engine->droppedInputLines(), 0);
}

// Arbitrary bytes (stray stars, "P" lines, control bytes, long runs without a line feed) never
// upset the reader: afterwards a clean epoch is read as usual.
TEST_F(Engine, ArbitraryInputBytes) {
  TestConfig config({{"ephPort", refused.port()}});
  startEngine();
  FakeOrbitClient client;
  ASSERT_TRUE(connectClient(client, 1));
  std::string noise;
  unsigned state = 12345;
  const char alphabet[] = "*P \n\r\t0123456789.-eGR\x00\xff";
  for (int i = 0; i < 300000; ++i) {
    state = state * 1103515245u + 12345u;
    unsigned pick = (state >> 16) % 64;
    noise += pick < sizeof(alphabet) - 1 ? alphabet[pick] : static_cast<char>(state >> 24);
    if (i == 100000) noise += std::string(2 * t_vyk::kMaxInputLine, 'x');
  }
  for (size_t at = 0; at < noise.size(); at += 4096)
    ASSERT_TRUE(client.send(noise.substr(at, 4096)));
  vyktest::pump(100);
  ASSERT_TRUE(client.send("\n"));
  vyktest::pump(100);
  epochs.clear();
  ASSERT_TRUE(client.send(kHeader + kP1 + kP2));
  // Noise still being read may hand over epochs of its own first.
  EXPECT_TRUE(vyktest::pumpUntil(
      [&] {
        return !epochs.all().empty() && epochs.all().back().lines == withoutP({kP1, kP2});
      },
      vyktest::kWaitMs));
  EXPECT_GE(engine->droppedInputLines(), 1);
}

// A new client replaces the old one, whose connection is closed; both log texts appear.
TEST_F(Engine, ClientReplacement) {
  TestConfig config({{"ephPort", refused.port()}});
  echoName = config.path("inp.txt");
  config.set("inpEcho", echoName);
  startEngine();
  FakeOrbitClient first, second;
  ASSERT_TRUE(connectClient(first, 1));
  ASSERT_TRUE(sendAndSettle(first, kHeader + kP1, 1));
  ASSERT_TRUE(connectClient(second, 2));
  EXPECT_TRUE(first.waitForClose(vyktest::kWaitMs));
  ASSERT_TRUE(sendAndSettle(second, kHeader2 + kP2, 2));
  ASSERT_EQ(epochs.size(), 2u);
  EXPECT_EQ(epochs.all()[1].lines, withoutP({kP2}));
  EXPECT_EQ(messages.count(kWaiting), 2);
  EXPECT_GE(messages.count(kMoved), 2);

  // A client that went away leaves the port waiting for the next one.
  second.close();
  vyktest::pump(50);
  FakeOrbitClient third;
  ASSERT_TRUE(connectClient(third, 3));
  ASSERT_TRUE(sendAndSettle(third, kHeader + kP3, 3));
  EXPECT_EQ(epochs.all()[2].lines, withoutP({kP3}));
}

// Keep-or-discard rules of the table: rows are the epochs (week, seconds) of the ephemerides
// received in order; after them the entry holds `current` and `previous` (indices, -1: none).
TEST_F(Engine, EphemerisTableRules) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, double>> epochs;
    int current, previous, deletions;
  } cases[] = {
      {"first", {{1561, 0}}, 0, -1, 0},
      {"same twice", {{1561, 7200}, {1561, 7200}}, 0, -1, 1},
      {"older after newer", {{1561, 7200}, {1561, 0}}, 0, -1, 1},
      {"older week", {{1561, 0}, {1560, 600000}}, 0, -1, 1},
      {"newer", {{1561, 0}, {1561, 7200}}, 1, 0, 0},
      {"newer week", {{1560, 600000}, {1561, 0}}, 1, 0, 0},
      {"three newer", {{1561, 0}, {1561, 7200}, {1561, 14400}}, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestConfig config({{"ephPort", refused.port()}});
    ephBytes.clear();
    makeEngine();
    int deletions = 0;
    std::vector<t_eph*> sent;
    for (size_t i = 0; i < c.epochs.size(); ++i) {
      sent.push_back(new FakeEph("G05", c.epochs[i].first, c.epochs[i].second, &deletions));
      engine->slotNewEph(sent.back(), 600 + static_cast<int>(i));
    }
    t_ephPair* pair = t_vykInspector::entry(*engine, "G05");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->current, sent[static_cast<size_t>(c.current)]);
    EXPECT_EQ(pair->previous, c.previous < 0 ? nullptr : sent[static_cast<size_t>(c.previous)]);
    EXPECT_EQ(pair->lastRecord.Nrows(), 0);
    EXPECT_EQ(deletions, c.deletions);
    EXPECT_EQ(t_vykInspector::entries(*engine), 1);
    EXPECT_EQ(ephBytes.size(), c.epochs.size());
    EXPECT_EQ(ephBytes.all()[0], 600);
    EXPECT_TRUE(outEphBytes.all().empty());  // no ephemeris stream
    deleteEngine();
    EXPECT_EQ(deletions, static_cast<int>(c.epochs.size()));  // the table owned the rest
  }
}

// Every ephemeris goes up as one frame, also repeated and older ones.
TEST_F(Engine, EphemerisUpload) {
  FakeCaster caster;
  TestConfig config({{"ephPort", refused.port()},
                     {"mountpoint_Eph", "EPH"},
                     {"outHostEph", "127.0.0.1"},
                     {"outPortEph", caster.port()},
                     {"passwordEph", "pw"}});
  makeEngine();
  engine->slotNewEph(new FakeEph("G05", 1561, 7200), 640);
  engine->slotNewEph(new FakeEph("R09", 1561, 7200), 320);
  engine->slotNewEph(new FakeEph("G05", 1561, 7200), 640);  // repeated: uploaded, discarded
  engine->slotNewEph(new FakeEph("G05", 1561, 0), 640);     // older: uploaded, discarded
  EXPECT_EQ(outEphBytes.all(), (std::vector<int>{67, 51, 67, 67}));
  EXPECT_EQ(ephBytes.all(), (std::vector<int>{640, 320, 640, 640}));
  std::string expected = std::string(67, '\x05') + std::string(51, '\x09') +
                         std::string(67, '\x05') + std::string(67, '\x05');
  ASSERT_TRUE(caster.waitForPayload(0, expected.size(), vyktest::kWaitMs));
  EXPECT_EQ(caster.payload(0), expected);
  EXPECT_EQ(caster.connections(), 1);
  EXPECT_TRUE(messages.waitFor("Broadcaster: Connection opened", 1, vyktest::kWaitMs));
  EXPECT_EQ(messages.count("Broadcaster: Connection opened"), 1);
  EXPECT_EQ(t_vykInspector::entries(*engine), 2);
}

// Real 1019/1020 frames reach the caster unchanged.
TEST_F(Engine, EphemerisUploadOfRealKinds) {
  FakeCaster caster;
  TestConfig config({{"ephPort", refused.port()},
                     {"mountpoint_Eph", "EPH"},
                     {"outHostEph", "127.0.0.1"},
                     {"outPortEph", caster.port()}});
  makeEngine();
  QStringList gps = {"G05 2009 12 07 12 00 00 1.0e-05 0.0 0.0\n"};
  for (int i = 1; i < 8; ++i) gps << "     1.0e+00 1.0e+00 1.0e+00 1.0e+00\n";
  QStringList glo = {"R09 2009 12 07 12 15 00 1.0e-05 0.0 0.0\n"};
  for (int i = 1; i < 4; ++i) glo << "     1.0e+00 1.0e+00 1.0e+00 1.0e+00\n";
  std::string expected;
  for (bool glonass : {false, true}) {
    t_eph* copy = glonass ? static_cast<t_eph*>(new t_ephGlo) : new t_ephGPS;
    t_eph* eph = glonass ? static_cast<t_eph*>(new t_ephGlo) : new t_ephGPS;
    copy->read(glonass ? glo : gps);
    eph->read(glonass ? glo : gps);
    unsigned char frame[72];
    int n = copy->RTCM3(frame);
    ASSERT_EQ(n, glonass ? 51 : 67);
    expected.append(reinterpret_cast<char*>(frame), static_cast<size_t>(n));
    delete copy;
    engine->slotNewEph(eph, 100);
  }
  EXPECT_EQ(outEphBytes.all(), (std::vector<int>{67, 51}));
  ASSERT_TRUE(caster.waitForPayload(0, expected.size(), vyktest::kWaitMs));
  EXPECT_EQ(caster.payload(0), expected);
}

// A caster that drops the ephemeris stream gets it back at the next ephemeris once the back-off
// allows (1 s after a successful login); that ephemeris goes up on the new connection once the
// login succeeds.
TEST_F(Engine, EphemerisStreamRecovers) {
  FakeCaster caster;
  TestConfig config({{"ephPort", refused.port()},
                     {"mountpoint_Eph", "EPH"},
                     {"outHostEph", "127.0.0.1"},
                     {"outPortEph", caster.port()}});
  makeEngine();
  std::atomic<int> offset{0};  // s; read by the stream's thread at the end of an attempt
  t_vykInspector::ephemerisStream(*engine)->setClock([&] { return offset * qint64(1000); });
  engine->slotNewEph(new FakeEph("G05", 1561, 0), 640);
  ASSERT_TRUE(caster.waitForPayload(0, 67, vyktest::kWaitMs));
  caster.dropClients();
  ASSERT_TRUE(t_vykInspector::ephemerisStream(*engine)->waitForLoss(vyktest::kWaitMs));
  offset = 1;
  engine->slotNewEph(new FakeEph("G06", 1561, 0), 640);
  ASSERT_TRUE(caster.waitForConnections(2, vyktest::kWaitMs));
  ASSERT_TRUE(caster.waitForPayload(1, 67, vyktest::kWaitMs));
  EXPECT_EQ(caster.payload(1), std::string(67, '\x06'));
  EXPECT_TRUE(messages.waitFor("Broadcaster: Connection opened", 2, vyktest::kWaitMs));
  EXPECT_EQ(messages.count("Broadcaster: Connection opened"), 2);
  EXPECT_EQ(outEphBytes.all(), (std::vector<int>{67, 67}));
}

TEST_F(Engine, EphemerisCountedWhileCasterUnreachable) {
  TestConfig config({{"ephPort", refused.port()},
                     {"mountpoint_Eph", "EPH"},
                     {"outHostEph", "127.0.0.1"},
                     {"outPortEph", refused.port()}});
  makeEngine();
  engine->slotNewEph(new FakeEph("G05", 1561, 0), 640);
  engine->slotNewEph(new FakeEph("R09", 1561, 0), 320);
  EXPECT_EQ(outEphBytes.all(), (std::vector<int>{67, 51}));
  // The second call comes while the first attempt is under way or within the back-off.
  ASSERT_TRUE(t_vykInspector::ephemerisStream(*engine)->waitForAttempt(vyktest::kWaitMs));
  EXPECT_TRUE(messages.waitFor("Broadcaster: Connect timeout", 1, vyktest::kWaitMs));
  vyktest::pump(50);
  EXPECT_EQ(messages.count("Broadcaster: Connect timeout"), 1);
  EXPECT_EQ(t_vykInspector::entries(*engine), 2);
}

// Ephemerides read by the client reach the table through the queued signal.
TEST_F(Engine, EphemerisFromClient) {
  FakeEphServer server;
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", server.port()}});
  startEngine();
  ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  const std::string r = vyktest::exampleRecord("R09");
  ASSERT_TRUE(server.send(r));
  ASSERT_TRUE(vyktest::pumpUntil([&] { return ephBytes.size() == 1; }, vyktest::kWaitMs));
  EXPECT_EQ(ephBytes.all()[0], len(r));
  EXPECT_NE(t_vykInspector::entry(*engine, "R09"), nullptr);
}

// What a real ephemeris server may send, through the real client to the ephemeris stream's
// caster: every complete GPS and GLONASS record goes up as its exact frame, nothing else does,
// and the table holds only satellites of this server.
class EphemerisInput : public Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    config.set("ephHost", "127.0.0.1");
    config.set("ephPort", server.port());
    config.set("mountpoint_Eph", "EPH");
    config.set("outHostEph", "127.0.0.1");
    config.set("outPortEph", caster.port());
    startEngine();
    ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  }

  // Sends the stream in pieces and waits for the expected payload; then a little longer, so
  // that anything uploaded beyond it would show.
  [[nodiscard]] ::testing::AssertionResult sendAndExpect(const std::string& stream,
                                                         const std::string& expected) {
    for (size_t at = 0; at < stream.size(); at += 64 * 1024) {
      if (!server.send(stream.substr(at, 64 * 1024)))
        return ::testing::AssertionFailure() << "the ephemeris client went away";
    }
    vyktest::pumpUntil([&] { return caster.payload(0).size() >= expected.size(); },
                       vyktest::kWaitMs);
    vyktest::pump(100);
    const std::string got = caster.payload(0);
    if (got.size() != expected.size()) {
      return ::testing::AssertionFailure()
             << "payload of " << got.size() << " bytes, expected " << expected.size();
    }
    if (got != expected)
      return ::testing::AssertionFailure() << "payload differs from the expected frames";
    return ::testing::AssertionSuccess();
  }

  vyktest::NavFile elko() {
    return vyktest::readNavFile(std::string(VYK_TEST_DATA_DIR) +
                                "/nav/rinex3/ELKO00USA_R_20182100000_01D_MN.rnx");
  }

  FakeEphServer server;
  FakeCaster caster;
  TestConfig config;
};

// A whole navigation file, header included.
TEST_F(EphemerisInput, WholeFileWithHeader) {
  const vyktest::NavFile file = elko();
  if (file.empty()) GTEST_SKIP() << "missing ELKO00USA_R_20182100000_01D_MN.rnx";
  std::string expected;
  size_t frames = 0;
  for (const vyktest::NavFileRecord& r : file.records) {
    if (!r.usedLines()) continue;
    expected += vyktest::frameOf(r);
    ++frames;
  }
  ASSERT_EQ(frames, 719u);
  ASSERT_TRUE(sendAndExpect(file.text(), expected));
  EXPECT_EQ(outEphBytes.size(), frames);
  EXPECT_EQ(t_vykInspector::entries(*engine), 56);
}

// A record cut after 3 lines, without a disconnect, among real records.
TEST_F(EphemerisInput, RecordCutWithoutDisconnect) {
  const vyktest::NavFile file = elko();
  if (file.empty()) GTEST_SKIP() << "missing ELKO00USA_R_20182100000_01D_MN.rnx";
  std::string stream, expected;
  int gps = 0;
  for (const vyktest::NavFileRecord& r : file.records) {
    if (!r.usedLines()) continue;
    if (r.system() == 'G' && ++gps == 2) {
      stream += r.text(3);
      continue;
    }
    stream += r.text();
    expected += vyktest::frameOf(r);
  }
  ASSERT_TRUE(sendAndExpect(stream, expected));
}

// A flood of lines with a new first word each, some with continuation lines, then one valid
// record: only that record goes up and enters the table.
TEST_F(EphemerisInput, FloodOfFirstWordsThenOneRecord) {
  const vyktest::NavFile file = elko();
  if (file.empty()) GTEST_SKIP() << "missing ELKO00USA_R_20182100000_01D_MN.rnx";
  std::string flood;
  for (int i = 0; i < 100000; ++i) {
    std::string word;
    for (int n = i; n > 0 || word.empty(); n /= 26) word += static_cast<char>('A' + n % 26);
    if (i % 4 == 0) word = (i % 8 ? "G" : "R") + std::to_string(33 + i);  // numbers too high
    flood += word + " 2018 07 28 22 00 00 4.452886059880E-05-1.136868377216E-11\n";
    if (i % 3 == 0) flood += file.records[0].lines[1];
  }
  const vyktest::NavFileRecord& valid = file.records[0];
  ASSERT_EQ(valid.prn, "G02");
  ASSERT_TRUE(sendAndExpect(flood + valid.text(), vyktest::frameOf(valid)));
  EXPECT_EQ(outEphBytes.size(), 1u);
  EXPECT_EQ(t_vykInspector::entries(*engine), 1);
  EXPECT_NE(t_vykInspector::entry(*engine, "G02"), nullptr);
}

TEST_F(Engine, StopWhileEphemerisServerNeverSends) {
  FakeEphServer server;
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", server.port()}});
  startEngine();
  ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  EXPECT_LT(deleteEngine(), vyktest::kPromptMs);
}

TEST_F(Engine, StopWhileEpochsStreamIn) {
  TestConfig config({{"ephPort", refused.port()}});
  startEngine();
  FakeOrbitClient client;
  ASSERT_TRUE(connectClient(client, 1));
  std::atomic<bool> done{false};
  std::thread sender([&] {
    while (!done && client.send(kHeader + kP1 + kP2 + kP3)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // Also when the test ends early: the engine goes first (a send blocked on a full buffer
  // fails then), then the sender.
  struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } stopSender{[&] {
    deleteEngine();
    done = true;
    sender.join();
  }};
  ASSERT_TRUE(vyktest::pumpUntil([&] { return epochs.size() >= 3; }, vyktest::kWaitMs));
  EXPECT_LT(deleteEngine(), vyktest::kPromptMs);
}

// A correction stream's login still waits for the caster's answer when the stop comes.
TEST_F(Engine, StopWhileCasterNeverAnswers) {
  FakeCaster caster("");
  TestConfig config({{"ephPort", refused.port()},
                     {"mountpoint_1", "M1"},
                     {"outHost1", "127.0.0.1"},
                     {"outPort1", caster.port()}});
  startEngine();
  FakeOrbitClient client;
  ASSERT_TRUE(connectClient(client, 1));
  ASSERT_TRUE(client.send(kHeader + kP1));
  ASSERT_TRUE(caster.waitForReceived(10, vyktest::kWaitMs));
  EXPECT_LT(deleteEngine(), vyktest::kPromptMs);
}

// An error is logged without stamp, ends the ephemeris client and is passed on.
TEST_F(Engine, ErrorStopsEphemerisClient) {
  FakeEphServer server;
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", server.port()}});
  config.set("logFile", config.path("vyk.log"));
  startEngine();
  MessageLog errors;
  QObject::connect(engine, &t_vyk::error, [&](QByteArray m) { errors.add(m); });
  ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  engine->slotError("fatal thing");
  EXPECT_EQ(errors.all(), std::vector<QByteArray>{"fatal thing"});
  EXPECT_TRUE(vyktest::waitUntil([&] { return server.newestClosedByPeer(); }, vyktest::kWaitMs));
  EXPECT_TRUE(vyktest::readFile(config.path("vyk.log")).contains("\nfatal thing\n"));
  EXPECT_LT(deleteEngine(), vyktest::kPromptMs);
}

TEST_F(Engine, StopBeforeStart) {
  TestConfig config({{"ephPort", refused.port()}});
  makeEngine();
  EXPECT_LT(deleteEngine(), vyktest::kPromptMs);
}

// Lines of an epoch that reached this host while the epoch before was being processed belong
// to their epoch: only a pause of the input ends it early, not the end of what the engine had
// taken in so far. The engine holds in the first epoch until the rest has arrived.
TEST_F(Engine, RestOfAnEpochThatArrivedMeanwhileBelongsToIt) {
  vyktest::RefusedPort ephPort;
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", ephPort.port()}});
  makeEngine();
  std::mutex mutex;
  std::condition_variable changed;
  bool inFirst = false, released = false;
  auto release = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    changed.notify_all();
  };
  // However the test ends, the engine thread is let go and ended before what it uses goes.
  struct Ending {
    std::function<void()> run;
    ~Ending() { run(); }
  } ending{[&] {
    release();
    deleteEngine();
  }};
  engine->setEpochHook([&](int week, double seconds, const QStringList& lines) {
    const bool first = epochs.size() == 0;
    epochs.add({week, seconds, lines});
    if (!first) return;
    std::unique_lock<std::mutex> lock(mutex);
    inFirst = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
  });
  engine->start();
  FakeOrbitClient client;
  ASSERT_TRUE(connectClient(client, 1));
  ASSERT_TRUE(client.send(kHeader + kP1 + kHeader2 + kP2));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return inFirst; }));
  }
  const bool delivered = client.send(kP3) && client.waitUntilDelivered(5000);
  release();
  ASSERT_TRUE(delivered);
  ASSERT_TRUE(vyktest::pumpUntil([&] { return epochs.size() >= 2; }, vyktest::kWaitMs));
  vyktest::pump(20);
  const std::vector<Epoch> got = epochs.all();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].lines, withoutP({kP1}));
  EXPECT_EQ(got[1].lines, withoutP({kP2, kP3}));
  EXPECT_DOUBLE_EQ(got[1].seconds, kSeconds + 30);
  EXPECT_EQ(clkBytes.all(), std::vector<int>{len(kHeader)});
}

}  // namespace
