/*
 * Turns correction records into RTCM 3 frames and merges received frames back into such records.
 * For output, the two Make functions choose messages from the record's counts and supplied flags,
 * refuse counts that would overrun the record, and pass one frame writer through the Put helpers.
 * For input, GetClockOrbitBias checks the frame and its CRC, then hands a bit reader to the
 * decoder for the message number. Both directions use the same widths and scales, so the Put and
 * Get helpers have to keep the same field order. Successive frames of one epoch add to the same
 * caller-owned record, which has to be cleared before another epoch.
 */
#include "rtcm3/clock_orbit_rtcm.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace {

constexpr int kCrc24Poly = 0x1864CFB;  // CRC-24Q generator, bit 24 included

}  // namespace

// Works bit by bit, most significant first, with the register in bits 0 to 23. The single byte
// 0x01 enters as 0x010000, reaches 0x800000 after seven shifts, and the eighth gives 0x1000000,
// which the generator reduces to 0x864CFB.
int CRC24(int size, const unsigned char* data) {
  int crc = 0;
  for (int i = 0; i < size; ++i) {
    crc ^= static_cast<int>(data[i]) << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      // The generator includes bit 24, so the XOR also clears the bit just shifted out and keeps
      // the register within 24 bits.
      if (crc & 0x1000000) crc ^= kCrc24Poly;
    }
  }
  return crc;
}

// Relies on no bits pending from the previous frame, which endFrame ensures by padding. The header
// then falls on whole bytes, so endFrame can patch the length in place.
void Rtcm3FrameWriter::beginFrame() {
  frameStart_ = pos_;
  put(8, kRtcm3Preamble);
  put(6, 0);   // reserved
  put(10, 0);  // body length, stored by endFrame
}

void Rtcm3FrameWriter::endFrame() {
  // After a put fewer than eight bits are pending, so this completes exactly one byte; with 3 bits
  // pending it adds 5 zeros. Without it the length would miss the last partial byte and the CRC
  // would not start on a byte boundary.
  if (pending_ > 0) put(8 - pending_, 0);
  // A failed writer may have stopped inside the header, so the length bytes below might lie
  // outside the buffer.
  if (failed_) return;
  const int n = pos_ - frameStart_ - kRtcm3HeaderBytes;
  // The two high length bits share their byte with the reserved zeros, hence the OR. A body of 300
  // bytes (0x12C) stores 0x01 here and 0x2C in the next byte.
  buf_[frameStart_ + 1] |= static_cast<unsigned char>((n >> 8) & 0x3);
  buf_[frameStart_ + 2] = static_cast<unsigned char>(n & 0xFF);
  // A longer body does not fit the 10-bit length. Failing the writer makes the Make functions
  // return 0, so the shortened length just stored is not reported as output.
  if (n > kRtcm3MaxBodyBytes) {
    failed_ = true;
    return;
  }
  // Has to follow the length bytes, because the CRC covers the header too. If fewer than three
  // bytes are left, put fails the writer.
  put(24, static_cast<uint64_t>(CRC24(n + kRtcm3HeaderBytes, buf_ + frameStart_)));
}

int Rtcm3BodyLength(const unsigned char* frame) {
  return ((frame[1] & 0x3) << 8) | frame[2];
}

// Reads up to the last CRC byte, so the caller must first know that bodyLength + 6 bytes are
// present; GetClockOrbitBias compares the size before calling.
bool Rtcm3CrcMatches(const unsigned char* frame, int bodyLength) {
  const unsigned char* crc = frame + kRtcm3HeaderBytes + bodyLength;
  const int sent = (crc[0] << 16) | (crc[1] << 8) | crc[2];
  return CRC24(bodyLength + kRtcm3HeaderBytes, frame) == sent;
}

// ---------------------------------------------------------------------------------------------
// State-space message layouts

