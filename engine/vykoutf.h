// Base of the clock RINEX and SP3 file writers: sampling, file rotation at fixed intervals,
// file names and append or truncate. Epochs are GPS time (week, seconds of week); file names
// and rotation use the GPS calendar date and time.
#ifndef VYK_ENGINE_VYKOUTF_H
#define VYK_ENGINE_VYKOUTF_H

#include <newmat/newmat.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <fstream>

class vykoutf {
 public:
  vykoutf(const QString& prefix, const QString& extension, const QString& path,
          const QString& interval, int sampling);
  virtual ~vykoutf();

  // Returns 0 when a record of this epoch shall be written (a file is open, its header written
  // if it was started afresh), -1 when sampling skips the epoch or its seconds are not a finite
  // number within the int range. xx: x, y, z (m), clock (s).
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

  const QByteArray& currentFileName() const { return fileName; }
  int samplingInterval() const { return sampling; }

 protected:
  virtual void writeHeader(const QDateTime& datTim) = 0;
  virtual void closeFile();

  std::ofstream outStream;

 private:
  void resolveFileName(int GPSweek, const QDateTime& datTim);

  int sampling;  // s, 0: every epoch
  bool fileOpen;
  QDateTime nextCloseEpoch;
  QString path;  // ends in the directory separator unless empty
  QString interval;
  QString extension;
  QString prefix;
  QByteArray fileName;
};

#endif  // VYK_ENGINE_VYKOUTF_H
