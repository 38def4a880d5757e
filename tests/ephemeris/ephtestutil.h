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

// Splits a frame's body into fields of the given widths, most significant bit first.
inline std::vector<uint64_t> bodyFields(const unsigned char* frame,
                                        const std::vector<int>& widths) {
  Rtcm3BitReader reader(frame + kRtcm3HeaderBytes, Rtcm3BodyLength(frame));
  std::vector<uint64_t> values;
  for (int w : widths) {
    uint64_t v = 0;
    if (!reader.get(w, &v)) break;
    values.push_back(v);
  }
  return values;
}

inline std::string toHex(const unsigned char* data, int size) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < size; ++i) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 0xF];
  }
  return s;
}

#endif  // VYK_TESTS_EPHEMERIS_EPHTESTUTIL_H