namespace {

// Message numbers.
constexpr int kGpsOrbit = 1057;
constexpr int kGpsClock = 1058;
constexpr int kGpsBias = 1059;
constexpr int kGpsCombined = 1060;
constexpr int kGpsUra = 1061;
constexpr int kGpsHighRate = 1062;
// InfoOf treats this number and those above it as GLONASS, so the GLONASS block has to stay above
// the GPS block.
constexpr int kGloOrbit = 1063;
constexpr int kGloClock = 1064;
constexpr int kGloBias = 1065;
constexpr int kGloCombined = 1066;
constexpr int kGloUra = 1067;
constexpr int kGloHighRate = 1068;
constexpr int kFirstSsrMessage = kGpsOrbit;
constexpr int kLastSsrMessage = kGloHighRate;

// Largest number of satellites in one 1060 frame (28 * 284 bits + header fit 1000 bytes).
constexpr int kCombinedSatsPerFrame = 28;

// Header field widths.
constexpr int kMessageNumberBits = 12;
// Seconds of a week reach 604799, which needs 20 bits; seconds of a day reach 86399, which fits
// the 17 bits of the GLONASS field.
constexpr int kGpsEpochBits = 20;
constexpr int kGloEpochBits = 17;
constexpr int kUpdateIntervalBits = 4;
constexpr int kMultipleMessageBits = 1;
constexpr int kReservedBits = 5;
// Holds up to 63, more than either system's capacity in the record, so the decoder has to bound
// what it stores.
constexpr int kSatCountBits = 6;
constexpr int kGpsIdBits = 6;
constexpr int kGloIdBits = 5;

// Satellite field widths.
constexpr int kIodBits = 8;
constexpr int kUraBits = 4;
constexpr int kBiasCountBits = 5;
constexpr int kBiasTypeBits = 5;
constexpr int kBiasValueBits = 14;
constexpr int kFlagBits = 1;

// A scaled field: width in bits, encoder scale factor and decoder resolution.
struct Scaled {
  int bits;
  // Has to be the reciprocal of resolution, otherwise a decoded value comes back scaled
  // differently from the one encoded.
  double factor;      // units per metre (per m/s, per m/s^2)
  double resolution;  // metres per unit
};

// 22 signed bits at 0.1 mm span -209.7152 to 209.7151 m. A radial value of 1.23456 m scales to
// 12345.6, is sent as 12345 and decodes as 1.2345 m.
constexpr Scaled kRadial{22, 10000.0, 0.0001};
constexpr Scaled kAlongTrack{20, 2500.0, 0.0004};
constexpr Scaled kCrossTrack{20, 2500.0, 0.0004};
constexpr Scaled kDotRadial{21, 1000000.0, 0.000001};
constexpr Scaled kDotAlongTrack{19, 250000.0, 0.000004};
constexpr Scaled kDotCrossTrack{19, 250000.0, 0.000004};
constexpr Scaled kDotDotRadial{27, 50000000.0, 0.00000002};
constexpr Scaled kDotDotAlongTrack{25, 12500000.0, 0.00000008};
constexpr Scaled kDotDotCrossTrack{25, 12500000.0, 0.00000008};
constexpr Scaled kClockC0{22, 10000.0, 0.0001};
constexpr Scaled kClockC1{21, 1000000.0, 0.000001};
constexpr Scaled kClockC2{27, 50000000.0, 0.00000002};
constexpr Scaled kHighRateClock{22, 10000.0, 0.0001};
// 14 signed bits at 0.01 m span -81.92 to 81.91 m.
constexpr Scaled kBiasValue{14, 100.0, 0.01};

// Per-message layout facts shared by encoder and decoder.
struct MessageInfo {
  bool glonass;
  bool updateInterval;  // header carries the 4-bit update interval
};

// The URA messages 1061 and 1067 go without the update interval, so their headers are 4 bits
// shorter: 44 bits for GPS and 41 for GLONASS, against 48 and 45. PutHeader and GetHeader both ask
// here, which keeps them in step.
MessageInfo InfoOf(int number) {
  const bool glonass = number >= kGloOrbit;
  const bool ura = number == kGpsUra || number == kGloUra;
  return {glonass, !ura};
}

// ---------------------------------------------------------------------------------------------
// Encoding

// value * factor truncated toward zero; 0 for a non-finite value, clamped to the int64 range.
int64_t ScaledValue(double value, double factor) {
  if (!std::isfinite(value)) return 0;
  const double product = value * factor;
  constexpr double kTwo63 = 9223372036854775808.0;
  // Converting a double outside the int64 range is undefined in C++, so the limits are tested
  // first. This also catches a finite value whose product overflows to infinity.
  if (product >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (product <= -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(product);
}

// Whether value * factor, truncated toward zero, lies in the field's two's complement range;
// false for a value that is not finite.
bool ScaledFits(const Scaled& field, double value) {
  const double limit = std::ldexp(1.0, field.bits - 1);  // 2^(bits - 1)
  const double t = std::trunc(value * field.factor);
  // The range is one unit longer on the negative side: 14 bits take -8192 to 8191. NaN and
  // infinities fail one of the two comparisons, so they need no test of their own.
  return t >= -limit && t < limit;
}

// Does not check the field's range: the writer keeps only the low bits, so a larger value wraps. A
// radial value of 210 m is 2100000 units, above 2097151, and would decode as -209.4304 m;
// ClockOrbitSatFits lets a caller find this beforehand.
void PutScaled(Rtcm3FrameWriter& w, const Scaled& field, double value) {
  w.putSigned(field.bits, ScaledValue(value, field.factor));
}

void PutInt(Rtcm3FrameWriter& w, int bits, int value) {
  w.putSigned(bits, value);
}

// The field order here must match GetHeader, which reads the message number separately in
// GetClockOrbitBias. satCount has to equal the number of satellite blocks that follow, since the
// decoder has no other end mark for them.
void PutHeader(Rtcm3FrameWriter& w, int number, int epochTime, int updateInterval, int multiple,
               int satCount) {
  const MessageInfo info = InfoOf(number);
  PutInt(w, kMessageNumberBits, number);
  PutInt(w, info.glonass ? kGloEpochBits : kGpsEpochBits, epochTime);
  if (info.updateInterval) PutInt(w, kUpdateIntervalBits, updateInterval);
  PutInt(w, kMultipleMessageBits, multiple);
  PutInt(w, kReservedBits, 0);
  PutInt(w, kSatCountBits, satCount);
}

// Writes 208 bits in the order GetOrbit reads them. The last two flags belong to the whole record
// but are repeated for each satellite.
void PutOrbit(Rtcm3FrameWriter& w, const ClockOrbit& co, const ClockOrbit::SatData& s) {
  PutInt(w, kIodBits, s.Iod);
  PutScaled(w, kRadial, s.Radial);
  PutScaled(w, kAlongTrack, s.AlongTrack);
  PutScaled(w, kCrossTrack, s.CrossTrack);
  PutScaled(w, kDotRadial, s.DotRadial);
  PutScaled(w, kDotAlongTrack, s.DotAlongTrack);
  PutScaled(w, kDotCrossTrack, s.DotCrossTrack);
  PutScaled(w, kDotDotRadial, s.DotDotRadial);
  PutScaled(w, kDotDotAlongTrack, s.DotDotAlongTrack);
  PutScaled(w, kDotDotCrossTrack, s.DotDotCrossTrack);
  PutInt(w, kFlagBits, co.CenterOfMass);
  PutInt(w, kFlagBits, co.AuxOrbitFlag);
}

void PutClock(Rtcm3FrameWriter& w, const ClockOrbit::SatData& s) {
  PutScaled(w, kClockC0, s.ClockC0);
  PutScaled(w, kClockC1, s.ClockC1);
  PutScaled(w, kClockC2, s.ClockC2);
}

// Writes one clock-and-orbit message over entries first .. first + count - 1.
void PutClockOrbitMessage(Rtcm3FrameWriter& w, const ClockOrbit& co, int number, int first,
                          int count, int multiple) {
  const MessageInfo info = InfoOf(number);
  const int idBits = info.glonass ? kGloIdBits : kGpsIdBits;
  w.beginFrame();
  PutHeader(w, number, info.glonass ? co.GlonassEpochTime : co.GpsEpochTime, co.UpdateInterval,
            multiple, count);
  // first and count are positions in Sat, not satellite numbers; GLONASS entries start at
  // kClockOrbitGlonassStart whatever their Id.
  for (int i = first; i < first + count; ++i) {
    const ClockOrbit::SatData& s = co.Sat[i];
    PutInt(w, idBits, s.Id);
    switch (number) {
      case kGpsOrbit:
      case kGloOrbit:
        PutOrbit(w, co, s);
        break;
      case kGpsClock:
      case kGloClock:
        PutClock(w, s);
        break;
      case kGpsCombined:
      case kGloCombined:
        // Orbit has to precede clock, because the decoder reads the combined block in that order.
        // With a 6-bit GPS Id the block takes 6 + 208 + 70 = 284 bits.
        PutOrbit(w, co, s);
        PutClock(w, s);
        break;
      case kGpsUra:
      case kGloUra:
        PutInt(w, kUraBits, s.Ura);
        break;
      default:  // high-rate clock
        PutScaled(w, kHighRateClock, s.HighRateClock);
        break;
    }
  }
  w.endFrame();
}

void PutBiasMessage(Rtcm3FrameWriter& w, const CodeBiasSet& bias, int number, int first,
                    int count) {
  const MessageInfo info = InfoOf(number);
  w.beginFrame();
  PutHeader(w, number, info.glonass ? bias.GlonassEpochTime : bias.GpsEpochTime,
            bias.UpdateInterval, 0, count);
  for (int i = first; i < first + count; ++i) {
    const CodeBiasSet::SatBiases& s = bias.Sat[i];
    PutInt(w, info.glonass ? kGloIdBits : kGpsIdBits, s.Id);
    PutInt(w, kBiasCountBits, s.BiasCount);
    // MakeBias has refused counts above ten before this runs, so j stays inside Biases.
    for (int j = 0; j < s.BiasCount; ++j) {
      PutInt(w, kBiasTypeBits, s.Biases[j].Type);
      PutScaled(w, kBiasValue, static_cast<double>(s.Biases[j].Value));
    }
  }
  w.endFrame();
}

// True when the count's entries, starting at first, lie inside the record's array.
bool EntriesInRecord(int first, int count) {
  // Subtracting from the capacity avoids an overflow that first + count could cause with a huge
  // count. From entry 32 a count of 24 passes and 25 is refused.
  return count <= kClockOrbitNumSats - first;
}

// Type 0 asks for whatever the record supplies; another type selects only the message with that
// number.
bool Selected(int type, int number, int satCount, bool supplied) {
  return (type == 0 || type == number) && satCount != 0 && supplied;
}

}  // namespace

// Tests the scaled fields whether or not their message will be sent, so unused ones must hold a
// finite in-range value such as 0. Id, Iod and Ura are not looked at.
bool ClockOrbitSatFits(const ClockOrbit::SatData& s) {
  return ScaledFits(kRadial, s.Radial) && ScaledFits(kAlongTrack, s.AlongTrack) &&
         ScaledFits(kCrossTrack, s.CrossTrack) && ScaledFits(kDotRadial, s.DotRadial) &&
         ScaledFits(kDotAlongTrack, s.DotAlongTrack) &&
         ScaledFits(kDotCrossTrack, s.DotCrossTrack) && ScaledFits(kDotDotRadial, s.DotDotRadial) &&
         ScaledFits(kDotDotAlongTrack, s.DotDotAlongTrack) &&
         ScaledFits(kDotDotCrossTrack, s.DotDotCrossTrack) && ScaledFits(kClockC0, s.ClockC0) &&
         ScaledFits(kClockC1, s.ClockC1) && ScaledFits(kClockC2, s.ClockC2) &&
         ScaledFits(kHighRateClock, s.HighRateClock);
}

bool CodeBiasFits(double value) {
  // Far beyond the field, and beyond what a float holds: refused before the conversion.
  constexpr double kFarOutside = 1e6;  // m
  // The negated comparison also rejects NaN, which compares false with everything.
  if (!(std::fabs(value) < kFarOutside)) return false;
  // Rounding to float can change which side of the limit a value falls on. 81.92 becomes about
  // 81.919998, scales to 8191.9998 and truncates to 8191, so it fits.
  return ScaledFits(kBiasValue, static_cast<double>(static_cast<float>(value)));
}

// Works in three steps: choose the messages, check the counts of the systems involved, then write
// GPS frames followed by GLONASS frames through one writer. On a return of 0 the buffer may still
// have been partly written.
int MakeClockOrbit(const ClockOrbit* co, int type, int /*more*/, char* buffer, int size) {
  const int gps = co->GpsSatCount;
  const int glo = co->GlonassSatCount;
  const bool orbit = co->OrbitSupplied != 0;
  const bool clock = co->ClockSupplied != 0;
  const bool ura = co->UraSupplied != 0;
  const bool highRate = co->HighRateSupplied != 0;

  // With type 0, a record holding both orbit and clock yields one 1060 instead of 1057 plus 1058.
  // With type 1057 this is false even if clocks are supplied, so the orbit message goes out alone.
  const bool gpsCombined = Selected(type, kGpsCombined, gps, orbit && clock);
  const bool gloCombined = Selected(type, kGloCombined, glo, orbit && clock);
  const bool gpsOrbit = !gpsCombined && Selected(type, kGpsOrbit, gps, orbit);
  const bool gpsClock = !gpsCombined && Selected(type, kGpsClock, gps, clock);
  const bool gpsUra = Selected(type, kGpsUra, gps, ura);
  const bool gpsHighRate = Selected(type, kGpsHighRate, gps, highRate);
  const bool gloOrbit = !gloCombined && Selected(type, kGloOrbit, glo, orbit);
  const bool gloClock = !gloCombined && Selected(type, kGloClock, glo, clock);
  const bool gloUra = Selected(type, kGloUra, glo, ura);
  const bool gloHighRate = Selected(type, kGloHighRate, glo, highRate);

  const bool anyGps = gpsCombined || gpsOrbit || gpsClock || gpsUra || gpsHighRate;
  const bool anyGlo = gloCombined || gloOrbit || gloClock || gloUra || gloHighRate;
  if (!anyGps && !anyGlo) return 0;
  // Counts that would run past the record's entries are refused rather than read.
  if ((anyGps && !EntriesInRecord(0, gps)) ||
      (anyGlo && !EntriesInRecord(kClockOrbitGlonassStart, glo))) {
    return 0;
  }

  Rtcm3FrameWriter w(reinterpret_cast<unsigned char*>(buffer), size);
  if (gpsOrbit) PutClockOrbitMessage(w, *co, kGpsOrbit, 0, gps, 0);
  if (gpsClock) PutClockOrbitMessage(w, *co, kGpsClock, 0, gps, 0);
  if (gpsCombined) {
    // 28 satellites take 48 + 28 * 284 = 8000 bits, or 1000 bytes; a 29th would need 1036 and
    // exceed the 1023-byte body limit.
    if (gps > kCombinedSatsPerFrame) {
      // The multiple-message bit is 1 here and 0 in the second frame, telling the receiver that
      // the epoch continues. With 32 satellites the frames carry entries 0 to 27 and 28 to 31.
      PutClockOrbitMessage(w, *co, kGpsCombined, 0, kCombinedSatsPerFrame, 1);
      PutClockOrbitMessage(w, *co, kGpsCombined, kCombinedSatsPerFrame, gps - kCombinedSatsPerFrame,
                           0);
    } else {
      PutClockOrbitMessage(w, *co, kGpsCombined, 0, gps, 0);
    }
  }
  if (gpsHighRate) PutClockOrbitMessage(w, *co, kGpsHighRate, 0, gps, 0);
  if (gpsUra) PutClockOrbitMessage(w, *co, kGpsUra, 0, gps, 0);
  const int g0 = kClockOrbitGlonassStart;
  if (gloOrbit) PutClockOrbitMessage(w, *co, kGloOrbit, g0, glo, 0);
  if (gloClock) PutClockOrbitMessage(w, *co, kGloClock, g0, glo, 0);
  // Needs no split: 24 satellites at 283 bits plus the 45-bit header make 6837 bits, or 855 bytes.
  if (gloCombined) PutClockOrbitMessage(w, *co, kGloCombined, g0, glo, 0);
  if (gloHighRate) PutClockOrbitMessage(w, *co, kGloHighRate, g0, glo, 0);
  if (gloUra) PutClockOrbitMessage(w, *co, kGloUra, g0, glo, 0);
  // A writer failure is permanent, so one test at the end covers the frames written above. If any
  // of them did not fit, none is reported.
  return w.ok() ? w.length() : 0;
}

// The bias record has no supplied flag, so a non-zero satellite count alone makes a system
// eligible. Even 32 GPS satellites with ten biases each need only 48 + 32 * 201 = 6480 bits, or
// 810 bytes, so one frame per system is enough.
int MakeBias(const CodeBiasSet* bias, int type, int /*more*/, char* buffer, int size) {
  const bool gps = Selected(type, kGpsBias, bias->GpsSatCount, true);
  const bool glo = Selected(type, kGloBias, bias->GlonassSatCount, true);
  if (!gps && !glo) return 0;
  // Counts that would run past the record's entries or a satellite's biases are refused.
  auto inRecord = [bias](int first, int count) {
    if (!EntriesInRecord(first, count)) return false;
    for (int i = first; i < first + count; ++i) {
      // PutBiasMessage loops up to BiasCount, so a larger count would read beyond the Biases
      // array.
      if (bias->Sat[i].BiasCount > kClockOrbitNumBias) return false;
    }
    return true;
  };
  if ((gps && !inRecord(0, bias->GpsSatCount)) ||
      (glo && !inRecord(kClockOrbitGlonassStart, bias->GlonassSatCount))) {
    return 0;
  }

  Rtcm3FrameWriter w(reinterpret_cast<unsigned char*>(buffer), size);
  if (gps) PutBiasMessage(w, *bias, kGpsBias, 0, bias->GpsSatCount);
  if (glo) PutBiasMessage(w, *bias, kGloBias, kClockOrbitGlonassStart, bias->GlonassSatCount);
  return w.ok() ? w.length() : 0;
}

// ---------------------------------------------------------------------------------------------
// Decoding

namespace {

// Finds or appends the entry of satellite id in the system's range of sats; null when a new
// entry would exceed the range. count is the record's satellite count of the system; a count
// outside 0 .. capacity (a record that was not cleared) is never used as an index.
template <typename Entry>
Entry* MergeEntry(Entry* sats, int first, int capacity, int* count, int id) {
  // Bounds the search even if the count is too large; a negative count simply skips the loop.
  const int used = *count < capacity ? *count : capacity;
  for (int i = 0; i < used; ++i) {
    // A known satellite keeps its entry, so a clock message adds to the values an earlier orbit
    // message stored for the same Id.
    if (sats[first + i].Id == id) return &sats[first + i];
  }
  if (*count < 0 || *count >= capacity) return nullptr;
  Entry* e = &sats[first + *count];
  // The count grows before the caller has set Id or read any field. Fields that the message does
  // not carry keep what the record held, which is why it should be cleared beforehand.
  ++*count;
  return e;
}

bool GetScaled(Rtcm3BitReader& r, const Scaled& field, double* out) {
  int64_t v;
  if (!r.getSigned(field.bits, &v)) return false;
  *out = static_cast<double>(v) * field.resolution;
  return true;
}

// Reads the field as unsigned, without sign extension; the widths used here, at most 20 bits, fit
// an int. On failure *out is left unchanged.
bool GetInt(Rtcm3BitReader& r, int bits, int* out) {
  uint64_t v;
  if (!r.get(bits, &v)) return false;
  *out = static_cast<int>(v);
  return true;
}

// The && chain reads fields in wire order and stops at the first one missing, leaving earlier
// fields already stored. The two record-wide flags end up with the values of the last satellite
// read.
bool GetOrbit(Rtcm3BitReader& r, ClockOrbit& co, ClockOrbit::SatData& s) {
  return GetInt(r, kIodBits, &s.Iod) && GetScaled(r, kRadial, &s.Radial) &&
         GetScaled(r, kAlongTrack, &s.AlongTrack) && GetScaled(r, kCrossTrack, &s.CrossTrack) &&
         GetScaled(r, kDotRadial, &s.DotRadial) && GetScaled(r, kDotAlongTrack, &s.DotAlongTrack) &&
         GetScaled(r, kDotCrossTrack, &s.DotCrossTrack) &&
         GetScaled(r, kDotDotRadial, &s.DotDotRadial) &&
         GetScaled(r, kDotDotAlongTrack, &s.DotDotAlongTrack) &&
         GetScaled(r, kDotDotCrossTrack, &s.DotDotCrossTrack) &&
         GetInt(r, kFlagBits, &co.CenterOfMass) && GetInt(r, kFlagBits, &co.AuxOrbitFlag);
}

bool GetClock(Rtcm3BitReader& r, ClockOrbit::SatData& s) {
  return GetScaled(r, kClockC0, &s.ClockC0) && GetScaled(r, kClockC1, &s.ClockC1) &&
         GetScaled(r, kClockC2, &s.ClockC2);
}

// Biases beyond the record's ten per satellite are read and dropped.
bool GetBiases(Rtcm3BitReader& r, CodeBiasSet::SatBiases& s) {
  int count;
  if (!GetInt(r, kBiasCountBits, &count)) return false;
  // The new list replaces the satellite's previous one; biases are not merged by type.
  s.BiasCount = count < kClockOrbitNumBias ? count : kClockOrbitNumBias;
  // Runs to the transmitted count, which can be 31, not to the stored one. Stopping at ten would
  // leave the reader inside this satellite's bits and misread the next Id.
  for (int j = 0; j < count; ++j) {
    int type;
    double value;
    if (!GetInt(r, kBiasTypeBits, &type)) return false;
    if (j < kClockOrbitNumBias) s.Biases[j].Type = type;
    if (!GetScaled(r, kBiasValue, &value)) return false;
    if (j < kClockOrbitNumBias) s.Biases[j].Value = static_cast<float>(value);
  }
  return true;
}

// Header fields after the message number that both records share.
struct Header {
  int multiple;
  int satCount;
};

// Reads epoch time (with the epoch rule), update interval, indicator, reserved bits and count.
// Returns DecodeOk or the failure code.
template <typename Record>
int GetHeader(Rtcm3BitReader& r, Record& rec, int number, bool historyKept, Header* h) {
  const MessageInfo info = InfoOf(number);
  int epoch;
  if (!GetInt(r, info.glonass ? kGloEpochBits : kGpsEpochBits, &epoch)) return DecodeTruncated;
  // A reference, so the assignment below updates the record's own epoch for this system; GPS and
  // GLONASS epochs are kept apart.
  int& storedEpoch = info.glonass ? rec.GlonassEpochTime : rec.GpsEpochTime;
  const int satCount = info.glonass ? rec.GlonassSatCount : rec.GpsSatCount;
  // An empty system accepts any epoch; once it has satellites, only the same one. With GPS
  // satellites stored at 345600, a frame for 345605 is refused here, before the epoch, history or
  // interval changes.
  if (satCount != 0 && epoch != storedEpoch) return DecodeEpochMismatch;
  storedEpoch = epoch;
  // CodeBiasSet has no EpochHistory member, so this block must be discarded at compile time; an
  // ordinary if would not compile for it.
  if constexpr (std::is_same_v<Record, ClockOrbit>) {
    if (historyKept) {
      // Once full, the last entry holds the latest time.
      const int n = rec.EpochHistoryCount;
      const int slot =
          n < 0 ? 0 : (n > kClockOrbitEpochHistoryMax ? kClockOrbitEpochHistoryMax : n);
      rec.EpochHistory[slot] = epoch;
      // The count stops at 100 while the array has 101 entries. With count 99 the time goes to
      // slot 99 and the count becomes 100; later times all overwrite slot 100.
      if (n < kClockOrbitEpochHistoryMax) ++rec.EpochHistoryCount;
    }
  }
  if (info.updateInterval && !GetInt(r, kUpdateIntervalBits, &rec.UpdateInterval)) {
    return DecodeTruncated;
  }
  int reserved;
  if (!GetInt(r, kMultipleMessageBits, &h->multiple) || !GetInt(r, kReservedBits, &reserved) ||
      !GetInt(r, kSatCountBits, &h->satCount)) {
    return DecodeTruncated;
  }
  return DecodeOk;
}

// Changes the record as it reads and does not roll back: after a truncated frame, the message
// number, supplied flags and satellites read so far remain.
int DecodeClockOrbit(Rtcm3BitReader& r, ClockOrbit& co, int number) {
  const MessageInfo info = InfoOf(number);
  co.LastMessageNumber = number;
  Header h;
  const int rc = GetHeader(r, co, number, !info.glonass, &h);
  if (rc != DecodeOk) return rc;

  // One bit per system, so GPS and GLONASS messages merged into one record give 1 | 2 = 3.
  const int systemFlag = info.glonass ? 2 : 1;
  switch (number) {
    case kGpsOrbit:
    case kGloOrbit:
      co.OrbitSupplied |= systemFlag;
      break;
    case kGpsClock:
    case kGloClock:
      co.ClockSupplied |= systemFlag;
      break;
    case kGpsCombined:
    case kGloCombined:
      co.OrbitSupplied |= systemFlag;
      co.ClockSupplied |= systemFlag;
      break;
    case kGpsUra:
    case kGloUra:
      co.UraSupplied |= systemFlag;
      break;
    default:
      co.HighRateSupplied |= systemFlag;
      break;
  }

  const int first = info.glonass ? kClockOrbitGlonassStart : 0;
  const int capacity = info.glonass ? kClockOrbitNumGlonass : kClockOrbitNumGps;
  int* count = info.glonass ? &co.GlonassSatCount : &co.GpsSatCount;
  for (int k = 0; k < h.satCount; ++k) {
    int id;
    if (!GetInt(r, info.glonass ? kGloIdBits : kGpsIdBits, &id)) return DecodeTruncated;
    ClockOrbit::SatData* s = MergeEntry(co.Sat, first, capacity, count, id);
    // The frame may announce up to 63 satellites. Repeated Ids reuse their entry, so this fails
    // only when a new one finds the system's range full or the count invalid.
    if (!s) return DecodeTooManySats;
    s->Id = id;
    bool ok = true;
    switch (number) {
      case kGpsOrbit:
      case kGloOrbit:
        ok = GetOrbit(r, co, *s);
        break;
      case kGpsClock:
      case kGloClock:
        ok = GetClock(r, *s);
        break;
      case kGpsCombined:
      case kGloCombined:
        ok = GetOrbit(r, co, *s) && GetClock(r, *s);
        break;
      case kGpsUra:
      case kGloUra:
        ok = GetInt(r, kUraBits, &s->Ura);
        break;
      default:
        ok = GetScaled(r, kHighRateClock, &s->HighRateClock);
        break;
    }
    if (!ok) return DecodeTruncated;
  }
  return h.multiple ? DecodeMoreFollows : DecodeOk;
}

// Follows the same path as DecodeClockOrbit and shares its epoch rule and merging, but keeps no
// epoch history and sets no supplied flags.
int DecodeBias(Rtcm3BitReader& r, CodeBiasSet& bias, int number) {
  const MessageInfo info = InfoOf(number);
  bias.LastMessageNumber = number;
  Header h;
  const int rc = GetHeader(r, bias, number, false, &h);
  if (rc != DecodeOk) return rc;

  const int first = info.glonass ? kClockOrbitGlonassStart : 0;
  const int capacity = info.glonass ? kClockOrbitNumGlonass : kClockOrbitNumGps;
  int* count = info.glonass ? &bias.GlonassSatCount : &bias.GpsSatCount;
  for (int k = 0; k < h.satCount; ++k) {
    int id;
    if (!GetInt(r, info.glonass ? kGloIdBits : kGpsIdBits, &id)) return DecodeTruncated;
    CodeBiasSet::SatBiases* s = MergeEntry(bias.Sat, first, capacity, count, id);
    if (!s) return DecodeTooManySats;
    s->Id = id;
    if (!GetBiases(r, *s)) return DecodeTruncated;
  }
  return h.multiple ? DecodeMoreFollows : DecodeOk;
}

}  // namespace

int GetClockOrbitBias(ClockOrbit* co, CodeBiasSet* bias, const char* buffer, size_t size,
                      int* used) {
  // Besides rejecting input with no room for a body byte, this makes the three header bytes below
  // readable.
  if (size <= static_cast<size_t>(kRtcm3FrameOverhead)) return DecodeBufferTooShort;
  const unsigned char* frame = reinterpret_cast<const unsigned char*>(buffer);
  if (frame[0] != kRtcm3Preamble || (frame[1] & 0xFC) != 0) return DecodeBadFrame;
  const int n = Rtcm3BodyLength(frame);
  const int frameBytes = n + kRtcm3FrameOverhead;
  // Has to come before the CRC test, which reads through the last frame byte. The separate code
  // distinguishes a frame still arriving from a damaged one.
  if (static_cast<size_t>(frameBytes) > size) return DecodeIncompleteFrame;
  if (!Rtcm3CrcMatches(frame, n)) return DecodeCrcMismatch;

  Rtcm3BitReader r(frame + kRtcm3HeaderBytes, n);
  int number;
  if (!GetInt(r, kMessageNumberBits, &number)) return DecodeTruncated;
  if (number < kFirstSsrMessage || number > kLastSsrMessage) {
    // The CRC has already matched, so the length is usable and the caller can step over a message
    // that is not handled here.
    if (used) *used = frameBytes;
    return DecodeUnknownType;
  }

  int rc;
  if (number == kGpsBias || number == kGloBias) {
    if (!bias) return DecodeNoBiasSet;
    rc = DecodeBias(r, *bias, number);
  } else {
    // Only 1060 has its own code for a missing record; 1066 returns the general one.
    if (!co) return number == kGpsCombined ? DecodeNoClockOrbitCombined : DecodeNoClockOrbit;
    rc = DecodeClockOrbit(r, *co, number);
  }
  // On other failures *used is not written, so the caller must not read it without checking the
  // result or setting it first.
  if ((rc == DecodeOk || rc == DecodeMoreFollows) && used) *used = frameBytes;
  return rc;
}
