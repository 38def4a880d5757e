// Framing of the ephemeris input: which line starts, continues or is no part of a record, real
// files sent whole (header included), lines out of step, junk floods and the byte count.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "ephemeris/ephframer.h"
#include "tests/ephemeris/ephtestutil.h"
#include "tests/support/navfile.h"

using Kind = t_ephFramer::LineKind;

namespace {

const std::string kDataDir = VYK_TEST_DATA_DIR;

const std::vector<std::string>& kG01 = kExampleG01Lines;
const std::vector<std::string>& kR01 = kExampleR01Lines;
const std::string kGlonassFifth = "     .999999999999E+09 1.500000000000E+01\n";
const std::string kHeaderLine =
    "    18                                                      LEAP SECONDS        \n";
const std::string kVersion305 =
    "     3.05           NAVIGATION DATA     MIXED               RINEX VERSION / TYPE\n";
const std::string kVersion304 =
    "     3.04           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n";
const std::string kBlank = std::string(80, ' ') + "\n";

int len(const std::string& s) {
  return static_cast<int>(s.size());
}

// The lines keep their newlines, so the size of the result is also the byte count a framer should
// report for them.
std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l;
  return s;
}

// Works on a copy, as the record is passed by value. prn must have three characters: then the line
// keeps its length and the byte counts of the original record still hold for the renamed one.
std::vector<std::string> renamed(std::vector<std::string> record, const std::string& prn) {
  record[0].replace(0, 3, prn);
  return record;
}

// The RTCM 3 frame of an ephemeris: equal frames mean equal values.
std::string frameOf(t_eph& eph) {
  // Must hold the longest frame. A GPS ephemeris takes 67 bytes (61 of message, 3 before and 3 of
  // checksum after it), a GLONASS one 51.
  unsigned char buffer[72];
  const int n = eph.RTCM3(buffer);
  // The length is given explicitly because a frame can contain zero bytes, at which a plain C
  // string would end.
  return std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
}

// The ephemeris read from lines the way the server reads a record.
std::string frameOfLines(const std::vector<std::string>& lines) {
  std::unique_ptr<t_eph> eph;
  if (lines[0][0] == 'R') {
    eph.reset(new t_ephGlo);
  } else {
    eph.reset(new t_ephGPS);
  }
  QStringList list;
  for (const std::string& l : lines) list << QString::fromLatin1(l.c_str());
  eph->read(list);
  return frameOf(*eph);
}

// What one completed record gave: the satellite, the encoded values and the byte count that
// addLine reported with it.
struct Emitted {
  QString prn;
  std::string frame;
  int nBytes;
};

// Feeds the text line by line; collects the log texts of dropped records when asked.
std::vector<Emitted> feed(t_ephFramer& framer, const std::string& text,
                          std::vector<QByteArray>* drops = nullptr) {
  std::vector<Emitted> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    int nBytes = -1;
    QByteArray dropped = "stale";
    std::unique_ptr<t_eph> eph(framer.addLine(
        QByteArray(text.data() + at, static_cast<qsizetype>(end - at)), &nBytes, &dropped));
    if (eph) out.push_back({eph->prn(), frameOf(*eph), nBytes});
    if (drops && !dropped.isEmpty()) drops->push_back(dropped);
    at = end;
  }
  return out;
}

// Starts with a fresh framer, so nothing is carried over from another stream.
std::vector<Emitted> feed(const std::string& text) {
  t_ephFramer framer;
  return feed(framer, text);
}

