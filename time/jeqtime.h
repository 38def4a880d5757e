#ifndef VYK_TIME_JEQTIME_H
#define VYK_TIME_JEQTIME_H

#include <string>

// A point in time on the GPS time scale, held as MJD and seconds of that day
// (0 <= seconds of day < 86400 after every setter and shift). No leap seconds are applied.
class jeqTime {
 public:
  jeqTime() { reset(); }
  jeqTime(int gpsw, double gpssec) { set(gpsw, gpssec); }

  void reset();
  // GPS week and seconds of week; the seconds may lie outside the week or be negative.
  jeqTime& set(int gpsw, double gpssec);
  jeqTime& setmjd(double daysec, int mjd);
  jeqTime& set(int year, int month, int day, int hour, int min, double sec);
  jeqTime& set(int year, int month, int day, double daysec);

  unsigned mjd() const { return _mjd; }
  double daysec() const { return _sec; }
  int gpsw() const;
  double gpssec() const;

  jeqTime operator+(double sec) const;
  jeqTime operator-(double sec) const;
  // Difference in seconds.
  double operator-(const jeqTime& other) const;
  bool operator!=(const jeqTime& other) const;

  // Hour, minute and second of the seconds of day (no carry into the next day).
  void civil_time(unsigned& hour, unsigned& min, double& sec) const;
  // Time of day "hh<sep>mm<sep>ss[.ddd]" with numdec decimals; a sep of '\0' writes no
  // separator. A time rounding up to the next day gives hour 24.
  std::string timestr(unsigned numdec, char sep) const;

 private:
  void normalize();

  unsigned _mjd;  // days since 1858-11-17
  double _sec;    // seconds of day
};

#endif
