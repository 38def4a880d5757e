// Frame builders and helpers shared by the converter tests.
#ifndef VYK_TESTS_RTCM3_CONVERTER_SUPPORT_H
#define VYK_TESTS_RTCM3_CONVERTER_SUPPORT_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "rtcm3/glavmorticen.h"

using Bytes = std::vector<unsigned char>;

// Messages passed to RTCM3Error since the last ClearErrors().
std::vector<std::string>& Errors();
inline void ClearErrors() {
  Errors().clear();
}

// Builds one frame from (width, value) fields, most significant bit first; the body is padded
// with zero bits to whole bytes.
class FrameBuilder {
 public:
  FrameBuilder& put(int width, uint64_t value);
  FrameBuilder& putSigned(int width, int64_t value) {
    return put(width, static_cast<uint64_t>(value));
  }
  // Sign bit and magnitude of width - 1 bits.
  FrameBuilder& putSignMagnitude(int width, int64_t value);
  Bytes frame() const;  // with header and CRC
  Bytes body() const;

 private:
  std::vector<bool> bits_;
};

// Header and CRC around a body.
Bytes FrameOf(const Bytes& body);
Bytes FromHex(const std::string& hex);
Bytes Concat(std::initializer_list<Bytes> parts);

// One satellite of a GPS or GLONASS observation message.
struct ObsSat {
  int field = 1;                   // satellite or slot field
  int codeIndicator = 0;           // L1
  int freqField = 7;               // GLONASS only
  uint64_t pseudorange = 1000000;  // 0.02 m units
  int phaseDiff = 0;               // 0.0005 m units
  int lock = 0;
  int ambiguity = 0;
  int cnr = 0;  // 0.25 dB-Hz
  int l2CodeIndicator = 1;
  int l2CodeDiff = 0;   // 0.02 m
  int l2PhaseDiff = 0;  // 0.0005 m
  int l2Lock = 0;
  int l2Cnr = 0;
};

// GPS 1001-1004 (epoch in ms of week) or GLONASS 1009-1012 (ms of the Moscow day).
Bytes ObservationFrame(int type, int epochMs, int synchronous, const std::vector<ObsSat>& sats);

// A zero-filled state with the stream time set.
void InitState(ConverterState* state, int week, int second, int rinex3);
// Feeds bytes; returns the standard output text printed meanwhile.
std::string Feed(ConverterState* state, const Bytes& bytes);
// Runs RTCM3Parser over a buffer holding only the frame; returns its result.
int ParseOne(ConverterState* state, const Bytes& frame);

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// A fresh directory for the files of one test, with a trailing slash.
std::string TempDir();

#endif
