// Output file: whole lines or nothing, output that resumes after a write or open failure, a
// file that was removed or replaced opened again by name, and each failure reported once per
// episode.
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
#include <cstdio>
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
    // Writing counts as resumed at the first whole write after a failure unless a test says.
    vykOutputFile::setResumeDelay(0);
  }
  void TearDown() override {
    vykOutputFile::setWriteLimit(nullptr);
    vykOutputFile::setCutBackFault(nullptr);
    vykOutputFile::setReopenInterval(-1);
    vykOutputFile::setResumeDelay(-1);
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

// A failure episode goes on across file names: rotating through files of a missing folder is
// said once, and its end under the name where writing resumed.
TEST_F(OutputFile, FailureEpisodeGoesOnAcrossFileNames) {
  vykOutputFile f("SP3 file");
  record(f);
  EXPECT_FALSE(f.open(path("no/a.sp3"), QIODevice::WriteOnly));
  EXPECT_FALSE(f.open(path("no/b.sp3"), QIODevice::WriteOnly));
  ASSERT_EQ(reports.size(), 1);
  EXPECT_TRUE(reports[0].startsWith("SP3 file " + path("no/a.sp3").toUtf8() + ": cannot open"));
  EXPECT_TRUE(f.open(path("c.sp3"), QIODevice::WriteOnly));
  EXPECT_TRUE(f.write("x\n"));
  EXPECT_EQ(reports.value(1), "SP3 file " + path("c.sp3").toUtf8() + ": writing resumed");
  EXPECT_EQ(reports.size(), 2);
}

// A disk on the edge of full, where writes fail and go through by turns, is one episode: one
// report, and "writing resumed" only once whole writes have gone through for the quiet time.
TEST_F(OutputFile, FlappingDiskIsOneEpisode) {
  vykOutputFile::setResumeDelay(60000);
  const QString name = path("flap.txt");
  vykOutputFile f("Raw copy", name);
  record(f);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  QByteArray kept;
  for (int i = 0; i < 10; ++i) {
    cut = 5;
    EXPECT_FALSE(f.write("lost line\n"));
    cut = -1;
    const QByteArray line = "line " + QByteArray::number(i) + "\n";
    EXPECT_TRUE(f.write(line));
    kept += line;
  }
  EXPECT_EQ(reports.join('|'), "Raw copy " + name.toUtf8() + ": cannot write: " + kNoSpace);
  vykOutputFile::setResumeDelay(0);  // the quiet time has passed
  EXPECT_TRUE(f.write("last\n"));
  EXPECT_EQ(readAll(name), kept + "last\n");
  EXPECT_EQ(reports.join('|'), "Raw copy " + name.toUtf8() + ": cannot write: " + kNoSpace +
                                   "|Raw copy " + name.toUtf8() + ": writing resumed");
}

// A partial line that cannot be cut back is said once; nothing goes in after it until the
// cut-back succeeds, so no torn line is ever followed by more text.
TEST_F(OutputFile, PartialLineThatCannotBeCutBack) {
  std::atomic<bool> faulty{true};
  vykOutputFile::setCutBackFault([&](const QString&) { return faulty.load(); });
  const QString name = path("torn.txt");
  vykOutputFile f("Log file", name);
  record(f);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  EXPECT_TRUE(f.write("first\n"));
  cut = 3;
  EXPECT_FALSE(f.write("second\n"));
  cut = -1;
  EXPECT_FALSE(f.write("third\n"));
  EXPECT_FALSE(f.write("fourth\n"));
  EXPECT_EQ(readAll(name), "first\nsec");
  const QByteArray label = "Log file " + name.toUtf8();
  EXPECT_EQ(reports.join('|'), label + ": cannot write: " + kNoSpace + "|" + label +
                                   ": cannot remove a partial line: Input/output error");
  faulty = false;
  EXPECT_TRUE(f.write("fifth\n"));
  EXPECT_EQ(readAll(name), "first\nfifth\n");
  EXPECT_EQ(reports.size(), 3);
  EXPECT_EQ(reports.value(2), label + ": writing resumed");
}

// A file opened for appending loses its trailer first, so the new text comes before the end
// mark; a trailer that cannot be cut off is said, and the text still goes in whole.
TEST_F(OutputFile, TrailerIsCutOffOnAppend) {
  struct Case {
    const char* before;
    bool fault;
    const char* after;
  } cases[] = {
      {"a\nEOF\n", false, "a\nb\n"},
      {"a\n", false, "a\nb\n"},
      {"EOF\n", false, "b\n"},
      {"a\nEOF\n", true, "a\nEOF\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    reports.clear();
    vykOutputFile::setCutBackFault([&](const QString&) { return c.fault; });
    const QString name = path("t.sp3");
    {
      QFile old(name);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
      old.write(c.before);
    }
    vykOutputFile f("SP3 file", name);
    f.setTrailer("EOF\n");
    record(f);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::Append));
    EXPECT_TRUE(f.write("b\n"));
    EXPECT_EQ(readAll(name), c.after);
    EXPECT_EQ(reports.join('|'), c.fault ? "SP3 file " + name.toUtf8() +
                                               ": cannot remove the trailer: Input/output error"
                                         : QByteArray());
  }
}

// At the pause, a file whose name no longer leads to it is opened again by name, appended to
// (never truncated) and said once; a removed folder is said as a failure to open until it is
// back. Nothing more goes into the lost file.
TEST_F(OutputFile, RemovedOrReplacedFileIsOpenedAgain) {
  vykOutputFile::setReopenInterval(0);
  enum class Change { RemoveFile, ReplaceFile, RemakeFolder };
  struct Case {
    const char* name;
    Change change;
    const char* after;
    QByteArrayList reports;  // after the label and name
  } cases[] = {
      {"file removed", Change::RemoveFile, "2\n3\n", {": removed or replaced, opened again"}},
      {"file replaced",
       Change::ReplaceFile,
       "other\n2\n3\n",
       {": removed or replaced, opened again"}},
      {"folder removed and made again",
       Change::RemakeFolder,
       "3\n",
       {": cannot open: No such file or directory", ": writing resumed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    const QString folder = path("logs");
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString name = folder + "/vyk.log";
    vykOutputFile f("Log file", name);
    record(f);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::Truncate));
    EXPECT_TRUE(f.write("1\n"));
    switch (c.change) {
      case Change::RemoveFile:
        ASSERT_TRUE(QFile::remove(name));
        EXPECT_TRUE(f.write("2\n"));
        break;
      case Change::ReplaceFile: {
        QFile other(folder + "/other");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("other\n");
        other.close();
        ASSERT_EQ(std::rename(QFile::encodeName(other.fileName()).constData(),
                              QFile::encodeName(name).constData()),
                  0);
        EXPECT_TRUE(f.write("2\n"));
        break;
      }
      case Change::RemakeFolder:
        ASSERT_TRUE(QDir(folder).removeRecursively());
        EXPECT_FALSE(f.write("2\n"));
        EXPECT_FALSE(f.write("2\n"));
        ASSERT_TRUE(QDir().mkpath(folder));
        break;
    }
    EXPECT_TRUE(f.write("3\n"));
    EXPECT_EQ(readAll(name), c.after);
    QByteArrayList expected;
    for (const QByteArray& r : c.reports) expected << "Log file " + name.toUtf8() + r;
    EXPECT_EQ(reports.join('|'), expected.join('|'));
  }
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
