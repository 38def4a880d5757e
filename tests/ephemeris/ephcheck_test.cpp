// Plausibility of navigation record values: every GPS and GLONASS record of the real files
// passes, records read out of step and single broken values fail.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/ephemeris/ephtestutil.h"
#include "tests/support/navfile.h"

namespace {

// The macro must expand to a string literal or something a string can be built from. Every
// directory the tests read is joined below it with a slash.
const std::string kDataDir = VYK_TEST_DATA_DIR;

// Latin-1 turns each byte into exactly one character, so the columns of a fixed-width line stay
// where they are whatever bytes it holds.
QStringList toList(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& l : lines) list << QString::fromLatin1(l.c_str());
  return list;
}

// The first letter of the first line picks the reader: R goes to GLONASS, any other letter to GPS.
// The list must hold at least one line. What read() returns is not looked at, so the verdict comes
// from plausible() alone.
bool plausible(const std::vector<std::string>& lines) {
  if (lines[0][0] == 'R') {
    t_ephGlo eph;
    eph.read(toList(lines));
    return eph.plausible();
  }
  t_ephGPS eph;
  eph.read(toList(lines));
  return eph.plausible();
}

// The navigation files of the test data, RINEX 3 layout and RINEX 2 layout apart.
std::vector<std::string> filesIn(const std::string& dir, const QStringList& patterns) {
  std::vector<std::string> out;
  const QString path = QString::fromStdString(kDataDir + "/" + dir);
  // entryList() gives bare file names, sorted, so the directory is put back in front. A directory
  // that does not exist gives an empty list and no error, which lets the test over all files skip
  // itself when no data is there.
  for (const QString& name : QDir(path).entryList(patterns, QDir::Files, QDir::Name)) {
    out.push_back((path + "/" + name).toStdString());
  }
  return out;
}

// Both readers below put the PRN into the first member and start the first line with the system
// letter, since plausible() and the counts per system go by that letter.
struct Record {
  std::string where;
  std::vector<std::string> lines;  // RINEX 3 layout, the lines the server reads
};

// GPS and GLONASS records of a RINEX 3 file.
std::vector<Record> rinex3Records(const std::string& path) {
  std::vector<Record> out;
  const vyktest::NavFile file = vyktest::readNavFile(path);
  for (const vyktest::NavFileRecord& r : file.records) {
    // Two kinds of record are passed over: those for which usedLines() gives 0, and those cut
    // short. The length test also keeps the iterator range of the next statement inside the
    // vector.
    if (!r.usedLines() || r.lines.size() < r.usedLines()) continue;
    out.push_back({r.prn, {r.lines.begin(), r.lines.begin() + r.usedLines()}});
  }
  return out;
}

// Records of a RINEX 2 file (GPS "N" or GLONASS "G" navigation data: 8 or 4 lines, the PRN in
// columns 1 and 2, a two-digit year) in RINEX 3 layout: the system letter and the zero-padded
// number take the PRN's place; the values are the same, in the same order.
std::vector<Record> rinex2Records(const std::string& path) {
  std::vector<Record> out;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  char system = 0;
  bool inHeader = true;
  std::vector<std::string> body;
  while (std::getline(in, line)) {
    // getline() drops the line end, and it is put back so that these lines end like the example
    // records further down. A last line without one gets it too.
    line += '\n';
    if (inHeader) {
      // Column 21 holds the file type. G means GLONASS navigation data there, although G is the
      // GPS letter in a PRN, so it maps to R. Any other type is taken as GPS.
      if (line.compare(60, 20, "RINEX VERSION / TYPE") == 0) system = line[20] == 'G' ? 'R' : 'G';
      inHeader = line.size() < 73 || line.compare(60, 13, "END OF HEADER") != 0;
      // The line that ends the header comes through here as well, so the body starts with the line
      // after it.
      continue;
    }
    body.push_back(line);
  }
  const size_t n = system == 'R' ? 4 : 8;
  // The body is cut into blocks of n lines by count alone. Lines left over at the end are dropped:
  // 18 GPS lines give records at 0 and 8, and the last two lines are not used.
  for (size_t at = 0; at + n <= body.size(); at += n) {
    std::vector<std::string> lines(body.begin() + static_cast<long>(at),
                                   body.begin() + static_cast<long>(at + n));
    char prn[8];
    // stoi() skips a leading blank, so " 7" in a GPS file becomes "G07". It throws when the two
    // columns hold no number.
    std::snprintf(prn, sizeof prn, "%c%02d", system, std::stoi(lines[0].substr(0, 2)));
    // Three characters replace two, so the rest of the first line moves right by one column. The
    // other lines go through as they were read.
    lines[0] = prn + lines[0].substr(2);
    out.push_back({prn, lines});
  }
  return out;
}

