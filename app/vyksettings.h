#ifndef VYK_APP_VYKSETTINGS_H
#define VYK_APP_VYKSETTINGS_H

#include <QIODevice>
#include <QSettings>
#include <QVector>

// INI settings store on the configuration file named by the application object (vykApp).
// A file that holds no key gets the default table, in table order; a file that holds any key is
// never completed. A file created here is readable and writable by its owner only.
// Build one on the stack for each use; never keep or share it.
class vykSettings : public QSettings {
 public:
  struct Default {
    const char* key;
    const char* value;
  };
  // The default keys with their values as written, in table order.
  static const QVector<Default>& defaults();

  vykSettings();
  ~vykSettings() override;
};

// Whether a check-box key is on: it holds the Qt check state, and only 2 (checked) is on.
bool vykIsChecked(const QSettings& settings, const QString& key);

// Open mode of an output file (log, raw copy, ASCII log): unbuffered, appended to when the
// fileAppend key is on, else truncated.
QIODevice::OpenMode vykOutputMode(const QSettings& settings);

#endif
