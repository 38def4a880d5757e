// Shared by the end-to-end test and the latency benchmark: real navigation records for the
// ephemeris server and the `vyk -nw` process itself.
#ifndef VYK_TESTS_E2E_VYKRUN_H
#define VYK_TESTS_E2E_VYKRUN_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ephemeris/ephemeris.h"

// Picks broadcast records out of a navigation file and runs the program that will use them as a
// child process. loadNav keeps each chosen record both as a line list, which makeEph parses into
// an ephemeris object, and as one text block for sending, and renamed changes the satellite in
// both. VykProcess owns at most one child through pid_: start sets it, stop ends and reaps the
// child, and the destructor calls stop.
extern char** environ;

namespace vyktest {

// ---- navigation records ----
struct NavRecord {
  QString prn;
  QStringList lines;
  std::string text;  // lines with line feeds, as sent
};

// One record per G and R satellite: the one whose epoch is closest to `target`.
inline std::vector<NavRecord> loadNav(const std::string& file, const QDateTime& target) {
  std::ifstream in(file);
  std::vector<std::string> all;
  std::string line;
  bool body = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (body) all.push_back(line);
    if (line.find("END OF HEADER") != std::string::npos) body = true;
  }
  std::map<QString, std::pair<qint64, NavRecord>> best;
  // A record runs from a line at i up to the next line that is empty or does not begin with a
  // space, so j is both its end and the next start. Records of other systems are stepped over
  // whole.
  for (size_t i = 0; i < all.size();) {
    size_t j = i + 1;
    while (j < all.size() && !all[j].empty() && all[j][0] == ' ') ++j;
    const char sys = all[i].empty() ? ' ' : all[i][0];
    if (sys == 'G' || sys == 'R') {
      int y, mo, d, h, mi, s;
      if (std::sscanf(all[i].c_str() + 3, "%d %d %d %d %d %d", &y, &mo, &d, &h, &mi, &s) == 6) {
        const QDateTime epoch(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
        NavRecord rec;
        rec.prn = QString::fromStdString(all[i].substr(0, 3));
        for (size_t k = i; k < j; ++k) {
          rec.lines << QString::fromStdString(all[k]);
          rec.text += all[k] + "\n";
        }
        const qint64 dist = std::llabs(epoch.secsTo(target));
        auto it = best.find(rec.prn);
        // The strict comparison keeps the earlier record on a tie: for a target of 01:00, epochs
        // 00:00 and 02:00 are both 3600 s away and the first stays.
        if (it == best.end() || dist < it->second.first) best[rec.prn] = {dist, rec};
      }
    }
    i = j;
  }
  std::vector<NavRecord> out;
  for (auto& kv : best) out.push_back(kv.second.second);  // sorted: G01..G32, R01..R24
  return out;
}

inline NavRecord renamed(const NavRecord& r, const QString& prn) {
  NavRecord c = r;
  c.prn = prn;
  // Both copies of the satellite name must change together, and prn must have three characters or
  // the columns after it shift.
  c.lines[0].replace(0, 3, prn);
  c.text.replace(0, 3, prn.toStdString());
  return c;
}

inline std::unique_ptr<t_eph> makeEph(const NavRecord& r) {
  std::unique_ptr<t_eph> e;
  if (r.prn.startsWith('R')) {
    e.reset(new t_ephGlo());
  } else {
    e.reset(new t_ephGPS());
  }
  e->read(r.lines);
  return e;
}

// The `vyk -nw --conf <file>` process, standard error to a file.
class VykProcess {
 public:
  VykProcess() = default;
  ~VykProcess() { stop(); }
  VykProcess(const VykProcess&) = delete;
  VykProcess& operator=(const VykProcess&) = delete;

  bool start(const std::string& exe, const std::string& conf, const std::string& errFile) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("-nw"),
                               const_cast<char*>("--conf"), const_cast<char*>(conf.c_str()),
                               nullptr};
    // The path is used as given, without a PATH search. Success means only that the child was
    // created, not that it is ready.
    const int rc = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }

  // SIGTERM (files are closed), SIGKILL after msecs; true when it ended on SIGTERM.
  bool stop(int msecs = 10000) {
    // Without this guard, kill with pid -1 would signal every process the user may signal.
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs);
    // waitpid comes before the clock check, so a child that has already exited counts as ended
    // even when msecs is 0.
    while (!(ended = waitpid(pid_, &status, WNOHANG) == pid_) &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      // SIGKILL cannot be ignored, so this blocking wait reaps the child and leaves no zombie.
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return ended;
  }

  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  // User plus system CPU seconds of the process so far.
  double cpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself contain spaces or parentheses, so counting starts
    // after the last one, at field 3.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stoull(f);
      if (i == 15) stime = std::stoull(f);
    }
    // The fields are in clock ticks: at 100 ticks per second, 200 user plus 50 system ticks give
    // 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace vyktest

#endif  // VYK_TESTS_E2E_VYKRUN_H
