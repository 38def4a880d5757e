// Splits the ephemeris server's line stream into RINEX 3 navigation records.
//
// A record's first line begins in column 1 with the system letter and the two-digit satellite
// number ("G05", or "G 5" blank-padded), followed by a blank; its continuation lines begin with
// blanks. GPS records have 8 lines, GLONASS records 4; RINEX 3.05 adds a fifth to GLONASS
// records. A stream that announces its version in a "RINEX VERSION / TYPE" header line gets
// GLONASS records of 5 lines from version 3.05 on; without that line, a continuation line right
// after a GLONASS record is taken as such a fifth line and passed over. Records of the other
// systems of a mixed file are passed over with their continuation lines. Header and comment
// lines (a label in columns 61 to 80) and any other line that cannot start a record are passed
// over; a line that cannot continue a record (one of those, or a blank one) ends it, and the
// incomplete record is dropped. So no line out of step shifts the records after it. A complete
// record whose values cannot be a broadcast orbit of its system (a line missing or repeated
// inside it, which its form cannot show) is dropped too. Every dropped record is named by a log
// text.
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
  // Lines of a GLONASS record from RINEX 3.05 on, and the first version that has them.
  static constexpr int kGlonass305RecordLines = 5;
  static constexpr double kGlonassFifthLineVersion = 3.05;
  // The header line that gives the version (F9.2 in columns 1 to 9), and its label.
  static constexpr char kVersionLabel[] = "RINEX VERSION / TYPE";
  static constexpr int kVersionWidth = 9;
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
  // record with plausible values, returns the new ephemeris, read from the record's lines (the
  // caller owns it), and sets nBytes to the record's bytes plus those of the lines passed over
  // before it; else null. Lines of other systems' records and the fifth line of a GLONASS record
  // are not counted. When the line makes a record be dropped, dropped (when given) receives the
  // log text that names it, e.g. "Ephemeris R01 2018 07 29 04 15 00 dropped: values out of
  // range"; else it is cleared.
  t_eph* addLine(const QByteArray& line, int* nBytes, QByteArray* dropped = nullptr);

  // A line of the stream was dropped unread (too long): the record in progress goes with it.
  // Returns the log text, naming the record when there was one.
  QByteArray lineDropped();

  // Forgets the record in progress, the count of passed-over bytes and the stream's version (a
  // new connection).
  void reset();

  // Lines kept of the GPS or GLONASS record in progress (at most 8).
  int keptLines() const { return static_cast<int>(lines.size()); }

  // Log texts of dropped records.
  static QByteArray droppedText(const QString& firstLine, const char* reason);

 private:
  // Drops the record in progress; returns its log text (empty when there was none).
  QByteArray dropRecord(const char* reason);
  t_eph* finishRecord(int* nBytes, QByteArray* dropped);
  void noteVersion(const QByteArray& line);

  QStringList lines;    // the GPS or GLONASS record in progress; empty when none
  int expectedLines;    // its length
  qint64 recordBytes;   // its bytes
  qint64 pendingBytes;  // bytes passed over since the last record handed out
  // Continuation lines are those of another system's record.
  bool inOtherRecord;
  // The last line completed a GLONASS record: one continuation line may follow.
  bool afterGlonass;
  // Lines of a GLONASS record: 4, or 5 once the stream's header gave version 3.05 or later.
  int glonassLines;
};

#endif  // VYK_EPHEMERIS_EPHFRAMER_H
