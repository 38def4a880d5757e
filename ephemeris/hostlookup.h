// Name look-ups that nobody has to wait for. Each runs in a detached worker thread of its own
// and its requester may abandon it at any moment (a stop, the end of the process): a late result
// is dropped and nothing waits for the worker. Requests for a name whose look-up is still
// running share that look-up, so a resolver that never answers holds one worker per name, not
// one per connection attempt.
#ifndef VYK_EPHEMERIS_HOSTLOOKUP_H
#define VYK_EPHEMERIS_HOSTLOOKUP_H

#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <functional>
#include <memory>

class QTcpSocket;

// Longest a connection attempt waits for its name look-up, ms. The attempt's connect time-out
// counts from the look-up's end.
constexpr int kLookupTimeoutMs = 30000;

class t_hostLookup {
 public:
  // The addresses of a host name (empty: not found); called in a worker thread.
  using Resolver = std::function<QList<QHostAddress>(const QString& host)>;

  // Starts looking host up; an address literal is its own result at once. done, when given, is
  // called once, in the worker thread, when the result is in, unless the look-up has been
  // abandoned before; it must not wait for anything.
  explicit t_hostLookup(const QString& host, std::function<void()> done = {});
  // Abandons the look-up: once this returns, done is not running and is never called.
  ~t_hostLookup();
  t_hostLookup(const t_hostLookup&) = delete;
  t_hostLookup& operator=(const t_hostLookup&) = delete;

  bool finished() const;
  // Waits up to msecs for the result; returns finished().
  bool wait(int msecs) const;
  // The addresses found; empty before the result and for a name that is not found.
  QList<QHostAddress> addresses() const;

  // Test seam, process-wide: the resolver of look-ups started from now on (null: the system's
  // resolver). Returns the one it replaces.
  static Resolver setResolver(Resolver resolver);
  // The system's resolver, as Qt asks it: the name in its ASCII form, addresses of any family
  // (only of families this host has configured, where the resolver knows that flag). Blocks.
  static QList<QHostAddress> systemResolve(const QString& host);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared;
  std::shared_ptr<std::function<void()>> callback;  // registered with shared while not null
};

// Whether connections go through proxy, a SOCKS5 or HTTP proxy with a host name.
bool viaProxy(const QNetworkProxy& proxy);
// The name that a connection to host looks up: host itself, or the proxy's name when it goes
// through proxy (the proxy resolves host).
QString lookupName(const QString& host, const QNetworkProxy& proxy);
// Starts connecting socket to host at address, one of the addresses of lookupName(host,
// proxy): directly, or through proxy reached at that address, which resolves host itself.
void connectToAddress(QTcpSocket* socket, const QHostAddress& address, const QString& host,
                      quint16 port, const QNetworkProxy& proxy);

#endif  // VYK_EPHEMERIS_HOSTLOOKUP_H
