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

  // The set as saved now. It is read again when the file's identity, size or time stamps
  // differ from the last read, when the file cannot be examined, or when the application's
  // configuration file name changed. The file is examined at a call only after a change in
  // its directory was notified (at every call where notification is not available).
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
  // Watches the directory of confPath for changes; false when that is not possible.
  bool watch();
  // Takes the pending change notices; true when there were any (or no watch exists).
  bool changeNoticed();
  void unwatch();

  bool cached = false;
  QString confName;
  QByteArray confPath;  // confName in the file system's encoding
  Stamp stamp;
  t_helmert set;
  int nReads = 0;
  int notifyFd = -1;  // change notices of confPath's directory, -1: none
};

#endif  // VYK_ENGINE_CUSTOMHELMERT_H
