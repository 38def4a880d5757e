#include "engine/helmert.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

NEWMAT::ColumnVector xyz(double x, double y, double z) {
  NEWMAT::ColumnVector v(3);
  v(1) = x;
  v(2) = y;
  v(3) = z;
  return v;
}

TEST(Helmert, Etrf2000WorkedExampleWeek1560) {
  const t_helmert p = etrf2000Helmert();
  EXPECT_NEAR(helmertYears(1560, p.t0), 9.91123, 0.5e-5);

  NEWMAT::ColumnVector x = xyz(4000000.0, 1000000.0, 4800000.0);
  applyHelmert(p, 1560, x);
  EXPECT_NEAR(x(1), 4000000.3756, 0.5e-4);
  EXPECT_NEAR(x(2), 999999.6918, 0.5e-4);
  EXPECT_NEAR(x(3), 4799999.7436, 0.5e-4);
}

TEST(Helmert, Etrf2000SetValues) {
  const t_helmert p = etrf2000Helmert();
  const double got[] = {p.dx, p.dy,  p.dz,  p.dxr, p.dyr, p.dzr, p.ox, p.oy,
                        p.oz, p.oxr, p.oyr, p.ozr, p.sc,  p.scr, p.t0};
  const double want[] = {0.0541,  0.0502,    -0.0538, -0.0002,   0.0001,
                         -0.0018, 0.000891,  0.00539, -0.008712, 0.000081,
                         0.00049, -0.000792, 0.4,     0.08,      2000.0};
  for (int i = 0; i < 15; ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << "parameter " << i;
}

TEST(Helmert, YearsCountFromTheReferenceEpoch) {
  // Week 1042.857... is 2000.0; 52.1775 weeks make one year of 365.2422 days.
  EXPECT_NEAR(helmertYears(1043, 2000.0), (1043 - 1042.857142857143) * 7 / 365.2422, 1e-12);
  EXPECT_NEAR(helmertYears(1043, 2001.5), helmertYears(1043, 2000.0) - 1.5, 1e-12);
}

// Each case isolates one parameter group at t0 = the epoch of the week, so rates vanish.
struct HelmertCase {
  const char* name;
  t_helmert par;
  double x, y, z;     // input, m
  double ex, ey, ez;  // expected, m
};

t_helmert only(double t0) {
  t_helmert p;
  p.t0 = t0;
  return p;
}

TEST(Helmert, SingleParameterGroups) {
  const int week = 1560;
  const double t0 = 2000.0 + helmertYears(week, 2000.0);  // dt = 0 at this week
  const double arcsec = 1.0 / 206264.80624709636;
  const double r = 7000000.0;

  std::vector<HelmertCase> cases;
  {
    t_helmert p = only(t0);
    p.dx = 1.0;
    p.dy = -2.0;
    p.dz = 3.0;
    p.dxr = p.dyr = p.dzr = 100.0;  // no effect at dt = 0
    cases.push_back({"translation", p, r, 0, 0, r + 1.0, -2.0, 3.0});
  }
  {
    t_helmert p = only(t0);
    p.sc = 1000.0;  // 1 ppm
    cases.push_back({"scale", p, r, -r, r, r * (1 + 1e-6), -r * (1 + 1e-6), r * (1 + 1e-6)});
  }
  {
    t_helmert p = only(t0);
    p.oz = 1.0;  // positive rotation about Z moves +X towards +Y
    cases.push_back({"rotation z", p, r, 0, 0, r, r * arcsec, 0});
  }
  {
    t_helmert p = only(t0);
    p.ox = 1.0;
    cases.push_back({"rotation x", p, 0, r, 0, 0, r, r * arcsec});
  }
  {
    t_helmert p = only(t0);
    p.oy = 1.0;
    cases.push_back({"rotation y", p, 0, 0, r, r * arcsec, 0, r});
  }
  {
    // Rates act over the years since t0: one year of 1 m/yr is 1 m.
    t_helmert p = only(t0 - 1.0);
    p.dxr = 1.0;
    cases.push_back({"translation rate", p, r, 0, 0, r + 1.0, 0, 0});
  }
  {
    t_helmert p = only(t0 - 2.0);
    p.scr = 500.0;  // 1 ppm after two years
    cases.push_back({"scale rate", p, 0, 0, r, 0, 0, r * (1 + 1e-6)});
  }

  for (const HelmertCase& c : cases) {
    NEWMAT::ColumnVector v = xyz(c.x, c.y, c.z);
    applyHelmert(c.par, week, v);
    EXPECT_NEAR(v(1), c.ex, 1e-6) << c.name;
    EXPECT_NEAR(v(2), c.ey, 1e-6) << c.name;
    EXPECT_NEAR(v(3), c.ez, 1e-6) << c.name;
  }
}

TEST(Helmert, ZeroSetIsIdentity) {
  NEWMAT::ColumnVector v = xyz(-1234567.891, 2345678.912, -3456789.123);
  applyHelmert(t_helmert{}, 2000, v);  // t0 = 0: every rate is 0, so dt does not matter
  EXPECT_DOUBLE_EQ(v(1), -1234567.891);
  EXPECT_DOUBLE_EQ(v(2), 2345678.912);
  EXPECT_DOUBLE_EQ(v(3), -3456789.123);
}

}  // namespace
