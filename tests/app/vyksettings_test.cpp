#include "app/vyksettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/vykapp.h"

namespace {

// Both are filled in main before the tests run. The initial name has to be captured there, because
// later calls of setConfFileName replace it.
QString g_initialConfFileName;
QString g_home;

// The cast holds because main constructs a vykApp as the process's single application object.
vykApp* app() {
  return static_cast<vykApp*>(QCoreApplication::instance());
}

// The default keys and their texts, in the order they are written.
const std::vector<std::pair<std::string, std::string>> kExpectedDefaults = {
    {"proxyHost", ""},
    {"proxyPort", ""},
    {"logFile", ""},
    {"fileAppend", "0"},
    {"autoStart", "0"},
    {"ephHost", ""},
    {"ephPort", ""},
    {"ephEcho", ""},
    {"clkPort", ""},
    {"inpEcho", ""},
    {"outHost1", ""},
    {"outPort1", ""},
    {"mountpoint_1", ""},
    {"password1", ""},
    {"refSys_1", "IGS05"},
    {"CoM_1", "0"},
    {"outFile_1", ""},
    {"outHost2", ""},
    {"outPort2", ""},
    {"mountpoint_2", ""},
    {"password2", ""},
    {"refSys_2", "IGS05"},
    {"CoM_2", "0"},
    {"outFile_2", ""},
    {"outHost3", ""},
    {"outPort3", ""},
    {"mountpoint_3", ""},
    {"password3", ""},
    {"refSys_3", "IGS05"},
    {"CoM_3", "0"},
    {"outFile_3", ""},
    {"outHostEph", ""},
    {"outPortEph", ""},
    {"mountpoint_Eph", ""},
    {"passwordEph", ""},
    {"samplEph", "5"},
    {"trafo_dx", "0.0541"},
    {"trafo_dy", "0.0502"},
    {"trafo_dz", "-0.0538"},
    {"trafo_dxr", "-0.0002"},
    {"trafo_dyr", "0.0001"},
    {"trafo_dzr", "-0.0018"},
    {"trafo_ox", "0.000891"},
    {"trafo_oy", "0.005390"},
    {"trafo_oz", "-0.008712"},
    {"trafo_oxr", "0.000081"},
    {"trafo_oyr", "0.000490"},
    {"trafo_ozr", "-0.000792"},
    {"trafo_sc", "0.40"},
    {"trafo_scr", "0.08"},
    {"trafo_t0", "2000.0"},
    {"rnxPath", ""},
    {"rnxIntr", "1 min"},
    {"rnxSampl", "0"},
    {"sp3Path", ""},
    {"sp3Intr", "10 min"},
    {"sp3Sampl", "0"},
    {"startTab", "0"},
};

// Permission bits of the file a path leads to; stat follows symbolic links. The failure value has
// bits outside 07777, so it cannot equal a real mode and a missing file fails the comparison.
unsigned modeOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0xFFFFFFFFu;
  return static_cast<unsigned>(st.st_mode & 07777);
}

// chmod sets the exact mode, since the one given at creation depends on the umask. A failed ASSERT
// here leaves only this helper, and the calling test goes on, already marked as failed.
void writeFile(const QString& path, const QByteArray& content, unsigned mode) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(content);
  f.close();
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// A file that cannot be opened reads as empty, so a comparison with empty content would not tell
// the two apart.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class VykSettingsFile : public testing::Test {
 protected:
  // Only the name is set here. The file does not exist until a test writes it or constructs a
  // vykSettings.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath("VYK.ini");
    app()->setConfFileName(path_);
  }
  // Back to the default name, because dir_ is deleted with the fixture and a later test must not
  // point into it.
  void TearDown() override { app()->setConfFileName(QString()); }

  // Looks at the file at path_ in two ways: parsed by QSettings, and as raw lines such as
  // "rnxIntr=1 min", which also pins the unquoted spelling. The count of 58 rules out extra keys,
  // which the loop over the expected ones would miss.
  void expectAllDefaults() {
    QSettings back(path_, QSettings::IniFormat);
    EXPECT_EQ(back.allKeys().size(), 58);
    const QByteArray text = readFile(path_);
    EXPECT_TRUE(text.startsWith("[General]\n")) << text.left(40).toStdString();
    const QList<QByteArray> lines = text.split('\n');
    for (const auto& [key, value] : kExpectedDefaults) {
      SCOPED_TRACE(key);
      const QVariant v = back.value(QString::fromStdString(key));
      EXPECT_TRUE(v.isValid());
      EXPECT_EQ(v.toString().toStdString(), value);
      EXPECT_TRUE(lines.contains(QByteArray::fromStdString(key + "=" + value)));
    }
  }

  QTemporaryDir dir_;
  QString path_;
};

