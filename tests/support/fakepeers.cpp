/*
 * Runs fake network peers for tests over loopback TCP, using blocking sockets whose ports the
 * kernel picks. A server's poll thread accepts connections and appends what arrives to one entry
 * per connection, while the test thread reads those entries, sends bytes or drops clients. One
 * mutex guards the entries and a derived class's answers, and the thread gives it up while it sits
 * in poll. Entries are never removed, so a connection's index stays valid for the server's life.
 * The client side runs in the calling thread without a lock.
 */
#include "fakepeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vyktest {

namespace {

// Longest time one poll blocks, in ms. Nothing wakes the poll thread early for a stop, a resume or
// a new connection to watch, so this also bounds how late it notices them.
constexpr int kPollMs = 10;

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

int boundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed peer
// into a false result; without it SIGPIPE would end the test process.
bool sendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int unusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  int port = boundPort(fd);
  ::close(fd);
  return port;
}

RefusedPort::RefusedPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    port_ = boundPort(fd_);
  }
}

RefusedPort::~RefusedPort() {
  if (fd_ >= 0) ::close(fd_);
}

bool waitUntil(const std::function<bool()>& cond, int msecs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs);
  while (!cond()) {
    // Tests once more at the deadline, so a condition that came true during the last sleep still
    // counts.
    if (std::chrono::steady_clock::now() >= end) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int listeningPort(const std::string& logText) {
  static const std::string kLine = "Clocks & orbits port: listening on port ";
  const size_t at = logText.find(kLine);
  if (at == std::string::npos) return 0;
  const size_t first = at + kLine.size();
  size_t end = first;
  while (end < logText.size() && std::isdigit(static_cast<unsigned char>(logText[end]))) ++end;
  // The number must run to the end of its line or of the text: "port 2101\n" gives 2101, "port
  // 2101x" gives 0.
  if (end == first || (end < logText.size() && logText[end] != '\n')) return 0;
  return std::atoi(logText.substr(first, end - first).c_str());
}

int waitForListeningPort(const std::string& logFile, int msecs) {
  int port = 0;
  waitUntil(
      [&] {
        std::ifstream in(logFile, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Without this cut, "port 21" of a half-written "port 2101" would pass as port 21. With no
        // line feed at all, npos + 1 wraps to 0 and the text becomes empty.
        text.resize(text.rfind('\n') + 1);  // whole lines only: the last may be half written
        port = listeningPort(text);
        return port != 0;
      },
      msecs);
  return port;
}

FakeServer::FakeServer() {
  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr = loopback(0);
  bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  listen(listenFd_, 16);
  port_ = boundPort(listenFd_);
  // Started last, because loop() uses the listening socket at once.
  thread_ = std::thread([this] { loop(); });
}

FakeServer::~FakeServer() {
  // The thread must be joined before the descriptors it polls are closed. Derived destructors have
  // already stopped it, since onData() uses their members; this second call then does nothing.
  stopThread();
  for (Conn& c : conns_)
    if (c.fd >= 0) ::close(c.fd);
  if (listenFd_ >= 0) ::close(listenFd_);
}

void FakeServer::stopThread() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void FakeServer::loop() {
  while (!stop_) {
    std::vector<pollfd> fds;
    std::vector<int> index;
    fds.push_back({listenFd_, POLLIN, 0});
    // index runs parallel to fds and maps each slot to its entry in conns_; -1 marks the listening
    // socket.
    index.push_back(-1);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A pause leaves out only the connections, so new ones are still accepted.
      for (size_t i = 0; i < conns_.size() && !paused_; ++i) {
        if (conns_[i].fd >= 0 && !conns_[i].peerClosed) {
          fds.push_back({conns_[i].fd, POLLIN, 0});
          index.push_back(static_cast<int>(i));
        }
      }
    }
    if (poll(fds.data(), fds.size(), kPollMs) <= 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t k = 0; k < fds.size(); ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (index[k] < 0) {
        int fd = accept(listenFd_, nullptr, nullptr);
        if (fd >= 0) {
          Conn c;
          c.fd = fd;
          conns_.push_back(c);
        }
        continue;
      }
      Conn& c = conns_[static_cast<size_t>(index[k])];
      // dropClients() may have run while poll was waiting without the lock.
      if (c.fd != fds[k].fd) continue;  // dropped meanwhile
      char buf[4096];
      ssize_t n = recv(c.fd, buf, sizeof(buf), 0);
      if (n <= 0) {
        // The descriptor stays open but leaves the poll set; otherwise poll would report the
        // closed connection again every round.
        c.peerClosed = true;
        c.peerReset = n < 0 && errno == ECONNRESET;
      } else {
        c.data.append(buf, static_cast<size_t>(n));
        onData(index[k], c.fd);
      }
    }
    changed_.notify_all();
  }
}

int FakeServer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(conns_.size());
}