TEST(EphFramerLine, Kinds) {
  // The satellite number takes exactly two columns, the first of which may be blank, and a blank
  // or the end of the line must follow. "G 5" is therefore a first line, while "G5 2006" and
  // "G051" are not. The highest numbers are 32 for G and 24 for R. The label is looked at before
  // the satellite: "G05 was set unhealthy" with COMMENT in its label columns is a header line, and
  // "GPSA" is a header line with its label but a stray one without it.
  const struct {
    const char* line;
    Kind kind;
  } cases[] = {
      {"G05 2018 07 28 22 00 00 4.452886059880E-05-1.136868377216E-11 0.000000000000E+00\n",
       Kind::GpsFirst},
      {"G 5 2014 10 31 22 00 00-0.323241576552D-03\n", Kind::GpsFirst},
      {"G01 2006\n", Kind::GpsFirst},
      {"G32 2006\r\n", Kind::GpsFirst},
      {"G07\n", Kind::GpsFirst},
      {"G07", Kind::GpsFirst},
      {"R01 2006\n", Kind::GlonassFirst},
      {"R24 2006\n", Kind::GlonassFirst},
      {"R 7 2006\n", Kind::GlonassFirst},
      {"E11 2020\n", Kind::OtherFirst},
      {"S20 2020\n", Kind::OtherFirst},
      {"C05 2020\n", Kind::OtherFirst},
      {"J01 2020\n", Kind::OtherFirst},
      {"I02 2020\n", Kind::OtherFirst},
      // no satellite of this server
      {"G33 2006\n", Kind::Stray},
      {"G00 2006\n", Kind::Stray},
      {"G65 2006\n", Kind::Stray},
      {"G99 2006\n", Kind::Stray},
      {"R25 2006\n", Kind::Stray},
      {"R00 2006\n", Kind::Stray},
      {"G5 2006\n", Kind::Stray},
      {"G051 2006\n", Kind::Stray},
      {"G0x 2006\n", Kind::Stray},
      {"G  2006\n", Kind::Stray},
      {"g05 2006\n", Kind::Stray},
      {"r07 2006\n", Kind::Stray},
      {"xRx 2006\n", Kind::Stray},
      {"X05 2006\n", Kind::Stray},
      {"05 2006\n", Kind::Stray},
      {"GPSA   4.6566E-09  1.4901E-08\n", Kind::Stray},
      {"\n", Kind::Stray},
      {"\r\n", Kind::Stray},
      {"", Kind::Stray},
      {"\tG05 2006\n", Kind::Stray},
      // continuation lines begin with a blank
      {"     5.200000000000E+01-1.043750000000E+02 4.839487298357E-09-1.982387093694E+00\n",
       Kind::Continuation},
      {"   .5D+01\n", Kind::Continuation},
      {" \n", Kind::Continuation},
      // header and comment lines: a label in columns 61 to 80
      {"     3.03           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n",
       Kind::Header},
      {"GPSA   4.6566E-09  1.4901E-08 -5.9605E-08 -5.9605E-08       IONOSPHERIC CORR    \n",
       Kind::Header},
      {kHeaderLine.c_str(), Kind::Header},
      {"G05 was set unhealthy                                       COMMENT\n", Kind::Header},
      {"                                                            END OF HEADER       \n",
       Kind::Header},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t_ephFramer::lineKind(QByteArray(c.line)), c.kind) << c.line;
  }
}

// Every RINEX 3 navigation file of the test data, sent whole: its GPS and GLONASS records come
// out in file order, each read from exactly its own lines; the header counts with the first.
TEST(EphFramerFile, RealFilesSentWhole) {
  const QStringList names =
      QDir(QString::fromStdString(kDataDir + "/nav/rinex3")).entryList(QDir::Files);
  // A missing directory also gives an empty list, so a checkout without the data skips the test
  // instead of failing it.
  if (names.isEmpty()) GTEST_SKIP() << "no files in " << kDataDir << "/nav/rinex3";
  int files = 0;
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const vyktest::NavFile file =
        vyktest::readNavFile(kDataDir + "/nav/rinex3/" + name.toStdString());
    std::vector<Emitted> expected;
    // Bytes passed over since the last record. The header comes before any record, so its whole
    // size is added to the first one expected.
    size_t pending = file.header.size();
    for (const vyktest::NavFileRecord& r : file.records) {
      // A record with no used lines is not expected to come out. Its size is not added to pending
      // either, because the bytes of other systems' records don't count.
      if (!r.usedLines()) continue;
      // Lines beyond the used ones, such as a fifth GLONASS line, are left out of both the
      // expected values and the expected byte count.
      std::vector<std::string> used(r.lines.begin(), r.lines.begin() + r.usedLines());
      // A file may pad the number with a blank, as in "G 1", while the ephemeris reports "G01".
      const QString prn = QString::fromStdString(r.prn).replace(' ', '0');
      expected.push_back(
          {prn, frameOfLines(used), static_cast<int>(pending + r.text(r.usedLines()).size())});
      pending = 0;
    }
    const std::vector<Emitted> got = feed(file.text());
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].prn, expected[i].prn) << i;
      EXPECT_EQ(got[i].frame, expected[i].frame) << i;
      EXPECT_EQ(got[i].nBytes, expected[i].nBytes) << i;
    }
    ++files;
  }
  // Guards against a directory so incomplete that the loop would prove little.
  EXPECT_GE(files, 9);
}