TEST(VykApp, ConfFileNameStartsEmpty) {
  EXPECT_TRUE(g_initialConfFileName.isEmpty());
}

// The class name comes from the class's own meta-object; without Q_OBJECT in vykApp the base
// class's name would appear here.
TEST(VykApp, OwnMetaObject) {
  EXPECT_STREQ(app()->metaObject()->className(), "vykApp");
}

// The platform must be the application's own choice, as main clears QT_QPA_PLATFORM before
// constructing it.
TEST(VykApp, NoWindowRunsWithoutDisplay) {
  EXPECT_EQ(QGuiApplication::platformName().toStdString(), "offscreen");
}

TEST(VykApp, ConfFileNameRule) {
  struct Case {
    QString given;
    QString stored;
  } const cases[] = {
      {QString(), g_home + "/.config/Tarsel/VYK.ini"},
      {QStringLiteral(""), g_home + "/.config/Tarsel/VYK.ini"},
      {QStringLiteral("my.ini"), QStringLiteral("my.ini")},
      {QStringLiteral("../conf/My File.ini"), QStringLiteral("../conf/My File.ini")},
      {QStringLiteral("/etc/vyk.ini"), QStringLiteral("/etc/vyk.ini")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.toStdString());
    app()->setConfFileName(c.given);
    EXPECT_EQ(app()->confFileName(), c.stored);
    EXPECT_EQ(vykSettings::confFileName(), c.stored);  // handed to the store
  }
  app()->setConfFileName(QString());
}

// Compares by index, so a default that is moved fails as well as one that is changed.
TEST(VykSettingsDefaults, TableOrderAndTexts) {
  const QVector<vykSettings::Default>& table = vykSettings::defaults();
  ASSERT_EQ(table.size(), static_cast<int>(kExpectedDefaults.size()));
  ASSERT_EQ(table.size(), 58);
  for (int i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(table[i].key, kExpectedDefaults[i].first);
    EXPECT_EQ(table[i].value, kExpectedDefaults[i].second);
  }
}

TEST_F(VykSettingsFile, MissingFileGetsAllDefaultsOnDisk) {
  EXPECT_TRUE(vykSettings::writeDefaultsIfEmpty());
  EXPECT_EQ(vykSettings().fileName(), path_);
  expectAllDefaults();
  EXPECT_FALSE(vykSettings::writeDefaultsIfEmpty());  // once only
  expectAllDefaults();
}

