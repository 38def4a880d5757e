// Base of the clock RINEX and SP3 file writers: sampling, file rotation at fixed intervals,
// file names and append or truncate. Epochs are GPS time (week, seconds of week); file names
// and rotation use the GPS calendar date and time. Text goes to the file in whole records: a
// record that cannot be written is left out entirely, and writing resumes with the next one.
//
// A file that this writer has opened before is appended to whenever the input returns to its
// slot; another existing file is appended to only with fileAppend on, else replaced. Whether
// a file gets a header is decided each time it really opens: an empty one gets it, dated by
// the first record that reaches it.
#ifndef VYK_ENGINE_VYKOUTF_H
#define VYK_ENGINE_VYKOUTF_H

#include <newmat/newmat.h>

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <sstream>

#include "app/vykoutputfile.h"

class vykoutf {
 public:
  vykoutf(const QString& prefix, const QString& extension, const QString& path,
          const QString& interval, int sampling);
  virtual ~vykoutf();

  // Returns 0 when a record of this epoch shall be written (a file is open, its header written
  // if it was started afresh), -1 when sampling skips the epoch, its seconds are not a finite
  // number within the int range, or the file cannot be opened or take its header now.
  // xx: x, y, z (m), clock (s).
  virtual int write(int GPSweek, double GPSweeks, const QString& prn,
                    const NEWMAT::ColumnVector& xx);

  // Interval part of a file name ("_N20", "_X", or empty for daily files) for an epoch, and
  // the epoch at which that file ends (stored in nextEpoch when not null).
  static QString nextEpochStr(const QDateTime& datTim, const QString& intStr,
                              QDateTime* nextEpoch = nullptr);

  // Minutes per file of an interval text such as "5 min"; 0 when the text names no minutes.
  static int intervalMinutes(const QString& intStr);
  // True for an interval text that names minutes which are not a positive divisor of 60;
  // such a text gives daily files.
  static bool intervalUnusable(const QString& intStr);
  // Length of the files of an interval text, s.
  static int intervalSeconds(const QString& intStr);

  // Failures of the output file ("cannot open", "cannot write", "writing resumed") go here.
  void setReporter(vykOutputFile::Reporter reporter);

  const QString& currentFileName() const { return fileName; }
  int samplingInterval() const { return sampling; }

 protected:
  virtual void writeHeader(const QDateTime& datTim) = 0;
  virtual void closeFile();
  // Called whenever a file has really been opened (also opened again), before anything is
  // written to it.
  virtual void fileOpened() {}
  // Text that ends a closed file; removed again when such a file is appended to.
  void setFileTrailer(const QByteArray& text) { file.setTrailer(text); }

  // Writes what outStream holds (whole lines) to the file, all or nothing, and empties it. A
  // pending header is in outStream ahead of the first record and goes down with it.
  bool commit();
  // Whether the current file is open and has its header.
  bool fileStarted() const { return file.isOpen() && !headerPending; }
  // Names the file in failure reports ("SP3 file", ...).
  void setFileLabel(const QString& label) { file.setLabel(label); }

  // The text of the record being written; commit() sends it to the file.
  std::ostringstream outStream;

 private:
  void resolveFileName(int GPSweek, const QDateTime& datTim);
  // Opens the file of the current name: appended to when this writer has opened it before or
  // fileAppend is on, else truncated.
  void openFile();

  vykOutputFile file;
  int sampling;         // s, 0: every epoch
  bool fileOpen;        // a file has been chosen (whether or not it could be opened)
  bool headerPending;   // the open file is empty: its first record brings the header
  int seenOpens;        // openings of the file handled so far
  QDateTime slotStart;  // start of the current file's slot
  QDateTime nextCloseEpoch;
  QString path;  // ends in the directory separator unless empty
  QString interval;
  QString extension;
  QString prefix;
  QString fileName;
  QSet<QString> openedFiles;  // every file this writer has had open
};

#endif  // VYK_ENGINE_VYKOUTF_H
