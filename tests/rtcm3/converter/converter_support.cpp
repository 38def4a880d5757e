/*
 * Encodes RTCM 3 messages bit by bit, wraps them in frames and drives the converter with them.
 * Fields collect as single bits in a FrameBuilder, body() packs them into bytes, and FrameOf adds
 * the header and CRC. A finished frame then goes through Feed one byte at a time, or through
 * ParseOne straight into the parser's buffer. Neither resets the decoded data, so a test starts
 * with InitState and can then send several messages in a row.
 */
#include "converter_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "rtcm3/clock_orbit_rtcm.h"

std::vector<std::string>& Errors() {
  static std::vector<std::string> errors;
  return errors;
}

// The tests' own error sink records every message.
void RTCM3Error(const char* message) {
  Errors().push_back(message);
}

FrameBuilder& FrameBuilder::put(int width, uint64_t value) {
  // Bits above the width are dropped, which lets putSigned pass negative values: -1 in 14 bits
  // becomes fourteen ones. Positions from 64 up give 0, since shifting a 64-bit value that far is
  // undefined.
  for (int i = width - 1; i >= 0; --i) bits_.push_back(i < 64 && ((value >> i) & 1) != 0);
  return *this;
}

FrameBuilder& FrameBuilder::putSignMagnitude(int width, int64_t value) {
  put(1, value < 0 ? 1 : 0);
  return put(width - 1, static_cast<uint64_t>(value < 0 ? -value : value));
}

Bytes FrameBuilder::body() const {
  Bytes out((bits_.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits_.size(); ++i)
    if (bits_[i]) out[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
  return out;
}

Bytes FrameBuilder::frame() const {
  return FrameOf(body());
}

Bytes FrameOf(const Bytes& body) {
  // The length takes two bytes, high part first: a body of 300 bytes gives 0x01, 0x2C.
  Bytes out = {0xD3, static_cast<unsigned char>(body.size() >> 8),
               static_cast<unsigned char>(body.size() & 0xFF)};
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers header and body, so it is computed before its own three bytes are appended.
  const int crc = CRC24(static_cast<int>(out.size()), out.data());
  out.push_back(static_cast<unsigned char>(crc >> 16));
  out.push_back(static_cast<unsigned char>(crc >> 8));
  out.push_back(static_cast<unsigned char>(crc));
  return out;
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes ObservationFrame(int type, int epochMs, int synchronous, const std::vector<ObsSat>& sats) {
  const bool glonass = type >= 1009;
  // Runs from 0 to 3 in both systems: 1 and 3 carry ambiguity and CNR, 2 and 3 carry the L2
  // fields.
  const int variant = glonass ? type - 1009 : type - 1001;
  FrameBuilder f;
  f.put(12, type).put(12, 0).put(glonass ? 27 : 30, epochMs).put(1, synchronous);
  f.put(5, sats.size()).put(4, 0);
  for (const ObsSat& s : sats) {
    f.put(6, s.field).put(1, s.codeIndicator);
    if (glonass) f.put(5, s.freqField);
    f.put(glonass ? 25 : 24, s.pseudorange).putSigned(20, s.phaseDiff).put(7, s.lock);
    if (variant == 1 || variant == 3) f.put(glonass ? 7 : 8, s.ambiguity).put(8, s.cnr);
    if (variant >= 2) {
      f.put(2, s.l2CodeIndicator).putSigned(14, s.l2CodeDiff).putSigned(20, s.l2PhaseDiff);
      f.put(7, s.l2Lock);
      if (variant == 3) f.put(8, s.l2Cnr);
    }
  }
  return f.frame();
}

void InitState(ConverterState* state, int week, int second, int rinex3) {
  std::memset(state, 0, sizeof *state);
  state->CurrentWeek = week;
  state->CurrentSecond = second;
  state->Rinex3 = rinex3;
}

std::string Feed(ConverterState* state, const Bytes& bytes) {
  testing::internal::CaptureStdout();
  for (unsigned char b : bytes) HandleByte(state, b);
  return testing::internal::GetCapturedStdout();
}

int ParseOne(ConverterState* state, const Bytes& frame) {
  std::memcpy(state->FrameBuffer, frame.data(), frame.size());
  state->FrameBufferFill = static_cast<int>(frame.size());
  // Only the buffer bookkeeping is reset; epochs, lock tables and stream time stay, so successive
  // calls continue one stream.
  state->ResumeOffset = 0;
  state->BytesWanted = 0;
  return RTCM3Parser(state);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string.
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string TempDir() {
  std::string templ = testing::TempDir() + "glavmorticen_XXXXXX";
  // mkdtemp writes the final name over the six X's, so it needs a writable, zero-terminated copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  const char* dir = mkdtemp(buf.data());
  return dir ? std::string(dir) + "/" : testing::TempDir();
}
