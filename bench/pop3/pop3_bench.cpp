// Time and peak memory of a POP3 download from a local dovecot: 1,000
// messages of about 50 KB by the pop3-fetch driver (Get Mail's path), then
// Python's poplib retrieving the same messages on one connection; then a
// leave-on-server run over 50,000 messages of which none is new (after a
// warm-up run). Goals: within 1.2x of poplib, the nothing-new run under 1 s.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nsDovecotServer.h"

namespace {

const char* kPython = "/usr/bin/python3";

struct Result {
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
  size_t lines = 0;
};

Result Spawn(const std::vector<std::string>& aArgv, const std::string& aOut) {
  Result r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    int out = open(aOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(out < 0 ? null : out, 1);
    std::vector<char*> argv;
    for (const std::string& a : aArgv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKiB = ru.ru_maxrss;
  std::ifstream in(aOut);
  std::string line;
  while (std::getline(in, line)) r.lines++;
  return r;
}

std::string Message(int aIndex, size_t aBytes) {
  std::string m = "From: bench@example.org\r\nTo: pop@example.org\r\nSubject: bench " + std::to_string(aIndex) +
                  "\r\nMessage-ID: <bench" + std::to_string(aIndex) + "@example.org>\r\n\r\n";
  std::string line;
  for (int i = 0; i < 76; i++) line += char('a' + (i + aIndex) % 26);
  line += "\r\n";
  for (int n = 0; m.size() < aBytes; n++) {
    if (n % 40 == 0) m += "From here on\r\n";  // mbox escaping is part of the work
    m += line;
  }
  return m;
}

}  // namespace

int main() {
  if (!DovecotServer::Installed()) {
    fprintf(stderr, "pop3_bench: needs the Debian packages dovecot-core and dovecot-pop3d\n");
    return 1;
  }
  char tmpl[] = "/tmp/pop3-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/pw") << "bench pass\n";
  DovecotServer dc({{"bench", "bench pass"}}, DovecotServer::Options());
  if (!dc.Started()) {
    fprintf(stderr, "pop3_bench: dovecot did not start: %s\n", dc.Error().c_str());
    return 1;
  }
  const int kBig = 1000, kMany = 50000;
  for (int i = 0; i < kBig; i++) dc.AddMessage("bench", Message(i, 50 * 1024));
  const std::string port = std::to_string(dc.Pop3Port());
  auto fetch = [&](const std::string& aProfile) {
    return Spawn({TW_POP3_FETCH, "--profile", dir + "/" + aProfile, "--host", "127.0.0.1", "--port", port, "--user",
                  "bench", "--password-file", dir + "/pw", "--leave-on-server"},
                 dir + "/out.txt");
  };
  int status = 0;
  Result driver = fetch("profile");
  if (driver.status != 0 || driver.lines != size_t(kBig)) {
    fprintf(stderr, "pop3_bench: pop3-fetch failed (%d, %zu messages)\n", driver.status, driver.lines);
    status = 1;
  }
  std::string script = dir + "/retr.py";  // not poplib.py: it would shadow the module
  std::ofstream(script) << "import poplib,sys\n"
                           "p = poplib.POP3('127.0.0.1', int(sys.argv[1]))\n"
                           "p.user('bench'); p.pass_('bench pass')\n"
                           "n = p.stat()[0]\n"
                           "for i in range(1, n + 1): p.retr(i)\n"
                           "p.quit()\n";
  Result python = Spawn({kPython, script, port}, dir + "/py.txt");
  if (python.status != 0) {
    fprintf(stderr, "pop3_bench: poplib failed (%d)\n", python.status);
    status = 1;
  }
  printf("pop3-fetch %d x 50 KB: %.2f s, peak %ld KiB\n", kBig, driver.seconds, driver.peakKiB);
  printf("poplib     %d x 50 KB: %.2f s, peak %ld KiB\n", kBig, python.seconds, python.peakKiB);
  double ratio = python.seconds > 0 ? driver.seconds / python.seconds : 0;
  printf("ratio pop3-fetch / poplib: %.2f (goal 1.2)\n", ratio);

  for (int i = kBig; i < kMany; i++) dc.AddMessage("bench", Message(i, 600));
  Result warm = fetch("profile");
  Result none = fetch("profile");
  if (warm.status != 0 || none.status != 0 || none.lines != 0) {
    fprintf(stderr, "pop3_bench: leave-on-server runs failed (%d, %d, %zu new)\n", warm.status, none.status,
            none.lines);
    status = 1;
  }
  printf("pop3-fetch %d left on server, none new: %.2f s, peak %ld KiB (goal 1 s)\n", kMany, none.seconds,
         none.peakKiB);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
