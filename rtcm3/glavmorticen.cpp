// RTCM 3 to RINEX converter: framing, message decoding and RINEX output.
#include "rtcm3/glavmorticen.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "rtcm3/clock_orbit_rtcm.h"
#include "time/leapseconds.h"

namespace {

// Version-control keyword of this converter; the PGM field shows the number in it.
const char revisionstr[] = "$Revision: 1.5 $";

constexpr double kSpeedOfLight = 299792458.0;             // m/s
constexpr double kLightMs = 299792.458;                   // m, GPS ambiguity unit
constexpr double kTwoLightMs = 599584.916;                // m, GLONASS ambiguity unit
constexpr double kGpsWavelengthL1 = 0.19029367279836487;  // m, 1575.42 MHz
constexpr double kGpsWavelengthL2 = 0.24421021342456825;  // m, 1227.60 MHz
constexpr double kGloL1Base = 1602000000.0;               // Hz, plus k * 562500
constexpr double kGloL1Step = 562500.0;
constexpr double kGloL2Base = 1246000000.0;  // Hz, plus k * 437500
constexpr double kGloL2Step = 437500.0;
constexpr double kGpsPi = 3.1415926535898;  // pi as fixed for GPS orbit computations

constexpr int kSecondsPerDay = 86400;
constexpr int kSecondsPerWeek = 604800;
constexpr int kMoscowOffset = 10800;       // Moscow time minus UTC, s
constexpr int kGpsEpochFrom1980 = 432000;  // 1980-01-06 minus 1980-01-01, s
constexpr int kWeekRollover = 1024;        // 10-bit GPS week field
// This is -2^19, the lowest value a signed 20-bit field can hold, so the test against it has to
// follow sign extension.
constexpr int kMissingPhase = -524288;     // 20-bit phaserange - pseudorange
// This is -2^13, the lowest value of the signed 14-bit field.
constexpr int kMissingL2Code = -8192;      // 14-bit L2 - L1 pseudorange
constexpr int kGlonassMaxSlot = 24;
constexpr int kGlonassSatOffset = 37;  // satellite number = slot + 37
constexpr int kGpsHighSatField = 40;   // GPS satellite fields from 40 on are raised by 80
constexpr int kGpsHighSatRaise = 80;
constexpr int kNavLineSize = 100;  // ConvLine buffer
constexpr int kRunByLineSize = 100;
constexpr int kRinex2SatsPerLine = 12;
constexpr int kRinex2FieldsPerLine = 5;
constexpr int kObsLineSize = 512;  // a RINEX 3 observation line has 3 + 16 * 16 + 1 characters

// AppendField uses these two masks to tell phase columns, which carry loss-of-lock and strength
// characters, from code, Doppler and signal strength columns, which leave them blank.
constexpr unsigned int kL1PhaseMask = SlotMask(SlotL1C) | SlotMask(SlotL1P);
constexpr unsigned int kL2PhaseMask = SlotMask(SlotL2C) | SlotMask(SlotL2P);

double Pow2(int exponent) {
  return std::ldexp(1.0, exponent);
}

// Bounded field reader over one frame body; once a field runs past the body every later
// field reads as 0 and ok() stays false.
class FieldReader {
 public:
  FieldReader(const unsigned char* body, int length) : bits_(body, length) {}
  // Decoders can read a whole message without checking each field and test ok() once before they
  // store anything, because a failed read is sticky and yields 0.
  uint64_t u(int width) {
    uint64_t v = 0;
    if (ok_ && !bits_.get(width, &v)) ok_ = false;
    return ok_ ? v : 0;
  }
  int ui(int width) { return static_cast<int>(u(width)); }
  int64_t s(int width) {
    int64_t v = 0;
    if (ok_ && !bits_.getSigned(width, &v)) ok_ = false;
    return ok_ ? v : 0;
  }
  // Sign bit followed by a magnitude of width - 1 bits.
  double signMagnitude(int width) {
    // A 5-bit field 10011 reads as sign 1 and magnitude 3, giving -3, where two's complement would
    // give -13. The sign is consumed first, so the two reads cannot be swapped.
    const bool negative = u(1) != 0;
    const double magnitude = static_cast<double>(u(width - 1));
    return negative ? -magnitude : magnitude;
  }
  // Skipping goes through u(), so a skipped field that runs past the body also clears ok().
  void skip(int width) { u(width); }
  bool ok() const { return ok_; }

