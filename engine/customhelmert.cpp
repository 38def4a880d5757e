#include "engine/customhelmert.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>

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

const t_helmert& t_customHelmert::current() {
  const QString name = appConfFileName();
  if (cached && name == confName && stampOf(confPath) == stamp) return set;

  confName = name;
  confPath = QFile::encodeName(name);
  // Stamped before reading: a save that lands during the read shows at the next call.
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
