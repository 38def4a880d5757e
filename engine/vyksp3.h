// SP3 orbit writer: an epoch line per epoch and a "P" record per satellite (km, microseconds).
#ifndef VYK_ENGINE_VYKSP3_H
#define VYK_ENGINE_VYKSP3_H

#include "engine/vykoutf.h"

class vykSP3 : public vykoutf {
 public:
  vykSP3(const QString& prefix, const QString& extension, const QString& path,
         const QString& interval, int sampling);
  ~vykSP3() override;

  int write(int GPSweek, double GPSweeks, const QString& prn,
            const NEWMAT::ColumnVector& xx) override;

 protected:
  void writeHeader(const QDateTime& datTim) override;
  // Writes the "EOF" trailer, then closes.
  void closeFile() override;
  void fileOpened() override;

 private:
  // Epoch of the last epoch line written to the open file; none yet after it was opened.
  bool epochLineWritten = false;
  int lastWeek = 0;
  double lastSeconds = 0.0;
};

#endif  // VYK_ENGINE_VYKSP3_H
