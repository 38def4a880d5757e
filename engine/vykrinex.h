// Clock RINEX 3.00 writer: one "AS" record per satellite and epoch (clock offset in s).
#ifndef VYK_ENGINE_VYKRINEX_H
#define VYK_ENGINE_VYKRINEX_H

#include "engine/vykoutf.h"

class vykRinex : public vykoutf {
 public:
  vykRinex(const QString& prefix, const QString& extension, const QString& path,
           const QString& interval, int sampling);
  ~vykRinex() override;

  int write(int GPSweek, double GPSweeks, const QString& prn,
            const NEWMAT::ColumnVector& xx) override;

 protected:
  void writeHeader(const QDateTime& datTim) override;
};

#endif  // VYK_ENGINE_VYKRINEX_H
