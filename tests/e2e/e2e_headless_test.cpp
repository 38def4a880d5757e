// The real `vyk -nw` with a log file in a folder that does not exist yet: every message reaches
// standard error as a stamped log line, so that an operator sees why nothing works; once the
// folder exists and the log file is opened again, messages go only to the log file.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "fakepeers.h"
#include "vykrun.h"
#include "vyktestenv.h"

using vyktest::readFile;
using vyktest::stampedLines;

namespace {

constexpr int kWaitMs = 20000;  // covers the pause before a log file is tried again

TEST(HeadlessMessages, ReachStandardErrorWhileTheLogFileCannotBeWritten) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  vyktest::RefusedPort ephPort;  // the ephemeris client keeps saying it cannot connect
  const QString log = dir.filePath("logs/vyk.log");
  const QString copy = dir.filePath("copies/input.txt");
  {
    QFile conf(dir.filePath("vyk.ini"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(("[General]\nlogFile=" + log + "\ninpEcho=" + copy +
                "\nephHost=127.0.0.1\nephPort=" + QString::number(ephPort.port()) + "\n")
                   .toUtf8());
  }
  const QString errName = dir.filePath("stderr.txt");
  setenv("TSAN_OPTIONS", "suppressions=" VYK_TSAN_SUPPRESSIONS, 1);
  vyktest::VykProcess vyk;
  ASSERT_TRUE(
      vyk.start(VYK_EXECUTABLE, dir.filePath("vyk.ini").toStdString(), errName.toStdString()));

  const QByteArray cannotOpen =
      "Log file " + log.toUtf8() + ": cannot open: No such file or directory";
  const QByteArray copyFails =
      "Clocks & orbits copy " + copy.toUtf8() + ": cannot open: No such file or directory";
  const QByteArray timeout = "Ephemeris server: Connection timeout";
  const QByteArray resumed = "Log file " + log.toUtf8() + ": writing resumed";
  EXPECT_TRUE(vyktest::waitUntil(
      [&] {
        const QByteArray err = readFile(errName);
        return stampedLines(err, "============ Start VYK ============") == 1 &&
               stampedLines(err, copyFails) == 1 && stampedLines(err, timeout) >= 1;
      },
      kWaitMs))
      << readFile(errName).toStdString();
  EXPECT_FALSE(QFile::exists(log));

  ASSERT_TRUE(QDir().mkpath(dir.filePath("logs")));
  EXPECT_TRUE(vyktest::waitUntil(
      [&] {
        return stampedLines(readFile(errName), resumed) == 1 &&
               stampedLines(readFile(log), timeout) >= 2;
      },
      kWaitMs))
      << readFile(errName).toStdString();
  EXPECT_TRUE(vyk.stop());

  const QByteArray err = readFile(errName);
  EXPECT_EQ(stampedLines(err, cannotOpen), 1) << err.toStdString();  // said once, not twice
  // After the log file's recovery no message of the program reaches standard error.
  const QByteArray after = err.mid(err.indexOf(resumed));
  EXPECT_EQ(stampedLines(after, timeout), 0) << err.toStdString();
  EXPECT_FALSE(err.contains("AddressSanitizer") || err.contains("LeakSanitizer") ||
               err.contains("runtime error"))
      << err.toStdString();
}

}  // namespace