 private:
  Rtcm3BitReader bits_;
  bool ok_ = true;
};

// Relies on GetMessage having moved the accepted frame to the start of FrameBuffer; the pointer is
// good until the next GetMessage call shifts the buffer.
const unsigned char* Body(const ConverterState* state) {
  return reinterpret_cast<const unsigned char*>(state->FrameBuffer) + kRtcm3HeaderBytes;
}

// Clearing the pending epoch also sets its Week to 0, which DecodeObservations takes as "nothing
// collected yet". CompleteEpoch holds a single epoch, so it has to be printed before the next
// Publish overwrites it.
void Publish(ConverterState* state) {
  state->CompleteEpoch = state->PendingEpoch;
  std::memset(&state->PendingEpoch, 0, sizeof state->PendingEpoch);
}

// Entry of a satellite number in the pending epoch, appended when new; -1 when the epoch is
// full (the satellite is dropped).
int SatelliteEntry(ObservationEpoch* epoch, int number) {
  // The returned index is shared by SatNumber, Values, PresentMask and the other per-satellite
  // arrays. Finding an existing entry lets several messages of one epoch add their observations to
  // the same satellite.
  for (int i = 0; i < epoch->SatCount; ++i)
    if (epoch->SatNumber[i] == number) return i;
  if (epoch->SatCount >= kEpochMaxSats) return -1;
  const int entry = epoch->SatCount++;
  epoch->SatNumber[entry] = number;
  return entry;
}

int StrengthFromCnr(int raw) {  // raw in 0.25 dB-Hz: dB-Hz / 4, limited to 1..9
  // A raw value of 100 is 25 dB-Hz and gives 100 / 16 = 6; 180 is 45 dB-Hz and gives 11, cut to 9.
  // Callers skip raw 0, so the strength of a satellite without a reported value stays 0.
  const int strength = raw / 16;
  return strength < 1 ? 1 : (strength > 9 ? 9 : strength);
}

// One satellite of an observation message, as read from the body.
struct SatObservation {
  int field;  // satellite or slot field
  int l1CodeIndicator;
  int freqField;
  double pseudorange;  // m, modulo the ambiguity unit
  int l1PhaseDiff;
  int l1Lock;
  int ambiguity;
  int l1Cnr;
  int l2CodeIndicator;
  int l2CodeDiff;
  int l2PhaseDiff;
  int l2Lock;
  int l2Cnr;
};

// Decodes the observation messages 1001-1004 (GPS) and 1009-1012 (GLONASS).
int DecodeObservations(ConverterState* state, FieldReader& in, int type) {
  const bool glonass = type >= 1009;
  // The four variants of both systems line up: 1004 and 1012 both give 3, meaning L1 and L2 with
  // ambiguity and signal strength, while 1003 and 1011 give 2, meaning L2 without those extras.
  const int variant = glonass ? type - 1009 : type - 1001;  // 0..3
  const bool hasAmbiguityAndCnr = variant == 1 || variant == 3;
  const bool hasL2 = variant >= 2;
  const bool hasL2Cnr = variant == 3;

  // GPS messages give only the time within the week, so they are ignored until CurrentWeek is
  // known.
  if (!glonass && state->CurrentWeek == 0) return kParserNothing;
  in.skip(12);  // reference station ID
  // The epoch time is in milliseconds: of the day for GLONASS, which fits 27 bits, and of the week
  // for GPS, which needs 30.
  const int epochTime = in.ui(glonass ? 27 : 30);
  const int synchronous = in.ui(1);
  const int satellites = in.ui(5);
  in.skip(4);  // smoothing indicator and interval
  if (!in.ok()) return kParserTruncated;

  int epochMs;
  if (glonass) {
    updatetime(&state->CurrentWeek, &state->CurrentSecond, epochTime, 0);
    epochMs = state->CurrentSecond * 1000;
  } else {
    const int second = epochTime / 1000;
    // A drop of more than one day is taken as the start of a new week: going from 604799 to 0
    // passes, since 0 < 518399. A smaller step back, as from a late message, leaves the week
    // alone.
    if (second < state->CurrentSecond - kSecondsPerDay) ++state->CurrentWeek;
    state->CurrentSecond = second;
    epochMs = epochTime;
  }

  ObservationEpoch* epoch = &state->PendingEpoch;
  bool published = false;
  // Messages with the same time and week are merged, so GPS and GLONASS can share an epoch. A
  // different time shows that the collected epoch is finished, even if no message closed it.
  if (epoch->Week != 0 && (epoch->EpochMs != epochMs || epoch->Week != state->CurrentWeek)) {
    Publish(state);
    published = true;
  }
  epoch->EpochMs = epochMs;
  epoch->Week = state->CurrentWeek;

  // The lock tables are indexed by the raw 6-bit field of the message, not by the satellite number
  // used in the epoch. Each system has its own pair because their fields overlap.
  int* previousL1 = glonass ? state->GlonassLockL1 : state->LockL1;
  int* previousL2 = glonass ? state->GlonassLockL2 : state->LockL2;
  // The new lock times are collected apart from the previous ones, so every comparison below is
  // made against the state before this message.
  int lockL1[kLockTableSize] = {};
  int lockL2[kLockTableSize] = {};
  bool ambiguityResolved = false;
  const double ambiguityUnit = glonass ? kTwoLightMs : kLightMs;

  for (int n = 0; n < satellites; ++n) {
    // Fields that the message variant does not carry stay 0. The L2 step depends on this, since it
    // adds the ambiguity whether or not one was read.
    SatObservation o = {};
    // The reads must follow the bit layout of the message exactly; moving or omitting one shifts
    // every later field and satellite.
    o.field = in.ui(6);
    o.l1CodeIndicator = in.ui(1);
    if (glonass) o.freqField = in.ui(5);
    o.pseudorange = static_cast<double>(in.u(glonass ? 25 : 24)) * 0.02;
    o.l1PhaseDiff = static_cast<int>(in.s(20));
    o.l1Lock = in.ui(7);
    if (hasAmbiguityAndCnr) {
      o.ambiguity = in.ui(glonass ? 7 : 8);
      o.l1Cnr = in.ui(8);
    }
    if (hasL2) {
      o.l2CodeIndicator = in.ui(2);
      o.l2CodeDiff = static_cast<int>(in.s(14));
      o.l2PhaseDiff = static_cast<int>(in.s(20));
      o.l2Lock = in.ui(7);
      if (hasL2Cnr) o.l2Cnr = in.ui(8);
    }
    if (!in.ok()) break;  // the body ended inside this satellite: drop it and stop

    int number;
    double waveL1 = kGpsWavelengthL1;
    double waveL2 = kGpsWavelengthL2;
    if (glonass) {
      if (o.field < 1 || o.field > kGlonassMaxSlot) continue;  // unknown slot: discarded
      number = o.field + kGlonassSatOffset;
      // Channel numbers are sent raised by 7, so field 8 is channel 1 and gives an L1 carrier of
      // 1602.5625 MHz. GLONASS satellites differ in frequency, hence the wavelength is computed
      // per satellite.
      const int channel = o.freqField - 7;
      waveL1 = kSpeedOfLight / (kGloL1Base + channel * kGloL1Step);
      waveL2 = kSpeedOfLight / (kGloL2Base + channel * kGloL2Step);
    } else {
      // Field 40 becomes 120 and field 58 becomes 138, the range that AppendSatelliteCode prints
      // with an S.
      number = o.field >= kGpsHighSatField ? o.field + kGpsHighSatRaise : o.field;
    }

    // Stored before the entry lookup, so a satellite dropped from a full epoch still has its lock
    // time kept for the next message.
    lockL1[o.field] = o.l1Lock;
    if (hasL2) lockL2[o.field] = o.l2Lock;
    const int entry = SatelliteEntry(epoch, number);
    if (entry < 0) continue;  // epoch full
    double* values = epoch->Values[entry];
    // A reference, so the bits set below go straight into the epoch and add to those from earlier
    // messages of the same epoch.
    unsigned int& mask = epoch->PresentMask[entry];
    if (glonass) epoch->FreqChannel[entry] = o.freqField - 7;

    const int l1Code = o.l1CodeIndicator ? SlotP1 : SlotC1;
    const int l1Phase = o.l1CodeIndicator ? SlotL1P : SlotL1C;
    const int l1Cnr = o.l1CodeIndicator ? SlotS1P : SlotS1C;
    const double r = o.pseudorange;
    // The missing-phase value suppresses the L1 code along with the L1 phase; the L2 values have
    // their own tests.
    const bool l1PhaseStored = o.l1PhaseDiff != kMissingPhase;
    if (l1PhaseStored) {
      mask |= SlotMask(l1Code) | SlotMask(l1Phase);
      values[l1Code] = r;
      // The phase stays in metres here, because the ambiguity below is a distance too. The
      // division by the wavelength comes last.
      values[l1Phase] = r + o.l1PhaseDiff * 0.0005;
    }
    // The lock indicator does not fall while tracking continues, so a smaller value than in the
    // previous message means that lock was lost in between.
    if (o.l1Lock < previousL1[o.field]) mask |= LossOfLockL1;
    if (hasAmbiguityAndCnr) {
      if (o.ambiguity != 0 && (mask & SlotMask(l1Code))) {
        // The message carries the range modulo one unit and the number of whole units separately.
        // For GPS, an ambiguity of 72 and a remainder of 100000.00 m give 72 * 299792.458 +
        // 100000.00 = 21685056.976 m.
        values[l1Code] += o.ambiguity * ambiguityUnit;
        values[l1Phase] += o.ambiguity * ambiguityUnit;
        ambiguityResolved = true;
      }
      // A raw 0 stands for an unknown signal strength, so neither the slot nor the strength digit
      // is set.
      if (o.l1Cnr != 0) {
        mask |= SlotMask(l1Cnr);
        values[l1Cnr] = o.l1Cnr * 0.25;
        epoch->StrengthL1[entry] = StrengthFromCnr(o.l1Cnr);
      }
    }
    // Metres become cycles only after the ambiguity has been added; dividing earlier would mix
    // cycles with metres.
    if (l1PhaseStored) values[l1Phase] /= waveL1;

    if (hasL2) {
      const bool c = o.l2CodeIndicator == 0;
      const int l2Code = c ? SlotC2 : SlotP2;
      const int l2Phase = c ? SlotL2C : SlotL2P;
      const int l2Cnr = c ? SlotS2C : SlotS2P;
      // The L2 fields are differences from the L1 pseudorange as transmitted. They start from r,
      // which has no ambiguity in it, and add the same ambiguity once.
      const double a = o.ambiguity * ambiguityUnit;
      if (o.l2CodeDiff != kMissingL2Code) {
        mask |= SlotMask(l2Code);
        values[l2Code] = r + o.l2CodeDiff * 0.02 + a;
      }
      if (o.l2PhaseDiff != kMissingPhase) {
        mask |= SlotMask(l2Phase);
        values[l2Phase] = (r + o.l2PhaseDiff * 0.0005 + a) / waveL2;
      }
      if (o.l2Lock < previousL2[o.field]) mask |= LossOfLockL2;
      if (hasL2Cnr && o.l2Cnr != 0) {
        mask |= SlotMask(l2Cnr);
        values[l2Cnr] = o.l2Cnr * 0.25;
        epoch->StrengthL2[entry] = StrengthFromCnr(o.l2Cnr);
      }
    }
  }

  // The tables are replaced whole. A satellite not in this message is left at 0, and since no lock
  // value is below 0, its next appearance sets no loss-of-lock bit.
  std::memcpy(previousL1, lockL1, sizeof lockL1);
  std::memcpy(previousL2, lockL2, sizeof lockL2);
  // A cleared synchronous flag closes the epoch at once. If the time change above already
  // published an older epoch, the new one stays pending, because a second Publish would overwrite
  // the older one before the caller prints it.
  if (!synchronous && !published) {
    Publish(state);
    published = true;
  }
  // The epoch is still open, so the message number is returned and HandleByte prints nothing.
  if (synchronous && !published) return type;
  // One satellite with a nonzero ambiguity in this message is enough to report it as resolved.
  return ambiguityResolved ? kParserEpochResolved : kParserEpochModulo;
}

int DecodeStation(ConverterState* state, FieldReader& in, int type) {
  in.skip(12 + 6 + 4);  // station ID, ITRF year, system and reference-station indicators
  // The coordinates are kept as the raw 38-bit integers without scaling, so users of StationX,
  // StationY and StationZ have to apply the unit.
  const double x = static_cast<double>(in.s(38));
  in.skip(2);  // single-receiver oscillator, reserved
  const double y = static_cast<double>(in.s(38));
  in.skip(2);  // quarter cycle
  const double z = static_cast<double>(in.s(38));
  // Message 1005 has no height field, so the height from an earlier 1006 is kept.
  const double height = type == 1006 ? static_cast<double>(in.u(16)) : state->AntennaHeight;
  // The state is written only after the whole body has been read, so a short message leaves the
  // previous position intact.
  if (!in.ok()) return kParserTruncated;
  state->StationX = x;
  state->StationY = y;
  state->StationZ = z;
  state->AntennaHeight = height;
  return type;
}

int DecodeAntenna(ConverterState* state, FieldReader& in, int type) {
  char text[kAntennaDescriptorSize];
  in.skip(12);
  const int length = in.ui(8);  // at most 255, so the zero byte always fits
  // The text goes into a local buffer first; if the body ends early, the descriptor held in the
  // state is not touched.
  for (int i = 0; i < length; ++i) text[i] = static_cast<char>(in.ui(8));
  if (!in.ok()) return kParserTruncated;
  std::memcpy(state->AntennaDescriptor, text, length);
  state->AntennaDescriptor[length] = '\0';
  return type;
}

// Full GPS week from the 10-bit field: nearest to the stream's week when it is known, else
// field + 1024.
int ResolveGpsWeek(int field, int currentWeek) {
  if (currentWeek <= 0) return field + kWeekRollover;
  // With current week 2350 and field 303, the difference is -2047, the remainder -1023, and adding
  // 1024 gives 1, so the result is 2351. The correction on the next line is needed because % keeps
  // the sign of a negative dividend.
  int d = (field - currentWeek) % kWeekRollover;
  if (d < 0) d += kWeekRollover;
  if (d >= kWeekRollover / 2) d -= kWeekRollover;  // a tie goes to the earlier week
  int week = currentWeek + d;
  // Applies near the start of the count: current week 100 with field 700 gives 600, then -424 and
  // week -324, which is raised to 700.
  if (week < 0) week += kWeekRollover;
  return week;
}

int DecodeGpsEphemeris(ConverterState* state, FieldReader& in) {
  // The record is built locally in transmission order and copied to the state only when complete.
  // The statements follow the bit layout, so they cannot be regrouped by meaning.
  GpsEphemerisRecord e = {};
  const int sat = in.ui(6);
  e.SatNumber = sat >= kGpsHighSatField ? sat + kGpsHighSatRaise : sat;
  const int weekField = in.ui(10);
  e.UraIndex = in.ui(4);
  // The two L2 code bits go to bits 1 and 2, leaving bit 0 free for the P data flag read at the
  // end. WriteGpsRecord takes them apart the same way.
  e.Properties = in.ui(2) << 1;
  // Angles and their rates arrive in semicircles, so each of them is multiplied by kGpsPi to get
  // radians; the harmonic corrections and clock terms are not.
  e.Idot = in.s(14) * kGpsPi * Pow2(-43);
  e.Iode = in.ui(8);
  // Sent in steps of 16 s: a field of 450 means 7200 s into the week.
  e.Toc = in.ui(16) * 16;
  e.ClockDriftRate = in.s(8) * Pow2(-55);
  e.ClockDrift = in.s(16) * Pow2(-43);
  e.ClockBias = in.s(22) * Pow2(-31);
  e.Iodc = in.ui(10);
  e.Crs = in.s(16) * Pow2(-5);
  e.DeltaN = in.s(16) * kGpsPi * Pow2(-43);
  e.M0 = in.s(32) * kGpsPi * Pow2(-31);
  e.Cuc = in.s(16) * Pow2(-29);
  e.Eccentricity = in.u(32) * Pow2(-33);
  e.Cus = in.s(16) * Pow2(-29);
  e.SqrtA = in.u(32) * Pow2(-19);
  e.Toe = in.ui(16) * 16;
  e.Cic = in.s(16) * Pow2(-29);
  e.Omega0 = in.s(32) * kGpsPi * Pow2(-31);
  e.Cis = in.s(16) * Pow2(-29);
  e.I0 = in.s(32) * kGpsPi * Pow2(-31);
  e.Crc = in.s(16) * Pow2(-5);
  e.ArgPerigee = in.s(32) * kGpsPi * Pow2(-31);
  e.OmegaDot = in.s(24) * kGpsPi * Pow2(-43);
  e.Tgd = in.s(8) * Pow2(-31);
  e.Health = in.ui(6);
  e.Properties |= in.ui(1);  // L2 P data flag; the fit-interval bit is not read
  if (!in.ok()) return kParserTruncated;
  e.Week = ResolveGpsWeek(weekField, state->CurrentWeek);
  state->GpsEphemeris = e;
  return 1019;
}

int DecodeGlonassEphemeris(ConverterState* state, FieldReader& in) {
  GlonassEphemerisRecord e = {};
  // Built locally and stored only if the body was long enough, as for GPS. The signed orbit and
  // clock values are sign-magnitude here, so reading them with s() would give wrong negative
  // numbers.
  e.Properties = GlonassDecodedByReader;
  e.Slot = in.ui(6);
  e.FreqChannel = in.ui(5) - 7;
  if (in.ui(1)) e.Properties |= GlonassAlmanacHealthy;
  if (in.ui(1)) e.Properties |= GlonassAlmanacHealthAvailable;
  const int p1 = in.ui(2);
  if (p1 & 1) e.Properties |= GlonassP1Low;
  if (p1 & 2) e.Properties |= GlonassP1High;
  const int hours = in.ui(5);
  const int minutes = in.ui(6);
  const int halfMinute = in.ui(1);
  // Seconds of the Moscow day: 10 h, 15 min and a set half-minute bit give 36000 + 900 + 30 =
  // 36930. WriteGlonassRecord converts the value to UTC.
  e.Tk = hours * 3600 + minutes * 60 + 30 * halfMinute;
  if (in.ui(1)) e.Properties |= GlonassUnhealthy;
  if (in.ui(1)) e.Properties |= GlonassP2;
  // Sent in quarter hours: 41 means 36900 s, or 10:15.
  e.Tb = in.ui(7) * 900;
  e.VelX = in.signMagnitude(24) * Pow2(-20);
  e.PosX = in.signMagnitude(27) * Pow2(-11);
  e.AccX = in.signMagnitude(5) * Pow2(-30);
  e.VelY = in.signMagnitude(24) * Pow2(-20);
  e.PosY = in.signMagnitude(27) * Pow2(-11);
  e.AccY = in.signMagnitude(5) * Pow2(-30);
  e.VelZ = in.signMagnitude(24) * Pow2(-20);
  e.PosZ = in.signMagnitude(27) * Pow2(-11);
  e.AccZ = in.signMagnitude(5) * Pow2(-30);
  if (in.ui(1)) e.Properties |= GlonassP3;
  e.GammaN = in.signMagnitude(11) * Pow2(-40);
  in.skip(2 + 1);  // P, l_n
  e.TauN = in.signMagnitude(22) * Pow2(-30);
  in.skip(5);  // delta tau_n
  e.Age = in.ui(5);
  if (!in.ok()) return kParserTruncated;
  // The message has only times of day, so the stream's current week and second are kept with it;
  // WriteGlonassRecord needs them to find the date that Tb belongs to.
  e.Week = state->CurrentWeek;
  e.Second = state->CurrentSecond;
  state->GlonassEphemeris = e;
  return 1020;
}

// One output line, built in place and written with a single RTCM3Text call; text that does not
// fit is dropped.
class ObsLine {
 public:
  // The attribute counts the hidden this pointer as argument 1, so the format is argument 2 and
  // its values start at 3.
  void append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    const int room = static_cast<int>(sizeof text_) - length_;
    const int n = std::vsnprintf(text_ + length_, room, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had. On truncation the length advances
    // by room - 1, which keeps it on the terminating zero and leaves room at 1 or more for later
    // calls.
    if (n > 0) length_ += n < room ? n : room - 1;
  }
  void flush() {
    // The text is passed as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    if (length_ > 0) RTCM3Text("%s", text_);
    length_ = 0;
    text_[0] = '\0';
  }

