// The Custom Helmert set is read from the configuration once and again only after the file
// changed: a saved change is seen at the next transformation, an unchanged file is not re-read.
#include "engine/customhelmert.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/vyksettings.h"

namespace {

class CustomHelmertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    vykSettings::setConfFileName(confName());
    save({{"trafo_dx", "1.5"}, {"trafo_oz", "-0.25"}, {"trafo_sc", "3.0"}, {"trafo_t0", "2005.0"}});
  }
  QString confName(const char* name = "vyk.ini") const { return dir.path() + "/" + name; }
  // Stores the keys as the Custom dialog does (a settings store that syncs when it ends).
  static void save(std::initializer_list<std::pair<const char*, const char*>> keys) {
    vykSettings settings;
    for (const auto& kv : keys) settings.setValue(kv.first, kv.second);
  }
  QTemporaryDir dir;
};

TEST_F(CustomHelmertTest, ReadsTheSetOnceWhileTheFileIsUnchanged) {
  t_customHelmert custom;
  for (int i = 0; i < 5; ++i) {
    const t_helmert& p = custom.current();
    EXPECT_DOUBLE_EQ(p.dx, 1.5);
    EXPECT_DOUBLE_EQ(p.oz, -0.25);
    EXPECT_DOUBLE_EQ(p.sc, 3.0);
    EXPECT_DOUBLE_EQ(p.t0, 2005.0);
  }
  EXPECT_EQ(custom.reads(), 1);
}

// Values of the same length, saved right after the read: the file's size may not change, and
// its time stamps may not move within the file system's clock tick.
TEST_F(CustomHelmertTest, SavedChangeIsSeenAtTheNextCall) {
  t_customHelmert custom;
  EXPECT_DOUBLE_EQ(custom.current().dx, 1.5);
  const char* values[] = {"2.5", "3.5", "1.5", "0.5"};
  for (const char* v : values) {
    save({{"trafo_dx", v}});
    EXPECT_DOUBLE_EQ(custom.current().dx, QString(v).toDouble()) << v;
  }
  EXPECT_EQ(custom.reads(), 5);
}

TEST_F(CustomHelmertTest, FileRewrittenInPlaceIsSeen) {
  t_customHelmert custom;
  EXPECT_DOUBLE_EQ(custom.current().sc, 3.0);
  QFile f(confName());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("[General]\ntrafo_sc=7.25\ntrafo_dx=-1\n");
  f.close();
  EXPECT_DOUBLE_EQ(custom.current().sc, 7.25);
  EXPECT_DOUBLE_EQ(custom.current().dx, -1.0);
  EXPECT_DOUBLE_EQ(custom.current().oz, 0.0);  // no longer in the file
  EXPECT_EQ(custom.reads(), 2);
}

// Other files of the directory change: the set is not read again, and a later save is seen.
TEST_F(CustomHelmertTest, ChangesOfOtherFilesDoNotRereadTheSet) {
  t_customHelmert custom;
  EXPECT_DOUBLE_EQ(custom.current().dx, 1.5);
  QFile other(confName("other.txt"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("x");
  other.close();
  EXPECT_DOUBLE_EQ(custom.current().dx, 1.5);
  EXPECT_DOUBLE_EQ(custom.current().dx, 1.5);
  EXPECT_EQ(custom.reads(), 1);
  save({{"trafo_dx", "4.5"}});
  EXPECT_DOUBLE_EQ(custom.current().dx, 4.5);
  EXPECT_EQ(custom.reads(), 2);
}

// Writer threads append to other files of the directory as fast as they can: a check never
// waits for them to pause, a saved change is still seen at the next call, and the set is not
// read again because of them.
TEST_F(CustomHelmertTest, BusyWritersOfOtherFilesNeverHoldUpACheck) {
  t_customHelmert custom;
  EXPECT_DOUBLE_EQ(custom.current().dx, 1.5);
  // The writers end by themselves after a few seconds, so that a check that waits for them
  // to pause ends too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 6; ++i) {
    writers.emplace_back([&, i] {
      const QByteArray name = QFile::encodeName(confName(qPrintable(QString("busy%1.txt").arg(i))));
      const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      static const char kLine[] = "  2012 43200.0 G05   27       0.800     0.570   -1.060\n";
      while (fd >= 0 && !stop.load() && std::chrono::steady_clock::now() < deadline) {
        if (::write(fd, kLine, sizeof(kLine) - 1) < 0) break;
      }
      if (fd >= 0) ::close(fd);
    });
  }
  constexpr int kChecks = 2000;
  int done = 0;
  for (; done < kChecks && std::chrono::steady_clock::now() < deadline; ++done) {
    if (done == kChecks / 2) save({{"trafo_dx", "4.5"}});
    if (custom.current().dx != (done < kChecks / 2 ? 1.5 : 4.5)) break;
  }
  stop.store(true);
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(done, kChecks) << "checks done within 3 s, or until a wrong set";
  EXPECT_LE(custom.reads(), 3);  // the first, the save, and perhaps the save's own notices
}

// More notices of other files than one call takes, then a save: the call that cannot see all
// notices compares the file and finds the save; the rest of the queue costs a bounded number
// of calls.
TEST_F(CustomHelmertTest, SaveBehindAFullQueueOfOtherNoticesIsSeen) {
  t_customHelmert custom;
  EXPECT_DOUBLE_EQ(custom.current().dx, 1.5);
  for (int i = 0; i < 400; ++i) {
    QFile f(confName(qPrintable(QString("closed%1.txt").arg(i))));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x\n");
  }
  save({{"trafo_dx", "6.5"}});
  EXPECT_DOUBLE_EQ(custom.current().dx, 6.5);
  for (int i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(custom.current().dx, 6.5);
  EXPECT_LE(custom.reads(), 4);
}

// A removed file is seen at the next call; the running server never writes the defaults into
// it, so its keys read as 0.
TEST_F(CustomHelmertTest, RemovedFileGivesAnEmptySet) {
  t_customHelmert custom;
  EXPECT_DOUBLE_EQ(custom.current().dx, 1.5);
  ASSERT_TRUE(QFile::remove(confName()));
  EXPECT_DOUBLE_EQ(custom.current().dx, 0.0);
  EXPECT_DOUBLE_EQ(custom.current().sc, 0.0);
  EXPECT_TRUE(QSettings(confName(), QSettings::IniFormat).allKeys().isEmpty());
}

TEST_F(CustomHelmertTest, OtherConfigurationFileIsRead) {
  t_customHelmert custom;
  EXPECT_DOUBLE_EQ(custom.current().dx, 1.5);
  vykSettings::setConfFileName(confName("other.ini"));
  save({{"trafo_dx", "9.0"}});
  EXPECT_DOUBLE_EQ(custom.current().dx, 9.0);
  vykSettings::setConfFileName(confName());
  EXPECT_DOUBLE_EQ(custom.current().dx, 1.5);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int qtArgc = 1;
  char name[] = "customhelmert_test";
  char* qtArgv[] = {name, nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  return RUN_ALL_TESTS();
}
