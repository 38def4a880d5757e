#include "app/vyksettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

namespace {

// The configuration file name, set at start and read by every store, in any thread. Never
// destroyed: a thread that ends after main may still build a store.
struct ConfName {
  std::mutex mutex;
  QString fileName;
};

ConfName& confName() {
  static ConfName* name = new ConfName;
  return *name;
}

// Serialises the stores of the process; recursive, since a store may be built while the same
// thread holds another (the engine's construction builds its parts' stores inside its own).
// Never destroyed: a thread that ends after main may still build a store.
std::recursive_mutex& storeMutex() {
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}

// A copy of a string value with a buffer of its own, so that a string handed out by a store is
// never shared with the file's cache, which other threads' stores use later.
QVariant unshared(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return value;
  const QString text = value.toString();
  if (text.isEmpty()) return value;  // no buffer to share
  return QVariant(QString(text.constData(), text.size()));
}

// Longest chain of symbolic links followed to the file itself (the kernel's own limit).
constexpr int kMaxSymLinkDepth = 40;

// The file that writing to fileName creates: the end of its chain of symbolic links, which the
// INI writer follows too; fileName itself when it is no link.
QString linkTarget(const QString& fileName) {
  QFileInfo info(fileName);
  for (int depth = 0; info.isSymLink() && depth < kMaxSymLinkDepth; ++depth) {
    info.setFile(info.symLinkTarget());
  }
  return info.filePath();
}

// The file holds upload passwords: a missing file, also the missing target of a symbolic link,
// is created for its owner only (0600). An existing file keeps the mode its owner gave it.
QString prepareConfFile(const QString& fileName) {
  if (!fileName.isEmpty() && !QFileInfo::exists(fileName)) {
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    const QString target = linkTarget(fileName);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
      file.close();
    }
  }
  return fileName;
}

}  // namespace

const QVector<vykSettings::Default>& vykSettings::defaults() {
  static const QVector<Default> table = {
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
  return table;
}

void vykSettings::setConfFileName(const QString& fileName) {
  ConfName& name = confName();
  std::lock_guard<std::mutex> lock(name.mutex);
  name.fileName = fileName;
}

QString vykSettings::confFileName() {
  ConfName& name = confName();
  std::lock_guard<std::mutex> lock(name.mutex);
  return name.fileName;
}

bool vykSettings::writeDefaultsIfEmpty() {
  vykSettings settings;
  if (!settings.allKeys().isEmpty()) return false;
  for (const Default& entry : defaults()) {
    settings.setValue(QString::fromLatin1(entry.key), QString::fromLatin1(entry.value));
  }
  settings.sync();
  return settings.status() == QSettings::NoError;
}

vykSettingsLock::vykSettingsLock() : lock(storeMutex()) {}

vykSettings::vykSettings() : QSettings(prepareConfFile(confFileName()), QSettings::IniFormat) {}

vykSettings::vykSettings(const QString& fileName)
    : QSettings(prepareConfFile(fileName), QSettings::IniFormat) {}

QVariant vykSettings::value(QAnyStringView key, const QVariant& defaultValue) const {
  return unshared(QSettings::value(key, defaultValue));
}

QVariant vykSettings::value(QAnyStringView key) const {
  return unshared(QSettings::value(key));
}

void vykSettings::setValue(QAnyStringView key, const QVariant& value) {
  QSettings::setValue(key, unshared(value));
}

vykSettings::~vykSettings() = default;

bool vykIsChecked(const QSettings& settings, const QString& key) {
  return settings.value(key).toInt() == Qt::Checked;
}

QIODevice::OpenMode vykOutputMode(const QSettings& settings) {
  QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
  if (vykIsChecked(settings, "fileAppend")) mode |= QIODevice::Append;
  return mode;
}
