// Ephemeris client: record kinds and sizes, lost connections, the copy file, log texts, the
// bound on line length and cooperative stopping.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <string>

#include "ephemeris/vykeph.h"
#include "fakepeers.h"
#include "navrecord.h"
#include "vyktestenv.h"

using vyktest::FakeEphServer;
using vyktest::MessageLog;
using vyktest::TestConfig;

namespace {

constexpr char kOpened[] = "Ephemeris server: Connection opened";
constexpr char kTimeout[] = "Ephemeris server: Connection timeout";

// A record line padded with blanks to `width` bytes, line feed included.
std::string padded(std::string text, size_t width = 80) {
  if (text.size() < width - 1) text.append(width - 1 - text.size(), ' ');
  return text + "\n";
}

// A record of n lines whose first line begins with firstWords: the example's GLONASS record
// for 4 lines, its GPS record for 8.
std::string record(const std::string& firstWords, int n, size_t width = 80) {
  const std::vector<std::string>& lines =
      n == 4 ? vyktest::exampleGlonassLines() : vyktest::exampleGpsLines();
  std::string r = padded(firstWords + lines[0], width);
  for (int i = 1; i < n; ++i) r += padded(lines[static_cast<size_t>(i)], width);
  return r;
}

struct Received {
  QString prn;
  bool glonass;
  int nBytes;
  bool inObjectThread = false;  // emitted in the client object's thread
};

class EphClient : public ::testing::Test {
 protected:
  void SetUp() override {
    vyktest::testApp();
    clock.start();
  }

  void startClient(TestConfig& config) {
    client = std::make_unique<t_vykeph>(nullptr);
    QObject::connect(client.get(), &t_vykeph::newEph, [this](t_eph* eph, int nBytes) {
      received.add({eph->prn(), dynamic_cast<t_ephGlo*>(eph) != nullptr, nBytes,
                    QThread::currentThread() == client->thread()});
      delete eph;
    });
    QObject::connect(client.get(), &t_vykeph::newMessage, [this](QByteArray msg) {
      messages.add(msg);
      messageTimes.add(clock.elapsed());
    });
    (void)config;
    client->start();
  }

  void TearDown() override { stopClient(); }

  // Stops the client; returns the time it took, ms.
  qint64 stopClient() {
    if (!client) return 0;
    QElapsedTimer timer;
    timer.start();
    client->requestInterruption();
    client->wait();
    qint64 elapsed = timer.elapsed();
    client.reset();
    return elapsed;
  }

  // Records are emitted in the client object's thread, this one: its events are run.
  bool waitForRecords(size_t n, int msecs = vyktest::kWaitMs) {
    return vyktest::pumpUntil([&] { return received.size() >= n; }, msecs);
  }

