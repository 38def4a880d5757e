#include "ephemeris/ephframer.h"

#include <algorithm>
#include <climits>

namespace {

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
      afterGlonass(false) {}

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

t_eph* t_ephFramer::addLine(const QByteArray& line, int* nBytes) {
  const LineKind kind = lineKind(line);
  if (kind == LineKind::Continuation) {
    if (!lines.isEmpty()) {
      lines << QString::fromLatin1(line);
      recordBytes += line.size();
      return lines.size() == expectedLines ? finishRecord(nBytes) : nullptr;
    }
    if (inOtherRecord) return nullptr;
    if (afterGlonass) {  // the fifth line of a RINEX 3.05 GLONASS record
      afterGlonass = false;
      return nullptr;
    }
    pendingBytes += line.size();
    return nullptr;
  }

  dropRecord();
  inOtherRecord = false;
  afterGlonass = false;
  switch (kind) {
    case LineKind::GpsFirst:
    case LineKind::GlonassFirst:
      lines << QString::fromLatin1(line);
      expectedLines = kind == LineKind::GlonassFirst ? kGlonassRecordLines : kGpsRecordLines;
      recordBytes = line.size();
      break;
    case LineKind::OtherFirst:
      inOtherRecord = true;
      break;
    default:
      pendingBytes += line.size();
      break;
  }
  return nullptr;
}

void t_ephFramer::reset() {
  lines.clear();
  expectedLines = 0;
  recordBytes = 0;
  pendingBytes = 0;
  inOtherRecord = false;
  afterGlonass = false;
}

// An incomplete record's lines count as passed over.
void t_ephFramer::dropRecord() {
  if (lines.isEmpty()) return;
  pendingBytes += recordBytes;
  lines.clear();
  expectedLines = 0;
  recordBytes = 0;
}

t_eph* t_ephFramer::finishRecord(int* nBytes) {
  const bool isGlonass = expectedLines == kGlonassRecordLines;
  t_eph* eph = isGlonass ? static_cast<t_eph*>(new t_ephGlo()) : new t_ephGPS();
  eph->read(lines);
  // The count is an int: what does not fit goes with the next record.
  const qint64 total = recordBytes + pendingBytes;
  const qint64 counted = std::min<qint64>(total, INT_MAX);
  pendingBytes = total - counted;
  if (nBytes) *nBytes = static_cast<int>(counted);
  lines.clear();
  expectedLines = 0;
  recordBytes = 0;
  afterGlonass = isGlonass;
  return eph;
}
