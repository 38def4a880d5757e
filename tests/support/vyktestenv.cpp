#include "vyktestenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include "app/vyksettings.h"

// Qt's libraries are not instrumented: their own memory accesses (posted events, queued
// arguments) are left out, this program's accesses are all checked.
extern "C" const char* __tsan_default_options() {
  return "ignore_noninstrumented_modules=1";
}

// ThreadSanitizer reads these suppressions at start (see tsan.supp for why each is needed).
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n"
         "race:tzset_internal\n"
         "race_top:QtPrivate::FunctorCall\n"
         "race:QMetaType::create\n";
}

namespace vyktest {

QCoreApplication* testApp() {
  static int argc = 1;
  static char name[] = "vyk_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = [] {
    auto* a = new QCoreApplication(argc, argv);
    a->setApplicationName("VYK");
    a->setOrganizationName("Tarsel");
    // As the engine does before any socket exists (and no system proxy look-up).
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    return a;
  }();
  return app;
}

bool pumpUntil(const std::function<bool()>& cond, int msecs) {
  testApp();
  QElapsedTimer timer;
  timer.start();
  while (!cond()) {
    if (timer.elapsed() >= msecs) return cond();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

void pump(int msecs) {
  pumpUntil([] { return false; }, msecs);
}

TestConfig::TestConfig(std::initializer_list<std::pair<const char*, QVariant>> keys) {
  file = dir.filePath("vyk.ini");
  {
    vykSettings settings(file);
    settings.setValue("startTab", "0");
    for (const auto& kv : keys) settings.setValue(kv.first, kv.second);
  }
  testApp();
  vykSettings::setConfFileName(file);
}

void TestConfig::set(const QString& key, const QVariant& value) {
  // Through the program's own store, so that it takes turns with the engine's stores.
  vykSettings settings(file);
  settings.setValue(key, value);
}

QString TestConfig::path(const QString& name) const {
  return dir.filePath(name);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

int stampedLines(const QByteArray& text, const QByteArray& msg) {
  const QRegularExpression line("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d " +
                                QRegularExpression::escape(QString::fromUtf8(msg)) + "$");
  int n = 0;
  for (const QByteArray& l : text.split('\n')) {
    if (line.match(QString::fromUtf8(l)).hasMatch()) ++n;
  }
  return n;
}

int MessageLog::count(const QByteArray& msg) const {
  int n = 0;
  for (const QByteArray& m : all())
    if (m == msg) ++n;
  return n;
}

bool MessageLog::waitFor(const QByteArray& msg, int n, int msecs) const {
  return pumpUntil([&] { return count(msg) >= n; }, msecs);
}

}  // namespace vyktest