  FakeEphServer server;
  vyktest::RefusedPort refused;  // a server that is down
  std::unique_ptr<t_vykeph> client;
  vyktest::Recorder<Received> received;
  MessageLog messages;
  QElapsedTimer clock;
  vyktest::Recorder<qint64> messageTimes;  // ms since SetUp, one per message
};

// The first line's satellite decides the record: G01 to G32 a GPS record of 8 lines, R01 to R24 a
// GLONASS record of 4. Records of the other systems of a mixed file (SBAS 4 lines, Galileo,
// BeiDou, QZSS, IRNSS 8) are read to their end and not handed over, nor counted. A first line of
// no satellite of this server is passed over with its continuation lines, which count with the
// next record.
TEST_F(EphClient, SatelliteDecidesRecordKind) {
  enum Kind { Gps, Glonass, Other, None };
  struct Case {
    std::string firstWords;
    Kind kind;
    int lines;
  } cases[] = {
      {"R07", Glonass, 4}, {"R24", Glonass, 4}, {"G05", Gps, 8},   {"G32", Gps, 8},
      {"G 5", Gps, 8},     {"E11", Other, 8},   {"S20", Other, 4}, {"C05", Other, 8},
      {"J01", Other, 8},   {"I02", Other, 8},   {"xRx", None, 4},  {"r07", None, 8},
      {"g05", None, 8},    {"G33", None, 8},    {"G65", None, 8},  {"R25", None, 4},
      {"G00", None, 8},
  };
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", server.port()}});
  startClient(config);
  ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstWords);
    std::string r = record(c.firstWords, c.lines);
    // A GLONASS record behind it is read correctly only if the first one was framed right.
    ASSERT_TRUE(server.send(r + record("R09", 4)));
    const bool handedOver = c.kind == Gps || c.kind == Glonass;
    expected += handedOver ? 2 : 1;
    ASSERT_TRUE(waitForRecords(expected));
    std::vector<Received> all = received.all();
    ASSERT_EQ(all.size(), expected);
    if (handedOver) {
      EXPECT_EQ(all[expected - 2].glonass, c.kind == Glonass);
      EXPECT_EQ(all[expected - 2].nBytes, static_cast<int>(r.size()));
    }
    EXPECT_EQ(all[expected - 1].prn, "R09");
    EXPECT_EQ(all[expected - 1].nBytes, 4 * 80 + (c.kind == None ? static_cast<int>(r.size()) : 0));
  }
}

// A copy file whose folder is missing is said once, after the start message; records are
// read as usual.
TEST_F(EphClient, UnopenableCopyFileIsReported) {
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", server.port()}});
  const QString name = config.path("no/eph.txt");
  config.set("ephEcho", name);
  startClient(config);
  const QByteArray text =
      "Ephemeris copy " + name.toUtf8() + ": cannot open: No such file or directory";
  ASSERT_TRUE(messages.waitFor(text, 1, vyktest::kWaitMs));
  ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  ASSERT_TRUE(server.send(record("G05", 8) + record("R07", 4)));
  ASSERT_TRUE(waitForRecords(2));
  EXPECT_EQ(messages.all(), (std::vector<QByteArray>{kOpened, text}));
}

// A blank line where a record is due is passed over, and so are the continuation lines after it.
TEST_F(EphClient, BlankLineIsPassedOver) {
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", server.port()}});
  startClient(config);
  ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  std::string rest = record("G05", 8).substr(80);  // 7 lines after the first
  ASSERT_TRUE(server.send("\n" + rest + record("R09", 4)));
  ASSERT_TRUE(waitForRecords(1));
  vyktest::pump(30);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received.all()[0].prn, "R09");
  EXPECT_EQ(received.all()[0].nBytes, 1 + 7 * 80 + 4 * 80);
}

