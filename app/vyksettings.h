#ifndef VYK_APP_VYKSETTINGS_H
#define VYK_APP_VYKSETTINGS_H

#include <QIODevice>
#include <QSettings>
#include <QVariant>
#include <QVector>
#include <mutex>

// Holds the process-wide lock of the settings stores for a store's life (a base of vykSettings,
// so that it is taken before the store opens its file and released after it has closed it).
class vykSettingsLock {
 protected:
  vykSettingsLock();

 private:
  std::unique_lock<std::recursive_mutex> lock;
};

// INI settings store on the configuration file named with setConfFileName. A store reads and
// writes only the keys it is asked for: the default table goes into a new or empty file once,
// when the program starts (writeDefaultsIfEmpty), never while it runs, so a file that an operator
// rewrites in place is never replaced by the defaults. A file created here is readable and
// writable by its owner only.
// Build one on the stack for each use; never keep or share it. Stores live one at a time in the
// process (a thread that builds one while another thread holds one waits for it), and the
// strings they hand out or take in share no buffer with the store: Qt keeps one cache per file
// for all stores, guarded by a lock of its own that thread checkers cannot see.
class vykSettings : private vykSettingsLock, public QSettings {
 public:
  struct Default {
    const char* key;
    const char* value;
  };
  // The default keys with their values as written, in table order.
  static const QVector<Default>& defaults();

  // Names the configuration file of every store built from now on, in any thread.
  static void setConfFileName(const QString& fileName);
  static QString confFileName();
  // When the configuration file is missing or holds no key, writes the default table in table
  // order and syncs; a file that holds any key is left as it is. Returns whether the defaults
  // were written. Called once, at program start.
  static bool writeDefaultsIfEmpty();

  vykSettings();
  // A store on another file than the configuration file (tests).
  explicit vykSettings(const QString& fileName);
  ~vykSettings() override;

  QVariant value(QAnyStringView key, const QVariant& defaultValue) const;
  QVariant value(QAnyStringView key) const;
  void setValue(QAnyStringView key, const QVariant& value);
};

// Whether a check-box key is on: it holds the Qt check state, and only 2 (checked) is on.
bool vykIsChecked(const QSettings& settings, const QString& key);

// Open mode of an output file (log, raw copy, ASCII log): unbuffered, appended to when the
// fileAppend key is on, else truncated.
QIODevice::OpenMode vykOutputMode(const QSettings& settings);

#endif
