// Splits the ephemeris server's line stream into RINEX 3 navigation records.
//
// A record's first line begins in column 1 with the system letter and the two-digit satellite
// number ("G05", or "G 5" blank-padded), followed by a blank; its continuation lines begin with
// blanks. GPS records have 8 lines, GLONASS records 4 (RINEX 3.05 adds a fifth, which is passed
// over). Records of the other systems of a mixed file are passed over with their continuation
// lines. Header and comment lines (a label in columns 61 to 80) and any other line that cannot
// start a record are passed over; a line that cannot continue a record ends it, and the
// incomplete record is dropped. So no line out of step shifts the records after it.
#ifndef VYK_EPHEMERIS_EPHFRAMER_H
#define VYK_EPHEMERIS_EPHFRAMER_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "ephemeris/ephemeris.h"

class t_ephFramer {
 public:
  // What a line can be in the stream.
  enum class LineKind {
    GpsFirst,      // first line of a GPS record of a satellite G01 to G32
    GlonassFirst,  // first line of a GLONASS record of a satellite R01 to R24
    OtherFirst,    // first line of a record of another system (SBAS, Galileo, BeiDou, ...)
    Continuation,  // begins with a blank
    Header,        // header or comment line: a label in columns 61 to 80
    Stray,         // anything else
  };

  // Lines of a GLONASS and of a GPS navigation record.
  static constexpr int kGlonassRecordLines = 4;
  static constexpr int kGpsRecordLines = 8;
  // Satellite numbers of GPS and GLONASS (slots).
  static constexpr int kMaxGpsNumber = 32;
  static constexpr int kMaxGlonassNumber = 24;
  // System letters of the other systems of a mixed navigation file.
  static constexpr char kOtherSystems[] = "SECJI";
  // Columns 61 to 80 of a header line hold its label.
  static constexpr int kLabelColumn = 60;  // 0-based
  static constexpr int kLabelWidth = 20;

  t_ephFramer();
  ~t_ephFramer();
  t_ephFramer(const t_ephFramer&) = delete;
  t_ephFramer& operator=(const t_ephFramer&) = delete;

  static LineKind lineKind(const QByteArray& line);

  // Takes the next line of the stream (line feed included). When it completes a GPS or GLONASS
  // record, returns the new ephemeris, read from the record's lines (the caller owns it), and
  // sets nBytes to the record's bytes plus those of the lines passed over before it; else null.
  // Lines of other systems' records and the fifth line of a GLONASS record are not counted.
  t_eph* addLine(const QByteArray& line, int* nBytes);

  // Forgets the record in progress and the count of passed-over bytes (a new connection).
  void reset();

  // Lines kept of the GPS or GLONASS record in progress (at most 8).
  int keptLines() const { return static_cast<int>(lines.size()); }

 private:
  void dropRecord();
  t_eph* finishRecord(int* nBytes);

  QStringList lines;    // the GPS or GLONASS record in progress; empty when none
  int expectedLines;    // its length
  qint64 recordBytes;   // its bytes
  qint64 pendingBytes;  // bytes passed over since the last record handed out
  // Continuation lines are those of another system's record.
  bool inOtherRecord;
  // The last line completed a GLONASS record: one continuation line may follow.
  bool afterGlonass;
};

#endif  // VYK_EPHEMERIS_EPHFRAMER_H
