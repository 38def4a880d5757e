#include "engine/customhelmert.h"

#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>

#include <cerrno>
#endif

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "app/vykapp.h"
#include "app/vyksettings.h"

namespace {
QString appConfFileName() {
  const vykApp* app = qobject_cast<const vykApp*>(QCoreApplication::instance());
  return app != nullptr ? app->confFileName() : QString();
}
}  // namespace

bool t_customHelmert::Stamp::operator==(const Stamp& o) const {
  return valid && o.valid && device == o.device && inode == o.inode && size == o.size &&
         modifiedSec == o.modifiedSec && modifiedNsec == o.modifiedNsec &&
         changedSec == o.changedSec && changedNsec == o.changedNsec;
}

t_customHelmert::Stamp t_customHelmert::stampOf(const QByteArray& path) {
  Stamp s;
  struct stat st;
  if (path.isEmpty() || ::stat(path.constData(), &st) != 0) return s;
  s.valid = true;
  s.device = static_cast<unsigned long long>(st.st_dev);
  s.inode = static_cast<unsigned long long>(st.st_ino);
  s.size = static_cast<long long>(st.st_size);
  s.modifiedSec = static_cast<long long>(st.st_mtim.tv_sec);
  s.modifiedNsec = static_cast<long long>(st.st_mtim.tv_nsec);
  s.changedSec = static_cast<long long>(st.st_ctim.tv_sec);
  s.changedNsec = static_cast<long long>(st.st_ctim.tv_nsec);
  return s;
}

t_customHelmert::~t_customHelmert() {
  unwatch();
}

void t_customHelmert::unwatch() {
  if (notifyFd >= 0) ::close(notifyFd);
  notifyFd = -1;
}

bool t_customHelmert::watch() {
  unwatch();
#ifdef __linux__
  if (confPath.isEmpty()) return false;
  notifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notifyFd < 0) return false;
  // Every way a file of the directory, or the directory itself, can change.
  constexpr uint32_t kMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
  const QByteArray dir = QFile::encodeName(QFileInfo(confName).absolutePath());
  if (::inotify_add_watch(notifyFd, dir.constData(), kMask) < 0) {
    unwatch();
    return false;
  }
  return true;
#else
  return false;
#endif
}

bool t_customHelmert::changeNoticed() {
#ifdef __linux__
  if (notifyFd < 0) return true;
  bool noticed = false;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(notifyFd, buffer, sizeof(buffer));
    if (n > 0) {
      noticed = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nothing more pending; an unexpected failure counts as a change and drops the watch.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      unwatch();
      return true;
    }
    return noticed;
  }
#else
  return true;
#endif
}

const t_helmert& t_customHelmert::current() {
  const QString name = appConfFileName();
  if (cached && name == confName) {
    if (!changeNoticed()) return set;
    if (stampOf(confPath) == stamp) return set;
  }

  if (name != confName || notifyFd < 0) {
    confName = name;
    confPath = QFile::encodeName(name);
    watch();
  }
  // Watched and stamped before reading: a save that lands during the read shows at the next
  // call.
  changeNoticed();
  stamp = stampOf(confPath);
  vykSettings settings;
  set.dx = settings.value("trafo_dx").toDouble();
  set.dy = settings.value("trafo_dy").toDouble();
  set.dz = settings.value("trafo_dz").toDouble();
  set.dxr = settings.value("trafo_dxr").toDouble();
  set.dyr = settings.value("trafo_dyr").toDouble();
  set.dzr = settings.value("trafo_dzr").toDouble();
  set.ox = settings.value("trafo_ox").toDouble();
  set.oy = settings.value("trafo_oy").toDouble();
  set.oz = settings.value("trafo_oz").toDouble();
  set.oxr = settings.value("trafo_oxr").toDouble();
  set.oyr = settings.value("trafo_oyr").toDouble();
  set.ozr = settings.value("trafo_ozr").toDouble();
  set.sc = settings.value("trafo_sc").toDouble();
  set.scr = settings.value("trafo_scr").toDouble();
  set.t0 = settings.value("trafo_t0").toDouble();
  // A file that cannot be examined is read at every call.
  cached = stamp.valid;
  ++nReads;
  return set;
}
