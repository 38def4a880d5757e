// RTCM 3 messages 1019 (GPS ephemeris) and 1020 (GLONASS ephemeris).
#include <QStringView>
#include <cmath>
#include <cstdint>

#include "ephemeris/ephemeris.h"
#include "ephemeris/ephutil.h"
#include "rtcm3/clock_orbit_rtcm.h"

namespace {

constexpr int kGpsMessage = 1019;
constexpr int kGloMessage = 1020;
constexpr int kGpsBodyBytes = 61;                                    // 488 bits
constexpr int kGloBodyBytes = 45;                                    // 360 bits
constexpr int kGpsFrameBytes = kGpsBodyBytes + kRtcm3FrameOverhead;  // 67
constexpr int kGloFrameBytes = kGloBodyBytes + kRtcm3FrameOverhead;  // 51

// The value of pi of IS-GPS-200, used for semicircles.
constexpr double kPi = 3.1415926535898;

constexpr double kTwoPow5 = 32.0;  // 2^5
constexpr double kTwoPowM5 = 1.0 / kTwoPow5;
constexpr double kTwoPowM11 = 1.0 / 2048.0;
constexpr double kTwoPowM19 = 1.0 / 524288.0;
constexpr double kTwoPowM20 = 1.0 / 1048576.0;
constexpr double kTwoPowM29 = 1.0 / 536870912.0;
constexpr double kTwoPowM30 = 1.0 / 1073741824.0;
constexpr double kTwoPowM31 = 1.0 / 2147483648.0;
constexpr double kTwoPowM33 = kTwoPowM31 / 4.0;
constexpr double kTwoPowM40 = kTwoPowM30 / 1024.0;
constexpr double kTwoPowM43 = kTwoPowM33 / 1024.0;
constexpr double kTwoPowM55 = kTwoPowM43 / 4096.0;

constexpr double kMaxMagnitude = 4294967295.0;  // largest unsigned 32-bit value

// GLONASS times of day: Moscow time is UTC + 3 h.
constexpr int kMoscowOffset = 10800;  // s
constexpr int kSecondsPerDay = 86400;
constexpr int kTbUnit = 900;  // s, t_b counts quarter hours

// Upper bounds (m) of the URA index rows 0 to 14; above the last the index is 15.
constexpr double kUraBounds[] = {2.4,  3.4,   4.85,  6.85,  9.65,   13.65,  24.0,  48.0,
                                 96.0, 192.0, 384.0, 768.0, 1536.0, 3072.0, 6144.0};
constexpr int kUraRows = sizeof(kUraBounds) / sizeof(kUraBounds[0]);

// x rounded to a whole number, halves away from zero; the magnitude is held to 2^32 - 1 and a
// non-number gives 0. remainder, when not null, receives x minus the result.
double NearestInt(double x, double* remainder) {
  if (std::isnan(x)) {
    if (remainder) *remainder = x;
    return 0.0;
  }
  const bool negative = x < 0.0;
  const double b = std::fabs(x) + 0.5;
  const double k =
      b >= 4294967296.0 ? kMaxMagnitude : static_cast<double>(static_cast<uint32_t>(b));
  const double result = negative ? -k : k;
  if (remainder) *remainder = x - result;
  return result;
}

int64_t Rounded(double x) {
  return static_cast<int64_t>(NearestInt(x, nullptr));
}

int UraIndex(double ura) {
  for (int i = 0; i < kUraRows; ++i) {
    if (ura <= kUraBounds[i]) return i;
  }
  return kUraRows;  // above 6144 m (and a non-number)
}

// Number of the satellite identifier without its system letter; 0 when not a decimal number.
int SatelliteNumber(const QString& satellite) {
  return QStringView(satellite).mid(1).toInt(nullptr, 10);
}

// Sign bit and width - 1 magnitude bits of value / resolution.
void PutSignMagnitude(Rtcm3FrameWriter& w, int width, double value, double resolution) {
  const double magnitude = NearestInt(std::fabs(value) / resolution, nullptr);
  w.put(1, value < 0.0 && magnitude != 0.0 ? 1 : 0);
  w.put(width - 1, static_cast<uint64_t>(magnitude));
}

// Non-negative remainder of a whole number of seconds modulo one day.
int TimeOfDay(double seconds) {
  const int t = truncToInt(seconds) % kSecondsPerDay;
  return t < 0 ? t + kSecondsPerDay : t;
}

}  // namespace

