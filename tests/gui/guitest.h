// Shared helpers of the window tests: a fresh configuration file per test and answers to the
// modal dialogs that the code under test opens.
#ifndef VYK_TESTS_GUI_GUITEST_H
#define VYK_TESTS_GUI_GUITEST_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>

namespace guitest {

// The configuration file every store of the test program uses.
QString confFile();

// Replaces the configuration file by the one that the program writes at start: the default table.
void resetConf();
// Writes keys into the configuration file.
void setKeys(const QMap<QString, QVariant>& keys);
// Replaces the file by one that holds exactly these keys (no defaults are added then).
void writeOnly(const QMap<QString, QVariant>& keys);
// Every key and value of the file, read as text.
QMap<QString, QString> readConf();

// Calls act on each modal widget that appears, until the returned watcher is destroyed.
class ModalWatcher {
 public:
  explicit ModalWatcher(std::function<void(QWidget*)> act);
  ~ModalWatcher();
  int seen() const { return seen_; }

 private:
  std::function<void(QWidget*)> act_;
  QPointer<QWidget> last_;
  int seen_ = 0;
  QObject* timer_;
};

// Clicks the standard button of the next message box; records its text.
struct MessageBoxAnswer {
  explicit MessageBoxAnswer(QMessageBox::StandardButton button);
  QString text;
  QString title;
  int count = 0;
  ModalWatcher watcher;
};

// Deletes every top-level widget other than keep (help, about and flow-chart windows live on).
void deleteTopLevels(QWidget* keep = nullptr);

// Directory for screenshots of the windows.
QString screenshotDir();

}  // namespace guitest

#endif  // VYK_TESTS_GUI_GUITEST_H
