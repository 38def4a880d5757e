// The configuration file rewritten in place while the server runs: the ephemeris client and an
// upload stream read it at every connection attempt, also while it is empty, and leave it as
// the operator's rewrite made it.
#include <gtest/gtest.h>

#include <QFile>
#include <atomic>

#include "app/vyksettings.h"
#include "engine/vykcaster.h"
#include "ephemeris/vykeph.h"
#include "fakepeers.h"
#include "vyktestenv.h"

namespace {

constexpr char kEphTimeout[] = "Ephemeris server: Connection timeout";
constexpr char kCasterTimeout[] = "Broadcaster: Connect timeout";
constexpr int kWaitMs = 20000;

// As a shell redirection or cp does: the file is truncated when opened, and the new text is
// written through the same handle a while later. Readers that come in between see an empty file.
TEST(ConfigurationRewrite, ReadersDuringTheRewriteLeaveWhatItWrote) {
  vyktest::testApp();
  vyktest::RefusedPort ephPort;
  vyktest::RefusedPort casterPort;
  vyktest::TestConfig config;
  const QByteArray text =
      "[General]\nephHost=127.0.0.1\nephPort=" + QByteArray::number(ephPort.port()) +
      "\noutHost1=127.0.0.1\noutPort1=" + QByteArray::number(casterPort.port()) +
      "\nmountpoint_1=M1\npassword1=operator-secret\n";
  {
    QFile file(config.fileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
  }

  // Declared before the client and the stream, so that their threads have ended before it goes.
  vyktest::MessageLog log;
  std::atomic<qint64> offset{0};  // ms on the stream's back-off clock
  t_vykcaster stream("M1", "", 1);
  stream.setClock([&] { return offset.load(); });
  QObject::connect(&stream, &t_vykcaster::newMessage, [&log](QByteArray m) { log.add(m); });
  t_vykeph client(nullptr);
  QObject::connect(&client, &t_vykeph::newMessage, [&log](QByteArray m) { log.add(m); });
  client.start();
  struct StopClient {
    t_vykeph& client;
    ~StopClient() { client.stop(); }
  } stopClient{client};

  // Each attempt past the back-off reads the file afresh.
  auto casterAttempt = [&] {
    offset += 60000;
    stream.open();
    return stream.waitForAttempt(kWaitMs);
  };
  ASSERT_TRUE(casterAttempt());
  ASSERT_TRUE(log.waitFor(kEphTimeout, 1, kWaitMs));

  QFile rewrite(config.fileName());
  ASSERT_TRUE(rewrite.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // The attempt under way may have read the file before it was cut: wait for two more of each.
  const int ephAttempts = log.count(kEphTimeout);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(casterAttempt());
  ASSERT_TRUE(log.waitFor(kEphTimeout, ephAttempts + 2, kWaitMs));
  EXPECT_EQ(log.count(kCasterTimeout), 3);
  ASSERT_EQ(rewrite.write(text), text.size());
  rewrite.close();

  EXPECT_EQ(vyktest::readFile(config.fileName()).toStdString(), text.toStdString());
  EXPECT_EQ(vykSettings().value("password1").toString().toStdString(), "operator-secret");
}

}  // namespace
