// RTCM 3 state-space corrections: records, frame, CRC-24Q, encoders and decoder.
//
// Plain functions over caller-owned records and buffers; no global or static data, no
// allocation. Units: metres, seconds, metres per second (per second squared for the second
// derivatives). Corrections are broadcast minus precise.
#ifndef VYK_RTCM3_CLOCK_ORBIT_RTCM_H
#define VYK_RTCM3_CLOCK_ORBIT_RTCM_H

#include <cstddef>
#include <cstdint>

// Record capacities.
constexpr int kClockOrbitNumGps = 32;      // GPS entries 0 .. 31
constexpr int kClockOrbitNumGlonass = 24;  // GLONASS entries 32 .. 55
constexpr int kClockOrbitNumSats = kClockOrbitNumGps + kClockOrbitNumGlonass;
constexpr int kClockOrbitGlonassStart = kClockOrbitNumGps;  // first GLONASS entry
constexpr int kClockOrbitNumBias = 10;                      // biases per satellite
constexpr int kClockOrbitEpochHistorySize = 101;            // entries of EpochHistory
constexpr int kClockOrbitEpochHistoryMax = 100;             // largest EpochHistoryCount

// RTCM 3 transport frame: 0xD3, 6 reserved zero bits, 10-bit body length N, N body bytes,
// 24-bit CRC-24Q over the first N + 3 bytes, most significant byte first.
constexpr unsigned char kRtcm3Preamble = 0xD3;
constexpr int kRtcm3HeaderBytes = 3;
constexpr int kRtcm3CrcBytes = 3;
constexpr int kRtcm3FrameOverhead = kRtcm3HeaderBytes + kRtcm3CrcBytes;  // 6
constexpr int kRtcm3MaxBodyBytes = 1023;
constexpr int kRtcm3MaxFrameBytes = kRtcm3MaxBodyBytes + kRtcm3FrameOverhead;  // 1029

// Orbit, clock, URA and high-rate clock corrections of one epoch.
struct ClockOrbit {
  struct SatData {
    int Id;                   // GPS PRN or GLONASS slot number
    int Iod;                  // issue of data of the broadcast ephemeris referred to
    int Ura;                  // user range accuracy code
    double HighRateClock;     // m
    double Radial;            // m
    double AlongTrack;        // m
    double CrossTrack;        // m
    double DotRadial;         // m/s
    double DotAlongTrack;     // m/s
    double DotCrossTrack;     // m/s
    double DotDotRadial;      // m/s^2
    double DotDotAlongTrack;  // m/s^2
    double DotDotCrossTrack;  // m/s^2
    double ClockC0;           // m
    double ClockC1;           // m/s
    double ClockC2;           // m/s^2
  };

  int LastMessageNumber;  // set by the decoder only
  int GpsEpochTime;       // s of GPS week
  int GlonassEpochTime;   // s of GLONASS day
  int GpsSatCount;
  int GlonassSatCount;
  int ClockSupplied;  // non-zero: ClockC0..C2 present (decoder: 1 GPS, 2 GLONASS, 3 both)
  int HighRateSupplied;
  int OrbitSupplied;
  int UraSupplied;
  int EpochHistory[kClockOrbitEpochHistorySize];  // GPS epoch times decoded, in order
  int EpochHistoryCount;
  int UpdateInterval;  // 4-bit code
  int CenterOfMass;    // 1: orbit refers to the centre of mass, 0: antenna phase centre
  int AuxOrbitFlag;
  SatData Sat[kClockOrbitNumSats];  // GPS from entry 0, GLONASS from entry 32
};

// Satellite code biases of one epoch.
struct CodeBiasSet {
  struct CodeBias {
    int Type;     // code-type number
    float Value;  // m
  };
  struct SatBiases {
    int Id;
    int BiasCount;
    CodeBias Biases[kClockOrbitNumBias];
  };

  int LastMessageNumber;  // set by the decoder only
  int GpsEpochTime;
  int GlonassEpochTime;
  int GpsSatCount;
  int GlonassSatCount;
  int UpdateInterval;
  SatBiases Sat[kClockOrbitNumSats];  // GPS from entry 0, GLONASS from entry 32
};

// Result codes of GetClockOrbitBias.
enum ClockOrbitDecodeResult : int {
  DecodeMoreFollows = 1,  // decoded, multiple-message bit set
  DecodeOk = 0,
  DecodeUnknownType = -1,
  DecodeBadFrame = -2,
  DecodeCrcMismatch = -3,
  DecodeTruncated = -4,
  DecodeNoClockOrbitCombined = -5,
  DecodeNoClockOrbit = -10,
  DecodeNoBiasSet = -11,
  DecodeEpochMismatch = -20,
  DecodeTooManySats = -21,
  DecodeBufferTooShort = -30,
  DecodeIncompleteFrame = -31,
};

