// Output file: whole lines or nothing, output that resumes after a write or open failure, and
// each failure reported once until a write succeeds again.
#include "app/vykoutputfile.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

constexpr char kNoSpace[] = "No space left on device";

QByteArray readAll(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    cut = -1;
    // While cut is set, every write stops short: after cut bytes, or one byte before its end.
    vykOutputFile::setWriteLimit([this](const QString&, qint64 n) {
      const qint64 c = cut.load();
      return c < 0 ? n : std::min(c, n - 1);
    });
  }
  void TearDown() override {
    vykOutputFile::setWriteLimit(nullptr);
    vykOutputFile::setReopenInterval(-1);
  }
  QString path(const QString& name) const { return dir.path() + "/" + name; }
  void record(vykOutputFile& f) {
    f.setReporter([this](const QByteArray& m) { reports.append(m); });
  }

  QTemporaryDir dir;
  std::atomic<qint64> cut;  // negative: writes go down whole
  QByteArrayList reports;
};

// A write cut short anywhere leaves the file as it was before that write, in append and in
// truncate mode; the next writes go on where the file ends.
TEST_F(OutputFile, ShortWriteIsUndoneAndWritingResumes) {
  const QByteArray cutLine = "PG05  12345.678901 -23456.789012   3456.789012    123.456789\n";
  for (QIODevice::OpenMode mode :
       {QIODevice::WriteOnly | QIODevice::Unbuffered,
        QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::Append}) {
    for (qint64 at : {qint64(0), qint64(1), qint64(30), cutLine.size() - 1}) {
      SCOPED_TRACE(testing::Message()
                   << "append " << bool(mode & QIODevice::Append) << " cut at " << at);
      reports.clear();
      const QString name = path("out.txt");
      QFile::remove(name);
      vykOutputFile f("Test file", name);
      record(f);
      ASSERT_TRUE(f.open(mode));
      EXPECT_TRUE(f.write("first\n"));
      cut = at;
      EXPECT_FALSE(f.write(cutLine));
      EXPECT_EQ(readAll(name), "first\n");
      EXPECT_FALSE(f.write("lost\n"));
      cut = -1;
      EXPECT_TRUE(f.write("second\n"));
      EXPECT_TRUE(f.write("third\n"));
      EXPECT_EQ(readAll(name), "first\nsecond\nthird\n");
      EXPECT_EQ(reports,
                (QByteArrayList{"Test file " + name.toUtf8() + ": cannot write: " + kNoSpace,
                                "Test file " + name.toUtf8() + ": writing resumed"}));
    }
  }
}

// A real full device: every write fails with the system's reason, reported once.
TEST_F(OutputFile, FullDevice) {
  if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  vykOutputFile f("Log file", "/dev/full");
  record(f);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(f.write("line\n"));
  EXPECT_EQ(reports, QByteArrayList{QByteArray("Log file /dev/full: cannot write: ") + kNoSpace});
}

// A file whose folder is missing is reported once and opened at a later write once the folder
// exists; writes in between are lost.
TEST_F(OutputFile, OpenFailureIsReportedOnceAndRetried) {
  vykOutputFile::setReopenInterval(0);
  const QString name = path("later/out.txt");
  vykOutputFile f("Raw copy", name);
  record(f);
  EXPECT_FALSE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  EXPECT_FALSE(f.write("lost 1\n"));
  EXPECT_FALSE(f.write("lost 2\n"));
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports[0], "Raw copy " + name.toUtf8() + ": cannot open: No such file or directory");
  ASSERT_TRUE(QDir(dir.path()).mkdir("later"));
  EXPECT_TRUE(f.write("kept\n"));
  EXPECT_TRUE(f.isOpen());
  EXPECT_EQ(readAll(name), "kept\n");
  EXPECT_EQ(reports.size(), 2);
  EXPECT_EQ(reports.value(1), "Raw copy " + name.toUtf8() + ": writing resumed");
}

// Opening is tried again only after the pause, not at every write.
TEST_F(OutputFile, ReopenWaitsForThePause) {
  vykOutputFile::setReopenInterval(60000);
  const QString name = path("later/out.txt");
  vykOutputFile f("Raw copy", name);
  EXPECT_FALSE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  ASSERT_TRUE(QDir(dir.path()).mkdir("later"));
  EXPECT_FALSE(f.write("too early\n"));
  EXPECT_FALSE(QFile::exists(name));
}

// Reports made before a reporter exists reach it when it is set; without one they can be taken.
TEST_F(OutputFile, HeldReports) {
  const QString name = path("missing/out.txt");
  {
    vykOutputFile f("ASCII log", name);
    EXPECT_FALSE(f.open(QIODevice::WriteOnly));
    record(f);
    EXPECT_EQ(reports.size(), 1);
    EXPECT_TRUE(f.takeReports().isEmpty());
  }
  vykOutputFile f("ASCII log", name);
  EXPECT_FALSE(f.open(QIODevice::WriteOnly));
  EXPECT_EQ(f.takeReports().size(), 1);
  EXPECT_TRUE(f.takeReports().isEmpty());
}

// A new file name starts with a clean record: its own failure is reported again.
TEST_F(OutputFile, EachFileReportsItsOwnFailure) {
  vykOutputFile f("SP3 file");
  record(f);
  EXPECT_FALSE(f.open(path("no/a.sp3"), QIODevice::WriteOnly));
  EXPECT_FALSE(f.open(path("no/b.sp3"), QIODevice::WriteOnly));
  ASSERT_EQ(reports.size(), 2);
  EXPECT_TRUE(reports[1].startsWith("SP3 file " + path("no/b.sp3").toUtf8() + ": cannot open"));
  EXPECT_TRUE(f.open(path("c.sp3"), QIODevice::WriteOnly));
  EXPECT_TRUE(f.write("x\n"));
  EXPECT_EQ(reports.size(), 2);  // nothing to recover from on this file
}

// A real small file system (needs root): the line that meets the end of the space is cut back
// whole, the failure is the system's, and writing resumes as soon as space is freed.
TEST_F(OutputFile, RealSmallFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  QTemporaryDir mnt;
  const QByteArray where = QFile::encodeName(mnt.path());
  if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  }
  struct Unmount {
    QByteArray where;
    ~Unmount() { ::umount(where.constData()); }
  } unmount{where};
  vykOutputFile::setWriteLimit(nullptr);  // the real disk only
  {
    QFile filler(mnt.path() + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    ASSERT_EQ(filler.write(QByteArray(8192, 'x')), 8192);
  }
  const QString name = mnt.path() + "/vyk.log";
  vykOutputFile f("Log file", name);
  record(f);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::Append));
  const QByteArray line = QByteArray(60, 'a') + "\n";  // 61 bytes: lines straddle the pages
  int written = 0;
  while (written < 10000 && f.write(line)) ++written;
  ASSERT_LT(written, 10000);
  EXPECT_FALSE(f.write(line));
  EXPECT_EQ(readAll(name), line.repeated(written));
  ASSERT_TRUE(QFile::remove(mnt.path() + "/filler"));
  EXPECT_TRUE(f.write(line));
  EXPECT_EQ(readAll(name), line.repeated(written + 1));
  EXPECT_EQ(reports, (QByteArrayList{"Log file " + name.toUtf8() + ": cannot write: " + kNoSpace,
                                     "Log file " + name.toUtf8() + ": writing resumed"}));
}

}  // namespace
