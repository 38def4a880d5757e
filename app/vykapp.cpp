/*
 * Settles the platform plugin before Qt starts and passes the resolved configuration file name on
 * to the settings store.
 */
#include "app/vykapp.h"

#include <QDir>

#include "app/vyksettings.h"

namespace {
// Platform plugin that needs no display.
constexpr char kHeadlessPlatform[] = "offscreen";

// Runs while the base constructor's argument is evaluated, so the variable is set before
// QApplication picks its platform.
int& choosePlatform(int& argc, bool GUIenabled) {
  if (!GUIenabled && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", kHeadlessPlatform);
  }
  return argc;
}
}  // namespace

vykApp::vykApp(int& argc, char** argv, bool GUIenabled)
    : QApplication(choosePlatform(argc, GUIenabled), argv) {}

vykApp::~vykApp() = default;

void vykApp::setConfFileName(const QString& confFileName) {
  if (confFileName.isEmpty()) {
    // Both names are read here, so they must be set on the application before this call.
    _confFileName = QDir::homePath() + QDir::separator() + QStringLiteral(".config") +
                    QDir::separator() + organizationName() + QDir::separator() + applicationName() +
                    QStringLiteral(".ini");
  } else {
    _confFileName = confFileName;
  }
  vykSettings::setConfFileName(_confFileName);
}
