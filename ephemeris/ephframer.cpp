#include "ephemeris/ephframer.h"

#include <QIODevice>
#include <QTextStream>
#include <algorithm>
#include <climits>

#include "ephemeris/ephutil.h"

namespace {

// Why a record is dropped, for its log text.
constexpr char kCutShort[] = "record cut short";
constexpr char kBlankLine[] = "blank line";
constexpr char kOutOfRange[] = "values out of range";
constexpr char kLineTooLong[] = "line too long";
constexpr char kLongLinePassedOver[] = "Ephemeris server: line too long, passed over";
// Versions are written with two decimals.
constexpr double kVersionTolerance = 0.005;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

// Whether a word ends at index i: a blank, the line end or the end of the text.
bool wordEndsAt(const QByteArray& line, qsizetype i) {
  return i >= line.size() || line[i] == ' ' || line[i] == '\t' || line[i] == '\r' ||
         line[i] == '\n';
}

// The ephemeris of a record's lines, or null when its values cannot be a broadcast orbit.
template <class Eph>
t_eph* readPlausible(const QStringList& lines) {
  Eph* eph = new Eph();
  eph->read(lines);
  if (eph->plausible()) return eph;
  delete eph;
  return nullptr;
}

bool isBlankLine(const QByteArray& line) {
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// A header label holds words; the numbers of record lines have single exponent letters.
bool hasLabel(const QByteArray& line) {
  const qsizetype end =
      std::min<qsizetype>(line.size(), t_ephFramer::kLabelColumn + t_ephFramer::kLabelWidth);
  for (qsizetype i = t_ephFramer::kLabelColumn; i + 1 < end; ++i) {
    if (isUpper(line[i]) && isUpper(line[i + 1])) return true;
  }
  return false;
}

// Satellite number in columns 2 and 3 ("05" or " 5") ending the first word; 0 when none.
int satelliteNumber(const QByteArray& line) {
  if (line.size() < 3 || !wordEndsAt(line, 3)) return 0;
  const char tens = line[1], ones = line[2];
  if (!isDigit(ones) || !(isDigit(tens) || tens == ' ')) return 0;
  return (tens == ' ' ? 0 : tens - '0') * 10 + (ones - '0');
}

}  // namespace

t_ephFramer::t_ephFramer()
    : expectedLines(0),
      recordBytes(0),
      pendingBytes(0),
      inOtherRecord(false),
      afterGlonass(false),
      glonassLines(kGlonassRecordLines) {}

t_ephFramer::~t_ephFramer() {}

t_ephFramer::LineKind t_ephFramer::lineKind(const QByteArray& line) {
  if (hasLabel(line)) return LineKind::Header;
  if (line.startsWith(' ')) return LineKind::Continuation;
  const int number = satelliteNumber(line);
  if (number < 1) return LineKind::Stray;
  const char system = line[0];
  if (system == 'G' && number <= kMaxGpsNumber) return LineKind::GpsFirst;
  if (system == 'R' && number <= kMaxGlonassNumber) return LineKind::GlonassFirst;
  const QByteArray others = QByteArray::fromRawData(kOtherSystems, sizeof(kOtherSystems) - 1);
  return others.contains(system) ? LineKind::OtherFirst : LineKind::Stray;
}

t_eph* t_ephFramer::addLine(const QByteArray& line, int* nBytes, QByteArray* dropped) {
  QByteArray note;
  t_eph* eph = nullptr;
  const LineKind kind = lineKind(line);
  if (kind == LineKind::Continuation) {
    if (!lines.isEmpty()) {
      // The fifth line of a RINEX 3.05 GLONASS record may have all its fields blank; no other
      // line of a record can.
      const bool fifth =
          lines.size() == kGlonassRecordLines && expectedLines == kGlonass305RecordLines;
      if (!fifth && isBlankLine(line)) {
        note = dropRecord(kBlankLine);
        pendingBytes += line.size();
      } else {
        lines << QString::fromLatin1(line);
        if (!fifth) recordBytes += line.size();
        if (lines.size() == expectedLines) eph = finishRecord(nBytes, &note);
      }
    } else if (inOtherRecord) {
      // not counted
    } else if (afterGlonass) {  // the fifth line of a RINEX 3.05 GLONASS record
      afterGlonass = false;
    } else {
      pendingBytes += line.size();
    }
  } else {
    note = dropRecord(kCutShort);
    inOtherRecord = false;
    afterGlonass = false;
    switch (kind) {
      case LineKind::GpsFirst:
      case LineKind::GlonassFirst:
        lines << QString::fromLatin1(line);
        expectedLines = kind == LineKind::GlonassFirst ? glonassLines : kGpsRecordLines;
        recordBytes = line.size();
        break;
      case LineKind::OtherFirst:
        inOtherRecord = true;
        break;
      case LineKind::Header:
        noteVersion(line);
        pendingBytes += line.size();
        break;
      default:
        pendingBytes += line.size();
        break;
    }
  }
  if (dropped) *dropped = note;
  return eph;
}

QByteArray t_ephFramer::lineDropped() {
  inOtherRecord = false;
  afterGlonass = false;
  const QByteArray note = dropRecord(kLineTooLong);
  return note.isEmpty() ? QByteArray(kLongLinePassedOver) : note;
}

void t_ephFramer::reset() {
  lines.clear();
  expectedLines = 0;
  recordBytes = 0;
  pendingBytes = 0;
  inOtherRecord = false;
  afterGlonass = false;
  glonassLines = kGlonassRecordLines;
}

void t_ephFramer::noteVersion(const QByteArray& line) {
  if (!line.mid(kLabelColumn, kLabelWidth).startsWith(kVersionLabel)) return;
  bool ok = false;
  const double version = line.left(kVersionWidth).trimmed().toDouble(&ok);
  glonassLines = ok && version >= kGlonassFifthLineVersion - kVersionTolerance
                     ? kGlonass305RecordLines
                     : kGlonassRecordLines;
}

QByteArray t_ephFramer::droppedText(const QString& firstLine, const char* reason) {
  QByteArray text = navRecordLine(firstLine);
  QTextStream stream(&text, QIODevice::ReadOnly);
  stream.setEncoding(QStringConverter::Latin1);
  QString satellite;
  double year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  stream >> satellite >> year >> month >> day >> hour >> minute >> second;
  if (year < 100) year += 2000;
  const QString name = QString::asprintf(
      "%s %04d %02d %02d %02d %02d %02d", satellite.toLatin1().constData(), truncToInt(year),
      truncToInt(month), truncToInt(day), truncToInt(hour), truncToInt(minute), truncToInt(second));
  return "Ephemeris " + name.toLatin1() + " dropped: " + reason;
}

// An incomplete or implausible record's lines count as passed over.
QByteArray t_ephFramer::dropRecord(const char* reason) {
  if (lines.isEmpty()) return QByteArray();
  const QByteArray note = droppedText(lines.first(), reason);
  pendingBytes += recordBytes;
  lines.clear();
  expectedLines = 0;
  recordBytes = 0;
  return note;
}

t_eph* t_ephFramer::finishRecord(int* nBytes, QByteArray* dropped) {
  const bool isGlonass = expectedLines != kGpsRecordLines;
  t_eph* eph = isGlonass ? readPlausible<t_ephGlo>(lines) : readPlausible<t_ephGPS>(lines);
  // Without the stream's version a GLONASS record may be followed by a fifth line.
  afterGlonass = isGlonass && expectedLines == kGlonassRecordLines;
  if (!eph) {
    *dropped = dropRecord(kOutOfRange);
    return nullptr;
  }
  // The count is an int: what does not fit goes with the next record.
  const qint64 total = recordBytes + pendingBytes;
  const qint64 counted = std::min<qint64>(total, INT_MAX);
  pendingBytes = total - counted;
  if (nBytes) *nBytes = static_cast<int>(counted);
  lines.clear();
  expectedLines = 0;
  recordBytes = 0;
  return eph;
}
