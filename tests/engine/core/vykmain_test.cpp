// The headless program: "vyk -nw --conf FILE" serves its peers and ends cleanly on SIGTERM or
// SIGINT, with its files flushed and closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <QFile>
#include <QHostAddress>
#include <QSettings>
#include <QTcpServer>

#include "fakepeers.h"
#include "navrecord.h"
#include "vyktestenv.h"

using vyktest::FakeEphServer;
using vyktest::FakeOrbitClient;
using vyktest::TestConfig;

namespace {

// Starts the program with the arguments, its standard error to errFile when given; plain fork
// and exec, which thread checkers follow.
pid_t startProgram(const std::vector<std::string>& args, const std::string& errFile = "") {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(VYK_PROGRAM));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The program under ThreadSanitizer gets the suppressions of the tests.
    std::string tsan =
        "halt_on_error=1:ignore_noninstrumented_modules=1:suppressions=" VYK_TSAN_SUPPRESSIONS;
    if (const char* old = getenv("TSAN_OPTIONS")) tsan = std::string(old) + ":" + tsan;
    setenv("TSAN_OPTIONS", tsan.c_str(), 1);
    if (!errFile.empty()) {
      const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, 2);
    }
    execv(VYK_PROGRAM, argv.data());
    _exit(127);
  }
  return pid;
}

