// RTCM 3 to RINEX converter: a raw RTCM 3 byte stream in, RINEX 2 or 3 observation records on
// standard output and RINEX navigation files out.
//
// Decodes the GPS observation messages 1001-1004, the GLONASS observation messages 1009-1012,
// the station messages 1005-1008 and 1033 and the ephemeris messages 1019 and 1020. Plain
// procedural code over one caller-owned ConverterState: no heap allocation, no global state
// but the revision text. Errors go to RTCM3Error, which the linking program provides.
#ifndef VYK_RTCM3_GLAVMORTICEN_H
#define VYK_RTCM3_GLAVMORTICEN_H

#include <cstdio>

// Capacities of the records.
constexpr int kConverterBufferSize = 2048;  // FrameBuffer bytes (a frame is at most 1029)
constexpr int kEpochMaxSats = 24;           // satellites of one ObservationEpoch
constexpr int kObsSlots = 16;               // observation slots per satellite
constexpr int kLockTableSize = 64;          // indexed by the 6-bit satellite or slot field
constexpr int kAntennaDescriptorSize = 256;
constexpr int kRinex2Columns = 10;
constexpr int kRinex3Columns = 16;

// Observation slots: index k of ObservationEpoch::Values, mask bit 1 << k of PresentMask.
enum ObservationSlot : int {
  SlotC1 = 0,  // L1 C/A pseudorange, m
  SlotC2,      // L2 pseudorange, L2 code indicator 0, m
  SlotP1,      // L1 P pseudorange, m
  SlotP2,      // L2 pseudorange, L2 code indicator 1 to 3, m
  SlotL1C,     // L1 carrier phase, C/A, cycles
  SlotL1P,     // L1 carrier phase, P, cycles
  SlotL2C,     // L2 carrier phase, code indicator 0, cycles
  SlotL2P,     // L2 carrier phase, code indicator 1 to 3, cycles
  SlotD1C,     // Doppler slots, Hz (never filled by the messages decoded)
  SlotD1P,
  SlotD2C,
  SlotD2P,
  SlotS1C,  // carrier-to-noise ratios, dB-Hz
  SlotS1P,
  SlotS2C,
  SlotS2P,
};

constexpr unsigned int SlotMask(int slot) {
  return 1u << slot;
}
constexpr unsigned int LossOfLockL1 = 1u << 29;  // PresentMask flags
constexpr unsigned int LossOfLockL2 = 1u << 30;

// One epoch of observations.
struct ObservationEpoch {
  int Week;        // GPS week; 0 marks an empty record
  int SatCount;    // used satellite entries, 0 to kEpochMaxSats
  double EpochMs;  // GPS time of week, ms
  double Values[kEpochMaxSats][kObsSlots];
  unsigned int PresentMask[kEpochMaxSats];  // slot bits, LossOfLockL1, LossOfLockL2
  int SatNumber[kEpochMaxSats];    // GPS 1-63 (fields 40-63 raised by 80), GLONASS slot + 37
  int FreqChannel[kEpochMaxSats];  // GLONASS frequency channel, 0 for GPS
  int StrengthL1[kEpochMaxSats];   // RINEX signal strength 1-9, 0 when no CNR was sent
  int StrengthL2[kEpochMaxSats];
};

// Message 1019. Angles in rad, times in s, lengths in m.
struct GpsEphemerisRecord {
  int Properties;  // bit 0: L2 P data flag; bits 1-2: codes on L2
  int SatNumber;   // fields 40-63 raised by 80
  int Iode;
  int UraIndex;  // 4-bit accuracy index as sent
  int Health;
  int Week;  // full GPS week
  int Iodc;
  int TransmissionTime;   // not sent; 0
  int Toc;                // s of GPS week
  int Toe;                // s of GPS week
  double ClockBias;       // s
  double ClockDrift;      // s/s
  double ClockDriftRate;  // s/s^2
  double Crs;
  double DeltaN;  // rad/s
  double M0;
  double Cuc;
  double Eccentricity;
  double Cus;
  double SqrtA;  // sqrt(m)
  double Cic;
  double Omega0;
  double Cis;
  double I0;
  double Crc;
  double ArgPerigee;
  double OmegaDot;  // rad/s
  double Idot;      // rad/s
  double Tgd;       // s
};

// GlonassEphemerisRecord::Properties bits.
constexpr int GlonassUnhealthy = 1 << 0;  // most significant bit of B_n
constexpr int GlonassAlmanacHealthAvailable = 1 << 1;
constexpr int GlonassAlmanacHealthy = 1 << 2;
constexpr int GlonassDecodedByReader = 1 << 3;  // always set
constexpr int GlonassP1Low = 1 << 4;
constexpr int GlonassP1High = 1 << 5;
constexpr int GlonassP2 = 1 << 6;
constexpr int GlonassP3 = 1 << 7;