// RINEX 2 navigation files have no system letter before the satellite number: nothing of them
// is taken for a record.
TEST(EphFramerFile, Rinex2FilesPassedOver) {
  const QString dir = QString::fromStdString(kDataDir + "/nav/rinex2");
  const QStringList names = QDir(dir).entryList(QDir::Files);
  if (names.isEmpty()) GTEST_SKIP() << "no files in " << dir.toStdString();
  for (const QString& name : names) {
    QFile file(dir + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    t_ephFramer framer;
    std::vector<QByteArray> drops;
    EXPECT_TRUE(feed(framer, file.readAll().toStdString(), &drops).empty()) << name.toStdString();
    EXPECT_TRUE(drops.empty()) << name.toStdString();
    EXPECT_EQ(framer.keptLines(), 0);
  }
}

// Lines out of step: each case lists the records expected (prn and nBytes). A passed-over line
// counts with the next record; another system's record and a GLONASS fifth line do not count.
TEST(EphFramerStream, LinesOutOfStep) {
  const std::string g01 = join(kG01), r01 = join(kR01);
  const int gpsBytes = static_cast<int>(g01.size()), gloBytes = static_cast<int>(r01.size());
  const std::string cutG = join({kG01.begin(), kG01.begin() + 3});
  const int cutBytes = static_cast<int>(cutG.size());
  const std::string junk = "junk\n", blank = "\n";
  const std::string e11 = join(renamed(kG01, "E11")), s20 = join(renamed(kR01, "S20"));
  const struct {
    const char* name;
    std::string stream;
    std::vector<std::pair<QString, int>> records;
  } cases[] = {
      {"whole records", g01 + r01 + g01, {{"G01", gpsBytes}, {"R01", gloBytes}, {"G01", gpsBytes}}},
      {"GPS record cut after 3 lines",
       cutG + r01 + g01,
       {{"R01", cutBytes + gloBytes}, {"G01", gpsBytes}}},
      {"GLONASS record cut after 3 lines, then GPS",
       join({kR01.begin(), kR01.begin() + 3}) + g01,
       {{"G01", static_cast<int>(join({kR01.begin(), kR01.begin() + 3}).size()) + gpsBytes}}},
      {"a line missing inside a record",
       join({kG01.begin(), kG01.begin() + 4}) + join({kG01.begin() + 5, kG01.end()}) + r01,
       {{"R01", gpsBytes - static_cast<int>(kG01[4].size()) + gloBytes}}},
      {"stray line between records",
       g01 + junk + r01,
       {{"G01", gpsBytes}, {"R01", static_cast<int>(junk.size()) + gloBytes}}},
      {"stray line inside a record ends it",
       cutG + junk + join({kG01.begin() + 3, kG01.end()}) + r01,
       {{"R01", gpsBytes + static_cast<int>(junk.size()) + gloBytes}}},
      {"header line inside a record ends it",
       cutG + kHeaderLine + r01,
       {{"R01", cutBytes + static_cast<int>(kHeaderLine.size()) + gloBytes}}},
      {"blank line and continuation lines where a record is due",
       blank + join({kG01.begin() + 1, kG01.end()}) + r01,
       {{"R01",
         static_cast<int>(blank.size()) + gpsBytes - static_cast<int>(kG01[0].size()) + gloBytes}}},
      {"first line of no satellite with its continuation lines",
       join(renamed(kG01, "G33")) + join(renamed(kR01, "R25")) + g01,
       {{"G01", gpsBytes + gloBytes + gpsBytes}}},
      {"RINEX 3.05 GLONASS fifth lines",
       r01 + kGlonassFifth + r01 + kGlonassFifth + g01,
       {{"R01", gloBytes}, {"R01", gloBytes}, {"G01", gpsBytes}}},
      {"a second line after the fifth counts",
       r01 + kGlonassFifth + kGlonassFifth + g01,
       {{"R01", gloBytes}, {"G01", static_cast<int>(kGlonassFifth.size()) + gpsBytes}}},
      {"continuation line after a GPS record counts",
       g01 + kGlonassFifth + r01,
       {{"G01", gpsBytes}, {"R01", static_cast<int>(kGlonassFifth.size()) + gloBytes}}},
      {"records of other systems, with any number of lines",
       e11 + s20 + kGlonassFifth + r01 + e11 + g01,
       {{"R01", gloBytes}, {"G01", gpsBytes}}},
      {"other system's first line ends a record", cutG + e11 + r01, {{"R01", cutBytes + gloBytes}}},
      {"blank-padded satellite number",
       join(renamed(kG01, "G 1")) + join(renamed(kR01, "R 1")),
       {{"G01", gpsBytes}, {"R01", gloBytes}}},
      {"all-blank line inside a record ends it",
       cutG + kBlank + join({kG01.begin() + 3, kG01.end()}) + r01,
       {{"R01", gpsBytes + len(kBlank) + gloBytes}}},
      {"all-blank line after a GLONASS record is its fifth line",
       r01 + kBlank + g01,
       {{"R01", gloBytes}, {"G01", gpsBytes}}},
      {"GPS record with a line twice is dropped",
       join({kG01.begin(), kG01.begin() + 5}) + join({kG01.begin() + 4, kG01.end()}) + r01,
       {{"R01", gpsBytes + len(kG01[4]) + gloBytes}}},
      {"GLONASS record with line 2 missing and a fifth line is dropped",
       kR01[0] + kR01[2] + kR01[3] + kGlonassFifth + r01 + kGlonassFifth,
       {{"R01", gloBytes - len(kR01[1]) + len(kGlonassFifth) + gloBytes}}},
      {"3.05 header: GLONASS records of 5 lines",
       kVersion305 + r01 + kGlonassFifth + r01 + kGlonassFifth + g01,
       {{"R01", len(kVersion305) + gloBytes}, {"R01", gloBytes}, {"G01", gpsBytes}}},
      {"3.05 header: an all-blank fifth line",
       kVersion305 + r01 + kBlank + g01,
       {{"R01", len(kVersion305) + gloBytes}, {"G01", gpsBytes}}},
      {"3.05 header: a GLONASS record without its fifth line is cut short",
       kVersion305 + r01 + g01,
       {{"G01", len(kVersion305) + gloBytes + gpsBytes}}},
      {"3.05 header: line 2 missing, the fifth line is taken as line 4",
       kVersion305 + kR01[0] + kR01[2] + kR01[3] + kGlonassFifth + r01 + kGlonassFifth,
       {{"R01", len(kVersion305) + gloBytes - len(kR01[1]) + len(kGlonassFifth) + gloBytes}}},
      {"3.04 header after a 3.05 one: 4 lines again",
       kVersion305 + kVersion304 + r01 + kGlonassFifth + g01,
       {{"R01", len(kVersion305) + len(kVersion304) + gloBytes}, {"G01", gpsBytes}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Emitted> got = feed(c.stream);
    ASSERT_EQ(got.size(), c.records.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].prn, c.records[i].first) << i;
      EXPECT_EQ(got[i].nBytes, c.records[i].second) << i;
      EXPECT_EQ(got[i].frame, frameOfLines(got[i].prn.startsWith('R') ? kR01 : kG01)) << i;
    }
  }
}

// A record cut inside a real stream without a disconnect: the cut one is dropped, every other
// record comes out exactly.
TEST(EphFramerStream, RealRecordCutWithoutDisconnect) {
  const vyktest::NavFile file =
      vyktest::readNavFile(kDataDir + "/nav/rinex3/ELKO00USA_R_20182100000_01D_MN.rnx");
  if (file.empty()) GTEST_SKIP() << "missing ELKO00USA_R_20182100000_01D_MN.rnx";
  std::string stream;
  std::vector<std::string> expected;
  int gps = 0;
  for (const vyktest::NavFileRecord& r : file.records) {
    if (!r.usedLines()) continue;
    // The order of the two conditions matters: gps only goes up for GPS records, so it is the
    // tenth usable one that is cut, whatever stands between them.
    if (r.system() == 'G' && ++gps == 10) {
      // Sends three lines and adds nothing to expected. The next record's first line is then the
      // only sign that this one has ended.
      stream += r.text(3);
      continue;
    }
    // The whole record is sent, with lines beyond the used ones if it has them, but the expected
    // frame is made from the used lines alone.
    stream += r.text();
    expected.push_back(frameOfLines({r.lines.begin(), r.lines.begin() + r.usedLines()}));
  }
  const std::vector<Emitted> got = feed(stream);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].frame, expected[i]) << i;
}