 private:
  char text_[kObsLineSize] = {};
  int length_ = 0;
};

// Appends one observation field: value, loss-of-lock and strength characters. Returns false
// (and appends nothing) when the field is absent.
bool AppendField(ObsLine* line, const ObservationEpoch* epoch, int sat, int slot, int columnFlag) {
  const unsigned int flag = static_cast<unsigned int>(columnFlag);
  const unsigned int mask = epoch->PresentMask[sat];
  const double value = epoch->Values[sat][slot];
  // A column flag of 0 matches no bit and so counts as absent. HandleHeader uses this for RINEX 2
  // columns that have no fallback slot.
  if (!(mask & flag) || std::isnan(value)) return false;
  char lli = ' ';
  char strength = ' ';
  if (flag & kL1PhaseMask) {
    if (mask & LossOfLockL1) lli = '1';
    strength = static_cast<char>('0' + epoch->StrengthL1[sat]);
  } else if (flag & kL2PhaseMask) {
    if (mask & LossOfLockL2) lli = '1';
    strength = static_cast<char>('0' + epoch->StrengthL2[sat]);
  }
  // 14 characters of value plus two flag characters make 16, the same width as the blank field
  // callers write for an absent value, so later columns keep their place.
  line->append("%14.3f%c%c", value, lli, strength);
  return true;
}

void AppendSatelliteCode(ObsLine* line, int number) {
  // Each branch yields three characters for the numbers used here: 5 gives G05, 38 gives R01 and
  // 120 gives S20. The epoch line depends on this fixed width.
  if (number <= 32)
    line->append("G%02d", number);
  else if (number >= 38 && number <= 61)
    line->append("R%02d", number - 37);
  else if (number >= 120 && number <= 138)
    line->append("S%02d", number - 100);
  else
    line->append("%3d", number);
}

void PrintEpoch(ConverterState* state, int result) {
  // A start value of 0 prints from the first epoch on; a start value of -2 drops two epochs and
  // prints the third. HandleHeader runs once, as the counter reaches 1, and has to come before the
  // column tables are used below.
  if (state->HeaderCountdown <= 0) {
    ++state->HeaderCountdown;
    if (state->HeaderCountdown == 1)
      HandleHeader(state);
    else
      return;
  }
  // Printed at most once per stream, ahead of the first such epoch that is output.
  if (result == kParserEpochModulo && !state->ModuloWarned) {
    RTCM3Text("No valid RINEX! All values are modulo 299792.458!           COMMENT\n");
    state->ModuloWarned = 1;
  }
  const ObservationEpoch* epoch = &state->CompleteEpoch;
  const double t = epoch->EpochMs / 1000.0;
  ConverterCivilTime civil;
  // converttime takes whole seconds, so the fraction is added back afterwards: 345600500 ms is
  // split into 345600 s and 0.5 s.
  converttime(&civil, epoch->Week, static_cast<int>(std::floor(t)));
  const double seconds = civil.second + std::fmod(t, 1.0);
  ObsLine line;

  if (state->Rinex3) {
    RTCM3Text("> %04d %02d %02d %02d %02d%11.7f  0%3d\n", civil.year, civil.month, civil.day,
              civil.hour, civil.minute, seconds, epoch->SatCount);
    for (int i = 0; i < epoch->SatCount; ++i) {
      AppendSatelliteCode(&line, epoch->SatNumber[i]);
      const bool glo = epoch->SatNumber[i] >= 38 && epoch->SatNumber[i] <= 61;
      const int columns = glo ? state->GlonassColumnCount : state->GpsColumnCount;
      const int* slots = glo ? state->GlonassSlot : state->GpsSlot;
      const int* flags = glo ? state->GlonassFlag : state->GpsFlag;
      // Absent observations are filled with 16 blanks, since a reader finds the observation type
      // by its position in the line.
      for (int k = 0; k < columns && k < kRinex3Columns; ++k)
        if (!AppendField(&line, epoch, i, slots[k], flags[k])) line.append("%16s", "");
      line.append("\n");
      line.flush();
    }
    return;
  }

  line.append(" %02d %2d %2d %2d %2d %10.7f  0%3d", civil.year % 100, civil.month, civil.day,
              civil.hour, civil.minute, seconds, epoch->SatCount);
  for (int i = 0; i < epoch->SatCount; ++i) {
    // The thirteenth satellite starts a new line. The 32 blanks equal the width of the date, time,
    // flag and count on the first line, so the satellite codes stay aligned.
    if (i > 0 && i % kRinex2SatsPerLine == 0) {
      line.append("\n");
      line.flush();
      line.append("%32s", "");
    }
    AppendSatelliteCode(&line, epoch->SatNumber[i]);
  }
  line.append("\n");
  line.flush();
  const int columns =
      state->GpsColumnCount < kRinex2Columns ? state->GpsColumnCount : kRinex2Columns;
  for (int i = 0; i < epoch->SatCount; ++i) {
    for (int k = 0; k < columns; ++k) {
      // The first slot is tried and then the fallback, which HandleHeader keeps in GpsSlot and
      // GpsFlag for RINEX 2. A failed call appends nothing, so exactly one 16-character field is
      // written per column.
      if (!AppendField(&line, epoch, i, state->Rinex2Slot[k], state->Rinex2Flag[k]) &&
          !AppendField(&line, epoch, i, state->GpsSlot[k], state->GpsFlag[k]))
        line.append("%16s", "");
      // Ten columns make two lines per satellite. The second condition ends a line that is not
      // full, and at the last column both can hold while just one line break is written.
      if ((k + 1) % kRinex2FieldsPerLine == 0 || k == columns - 1) {
        line.append("\n");
        line.flush();
      }
    }
  }
}

void WriteNavHeader(FILE* file, const char* firstLineFormat, double version, int rinex3) {
  char runBy[kRunByLineSize];
  // The two empty strings serve the width fields in the format, which produce the padding; every
  // format passed here must therefore take one double followed by two strings.
  std::fprintf(file, firstLineFormat, version, "", "");
  HandleRunBy(runBy, sizeof runBy, nullptr, rinex3);
  std::fprintf(file, "%s\n%60sEND OF HEADER\n", runBy, "");
}

// Opens the navigation file a record of the given message goes to; null drops the record.
FILE* NavFileFor(ConverterState* state, int type) {
  // RINEX 3 puts both systems into one mixed file held in GpsNavFile, and the GLONASS name is used
  // only when no GPS name is given.
  if (state->Rinex3) {
    if (!state->GpsNavFile) {
      const char* name = state->GpsNavName ? state->GpsNavName : state->GlonassNavName;
      if (name) {
        state->GpsNavFile = std::fopen(name, "w");
        if (state->GpsNavFile)
          WriteNavHeader(state->GpsNavFile,
                         "%9.2f%11sN: GNSS NAV DATA    M: Mixed%12sRINEX VERSION / TYPE\n", 3.0, 1);
        else
          RTCM3Error("Could not open ephemeris output file.\n");
        // A name works as a request to open the file once. Clearing it after the attempt means
        // that a failed open is reported once and later records are dropped.
        state->GpsNavName = nullptr;
        state->GlonassNavName = nullptr;
      }
    }
    return state->GpsNavFile;
  }
  if (type == 1019) {
    if (state->GpsNavName) {
      state->GpsNavFile = std::fopen(state->GpsNavName, "w");
      if (state->GpsNavFile)
        WriteNavHeader(state->GpsNavFile, "%9.2f%11sN: GPS NAV DATA%25sRINEX VERSION / TYPE\n", 2.1,
                       0);
      else
        RTCM3Error("Could not open GPS ephemeris output file.\n");
      state->GpsNavName = nullptr;
    }
    return state->GpsNavFile;
  }
  if (state->GlonassNavName) {
    state->GlonassNavFile = std::fopen(state->GlonassNavName, "w");
    if (state->GlonassNavFile)
      WriteNavHeader(state->GlonassNavFile,
                     "%9.2f%11sG: GLONASS NAV DATA%21sRINEX VERSION / TYPE\n", 2.1, 0);
    else
      RTCM3Error("Could not open GLONASS ephemeris output file.\n");
    state->GlonassNavName = nullptr;
  }
  return state->GlonassNavFile;
}

double AccuracyMetres(int index) {  // URA index to metres
  // The two formulas meet at index 6, where both give 16 m. Index 2 gives 4 m, and index 7 uses
  // the second one for 2^5 = 32 m.
  if (index <= 6) return std::ceil(10.0 * std::pow(2.0, 1.0 + index / 2.0)) / 10.0;
  return std::pow(2.0, index - 2);
}

void WriteGpsRecord(const ConverterState* state, FILE* file) {
  const GpsEphemerisRecord& e = state->GpsEphemeris;
  ConverterCivilTime c;
  converttime(&c, e.Week, e.Toc);
  if (state->Rinex3)
    ConvLine(file, "G%02d %04d %02d %02d %02d %02d %02d%19.12e%19.12e%19.12e\n", e.SatNumber,
             c.year, c.month, c.day, c.hour, c.minute, c.second, e.ClockBias, e.ClockDrift,
             e.ClockDriftRate);
  else
    ConvLine(file, "%02d %02d %02d %02d %02d %02d%05.1f%19.12e%19.12e%19.12e\n", e.SatNumber,
             c.year % 100, c.month, c.day, c.hour, c.minute, static_cast<double>(c.second),
             e.ClockBias, e.ClockDrift, e.ClockDriftRate);
  // Three blanks and four 19-character numbers make 79 characters, which with the line break fits
  // the ConvLine buffer.
  const char* four = "   %19.12e%19.12e%19.12e%19.12e\n";
  ConvLine(file, four, static_cast<double>(e.Iode), e.Crs, e.DeltaN, e.M0);
  ConvLine(file, four, e.Cuc, e.Eccentricity, e.Cus, e.SqrtA);
  ConvLine(file, four, static_cast<double>(e.Toe), e.Cic, e.Omega0, e.Cis);
  ConvLine(file, four, e.I0, e.Crc, e.ArgPerigee, e.OmegaDot);
  ConvLine(file, four, e.Idot, static_cast<double>((e.Properties >> 1) & 3),
           static_cast<double>(e.Week), (e.Properties & 1) ? 1.0 : 0.0);
  ConvLine(file, four, AccuracyMetres(e.UraIndex), static_cast<double>(e.Health), e.Tgd,
           static_cast<double>(e.Iodc));
  ConvLine(file, "   %19.12e%19.12e\n", static_cast<double>(e.TransmissionTime), 0.0);
}

void WriteGlonassRecord(const ConverterState* state, FILE* file) {
  const GlonassEphemerisRecord& e = state->GlonassEphemeris;
  int week = e.Week;
  int second = e.Second;
  // Works on copies of the week and second, so the stored record keeps its reception time. Tb is
  // passed in milliseconds.
  updatetime(&week, &second, e.Tb * 1000, 1);  // epoch in UTC
  ConverterCivilTime c;
  converttime(&c, week, second);
  int frameTime = e.Tk - kMoscowOffset;  // UTC seconds of day
  // Moscow is ahead of UTC, so early hours fall on the previous UTC day: 3600 - 10800 = -7200
  // becomes 79200, which is 22:00.
  if (frameTime < 0) frameTime += kSecondsPerDay;
  // TauN is written with its sign reversed in both versions, as RINEX defines the clock bias with
  // the opposite sign.
  if (state->Rinex3)
    ConvLine(file, "R%02d %04d %02d %02d %02d %02d %02d%19.12e%19.12e%19.12e\n", e.Slot, c.year,
             c.month, c.day, c.hour, c.minute, c.second, -e.TauN, e.GammaN,
             static_cast<double>(frameTime));
  else
    ConvLine(file, "%02d %02d %02d %02d %02d %02d%5.1f%19.12e%19.12e%19.12e\n", e.Slot,
             c.year % 100, c.month, c.day, c.hour, c.minute, static_cast<double>(c.second), -e.TauN,
             e.GammaN, static_cast<double>(frameTime));
  const char* four = "   %19.12e%19.12e%19.12e%19.12e\n";
  ConvLine(file, four, e.PosX, e.VelX, e.AccX, (e.Properties & GlonassUnhealthy) ? 1.0 : 0.0);
  ConvLine(file, four, e.PosY, e.VelY, e.AccY, static_cast<double>(e.FreqChannel));
  ConvLine(file, four, e.PosZ, e.VelZ, e.AccZ, static_cast<double>(e.Age));
}

void WriteNavigation(ConverterState* state, int type) {
  FILE* file = NavFileFor(state, type);
  if (!file) return;
  if (type == 1019)
    WriteGpsRecord(state, file);
  else
    WriteGlonassRecord(state, file);
}

}  // namespace

