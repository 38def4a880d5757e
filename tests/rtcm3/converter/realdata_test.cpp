// The converter against RTKLIB's convbin on real captures, epoch by epoch, satellite by
// satellite, and navigation record by record.
//
// Differences that come from convbin's own conventions, not from decoding, are allowed
// where noted:
// - Carrier phase: convbin keeps the phase continuous when the 20-bit phaserange - pseudorange
//   field wraps, by adding multiples of 1500 cycles; the converter uses the field as sent.
//   Phases are therefore compared modulo 1500 cycles.
// - GLONASS epochs: the converter places them on GPS time with the leap-second table of the
//   time module. Should that table lack a leap second of a capture's date, GLONASS epochs come
//   out early by the missing seconds and form epochs of their own; the comparison moves them
//   back, and the GLONASS data of the last epoch then stay pending (no later message publishes
//   them).
// - GLONASS only appears in convbin's output once it knows the satellite's frequency channel;
//   the converter prints GLONASS satellites from their first message. Extra GLONASS entries are
//   allowed, extra GPS or SBAS entries are not.
// - Loss-of-lock and signal-strength flags follow different rules and are not compared.
// - Navigation: convbin writes the first message of each ephemeris, the converter every
//   message, so repeats (which differ only in the GLONASS frame time) are compared with it;
//   the accuracy in metres is convbin's nominal value of the index while the
//   converter rounds 2^(1 + N/2) up to a tenth of a metre (2.9 for 2.8, 11.4 for 11.3); the
//   transmission time and fit interval are not in message 1019 (the converter writes 0); the
//   GLONASS message frame time is in seconds of the UTC week in convbin, of the UTC day here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "converter_support.h"
#include "time/leapseconds.h"

namespace {

const std::string kData = std::string(VYK_TEST_DATA_DIR) + "/";

constexpr double kPhaseRollover = 1500.0;  // cycles

// Seconds since 1980-01-06 of a civil GPS time.
double GpsSeconds(int y, int m, int d, int hh, int mm, double ss) {
  static const int cumulative[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  long days = (y - 1980) * 365L + (y - 1977) / 4 + cumulative[m - 1] + d - 1 - 5;
  if (m > 2 && y % 4 == 0) ++days;
  return days * 86400.0 + hh * 3600 + mm * 60 + ss;
}

// Column of the converter's RINEX 3 table for a RINEX 3 observation code, or -1.
int OurColumn(char system, const std::string& code) {
  const char type = code[0], band = code[1], attribute = code[2];
  const int typeIndex = type == 'C' ? 0 : type == 'L' ? 1 : type == 'D' ? 2 : type == 'S' ? 3 : -1;
  if (typeIndex < 0 || (band != '1' && band != '2')) return -1;
  // C1 L1C D1C S1C P1 L1P D1P S1P P2 L2P D2P S2P C2 L2C D2C S2C
  if (band == '1') return (attribute == 'C' ? 0 : 4) + typeIndex;
  const bool coarse = system == 'R' ? attribute == 'C' : attribute == 'X';
  return (coarse ? 12 : 8) + typeIndex;
}

struct SatKey {
  long long ms;  // GPS time, ms since 1980-01-06
  std::string sat;
  bool operator<(const SatKey& o) const { return ms != o.ms ? ms < o.ms : sat < o.sat; }
};
using Observations = std::map<SatKey, std::map<int, double>>;  // column -> value

bool ParseEpochLine(const std::string& line, double* t) {
  int y, m, d, hh, mm;
  double ss;
  if (std::sscanf(line.c_str(), "> %d %d %d %d %d %lf", &y, &m, &d, &hh, &mm, &ss) != 6)
    return false;
  *t = GpsSeconds(y, m, d, hh, mm, ss);
  return true;
}

bool Field(const std::string& line, size_t start, double* value) {
  if (line.size() <= start) return false;
  const std::string f = line.substr(start, 14);
  if (f.find_first_not_of(' ') == std::string::npos) return false;
  *value = std::stod(f);
  return true;
}

// The converter's RINEX 3 records; GLONASS times moved by gloShift seconds.
Observations ParseOurs(const std::string& text, double gloShift) {
  Observations out;
  std::istringstream in(text);
  double t = 0;
  for (std::string line; std::getline(in, line);) {
    if (line[0] == '>') {
      EXPECT_TRUE(ParseEpochLine(line, &t)) << line;
      continue;
    }
    if (line.size() < 3 || line.find("COMMENT") != std::string::npos) continue;
    const std::string sat = line.substr(0, 3);
    const double time = sat[0] == 'R' ? t + gloShift : t;
    auto& values = out[{std::llround(time * 1000), sat}];
    for (int k = 0; k < 16; ++k) {
      double v;
      if (Field(line, 3 + 16 * k, &v)) values[k] = v;
    }
  }
  return out;
}

Observations ParseConvbin(const std::string& text) {
  Observations out;
  std::map<char, std::vector<int>> columns;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && line.find("END OF HEADER") == std::string::npos) {
    if (line.find("SYS / # / OBS TYPES") == std::string::npos) continue;
    const char system = line[0];
    const int n = std::stoi(line.substr(3, 3));
    for (int i = 0; i < n && i < 13; ++i)
      columns[system].push_back(OurColumn(system, line.substr(7 + 4 * i, 3)));
  }
  double t = 0;
  while (std::getline(in, line)) {
    if (line[0] == '>') {
      EXPECT_TRUE(ParseEpochLine(line, &t)) << line;
      continue;
    }
    const std::string sat = line.substr(0, 3);
    const std::vector<int>& cols = columns[sat[0]];
    auto& values = out[{std::llround(t * 1000), sat}];
    for (size_t k = 0; k < cols.size(); ++k) {
      double v;
      if (cols[k] >= 0 && Field(line, 3 + 16 * k, &v)) values[cols[k]] = v;
    }
  }
  return out;
}

// One navigation record: "G05 2009 12 19 00 00 00" and its numbers.
using NavRecords = std::multimap<std::string, std::vector<double>>;

NavRecords ParseNav(const std::string& text) {
  NavRecords out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && line.find("END OF HEADER") == std::string::npos) {
  }
  auto fields = [](std::string l, size_t from, std::vector<double>* v) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    if (from == 0) from = l.size() % 19;
    for (size_t p = from; p + 19 <= l.size(); p += 19) {
      std::string f = l.substr(p, 19);
      for (char& c : f)
        if (c == 'D') c = 'E';
      v->push_back(std::stod(f));
    }
  };
  while (std::getline(in, line)) {
    if (line.size() < 23) continue;
    const std::string key = line.substr(0, 23);
    const char system = key[0];
    const int lines = system == 'R' || system == 'S' ? 4 : 8;
    std::vector<double> v;
    fields(line, 23, &v);
    for (int i = 1; i < lines && std::getline(in, line); ++i) fields(line, 0, &v);
    if (system == 'G' || system == 'R') out.emplace(key, v);
  }
  return out;
}