// A continuation line right after a GLONASS record is the fifth line of a RINEX 3.05 record:
// copied and passed over. Anywhere else it is passed over too, and counts with the next record.
TEST_F(EphClient, GlonassFifthLine) {
  const std::string fifth = padded("                         .999999999999e+09 1.5e+01");
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::pair<QString, int>> records;  // prn and nBytes of each emitted record
  } cases[] = {
      {"3.05 GLONASS records, then GPS",
       record("R07", 4) + fifth + record("R09", 4) + fifth + record("G05", 8),
       {{"R07", 320}, {"R09", 320}, {"G05", 640}}},
      {"3.04 GLONASS records, then GPS",
       record("R07", 4) + record("R09", 4) + record("G05", 8),
       {{"R07", 320}, {"R09", 320}, {"G05", 640}}},
      {"blank line after GLONASS is passed over",
       record("R07", 4) + "\n" + record("G05", 8).substr(80) + record("R09", 4),
       {{"R07", 320}, {"R09", 1 + 7 * 80 + 320}}},
      {"continuation line after GPS is passed over",
       record("G05", 8) + fifth + record("G06", 8).substr(80) + record("R09", 4),
       {{"G05", 640}, {"R09", 640 + 320}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEphServer peer;
    TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", peer.port()}});
    config.set("ephEcho", config.path("eph.txt"));
    received.clear();
    startClient(config);
    ASSERT_TRUE(peer.waitForConnections(1, vyktest::kWaitMs));
    ASSERT_TRUE(peer.send(c.stream));
    ASSERT_TRUE(waitForRecords(c.records.size()));
    vyktest::pump(30);
    std::vector<Received> all = received.all();
    ASSERT_EQ(all.size(), c.records.size());
    for (size_t i = 0; i < all.size(); ++i) {
      if (!c.records[i].first.isEmpty()) {
        EXPECT_EQ(all[i].prn, c.records[i].first);
      }
      EXPECT_EQ(all[i].nBytes, c.records[i].second);
    }
    EXPECT_EQ(vyktest::readFile(config.path("eph.txt")), QByteArray::fromStdString(c.stream));
    stopClient();
  }
}

// A real RINEX 3.05 file (five-line GLONASS records): its GPS and GLONASS records, in file order,
// arrive one for one, whether or not the stream also carries the file's records of other systems.
TEST_F(EphClient, RealRinex305GpsAndGlonass) {
  for (bool allSystems : {false, true}) {
    SCOPED_TRACE(allSystems ? "all systems" : "GPS and GLONASS only");
    QFile file(QString(VYK_TEST_DATA_DIR) + "/nav/rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx");
    if (!file.open(QIODevice::ReadOnly))
      GTEST_SKIP() << "missing " << file.fileName().toStdString();
    std::string stream;
    std::vector<std::pair<QString, int>> expected;
    bool inHeader = true, keep = false;
    int lineNo = 0;
    while (!file.atEnd()) {
      std::string line = file.readLine().toStdString();
      if (inHeader) {
        inHeader = line.find("END OF HEADER") == std::string::npos;
        continue;
      }
      if (line[0] != ' ') {
        keep = line[0] == 'G' || line[0] == 'R';
        lineNo = 0;
        if (keep) expected.push_back({QString::fromStdString(line.substr(0, 3)), 0});
      }
      ++lineNo;
      if (allSystems) stream += line;
      if (!keep) continue;
      if (!allSystems) stream += line;
      if (lineNo <= (expected.back().first.startsWith('R') ? 4 : 8))
        expected.back().second += static_cast<int>(line.size());
    }
    ASSERT_EQ(expected.size(), 257u + 510u);
    TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", server.port()}});
    startClient(config);
    ASSERT_TRUE(server.waitForConnections(allSystems ? 2 : 1, vyktest::kWaitMs));
    ASSERT_TRUE(server.send(stream));
    ASSERT_TRUE(waitForRecords(expected.size()));
    vyktest::pump(30);
    std::vector<Received> all = received.all();
    ASSERT_EQ(all.size(), expected.size());
    for (size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(all[i].prn, expected[i].first) << i;
      EXPECT_EQ(all[i].nBytes, expected[i].second) << i;
      EXPECT_EQ(all[i].glonass, expected[i].first.startsWith('R')) << i;
    }
    stopClient();
    received.clear();
  }
}

// The reading thread hands ephemerides over to the object's thread, where newEph is emitted.
TEST_F(EphClient, EmittedInObjectThread) {
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", server.port()}});
  startClient(config);
  ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  ASSERT_TRUE(server.send(record("G05", 8) + record("R09", 4) + record("G07", 8)));
  ASSERT_TRUE(waitForRecords(3));
  for (const Received& r : received.all()) EXPECT_TRUE(r.inObjectThread) << r.prn.toStdString();
  std::vector<QString> order;
  for (const Received& r : received.all()) order.push_back(r.prn);
  EXPECT_EQ(order, (std::vector<QString>{"G05", "R09", "G07"}));
}

TEST_F(EphClient, GpsRecordOf640Bytes) {
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", server.port()}});
  startClient(config);
  ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  std::string r = record("G05", 8, 80);
  ASSERT_EQ(r.size(), 640u);
  ASSERT_TRUE(server.send(r));
  ASSERT_TRUE(waitForRecords(1));
  EXPECT_EQ(received.all()[0].nBytes, 640);
  EXPECT_EQ(received.all()[0].prn, "G05");
}

// A record cut by a lost connection is dropped; its lines stay in the copy; the client
// reconnects and reads the next record normally.
TEST_F(EphClient, ConnectionLostInsideRecord) {
  TestConfig config(
      {{"ephHost", "127.0.0.1"}, {"ephPort", server.port()}, {"ephEcho", "placeholder"}});
  config.set("ephEcho", config.path("eph.txt"));
  startClient(config);
  ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  std::string partial = record("G05", 8).substr(0, 3 * 80);
  ASSERT_TRUE(server.send(partial));
  ASSERT_TRUE(vyktest::waitUntil(
      [&] {
        return vyktest::readFile(config.path("eph.txt")).size() ==
               static_cast<qsizetype>(partial.size());
      },
      vyktest::kWaitMs));
  server.dropClients();
  ASSERT_TRUE(server.waitForConnections(2, vyktest::kWaitMs));
  std::string full = record("G07", 8);
  ASSERT_TRUE(server.send(full));
  ASSERT_TRUE(waitForRecords(1));
  vyktest::pump(50);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received.all()[0].prn, "G07");
  EXPECT_EQ(received.all()[0].nBytes, 640);
  EXPECT_EQ(vyktest::readFile(config.path("eph.txt")), QByteArray::fromStdString(partial + full));
  EXPECT_EQ(messages.count(kTimeout), 0);  // a lost connection is not logged
}

