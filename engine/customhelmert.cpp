#include "engine/customhelmert.h"

#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <limits.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#endif

#include <QFile>
#include <QFileInfo>

#include "app/vyksettings.h"

namespace {
constexpr size_t kNoticeBuffer = 4096;  // bytes of notices taken per call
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
  // A save ends with a close after writing or with a rename into place; removal and the
  // directory's own end count too. Writes without a close (other files of the directory that
  // are flushed line by line) give no notice at all.
  constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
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

t_customHelmert::Notice t_customHelmert::takeNotices() {
#ifdef __linux__
  if (notifyFd < 0) return Notice::Unsure;
  // One read, never a loop: what does not fit stays queued for the next call.
  constexpr size_t kLongestNotice = sizeof(struct inotify_event) + NAME_MAX + 1;
  alignas(struct inotify_event) char buffer[kNoticeBuffer];
  const ssize_t n = ::read(notifyFd, buffer, sizeof(buffer));
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Notice::None;
    if (errno != EINTR) unwatch();  // examine the file from now on
    return Notice::Unsure;
  }
  const size_t got = static_cast<size_t>(n);
  Notice notice = got + kLongestNotice > sizeof(buffer) ? Notice::Unsure : Notice::None;
  for (size_t pos = 0; pos + sizeof(struct inotify_event) <= got;) {
    const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + pos);
    pos += sizeof(struct inotify_event) + ev->len;
    if (pos > got) break;
    if (ev->mask & IN_Q_OVERFLOW) {
      notice = Notice::Unsure;
    } else if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      unwatch();  // the watch has ended; the next read watches again
      return Notice::Changed;
    } else if (ev->len > 0 && std::strcmp(ev->name, confBase.constData()) == 0) {
      return Notice::Changed;
    }
  }
  return notice;
#else
  return Notice::Unsure;
#endif
}

const t_helmert& t_customHelmert::current() {
  const QString name = vykSettings::confFileName();
  if (cached && name == confName) {
    const Notice notice = takeNotices();
    if (notice == Notice::None) return set;
    if (notice == Notice::Unsure && stampOf(confPath) == stamp) return set;
  }

  if (name != confName || notifyFd < 0) {
    confName = name;
    confPath = QFile::encodeName(name);
    confBase = QFile::encodeName(QFileInfo(name).fileName());
    watch();
  }
  // Watched and stamped before reading: a save that lands during the read shows at the next
  // call. Notices still queued may give one more read there.
  takeNotices();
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
