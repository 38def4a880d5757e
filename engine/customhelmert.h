// The Custom Helmert set of the configuration file (keys trafo_dx .. trafo_t0), read again only
// when that file has changed since the last read: a saved change takes effect at the next call.
#ifndef VYK_ENGINE_CUSTOMHELMERT_H
#define VYK_ENGINE_CUSTOMHELMERT_H

#include <QByteArray>
#include <QString>

#include "engine/helmert.h"

class t_customHelmert {
 public:
  t_customHelmert() = default;
  ~t_customHelmert();
  t_customHelmert(const t_customHelmert&) = delete;
  t_customHelmert& operator=(const t_customHelmert&) = delete;

  // The set as saved now. The set is read again when a change of the configuration file was
  // notified, when the notices may be incomplete and the file's identity, size or time stamps
  // differ from the last read, or when the application's configuration file name changed.
  // Notices come from the file's directory, filtered by the file's name (a save replaces the
  // file by rename); where they are not available the file is examined at every call. A call
  // costs at most one read of the notices and one examination of the file.
  const t_helmert& current();

  // Times the set was read from the configuration.
  int reads() const { return nReads; }

 private:
  // Identity, size and time stamps (ns) of a file; valid is false when it cannot be examined.
  struct Stamp {
    bool valid = false;
    unsigned long long device = 0, inode = 0;
    long long size = 0;
    long long modifiedSec = 0, modifiedNsec = 0, changedSec = 0, changedNsec = 0;
    bool operator==(const Stamp& o) const;
  };
  static Stamp stampOf(const QByteArray& path);

  // What one look at the pending notices tells.
  enum class Notice {
    None,     // nothing changed
    Changed,  // the file was written, replaced, moved or removed
    Unsure,   // notices may be missing: compare the file's stamp
  };
  // Watches confPath's directory for the file's changes; false when that is not possible.
  bool watch();
  // Takes at most one buffer of pending notices.
  Notice takeNotices();
  void unwatch();

  bool cached = false;
  QString confName;
  QByteArray confPath;  // confName in the file system's encoding
  QByteArray confBase;  // its name within its directory, as notices carry it
  Stamp stamp;
  t_helmert set;
  int nReads = 0;
  int notifyFd = -1;  // change notices of confPath's directory, -1: none
};

#endif  // VYK_ENGINE_CUSTOMHELMERT_H