bool HaveConvbin() {
  return std::system("command -v convbin > /dev/null 2>&1") == 0;
}

struct Capture {
  const char* file;
  int week, second;         // stream time given to the converter
  const char* convbinTime;  // the same time for convbin's -tr
  double gpsUtc;            // true GPS - UTC of the capture
  int minEpochs;            // epochs expected in common
  int minNav;               // navigation records expected in common
};

class RealData : public ::testing::TestWithParam<Capture> {};

std::string Convert(const Capture& c, const std::string& navName, int rinex3 = 1) {
  ConverterState state;
  InitState(&state, c.week, c.second, rinex3);
  state.GpsNavName = navName.c_str();
  const std::string bytes = ReadFile(kData + c.file);
  const std::string out = Feed(&state, Bytes(bytes.begin(), bytes.end()));
  if (state.GpsNavFile) std::fclose(state.GpsNavFile);
  return out;
}

// glonassApart: GLONASS epochs dated apart from GPS ones (see above).
void CompareObservations(const Observations& ours, const Observations& theirs, int minEpochs,
                         bool glonassApart) {
  std::set<long long> epochs;
  int values = 0;
  const long long last = theirs.empty() ? 0 : theirs.rbegin()->first.ms;
  for (const auto& [key, conv] : theirs) {
    SCOPED_TRACE(key.sat + " at " + std::to_string(key.ms));
    const auto it = ours.find(key);
    if (glonassApart && key.sat[0] == 'R' && key.ms == last && it == ours.end()) continue;
    ASSERT_NE(it, ours.end());
    epochs.insert(key.ms);
    for (const auto& [column, expected] : conv) {
      const auto v = it->second.find(column);
      ASSERT_NE(v, it->second.end()) << "column " << column;
      const bool phase = column == 1 || column == 5 || column == 9 || column == 13;
      double difference = v->second - expected;
      if (phase) difference -= kPhaseRollover * std::round(difference / kPhaseRollover);
      EXPECT_NEAR(difference, 0.0, 0.0011) << "column " << column;
      ++values;
    }
  }
  for (const auto& [key, mine] : ours)
    if (!theirs.count(key) && !mine.empty()) {
      EXPECT_EQ(key.sat[0], 'R') << key.sat << " at " << key.ms << " missing in convbin";
    }
  EXPECT_GE(static_cast<int>(epochs.size()), minEpochs);
  EXPECT_GT(values, 0);
}

}  // namespace