int t_ephGPS::RTCM3(unsigned char* buffer) {
  Rtcm3FrameWriter w(buffer, kGpsFrameBytes);
  w.beginFrame();
  w.put(12, kGpsMessage);
  w.put(6, static_cast<uint64_t>(SatelliteNumber(satellite)));
  w.put(10, static_cast<uint64_t>(gpsWeek));
  w.put(4, static_cast<uint64_t>(UraIndex(URA)));
  w.put(2, static_cast<uint64_t>(Rounded(codesOnL2)));
  w.putSigned(14, Rounded(IDOT / (kPi * kTwoPowM43)));
  w.put(8, static_cast<uint64_t>(Rounded(IODE)));
  w.put(16, static_cast<uint64_t>(truncToInt(TOC) / 16));  // 16 s units, truncated
  w.putSigned(8, Rounded(af2 / kTwoPowM55));
  w.putSigned(16, Rounded(af1 / kTwoPowM43));
  w.putSigned(22, Rounded(af0 / kTwoPowM31));
  w.put(10, static_cast<uint64_t>(Rounded(IODC)));
  w.putSigned(16, Rounded(Crs / kTwoPowM5));
  w.putSigned(16, Rounded(deltaN / (kPi * kTwoPowM43)));
  w.putSigned(32, Rounded(M0 / (kPi * kTwoPowM31)));
  w.putSigned(16, Rounded(Cuc / kTwoPowM29));
  w.put(32, static_cast<uint64_t>(Rounded(e / kTwoPowM33)));
  w.putSigned(16, Rounded(Cus / kTwoPowM29));
  w.put(32, static_cast<uint64_t>(Rounded(sqrtA / kTwoPowM19)));
  w.put(16, static_cast<uint64_t>(truncToInt(TOE) / 16));
  w.putSigned(16, Rounded(Cic / kTwoPowM29));
  w.putSigned(32, Rounded(OMEGA0 / (kPi * kTwoPowM31)));
  w.putSigned(16, Rounded(Cis / kTwoPowM29));
  w.putSigned(32, Rounded(i0 / (kPi * kTwoPowM31)));
  w.putSigned(16, Rounded(Crc / kTwoPowM5));
  w.putSigned(32, Rounded(omega / (kPi * kTwoPowM31)));
  w.putSigned(24, Rounded(OMEGADOT / (kPi * kTwoPowM43)));
  w.putSigned(8, Rounded(TGD / kTwoPowM31));
  w.put(6, static_cast<uint64_t>(Rounded(health)));
  w.put(1, static_cast<uint64_t>(Rounded(L2PDataFlag)));
  w.put(1, 0);  // fit interval
  w.endFrame();
  return w.length();
}

int t_ephGlo::RTCM3(unsigned char* buffer) {
  Rtcm3FrameWriter w(buffer, kGloFrameBytes);
  w.beginFrame();
  w.put(12, kGloMessage);
  w.put(6, static_cast<uint64_t>(SatelliteNumber(satellite)));
  w.put(5, static_cast<uint64_t>(Rounded(frequencyNumber + 7.0)));
  w.put(1, 0);  // almanac health
  w.put(1, 0);  // almanac health availability
  w.put(2, 0);  // P1

  // t_k: Moscow time of day of the frame time in hours, minutes and a 30-second flag.
  const int T = TimeOfDay(tk + kMoscowOffset);
  w.put(5, static_cast<uint64_t>(T / 3600));
  w.put(6, static_cast<uint64_t>((T / 60) % 60));
  w.put(1, T % 60 >= 30 ? 1 : 0);
  w.put(1, static_cast<uint64_t>(Rounded(health)) & 1);  // B_n, unhealthy flag
  w.put(1, 0);                                           // P2

  // t_b: quarter hour of the Moscow day of the ephemeris epoch.
  const int Tb = TimeOfDay(stateTime + kMoscowOffset - gpsUtc);
  w.put(7, static_cast<uint64_t>(Tb / kTbUnit));

  // Positions, velocities and accelerations in m with resolutions 2^-11 km, 2^-20 km/s and
  // 2^-30 km/s^2.
  const double pos[] = {xPos, yPos, zPos};
  const double vel[] = {xVel, yVel, zVel};
  const double acc[] = {xAcc, yAcc, zAcc};
  for (int i = 0; i < 3; ++i) {
    PutSignMagnitude(w, 24, vel[i] * 1000.0, 1000.0 * kTwoPowM20);
    PutSignMagnitude(w, 27, pos[i] * 1000.0, 1000.0 * kTwoPowM11);
    PutSignMagnitude(w, 5, acc[i] * 1000.0, 1000.0 * kTwoPowM30);
  }

  w.put(1, 0);  // P3
  PutSignMagnitude(w, 11, gammaN, kTwoPowM40);
  w.put(2, 0);  // P
  w.put(1, 0);  // l_n, third string
  PutSignMagnitude(w, 22, tauN, kTwoPowM30);
  w.put(5, 0);                                    // delta tau_n
  w.put(5, static_cast<uint64_t>(Rounded(age)));  // E_n
  w.put(1, 0);                                    // P4
  w.put(4, 0);                                    // F_T
  w.put(11, 0);                                   // N_T
  w.put(2, 0);                                    // M, satellite type
  w.put(1, 0);                                    // availability of additional data
  w.put(11, 0);                                   // N_A
  w.put(32, 0);                                   // tau_c
  w.put(5, 0);                                    // N_4
  w.put(22, 0);                                   // tau_GPS
  w.put(1, 0);                                    // l_n, fifth string
  w.put(7, 0);                                    // reserved
  w.endFrame();
  return w.length();
}
