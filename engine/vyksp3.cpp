#include "engine/vyksp3.h"

#include <cmath>
#include <iomanip>

#include "time/vykutils.h"

namespace {
// Shared by trailer and closeFile, so both give the same end marker.
constexpr char kTrailer[] = "EOF\n";

// Fixed part of the header: 32 GPS satellites with zero accuracy codes, descriptors, comments.
const char* const kHeaderBody[] = {
    "+   32   G01G02G03G04G05G06G07G08G09G10G11G12G13G14G15G16G17",
    "+        G18G19G20G21G22G23G24G25G26G27G28G29G30G31G32  0  0",
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0",
    "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
    "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
    "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000",
    "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000",
    "%i    0    0    0    0      0      0      0      0         0",
    "%i    0    0    0    0      0      0      0      0         0",
    "/*                                                          ",
    "/*                                                          ",
    "/*                                                          ",
    "/*                                                          ",
};
}  // namespace

vykSP3::vykSP3(const QString& prefix, const QString& extension, const QString& path,
               const QString& interval, int sampling)
    : vykoutf(prefix, extension, path, interval, sampling) {
  setFileLabel("SP3 file");
  setFileTrailer(kTrailer);
}

vykSP3::~vykSP3() = default;

void vykSP3::writeHeader(const QDateTime& datTim) {
  int week = 0;
  double seconds = 0.0;
  // The first header line needs only the seconds of the minute, the second the full week seconds;
  // both come from this conversion.
  GPSweekFromDateAndTime(datTim, week, seconds);
  int mjd = 0;
  double fraction = 0.0;
  mjdFromDateAndTime(datTim, mjd, fraction);

  outStream << "#aP" << datTim.toString("yyyy MM dd hh mm").toLatin1().constData() << std::fixed
            << std::setw(12) << std::setprecision(8) << std::fmod(seconds, 60.0)
            << "      96 ORBIT IGS05 HLM  IGS" << std::endl;
  // Fixed notation is still in force from the statement above, while a width holds for one value
  // only. Noon gives the day fraction 0.5000000000000.
  outStream << "## " << std::setw(4) << week << std::setw(16) << std::setprecision(8) << seconds
            << std::setw(15) << std::setprecision(8) << static_cast<double>(samplingInterval())
            << std::setw(6) << mjd << std::setw(16) << std::setprecision(13) << fraction
            << std::endl;
  // Twenty fixed lines complete a header of 22.
  for (const char* line : kHeaderBody) outStream << line << std::endl;
}

int vykSP3::write(int GPSweek, double GPSweeks, const QString& prn,
                  const NEWMAT::ColumnVector& xx) {
  if (vykoutf::write(GPSweek, GPSweeks, prn, xx) != 0) return -1;

  // The epoch line counts as written only once it is in the file with its first record.
  const bool newEpoch = !epochLineWritten || GPSweek != lastWeek || GPSweeks != lastSeconds;
  if (newEpoch) {
    const QDateTime datTim = dateAndTimeFromGPSweek(GPSweek, GPSweeks);
    outStream << datTim.toString("*  yyyy MM dd hh mm").toLatin1().constData() << std::fixed
              << std::setw(12) << std::setprecision(8) << std::fmod(GPSweeks, 60.0) << std::endl;
  }
  outStream << "P" << prn.toLatin1().constData() << std::fixed << std::setprecision(6)
            << std::setw(14) << xx(1) / 1000.0 << std::setw(14) << xx(2) / 1000.0 << std::setw(14)
            << xx(3) / 1000.0 << std::setw(14) << xx(4) * 1e6 << std::endl;
  if (!commit()) return -1;
  if (newEpoch) {
    epochLineWritten = true;
    lastWeek = GPSweek;
    lastSeconds = GPSweeks;
  }
  return 0;
}

void vykSP3::fileOpened() {
  // Every file, also one opened again in the middle of an epoch, starts with an epoch line.
  epochLineWritten = false;
}

void vykSP3::closeFile() {
  // A file that was not started gets no end marker.
  if (fileStarted()) {
    outStream << kTrailer;
    commit();
  }
  vykoutf::closeFile();
}