TEST_F(EphClient, CopyFileAppendOrTruncate) {
  for (int fileAppend : {0, 2}) {
    SCOPED_TRACE(fileAppend);
    TestConfig config({{"fileAppend", fileAppend}});
    QString name = config.path("eph.txt");
    config.set("ephEcho", name);
    {
      QFile f(name);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("old\n");
    }
    { t_vykeph client(nullptr); }
    EXPECT_EQ(vyktest::readFile(name), fileAppend == 2 ? "old\n" : "");
  }
}

// The copy holds the input byte for byte, also bytes that are not valid UTF-8.
TEST_F(EphClient, CopyIsByteExact) {
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", server.port()}});
  config.set("ephEcho", config.path("eph.txt"));
  startClient(config);
  ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  std::string r = record("R01 \xe9\xff\r", 4);
  ASSERT_TRUE(server.send(r));
  ASSERT_TRUE(waitForRecords(1));
  EXPECT_EQ(vyktest::readFile(config.path("eph.txt")), QByteArray::fromStdString(r));
}

TEST_F(EphClient, EmptyHostMeansLocalhost) {
  TestConfig config({{"ephHost", ""}, {"ephPort", server.port()}});
  startClient(config);
  EXPECT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
}

TEST_F(EphClient, LogTexts) {
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", refused.port()}});
  startClient(config);
  ASSERT_TRUE(vyktest::waitUntil([&] { return messages.count(kTimeout) >= 1; }, vyktest::kWaitMs));
  std::vector<QByteArray> all = messages.all();
  EXPECT_EQ(all[0], kOpened);
  EXPECT_EQ(messages.count(kOpened), 1);
  EXPECT_EQ(messages.count(kTimeout) + 1, static_cast<int>(all.size()));
  stopClient();

  // Connected: nothing but the opening line.
  messages.clear();
  config.set("ephPort", server.port());
  startClient(config);
  ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  vyktest::pump(50);
  EXPECT_EQ(messages.all(), std::vector<QByteArray>{kOpened});
}