// Every GPS and GLONASS record of every navigation file of the test data passes.
TEST(EphCheck, EveryRealRecordPasses) {
  std::vector<std::pair<std::string, std::vector<Record>>> files;
  for (const std::string& f : filesIn("nav/rinex3", {"*"})) files.push_back({f, rinex3Records(f)});
  for (const std::string& f : filesIn("derived/rtklib-convbin", {"*.nav", "*.rnx"}))
    files.push_back({f, rinex3Records(f)});
  for (const std::string& f : filesIn("nav/rinex2", {"*"})) files.push_back({f, rinex2Records(f)});
  // Without data the test is skipped; otherwise the minimum counts at the end would fail it.
  if (files.empty()) GTEST_SKIP() << "no navigation files in " << kDataDir;
  size_t gps = 0, glonass = 0;
  for (const auto& [name, records] : files) {
    SCOPED_TRACE(name);
    // A file that yields no records would otherwise pass unnoticed, because the loop below would
    // have nothing to check.
    EXPECT_FALSE(records.empty());
    for (const Record& r : records) {
      EXPECT_TRUE(plausible(r.lines)) << r.lines[0];
      // The conditional yields the counter itself, not a copy, so the increment reaches the right
      // one.
      ++(r.lines[0][0] == 'R' ? glonass : gps);
    }
  }
  // These are lower bounds, so added files do no harm, while a reader that starts losing records
  // or files is noticed.
  EXPECT_GE(files.size(), 22u);
  EXPECT_GE(gps, 2862u);
  EXPECT_GE(glonass, 3000u);
  RecordProperty("gps", static_cast<int>(gps));
  RecordProperty("glonass", static_cast<int>(glonass));
}

// R01 of the RINEX 3.05 file ESBC00DNK (2020-06-24 23:15) and G01 of the format's example.
const std::vector<std::string> kR01 = {
    "R01 2020 06 24 23 15 00 6.355904042721e-05 0.000000000000e+00 3.420000000000e+05\n",
    "     1.090894238281e+04 1.407806396484e+00-1.862645149231e-09 0.000000000000e+00\n",
    "    -2.885726074219e+03 2.795855522156e+00-0.000000000000e+00 1.000000000000e+00\n",
    "     2.288353955078e+04-3.169984817505e-01-2.793967723846e-09 0.000000000000e+00\n",
    "                         .999999999999e+09 1.500000000000e+01                   \n"};
// Binding a reference does not read the vector, so it does not matter whether its lines are
// already filled in at that moment.
const std::vector<std::string>& kG01 = kExampleG01Lines;

// The line numbers (1-based) of a record, in a new order.
std::vector<std::string> pick(const std::vector<std::string>& record, std::vector<int> numbers) {
  std::vector<std::string> out;
  // Numbers may repeat or be left out. Zero has to be tested first, because n - 1 would turn into
  // a huge index.
  for (int n : numbers)
    out.push_back(n ? record[static_cast<size_t>(n - 1)] : std::string(80, ' ') + "\n");
  return out;
}

// The records read out of step that a framing by line form cannot tell (0 is an all-blank line).
TEST(EphCheck, RecordsOutOfStepFail) {
  // The records in their right order have to pass first. If they did not, the cases below would
  // fail for some other reason and prove nothing, so the test stops here.
  ASSERT_TRUE(plausible(pick(kR01, {1, 2, 3, 4})));
  ASSERT_TRUE(plausible(pick(kG01, {1, 2, 3, 4, 5, 6, 7, 8})));
  const struct {
    const char* name;
    const std::vector<std::string>& record;
    std::vector<int> lines;
  } cases[] = {
      {"3.05 GLONASS, line 2 missing", kR01, {1, 3, 4, 5}},
      {"3.05 GLONASS, line 3 missing", kR01, {1, 2, 4, 5}},
      {"3.05 GLONASS, line 4 missing", kR01, {1, 2, 3, 5}},
      {"GLONASS, line 2 twice", kR01, {1, 2, 2, 3}},
      {"GLONASS, line 3 twice", kR01, {1, 2, 3, 3}},
      {"GLONASS, blank line after line 2", kR01, {1, 2, 0, 3}},
      {"GPS, line 2 twice", kG01, {1, 2, 2, 3, 4, 5, 6, 7}},
      {"GPS, line 3 twice", kG01, {1, 2, 3, 3, 4, 5, 6, 7}},
      {"GPS, line 4 twice", kG01, {1, 2, 3, 4, 4, 5, 6, 7}},
      {"GPS, line 5 twice", kG01, {1, 2, 3, 4, 5, 5, 6, 7}},
      {"GPS, line 6 twice", kG01, {1, 2, 3, 4, 5, 6, 6, 7}},
      {"GPS, blank line after line 3", kG01, {1, 2, 3, 0, 4, 5, 6, 7}},
      {"GPS, blank line after line 6", kG01, {1, 2, 3, 4, 5, 6, 0, 7}},
  };
  for (const auto& c : cases) EXPECT_FALSE(plausible(pick(c.record, c.lines))) << c.name;
}

