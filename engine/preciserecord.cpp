#include "engine/preciserecord.h"

#include <QIODevice>
#include <QTextStream>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {

constexpr double kMetresPerKm = 1000.0;
constexpr double kSecondsPerMicro = 1e-6;
constexpr double kMicrosPerSecond = 1e6;
// Largest magnitude that the SP3 fields of position (km) and clock (microseconds), F14.6, hold
// with the sign: -999999.999999.
constexpr double kSp3FieldMax = 999999.999999;
// Longest number read directly; a text stream reads longer ones.
constexpr int kMaxPlainDecimal = 40;

bool isSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Only ASCII white space and printable ASCII: what a text stream reads the same way.
bool plainAscii(const QByteArray& line) {
  for (char c : line) {
    if (!isSpace(c) && !(c > ' ' && c < '\x7f')) return false;
  }
  return true;
}

// Next word in [p, end); false when there is none.
bool nextWord(const char*& p, const char* end, const char*& word, const char*& wordEnd) {
  while (p < end && isSpace(*p)) ++p;
  if (p == end) return false;
  word = p;
  while (p < end && !isSpace(*p)) ++p;
  wordEnd = p;
  return true;
}

// A word of the form -?d+(.d+)? within the length bound, converted with correct rounding.
bool plainDecimal(const char* b, const char* e, double& value) {
  if (e - b > kMaxPlainDecimal) return false;
  const char* p = b;
  if (*p == '-') ++p;
  const char* digits = p;
  while (p < e && isDigit(*p)) ++p;
  if (p == digits) return false;
  if (p < e && *p == '.') {
    const char* fraction = ++p;
    while (p < e && isDigit(*p)) ++p;
    if (p == fraction) return false;
  }
  if (p != e) return false;
  const std::from_chars_result r = std::from_chars(b, e, value);
  return r.ec == std::errc() && r.ptr == e;
}

void toMetresAndSeconds(NEWMAT::ColumnVector& rec) {
  for (int j : {1, 2, 3, 12, 13, 14}) rec(j) *= kMetresPerKm;
  for (int j : {4, 5}) rec(j) *= kSecondsPerMicro;
}

NEWMAT::ColumnVector streamRecord(const QByteArray& line) {
  NEWMAT::ColumnVector rec(kPreciseRecordSize);
  rec = 0.0;
  QTextStream in(line, QIODevice::ReadOnly);
  QString prn;
  in >> prn;
  for (int j = 1; j <= kPreciseRecordSize; ++j) {
    double v = 0.0;
    in >> v;
    if (in.status() != QTextStream::Ok) break;
    rec(j) = v;
  }
  return rec;
}

}  // namespace

QString recordIdentifier(const QByteArray& line) {
  if (plainAscii(line)) {
    const char* p = line.constData();
    const char *word, *wordEnd;
    if (!nextWord(p, p + line.size(), word, wordEnd)) return QString();
    return QString::fromLatin1(word, wordEnd - word);
  }
  QTextStream in(line, QIODevice::ReadOnly);
  QString prn;
  in >> prn;
  return prn;
}

NEWMAT::ColumnVector preciseRecord(const QByteArray& line) {
  NEWMAT::ColumnVector rec(kPreciseRecordSize);
  rec = 0.0;
  bool plain = plainAscii(line);
  if (plain) {
    const char* p = line.constData();
    const char* end = p + line.size();
    const char *word, *wordEnd;
    if (nextWord(p, end, word, wordEnd)) {  // the identifier
      for (int j = 1; j <= kPreciseRecordSize && nextWord(p, end, word, wordEnd); ++j) {
        double v = 0.0;
        if (!plainDecimal(word, wordEnd, v)) {
          plain = false;
          break;
        }
        rec(j) = v;
      }
    }
  }
  if (!plain) rec = streamRecord(line);
  toMetresAndSeconds(rec);
  return rec;
}

bool preciseRecordUsable(const NEWMAT::ColumnVector& rec) {
  if (rec.Nrows() != kPreciseRecordSize) return false;
  for (int j = 1; j <= kPreciseRecordSize; ++j) {
    if (!std::isfinite(rec(j))) return false;
  }
  // The same quotients and product as the SP3 writer's.
  for (int j = 1; j <= 3; ++j) {
    if (std::fabs(rec(j) / kMetresPerKm) > kSp3FieldMax) return false;
  }
  return std::fabs(rec(4) * kMicrosPerSecond) <= kSp3FieldMax;
}