// A store built while the program runs never adds the defaults: on a missing or empty file it
// reads nothing and writes only the keys it is given.
TEST_F(VykSettingsFile, StoreWritesOnlyTheKeysItIsGiven) {
  const struct {
    const char* name;
    bool exists;
    const char* key;  // null: the store only reads
  } cases[] = {
      {"missing-read", false, nullptr},
      {"empty-read", true, nullptr},
      {"missing-write", false, "password1"},
      {"empty-write", true, "password1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    path_ = dir_.filePath(QString(c.name) + ".ini");
    app()->setConfFileName(path_);
    if (c.exists) writeFile(path_, QByteArray(), 0644);
    {
      vykSettings settings;
      EXPECT_TRUE(settings.allKeys().isEmpty());
      EXPECT_TRUE(settings.value("refSys_1").toString().isEmpty());
      if (c.key) settings.setValue(c.key, "secret");
    }
    QSettings back(path_, QSettings::IniFormat);
    EXPECT_EQ(back.allKeys(), c.key ? QStringList{c.key} : QStringList());
    if (!c.key) {
      EXPECT_EQ(readFile(path_), QByteArray());
    }
    EXPECT_EQ(modeOf(path_), c.exists ? 0644u : 0600u);
  }
}

// A file that cannot be written gets no defaults, and none is claimed.
TEST_F(VykSettingsFile, DefaultsThatCannotBeWrittenAreNotClaimed) {
  writeFile(dir_.filePath("plain"), "not a folder", 0644);
  path_ = dir_.filePath("plain/VYK.ini");
  app()->setConfFileName(path_);
  EXPECT_FALSE(vykSettings::writeDefaultsIfEmpty());
  EXPECT_FALSE(QFileInfo::exists(path_));
}

TEST_F(VykSettingsFile, CreatedFileIsPrivate) {
  { vykSettings settings; }
  EXPECT_EQ(modeOf(path_), 0600u);
  {
    // The second pass stores a value in the existing file, so the mode is checked after a rewrite
    // too, not just after creation.
    vykSettings settings;
    settings.setValue("password1", "secret");
  }
  EXPECT_EQ(modeOf(path_), 0600u);
  EXPECT_EQ(vykSettings().value("password1").toString(), QStringLiteral("secret"));
}

TEST_F(VykSettingsFile, MissingDirectoriesAreCreated) {
  path_ = dir_.filePath("a/b/VYK.ini");
  app()->setConfFileName(path_);
  EXPECT_TRUE(vykSettings::writeDefaultsIfEmpty());
  expectAllDefaults();
  EXPECT_EQ(modeOf(path_), 0600u);
}

// A configuration named through a symbolic link whose target is missing: the target is created
// private as well, the link stays a link; an existing target keeps its mode.
TEST_F(VykSettingsFile, MissingLinkTargetIsCreatedPrivate) {
  const struct {
    const char* name;
    const char* linkTo;  // relative to the link's directory, or absolute with a leading '/'
    const char* target;  // the file the chain ends in, relative to the test directory
    int existingMode;    // 0: the target does not exist yet
  } cases[] = {
      {"relative", "real.ini", "real.ini", 0},
      {"absolute", "/abs.ini", "abs.ini", 0},
      {"missing-dir", "sub/dir/real.ini", "sub/dir/real.ini", 0},
      {"chain", "hop.ini", "end.ini", 0},
      {"existing", "mine.ini", "mine.ini", 0644},
  };
  // The usual mask, under which the settings library alone creates files readable by all.
  struct UsualMask {
    mode_t saved = ::umask(022);
    ~UsualMask() { ::umask(saved); }
  } usualMask;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir dir(dir_.filePath(c.name));
    ASSERT_TRUE(dir.mkpath("."));
    const QString link = dir.filePath("VYK.ini");
    const QString linkTo = c.linkTo[0] == '/' ? dir.path() + c.linkTo : QString(c.linkTo);
    ASSERT_TRUE(QFile::link(linkTo, link));
    if (QString(c.name) == "chain") {
      ASSERT_TRUE(QFile::link("end.ini", dir.filePath("hop.ini")));
    }
    const QString target = dir.filePath(c.target);
    if (c.existingMode != 0) writeFile(target, QByteArray(), c.existingMode);
    path_ = link;
    app()->setConfFileName(link);
    {
      vykSettings settings;
      settings.setValue("password1", "secret");
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(modeOf(target), c.existingMode != 0 ? unsigned(c.existingMode) : 0600u);
    QSettings back(target, QSettings::IniFormat);
    EXPECT_EQ(back.allKeys(), QStringList{QStringLiteral("password1")});
    EXPECT_EQ(back.value("password1").toString(), QStringLiteral("secret"));
  }
}

TEST_F(VykSettingsFile, EmptyOperatorFileGetsDefaultsAndKeepsMode) {
  writeFile(path_, QByteArray(), 0640);
  EXPECT_TRUE(vykSettings::writeDefaultsIfEmpty());
  expectAllDefaults();
  EXPECT_EQ(modeOf(path_), 0640u);
}

TEST_F(VykSettingsFile, FileWithOnlyFontGetsNoDefaults) {
  writeFile(path_, "[General]\nfont=\"Sans Serif,10\"\n", 0644);
  const QByteArray before = readFile(path_);
  EXPECT_FALSE(vykSettings::writeDefaultsIfEmpty());
  {
    vykSettings settings;
    EXPECT_EQ(settings.allKeys(), QStringList{QStringLiteral("font")});
    EXPECT_EQ(settings.value("font").toString(), QStringLiteral("Sans Serif,10"));
    EXPECT_TRUE(settings.value("refSys_1").toString().isEmpty());
    EXPECT_TRUE(settings.value("trafo_t0").toString().isEmpty());
    EXPECT_EQ(settings.value("clkPort").toInt(), 0);
    EXPECT_EQ(settings.value("trafo_sc").toDouble(), 0.0);
    EXPECT_EQ(settings.value("autoStart").toInt(), 0);
  }
  EXPECT_EQ(readFile(path_), before);
  EXPECT_EQ(modeOf(path_), 0644u);
}

TEST_F(VykSettingsFile, OperatorFileKeepsModeWhenWritten) {
  writeFile(path_, "[General]\nclkPort=7000\n", 0644);
  {
    vykSettings settings;
    EXPECT_EQ(settings.value("clkPort").toInt(), 7000);
    settings.setValue("password2", "pw");
  }
  EXPECT_EQ(modeOf(path_), 0644u);
  QSettings back(path_, QSettings::IniFormat);
  // Two keys, the operator's clkPort and the new password2: writing a value does not bring in the
  // defaults either.
  EXPECT_EQ(back.allKeys().size(), 2);
  EXPECT_EQ(back.value("password2").toString(), QStringLiteral("pw"));
}

TEST_F(VykSettingsFile, DefaultFileUnderHome) {
  app()->setConfFileName(QString());
  path_ = g_home + "/.config/Tarsel/VYK.ini";
  ASSERT_EQ(app()->confFileName(), path_);
  EXPECT_TRUE(vykSettings::writeDefaultsIfEmpty());
  expectAllDefaults();
  EXPECT_EQ(modeOf(path_), 0600u);
  QFile::remove(path_);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The home directory of the test run: the default file name is built from it.
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  g_home = home.path();
  // Set before the application is constructed, so that the user's real configuration stays out of
  // the run. home is declared earlier than application and is therefore deleted after it.
  qputenv("HOME", QFile::encodeName(g_home));
  // No-window mode must choose a platform that needs no display by itself.
  qunsetenv("QT_QPA_PLATFORM");
  vykApp application(argc, argv, false);
  g_initialConfFileName = application.confFileName();
  application.setApplicationName("VYK");
  application.setOrganizationName("Tarsel");
  // Also runs the test defined below main, because tests register during static initialisation,
  // before main starts.
  return RUN_ALL_TESTS();
}

// Only the check state 2 is on, for every check-box key, and it alone makes output files append.
TEST_F(VykSettingsFile, CheckBoxKeysOnlyTwoIsOn) {
  // The stored text decides, not its numeric value: "2.0" counts as off. The 2 is Qt::Checked, and
  // 1, Qt::PartiallyChecked, is off as well.
  const struct {
    const char* stored;
    bool on;
  } cases[] = {{"2", true}, {"0", false}, {"1", false}, {"", false}, {"x", false}, {"2.0", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // A file of its own per case: the settings library caches what it read of a file.
    path_ = dir_.filePath(QString("case%1.ini").arg(n++));
    app()->setConfFileName(path_);
    writeFile(path_, QByteArray("[General]\nfileAppend=") + c.stored + "\nCoM_1=" + c.stored + "\n",
              0600);
    vykSettings settings;
    EXPECT_EQ(vykIsChecked(settings, "fileAppend"), c.on);
    EXPECT_EQ(vykIsChecked(settings, "CoM_1"), c.on);
    const QIODevice::OpenMode mode = vykOutputMode(settings);
    // Append is the one flag that follows the check box; WriteOnly and Unbuffered are expected in
    // both states.
    EXPECT_EQ(mode.testFlag(QIODevice::Append), c.on);
    EXPECT_TRUE(mode.testFlag(QIODevice::WriteOnly));
    EXPECT_TRUE(mode.testFlag(QIODevice::Unbuffered));
  }
}

// Stores of several threads take turns, and what one hands out or takes in shares no buffer
// with the file's cache that the others read: a store built while another thread holds one
// waits for it, and two stores give the same key's text in buffers of their own.
TEST_F(VykSettingsFile, StoresTakeTurnsAndShareNoText) {
  app()->setConfFileName(path_);
  writeFile(path_, "[General]\noutHost1=caster.example.net\n", 0600);

  QString first, second;
  {
    vykSettings a;
    first = a.value("outHost1").toString();
    a.setValue("outHost2", first);
  }
  {
    vykSettings b;
    second = b.value("outHost1").toString();
    EXPECT_NE(b.value("outHost2").toString().constData(), first.constData());
  }
  EXPECT_EQ(first, "caster.example.net");
  EXPECT_EQ(second, first);
  EXPECT_NE(second.constData(), first.constData());

  std::atomic<bool> built{false};
  std::thread other;
  {
    vykSettings held;
    other = std::thread([&] {
      vykSettings mine;
      built = true;
    });
    // The other thread cannot have its store while this one lives; give it time to try.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(built.load());
  }
  other.join();
  EXPECT_TRUE(built.load());
}
