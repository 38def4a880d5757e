// An output file written in whole lines that survives write failures: a write that cannot be
// put down in full is undone (no torn line stays), every later write tries again so that
// output resumes as soon as space returns, and a file that cannot be opened is reopened at a
// later write. At the same pause the file is checked to be still the one its name leads to; a
// file removed or replaced (its folder removed and made again, say) is opened again by name.
// Each failure is reported once per episode; "writing resumed" follows once whole writes have
// gone through for a while without any failure.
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
  // Test seam, process-wide: whether cutting fileName back fails, as on an I/O error.
  using CutBackFault = std::function<bool(const QString& fileName)>;

  // Shortest pause between two attempts to open a file that could not be opened, and between
  // two checks that an open file's name still leads to it, ms.
  static constexpr int kReopenIntervalMs = 1000;
  // Writing counts as resumed after a failure at the first whole write once this long has
  // passed without a failure, ms.
  static constexpr int kResumeDelayMs = 5000;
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

  // Text that ends a finished file (the SP3 "EOF" line): cut off the end of the file whenever
  // it is opened for appending, so that appended text comes before it.
  void setTrailer(const QByteArray& text) { trailer = text; }

  // Opens the file with mode (write-only, plus append or truncate); a failure is reported and
  // later writes try again with the same mode, at most every kReopenIntervalMs. Once the file
  // has been open, it is only ever opened again for appending.
  bool open(QIODevice::OpenMode mode);
  // The same under another name (the previous file is closed first). A failure episode goes
  // on across names: it is reported once, and its end under the name then in use.
  bool open(const QString& fileName, QIODevice::OpenMode mode);
  // When the pause has passed: opens the file again if an open was asked for and it is not
  // open, or when the open file was removed or replaced. Returns whether the file is open.
  bool ensureOpen();
  bool isOpen() const { return file.isOpen(); }
  void close();
  // Successful openings so far, reopenings included.
  int openCount() const { return opens; }
  // Bytes in the open file.
  qint64 size() const { return file.size(); }

  // Appends text (whole lines) entirely or not at all, opening the file again first when
  // ensureOpen would. Returns whether the text is in the file.
  bool write(const QByteArray& text);
  // The same, to the file as it is open now (nothing is opened).
  bool writeToOpenFile(const QByteArray& text);

  QString fileName() const { return file.fileName(); }
  void setLabel(const QString& text) { label = text; }

  static void setWriteLimit(WriteLimit limit);
  static void setCutBackFault(CutBackFault fault);
  // Test seam, process-wide: the pause between open attempts and checks (ms; negative:
  // kReopenIntervalMs).
  static void setReopenInterval(int msecs);
  // Test seam, process-wide: the quiet time before writing counts as resumed (ms; negative:
  // kResumeDelayMs).
  static void setResumeDelay(int msecs);

 private:
  bool tryOpen();
  bool nameLeadsToOpenFile() const;
  void stripTrailer();
  void fail(const QString& what, const QString& reason);
  void succeeded();
  void report(const QByteArray& msg);
  QByteArray message(const QString& what) const;

  QString label;
  QFile file;
  QIODevice::OpenMode openMode;
  bool wanted;  // open() was called and close() was not
  int opens;
  bool beenOpen;                  // the file of this name has been open
  QElapsedTimer lastOpenAttempt;  // also the last check of the name
  QByteArray trailer;
  // Size that the file must be cut back to before anything else goes in (a cut-back of a
  // partial line that failed); negative when none is due.
  qint64 cutBackTo;
  // Failure episode: reported once, ended by a whole write kResumeDelayMs after its last
  // failure.
  bool failing;
  bool partialReported;  // a partial line that could not be removed was reported
  QElapsedTimer lastFailure;
  Reporter reporter;
  QByteArrayList held;
};

#endif  // VYK_APP_VYKOUTPUTFILE_H
