/*
 * Rewrites one navigation line without changing its length, and converts doubles to int without
 * the undefined behaviour of an out-of-range cast.
 */
#include "ephemeris/ephutil.h"

#include <climits>
#include <cmath>

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

QByteArray navRecordLine(const QString& line) {
  QByteArray text = line.toLatin1();
  const int n = text.size();
  // The blank or line end required after the digit limits this to one-digit numbers: "G 5 2024"
  // becomes "G05 2024", while "G 12" stays as it is.
  if (n >= 3 && isLetter(text[0]) && text[1] == ' ' && isDigit(text[2]) &&
      (n == 3 || isBlank(text[3]))) {
    text[1] = '0';
  }
  // A D exponent follows a mantissa digit or point and precedes a sign or digit.
  for (int i = 1; i + 1 < n; ++i) {
    const char c = text[i];
    if (c != 'D' && c != 'd') continue;
    const char before = text[i - 1];
    const char after = text[i + 1];
    if ((isDigit(before) || before == '.') && (isDigit(after) || after == '+' || after == '-')) {
      text[i] = 'E';
    }
  }
  return text;
}

int truncToInt(double x) {
  if (std::isnan(x)) return 0;
  // The bounds are tested before the cast, so infinities are held to the range as well.
  if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(x);
}