// Every GPS and GLONASS record of the real files, damaged one way at a time and followed by its
// intact copy, without the file's header before them and, for RINEX 3.05, with it: the damaged
// record never comes out with values of its own (whatever comes out has the intact record's frame)
// and the intact copy always comes out. Damages: a line missing, a line twice, an all-blank line
// inside.
TEST(EphFramerStream, EveryRealRecordDamaged) {
  const QStringList names =
      QDir(QString::fromStdString(kDataDir + "/nav/rinex3")).entryList(QDir::Files);
  if (names.isEmpty()) GTEST_SKIP() << "no files in " << kDataDir << "/nav/rinex3";
  const std::string blank = std::string(80, ' ') + "\n";
  int streams = 0, dropped = 0;
  for (const QString& name : names) {
    const vyktest::NavFile file =
        vyktest::readNavFile(kDataDir + "/nav/rinex3/" + name.toStdString());
    // The header changes the framing only from version 3.05 on.
    const bool hasFifthLines = std::stod(file.header.substr(0, 9)) >= 3.05;
    for (bool withHeader : {false, true}) {
      if (withHeader && !hasFifthLines) continue;
      SCOPED_TRACE(name.toStdString() + (withHeader ? " with header" : ""));
      t_ephFramer framer;
      if (withHeader) feed(framer, file.header);
      for (const vyktest::NavFileRecord& r : file.records) {
        if (!r.usedLines() || r.lines.size() < r.usedLines()) continue;
        const std::string intact = frameOfLines({r.lines.begin(), r.lines.begin() + r.usedLines()});
        const std::vector<std::string>& l = r.lines;
        const size_t n = l.size();
        std::vector<std::pair<std::string, std::vector<std::string>>> damaged;
        for (size_t k = 1; k < n; ++k) {
          std::vector<std::string> v = l;
          v.erase(v.begin() + static_cast<long>(k));
          damaged.push_back({"line " + std::to_string(k + 1) + " missing", v});
        }
        for (size_t k = 0; k < n; ++k) {
          std::vector<std::string> v = l;
          v.insert(v.begin() + static_cast<long>(k), l[k]);
          damaged.push_back({"line " + std::to_string(k + 1) + " twice", v});
        }
        for (size_t k = 1; k < n; ++k) {
          std::vector<std::string> v = l;
          v.insert(v.begin() + static_cast<long>(k), blank);
          damaged.push_back({"blank line after line " + std::to_string(k), v});
        }
        for (const auto& [how, lines] : damaged) {
          const std::vector<Emitted> got = feed(framer, join(lines) + r.text());
          ASSERT_FALSE(got.empty()) << r.lines[0] << how;
          for (const Emitted& e : got) ASSERT_EQ(e.frame, intact) << r.lines[0] << how;
          dropped += got.size() == 1;
          ++streams;
        }
      }
    }
  }
  RecordProperty("streams", streams);
  RecordProperty("dropped", dropped);
}

