// The glavmorticen program: options, errors, input from a file or standard input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "converter_support.h"
#include "time/vykutils.h"

namespace {

// Runs the converter executable through the shell and checks its exit status, standard output and
// standard error. Input is built in memory as message frames, written to a temporary file and
// passed by name or as standard input. RunDriver gathers the results of one run in a Result, which
// the tests compare with the expected text. Navigation output is read back from the file the run
// leaves behind.
struct Result {
  int status;
  std::string out, err;
};

// The shell splits the arguments, so a path with a space would become two. With /dev/null as
// input, a run that names no file meets the end of input at once instead of waiting on a terminal.
Result RunDriver(const std::string& arguments, const std::string& stdinFile = "/dev/null") {
  const std::string dir = TempDir();
  const std::string command = std::string(GLAVMORTICEN_EXE) + " " + arguments + " < " + stdinFile +
                              " > " + dir + "out 2> " + dir + "err";
  const int raw = std::system(command.c_str());
  // A run ended by a signal has no exit status; -1 stands for it and matches none of the expected
  // values.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir + "out"), ReadFile(dir + "err")};
}

std::string WriteBytes(const Bytes& bytes) {
  const std::string name = TempDir() + "input.rtcm";
  // The stream is a temporary: it is flushed and closed at the end of this statement, before a run
  // can open the file.
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return name;
}

Bytes OneEpoch() {
  ObsSat s;
  s.field = 5;
  s.ambiguity = 70;
  return ObservationFrame(1004, 345600000, 0, {s});
}

TEST(Driver, UsageNamesEveryOption) {
  const Result r = RunDriver("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"-w, --week", "-s, --second", "-2, --rinex2", "-3, --rinex3",
                             "-g, --gps-nav", "-r, --glonass-nav", "-c, --countdown", "-h, --help"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST(Driver, BadOptionsFailWithAMessage) {
  // 604800 is one past the last second of a week (7 * 86400 - 1 = 604799), and "a b" names two
  // inputs.
  for (const char* arguments : {"-x", "--bogus", "--week abc", "--week 0", "--week", "-s 604800",
                                "-s -1", "--countdown -1", "-c 1x", "a b"}) {
    const Result r = RunDriver(arguments);
    EXPECT_EQ(r.status, 2) << arguments;
    EXPECT_EQ(r.err.rfind("glavmorticen: ", 0), 0u) << arguments << ": " << r.err;
    EXPECT_EQ(r.out, "") << arguments;
  }
}

TEST(Driver, UnreadableInputFails) {
  const std::string missing = TempDir() + "missing.rtcm";
  const Result r = RunDriver(missing);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open input file '" + missing + "'"), std::string::npos) << r.err;
}

TEST(Driver, ConvertsFileAndStandardInputAlike) {
  const std::string input = WriteBytes(Concat({Bytes{'j', 'u', 'n', 'k'}, OneEpoch()}));
  const Result file = RunDriver("-w 1500 -s 345600 " + input);
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.out.substr(0, 36), " 08 10  9  0  0  0.0000000  0  1G05\n");
  const Result piped = RunDriver("--week 1500 --second 345600 -", input);
  EXPECT_EQ(piped.out, file.out);
  const Result implicit = RunDriver("--week=1500 --second=345600", input);
  EXPECT_EQ(implicit.out, file.out);
  const Result rinex3 = RunDriver("-3 -w 1500 " + input);
  EXPECT_EQ(rinex3.out.substr(0, 36), "> 2008 10 09 00 00  0.0000000  0  1\n");
  // The countdown uses up the one epoch of the input, so nothing is left to print.
  const Result held = RunDriver("-c 1 -w 1500 " + input);
  EXPECT_EQ(held.out, "");
}

TEST(Driver, NavigationFilesAndTheirErrors) {
  const Bytes eph = FromHex(
      "d3003d3fb15dc040004d5460000000f2e4914d00000000d7419f240000064c2f830000a10ccccd5460000000"
      "0000000000000000000000000000000000000000063eeb");
  const std::string input = WriteBytes(Concat({eph, eph}));
  const std::string nav = TempDir() + "out.nav";
  const Result ok = RunDriver("-w 1500 -g " + nav + " " + input);
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, "");
  // Three header lines, then two records of seven 79-character lines and one of 41, each plus its
  // line end: 235 + 2 * 602 = 1439 bytes.
  EXPECT_EQ(ReadFile(nav).size(), 81u + 80u + 74u + 2 * (7 * 80u + 42u)) << "closed and complete";
  // In RINEX 3 mode the GLONASS name serves GPS records too, so the 1019 messages are enough to
  // try this path. Two records give one report, and the exit status stays 0.
  const Result bad = RunDriver("-w 1500 -r /nonexistent/dir/x.nav -3 " + input);
  EXPECT_EQ(bad.status, 0);
  EXPECT_EQ(bad.err, "Could not open ephemeris output file.\n");
}

// The epoch line of OneEpoch (Thursday 00:00 GPS time) in the given week, RINEX 3 layout.
std::string EpochLineInWeek(int week) {
  ConverterCivilTime c;
  converttime(&c, week, 345600);
  char line[64];
  std::snprintf(line, sizeof line, "> %04d %02d %02d 00 00  0.0000000  0  1\n", c.year, c.month,
                c.day);
  return line;
}

TEST(Driver, HostClockGivesTheWeekByDefault) {
  const std::string input = WriteBytes(OneEpoch());
  int before = 0, after = 0;
  double second = 0.0;
  currentGPSWeeks(before, second);
  const Result r = RunDriver("-3 " + input);
  currentGPSWeeks(after, second);
  EXPECT_EQ(r.status, 0);
  ASSERT_GT(r.out.size(), 36u);
  const std::string line = r.out.substr(0, 36);
  // The run may straddle the start of a week.
  EXPECT_TRUE(line == EpochLineInWeek(before) || line == EpochLineInWeek(after))
      << line << "host clock's week " << before << ": " << EpochLineInWeek(before);
}

}  // namespace
