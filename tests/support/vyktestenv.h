// Qt side of the engine tests: the process' application object, a temporary configuration file
// and helpers that pump the event loop or collect values from any thread.
#ifndef VYK_TESTS_SUPPORT_VYKTESTENV_H
#define VYK_TESTS_SUPPORT_VYKTESTENV_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

class QCoreApplication;

namespace vyktest {

// The process' application object (no widgets), created on first use and kept for the whole
// process.
QCoreApplication* testApp();

// Runs the event loop of the calling thread until cond() holds or msecs pass; returns cond().
bool pumpUntil(const std::function<bool()>& cond, int msecs);

// Runs the event loop for msecs.
void pump(int msecs);

// A fresh configuration file in a temporary folder, made the settings store's configuration file.
// It always holds at least one key, so no defaults are added: unset keys read as empty or 0.
class TestConfig {
 public:
  TestConfig(std::initializer_list<std::pair<const char*, QVariant>> keys = {});
  void set(const QString& key, const QVariant& value);
  // A path inside the temporary folder.
  QString path(const QString& name) const;
  QString fileName() const { return file; }

 private:
  QTemporaryDir dir;
  QString file;
};

// Reads a whole file (empty when missing).
QByteArray readFile(const QString& path);

// Lines of text that are the log line of msg: the stamp "yy-MM-dd hh:mm:ss " and msg.
int stampedLines(const QByteArray& text, const QByteArray& msg);

// Values gathered from any thread.
template <typename T>
class Recorder {
 public:
  void add(const T& value) {
    std::lock_guard<std::mutex> lock(mutex);
    values.push_back(value);
  }
  std::vector<T> all() const {
    std::lock_guard<std::mutex> lock(mutex);
    return values;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return values.size();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    values.clear();
  }

 private:
  mutable std::mutex mutex;
  std::vector<T> values;
};

// Messages (log texts) gathered from any thread; count of a given text.
class MessageLog : public Recorder<QByteArray> {
 public:
  int count(const QByteArray& msg) const;
  bool waitFor(const QByteArray& msg, int n, int msecs) const;
};

}  // namespace vyktest

#endif  // VYK_TESTS_SUPPORT_VYKTESTENV_H
