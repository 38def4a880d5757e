/*
 * Orders ephemerides by epoch, week before seconds; equal epochs are not newer.
 */
#include "ephemeris/ephemeris.h"

t_eph::t_eph() {}

t_eph::~t_eph() {}

bool t_eph::isNewerThan(const t_eph* eph) const {
  return gpsWeek > eph->gpsWeek || (gpsWeek == eph->gpsWeek && gpsSeconds > eph->gpsSeconds);
}
