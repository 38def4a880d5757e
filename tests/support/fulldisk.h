// A disk that fills up and frees again on demand, for the server's output files: while it is
// full, every write to a file whose name contains one of the given parts stops halfway and
// fails as on a full disk (the process-wide write seam of vykOutputFile). While it exists,
// writing counts as resumed at the first whole write after a failure, unless a test sets a
// resume delay of its own.
#ifndef VYK_TESTS_SUPPORT_FULLDISK_H
#define VYK_TESTS_SUPPORT_FULLDISK_H

#include <QString>
#include <QStringList>
#include <atomic>

#include "app/vykoutputfile.h"

namespace vyktest {

class FullDisk {
 public:
  // Files whose name contains one of parts (every file when parts is empty); not full yet.
  explicit FullDisk(QStringList parts = {}) : parts_(std::move(parts)) {
    vykOutputFile::setWriteLimit([this](const QString& name, qint64 n) {
      return full_.load() && matches(name) ? n / 2 : n;
    });
    vykOutputFile::setResumeDelay(0);
  }
  ~FullDisk() {
    vykOutputFile::setWriteLimit(nullptr);
    vykOutputFile::setResumeDelay(-1);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  void setFull(bool full) { full_ = full; }
  // How long writing must go without failure before it counts as resumed, ms.
  void setResumeDelay(int msecs) { vykOutputFile::setResumeDelay(msecs); }

 private:
  bool matches(const QString& name) const {
    if (parts_.isEmpty()) return true;
    for (const QString& p : parts_) {
      if (name.contains(p)) return true;
    }
    return false;
  }

  const QStringList parts_;
  std::atomic<bool> full_{false};
};

}  // namespace vyktest

#endif  // VYK_TESTS_SUPPORT_FULLDISK_H
