// Test access to the ephemeris members and helpers for reading message fields.
#ifndef VYK_TESTS_EPHEMERIS_EPHTESTUTIL_H
#define VYK_TESTS_EPHEMERIS_EPHTESTUTIL_H

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "ephemeris/ephemeris.h"
#include "rtcm3/clock_orbit_rtcm.h"

// Gives tests access to inherited members of the GPS and GLONASS ephemeris classes and helps them
// build records and look into encoded messages. The using-declarations repeat member names in a
// struct, where they are public, so tests can read and set the values without any change to the
// classes. Records go in through recordLines(), which turns the example lines into the list that
// read() takes. On the way out bodyFields() cuts a frame into numbers, and toHex() prints its
// bytes.
struct GpsEph : t_ephGPS {
  using t_eph::gpsSeconds;
  using t_eph::gpsWeek;
  using t_eph::satellite;
  using t_ephGPS::af0;
  using t_ephGPS::af1;
  using t_ephGPS::af2;
  using t_ephGPS::Cic;
  using t_ephGPS::Cis;
  using t_ephGPS::codesOnL2;
  using t_ephGPS::Crc;
  using t_ephGPS::Crs;
  using t_ephGPS::Cuc;
  using t_ephGPS::Cus;
  using t_ephGPS::deltaN;
  using t_ephGPS::e;
  using t_ephGPS::health;
  using t_ephGPS::i0;
  using t_ephGPS::IDOT;
  using t_ephGPS::IODC;
  using t_ephGPS::IODE;
  using t_ephGPS::L2PDataFlag;
  using t_ephGPS::M0;
  using t_ephGPS::omega;
  using t_ephGPS::OMEGA0;
  using t_ephGPS::OMEGADOT;
  using t_ephGPS::sqrtA;
  using t_ephGPS::TGD;
  using t_ephGPS::TOC;
  using t_ephGPS::TOE;
  using t_ephGPS::toeWeek;
  using t_ephGPS::transmissionTime;
  using t_ephGPS::URA;
};

// Adds neither data nor functions, so reading, orbit and encoding are those of t_ephGlo.
struct GloEph : t_ephGlo {
  using t_eph::gpsSeconds;
  using t_eph::gpsWeek;
  using t_eph::satellite;
  using t_ephGlo::age;
  using t_ephGlo::frequencyNumber;
  using t_ephGlo::gammaN;
  using t_ephGlo::gpsUtc;
  using t_ephGlo::health;
  using t_ephGlo::state;
  using t_ephGlo::stateTime;
  using t_ephGlo::tauN;
  using t_ephGlo::tk;
  using t_ephGlo::xAcc;
  using t_ephGlo::xPos;
  using t_ephGlo::xVel;
  using t_ephGlo::yAcc;
  using t_ephGlo::yPos;
  using t_ephGlo::yVel;
  using t_ephGlo::zAcc;
  using t_ephGlo::zPos;
  using t_ephGlo::zVel;
};

// A GPS and a GLONASS record of the RINEX 3 format's example file, with their line feeds.
inline const std::vector<std::string> kExampleG01Lines = {
    "G01 2006 10 01 00 00 00 0.798045657575E-04 0.227373675443E-11 0.000000000000E+00\n",
    "     0.560000000000E+02-0.787500000000E+01 0.375658504827E-08 0.265129935612E+01\n",
    "    -0.411644577980E-06 0.640150101390E-02 0.381097197533E-05 0.515371852875E+04\n",
    "     0.000000000000E+00 0.782310962677E-07 0.188667086536E+00-0.391155481338E-07\n",
    "     0.989010441512E+00 0.320093750000E+03-0.178449589759E+01-0.775925177541E-08\n",
    "     0.828605943335E-10 0.000000000000E+00 0.139500000000E+04 0.000000000000E+00\n",
    "     0.200000000000E+01 0.000000000000E+00-0.325962901115E-08 0.560000000000E+02\n",
    "    -0.600000000000E+02 0.400000000000E+01\n"};
// The last three lines hold position, velocity and acceleration of one axis each, in km, km/s and
// km/s^2, followed by health, frequency number and age. As the variable is inline and defined
// ahead of the constants that test files build from it, it is initialised before them.
inline const std::vector<std::string> kExampleR01Lines = {
    "R01 2006 10 01 00 15 00-0.137668102980E-04-0.454747350886E-11 0.900000000000E+02\n",
    "     0.157594921875E+05-0.145566368103E+01 0.000000000000E+00 0.000000000000E+00\n",
    "    -0.813711474609E+04 0.205006790161E+01 0.931322574615E-09 0.700000000000E+01\n",
    "     0.183413398438E+05 0.215388488770E+01-0.186264514923E-08 0.100000000000E+01\n"};

// The same lines as a record for t_eph::read.
inline QStringList recordLines(const std::vector<std::string>& lines) {
  QStringList record;
  for (const std::string& l : lines) record << QString::fromStdString(l);
  return record;
}

// Splits a frame's body into fields of the given widths, most significant bit first.
inline std::vector<uint64_t> bodyFields(const unsigned char* frame,
                                        const std::vector<int>& widths) {
  // The reader starts behind the header and gets the body length from the frame itself, so the
  // checksum at the end is not read as a field.
  Rtcm3BitReader reader(frame + kRtcm3HeaderBytes, Rtcm3BodyLength(frame));
  std::vector<uint64_t> values;
  for (int w : widths) {
    uint64_t v = 0;
    // Reading stops at the first field that the body cannot supply. The result is then shorter
    // than widths, which a caller can tell from its size.
    if (!reader.get(w, &v)) break;
    values.push_back(v);
  }
  return values;
}

inline std::string toHex(const unsigned char* data, int size) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < size; ++i) {
    // The high half of the byte comes first, so 0xD3 gives "d3". The data is unsigned, which keeps
    // the shifted value within 0 to 15.
    s += digits[data[i] >> 4];
    s += digits[data[i] & 0xF];
  }
  return s;
}

#endif  // VYK_TESTS_EPHEMERIS_EPHTESTUTIL_H
