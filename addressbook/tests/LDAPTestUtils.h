// Running the test drivers as child processes, for the LDAP tests.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nsSlapdServer.h"

struct RunResult {
  int status = -1;
  std::string out, err;
};

inline std::string ReadAll(const std::string& aPath) {
  std::ifstream in(aPath);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// aProgram with aArgs; standard output and error go through files in aDir.
// A file-size limit other than 0 applies to the program alone, as a full
// disk would: a write past it fails (SIGXFSZ ignored).
inline RunResult RunProgram(const std::string& aProgram, const std::vector<std::string>& aArgs,
                            const std::string& aDir, rlim_t aFileSizeLimit = 0) {
  std::string out = aDir + "/out.txt", err = aDir + "/err.txt";
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
    if (aFileSizeLimit) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = aFileSizeLimit;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(aProgram.c_str()));
    for (const auto& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(aProgram.c_str(), argv.data());
    _exit(127);
  }
  RunResult r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

// Whether the suite's slapd runs; a missing slapd fails the test when
// CI=true, a slapd that did not start always does.
inline bool SlapdReady(const SlapdServer* aSlapd) {
  if (!SlapdServer::Installed()) {
    if (getenv("CI") && std::string(getenv("CI")) == "true") ADD_FAILURE() << "slapd is missing";
    return false;
  }
  EXPECT_TRUE(aSlapd && aSlapd->Started()) << (aSlapd ? aSlapd->Error() : "");
  return aSlapd && aSlapd->Started();
}
