// The window driving the real engine against an ephemeris server, an orbit engine client and
// two casters on 127.0.0.1: Start, counters and log lines, Stop within a second, autoStart.

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QTcpServer>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <algorithm>
#include <string>

#include "fakepeers.h"
#include "gui/vykwindow.h"
#include "guitest.h"
#include "navrecord.h"
#include "testresolver.h"

using vyktest::FakeCaster;
using vyktest::FakeEphServer;
using vyktest::FakeOrbitClient;

namespace {

const char kStartLine[] = "============ Start VYK ============";
// A stop must be over within this time (ms).
const int kStopLimitMs = vyktest::kPromptMs;
// Limit of a wait for a condition (ms).
const int kWaitMs = vyktest::kWaitMs;

std::string gpsRecord() {
  return vyktest::exampleRecord("G05");
}

class WindowEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::resetConf();
    guitest::setKeys({{"ephHost", "127.0.0.1"},
                      {"ephPort", ephServer.port()},
                      {"clkPort", 0},  // the system picks the port, the log says which
                      {"outHost1", "127.0.0.1"},
                      {"outPort1", caster.port()},
                      {"mountpoint_1", "CORR1"},
                      {"password1", "secret"},
                      {"outHostEph", "127.0.0.1"},
                      {"outPortEph", ephCaster.port()},
                      {"mountpoint_Eph", "EPH"},
                      {"passwordEph", "secret"}});
  }
  void TearDown() override { guitest::deleteTopLevels(); }

  static QString counter(vykWindow& w, int i) {
    return w.findChild<QLabel*>(QString("statusCount%1").arg(i))->text();
  }
  static QString log(vykWindow& w) { return w.findChild<QTextBrowser*>("logView")->toPlainText(); }
  static QAction* action(vykWindow& w, const char* name) { return w.findChild<QAction*>(name); }

  // Stop answered Yes; returns the time it took in ms.
  static qint64 stop(vykWindow& w) {
    guitest::MessageBoxAnswer yes(QMessageBox::Yes);
    QElapsedTimer timer;
    timer.start();
    action(w, "actStop")->trigger();
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(yes.count, 1);
    EXPECT_EQ(yes.text, "Do you want to stop?");
    return elapsed;
  }

  // The input port that the log names, once it does (0 before).
  static int inputPort(vykWindow& w) {
    int port = 0;
    (void)QTest::qWaitFor(
        [&] { return (port = vyktest::listeningPort(log(w).toStdString())) != 0; }, kWaitMs);
    return port;
  }

  FakeEphServer ephServer;
  FakeCaster caster;
  FakeCaster ephCaster;
};

TEST_F(WindowEngineTest, StartCountsAndStopsWithinASecond) {
  vykWindow w;
  action(w, "actStart")->trigger();
  EXPECT_FALSE(action(w, "actStart")->isEnabled());
  EXPECT_TRUE(action(w, "actStop")->isEnabled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return log(w).contains(kStartLine); }, kWaitMs));

  // One ephemeris: received bytes, and one 1019 message of 67 bytes for the ephemeris stream.
  ASSERT_TRUE(ephServer.waitForConnections(1, kWaitMs));
  const std::string record = gpsRecord();
  ASSERT_TRUE(ephServer.send(record));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return counter(w, 0) == QString("%1 byte(s)").arg(record.size()); }, kWaitMs))
      << counter(w, 0).toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return counter(w, 5) == "67 byte(s)"; }, kWaitMs))
      << counter(w, 5).toStdString();

  // One epoch: the header line is counted as incoming clocks and orbits.
  FakeOrbitClient client;
  const int clkPort = inputPort(w);
  ASSERT_NE(clkPort, 0) << log(w).toStdString();
  ASSERT_TRUE(client.connectTo(clkPort));
  const std::string header = "*  2009 12  7 12 00  0.00000000\n";
  ASSERT_TRUE(client.send(header + "PG05 15000.0 -20000.0 5000.0 10.0 0.0 0.1 0.2 0.3 0.0 0.0 "
                                   "10.0 15000.1 -20000.1 5000.1\n"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return counter(w, 1) == QString("%1 byte(s)").arg(header.size()); }, kWaitMs))
      << counter(w, 1).toStdString();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return log(w).contains("Clocks & orbits port: Waiting for client to connect"); },
      kWaitMs));

  EXPECT_LT(stop(w), kStopLimitMs);
  EXPECT_TRUE(action(w, "actStart")->isEnabled());
  EXPECT_FALSE(action(w, "actStop")->isEnabled());
  const QString counted = counter(w, 0);

  // A new run goes on from the old totals.
  action(w, "actStart")->trigger();
  ASSERT_TRUE(ephServer.waitForConnections(2, kWaitMs));
  ASSERT_TRUE(ephServer.send(record));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return counter(w, 0) == QString("%1 byte(s)").arg(2 * record.size()); }, kWaitMs))
      << counter(w, 0).toStdString() << " after " << counted.toStdString();
  EXPECT_EQ(log(w).count(kStartLine), 2);
  EXPECT_LT(stop(w), kStopLimitMs);
}

TEST_F(WindowEngineTest, StopAnsweredNoAndClosingKeepItRunning) {
  vykWindow w;
  action(w, "actStart")->trigger();
  {
    guitest::MessageBoxAnswer no(QMessageBox::No);
    action(w, "actStop")->trigger();
    EXPECT_EQ(no.count, 1);
  }
  EXPECT_TRUE(action(w, "actStop")->isEnabled());
  ASSERT_TRUE(ephServer.waitForConnections(1, kWaitMs));

  // Closing the window, kept open or not, leaves the engine running.
  w.show();
  for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::No}) {
    guitest::MessageBoxAnswer close(answer);
    w.close();
    EXPECT_EQ(close.count, 1);
    EXPECT_EQ(w.isVisible(), answer == QMessageBox::Cancel);
    EXPECT_TRUE(action(w, "actStop")->isEnabled());
  }
  const std::string record = gpsRecord();
  ASSERT_TRUE(ephServer.send(record));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return counter(w, 0) == QString("%1 byte(s)").arg(record.size()); }, kWaitMs))
      << "the hidden window still counts";
  EXPECT_LT(stop(w), kStopLimitMs);
}