// Message 1020. Positions in km, velocities in km/s, accelerations in km/s^2.
struct GlonassEphemerisRecord {
  int Week;    // stream time when decoded: GPS week
  int Second;  // and GPS seconds of week
  int Properties;
  int Slot;         // slot field as sent
  int FreqChannel;  // frequency channel number
  int Tb;           // s of the Moscow day
  int Tk;           // s of the Moscow day
  int Age;          // E_n, days
  double TauN;      // s
  double GammaN;
  double PosX, VelX, AccX;
  double PosY, VelY, AccY;
  double PosZ, VelZ, AccZ;
};

// State of one converted stream. Zero-fill it, set CurrentWeek, CurrentSecond, Rinex3, the
// navigation file names and optionally a negative HeaderCountdown, then feed HandleByte.
struct ConverterState {
  char FrameBuffer[kConverterBufferSize];  // bytes not yet consumed; a found frame is at 0
  int FrameBufferFill;
  int BytesWanted;                 // decoder runs once FrameBufferFill reaches this
  int ResumeOffset;                // where the next frame search starts
  int CurrentWeek;                 // stream time: GPS week (set by the owner)
  int CurrentSecond;               // and whole GPS seconds of week
  ObservationEpoch CompleteEpoch;  // last published epoch
  GpsEphemerisRecord GpsEphemeris;
  GlonassEphemerisRecord GlonassEphemeris;
  ObservationEpoch PendingEpoch;  // epoch being gathered
  int BodyLength;                 // of the frame found last
  int LockL1[kLockTableSize];     // lock-time indicators of the last GPS observation message
  int LockL2[kLockTableSize];
  double StationX, StationY, StationZ;  // ECEF, units of 0.0001 m
  double AntennaHeight;                 // units of 0.0001 m
  char AntennaDescriptor[kAntennaDescriptorSize];
  int MessageType;                 // number of the message decoded last
  int Rinex2Slot[kRinex2Columns];  // output columns: slot and its PresentMask bit
  int Rinex2Flag[kRinex2Columns];
  int GpsSlot[kRinex3Columns];  // RINEX 2: fallback slot of column k (flag 0: none)
  int GpsFlag[kRinex3Columns];
  int GlonassSlot[kRinex3Columns];
  int GlonassFlag[kRinex3Columns];
  int GpsColumnCount;
  int GlonassColumnCount;
  int ModuloWarned;
  int HeaderCountdown;     // start at -N to hold back the first N epochs
  int Rinex3;              // non-zero: RINEX 3 output
  const char* GpsNavName;  // GPS (RINEX 3: mixed) navigation file name, or null
  const char* GlonassNavName;
  FILE* GpsNavFile;
  FILE* GlonassNavFile;
  // Lock-time indicators of the last GLONASS observation message: each system is compared with
  // its own previous message, so alternating GPS and GLONASS messages raise no false loss of
  // lock at equal satellite and slot fields.
  int GlonassLockL1[kLockTableSize];
  int GlonassLockL2[kLockTableSize];
};

// Results of RTCM3Parser besides message numbers.
constexpr int kParserNothing = 0;        // no frame (or message 0, or GPS data without week)
constexpr int kParserEpochResolved = 1;  // epoch published, L1 ambiguity applied
constexpr int kParserEpochModulo = 2;    // epoch published, ranges modulo the ambiguity
constexpr int kParserTruncated = -1;     // body ended before the message's fields: ignored

// Civil time filled by converttime.
struct ConverterCivilTime {
  int second, minute, hour, day, month, year;
};

// Error sink, defined by the program that links the converter; one message line per call.
void RTCM3Error(const char* message);

// Feeds one received byte (its low 8 bits).
void HandleByte(ConverterState* state, int byte);
// Frame search with resynchronisation: 1 when a checked frame lies at FrameBuffer[0].
int GetMessage(ConverterState* state);
// Decodes the next frame: 0, 1, 2, kParserTruncated or the message number.
int RTCM3Parser(ConverterState* state);

// printf to standard output.
void RTCM3Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf of one navigation line (cut to 99 characters) with 'e' exponents written as 'D'.
void ConvLine(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// GPS week and seconds of week to civil time, no leap seconds.
void converttime(ConverterCivilTime* civil, int week, int second);
// PGM / RUN BY / DATE line for the current time and $USER; returns its length + 1.
int HandleRunBy(char* buffer, int buffersize, const char** user, int rinex3);
// The same line for a given user and UTC time (struct tm fields).
int FormatRunBy(char* buffer, int buffersize, const char* user, int year, int month, int day,
                int hour, int minute, int second, int rinex3);
// Fills the output column tables for the RINEX version of the state.
void HandleHeader(ConverterState* state);

#endif  // VYK_RTCM3_GLAVMORTICEN_H
