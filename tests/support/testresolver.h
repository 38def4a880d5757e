// A resolver for the process' name look-ups (the seam of t_hostLookup) while the object lives:
// names that the test has held resolve to 127.0.0.1, but only once it has released them (or the
// object goes); every other name goes to the system's resolver.
#ifndef VYK_TESTS_SUPPORT_TESTRESOLVER_H
#define VYK_TESTS_SUPPORT_TESTRESOLVER_H

#include <QHostAddress>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "ephemeris/hostlookup.h"

namespace vyktest {

class TestResolver {
 public:
  TestResolver() : state_(std::make_shared<State>()) {
    std::shared_ptr<State> state = state_;
    previous_ =
        t_hostLookup::setResolver([state](const QString& host) { return state->resolve(host); });
  }
  // Releases every held look-up (a worker may still be in it: the state outlives the object).
  ~TestResolver() {
    t_hostLookup::setResolver(previous_);
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->held.clear();
    state_->changed.notify_all();
  }
  TestResolver(const TestResolver&) = delete;
  TestResolver& operator=(const TestResolver&) = delete;

  void hold(const QString& host) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->known.insert(host);
    state_->held.insert(host);
  }
  void release(const QString& host) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->held.erase(host);
    state_->changed.notify_all();
  }
  // Look-ups of host that have reached the resolver so far.
  int lookups(const QString& host) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->started.find(host);
    return it == state_->started.end() ? 0 : it->second;
  }
  // Waits up to msecs until n look-ups of host have reached the resolver.
  bool waitForLookups(const QString& host, int n, int msecs) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(msecs),
                                    [&] { return state_->started[host] >= n; });
  }

 private:
  struct State {
    QList<QHostAddress> resolve(const QString& host) {
      std::unique_lock<std::mutex> lock(mutex);
      ++started[host];
      changed.notify_all();
      if (known.count(host) == 0) {
        lock.unlock();
        return t_hostLookup::systemResolve(host);
      }
      changed.wait(lock, [&] { return held.count(host) == 0; });
      return {QHostAddress(QHostAddress::LocalHost)};
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::set<QString> known;  // resolve to 127.0.0.1
    std::set<QString> held;   // not yet
    std::map<QString, int> started;
  };

  std::shared_ptr<State> state_;
  t_hostLookup::Resolver previous_;
};

}  // namespace vyktest

#endif  // VYK_TESTS_SUPPORT_TESTRESOLVER_H