bool FakeServer::waitForConnections(int n, int msecs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(msecs),
                           [&] { return static_cast<int>(conns_.size()) >= n; });
}

std::string FakeServer::received(int i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (i >= 0) return i < static_cast<int>(conns_.size()) ? conns_[i].data : std::string();
  std::string all;
  for (const Conn& c : conns_) all += c.data;
  return all;
}

bool FakeServer::waitForReceived(size_t nBytes, int msecs, int i) const {
  // received() takes the lock itself and the mutex is not recursive, so it must not be held here.
  return waitUntil([&] { return received(i).size() >= nBytes; }, msecs);
}

bool FakeServer::send(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (conns_.empty() || conns_.back().fd < 0) return false;
  return sendAll(conns_.back().fd, bytes);
}

void FakeServer::dropClients() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Conn& c : conns_) {
    if (c.fd >= 0) {
      shutdown(c.fd, SHUT_RDWR);
      ::close(c.fd);
      // The entry stays, with its data still readable; -1 keeps it from being polled, sent to or
      // closed again.
      c.fd = -1;
    }
  }
}

bool FakeServer::newestClosedByPeer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !conns_.empty() && conns_.back().peerClosed;
}

bool FakeServer::closedByPeer(int i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return i >= 0 && i < static_cast<int>(conns_.size()) && conns_[i].peerClosed;
}

bool FakeServer::resetByPeer(int i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return i >= 0 && i < static_cast<int>(conns_.size()) && conns_[i].peerReset;
}

void FakeServer::setReceiveBuffer(int bytes) {
  // Accepted sockets take the listening socket's buffer size.
  setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
}

void FakeServer::pauseReading(bool paused) {
  paused_ = paused;
}

void FakeCaster::setAnswer(const std::string& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = answer;
}

// Runs under the caller's lock, so it must not call received() or payload(). A login may arrive in
// pieces, hence the search through all data so far and the flag that limits the answer to one.
void FakeCaster::onData(int i, int fd) {
  if (static_cast<int>(answered_.size()) <= i) answered_.resize(static_cast<size_t>(i) + 1);
  if (answered_[static_cast<size_t>(i)] || answer_.empty()) return;
  if (conns_[static_cast<size_t>(i)].data.find("\r\n\r\n") == std::string::npos) return;
  answered_[static_cast<size_t>(i)] = true;
  sendAll(fd, answer_);
}

void FakeCaster::answerWaiting(const std::string& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Connections that have sent nothing yet have no flag until this adds one.
  answered_.resize(conns_.size());
  for (size_t i = 0; i < conns_.size(); ++i) {
    if (answered_[i] || conns_[i].fd < 0) continue;
    if (conns_[i].data.find("\r\n\r\n") == std::string::npos) continue;
    answered_[i] = true;
    sendAll(conns_[i].fd, answer);
  }
}

std::string FakeCaster::payload(int i) const {
  std::string all = received(i);
  size_t end = all.find("\r\n\r\n");
  // Skips the four bytes of the empty line: "SOURCE x\r\n\r\nabc" gives "abc".
  return end == std::string::npos ? std::string() : all.substr(end + 4);
}

bool FakeCaster::waitForPayload(int i, size_t nBytes, int msecs) const {
  return waitUntil([&] { return payload(i).size() >= nBytes; }, msecs);
}

FakeOrbitClient::~FakeOrbitClient() {
  close();
}

bool FakeOrbitClient::connectTo(int port, int msecs) {
  close();
  return waitUntil(
      [&] {
        // Each attempt needs a new socket, as POSIX leaves a socket's state unspecified after a
        // failed connect.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = loopback(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
          fd_ = fd;
          return true;
        }
        ::close(fd);
        return false;
      },
      msecs);
}

bool FakeOrbitClient::send(const std::string& bytes) {
  return fd_ >= 0 && sendAll(fd_, bytes);
}

bool FakeOrbitClient::waitUntilDelivered(int msecs) const {
  if (fd_ < 0) return false;
  return waitUntil(
      [&] {
        int queued = 0;  // bytes not sent yet or not acknowledged yet
        return ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued == 0;
      },
      msecs);
}

bool FakeOrbitClient::waitForClose(int msecs) {
  if (fd_ < 0) return false;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    char buf[256];
    ssize_t n = recv(fd_, buf, sizeof(buf), 0);
    // Both an orderly end (0) and an error such as a reset (-1) count as closed. fd_ stays set, so
    // connected() remains true until close().
    if (n <= 0) return true;
  }
  return false;
}

void FakeOrbitClient::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace vyktest
