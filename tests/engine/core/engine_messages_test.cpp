// Where the engine's messages go when the log file cannot take them: headless, to standard
// error as stamped log lines until the log file works again; in a window, to the window only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QTemporaryDir>
#include <cstdio>

#include "app/vykoutputfile.h"
#include "engine/vyk.h"
#include "fakepeers.h"
#include "reopeninterval.h"
#include "vyktestenv.h"

using vyktest::MessageLog;
using vyktest::stampedLines;
using vyktest::TestConfig;

namespace {

constexpr char kStart[] = "============ Start VYK ============";
constexpr char kMissing[] = ": cannot open: No such file or directory";

// Standard error of the process goes to a file for this object's life. What was caught is
// passed on to the real standard error at the end when the test failed or a sanitizer spoke.
class StandardErrorCapture {
 public:
  StandardErrorCapture() {
    file = dir.filePath("stderr.txt");
    std::fflush(stderr);
    saved = ::dup(2);
    const int fd = ::open(file.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StandardErrorCapture() {
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    const QByteArray caught = text();
    if (::testing::Test::HasFailure() || caught.contains("Sanitizer")) {
      std::fwrite(caught.constData(), 1, static_cast<size_t>(caught.size()), stderr);
    }
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  QByteArray text() const { return vyktest::readFile(file); }

 private:
  QTemporaryDir dir;
  QString file;
  int saved = -1;
};

// The three cases: headless with a log file whose folder appears later, a window with the
// same log file, headless without a log file.
TEST(EngineMessages, WhereMessagesGoWhileTheLogFileCannotBeWritten) {
  struct Case {
    const char* name;
    bool headless;
    bool logFile;
  } cases[] = {
      {"headless", true, true},
      {"window", false, true},
      {"headless without a log file", true, false},
  };
  vyktest::testApp();
  vyktest::ReopenInterval reopen(0);  // a file that could not be opened: tried at every write
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vyktest::RefusedPort ephPort;
    TestConfig config({{"ephHost", "127.0.0.1"}, {"ephPort", ephPort.port()}});
    const QString log = config.path("logs/vyk.log");
    if (c.logFile) config.set("logFile", log);
    const QByteArray cannotOpen = "Log file " + log.toUtf8() + kMissing;
    MessageLog messages;
    StandardErrorCapture err;
    {
      t_vyk engine(nullptr);
      QObject::connect(&engine, &t_vyk::newMessage, [&](QByteArray m) { messages.add(m); });
      engine.setHeadless(c.headless);
      engine.start();
      ASSERT_TRUE(messages.waitFor(kStart, 1, vyktest::kWaitMs));
      engine.slotMessage("before the folder exists");
      engine.slotError("an error before the folder exists");
      ASSERT_TRUE(QDir().mkpath(config.path("logs")));
      engine.slotMessage("after the folder was made");
      engine.slotMessage("once more");
      EXPECT_TRUE(engine.stop(vyktest::kWaitMs));
    }
    const QByteArray text = err.text();
    const bool toStandardError = c.headless && c.logFile;
    // The log file's own failure: in the window and on standard error, once.
    EXPECT_EQ(stampedLines(text, cannotOpen), c.logFile ? 1 : 0) << text.toStdString();
    EXPECT_EQ(messages.count(cannotOpen), c.logFile ? 1 : 0);
    // Messages the log file missed, headless only, each once.
    for (const QByteArray& m : {QByteArray(kStart), QByteArray("before the folder exists"),
                                QByteArray("an error before the folder exists")}) {
      EXPECT_EQ(stampedLines(text, m), toStandardError ? 1 : 0) << m.toStdString();
    }
    // Once the log file takes lines they go only there.
    for (const QByteArray& m : {QByteArray("after the folder was made"), QByteArray("once more")}) {
      EXPECT_EQ(stampedLines(text, m), 0) << m.toStdString();
      EXPECT_EQ(stampedLines(vyktest::readFile(log), m), c.logFile ? 1 : 0) << m.toStdString();
    }
    if (toStandardError) {
      EXPECT_LT(text.indexOf(cannotOpen), text.indexOf(kStart)) << "the reason comes first";
    }
  }
}

}  // namespace