TEST_F(WindowEngineTest, ErrorStopsTheEngine) {
  vykWindow w;
  action(w, "actStart")->trigger();
  ASSERT_TRUE(ephServer.waitForConnections(1, kWaitMs));
  QElapsedTimer timer;
  timer.start();
  w.slotError("fatal upload error");
  EXPECT_TRUE(log(w).endsWith(" fatal upload error"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return action(w, "actStart")->isEnabled(); }, kWaitMs));
  EXPECT_LT(timer.elapsed(), kStopLimitMs);
  EXPECT_FALSE(action(w, "actStop")->isEnabled());
}

// What the engine finds while it is built (here an input port that another program holds)
// reaches the window's log after the start line, although the window connects afterwards.
TEST_F(WindowEngineTest, StartupFailureReachesTheLog) {
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
  guitest::setKeys({{"clkPort", taken.serverPort()}});
  vykWindow w;
  action(w, "actStart")->trigger();
  const QString text = QString("Clocks & orbits port: cannot listen on port %1: address in use")
                           .arg(taken.serverPort());
  EXPECT_TRUE(QTest::qWaitFor([&] { return log(w).contains(text); }, kWaitMs))
      << log(w).toStdString();
  EXPECT_LT(log(w).indexOf(kStartLine), log(w).indexOf(text));
  EXPECT_EQ(log(w).count(text), 1);
  EXPECT_LT(stop(w), kStopLimitMs);
}

TEST_F(WindowEngineTest, AutoStart) {
  const struct {
    int stored;
    bool started;
  } cases[] = {{2, true}, {1, false}, {0, false}};
  for (const auto& c : cases) {
    guitest::setKeys({{"autoStart", c.stored}});
    vykWindow w;
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(action(w, "actStart")->isEnabled(), !c.started) << c.stored;
    EXPECT_EQ(action(w, "actStop")->isEnabled(), c.started) << c.stored;
    if (c.started) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return log(w).contains(kStartLine); }, kWaitMs));
      EXPECT_LT(stop(w), kStopLimitMs);
    } else {
      QTest::qWait(50);
      EXPECT_FALSE(log(w).contains(kStartLine));
    }
  }
}

// The ephemeris stream's caster accepts and never answers: ephemerides keep coming, yet the
// window's event loop never stalls, every ephemeris is counted, and Stop ends the engine with
// the login still waiting.
TEST_F(WindowEngineTest, SilentEphemerisCasterFreezesNothing) {
  ephCaster.setAnswer("");
  vykWindow w;
  action(w, "actStart")->trigger();
  ASSERT_TRUE(ephServer.waitForConnections(1, kWaitMs));

  QElapsedTimer sinceTick;
  qint64 longestGap = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout,
                   [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
  sinceTick.start();
  ticker.start(10);

  constexpr int kRecords = 5;
  std::string records;
  for (int i = 1; i <= kRecords; ++i) {
    std::string r = gpsRecord();
    r.replace(1, 2, QString("%1").arg(i, 2, 10, QChar('0')).toStdString());
    records += r;
  }
  ASSERT_TRUE(ephServer.send(records));
  // Waits that keep the event loop running: the window's own thread must not stall.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ephCaster.received(0).size() >= 10; }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return counter(w, 5) == QString("%1 byte(s)").arg(kRecords * 67); }, kWaitMs))
      << counter(w, 5).toStdString();
  EXPECT_EQ(counter(w, 0), vykWindow::counterText(static_cast<double>(records.size())));
  QTest::qWait(300);
  ticker.stop();
  EXPECT_LT(longestGap, vyktest::kPromptMs);  // a login waiting in this thread would take 30 s
  EXPECT_EQ(ephCaster.payload(0), "");
  EXPECT_LT(stop(w), kStopLimitMs);
}

// Stop while the names of the ephemeris server and of a caster are being looked up, and the
// look-ups never answer: the stop ends within the usual time and Start is offered again.
TEST_F(WindowEngineTest, StopDuringLookupsThatNeverAnswer) {
  vyktest::TestResolver resolver;
  resolver.hold("eph.never.example");
  resolver.hold("caster.never.example");
  guitest::setKeys({{"ephHost", "eph.never.example"}, {"outHost1", "caster.never.example"}});
  vykWindow w;
  action(w, "actStart")->trigger();
  // Waits that run the event loop: the window's thread moves the input socket.
  ASSERT_TRUE(QTest::qWaitFor([&] { return resolver.lookups("eph.never.example") == 1; }, 10000));
  FakeOrbitClient client;
  const int clkPort = inputPort(w);
  ASSERT_NE(clkPort, 0) << log(w).toStdString();
  ASSERT_TRUE(client.connectTo(clkPort));
  ASSERT_TRUE(
      client.send("*  2009 12  7 12 00  0.00000000\nPG05 15000.0 -20000.0 5000.0 10.0 "
                  "0.0 0.1 0.2 0.3 0.0 0.0 10.0 15000.1 -20000.1 5000.1\n"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return resolver.lookups("caster.never.example") == 1; }, 10000));
  EXPECT_LT(stop(w), kStopLimitMs);
  EXPECT_TRUE(action(w, "actStart")->isEnabled());
  EXPECT_FALSE(action(w, "actStop")->isEnabled());
}

}  // namespace
