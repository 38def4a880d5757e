#include "rtcm3/clock_orbit_rtcm.h"

namespace {

constexpr int kCrc24Poly = 0x1864CFB;  // CRC-24Q generator, bit 24 included

}  // namespace

int CRC24(int size, const unsigned char* data) {
  int crc = 0;
  for (int i = 0; i < size; ++i) {
    crc ^= static_cast<int>(data[i]) << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      if (crc & 0x1000000) crc ^= kCrc24Poly;
    }
  }
  return crc;
}

void Rtcm3FrameWriter::beginFrame() {
  frameStart_ = pos_;
  put(8, kRtcm3Preamble);
  put(6, 0);   // reserved
  put(10, 0);  // body length, stored by endFrame
}

void Rtcm3FrameWriter::endFrame() {
  if (pending_ > 0) put(8 - pending_, 0);
  if (failed_) return;
  const int n = pos_ - frameStart_ - kRtcm3HeaderBytes;
  buf_[frameStart_ + 1] |= static_cast<unsigned char>((n >> 8) & 0x3);
  buf_[frameStart_ + 2] = static_cast<unsigned char>(n & 0xFF);
  if (n > kRtcm3MaxBodyBytes) {
    failed_ = true;
    return;
  }
  put(24, static_cast<uint64_t>(CRC24(n + kRtcm3HeaderBytes, buf_ + frameStart_)));
}

int Rtcm3BodyLength(const unsigned char* frame) {
  return ((frame[1] & 0x3) << 8) | frame[2];
}

bool Rtcm3CrcMatches(const unsigned char* frame, int bodyLength) {
  const unsigned char* crc = frame + kRtcm3HeaderBytes + bodyLength;
  const int sent = (crc[0] << 16) | (crc[1] << 8) | crc[2];
  return CRC24(bodyLength + kRtcm3HeaderBytes, frame) == sent;
}
