/*
 * Resolves host names in detached worker threads and hands the outcome to requesters through a
 * block of shared state. The constructor either fills that block at once for an address literal,
 * joins a running look-up of the same name found in a process-wide registry, or starts a worker.
 * The worker resolves, publishes the addresses, wakes waiters and runs the callbacks, then takes
 * its name off the registry. The remaining functions decide whether a proxy is in use, and so
 * which name has to be looked up and how the socket is connected.
 */
#include "ephemeris/hostlookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <QTcpSocket>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

struct t_hostLookup::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  QList<QHostAddress> addresses;
  std::vector<std::shared_ptr<std::function<void()>>> callbacks;
};

namespace {

struct Registry {
  // Guards both fields below; where it is held together with a Shared mutex, it is taken first.
  std::mutex mutex;
  // Look-ups whose worker is still running, by host name.
  std::map<QString, std::weak_ptr<t_hostLookup::Shared>> running;
  t_hostLookup::Resolver resolver;  // null: t_hostLookup::systemResolve
};

// Never destroyed: a worker may end while the process is already on its way out.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

// Callbacks run while the mutex is held, so a callback must not call finished(), wait() or
// addresses() on the same look-up: std::mutex is not recursive and the call would block forever.
void publish(const std::shared_ptr<t_hostLookup::Shared>& shared, QList<QHostAddress> addresses) {
  std::lock_guard<std::mutex> lock(shared->mutex);
  shared->addresses = std::move(addresses);
  shared->done = true;
  shared->changed.notify_all();
  // Under the mutex: a requester that abandons the look-up waits for a call under way.
  for (const auto& callback : shared->callbacks) (*callback)();
  shared->callbacks.clear();
}

// Holds its own reference to shared, so the state outlives requesters that have gone. The registry
// is locked only after publish() has released the look-up's mutex, which keeps the lock order of
// the constructor.
void work(std::shared_ptr<t_hostLookup::Shared> shared, QString host,
          t_hostLookup::Resolver resolver) {
  publish(shared, resolver(host));
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.running.find(host);
  if (it != reg.running.end() && it->second.lock() == shared) reg.running.erase(it);
}

}  // namespace

QList<QHostAddress> t_hostLookup::systemResolve(const QString& host) {
  QList<QHostAddress> found;
  const QByteArray ace = QUrl::toAce(host);
  if (ace.isEmpty()) return found;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* result = nullptr;
  int rc = getaddrinfo(ace.constData(), nullptr, &hints, &result);
  // A resolver that does not know AI_ADDRCONFIG gets a second try without it.
  if (rc == EAI_BADFLAGS) {
    hints.ai_flags = 0;
    rc = getaddrinfo(ace.constData(), nullptr, &hints, &result);
  }
  if (rc != 0) return found;
  for (const addrinfo* p = result; p; p = p->ai_next) {
    if (p->ai_family != AF_INET && p->ai_family != AF_INET6) continue;
    const QHostAddress address(p->ai_addr);
    if (!address.isNull() && !found.contains(address)) found.append(address);
  }
  freeaddrinfo(result);
  return found;
}

t_hostLookup::t_hostLookup(const QString& host, std::function<void()> done) {
  QHostAddress literal;
  if (literal.setAddress(host)) {
    shared = std::make_shared<Shared>();
    shared->done = true;
    shared->addresses.append(literal);
    return;
  }
  Registry& reg = registry();
  Resolver resolver;
  {
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.running.find(host);
    if (it != reg.running.end()) shared = it->second.lock();
    if (!shared) {
      shared = std::make_shared<Shared>();
      reg.running[host] = shared;
      resolver = reg.resolver ? reg.resolver : &t_hostLookup::systemResolve;
    }
    if (done) {
      std::lock_guard<std::mutex> sharedLock(shared->mutex);
      // A finished look-up can still be in the registry for a moment. Its callbacks have already
      // run, so none is added; the requester sees the result through finished().
      if (!shared->done) {
        callback = std::make_shared<std::function<void()>>(std::move(done));
        shared->callbacks.push_back(callback);
      }
    }
  }
  if (!resolver) return;  // joined a look-up under way
  try {
    // Started outside the registry lock. Only the requester that created the entry has a resolver,
    // so a name gets one worker however many join.
    std::thread(work, shared, host, std::move(resolver)).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the name is taken as not found.
    {
      std::lock_guard<std::mutex> lock(reg.mutex);
      reg.running.erase(host);
    }
    publish(shared, {});
  }
}

t_hostLookup::~t_hostLookup() {
  if (!callback) return;
  std::lock_guard<std::mutex> lock(shared->mutex);
  auto& callbacks = shared->callbacks;
  // Callbacks are found by pointer, as std::function objects cannot be compared. After publish()
  // the list is empty and nothing is found.
  for (auto it = callbacks.begin(); it != callbacks.end(); ++it) {
    if (*it == callback) {
      callbacks.erase(it);
      break;
    }
  }
}

bool t_hostLookup::finished() const {
  std::lock_guard<std::mutex> lock(shared->mutex);
  return shared->done;
}

bool t_hostLookup::wait(int msecs) const {
  std::unique_lock<std::mutex> lock(shared->mutex);
  // The predicate covers a result published before the wait as well as spurious wake-ups; a
  // negative msecs counts as 0.
  return shared->changed.wait_for(lock, std::chrono::milliseconds(std::max(0, msecs)),
                                  [this] { return shared->done; });
}

QList<QHostAddress> t_hostLookup::addresses() const {
  std::lock_guard<std::mutex> lock(shared->mutex);
  return shared->addresses;
}

t_hostLookup::Resolver t_hostLookup::setResolver(Resolver resolver) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  // Workers already running keep the copy they were started with.
  std::swap(reg.resolver, resolver);
  return resolver;
}

bool viaProxy(const QNetworkProxy& proxy) {
  return (proxy.type() == QNetworkProxy::Socks5Proxy || proxy.type() == QNetworkProxy::HttpProxy) &&
         !proxy.hostName().isEmpty();
}

QString lookupName(const QString& host, const QNetworkProxy& proxy) {
  return viaProxy(proxy) ? proxy.hostName() : host;
}

void connectToAddress(QTcpSocket* socket, const QHostAddress& address, const QString& host,
                      quint16 port, const QNetworkProxy& proxy) {
  if (!viaProxy(proxy)) {
    socket->connectToHost(address, port);
    return;
  }
  // Reached at one of its addresses, the proxy needs no look-up here.
  QNetworkProxy at(proxy);
  // Only the name is replaced; port, type and credentials stay those of the copied proxy.
  at.setHostName(address.toString());
  socket->setProxy(at);
  socket->connectToHost(host, port);
}
