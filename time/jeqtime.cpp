/*
 * Keeps a moment as an MJD day number and seconds of that day, and converts it to and from GPS
 * week, civil date and text. The setters store the raw day and seconds first and then let
 * normalize carry whole days, so callers may pass seconds outside one day. Shifts by seconds go
 * through setmjd and get the same carry. Week and seconds of week are not stored but worked out
 * from the day number on request.
 */
#include "time/jeqtime.h"

#include <iomanip>
#include <sstream>

#include "time/timeutils.h"

namespace {
constexpr double kDay = 86400.0;
constexpr unsigned kMjdGps = 44244;
}  // namespace

void jeqTime::reset() {
  _mjd = 0;
  _sec = 0.0;
}

void jeqTime::normalize() {
  while (_sec >= kDay) {
    _sec -= kDay;
    ++_mjd;
  }
  while (_sec < 0.0) {
    _sec += kDay;
    --_mjd;
  }
}

jeqTime& jeqTime::set(int gpsw, double gpssec) {
  // Unsigned arithmetic wraps modulo 2^32, so a negative week still lands on the right day: week
  // -1 gives 44244 - 7 = 44237.
  _mjd = kMjdGps + 7u * static_cast<unsigned>(gpsw);
  _sec = gpssec;
  normalize();
  return *this;
}

jeqTime& jeqTime::setmjd(double daysec, int mjd) {
  _mjd = static_cast<unsigned>(mjd);
  _sec = daysec;
  normalize();
  return *this;
}

jeqTime& jeqTime::set(int year, int month, int day, int hour, int min, double sec) {
  // Hour and minute are not range-checked: hour 25 gives 90000 s, which becomes 3600 s of the next
  // day.
  return set(year, month, day, (hour * 3600 + min * 60) + sec);
}

jeqTime& jeqTime::set(int year, int month, int day, double daysec) {
  _sec = daysec;
  // Whole days; through a signed integer so that dates before MJD 0 wrap like the other setters.
  _mjd = static_cast<unsigned>(static_cast<long long>(
      djul(static_cast<long>(year), static_cast<long>(month), static_cast<double>(day))));
  normalize();
  return *this;
}

int jeqTime::gpsw() const {
  double sec = 0.0;
  long week = 0;
  jdgp(static_cast<double>(_mjd), sec, week);
  return static_cast<int>(week);
}

double jeqTime::gpssec() const {
  double sec = 0.0;
  long week = 0;
  jdgp(static_cast<double>(_mjd), sec, week);
  return _sec + sec;
}

jeqTime jeqTime::operator+(double sec) const {
  jeqTime tt;
  return tt.setmjd(_sec + sec, static_cast<int>(_mjd));
}

jeqTime jeqTime::operator-(double sec) const {
  return *this + (-sec);
}

double jeqTime::operator-(const jeqTime& other) const {
  if (_mjd == other._mjd) return _sec - other._sec;
  const long days = static_cast<long>(_mjd) - static_cast<long>(other._mjd);
  return days * kDay + _sec - other._sec;
}

bool jeqTime::operator!=(const jeqTime& other) const {
  const double diff = *this - other;
  return !(diff == 0.0);
}

void jeqTime::civil_time(unsigned& hour, unsigned& min, double& sec) const {
  hour = static_cast<unsigned>(_sec / 3600.0);
  min = static_cast<unsigned>((_sec - hour * 3600.0) / 60.0);
  sec = _sec - min * 60.0 - hour * 3600.0;
  if (sec == 60.0) {
    ++min;
    sec = 0.0;
  }
  if (min == 60) {
    ++hour;
    min = 0;
  }
}

std::string jeqTime::timestr(unsigned numdec, char sep) const {
  unsigned hour = 0;
  unsigned minute = 0;
  double sec = 0.0;
  civil_time(hour, minute, sec);

  const unsigned width = numdec > 0 ? numdec + 3 : 2;
  double eps = 0.5;
  for (unsigned i = 0; i < numdec; ++i) eps *= 0.1;
  // A second that would print as 60 must carry before it is written. With numdec 1, eps is 0.05,
  // so 23:59:59.97 comes out as 24:00:00.0.
  if (sec > 60.0 - eps) {
    sec = 0.0;
    ++minute;
    if (minute == 60) {
      minute = 0;
      ++hour;
    }
  }

  std::ostringstream out;
  out.setf(std::ios::fixed);
  out << std::setfill('0');
  out << std::setw(2) << hour;
  if (sep != '\0') out << sep;
  out << std::setw(2) << minute;
  if (sep != '\0') out << sep;
  out << std::setw(width) << std::setprecision(static_cast<int>(numdec)) << sec;
  return out.str();
}