namespace {

bool SameValue(double a, double b) {
  return std::fabs(a - b) <= 1e-11 * std::fabs(b) + 1e-30;
}

void CompareNavigation(const NavRecords& ours, const NavRecords& theirs, int minRecords) {
  int compared = 0;
  for (const auto& [key, conv] : theirs) {
    SCOPED_TRACE(key);
    const auto range = ours.equal_range(key);
    ASSERT_NE(range.first, range.second) << "record missing";
    for (auto it = range.first; it != range.second; ++it) {
      const std::vector<double>& mine = it->second;
      ASSERT_EQ(mine.size(), key[0] == 'G' ? 29u : 15u);
      ASSERT_GE(conv.size(), mine.size() - (key[0] == 'G' ? 1 : 0));
      for (size_t i = 0; i < mine.size(); ++i) {
        if (key[0] == 'G' && i == 23) {  // accuracy, m
          EXPECT_GE(mine[i], conv[i]);
          EXPECT_LE(mine[i] - conv[i], 0.1 + 1e-9);
        } else if (key[0] == 'G' && i >= 27) {
          EXPECT_EQ(mine[i], 0.0) << "not in the message";
        } else if (key[0] == 'R' && i == 2) {  // frame time: of the UTC day, of the UTC week
          // convbin keeps the first message of an ephemeris, the converter writes each repeat.
          if (it == range.first) {
            EXPECT_DOUBLE_EQ(mine[i], std::fmod(conv[i], 86400.0));
          }
        } else {
          EXPECT_TRUE(SameValue(mine[i], conv[i]))
              << "field " << i << ": " << mine[i] << " against " << conv[i];
        }
      }
    }
    ++compared;
  }
  for (const auto& [key, mine] : ours) EXPECT_TRUE(theirs.count(key)) << key << " not in convbin";
  EXPECT_GE(compared, minRecords);
}

}  // namespace

// The independent reading of testglo.rtcm3 kept with the data.
TEST(RealDataTestglo, MatchesStoredConvbinReading) {
  const std::string obs = kData + "derived/rtklib-convbin/testglo_rtklib.obs";
  const std::string nav = kData + "derived/rtklib-convbin/testglo_rtklib.nav";
  if (!FileExists(kData + "rtcm3/legacy/testglo.rtcm3") || !FileExists(obs) || !FileExists(nav))
    GTEST_SKIP() << "testglo capture or its convbin reading not found under " << kData;
  const Capture c{"rtcm3/legacy/testglo.rtcm3", 1562, 515000, "", 15, 186, 21};
  const std::string ourNav = TempDir() + "testglo.nav";
  const std::string text = Convert(c, ourNav);
  EXPECT_EQ(text.find("COMMENT"), std::string::npos) << "1004 and 1012 carry the ambiguity";
  CompareObservations(ParseOurs(text, 0.0), ParseConvbin(ReadFile(obs)), c.minEpochs, false);
  CompareNavigation(ParseNav(ReadFile(ourNav)), ParseNav(ReadFile(nav)), c.minNav);
}

TEST_P(RealData, MatchesConvbin) {
  const Capture& c = GetParam();
  if (!FileExists(kData + c.file)) GTEST_SKIP() << c.file << " not found under " << kData;
  if (!HaveConvbin()) GTEST_SKIP() << "RTKLIB's convbin not installed";
  const std::string dir = TempDir();
  const std::string command = std::string("convbin -r rtcm3 -tr \"") + c.convbinTime +
                              "\" -v 3.00 -os -o " + dir + "conv.obs -n " + dir + "conv.nav " +
                              kData + c.file + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string text = Convert(c, dir + "ours.nav");
  if (c.minEpochs > 0) {
    int y = 0, m = 0, d = 0;
    ASSERT_EQ(std::sscanf(c.convbinTime, "%d/%d/%d", &y, &m, &d), 3);
    const double missingLeap = c.gpsUtc - gnumleap(y, m, d);
    CompareObservations(ParseOurs(text, missingLeap), ParseConvbin(ReadFile(dir + "conv.obs")),
                        c.minEpochs, missingLeap != 0.0);
  } else {
    EXPECT_EQ(text, "");
  }
  if (c.minNav > 0)
    CompareNavigation(ParseNav(ReadFile(dir + "ours.nav")), ParseNav(ReadFile(dir + "conv.nav")),
                      c.minNav);
}

