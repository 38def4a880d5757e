/*
 * Ties the window tests to one temporary configuration file and lets them answer modal dialogs
 * without a user. main builds the application object, then a temporary directory, and names the
 * file in it to the application before the tests run, so the configuration helpers work only
 * inside that scope. Dialogs are noticed by polling: a timer looks for the active modal widget and
 * hands it to a callback, which MessageBoxAnswer uses to click a button.
 */
#include "guitest.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "app/vykapp.h"
#include "app/vyksettings.h"

namespace guitest {

namespace {
QTemporaryDir* tempDir = nullptr;
}

QString confFile() {
  return tempDir->filePath("vyk.ini");
}

void resetConf() {
  QFile::remove(confFile());
  vykSettings::writeDefaultsIfEmpty();
}

void setKeys(const QMap<QString, QVariant>& keys) {
  vykSettings settings;
  for (auto it = keys.begin(); it != keys.end(); ++it) settings.setValue(it.key(), it.value());
}

void writeOnly(const QMap<QString, QVariant>& keys) {
  QFile::remove(confFile());
  vykSettings settings(confFile());
  for (auto it = keys.begin(); it != keys.end(); ++it) settings.setValue(it.key(), it.value());
}

QMap<QString, QString> readConf() {
  vykSettings settings(confFile());
  QMap<QString, QString> all;
  for (const QString& key : settings.allKeys()) all[key] = settings.value(key).toString();
  return all;
}

ModalWatcher::ModalWatcher(std::function<void(QWidget*)> act) : act_(std::move(act)) {
  auto* timer = new QTimer();
  timer->setInterval(5);
  // The timer keeps firing in the nested event loop of a modal dialog, so act_ runs while the code
  // under test is still blocked in it.
  QObject::connect(timer, &QTimer::timeout, [this] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == last_ || !modal->isVisible()) return;
    // Set before act_ runs, so an act_ that runs the event loop is not called again for the same
    // widget.
    last_ = modal;
    ++seen_;
    act_(modal);
  });
  timer->start();
  timer_ = timer;
}

ModalWatcher::~ModalWatcher() {
  delete timer_;
}

MessageBoxAnswer::MessageBoxAnswer(QMessageBox::StandardButton button)
    : watcher([this, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return;
        ++count;
        text = box->text();
        title = box->windowTitle();
        // Let the box finish showing before it is answered.
        QPointer<QMessageBox> guard(box);
        QTimer::singleShot(0, [guard, button] {
          if (guard && guard->button(button)) guard->button(button)->click();
        });
      }) {}

void deleteTopLevels(QWidget* keep) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != keep && !w->parentWidget() && w->inherits("QDialog")) delete w;
  }
}

QString screenshotDir() {
  QDir dir(VYK_SCREENSHOT_DIR);
  dir.mkpath(".");
  return dir.absolutePath();
}

}  // namespace guitest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Has to come before vykApp is constructed, since Qt picks its platform plugin then; a value
  // from the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  vykApp app(argc, argv, true);
  app.setApplicationName("VYK");
  app.setOrganizationName("Tarsel");
  app.setOrganizationDomain("tarsel.example");
  QTemporaryDir dir;
  guitest::tempDir = &dir;
  app.setConfFileName(guitest::confFile());
  const int result = RUN_ALL_TESTS();
  // Left-over dialogs must go while the application object still exists.
  guitest::deleteTopLevels();
  return result;
}

// ThreadSanitizer does not see the futex-based locks inside the uninstrumented Qt libraries; the
// same narrow list as the engine tests excuses only those hand-offs (see tests/support/tsan.supp).
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n"
         "race:tzset_internal\n"
         "race_top:QtPrivate::FunctorCall\n"
         "race:QMetaType::create\n";
}