// CRC-24Q of size bytes (0 for size <= 0); result in the low 24 bits.
int CRC24(int size, const unsigned char* data);

// Writes RTCM 3 frames back to back into a caller's buffer, most significant bit first.
// Never writes past size bytes: once a byte does not fit, the writer is failed and writes
// nothing more. Fields are 1 to 56 bits wide; only their low bits are kept.
class Rtcm3FrameWriter {
 public:
  Rtcm3FrameWriter(unsigned char* buffer, int size) : buf_(buffer), left_(size > 0 ? size : 0) {}

  // Starts a frame: preamble, reserved bits and a zero length placeholder.
  void beginFrame();
  // Appends the low width bits of value (two's complement for negative values).
  void put(int width, uint64_t value) {
    if (failed_) return;
    acc_ = (acc_ << width) | (value & ((uint64_t{1} << width) - 1));
    pending_ += width;
    while (pending_ >= 8) {
      if (left_ == 0) {
        failed_ = true;
        pending_ = 0;
        return;
      }
      pending_ -= 8;
      buf_[pos_++] = static_cast<unsigned char>(acc_ >> pending_);
      --left_;
    }
  }
  void putSigned(int width, int64_t value) { put(width, static_cast<uint64_t>(value)); }
  // Fills the last body byte with zero bits, stores the body length and appends the CRC.
  // Fails the writer when the body exceeds 1023 bytes or the buffer is full.
  void endFrame();

  bool ok() const { return !failed_; }
  int length() const { return pos_; }  // bytes written by all frames so far

 private:
  unsigned char* buf_;
  int left_;
  int pos_ = 0;
  int frameStart_ = 0;
  uint64_t acc_ = 0;
  int pending_ = 0;
  bool failed_ = false;
};

// Body length N of the frame starting at frame (its 10-bit length field; 3 bytes read).
int Rtcm3BodyLength(const unsigned char* frame);
// True when the CRC of the first N + 3 bytes equals bytes N + 3 .. N + 5 (N + 6 bytes read).
bool Rtcm3CrcMatches(const unsigned char* frame, int bodyLength);

// Reads bit fields of a message body, most significant bit first, never past its length.
class Rtcm3BitReader {
 public:
  Rtcm3BitReader(const unsigned char* body, int bodyLength)
      : body_(body), size_(bodyLength > 0 ? bodyLength : 0) {}

  // Reads an unsigned field of 1 to 56 bits; false when it would end beyond the body.
  bool get(int width, uint64_t* value) {
    while (pending_ < width) {
      if (pos_ >= size_) return false;
      acc_ = (acc_ << 8) | body_[pos_++];
      pending_ += 8;
    }
    pending_ -= width;
    *value = (acc_ >> pending_) & ((uint64_t{1} << width) - 1);
    return true;
  }
  // Reads a two's complement field of 1 to 56 bits.
  bool getSigned(int width, int64_t* value) {
    uint64_t u;
    if (!get(width, &u)) return false;
    const uint64_t sign = uint64_t{1} << (width - 1);
    *value = static_cast<int64_t>(u ^ sign) - static_cast<int64_t>(sign);
    return true;
  }

 private:
  const unsigned char* body_;
  int size_;
  int pos_ = 0;
  uint64_t acc_ = 0;
  int pending_ = 0;
};

// Encodes the clock and orbit messages selected by the record and type (0: all supported,
// else one of 1057, 1058, 1060, 1061, 1062, 1063, 1064, 1066, 1067, 1068) into buffer.
// Returns the bytes written, or 0 when nothing was selected or the frames do not fit.
// more is accepted and ignored.
int MakeClockOrbit(const ClockOrbit* co, int type, int more, char* buffer, int size);

// Encodes the code-bias messages 1059 and 1065 (type 0, 1059 or 1065); as MakeClockOrbit.
int MakeBias(const CodeBiasSet* bias, int type, int more, char* buffer, int size);

// Whether every scaled field of the entry (orbit with its derivatives, clock terms, high-rate
// clock) is finite and, multiplied by its scale factor and truncated, lies in its field's signed
// range: the entry goes on the wire as it is, without wrapping.
bool ClockOrbitSatFits(const ClockOrbit::SatData& sat);

// Whether a code bias (m) is finite and, as the single-precision value the record holds, fits
// its 14-bit field of 0.01 m.
bool CodeBiasFits(double value);

// Decodes one frame at the start of buffer into co or bias (either may be null), merging
// satellites by number. Returns a ClockOrbitDecodeResult; *used (if not null) receives the
// frame length on DecodeOk, DecodeMoreFollows and DecodeUnknownType.
int GetClockOrbitBias(ClockOrbit* co, CodeBiasSet* bias, const char* buffer, size_t size,
                      int* used);

#endif  // VYK_RTCM3_CLOCK_ORBIT_RTCM_H