void HandleByte(ConverterState* state, int byte) {
  if (state->FrameBufferFill >= kConverterBufferSize) {
    // Not reached with the framing below (it keeps at most one frame's worth); a guard so
    // that no input can write past the buffer.
    state->FrameBufferFill = 0;
    state->ResumeOffset = 0;
    state->BytesWanted = 0;
  }
  state->FrameBuffer[state->FrameBufferFill++] = static_cast<char>(byte);
  // BytesWanted is the fill level at which another parse can succeed, so the header and checksum
  // are not examined again for each byte of a frame still arriving.
  if (state->FrameBufferFill < state->BytesWanted) return;
  // One byte can release several frames: after a false preamble fails its checksum, complete
  // frames may already be waiting in the buffer. Plain message numbers need no output and just
  // continue the loop.
  for (;;) {
    const int result = RTCM3Parser(state);
    if (result == kParserNothing) return;
    if (result == 1019 || result == 1020)
      WriteNavigation(state, result);
    else if (result == kParserEpochResolved || result == kParserEpochModulo)
      PrintEpoch(state, result);
  }
}

// Finds the next frame with a matching checksum and moves it to the start of the buffer. On 1, the
// frame and BodyLength are ready for decoding; on 0, BytesWanted says how many bytes must be
// present before trying again.
int GetMessage(ConverterState* state) {
  const unsigned char* buf = reinterpret_cast<const unsigned char*>(state->FrameBuffer);
  const int fill = state->FrameBufferFill;
  // The frame returned by the previous call is dropped only now, so the decoders could read it in
  // place in the meantime.
  int p = state->ResumeOffset;
  if (p < 0 || p > fill) p = fill;
  state->ResumeOffset = 0;
  state->BytesWanted = 0;
  bool searching = true;
  while (searching && fill - p >= kRtcm3HeaderBytes) {
    if (buf[p] != kRtcm3Preamble) {
      ++p;
      continue;
    }
    const int length = Rtcm3BodyLength(buf + p);  // reserved bits not examined
    state->BodyLength = length;
    // The frame is incomplete, so the search stops at this preamble and waits for the rest. The
    // count is measured from p, which becomes the start of the buffer below.
    if (fill - p < length + kRtcm3FrameOverhead) {
      state->BytesWanted = length + kRtcm3FrameOverhead;
      searching = false;
    } else if (Rtcm3CrcMatches(buf + p, length)) {
      state->ResumeOffset = length + kRtcm3FrameOverhead;
      searching = false;
    } else {
      // Moves on by one byte, not by the claimed length, because the preamble value can occur
      // inside data and a real frame may begin within the rejected span.
      ++p;
    }
  }
  // Fewer bytes than a header are left, so no length can be read yet.
  if (searching) state->BytesWanted = kRtcm3HeaderBytes;
  // The ranges can overlap, which memmove permits and memcpy does not.
  if (p > 0 && p < fill) std::memmove(state->FrameBuffer, state->FrameBuffer + p, fill - p);
  state->FrameBufferFill = p < fill ? fill - p : 0;
  // Both waiting cases set a nonzero BytesWanted, so 0 here means that a frame was accepted.
  return state->BytesWanted == 0 ? 1 : 0;
}

