// Program entry: reads the command line, names the application, fixes the configuration file
// and starts the main window or, with "-nw", the correction engine alone.
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "app/vykapp.h"
#include "app/vykcmdline.h"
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
  t_vyk* engine = new t_vyk(nullptr);

  if (::pipe(stopPipe) != 0) {
    std::perror("vyk: pipe");
    return 1;
  }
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
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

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
