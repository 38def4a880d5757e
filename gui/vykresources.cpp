#include "gui/vykresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initVykResources() {
  Q_INIT_RESOURCE(vyk);
}

void vykInitResources() {
  static const bool done = (initVykResources(), true);
  Q_UNUSED(done);
}