int RTCM3Parser(ConverterState* state) {
  if (!GetMessage(state)) return kParserNothing;
  FieldReader in(Body(state), state->BodyLength);
  int type = in.ui(12);  // a body too short for the number reads as 0
  state->MessageType = type;
  switch (type) {
    case 0:
      return kParserNothing;
    case 1001:
    case 1002:
    case 1003:
    case 1004:
    case 1009:
    case 1010:
    case 1011:
    case 1012:
      return DecodeObservations(state, in, type);
    case 1005:
    case 1006:
      return DecodeStation(state, in, type);
    // The three messages share their leading fields up to the end of the antenna descriptor, and
    // reading stops there.
    case 1007:
    case 1008:
    case 1033:
      return DecodeAntenna(state, in, type);
    case 1019:
      return DecodeGpsEphemeris(state, in);
    case 1020:
      return DecodeGlonassEphemeris(state, in);
    default:
      // Other messages are passed back by number, so the caller goes on to the next frame without
      // output.
      return type;
  }
}

void RTCM3Text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

void ConvLine(FILE* file, const char* format, ...) {
  char line[kNavLineSize];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  // Turns 1.5e+00 into 1.5D+00, the exponent letter of RINEX navigation files. Every e in the line
  // is replaced, so a format given to this function must not contain that letter as text.
  for (char* c = line; *c; ++c)
    if (*c == 'e') *c = 'D';
  std::fputs(line, file);
}