// Each dropped record is named once, by its identifier and epoch and the reason; what is not a
// record in progress is passed over without a word.
TEST(EphFramerStream, DroppedRecordsAreNamed) {
  const std::string g01 = join(kG01), r01 = join(kR01);
  const std::string cutG = join({kG01.begin(), kG01.begin() + 3});
  const std::string gName = "Ephemeris G01 2006 10 01 00 00 00 dropped: ";
  const std::string rName = "Ephemeris R01 2006 10 01 00 15 00 dropped: ";
  const struct {
    const char* name;
    std::string stream;
    std::vector<std::string> drops;
  } cases[] = {
      {"whole records, other systems, header and stray lines",
       kVersion304 + g01 + join(renamed(kG01, "E11")) + "junk\n" + kGlonassFifth + r01 +
           kGlonassFifth,
       {}},
      {"cut short by a first line", cutG + r01, {gName + "record cut short"}},
      {"cut short by a stray line", cutG + "junk\n" + g01, {gName + "record cut short"}},
      {"cut short by a header line", cutG + kHeaderLine, {gName + "record cut short"}},
      {"all-blank line",
       cutG + kBlank + join({kG01.begin() + 3, kG01.end()}),
       {gName + "blank line"}},
      {"a line twice",
       join({kG01.begin(), kG01.begin() + 5}) + join({kG01.begin() + 4, kG01.end()}),
       {gName + "values out of range"}},
      {"blank-padded identifier",
       renamed(kG01, "G 1")[0] + kG01[1] + "junk\n",
       {gName + "record cut short"}},
      {"3.05 GLONASS record without its fifth line",
       kVersion305 + r01 + g01 + r01 + kGlonassFifth,
       {rName + "record cut short"}},
      {"GLONASS record with line 3 missing",
       kR01[0] + kR01[1] + kR01[3] + kGlonassFifth + r01,
       {rName + "values out of range"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QByteArray> drops;
    t_ephFramer framer;
    feed(framer, c.stream, &drops);
    std::vector<std::string> got;
    for (const QByteArray& d : drops) got.push_back(d.toStdString());
    EXPECT_EQ(got, c.drops);
  }
  EXPECT_EQ(t_ephFramer::droppedText("R01 2018 07 29 04 15 00 2.973619848490E-05 0.0\n",
                                     "values out of range"),
            "Ephemeris R01 2018 07 29 04 15 00 dropped: values out of range");
  EXPECT_EQ(t_ephFramer::droppedText("G 5 14 10 31 22 00 00-0.323241576552D-03\n", "x"),
            "Ephemeris G05 2014 10 31 22 00 00 dropped: x");
}

// A line dropped unread (too long) takes the record in progress with it; the record's other
// lines are then passed over and count with the next record.
TEST(EphFramerStream, LineDroppedUnread) {
  t_ephFramer framer;
  const std::string cutG = join({kG01.begin(), kG01.begin() + 3});
  const std::string rest = join({kG01.begin() + 4, kG01.end()});
  EXPECT_TRUE(feed(framer, cutG).empty());
  EXPECT_EQ(framer.lineDropped(), "Ephemeris G01 2006 10 01 00 00 00 dropped: line too long");
  EXPECT_EQ(framer.keptLines(), 0);
  std::vector<Emitted> got = feed(framer, rest + join(kR01));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].prn, "R01");
  EXPECT_EQ(got[0].nBytes, len(cutG) + len(rest) + len(join(kR01)));
  // No record in progress; not even after a GLONASS record, whose fifth line it may have been.
  EXPECT_EQ(framer.lineDropped(), "Ephemeris server: line too long, passed over");
  got = feed(framer, kGlonassFifth + join(kG01));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].nBytes, len(kGlonassFifth) + len(join(kG01)));
}

