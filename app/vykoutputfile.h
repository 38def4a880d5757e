// An output file written in whole lines that survives write failures: a write that cannot be
// put down in full is undone (no torn line stays), every later write tries again so that
// output resumes as soon as space returns, and a file that cannot be opened is reopened at a
// later write. Each failure is reported once, until a write succeeds again.
#ifndef VYK_APP_VYKOUTPUTFILE_H
#define VYK_APP_VYKOUTPUTFILE_H

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <functional>

class vykOutputFile {
 public:
  // Receives the failure and recovery texts, e.g. "Log file /x/vyk.log: cannot write: No space
  // left on device".
  using Reporter = std::function<void(const QByteArray& msg)>;
  // Test seam, process-wide: a write of n bytes to fileName puts down only limit(fileName, n)
  // of them (when less than n) and then fails as on a full disk.
  using WriteLimit = std::function<qint64(const QString& fileName, qint64 n)>;

  // Shortest pause between two attempts to open a file that could not be opened, ms.
  static constexpr int kReopenIntervalMs = 5000;
  // Reports kept while no reporter is set; older ones are dropped.
  static constexpr int kMaxHeldReports = 16;

  // label names the file in reports ("Log file", "SP3 file", ...).
  explicit vykOutputFile(const QString& label, const QString& fileName = QString());
  ~vykOutputFile();
  vykOutputFile(const vykOutputFile&) = delete;
  vykOutputFile& operator=(const vykOutputFile&) = delete;

  // Reports go to reporter from now on; reports made before, while none was set, are handed
  // to it at once.
  void setReporter(Reporter reporter);
  // Reports made while no reporter is set, oldest first; they are forgotten here.
  QByteArrayList takeReports();

  // Opens the file with mode (write-only, plus append or truncate); a failure is reported and
  // later writes try again with the same mode, at most every kReopenIntervalMs.
  bool open(QIODevice::OpenMode mode);
  // The same under another name (the previous file is closed first).
  bool open(const QString& fileName, QIODevice::OpenMode mode);
  // Opens again if the file is not open, an open was asked for and the pause has passed.
  bool ensureOpen();
  bool isOpen() const { return file.isOpen(); }
  void close();

  // Appends text (whole lines) entirely or not at all: a short write is cut back to where the
  // text began. Returns whether the text is in the file.
  bool write(const QByteArray& text);

  QString fileName() const { return file.fileName(); }
  void setLabel(const QString& text) { label = text; }

  static void setWriteLimit(WriteLimit limit);
  // Test seam, process-wide: the pause between open attempts (ms; negative: kReopenIntervalMs).
  static void setReopenInterval(int msecs);

 private:
  enum class State { Fine, OpenFailed, WriteFailed };
  bool tryOpen();
  void fail(State state, const QString& what, const QString& reason);
  void recover();
  void report(const QByteArray& msg);

  QString label;
  QFile file;
  QIODevice::OpenMode openMode;
  bool wanted;  // open() was called and close() was not
  QElapsedTimer lastOpenAttempt;
  State state;
  Reporter reporter;
  QByteArrayList held;
};

#endif  // VYK_APP_VYKOUTPUTFILE_H
