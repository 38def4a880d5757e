// Helpers shared by the navigation record readers and the RTCM 3 encoders.
#ifndef VYK_EPHEMERIS_EPHUTIL_H
#define VYK_EPHEMERIS_EPHUTIL_H

#include <QByteArray>
#include <QString>

// One navigation record line as 8-bit text ready for a text stream's extraction:
// - exponents written with D or d (1.5D-03) become E, as RINEX navigation files write them;
// - an identifier with a blank-padded number ("G 5", the fixed-width A1,I2 form) gets its
//   number zero-padded ("G05").
QByteArray navRecordLine(const QString& line);

// x truncated toward zero, held to the int range; a non-number gives 0.
int truncToInt(double x);

#endif  // VYK_EPHEMERIS_EPHUTIL_H
