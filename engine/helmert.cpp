/*
 * Brings the parameters linearly from their reference epoch to the given week, then rotates,
 * scales and shifts the position. The array overload does the arithmetic, and the vector overload
 * copies three elements in and out around it. Time is resolved to whole weeks, so positions within
 * one week share the same parameters.
 */
#include "engine/helmert.h"

namespace {
// GPS week that begins the epoch 2000.0 and the length of a year in days.
constexpr double kWeekOfYear2000 = 1042.857142857143;
constexpr double kDaysPerYear = 365.2422;
constexpr double kArcSecPerRad = 206264.80624709636;
constexpr double kPpb = 1e-9;
}  // namespace

t_helmert etrf2000Helmert() {
  t_helmert p;
  p.dx = 0.0541;
  p.dy = 0.0502;
  p.dz = -0.0538;
  p.dxr = -0.0002;
  p.dyr = 0.0001;
  p.dzr = -0.0018;
  p.ox = 0.000891;
  p.oy = 0.00539;
  p.oz = -0.008712;
  p.oxr = 0.000081;
  p.oyr = 0.00049;
  p.ozr = -0.000792;
  p.sc = 0.4;
  p.scr = 0.08;
  p.t0 = 2000.0;
  return p;
}

double helmertYears(int gpsWeek, double t0) {
  // Week 1395 with t0 = 2000 gives 352.143 weeks, or 2465 days, about 6.749 years.
  return (gpsWeek - kWeekOfYear2000) / kDaysPerYear * 7.0 + 2000.0 - t0;
}

void applyHelmert(const t_helmert& p, int gpsWeek, double xyz[3]) {
  const double dt = helmertYears(gpsWeek, p.t0);

  const double tx = p.dx + dt * p.dxr;
  const double ty = p.dy + dt * p.dyr;
  const double tz = p.dz + dt * p.dzr;

  const double rx = (p.ox + dt * p.oxr) / kArcSecPerRad;
  const double ry = (p.oy + dt * p.oyr) / kArcSecPerRad;
  const double rz = (p.oz + dt * p.ozr) / kArcSecPerRad;

  const double k = 1.0 + p.sc * kPpb + p.scr * dt * kPpb;

  // Copies are needed because xyz is overwritten row by row while later rows still use the
  // original coordinates.
  const double x = xyz[0], y = xyz[1], z = xyz[2];
  // The rotation is the small-angle form, with 1 on the diagonal. The shift is added last and is
  // therefore not scaled.
  xyz[0] = k * (x - rz * y + ry * z) + tx;
  xyz[1] = k * (rz * x + y - rx * z) + ty;
  xyz[2] = k * (-ry * x + rx * y + z) + tz;
}

void applyHelmert(const t_helmert& p, int gpsWeek, NEWMAT::ColumnVector& xyz) {
  double a[3] = {xyz(1), xyz(2), xyz(3)};
  applyHelmert(p, gpsWeek, a);
  xyz(1) = a[0];
  xyz(2) = a[1];
  xyz(3) = a[2];
}
