// Name look-ups that nobody waits for: literals, shared look-ups, abandoned ones whose late
// result is dropped; and the ephemeris client, whose stop ends a look-up that never answers.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpSocket>
#include <atomic>
#include <thread>

#include "ephemeris/hostlookup.h"
#include "ephemeris/vykeph.h"
#include "fakepeers.h"
#include "testresolver.h"
#include "vyktestenv.h"

using vyktest::FakeEphServer;
using vyktest::MessageLog;
using vyktest::TestConfig;
using vyktest::TestResolver;

namespace {

const QList<QHostAddress> kLoopback = {QHostAddress(QHostAddress::LocalHost)};

TEST(HostLookup, AddressLiteralIsItsOwnResult) {
  for (const char* literal : {"127.0.0.1", "::1", "192.0.2.7"}) {
    SCOPED_TRACE(literal);
    TestResolver resolver;  // nothing reaches it
    int calls = 0;
    t_hostLookup lookup(literal, [&calls] { ++calls; });
    EXPECT_TRUE(lookup.finished());
    EXPECT_EQ(lookup.addresses(), QList<QHostAddress>{QHostAddress(literal)});
    EXPECT_EQ(resolver.lookups(literal), 0);
    EXPECT_EQ(calls, 0);
  }
}

TEST(HostLookup, SystemResolverFindsLocalhost) {
  t_hostLookup lookup("localhost");
  ASSERT_TRUE(lookup.wait(vyktest::kWaitMs));
  const QList<QHostAddress> found = lookup.addresses();
  ASSERT_FALSE(found.isEmpty());
  for (const QHostAddress& a : found) EXPECT_TRUE(a.isLoopback()) << a.toString().toStdString();
}

// Requests for a name under way share its worker; each gets the result and its call once.
TEST(HostLookup, SameNameSharesOneLookup) {
  TestResolver resolver;
  resolver.hold("shared.example");
  std::atomic<int> calls{0};
  t_hostLookup first("shared.example", [&calls] { ++calls; });
  ASSERT_TRUE(resolver.waitForLookups("shared.example", 1, vyktest::kWaitMs));
  t_hostLookup second("shared.example", [&calls] { ++calls; });
  EXPECT_FALSE(first.wait(20));
  EXPECT_FALSE(second.finished());
  resolver.release("shared.example");
  ASSERT_TRUE(first.wait(vyktest::kWaitMs));
  ASSERT_TRUE(second.wait(vyktest::kWaitMs));
  EXPECT_EQ(first.addresses(), kLoopback);
  EXPECT_EQ(second.addresses(), kLoopback);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(resolver.lookups("shared.example"), 1);
}

// An abandoned look-up returns at once and never calls back, also when its answer comes later;
// a later request for the name gets a look-up of its own once the old one has ended.
TEST(HostLookup, AbandonedLookupIsDropped) {
  TestResolver resolver;
  resolver.hold("late.example");
  std::atomic<int> calls{0};
  QElapsedTimer timer;
  {
    t_hostLookup abandoned("late.example", [&calls] { ++calls; });
    ASSERT_TRUE(resolver.waitForLookups("late.example", 1, vyktest::kWaitMs));
    timer.start();
  }
  EXPECT_LT(timer.elapsed(), 1000);
  resolver.release("late.example");
  // The old worker ends on its own; until then a request would join it and be answered too.
  ASSERT_TRUE(vyktest::waitUntil(
      [&] {
        t_hostLookup probe("late.example");
        return probe.wait(vyktest::kWaitMs) && resolver.lookups("late.example") >= 2;
      },
      vyktest::kWaitMs));
  EXPECT_EQ(calls, 0);
}

// A name that is not found gives no address; the call still comes.
TEST(HostLookup, NameNotFound) {
  const t_hostLookup::Resolver previous =
      t_hostLookup::setResolver([](const QString&) { return QList<QHostAddress>{}; });
  struct Restore {
    t_hostLookup::Resolver previous;
    ~Restore() { t_hostLookup::setResolver(previous); }
  } restore{previous};
  std::atomic<int> calls{0};
  t_hostLookup lookup("missing.example", [&calls] { ++calls; });
  ASSERT_TRUE(lookup.wait(vyktest::kWaitMs));
  EXPECT_TRUE(lookup.addresses().isEmpty());
  EXPECT_TRUE(vyktest::waitUntil([&] { return calls == 1; }, vyktest::kWaitMs));
}

// Through a proxy the proxy's name is looked up, at one of its addresses nothing is.
TEST(HostLookup, ProxyName) {
  const QNetworkProxy socks(QNetworkProxy::Socks5Proxy, "proxy.example", 1080, "user", "pw");
  EXPECT_TRUE(viaProxy(socks));
  EXPECT_EQ(lookupName("caster.example", socks), "proxy.example");
  for (QNetworkProxy::ProxyType type : {QNetworkProxy::NoProxy, QNetworkProxy::DefaultProxy}) {
    EXPECT_FALSE(viaProxy(QNetworkProxy(type)));
    EXPECT_EQ(lookupName("caster.example", QNetworkProxy(type)), "caster.example");
  }
  EXPECT_FALSE(viaProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, "", 1080)));
  // Connecting through the proxy goes to it at the address found, which the socket then keeps.
  QTcpSocket socket;
  connectToAddress(&socket, QHostAddress("192.0.2.1"), "caster.example", 2101, socks);
  const QNetworkProxy at = socket.proxy();
  socket.abort();
  EXPECT_EQ(at.type(), QNetworkProxy::Socks5Proxy);
  EXPECT_EQ(at.hostName(), "192.0.2.1");
  EXPECT_EQ(at.port(), 1080);
  EXPECT_EQ(at.user(), "user");
  EXPECT_EQ(at.password(), "pw");
}

// The ephemeris client's stop ends a look-up of the server's name that never answers; once a
// held name answers, the client connects.
TEST(EphemerisClientLookup, StopDuringLookupThatNeverAnswers) {
  TestResolver resolver;
  resolver.hold("eph.never.example");
  TestConfig config({{"ephHost", "eph.never.example"}, {"ephPort", 2101}});
  MessageLog log;
  t_vykeph client(nullptr);
  QObject::connect(&client, &t_vykeph::newMessage, [&log](QByteArray m) { log.add(m); });
  client.start();
  ASSERT_TRUE(resolver.waitForLookups("eph.never.example", 1, vyktest::kWaitMs));
  QElapsedTimer timer;
  timer.start();
  EXPECT_TRUE(client.stop(vyktest::kWaitMs));
  EXPECT_LT(timer.elapsed(), 1000);
  EXPECT_EQ(log.all(), std::vector<QByteArray>{"Ephemeris server: Connection opened"});
}

TEST(EphemerisClientLookup, HeldNameConnectsOnceAnswered) {
  TestResolver resolver;
  resolver.hold("eph.slow.example");
  FakeEphServer server;
  TestConfig config({{"ephHost", "eph.slow.example"}, {"ephPort", server.port()}});
  t_vykeph client(nullptr);
  client.start();
  ASSERT_TRUE(resolver.waitForLookups("eph.slow.example", 1, vyktest::kWaitMs));
  EXPECT_EQ(server.connections(), 0);
  resolver.release("eph.slow.example");
  EXPECT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));
  EXPECT_TRUE(client.stop(vyktest::kWaitMs));
}

}  // namespace
