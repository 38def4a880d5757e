// Per-stream pass over a gathered epoch: broadcast minus precise orbit and
// clock per satellite, Helmert transformation, ASCII log lines, state-space
// messages, and the clock RINEX / SP3 writers of the engine.
#include <QIODevice>
#include <QMutexLocker>
#include <QPair>
#include <QTextStream>
#include <QVector>
#include <cstring>

#include "app/vyksettings.h"
#include "engine/correction.h"
#include "engine/helmert.h"
#include "engine/preciserecord.h"
#include "engine/vyk.h"
#include "engine/vykcaster.h"
#include "engine/vykrinex.h"
#include "engine/vyksp3.h"
#include "ephemeris/ephemeris.h"
#include "rtcm3/clock_orbit_rtcm.h"
#include "time/leapseconds.h"
#include "time/vykutils.h"

namespace {

constexpr int kRecordSize = kPreciseRecordSize;
// Serves both messages of a stream in turn: the clock and orbit message is handed to the stream
// before the bias message is encoded over it.
constexpr int kEncodeBuffer = 2048;  // bytes for one stream's messages of one epoch

// Code-bias types of the GPS entries and their sources in the precise record.
constexpr int kBiasCount = 3;
constexpr int kBiasTypeZero = 1;   // carried as 0
constexpr int kBiasTypeP1C1 = 0;   // minus element 9
constexpr int kBiasTypeP1P2 = 10;  // minus element 10

// Whether the biases of fillCodeBiases fit their fields.
bool codeBiasesFit(const NEWMAT::ColumnVector& rec) {
  // Tests the negated elements because fillCodeBiases stores them negated; the two functions have
  // to agree on the sign.
  return CodeBiasFits(-rec(9)) && CodeBiasFits(-rec(10));
}

// Expects a record that has passed codeBiasesFit, which processSatellite checks for GPS satellites
// before the caller gets here.
void fillCodeBiases(CodeBiasSet::SatBiases& sb, int id, const NEWMAT::ColumnVector& rec) {
  sb.Id = id;
  sb.BiasCount = kBiasCount;
  sb.Biases[0].Type = kBiasTypeZero;
  sb.Biases[0].Value = 0.0f;
  sb.Biases[1].Type = kBiasTypeP1C1;
  sb.Biases[1].Value = static_cast<float>(-rec(9));
  sb.Biases[2].Type = kBiasTypeP1P2;
  sb.Biases[2].Value = static_cast<float>(-rec(10));
}

// GPS and GLONASS satellites are corrected; others only have their records stored.
bool correctedSystem(const QString& prn) {
  return prn.startsWith('G') || prn.startsWith('R');
}

}  // namespace

