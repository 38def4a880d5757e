// Damaged ephemeris records of real files, sent by an ephemeris server to the engine, each
// followed by an intact copy of the same record and by the satellite's next record: the damaged
// record is logged once, never uploaded to the ephemeris stream's caster and never kept in the
// table; the intact copy and the next record go up exactly and are kept.
#include <gtest/gtest.h>

#include <QByteArray>
#include <memory>
#include <string>
#include <vector>

#include "engine/vyk.h"
#include "ephemeris/ephemeris.h"
#include "ephemeris/socketwait.h"
#include "fakepeers.h"
#include "navfile.h"
#include "vyktestenv.h"

// Frames of a satellite's ephemerides in the engine's table.
class t_vykInspector {
 public:
  // The RTCM 3 frames of the current and previous ephemeris; empty for none.
  static std::vector<std::string> frames(t_vyk& engine, const QString& prn) {
    std::lock_guard<std::mutex> locker(engine.engineMutex);
    const t_ephPair* pair = engine.ephemerisTable.value(prn, nullptr);
    if (!pair) return {};
    return {frameOf(pair->current), frameOf(pair->previous)};
  }

 private:
  static std::string frameOf(t_eph* eph) {
    if (!eph) return std::string();
    unsigned char buffer[72];
    const int n = eph->RTCM3(buffer);
    return std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
  }
};