// Geo++ network streams from 2017/2018 (GPS week 2008 chosen for both tools), the ephemeris
// stream of 2018-08-03 and the ephemerides around the GPS week rollover of April 2019.
INSTANTIATE_TEST_SUITE_P(
    Captures, RealData,
    ::testing::Values(
        Capture{"rtcm3/legacy/swiftnav/geo++_ASH1.rtcm", 2008, 323000, "2018/07/04 17:45:00", 18,
                15, 0},
        Capture{"rtcm3/legacy/swiftnav/geo++_HEM.rtcm", 2008, 323000, "2018/07/04 17:45:00", 18, 15,
                0},
        Capture{"rtcm3/legacy/swiftnav/geo++_JAV.rtcm", 2008, 323000, "2018/07/04 17:45:00", 18, 15,
                0},
        Capture{"rtcm3/legacy/swiftnav/geo++_JPS.rtcm", 2008, 323000, "2018/07/04 17:45:00", 18, 15,
                0},
        Capture{"rtcm3/legacy/swiftnav/geo++_LEI.rtcm", 2008, 323000, "2018/07/04 17:45:00", 18, 15,
                0},
        Capture{"rtcm3/legacy/swiftnav/geo++_NAV.rtcm", 2008, 323000, "2018/07/04 17:45:00", 18, 15,
                0},
        Capture{"rtcm3/legacy/swiftnav/geo++_NOV.rtcm", 2008, 323000, "2018/07/04 17:45:00", 18, 15,
                0},
        Capture{"rtcm3/legacy/swiftnav/geo++_NVR.rtcm", 2008, 323000, "2018/07/04 17:45:00", 18, 15,
                0},
        Capture{"rtcm3/legacy/swiftnav/geo++_SEP1.rtcm", 2008, 323000, "2018/07/04 17:45:00", 18,
                15, 0},
        Capture{"rtcm3/legacy/swiftnav/geo++_SOK.rtcm", 2008, 323000, "2018/07/04 17:45:00", 18, 15,
                0},
        Capture{"rtcm3/legacy/swiftnav/geo++_TPS1.rtcm", 2008, 323000, "2018/07/04 17:45:00", 18,
                10, 0},
        Capture{"rtcm3/legacy/swiftnav/geo++_TRM.rtcm", 2008, 323000, "2018/07/04 17:45:00", 18, 15,
                0},
        // Without observations convbin dates a GLONASS ephemeris within the day before its
        // reference time: the end of the capture's day keeps it on that day.
        Capture{"rtcm3/legacy/swiftnav/eph.rtcm", 2012, 489600, "2018/08/04 00:00:00", 18, 0, 50},
        Capture{"rtcm3/legacy/swiftnav/wn-rollover2.rtcm", 2050, 216000, "2019/04/23 12:00:00", 18,
                0, 50}),
    [](const ::testing::TestParamInfo<Capture>& info) {
      std::string name = info.param.file;
      name = name.substr(name.rfind('/') + 1);
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

namespace {

// RINEX 2 records of the converter: per epoch the satellite codes (12 on the epoch line, the
// rest on continuation lines), then two lines of five fields per satellite.
Observations ParseOursRinex2(const std::string& text) {
  Observations out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    int yy, m, d, hh, mm, n;
    double ss;
    if (std::sscanf(line.c_str(), " %d %d %d %d %d %lf 0%d", &yy, &m, &d, &hh, &mm, &ss, &n) != 7) {
      ADD_FAILURE() << "not an epoch line: " << line;
      return out;
    }
    const double t = GpsSeconds(2000 + yy, m, d, hh, mm, ss);
    std::string codes = line.substr(32);
    while (static_cast<int>(codes.size()) < 3 * n && std::getline(in, line))
      codes += line.substr(32);
    for (int i = 0; i < n; ++i) {
      std::string fields, part;
      for (int l = 0; l < 2 && std::getline(in, part); ++l) {
        part.resize(80, ' ');
        fields += part;
      }
      auto& values = out[{std::llround(t * 1000), codes.substr(3 * i, 3)}];
      for (int k = 0; k < 10; ++k) {
        double v;
        if (Field(fields, 16 * k, &v)) values[k] = v;
      }
    }
  }
  return out;
}

}  // namespace

// RINEX 2 and RINEX 3 output of the same capture carry the same values: each RINEX 2 column is
// its primary RINEX 3 column, or the fallback when the primary is empty.
TEST(RealDataTestglo, Rinex2MatchesRinex3) {
  if (!FileExists(kData + "rtcm3/legacy/testglo.rtcm3"))
    GTEST_SKIP() << "testglo capture not found under " << kData;
  const Capture c{"rtcm3/legacy/testglo.rtcm3", 1562, 515000, "", 15, 186, 21};
  const std::string dir = TempDir();
  const Observations r3 = ParseOurs(Convert(c, dir + "3.nav", 1), 0.0);
  const Observations r2 = ParseOursRinex2(Convert(c, dir + "2.nav", 0));
  ASSERT_EQ(r2.size(), r3.size());
  // C1 C2 P1 P2 L1 L2 D1 D2 S1 S2 in the RINEX 3 table's columns: primary, fallback.
  const int primary[10] = {0, 12, 4, 8, 1, 13, 2, 14, 3, 15};
  const int fallback[10] = {-1, -1, -1, -1, 5, 9, 6, 10, 7, 11};
  for (const auto& [key, v3] : r3) {
    SCOPED_TRACE(key.sat + " at " + std::to_string(key.ms));
    const auto it = r2.find(key);
    ASSERT_NE(it, r2.end());
    for (int k = 0; k < 10; ++k) {
      auto value = v3.find(primary[k]);
      if (value == v3.end() && fallback[k] >= 0) value = v3.find(fallback[k]);
      const auto v2 = it->second.find(k);
      ASSERT_EQ(v2 != it->second.end(), value != v3.end()) << "column " << k;
      if (value != v3.end()) {
        EXPECT_EQ(v2->second, value->second) << "column " << k;
      }
    }
  }
}

namespace {

// Station position (m) and antenna type from convbin's observation header.
void HeaderStation(const std::string& rinex, double xyz[3], std::string* antenna) {
  std::istringstream in(rinex);
  for (std::string line;
       std::getline(in, line) && line.find("END OF HEADER") == std::string::npos;) {
    if (line.find("APPROX POSITION XYZ") != std::string::npos)
      std::sscanf(line.c_str(), "%lf %lf %lf", &xyz[0], &xyz[1], &xyz[2]);
    if (line.find("ANT # / TYPE") != std::string::npos) {
      *antenna = line.substr(20, 20);
      while (!antenna->empty() && antenna->back() == ' ') antenna->pop_back();
    }
  }
}

void ExpectStation(const std::string& capture, const std::string& convbinObs, int week,
                   int second) {
  ConverterState state;
  InitState(&state, week, second, 1);
  const std::string bytes = ReadFile(kData + capture);
  Feed(&state, Bytes(bytes.begin(), bytes.end()));
  double xyz[3] = {0, 0, 0};
  std::string antenna;
  HeaderStation(ReadFile(convbinObs), xyz, &antenna);
  EXPECT_NEAR(state.StationX * 1e-4, xyz[0], 0.00005);
  EXPECT_NEAR(state.StationY * 1e-4, xyz[1], 0.00005);
  EXPECT_NEAR(state.StationZ * 1e-4, xyz[2], 0.00005);
  EXPECT_EQ(std::string(state.AntennaDescriptor), antenna);
}

}  // namespace

TEST(RealDataStation, TestgloPosition) {
  const std::string obs = kData + "derived/rtklib-convbin/testglo_rtklib.obs";
  if (!FileExists(kData + "rtcm3/legacy/testglo.rtcm3") || !FileExists(obs))
    GTEST_SKIP() << "testglo capture or its convbin reading not found under " << kData;
  ExpectStation("rtcm3/legacy/testglo.rtcm3", obs, 1562, 515000);  // no antenna message
}

TEST(RealDataStation, GeoppPositionAndAntenna) {
  const std::string file = "rtcm3/legacy/swiftnav/geo++_ASH1.rtcm";
  if (!FileExists(kData + file)) GTEST_SKIP() << file << " not found under " << kData;
  if (!HaveConvbin()) GTEST_SKIP() << "RTKLIB's convbin not installed";
  const std::string obs = TempDir() + "conv.obs";
  const std::string command = "convbin -r rtcm3 -tr \"2018/07/04 17:45:00\" -v 3.00 -o " + obs +
                              " " + kData + file + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ExpectStation(file, obs, 2008, 323000);
}
