/*
 * Writes satellite clock offsets as text records through the stream and commit of its base class.
 * A write first runs the base write, then formats the time tag from week and seconds, streams one
 * line and commits it. The header announces the single data type that the records carry.
 */
#include "engine/vykrinex.h"

#include <cmath>
#include <iomanip>

#include "time/vykutils.h"

vykRinex::vykRinex(const QString& prefix, const QString& extension, const QString& path,
                   const QString& interval, int sampling)
    : vykoutf(prefix, extension, path, interval, sampling) {
  setFileLabel("Clock RINEX file");
}

vykRinex::~vykRinex() = default;

void vykRinex::writeHeader(const QDateTime& datTim) {
  outStream << "     3.00           C                                       "
               "RINEX VERSION / TYPE"
            << std::endl;
  // Padding the 15 characters to exactly 20 puts the label that follows in column 61, where RINEX
  // header labels start.
  const QByteArray date =
      datTim.toString("yyyyMMdd hhmmss").leftJustified(20, ' ', true).toLatin1();
  outStream << "VYK                                     " << date.constData()
            << "PGM / RUN BY / DATE" << std::endl;
  outStream << "     1    AS                                                "
               "# / TYPES OF DATA"
            << std::endl;
  outStream << "                                                            "
               "END OF HEADER"
            << std::endl;
}

int vykRinex::write(int GPSweek, double GPSweeks, const QString& prn,
                    const NEWMAT::ColumnVector& xx) {
  if (vykoutf::write(GPSweek, GPSweeks, prn, xx) != 0) return -1;

  const QDateTime datTim = dateAndTimeFromGPSweek(GPSweek, GPSweeks);
  // The date text stops at the minute, so the seconds come from the week seconds: 86430.5 gives
  // 30.500000.
  outStream << "AS " << prn.toLatin1().constData()
            << datTim.toString("  yyyy MM dd hh mm").toLatin1().constData() << std::fixed
            << std::setw(10) << std::setprecision(6) << std::fmod(GPSweeks, 60.0) << "  1   "
            << std::scientific << std::setw(19) << std::setprecision(12) << xx(4) << std::fixed
            << std::endl;
  return commit() ? 0 : -1;
}