// One value changed at a time, in a copy of a real record: each limit holds on its own.
TEST(EphCheck, SingleValuesOutOfRange) {
  // Exactly one of the two functions is set in each case, and the one that is set decides which
  // record is loaded.
  struct Case {
    const char* name;
    std::function<void(GpsEph&)> gps;
    std::function<void(GloEph&)> glonass;
    bool passes;
  };
  // The flag defaults to false, so an entry without a third argument is one that must be refused.
  // The null pointer leaves the GLONASS function empty, which the loop at the end tests for.
  auto g = [](const char* name, std::function<void(GpsEph&)> f, bool passes = false) {
    return Case{name, std::move(f), nullptr, passes};
  };
  auto r = [](const char* name, std::function<void(GloEph&)> f, bool passes = false) {
    return Case{name, nullptr, std::move(f), passes};
  };
  const double nan = std::nan("");
  // Many limits are tried from both sides. TOE 604800 is a multiple of 16, so only the end of the
  // week can refuse it. The M0 of 12 digits exceeds pi by about 2e-13 through rounding alone and
  // must pass. Channel 254 read as a signed byte is -2, which is allowed, while 248 is -8, which
  // is not.
  const Case cases[] = {
      g("sqrtA below GPS orbits", [](GpsEph& e) { e.sqrtA = 4899; }),
      g("sqrtA above GPS orbits", [](GpsEph& e) { e.sqrtA = 5401; }),
      g("negative eccentricity", [](GpsEph& e) { e.e = -1e-3; }),
      g("eccentricity 0.06", [](GpsEph& e) { e.e = 0.06; }),
      g(
          "eccentricity 0.05", [](GpsEph& e) { e.e = 0.05; }, true),
      g("inclination 44 degrees", [](GpsEph& e) { e.i0 = 44 * M_PI / 180; }),
      g("inclination 66 degrees", [](GpsEph& e) { e.i0 = 66 * M_PI / 180; }),
      g("M0 beyond pi", [](GpsEph& e) { e.M0 = 3.1416; }),
      g(
          "M0 of 12 digits at pi", [](GpsEph& e) { e.M0 = -3.14159265359; }, true),
      g("OMEGA0 beyond pi", [](GpsEph& e) { e.OMEGA0 = -4; }),
      g("omega beyond pi", [](GpsEph& e) { e.omega = 4; }),
      g("TOE not a multiple of 16 s", [](GpsEph& e) { e.TOE = 8; }),
      g("TOE at the end of the week", [](GpsEph& e) { e.TOE = 604800; }),
      g("TOE negative", [](GpsEph& e) { e.TOE = -16; }),
      g(
          "TOE week next to the epoch's", [](GpsEph& e) { e.toeWeek = e.gpsWeek + 1; }, true),
      g(
          "TOE week modulo 1024", [](GpsEph& e) { e.toeWeek = e.gpsWeek - 1024; }, true),
      g("TOE week two off", [](GpsEph& e) { e.toeWeek = e.gpsWeek - 2; }),
      g("TOE week not whole", [](GpsEph& e) { e.toeWeek += 0.5; }),
      g("IDOT beyond its field", [](GpsEph& e) { e.IDOT = 3e-9; }),
      g(
          "IDOT at its field's end", [](GpsEph& e) { e.IDOT = 2.9e-9; }, true),
      g("OMEGADOT beyond its field", [](GpsEph& e) { e.OMEGADOT = -3.1e-6; }),
      g("deltaN beyond its field", [](GpsEph& e) { e.deltaN = 1.2e-8; }),
      g("Cis beyond its field", [](GpsEph& e) { e.Cis = 6.2e-5; }),
      g("Crc beyond its field", [](GpsEph& e) { e.Crc = 1024; }),
      g(
          "Crs at its field's end", [](GpsEph& e) { e.Crs = -1024; }, true),
      g("af0 beyond its field", [](GpsEph& e) { e.af0 = 9.8e-4; }),
      g("af1 beyond its field", [](GpsEph& e) { e.af1 = 3.8e-9; }),
      g("af2 beyond its field", [](GpsEph& e) { e.af2 = 3.6e-15; }),
      g("TGD beyond its field", [](GpsEph& e) { e.TGD = 6e-8; }),
      g("IODE 256", [](GpsEph& e) { e.IODE = 256; }),
      g("IODE not whole", [](GpsEph& e) { e.IODE = 56.5; }),
      g("IODC 1024", [](GpsEph& e) { e.IODC = 1024; }),
      g("IODC of another upload", [](GpsEph& e) { e.IODC = e.IODE + 1; }),
      g(
          "IODC 256 above IODE", [](GpsEph& e) { e.IODC = e.IODE + 256; }, true),
      g("health 64", [](GpsEph& e) { e.health = 64; }),
      g(
          "health 63", [](GpsEph& e) { e.health = 63; }, true),
      g("codes on L2 4", [](GpsEph& e) { e.codesOnL2 = 4; }),
      g("L2 P flag 2", [](GpsEph& e) { e.L2PDataFlag = 2; }),
      g("URA negative", [](GpsEph& e) { e.URA = -1; }),
      g("URA above use at own risk", [](GpsEph& e) { e.URA = 8193; }),
      g(
          "URA use at own risk", [](GpsEph& e) { e.URA = 8192; }, true),
      g("transmission time not a number", [nan](GpsEph& e) { e.transmissionTime = nan; }),
      g(
          "transmission time unknown", [](GpsEph& e) { e.transmissionTime = 9.999e8; }, true),
      g("Cuc infinite", [](GpsEph& e) { e.Cuc = INFINITY; }),
      r("radius below GLONASS orbits", [](GloEph& e) { e.xPos *= 0.9; }),
      r("radius above GLONASS orbits", [](GloEph& e) { e.zPos *= 1.1; }),
      r("speed 3 % above a circular orbit's",
        [](GloEph& e) { e.xVel *= 1.03, e.yVel *= 1.03, e.zVel *= 1.03; }),
      r("radial speed 0.2 km/s",
        [](GloEph& e) {
          // The push goes along the unit vector from the Earth's centre. The velocity of this
          // record is almost at right angles to it, so the total speed only rises from about 3.146
          // to 3.153 km/s, or 0.2 %. That is far less than in the case above, so this one aims at
          // the radial part.
          const double rr = std::sqrt(e.xPos * e.xPos + e.yPos * e.yPos + e.zPos * e.zPos);
          e.xVel += 0.2 * e.xPos / rr, e.yVel += 0.2 * e.yPos / rr, e.zVel += 0.2 * e.zPos / rr;
        }),
      r("orbit retrograde (x and y swapped)",
        [](GloEph& e) { std::swap(e.xPos, e.yPos), std::swap(e.xVel, e.yVel); }),
      r("acceleration beyond its field", [](GloEph& e) { e.yAcc = 1.5e-8; }),
      r("position not a number", [nan](GloEph& e) { e.yPos = nan; }),
      r("channel -8", [](GloEph& e) { e.frequencyNumber = -8; }),
      r("channel 25", [](GloEph& e) { e.frequencyNumber = 25; }),
      r(
          "channel -7", [](GloEph& e) { e.frequencyNumber = -7; }, true),
      r(
          "channel -2 as a byte", [](GloEph& e) { e.frequencyNumber = 254; }, true),
      r("channel 248", [](GloEph& e) { e.frequencyNumber = 248; }),
      r("channel not whole", [](GloEph& e) { e.frequencyNumber = 1.5; }),
      r("health 16", [](GloEph& e) { e.health = 16; }),
      r("health not whole", [](GloEph& e) { e.health = 0.5; }),
      r("age 32", [](GloEph& e) { e.age = 32; }),
      r(
          "age 31", [](GloEph& e) { e.age = 31; }, true),
      r("tauN beyond its field", [](GloEph& e) { e.tauN = 2e-3; }),
      r("gammaN beyond its field", [](GloEph& e) { e.gammaN = 1e-9; }),
      r("frame time beyond a week", [](GloEph& e) { e.tk = 604830; }),
  };
  for (const Case& c : cases) {
    if (c.gps) {
      GpsEph eph;
      // The record is read afresh for each case and changed only afterwards, so no change carries
      // over to the next case and read() cannot overwrite it.
      eph.read(toList(kG01));
      c.gps(eph);
      EXPECT_EQ(eph.plausible(), c.passes) << c.name;
    } else {
      GloEph eph;
      eph.read(toList(kR01));
      c.glonass(eph);
      EXPECT_EQ(eph.plausible(), c.passes) << c.name;
    }
  }
}

}  // namespace
