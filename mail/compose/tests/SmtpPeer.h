// The aiosmtpd peer of the sending tests (smtp_peer.py) as a child
// process: its port, its records of each connection and the messages it
// took.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace smtppeer {

namespace fs = std::filesystem;

inline const char* kPython = "/usr/bin/python3";

inline std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool HaveAiosmtpd() {
  std::string cmd = std::string(kPython) + " -c 'import aiosmtpd' 2>/dev/null";
  return system(cmd.c_str()) == 0;
}

// smtp_peer.py until destroyed (its standard input closes).
class Peer {
 public:
  explicit Peer(const std::vector<std::string>& aArgs, const std::string& aDir) : mDir(aDir) {
    fs::create_directories(aDir + "/data");
    int in[2], out[2];
    if (pipe(in) || pipe(out)) return;
    mPid = fork();
    if (mPid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int err = open((aDir + "/peer-stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      // The child has to drop its copy of the write end. If it kept one, its standard input would
      // never reach end of file and Stop would wait without end.
      close(in[1]);
      close(out[0]);
      std::vector<std::string> args = {kPython, TW_SMTP_PEER, "--records", aDir + "/records.jsonl", "--data-dir",
                                       aDir + "/data"};
      args.insert(args.end(), aArgs.begin(), aArgs.end());
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(kPython, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and buffered output that fork
      // copied from the test process. The parent then reads end of file and Port() is 0.
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    mStdin = in[1];
    std::string line;
    // The first line the peer prints is its port, read byte by byte with up to ten seconds for
    // each byte. If nothing arrives, atoi("") leaves the port 0.
    pollfd p = {out[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    mPort = uint16_t(atoi(line.c_str()));
  }
  ~Peer() { Stop(); }
  void Stop() {
    // The close comes before the wait because the peer runs until its input ends. Both members go
    // back to -1, so Records followed by the destructor closes and waits only once.
    if (mStdin >= 0) close(mStdin);
    mStdin = -1;
    if (mPid > 0) waitpid(mPid, nullptr, 0);
    mPid = -1;
  }
  uint16_t Port() const { return mPort; }
  // One JSON line per connection; read after Stop.
  std::string Records() {
    Stop();
    return ReadFile(mDir + "/records.jsonl");
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    // Directory order is unspecified, so the messages need not come in the order they were sent.
    for (auto& e : fs::directory_iterator(mDir + "/data")) out.push_back(ReadFile(e.path()));
    return out;
  }

 private:
  std::string mDir;
  pid_t mPid = -1;
  int mStdin = -1;
  uint16_t mPort = 0;
};

}  // namespace smtppeer