// A new connection: an incomplete record and the count of passed-over bytes are forgotten.
TEST(EphFramerStream, Reset) {
  t_ephFramer framer;
  // The junk line leaves passed-over bytes and the five GPS lines an open record, so the reset
  // below has both kinds of state to clear.
  EXPECT_TRUE(feed(framer, "junk\n" + join({kG01.begin(), kG01.begin() + 5})).empty());
  EXPECT_EQ(framer.keptLines(), 5);
  framer.reset();
  EXPECT_EQ(framer.keptLines(), 0);
  // Without the reset these three lines would complete the eight of G01 and two records would come
  // out. After it they are continuation lines with no record open, so their 81 + 81 + 43 = 205
  // bytes go to R01, which reports 205 + 324 = 529. The bytes sent before the reset must not
  // appear in that count.
  const std::vector<Emitted> got = feed(framer, join({kG01.begin() + 5, kG01.end()}) + join(kR01));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].prn, "R01");
  EXPECT_EQ(got[0].nBytes, static_cast<int>(join(kR01).size()) +
                               static_cast<int>(join({kG01.begin() + 5, kG01.end()}).size()));
}

// A new connection forgets the version of the stream: GLONASS records have 4 lines again.
TEST(EphFramerStream, ResetForgetsVersion) {
  t_ephFramer framer;
  feed(framer, kVersion305);
  framer.reset();
  const std::vector<Emitted> got = feed(framer, join(kR01) + join(kG01));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].prn, "R01");
  EXPECT_EQ(got[0].nBytes, len(join(kR01)));
}

