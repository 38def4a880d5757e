// Scriptable stand-ins for the server's peers on 127.0.0.1 ephemeral ports: an ephemeris server
// that sends what the test gives it, an orbit engine client that sends lines, and an NTRIP
// caster that accepts "SOURCE" logins and records every byte. Plain POSIX sockets and threads,
// independent of any Qt event loop.
#ifndef VYK_TESTS_SUPPORT_FAKEPEERS_H
#define VYK_TESTS_SUPPORT_FAKEPEERS_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vyktest {

// A local port on which nothing listens (connections are refused).
// Racy: the port is free again when this returns; use RefusedPort.
int unusedPort();

// A 127.0.0.1 port that refuses connections for this object's life: the socket is bound and
// never listens, so no other process can take the port meanwhile.
class RefusedPort {
 public:
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Limit of a wait for a condition (ms). A wait ends as soon as its condition holds: the limit
// only bounds a failing test and is far above what a machine twice oversubscribed needs.
constexpr int kWaitMs = 30000;
// Bound on what must be prompt (ms), such as a stop: well above what it takes on a loaded
// machine, well below the 30 s network time-outs that it must not wait for.
constexpr int kPromptMs = 5000;

// Waits until cond() holds or msecs pass; returns cond().
bool waitUntil(const std::function<bool()>& cond, int msecs);

// The port of the server's log line "Clocks & orbits port: listening on port N" in a log text,
// 0 while the line is absent. With clkPort 0 the server listens on a port the system picks.
int listeningPort(const std::string& logText);
// Waits up to msecs for that line in a log file; its port, or 0.
int waitForListeningPort(const std::string& logFile, int msecs);

// Listening socket with a poll thread; base of the fake servers.
class FakeServer {
 public:
  FakeServer();
  virtual ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return port_; }
  // Number of connections accepted so far.
  int connections() const;
  bool waitForConnections(int n, int msecs) const;
  // Bytes received on connection i (0-based), or on all connections in order for i < 0.
  std::string received(int i = -1) const;
  bool waitForReceived(size_t nBytes, int msecs, int i = -1) const;
  // Sends bytes to the newest connection; false when there is none or it has gone.
  bool send(const std::string& bytes);
  // Closes every open connection (the listening socket stays).
  void dropClients();
  // Whether the newest connection has been closed by the peer.
  bool newestClosedByPeer() const;
  // Whether the peer ended connection i, and whether it did so with a reset (the bytes it
  // still had for this side discarded) rather than an orderly close.
  bool closedByPeer(int i) const;
  bool resetByPeer(int i) const;
  // Kernel receive buffer of connections accepted from now on, bytes (the kernel doubles it):
  // a small one fills at once when reading pauses.
  void setReceiveBuffer(int bytes);
  // Stops (true) or resumes reading from the connections: unread bytes pile up in the kernel's
  // buffers until the peer's writes no longer go through.
  void pauseReading(bool paused);

 protected:
  // Called in the poll thread, with the lock held, after bytes arrived on connection i.
  virtual void onData(int i, int fd) {
    (void)i;
    (void)fd;
  }
  void stopThread();

  struct Conn {
    int fd = -1;
    std::string data;
    bool peerClosed = false;
    bool peerReset = false;
  };
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Conn> conns_;

 private:
  void loop();
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::thread thread_;
};

// Ephemeris server: accepts clients and sends them what the test passes to send().
class FakeEphServer : public FakeServer {
 public:
  ~FakeEphServer() override { stopThread(); }
};

// NTRIP caster: answers a login (the bytes up to the first empty line) with `answer`, or never
// when `answer` is empty, and records all bytes received.
class FakeCaster : public FakeServer {
 public:
  explicit FakeCaster(std::string answer = "ICY 200 OK\r\n") : answer_(std::move(answer)) {}
  ~FakeCaster() override { stopThread(); }
  void setAnswer(const std::string& answer);
  // Sends answer to every connection whose login has arrived and is still unanswered.
  void answerWaiting(const std::string& answer);
  // Bytes received on connection i after its login request.
  std::string payload(int i) const;
  bool waitForPayload(int i, size_t nBytes, int msecs) const;

 protected:
  void onData(int i, int fd) override;

 private:
  std::string answer_;
  std::vector<bool> answered_;
};

// Orbit engine client: connects to a local port and sends lines.
class FakeOrbitClient {
 public:
  FakeOrbitClient() = default;
  ~FakeOrbitClient();
  FakeOrbitClient(const FakeOrbitClient&) = delete;
  FakeOrbitClient& operator=(const FakeOrbitClient&) = delete;

  // Connects to 127.0.0.1:port, retrying until msecs pass.
  bool connectTo(int port, int msecs = kWaitMs);
  bool send(const std::string& bytes);
  // Waits until every byte sent has reached the peer's host (the peer acknowledged it), also
  // while the peer program reads nothing; false after msecs.
  bool waitUntilDelivered(int msecs) const;
  // Waits until the server has closed the connection (reading and discarding data).
  bool waitForClose(int msecs);
  void close();
  bool connected() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace vyktest

#endif  // VYK_TESTS_SUPPORT_FAKEPEERS_H
