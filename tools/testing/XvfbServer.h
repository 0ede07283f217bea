// One Xvfb for a whole test program, started on first use on a display
// number it picks itself and stopped when the tests end: for the tests of
// the stand-alone programs that open windows.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace twtools {

class XvfbServer : public ::testing::Environment {
 public:
  static XvfbServer* Get() {
    static XvfbServer* sServer =
        static_cast<XvfbServer*>(::testing::AddGlobalTestEnvironment(new XvfbServer()));
    return sServer;
  }
  // The display name, or "" when no server could be started.
  const std::string& Display() {
    if (!mTried) Start();
    return mDisplay;
  }
  void TearDown() override {
    if (mPid > 0) {
      kill(mPid, SIGTERM);
      waitpid(mPid, nullptr, 0);
      mPid = -1;
    }
  }

 private:
  void Start() {
    mTried = true;
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    mPid = fork();
    if (mPid == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (!number.empty()) mDisplay = ":" + number;
  }

  bool mTried = false;
  pid_t mPid = -1;
  std::string mDisplay;
};

}  // namespace twtools