// A flood of lines, each with a new first word, keeps nothing and makes no ephemeris; a valid
// record after it comes out as usual.
TEST(EphFramerStream, FloodOfFirstWords) {
  t_ephFramer framer;
  std::string flood;
  size_t floodBytes = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string word;
    // Writes i in base 26 with the lowest digit first: 0 gives "A", 26 gives "AB". The test for an
    // empty word is what makes 0 yield a letter at all.
    for (int n = i; n > 0 || word.empty(); n /= 26) word += static_cast<char>('A' + n % 26);
    // Starts at 33, above the limits of both systems: i = 0 gives "R33", i = 3 gives "G36". From
    // 100 on the third digit alone rules the line out.
    if (i % 3 == 0) word = (i % 2 ? "G" : "R") + std::to_string(33 + i);  // numbers too high
    flood += word + " 2018 07 28 22 00 00 4.452886059880E-05-1.136868377216E-11\n";
    // These follow a line that opened no record, so they must be passed over as well and not kept.
    if (i % 5 == 0) flood += kG01[1];  // with continuation lines now and then
  }
  floodBytes = flood.size();
  EXPECT_TRUE(feed(framer, flood).empty());
  EXPECT_EQ(framer.keptLines(), 0);
  const std::vector<Emitted> got = feed(framer, join(kG01));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].prn, "G01");
  // The whole flood, some 16 million bytes, has to be in this count. That also shows that no flood
  // line was taken for another system's record, whose bytes would be missing here.
  EXPECT_EQ(got[0].nBytes, static_cast<int>(floodBytes + join(kG01).size()));
}

// Arbitrary bytes: never more than one record's lines kept, only satellites of this server.
TEST(EphFramerStream, ArbitraryBytes) {
  t_ephFramer framer;
  // A fixed start value gives the same noise on every run, so a failure can be repeated. The
  // arithmetic is unsigned and wraps around by definition.
  unsigned state = 4711;
  const char alphabet[] = "GRSE \n\r0123456789.-+eED";
  std::string noise;
  for (int i = 0; i < 400000; ++i) {
    state = state * 1103515245u + 12345u;
    // Uses the upper bits, because the low bits of a generator of this form repeat after short
    // periods.
    const unsigned pick = (state >> 16) % 40;
    // The alphabet has 23 characters without its closing zero, so 23 of the 40 picks give a
    // character that occurs in records and the other 17 an arbitrary byte, zero included. The
    // newline among them ends a line about every 40 bytes.
    noise += pick < sizeof(alphabet) - 1 ? alphabet[pick] : static_cast<char>(state >> 24);
  }
  size_t at = 0;
  int emitted = 0;
  while (at < noise.size()) {
    size_t end = noise.find('\n', at);
    end = end == std::string::npos ? noise.size() : end + 1;
    int nBytes = 0;
    std::unique_ptr<t_eph> eph(
        framer.addLine(QByteArray(noise.data() + at, static_cast<qsizetype>(end - at)), &nBytes));
    EXPECT_LE(framer.keptLines(), t_ephFramer::kGpsRecordLines);
    if (eph) {
      ++emitted;
      const QString prn = eph->prn();
      // toInt gives 0 for text that is no number, which lies outside both ranges below and so
      // fails the check too.
      const int number = prn.mid(1).toInt();
      EXPECT_TRUE((prn[0] == 'G' && number >= 1 && number <= 32) ||
                  (prn[0] == 'R' && number >= 1 && number <= 24))
          << prn.toStdString();
      EXPECT_GT(nBytes, 0);
    }
    at = end;
  }
  // How many records the noise happens to form is only reported. None at all would be no failure.
  RecordProperty("records", emitted);
}

// The count of passed-over bytes beyond the range of an int goes with the next records.
TEST(EphFramerStream, ByteCountBeyondInt) {
  t_ephFramer framer;
  const QByteArray big = QByteArray(64 * 1024 - 1, 'x') + '\n';
  // 2147483647 / 65536 is 32767, so 32769 lines are sent: 2147549184 bytes, which is INT_MAX +
  // 65537. The same buffer is sent each time, so the test doesn't need that much memory.
  const qint64 lines = (qint64(INT_MAX) / big.size()) + 2;
  int nBytes = 0;
  for (qint64 i = 0; i < lines; ++i) ASSERT_EQ(framer.addLine(big, &nBytes), nullptr);
  // Calculated in 64 bits, as the product no longer fits an int.
  const qint64 passed = lines * big.size();
  ASSERT_GT(passed, qint64(INT_MAX));
  std::vector<Emitted> got = feed(framer, join(kG01) + join(kR01));
  ASSERT_EQ(got.size(), 2u);
  // The first record takes as much of the count as an int can hold. The rest, 65537 + 610 = 66147,
  // stays for the second, which reports 66147 + 324 = 66471, so no byte is lost in the sum.
  EXPECT_EQ(got[0].nBytes, INT_MAX);
  EXPECT_EQ(qint64(got[1].nBytes),
            passed + qint64(join(kG01).size()) - INT_MAX + qint64(join(kR01).size()));
}

}  // namespace