// Only the first stream's pass parses the text lines; it leaves each usable record in
// ephemerisTable as lastRecord, and the passes of the later streams work from there. The records
// for the files are gathered in that first pass too, so with no correction streams no line is read
// and no file record is written.
void t_vyk::processEpoch(int GPSweek, double GPSweeks, int year, int month, int day,
                         const QStringList& lines) {
  QStringList prns;  // identifiers of the lines, read in the first stream's pass
  // GLONASS time follows UTC while GPSweeks does not, hence the leap seconds of the civil date.
  const int glonassTime = glonassEpochTime(GPSweeks, gnumleap(year, month, day));
  int droppedGps = 0;
  int droppedGlonass = 0;
  QStringList leftOut;  // satellites left out of a stream for unusable values, each once
  // A satellite can fail in several streams; the check keeps the count in the closing message one
  // of satellites, not of failures.
  auto leaveOut = [&leftOut](const QString& prn) {
    if (!leftOut.contains(prn)) leftOut << prn;
  };
  // Precise records for the clock RINEX and SP3 files, written once the streams are served and
  // outside the engine's lock. A record whose corrections do not fit the messages still goes.
  QVector<QPair<QString, NEWMAT::ColumnVector>> fileRecords;

  for (int iStream = 0; iStream < correctionStreams.size(); ++iStream) {
    t_vykcaster* stream = correctionStreams[iStream];
    // Called every epoch, which is what brings a lost connection back; it returns at once, so the
    // epoch is not held up.
    stream->open();

    ClockOrbit co;
    CodeBiasSet bias;
    // The satellite counts must start at 0, as they double as the index of the next free slot
    // below.
    std::memset(&co, 0, sizeof(co));
    std::memset(&bias, 0, sizeof(bias));
    co.GpsEpochTime = truncateToInt(GPSweeks);
    co.GlonassEpochTime = glonassTime;
    co.ClockSupplied = 1;
    co.OrbitSupplied = 1;
    bias.GpsEpochTime = co.GpsEpochTime;
    bias.GlonassEpochTime = co.GlonassEpochTime;

    {
      // Covers the table, its records and the Helmert members that processSatellite changes
      // through crdTrafo. It is taken anew for each stream and released before encoding and
      // writing, so the ephemeris and its iod are read together under one lock in every pass.
      QMutexLocker locker(&engineMutex);
      for (int k = 0; k < lines.size(); ++k) {
        NEWMAT::ColumnVector rec(kRecordSize);
        rec = 0.0;
        t_eph* eph = nullptr;
        int iod = 0;
        QString prn;

        if (iStream == 0) {
          const QByteArray text = lines[k].toLatin1();
          prn = recordIdentifier(text);
          // Appended before the look-up, even for a satellite without ephemeris, so that prns[k]
          // belongs to lines[k] in the later passes. If only found satellites were added, every
          // entry after a gap would shift by one.
          prns << prn;
          auto it = ephemerisTable.find(prn);
          if (it != ephemerisTable.end() && it.value()->current) {
            rec = preciseRecord(text);
            if (!preciseRecordUsable(rec)) {
              // No record of this epoch for the later streams either.
              it.value()->lastRecord = NEWMAT::ColumnVector();
              if (correctedSystem(prn)) leaveOut(prn);
              continue;
            }
            // Stored before the tests further down: a satellite refused for this stream is still
            // tried for the others, whose reference system or centre of mass setting may differ.
            it.value()->lastRecord = rec;
            eph = it.value()->current;
            iod = it.value()->currentIod;
          }
        } else if (k < prns.size()) {
          auto it = ephemerisTable.find(prns[k]);
          // A record found unusable in the first pass was replaced by an empty vector with 0 rows,
          // so the size test skips it here.
          if (it != ephemerisTable.end() && it.value()->current &&
              it.value()->lastRecord.Nrows() == kRecordSize) {
            rec = it.value()->lastRecord;
            eph = it.value()->current;
            iod = it.value()->currentIod;
            prn = eph->prn();
          }
        }
        if (!eph || prn.isEmpty()) continue;

        if (!correctedSystem(prn)) continue;
        // First pass only, or each record would be written once per stream; ahead of the capacity
        // and range tests, so these do not thin out the files.
        if (iStream == 0 && (rinexWriter || sp3Writer)) fileRecords.append({prn, rec});
        const bool gps = prn.at(0) == 'G';
        if (gps && co.GpsSatCount >= kClockOrbitNumGps) {
          // Counted for the first stream alone; adding up all passes would report the same
          // satellite several times.
          if (iStream == 0) ++droppedGps;
          continue;
        }
        if (!gps && co.GlonassSatCount >= kClockOrbitNumGlonass) {
          if (iStream == 0) ++droppedGlonass;
          continue;
        }

        // Computed aside: only a satellite that is entered takes a slot of the record.
        ClockOrbit::SatData sat{};
        QString outLine;
        if (!processSatellite(iStream, stream->crdTrafo(), stream->CoM(), eph, iod, GPSweek,
                              GPSweeks, prn, rec, &sat, outLine)) {
          leaveOut(prn);
          continue;
        }
        if (gps) {
          co.Sat[co.GpsSatCount++] = sat;
          fillCodeBiases(bias.Sat[bias.GpsSatCount++], sat.Id, rec);
        } else {
          // GLONASS entries have a fixed start in the shared array, whatever the number of GPS
          // entries before them.
          co.Sat[kClockOrbitGlonassStart + co.GlonassSatCount++] = sat;
        }
        stream->printAscii(outLine);
      }
    }

    if (iStream == 0 && (droppedGps > 0 || droppedGlonass > 0)) {
      slotMessage(QString("Epoch %1 %2: records full, dropped %3 GPS and %4 "
                          "GLONASS satellites")
                      .arg(GPSweek)
                      .arg(GPSweeks, 0, 'f', 1)
                      .arg(droppedGps)
                      .arg(droppedGlonass)
                      .toUtf8());
    }

    // Only encoding and sending are skipped without a connection; the log lines and file records
    // of this epoch are already taken.
    if (!stream->usedSocket()) continue;

    char buffer[kEncodeBuffer];
    if (co.GpsSatCount > 0 || co.GlonassSatCount > 0) {
      co.CenterOfMass = stream->CoM() ? 1 : 0;
      const int len = MakeClockOrbit(&co, 0, 0, buffer, sizeof(buffer));
      // Counted only when a logged-in connection takes them: not while the login is under way
      // (it may fail), nor once the connection is given up.
      if (len > 0 && stream->write(buffer, len)) {
        switch (stream->ic()) {
          case 1:
            emit newOutBytes1(len);
            break;
          case 2:
            emit newOutBytes2(len);
            break;
          case 3:
            emit newOutBytes3(len);
            break;
          default:
            break;
        }
      }
    }
    if (bias.GpsSatCount > 0) {
      const int len = MakeBias(&bias, 0, 0, buffer, sizeof(buffer));
      if (len > 0) stream->write(buffer, len);
    }
  }

  for (const auto& [prn, rec] : fileRecords) {
    if (rinexWriter) rinexWriter->write(GPSweek, GPSweeks, prn, rec);
    if (sp3Writer) sp3Writer->write(GPSweek, GPSweeks, prn, rec);
  }

  if (!leftOut.isEmpty()) {
    slotMessage(QString("Epoch %1 %2: left out %3 satellites with values not finite or out "
                        "of range: %4")
                    .arg(GPSweek)
                    .arg(GPSweeks, 0, 'f', 1)
                    .arg(leftOut.size())
                    .arg(leftOut.join(' '))
                    .toUtf8());
  }
}

