// Reading of one satellite line of the clock and orbit input (without its leading "P"):
// identifier, then 14 numbers. Positions x, y, z (1-3) and the second position (12-14) in km,
// clock (4) and its second value (5) in microseconds, the rest as written.
//
// Lines of plain ASCII words whose numbers are plain decimals ("-12.345") are read directly;
// any other line is read by a text stream, with the same results.
#ifndef VYK_ENGINE_PRECISERECORD_H
#define VYK_ENGINE_PRECISERECORD_H

#include <newmat/newmat.h>

#include <QByteArray>
#include <QString>

constexpr int kPreciseRecordSize = 14;  // numbers of one precise record

// First word of the line (empty when it holds none).
QString recordIdentifier(const QByteArray& line);

// The 14 numbers after the identifier, positions converted to m and clocks to s. A value that
// cannot be read is 0, and so is every later value of the line.
NEWMAT::ColumnVector preciseRecord(const QByteArray& line);

// Whether a record as read can be used: all 14 values finite, and the position (1-3, m) and
// clock (4, s) within the SP3 record's F14.6 fields in km and microseconds.
bool preciseRecordUsable(const NEWMAT::ColumnVector& rec);

#endif  // VYK_ENGINE_PRECISERECORD_H
