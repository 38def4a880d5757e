// 14-parameter Helmert transformation of Earth-fixed positions between reference frames.
//
// Translations in m, rotations in arc seconds, scale in parts per 10^9, each with a rate per
// year; the reference epoch is a decimal year. Positions are in metres.
#ifndef VYK_ENGINE_HELMERT_H
#define VYK_ENGINE_HELMERT_H

#include <newmat/newmat.h>

struct t_helmert {
  double dx = 0.0, dy = 0.0, dz = 0.0;     // m at t0
  double dxr = 0.0, dyr = 0.0, dzr = 0.0;  // m per year
  double ox = 0.0, oy = 0.0, oz = 0.0;     // arc seconds at t0
  double oxr = 0.0, oyr = 0.0, ozr = 0.0;  // arc seconds per year
  double sc = 0.0;                         // parts per 10^9 at t0
  double scr = 0.0;                        // parts per 10^9 per year
  double t0 = 0.0;                         // reference epoch, decimal year
};

// ITRF2005 to ETRF2000.
t_helmert etrf2000Helmert();

// Years from the reference epoch t0 to the start of GPS week `gpsWeek`.
double helmertYears(int gpsWeek, double t0);

// Transforms the first three elements of xyz (m) in place at GPS week `gpsWeek`.
void applyHelmert(const t_helmert& par, int gpsWeek, NEWMAT::ColumnVector& xyz);
// The same on a plain array x, y, z (m).
void applyHelmert(const t_helmert& par, int gpsWeek, double xyz[3]);

#endif  // VYK_ENGINE_HELMERT_H