// A line of any length never stays in memory: an overlong one is skipped, counted and logged
// once.
TEST_F(EphClient, OverlongLineDropped) {
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", server.port()}});
  startClient(config);
  ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  ASSERT_TRUE(server.send(std::string(3 * kMaxLineBytes, 'x')));
  ASSERT_TRUE(server.send("\n" + record("G05", 8)));
  ASSERT_TRUE(waitForRecords(1));
  EXPECT_EQ(received.all()[0].prn, "G05");
  EXPECT_EQ(client->droppedLines(), 1);
  EXPECT_EQ(messages.count("Ephemeris server: line too long, passed over"), 1);
}

// Arbitrary bytes never crash the client nor make records of satellites that do not exist; the
// client keeps reading.
TEST_F(EphClient, ArbitraryInputBytes) {
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", server.port()}});
  config.set("ephEcho", config.path("eph.txt"));
  startClient(config);
  ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  std::string noise;
  unsigned state = 777;
  const char alphabet[] = "RG \n\r0123456789.-+eEDd\x00\xff";
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245u + 12345u;
    unsigned pick = (state >> 16) % 48;
    noise += pick < sizeof(alphabet) - 1 ? alphabet[pick] : static_cast<char>(state >> 24);
  }
  ASSERT_TRUE(server.send(noise));
  ASSERT_TRUE(vyktest::waitUntil(
      [&] {
        return vyktest::readFile(config.path("eph.txt")).size() ==
               static_cast<qsizetype>(noise.rfind('\n') + 1);
      },
      vyktest::kWaitMs));
  vyktest::pump(30);
  // Only satellites of this server are ever handed over.
  for (const Received& r : received.all()) {
    const int number = r.prn.mid(1).toInt();
    EXPECT_TRUE((r.prn.startsWith('G') && number >= 1 && number <= 32) ||
                (r.prn.startsWith('R') && number >= 1 && number <= 24))
        << r.prn.toStdString();
  }
  // Whatever record the noise ended inside is dropped with the connection.
  server.dropClients();
  ASSERT_TRUE(server.waitForConnections(2, vyktest::kWaitMs));
  size_t before = received.size();
  ASSERT_TRUE(server.send(record("R05", 4)));
  ASSERT_TRUE(waitForRecords(before + 1));
  EXPECT_EQ(received.all().back().prn, "R05");
}

TEST_F(EphClient, StopWhileServerNeverSends) {
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", server.port()}});
  config.set("ephEcho", config.path("eph.txt"));
  startClient(config);
  ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  ASSERT_TRUE(server.send(record("G05", 8).substr(0, 100)));  // inside a record
  // The copy shows the first line once the client has read it: it waits inside the record.
  ASSERT_TRUE(vyktest::waitUntil(
      [&] { return vyktest::readFile(config.path("eph.txt")).size() == 80; }, vyktest::kWaitMs));
  EXPECT_LT(stopClient(), vyktest::kPromptMs);
}

// After a failed attempt the client pauses a second: a refusing server is not hammered and the
// log is not flooded.
TEST_F(EphClient, PauseAfterFailedAttempt) {
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", refused.port()}});
  startClient(config);
  ASSERT_TRUE(messages.waitFor(kTimeout, 2, vyktest::kWaitMs));
  stopClient();
  const std::vector<QByteArray> all = messages.all();
  const std::vector<qint64> times = messageTimes.all();
  ASSERT_EQ(all.size(), times.size());
  std::vector<qint64> timeouts;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == kTimeout) timeouts.push_back(times[i]);
  }
  ASSERT_GE(timeouts.size(), 2u);
  for (size_t i = 1; i < timeouts.size(); ++i) {
    EXPECT_GE(timeouts[i] - timeouts[i - 1], t_vykeph::kRetryPauseMs * 9 / 10) << i;
  }
}

TEST_F(EphClient, StopWhileRetrying) {
  TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", refused.port()}});
  startClient(config);
  ASSERT_TRUE(messages.waitFor(kTimeout, 1, vyktest::kWaitMs));
  EXPECT_LT(stopClient(), vyktest::kPromptMs);
}

}  // namespace