// Kills the program if a test ends before it.
struct ChildGuard {
  pid_t pid;
  ~ChildGuard() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Waits up to msecs for the process to end; its wait status, or -1 on time-out.
int waitForExit(pid_t pid, int msecs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs);
  do {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

TEST(HeadlessProgram, StopsCleanlyOnSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    FakeEphServer ephServer;
    TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", ephServer.port()}, {"clkPort", 0}});
    config.set("logFile", config.path("vyk.log"));
    config.set("inpEcho", config.path("inp.txt"));

    pid_t pid = startProgram({"-nw", "--conf", config.fileName().toStdString()});
    ASSERT_GT(pid, 0);
    ChildGuard guard{pid};
    ASSERT_TRUE(ephServer.waitForConnections(1, vyktest::kWaitMs));

    // The system picks the input port; the log says which.
    const int clkPort =
        vyktest::waitForListeningPort(config.path("vyk.log").toStdString(), vyktest::kWaitMs);
    ASSERT_NE(clkPort, 0) << vyktest::readFile(config.path("vyk.log")).toStdString();
    FakeOrbitClient client;
    ASSERT_TRUE(client.connectTo(clkPort));
    std::string epoch = "*  2009 12  7 13 11  30.00000000\nPG01 1 2 3\n";
    ASSERT_TRUE(client.send(epoch));
    ASSERT_TRUE(vyktest::waitUntil(
        [&] { return vyktest::readFile(config.path("inp.txt")) == epoch.c_str(); },
        vyktest::kWaitMs));

    kill(pid, sig);
    int status = waitForExit(pid, vyktest::kPromptMs);
    guard.pid = -1;
    ASSERT_NE(status, -1) << "vyk did not stop";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(client.waitForClose(vyktest::kWaitMs));  // the input socket was closed

    QByteArray log = vyktest::readFile(config.path("vyk.log"));
    for (const char* text :
         {" ============ Start VYK ============\n", " Ephemeris server: Connection opened\n",
          " Clocks & orbits port: Waiting for client to connect\n",
          " Clocks & orbits port: Socket moved to thread\n"}) {
      EXPECT_TRUE(log.contains(text)) << text;
    }
  }
}

// The ephemeris stream logs in from the main thread; a caster that never answers must not hold
// up the stop.
TEST(HeadlessProgram, StopsWhileEphemerisCasterNeverAnswers) {
  FakeEphServer ephServer;
  vyktest::FakeCaster caster("");
  TestConfig config({{"ephHost", "127.0.0.1"},
                     {"ephPort", ephServer.port()},
                     {"clkPort", 0},
                     {"mountpoint_Eph", "EPH"},
                     {"outHostEph", "127.0.0.1"},
                     {"outPortEph", caster.port()}});
  pid_t pid = startProgram({"-nw", "--conf", config.fileName().toStdString()});
  ASSERT_GT(pid, 0);
  ChildGuard guard{pid};
  ASSERT_TRUE(ephServer.waitForConnections(1, vyktest::kWaitMs));
  ASSERT_TRUE(ephServer.send(vyktest::exampleRecord("R09")));
  ASSERT_TRUE(caster.waitForReceived(10, vyktest::kWaitMs));  // the login waits for an answer now
  auto start = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  int status = waitForExit(pid, vyktest::kWaitMs);
  guard.pid = -1;
  ASSERT_NE(status, -1) << "vyk did not stop";
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(vyktest::kPromptMs));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What cannot work is said instead of silently doing nothing: an input port that another
// program holds and an output folder that is missing are logged after the start line, a log
// file that cannot be opened goes to standard error; the program keeps running and ends with 0.
TEST(HeadlessProgram, ReportsWhatCannotWork) {
  FakeEphServer ephServer;
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
  for (bool logMissing : {false, true}) {
    SCOPED_TRACE(logMissing);
    TestConfig config(
        {{"ephHost", "127.0.0.1"}, {"ephPort", ephServer.port()}, {"clkPort", taken.serverPort()}});
    const QString log = config.path(logMissing ? "no/vyk.log" : "vyk.log");
    config.set("logFile", log);
    config.set("inpEcho", config.path("no/inp.txt"));
    const std::string err = config.path("stderr.txt").toStdString();
    pid_t pid = startProgram({"-nw", "--conf", config.fileName().toStdString()}, err);
    ASSERT_GT(pid, 0);
    ChildGuard guard{pid};
    const QByteArray port = "Clocks & orbits port: cannot listen on port " +
                            QByteArray::number(taken.serverPort()) + ": address in use\n";
    const QByteArray copy = "Clocks & orbits copy " + config.path("no/inp.txt").toUtf8() +
                            ": cannot open: No such file or directory\n";
    const QByteArray logOpen =
        "Log file " + log.toUtf8() + ": cannot open: No such file or directory\n";
    if (logMissing) {
      EXPECT_TRUE(vyktest::waitUntil(
          [&] { return vyktest::readFile(QString::fromStdString(err)).contains(logOpen); },
          vyktest::kWaitMs));
    } else {
      EXPECT_TRUE(vyktest::waitUntil(
          [&] {
            const QByteArray text = vyktest::readFile(log);
            return text.contains(port) && text.contains(copy);
          },
          vyktest::kWaitMs))
          << vyktest::readFile(log).toStdString();
      const QByteArray text = vyktest::readFile(log);
      EXPECT_TRUE(text.left(text.indexOf('\n')).endsWith(" ============ Start VYK ============"));
    }
    ASSERT_TRUE(
        ephServer.waitForConnections(logMissing ? 2 : 1, vyktest::kWaitMs));  // it keeps going
    kill(pid, SIGTERM);
    int status = waitForExit(pid, vyktest::kPromptMs);
    guard.pid = -1;
    ASSERT_NE(status, -1) << "vyk did not stop";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(vyktest::readFile(QString::fromStdString(err)).count(logOpen), logMissing ? 1 : 0);
  }
}

// The defaults go into a missing or empty configuration file once, at start, in window and
// no-window mode alike, said on standard error with the name as given; a file that holds a key
// is left as it is.
TEST(Program, WritesTheDefaultsOnceAtStart) {
  const struct {
    const char* name;
    bool window;
    bool exists;
    bool operatorKeys;  // the file holds the operator's keys
  } cases[] = {
      {"missing", false, false, false},
      {"empty", false, true, false},
      {"missing-window", true, false, false},
      {"operator", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestConfig config;
    // A name that is not ASCII is shown as given.
    const QString conf = config.path(QString::fromUtf8("j\xc3\xbcrgen ") + c.name + ".ini");
    const QString log = config.path("vyk.log");
    const QByteArray operatorKeys = "[General]\nlogFile=" + log.toUtf8() + "\n";
    if (c.exists) {
      QFile file(conf);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      if (c.operatorKeys) file.write(operatorKeys);
    }
    const std::string err = config.path("stderr.txt").toStdString();
    std::vector<std::string> args;
    if (!c.window) args = {"-nw", "--conf"};
    args.push_back(QFile::encodeName(conf).toStdString());
    pid_t pid = startProgram(args, err);
    ASSERT_GT(pid, 0);
    ChildGuard guard{pid};
    const QByteArray line =
        "Configuration file " + QFile::encodeName(conf) + " written with the defaults\n";
    auto errText = [&] { return vyktest::readFile(QString::fromStdString(err)); };
    if (c.operatorKeys) {
      ASSERT_TRUE(vyktest::waitUntil(
          [&] { return vyktest::readFile(log).contains("============ Start VYK ============"); },
          10000));
      EXPECT_FALSE(errText().contains("written with the defaults")) << errText().toStdString();
      EXPECT_EQ(vyktest::readFile(conf), operatorKeys);
    } else {
      ASSERT_TRUE(vyktest::waitUntil([&] { return errText().contains(line); }, 10000))
          << errText().toStdString();
      EXPECT_EQ(errText().count(line), 1);
      EXPECT_EQ(QSettings(conf, QSettings::IniFormat).allKeys().size(), 58);
      if (!c.exists) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(conf).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
      }
    }
  }
}

}  // namespace