// Compares broadcast and precise orbit at the epoch and again one step later; the first comparison
// gives the corrections, both together their rates. The caller holds engineMutex. On false, sd may
// be partly filled and must be discarded.
bool t_vyk::processSatellite(int iStream, const QString& trafo, bool CoM, t_eph* eph, int iod,
                             int GPSweek, double GPSweeks, const QString& prn,
                             const NEWMAT::ColumnVector& xx, ClockOrbit::SatData* sd,
                             QString& outLine) {
  const double step = xx(11);
  double rsw[2][3];
  double clock = 0.0;
  NEWMAT::ColumnVector xc(4);  // x, y, z (m), clock (s)
  NEWMAT::ColumnVector vv(3);  // m/s

  for (int ev = 0; ev < 2; ++ev) {
    int week = GPSweek;
    double seconds = GPSweeks;
    // The week is stepped as well, since a step past 604800 s ends in the next one.
    if (ev == 1) stepEpoch(GPSweek, GPSweeks, step, week, seconds);

    eph->position(week, seconds, xc, vv);
    const double broadcast[3] = {xc(1), xc(2), xc(3)};
    const double velocity[3] = {vv(1), vv(2), vv(3)};
    if (!broadcastStateUsable(broadcast, xc(4), velocity)) return false;

    // The record holds two positions: elements 1 to 3 for the epoch and 12 to 14 for the stepped
    // time. With ev = 1 and i = 2, the z coordinate comes from xx(14).
    const int first = (ev == 0) ? 1 : 12;  // this evaluation's position in the record
    double precise[3];
    for (int i = 0; i < 3; ++i) {
      precise[i] = xx(first + i);
      // The same offset, elements 6 to 8, goes onto both positions, unless the stream asks for the
      // centre of mass.
      if (!CoM) precise[i] += xx(6 + i);
    }
    // IGS05 means the precise position is used as it stands. Otherwise it is changed in place, so
    // it is checked again before use.
    if (trafo != QLatin1String("IGS05")) {
      crdTrafo(week, precise, trafo);
      if (!allFinite(precise)) return false;
    }

    const double diff[3] = {broadcast[0] - precise[0], broadcast[1] - precise[1],
                            broadcast[2] - precise[2]};
    // Each difference is rotated with the broadcast position and velocity of its own time, not
    // with those of the epoch.
    XYZ_to_RSW(broadcast, velocity, diff, rsw[ev]);

    // Seconds to metres: a clock difference of 1 ns becomes about 0.3 m. Only the epoch's clock is
    // used.
    if (ev == 0) clock = (xc(4) - xx(4)) * kSpeedOfLight;
  }

  sd->Id = satelliteNumber(prn);
  sd->Iod = iod;
  sd->ClockC0 = clock;
  sd->Radial = rsw[0][0];
  sd->AlongTrack = rsw[0][1];
  sd->CrossTrack = rsw[0][2];
  sd->DotRadial = correctionRate(rsw[0][0], rsw[1][0], step);
  sd->DotAlongTrack = correctionRate(rsw[0][1], rsw[1][1], step);
  sd->DotCrossTrack = correctionRate(rsw[0][2], rsw[1][2], step);
  if (!ClockOrbitSatFits(*sd)) return false;
  // GLONASS is exempt because only GPS satellites enter the bias message. A GPS satellite whose
  // biases do not fit is left out of the orbit message too.
  if (prn.at(0) == 'G' && !codeBiasesFit(xx)) return false;

  // Without a log, outLine stays empty.
  if (correctionStreams[iStream]->logsAscii()) {
    outLine = asciiCorrectionLine(GPSweek, GPSweeks, eph->prn(), iod, clock, rsw[0][0], rsw[0][1],
                                  rsw[0][2]);
  }
  return true;
}

