// Runs a built program as a child process for the tests of the stand-alone
// tools: any bytes as arguments, a chosen environment and descriptors, and
// a time bound after which the child is killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace twtools {

struct RunResult {
  int status = -1;      // exit status, or 128 + signal when killed by one
  bool timedOut = false;
  std::string out;      // standard output
  std::string err;      // standard error
  double seconds = 0;
};

struct RunOptions {
  // Variables to set (a value) or remove (nullopt) on top of the test's own.
  std::map<std::string, std::optional<std::string>> env;
  int stdinFd = -1;           // -1: /dev/null
  bool closeStdout = false;   // start with descriptor 1 closed
  int stderrFd = -1;          // -1: captured
  double timeoutSeconds = 30;
  std::string cwd;
  std::string program;        // the file to run when argv[0] is not its path
};

inline RunResult Run(const std::vector<std::string>& aArgv, const RunOptions& aOptions = {}) {
  RunResult result;
  std::vector<std::string> envStrings;
  {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
      const char* eq = strchr(*e, '=');
      if (eq) merged[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : aOptions.env) {
      if (v) {
        merged[k] = *v;
      } else {
        merged.erase(k);
      }
    }
    for (const auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : aArgv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int in = aOptions.stdinFd >= 0 ? aOptions.stdinFd : open("/dev/null", O_RDONLY);
    dup2(in, 0);
    if (aOptions.closeStdout) {
      close(1);
    } else {
      dup2(outPipe[1], 1);
    }
    dup2(aOptions.stderrFd >= 0 ? aOptions.stderrFd : errPipe[1], 2);
    if (!aOptions.cwd.empty() && chdir(aOptions.cwd.c_str()) != 0) _exit(126);
    execve(aOptions.program.empty() ? argv[0] : aOptions.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  auto deadline = start + std::chrono::duration<double>(aOptions.timeoutSeconds);
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int openCount = 2;
  while (openCount > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      break;
    }
    int n = poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (i == 0 ? result.out : result.err).append(buf, size_t(r));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openCount;
      }
    }
  }
  int st = 0;
  if (result.timedOut) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  } else {
    // The pipes may close before the child ends (it closed them itself).
    while (waitpid(pid, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        result.timedOut = true;
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        break;
      }
      struct timespec ts = {0, 2000000};
      nanosleep(&ts, nullptr);
    }
  }
  if (result.timedOut) waitpid(pid, &st, 0);
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return result;
}

// Whether the variable CI is "true": skips become failures there.
inline bool UnderCI() {
  const char* ci = getenv("CI");
  return ci && strcmp(ci, "true") == 0;
}

}  // namespace twtools

// Skips a test that needs a facility from a Debian package (the message
// names it), or fails it under CI, where every package of scripts/deps.txt
// is installed.
#define TW_SKIP_OR_FAIL(why)                  \
  do {                                        \
    if (::twtools::UnderCI()) FAIL() << why;  \
    GTEST_SKIP() << why;                      \
  } while (0)
#define TW_SKIP_OR_FAIL_WITHOUT(package, why) \
  TW_SKIP_OR_FAIL(why << " (Debian package " << package << ")")
