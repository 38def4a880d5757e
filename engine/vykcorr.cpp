// Per-stream pass over a gathered epoch and the clock RINEX / SP3 writers of the engine.
#include "engine/vyk.h"

void t_vyk::processEpoch(int, double, int, int, int, const QStringList&) {}

void t_vyk::createFileWriters() {
  rinexWriter = nullptr;
  sp3Writer = nullptr;
}

void t_vyk::deleteFileWriters() {}
