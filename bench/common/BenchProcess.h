// Running a program under a benchmark: its time, exit status and peak
// resident memory (its own, from wait4).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct RunResult {
  int status = -1;  // the exit status, -1 when killed
  double seconds = 0;
  long peakKiB = 0;
};

// Runs aArgv (the program by path, or by name through PATH) with standard
// input and error on /dev/null, standard output into aOut (or /dev/null)
// and aEnv set on top of this process's environment.
inline RunResult RunProgram(const std::vector<std::string>& aArgv,
                            const std::vector<std::pair<std::string, std::string>>& aEnv = {},
                            const std::string& aOut = "", bool aKeepStderr = true) {
  RunResult r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    int out = aOut.empty() ? null : open(aOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(out, 1);
    if (!aKeepStderr) dup2(null, 2);
    for (const auto& [name, value] : aEnv) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : aArgv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKiB = ru.ru_maxrss;
  return r;
}

}  // namespace bench