void converttime(ConverterCivilTime* civil, int week, int second) {
  // 64-bit arithmetic is needed because the product passes the 32-bit limit from week 3551 on.
  // Week 0, second 0 gives 432000 s, or five days after 1980-01-01, and so comes out as
  // 1980-01-06.
  int64_t n = static_cast<int64_t>(week) * kSecondsPerWeek + second + kGpsEpochFrom1980;
  int year = 1980;
  for (;;) {
    // The loop subtracts whole years, with longyear supplying the extra day of a leap year; the
    // result must not be before 1980.
    const int64_t yearLength = (365 + longyear(year, 0)) * int64_t{kSecondsPerDay};
    if (n < yearLength) break;
    n -= yearLength;
    ++year;
  }
  int64_t dayOfYear = n / kSecondsPerDay;  // 0-based
  int64_t rest = n % kSecondsPerDay;
  civil->hour = static_cast<int>(rest / 3600);
  civil->minute = static_cast<int>(rest % 3600 / 60);
  civil->second = static_cast<int>(rest % 60);
  int month = 1;
  int before = 0;  // days of the months before month
  while (month < 12) {
    const int days = months[month] + longyear(year, month);
    // Day index 31 is the 32nd day of the year: January's 31 days do not reach it, so the month
    // becomes 2, before becomes 31 and the day 31 - 31 + 1 = 1.
    if (before + days >= dayOfYear + 1) break;
    before += days;
    ++month;
  }
  civil->year = year;
  civil->month = month;
  civil->day = static_cast<int>(dayOfYear - before + 1);
}