namespace {

using vyktest::frameOf;
using vyktest::NavFile;
using vyktest::NavFileRecord;

// The first record that `pick` accepts and the next record of the same satellite.
bool recordAndNext(const NavFile& file, bool (*pick)(const NavFileRecord&), NavFileRecord* first,
                   NavFileRecord* next) {
  bool found = false;
  for (const NavFileRecord& r : file.records) {
    if (!found && pick(r)) {
      *first = r;
      found = true;
    } else if (found && r.prn == first->prn) {
      *next = r;
      return true;
    }
  }
  return false;
}

// Lines of a record (1-based numbers; 0 is an all-blank line, -n line n padded past the line
// limit), joined.
std::string damaged(const NavFileRecord& r, const std::vector<int>& numbers) {
  std::string s;
  for (int n : numbers) {
    if (n == 0) {
      s += std::string(80, ' ') + "\n";
    } else if (n < 0) {
      const std::string& l = r.lines[static_cast<size_t>(-n - 1)];
      s += l.substr(0, l.size() - 1) + std::string(kMaxLineBytes, ' ') + "\n";
    } else {
      s += r.lines[static_cast<size_t>(n - 1)];
    }
  }
  return s;
}

class EphemerisDamage : public ::testing::Test {
 protected:
  void SetUp() override { vyktest::testApp(); }
};

TEST_F(EphemerisDamage, DroppedNeverUploadedNorKept) {
  const std::string dir = std::string(VYK_TEST_DATA_DIR) + "/nav/rinex3/";
  const NavFile esbc = vyktest::readNavFile(dir + "ESBC00DNK_R_20201770000_01D_MN.rnx");
  const NavFile elko = vyktest::readNavFile(dir + "ELKO00USA_R_20182100000_01D_MN.rnx");
  if (esbc.empty() || elko.empty()) GTEST_SKIP() << "missing ESBC00DNK or ELKO00USA files";
  // A RINEX 3.05 GLONASS record (five lines) and a GPS record with TOE 2011:597600.
  NavFileRecord r01, r01next, gps, gpsNext;
  ASSERT_TRUE(recordAndNext(
      esbc, [](const NavFileRecord& r) { return r.prn == "R01"; }, &r01, &r01next));
  ASSERT_TRUE(recordAndNext(
      elko,
      [](const NavFileRecord& r) {
        return r.system() == 'G' && r.lines[3].compare(0, 23, "     5.976000000000E+05") == 0;
      },
      &gps, &gpsNext));
  ASSERT_EQ(r01.lines.size(), 5u);
  const std::string r01Name = "R01 2020 06 24 23 15 00";
  const std::string gpsName = gps.prn + " " + gps.lines[0].substr(4, 19);
  const std::string versionLine = esbc.header.substr(0, esbc.header.find('\n') + 1);
  ASSERT_NE(versionLine.find("3.05"), std::string::npos);

  const struct {
    const char* name;
    std::string header;  // before the records
    const NavFileRecord& record;
    const NavFileRecord& next;
    std::vector<int> lines;  // of the damaged record
    std::string reason;      // of its log text
  } cases[] = {
      {"3.05 GLONASS, line 2 missing", "", r01, r01next, {1, 3, 4, 5}, "values out of range"},
      {"3.05 GLONASS, line 3 missing", "", r01, r01next, {1, 2, 4, 5}, "values out of range"},
      {"3.05 GLONASS, line 4 missing", "", r01, r01next, {1, 2, 3, 5}, "values out of range"},
      {"3.05 GLONASS after its header, line 2 missing",
       versionLine,
       r01,
       r01next,
       {1, 3, 4, 5},
       "record cut short"},
      {"3.05 GLONASS after its header, line 4 missing",
       esbc.header,
       r01,
       r01next,
       {1, 2, 3, 5},
       "record cut short"},
      {"GLONASS, line 2 too long", "", r01, r01next, {1, -2, 3, 4, 5}, "line too long"},
      {"GPS, line 3 too long", "", gps, gpsNext, {1, 2, -3, 4, 5, 6, 7, 8}, "line too long"},
      {"GPS, line 5 twice", "", gps, gpsNext, {1, 2, 3, 4, 5, 5, 6, 7, 8}, "values out of range"},
      {"GLONASS, line 3 twice", "", r01, r01next, {1, 2, 3, 3, 4, 5}, "values out of range"},
      {"GPS, blank line after line 3", "", gps, gpsNext, {1, 2, 3, 0, 4, 5, 6, 7, 8}, "blank line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vyktest::FakeEphServer server;
    vyktest::FakeCaster caster;
    vyktest::TestConfig config({{"ephHost", "127.0.0.1"},
                                {"ephPort", server.port()},
                                {"mountpoint_Eph", "EPH"},
                                {"outHostEph", "127.0.0.1"},
                                {"outPortEph", caster.port()}});
    t_vyk engine(nullptr);
    vyktest::MessageLog messages;
    vyktest::Recorder<int> outEphBytes;
    QObject::connect(&engine, &t_vyk::newMessage, [&](QByteArray m) { messages.add(m); });
    QObject::connect(&engine, &t_vyk::newOutEphBytes, [&](int n) { outEphBytes.add(n); });
    engine.start();
    ASSERT_TRUE(server.waitForConnections(1, vyktest::kWaitMs));

    const std::string stream =
        c.header + damaged(c.record, c.lines) + c.record.text() + c.next.text();
    for (size_t at = 0; at < stream.size(); at += 16 * 1024)
      ASSERT_TRUE(server.send(stream.substr(at, 16 * 1024)));
    const std::string intact = frameOf(c.record), next = frameOf(c.next);
    const std::string expected = intact + next;
    EXPECT_TRUE(vyktest::pumpUntil([&] { return caster.payload(0).size() >= expected.size(); },
                                   vyktest::kWaitMs));
    const std::string name = c.record.system() == 'R' ? r01Name : gpsName;
    const QByteArray dropped =
        QByteArray::fromStdString("Ephemeris " + name + " dropped: " + c.reason);
    EXPECT_TRUE(messages.waitFor(dropped, 1, vyktest::kWaitMs));
    vyktest::pump(100);  // anything more would show now

    EXPECT_TRUE(caster.payload(0) == expected) << "the caster got other frames";
    EXPECT_EQ(outEphBytes.size(), 2u);
    EXPECT_EQ(messages.count(dropped), 1);
    int drops = 0;
    for (const QByteArray& m : messages.all()) drops += m.contains(" dropped: ");
    EXPECT_EQ(drops, 1);
    // The next record is current, the intact copy previous: the damaged one was never kept.
    EXPECT_TRUE(t_vykInspector::frames(engine, QString::fromStdString(c.record.prn)) ==
                (std::vector<std::string>{next, intact}))
        << "the table holds other ephemerides";
  }
}

}  // namespace