// Transforms xyz in place. The week is the only time passed on, so the result does not depend on
// the seconds within it. The chosen set is copied into the members on each call, which keeps
// streams with different named systems apart although they share those members.
void t_vyk::crdTrafo(int GPSWeek, double xyz[3], const QString& trafo) {
  // Any other name keeps the set of the last transformation.
  if (trafo == QLatin1String("ETRF2000")) {
    setHelmertMembers(etrf2000Helmert());
  } else if (trafo == QLatin1String("Custom")) {
    setHelmertMembers(customSet.current());
  }
  applyHelmert(helmertMembers(), GPSWeek, xyz);
}

// Counterpart of setHelmertMembers; a parameter added to t_helmert has to be copied in both.
t_helmert t_vyk::helmertMembers() const {
  t_helmert p;
  p.dx = dx;
  p.dy = dy;
  p.dz = dz;
  p.dxr = dxr;
  p.dyr = dyr;
  p.dzr = dzr;
  p.ox = ox;
  p.oy = oy;
  p.oz = oz;
  p.oxr = oxr;
  p.oyr = oyr;
  p.ozr = ozr;
  p.sc = sc;
  p.scr = scr;
  p.t0 = t0;
  return p;
}

void t_vyk::setHelmertMembers(const t_helmert& p) {
  dx = p.dx;
  dy = p.dy;
  dz = p.dz;
  dxr = p.dxr;
  dyr = p.dyr;
  dzr = p.dzr;
  ox = p.ox;
  oy = p.oy;
  oz = p.oz;
  oxr = p.oxr;
  oyr = p.oyr;
  ozr = p.ozr;
  sc = p.sc;
  scr = p.scr;
  t0 = p.t0;
}

// Overwrites the pointers without deleting, so earlier writers must be gone, as after
// deleteFileWriters. A null pointer afterwards means that kind of file is off.
void t_vyk::createFileWriters() {
  rinexWriter = nullptr;
  sp3Writer = nullptr;

  vykSettings settings;
  struct Kind {
    const char* pathKey;
    const char* intervalKey;
    const char* samplingKey;
    const char* label;
  };
  const Kind rinex{"rnxPath", "rnxIntr", "rnxSampl", "Clock RINEX"};
  const Kind sp3{"sp3Path", "sp3Intr", "sp3Sampl", "SP3"};

  for (const Kind* kind : {&rinex, &sp3}) {
    const QString path = settings.value(kind->pathKey).toString();
    // An empty path switches this kind of file off.
    if (path.isEmpty()) continue;
    const QString interval = settings.value(kind->intervalKey).toString();
    // toInt gives 0 for a missing or non-numeric setting.
    const int sampling = settings.value(kind->samplingKey).toInt();
    if (kind == &rinex) {
      rinexWriter = new vykRinex("VYK", ".clk", path, interval, sampling);
    } else {
      sp3Writer = new vykSP3("VYK", ".sp3", path, interval, sampling);
    }
    if (vykoutf::intervalUnusable(interval)) {
      slotMessage(QString("%1 files: interval \"%2\" does not divide the hour, "
                          "writing daily files")
                      .arg(kind->label, interval)
                      .toUtf8());
    }
  }
}

// Must not overlap with processEpoch, which uses the writers after releasing engineMutex.
// Resetting the pointers makes a second call harmless and lets later epochs skip the files.
void t_vyk::deleteFileWriters() {
  delete rinexWriter;
  rinexWriter = nullptr;
  delete sp3Writer;
  sp3Writer = nullptr;
}