int FormatRunBy(char* buffer, int buffersize, const char* user, int year, int month, int day,
                int hour, int minute, int second, int rinex3) {
  // The number between "$Revision: " and the next blank.
  char revision[sizeof revisionstr];
  // The prefix "$Revision: " is 11 characters long, so copying starts at the number and yields
  // "1.5".
  const char* from = revisionstr[0] == '$' ? revisionstr + 11 : revisionstr;
  int n = 0;
  while (from[n] && from[n] != ' ' && n < static_cast<int>(sizeof revision) - 1) {
    revision[n] = from[n];
    ++n;
  }
  revision[n] = '\0';
  if (!user) user = "";
  // With size 0 snprintf accepts a null buffer and just measures, so a caller can ask for the
  // needed size first.
  if (buffersize <= 0) {
    buffer = nullptr;
    buffersize = 0;
  }
  int length;
  if (rinex3)
    length = std::snprintf(buffer, buffersize,
                           "GLAVMORTICEN %-7.7s%-20.20s%04d%02d%02d %02d%02d%02d UTC PGM / RUN BY "
                           "/ DATE",
                           revision, user, year, month, day, hour, minute, second);
  else
    length = std::snprintf(buffer, buffersize,
                           "GLAVMORTICEN %-7.7s%-20.20s%04d-%02d-%02d %02d:%02d    PGM / RUN BY "
                           "/ DATE",
                           revision, user, year, month, day, hour, minute);
  // This is the size the full text needs with its zero byte; a result larger than buffersize means
  // that the text was cut.
  return length + 1;
}

