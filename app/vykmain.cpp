// Program entry: reads the command line, names the application, fixes the configuration file
// and starts the main window or, with "-nw", the correction engine alone.
#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "app/vykapp.h"
#include "app/vykcmdline.h"
#include "app/vyksettings.h"
#include "engine/vyk.h"
#include "ephemeris/socketwait.h"
#include "gui/vykwindow.h"

namespace {

constexpr char kApplicationName[] = "VYK";
constexpr char kOrganizationName[] = "Tarsel";
constexpr char kOrganizationDomain[] = "tarsel.example";

// Self-pipe: the termination signal handler writes one byte, the event loop reads it.
int stopPipe[2] = {-1, -1};

void onTerminationSignal(int) {
  stopAllWaits();
  char byte = 1;
  ssize_t written = ::write(stopPipe[1], &byte, 1);
  (void)written;
}

// Headless run: the engine works until SIGTERM or SIGINT, then it is stopped and deleted
// (threads end, files are flushed and closed) and the event loop ends.
int runWithoutWindow(vykApp& app) {
  // Non-blocking, so the handler never blocks on a full pipe; close-on-exec, so no child process
  // inherits it. The stop path is ready before the engine's threads exist.
  if (::pipe2(stopPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::perror("vyk: pipe");
    return 1;
  }
  t_vyk* engine = nullptr;
  QSocketNotifier notifier(stopPipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
    notifier.setEnabled(false);
    // Waits a bounded time: a part that has not ended by then goes with the process.
    engine->stop(t_vyk::kStopWaitMs);
    engine->deleteWhenStopped();
    engine = nullptr;
    app.quit();
  });
  struct sigaction action = {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0) {
    std::perror("vyk: sigaction");
    return 1;
  }

  engine = new t_vyk(nullptr);
  engine->setHeadless(true);  // no window: what the log file misses goes to standard error
  engine->start(QThread::InheritPriority);
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  vykCommandLine cmd = parseCommandLine(argc, argv);

  vykApp app(argc, argv, cmd.window);
  app.setApplicationName(kApplicationName);
  app.setOrganizationName(kOrganizationName);
  app.setOrganizationDomain(kOrganizationDomain);
  app.setConfFileName(cmd.confFileName);
  // The defaults go into a new or empty file here, once: stores built later never add them.
  if (vykSettings::writeDefaultsIfEmpty()) {
    std::fprintf(stderr, "Configuration file %s written with the defaults\n",
                 QFile::encodeName(app.confFileName()).constData());
  }

  if (cmd.window) {
    // The window starts the engine itself (Start, or at once with autoStart). Once the last
    // window has closed the window goes, and with it a running engine, while the application
    // object still exists: its threads end and its files are flushed before the process ends.
    vykWindow* window = new vykWindow();
    window->show();
    int result = app.exec();
    delete window;
    return result;
  }
  return runWithoutWindow(app);
}
