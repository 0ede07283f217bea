// The benchmarks' child processes: a program run to its end with its time
// and peak memory, and a local server that prints its port on its first
// line and serves until its standard input closes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchUtil.h"

namespace bench {

struct ChildResult {
  int status = -1;  // exit status, -1 when killed
  double seconds = 0;
  long peakKiB = 0;
  double cpuSeconds = 0;  // user and system time of the child
};

// aArgv[0] is a path, or a name looked up in PATH. Standard input is
// /dev/null, standard output too unless aOut names a file for it; aTmp,
// when given, is its TMPDIR.
inline ChildResult RunChild(const std::vector<std::string>& aArgv, const std::string& aTmp = std::string(),
                            const std::string& aOut = std::string()) {
  ChildResult r;
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    int out = aOut.empty() ? null : open(aOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(out < 0 ? null : out, 1);
    if (!aTmp.empty()) setenv("TMPDIR", aTmp.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : aArgv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.seconds = Since(start);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKiB = ru.ru_maxrss;
  r.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return r;
}

// A server child; Port() is empty when it did not start within 10 s.
class PortServer {
 public:
  explicit PortServer(const std::vector<std::string>& aArgv) {
    int in[2], out[2];
    if (pipe(in) || pipe(out)) return;
    mPid = fork();
    if (mPid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv;
      for (const std::string& a : aArgv) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    mStdin = in[1];
    char c;
    pollfd p = {out[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') mPort += c;
    close(out[0]);
  }
  ~PortServer() { Stop(); }
  PortServer(const PortServer&) = delete;
  PortServer& operator=(const PortServer&) = delete;
  const std::string& Port() const { return mPort; }
  void Stop() {
    if (mStdin >= 0) close(mStdin);
    mStdin = -1;
    if (mPid > 0) waitpid(mPid, nullptr, 0);
    mPid = -1;
  }

 private:
  pid_t mPid = -1;
  int mStdin = -1;
  std::string mPort;
};

}  // namespace bench