int HandleRunBy(char* buffer, int buffersize, const char** user, int rinex3) {
  const char* name = std::getenv("USER");
  if (!name) name = "";
  // The caller receives a pointer into the environment or to an empty literal, so it must not free
  // or change it.
  if (user) *user = name;
  const std::time_t now = std::time(nullptr);
  std::tm utc = {};
  gmtime_r(&now, &utc);
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  return FormatRunBy(buffer, buffersize, name, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec, rinex3);
}

void HandleHeader(ConverterState* state) {
  if (state->Rinex3) {
    static constexpr int kOrder[kRinex3Columns] = {
        SlotC1, SlotL1C, SlotD1C, SlotS1C, SlotP1, SlotL1P, SlotD1P, SlotS1P,
        SlotP2, SlotL2P, SlotD2P, SlotS2P, SlotC2, SlotL2C, SlotD2C, SlotS2C};
    for (int k = 0; k < kRinex3Columns; ++k) {
      // Both systems get the same column order, yet PrintEpoch reads a separate table for each.
      state->GpsSlot[k] = state->GlonassSlot[k] = kOrder[k];
      state->GpsFlag[k] = state->GlonassFlag[k] = static_cast<int>(SlotMask(kOrder[k]));
    }
    state->GpsColumnCount = state->GlonassColumnCount = kRinex3Columns;
    return;
  }
  // C1 C2 P1 P2 L1 L2 D1 D2 S1 S2: primary slot and fallback (-1: none).
  static constexpr int kPrimary[kRinex2Columns] = {SlotC1,  SlotC2,  SlotP1,  SlotP2,  SlotL1C,
                                                   SlotL2C, SlotD1C, SlotD2C, SlotS1C, SlotS2C};
  static constexpr int kFallback[kRinex2Columns] = {-1,      -1,      -1,      -1,      SlotL1P,
                                                    SlotL2P, SlotD1P, SlotD2P, SlotS1P, SlotS2P};
  for (int k = 0; k < kRinex2Columns; ++k) {
    state->Rinex2Slot[k] = kPrimary[k];
    state->Rinex2Flag[k] = static_cast<int>(SlotMask(kPrimary[k]));
    // In RINEX 2 mode the GPS tables hold the fallback, so a satellite with P-code phase on L1
    // still fills the L1 column. Slot 0 with flag 0 marks a missing fallback, which AppendField
    // treats as absent.
    state->GpsSlot[k] = kFallback[k] < 0 ? 0 : kFallback[k];
    state->GpsFlag[k] = kFallback[k] < 0 ? 0 : static_cast<int>(SlotMask(kFallback[k]));
  }
  // PrintEpoch uses this count for satellites of both systems in RINEX 2, so the GLONASS count is
  // not set here.
  state->GpsColumnCount = kRinex2Columns;
}
