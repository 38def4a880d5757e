// Broadcast ephemerides of GPS and GLONASS satellites: reading RINEX 3 navigation records,
// satellite position, velocity and clock at a GPS time, issue of data, RTCM 3 messages 1019
// and 1020.
//
// Positions are Earth-fixed in m, velocities in m/s, clock offsets in s. Times are GPS week and
// GPS seconds of week.
#ifndef VYK_EPHEMERIS_EPHEMERIS_H
#define VYK_EPHEMERIS_EPHEMERIS_H

#include <newmat/newmat.h>
#include <QString>
#include <QStringList>

// Broadcast ephemeris of one satellite.
class t_eph {
 public:
  t_eph();
  virtual ~t_eph();

  // xc: x, y, z (m) and clock offset (s) in elements 1 to 4; vv: velocity (m/s) in 1 to 3.
  virtual void position(int GPSweek, double GPSweeks, NEWMAT::ColumnVector& xc,
                        NEWMAT::ColumnVector& vv) const = 0;
  // Fills the ephemeris from the lines of one navigation record, first line first.
  virtual void read(const QStringList& in) = 0;
  // Issue of data carried by the correction messages for this ephemeris.
  virtual int IOD() const = 0;
  // Writes one complete RTCM 3 frame (at most 67 bytes) into buffer; returns its length.
  virtual int RTCM3(unsigned char* buffer) = 0;

  // True when this ephemeris' epoch is strictly later than eph's.
  bool isNewerThan(const t_eph* eph) const;
  // Satellite identifier, e.g. "G05".
  QString prn() const { return satellite; }

 protected:
  QString satellite;        // system letter and two-digit number
  int gpsWeek = 0;          // GPS week of the ephemeris epoch
  double gpsSeconds = 0.0;  // GPS seconds of week of the ephemeris epoch
};

// GPS ephemeris: Keplerian elements with harmonic corrections, units as in the RINEX 3 GPS
// navigation record (s, m, rad, rad/s).
class t_ephGPS : public t_eph {
 public:
  t_ephGPS() {}
  ~t_ephGPS() override {}

  // Outside the elliptic range (sqrtA 0, |e| >= 1 or a non-number) every output is 0.
  void position(int GPSweek, double GPSweeks, NEWMAT::ColumnVector& xc,
                NEWMAT::ColumnVector& vv) const override;
  void read(const QStringList& in) override;
  int IOD() const override;
  // Message 1019, 67 bytes.
  int RTCM3(unsigned char* buffer) override;

  // Whether the values read can be a broadcast orbit of a GPS satellite (see ephcheck.cpp); a
  // record read out of step, with a line missing or repeated, fails.
  bool plausible() const;

 protected:
  double transmissionTime = 0.0;  // s of GPS week
  double TOC = 0.0;               // s of GPS week
  double TOE = 0.0;               // s of GPS week
  double IODE = 0.0;
  double IODC = 0.0;
  double af0 = 0.0;     // s
  double af1 = 0.0;     // s/s
  double af2 = 0.0;     // s/s^2
  double Crs = 0.0;     // m
  double deltaN = 0.0;  // rad/s
  double M0 = 0.0;      // rad
  double Cuc = 0.0;     // rad
  double e = 0.0;
  double Cus = 0.0;       // rad
  double sqrtA = 0.0;     // m^0.5
  double Cic = 0.0;       // rad
  double OMEGA0 = 0.0;    // rad
  double Cis = 0.0;       // rad
  double i0 = 0.0;        // rad
  double Crc = 0.0;       // m
  double omega = 0.0;     // rad
  double OMEGADOT = 0.0;  // rad/s
  double IDOT = 0.0;      // rad/s
  double TGD = 0.0;       // s, not applied to the clock
  double health = 0.0;
  double URA = 0.0;  // m
  double L2PDataFlag = 0.0;
  double codesOnL2 = 0.0;
  double toeWeek = 0.0;  // GPS week of TOE as the record writes it; checked, not encoded
};

// GLONASS ephemeris: broadcast state vector integrated numerically with the broadcast
// luni-solar accelerations, clock from TauN and GammaN. The record's epoch is UTC; the ephemeris
// holds it as GPS time.
//
// position advances the integrated state (state, stateTime) although it is const: one thread
// at a time per object.
class t_ephGlo : public t_eph {
 public:
  t_ephGlo();
  ~t_ephGlo() override {}

  // Requests more than one day away from the current state, or at a non-number, give every
  // output 0 and leave the state unchanged.
  void position(int GPSweek, double GPSweeks, NEWMAT::ColumnVector& xc,
                NEWMAT::ColumnVector& vv) const override;
  void read(const QStringList& in) override;
  // Number of the quarter hour of the Moscow day (UTC + 3 h) of the epoch, 0 to 95.
  int IOD() const override;
  // Message 1020, 51 bytes.
  int RTCM3(unsigned char* buffer) override;

  // Whether the values read can be a broadcast orbit of a GLONASS satellite (see ephcheck.cpp);
  // a record read out of step, with a line missing or repeated, fails.
  bool plausible() const;

  // Time derivative of the Earth-fixed state (x, y, z in m, vx, vy, vz in m/s): central force,
  // second zonal harmonic, centrifugal and Coriolis terms, plus the broadcast luni-solar
  // accelerations acc (x, y, z in m/s^2), held constant as the GLONASS interface control
  // document prescribes. The time is not used.
  static NEWMAT::ColumnVector glo_deriv(double xx, const NEWMAT::ColumnVector& xv,
                                        const NEWMAT::ColumnVector& acc);

 protected:
  mutable double stateTime = 0.0;             // GPS s counted in gpsWeek (not wrapped)
  mutable NEWMAT::ColumnVector state;         // x, y, z (m), vx, vy, vz (m/s) at stateTime
  double gpsUtc = 0.0;                        // GPS - UTC applied when reading, s
  double age = 0.0;                           // age of operational information E, days
  double tauN = 0.0;                          // clock bias TauN, s (the record carries -TauN)
  double gammaN = 0.0;                        // relative frequency bias
  double xPos = 0.0, xVel = 0.0, xAcc = 0.0;  // km, km/s, km/s^2
  double yPos = 0.0, yVel = 0.0, yAcc = 0.0;  // km, km/s, km/s^2
  double zPos = 0.0, zVel = 0.0, zAcc = 0.0;  // km, km/s, km/s^2
  double health = 0.0;                        // health flag
  double frequencyNumber = 0.0;               // frequency channel number
  double tk = 0.0;                            // message frame time, s
};

#endif  // VYK_EPHEMERIS_EPHEMERIS_H
