// Time and peak memory of a POP3 download from a local dovecot: 2,000
// messages of 2 KB and 1,000 of about 50 KB by the pop3-fetch driver (Get
// Mail's path), each against Python's poplib retrieving the same messages
// on one connection, three runs a side in turn, medians compared; then a
// leave-on-server run over 50,000 messages of which none is new (after a
// warm-up run); then reading a popstate.dat of 20,000 and of 100,000
// accounts' blocks. Goals: at or under poplib for both sizes, the
// nothing-new run under 1 s, popstate.dat read in time linear in its blocks.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nsDovecotServer.h"
#include "nsPop3UidlState.h"

namespace {

// A full path, because execv does not search PATH.
const char* kPython = "/usr/bin/python3";

struct Result {
  // Stays -1 for a child that was ended by a signal, so that it cannot pass for success.
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
  // Lines the child wrote to standard output; for pop3-fetch main takes them as the number of
  // messages fetched.
  size_t lines = 0;
};

// Runs a program to its end with its output in aOut, which is emptied first. The time is wall time
// from before the fork until the child is reaped, so program start-up counts for both sides.
// Standard error is left alone, so a child's complaints reach the terminal.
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
    // Reached only if execv failed. _exit leaves without flushing the stdio buffers copied from
    // the parent, which would print their contents twice; 127 is the shell's status for a command
    // that was not found.
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  // wait4 gives the usage of this one child, so an earlier, larger child cannot raise its peak.
  // Linux reports ru_maxrss in KiB.
  wait4(pid, &status, 0, &ru);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKiB = ru.ru_maxrss;
  std::ifstream in(aOut);
  std::string line;
  while (std::getline(in, line)) r.lines++;
  return r;
}

// Adds whole lines until aBytes is reached, so a message may run over by up to 91 bytes: a 78-byte
// line and the 14-byte From line can both follow a size one short of the limit. The letters shift
// with the index, so that neighbouring messages differ: index 3 starts its lines with d.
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

// Sorts its own copy. Three runs give the element at 1; an empty list gives 0, which the callers'
// ratio guards against dividing by.
double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  return aValues.empty() ? 0 : aValues[aValues.size() / 2];
}

// Seconds to read a popstate.dat of aBlocks accounts' blocks, two entries
// each, the account asked for last.
double ReadState(const std::string& aDir, int aBlocks) {
  // aBlocks must be at least 1. Block 7 is a line with pop7.example.org and user7, followed by the
  // entries uid-a-7 and uid-b-7.
  std::string text = kPop3StateHeader;
  for (int i = 0; i < aBlocks; i++) {
    std::string n = std::to_string(i);
    text += "*pop" + n + ".example.org user" + n + "\nk uid-a-" + n + " 1700000000\nk uid-b-" + n + " 1700000000\n";
  }
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is read. Opening it also empties what an earlier call left.
  std::ofstream(aDir + "/popstate.dat", std::ios::binary) << text;
  std::string last = std::to_string(aBlocks - 1);
  auto start = std::chrono::steady_clock::now();
  Pop3UidlHostList list = Pop3LoadUidlState("pop" + last + ".example.org", "user" + last, aDir);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The list must hold every account's block and not just the one asked for, so its size has to
  // equal aBlocks. The -1 returned on a mismatch cannot be confused with a time, and main tests
  // for it.
  if (list.size() != size_t(aBlocks) || list[0].table.size() != 2) {
    fprintf(stderr, "pop3_bench: popstate.dat of %d blocks read wrong (%zu)\n", aBlocks, list.size());
    return -1;
  }
  return seconds;
}

}  // namespace

int main() {
  if (!DovecotServer::Installed()) {
    fprintf(stderr, "pop3_bench: needs the Debian packages dovecot-core and dovecot-pop3d\n");
    return 1;
  }
  char tmpl[] = "/tmp/pop3-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // The same password stands here, in the server's accounts and in the Python script; the three
  // have to agree for the logins to work.
  std::ofstream(dir + "/pw") << "bench pass\n";
  // Two accounts, so that the two message sizes can be fetched separately.
  DovecotServer dc({{"bench", "bench pass"}, {"small", "bench pass"}}, DovecotServer::Options());
  if (!dc.Started()) {
    fprintf(stderr, "pop3_bench: dovecot did not start: %s\n", dc.Error().c_str());
    return 1;
  }
  const int kBig = 1000, kSmall = 2000, kMany = 50000, kRuns = 3;
  for (int i = 0; i < kBig; i++) dc.AddMessage("bench", Message(i, 50 * 1024));
  for (int i = 0; i < kSmall; i++) dc.AddMessage("small", Message(i, 2 * 1024));
  const std::string port = std::to_string(dc.Pop3Port());
  // Leaving the messages on the server is what lets later runs and poplib find the same mailbox.
  // The output file is shared, which works because Spawn counts its lines before it returns.
  auto fetch = [&](const std::string& aUser, const std::string& aProfile) {
    return Spawn({TW_POP3_FETCH, "--profile", dir + "/" + aProfile, "--host", "127.0.0.1", "--port", port, "--user",
                  aUser, "--password-file", dir + "/pw", "--leave-on-server"},
                 dir + "/out.txt");
  };
  std::string script = dir + "/retr.py";  // not poplib.py: it would shadow the module
  // Retrieves without deleting, so the mailbox stays as it was, and throws the text away: poplib's
  // side has no storing to do.
  std::ofstream(script) << "import poplib,sys\n"
                           "p = poplib.POP3('127.0.0.1', int(sys.argv[1]))\n"
                           "p.user(sys.argv[2]); p.pass_('bench pass')\n"
                           "n = p.stat()[0]\n"
                           "for i in range(1, n + 1): p.retr(i)\n"
                           "p.quit()\n";
  int status = 0;
  struct Size {
    const char* user;
    int count;
    const char* label;
  };
  for (const Size& size : {Size{"small", kSmall, "2 KB"}, Size{"bench", kBig, "50 KB"}}) {
    std::vector<double> driverTimes, pythonTimes;
    long driverPeak = 0, pythonPeak = 0;
    for (int run = 0; run < kRuns; run++) {
      std::error_code ec;
      // A profile left from the run before would already know these messages, and with them left
      // on the server nothing would count as new.
      std::filesystem::remove_all(dir + "/profile-" + size.user, ec);
      Result driver = fetch(size.user, std::string("profile-") + size.user);
      if (driver.status != 0 || driver.lines != size_t(size.count)) {
        fprintf(stderr, "pop3_bench: pop3-fetch failed (%d, %zu messages)\n", driver.status, driver.lines);
        // The benchmark carries on after a failure so the remaining figures are still printed; the
        // failure shows in the exit status.
        status = 1;
      }
      Result python = Spawn({kPython, script, port, size.user}, dir + "/py.txt");
      if (python.status != 0) {
        fprintf(stderr, "pop3_bench: poplib failed (%d)\n", python.status);
        status = 1;
      }
      driverTimes.push_back(driver.seconds);
      pythonTimes.push_back(python.seconds);
      // Memory is the highest of the runs, while the times below are medians.
      driverPeak = std::max(driverPeak, driver.peakKiB);
      pythonPeak = std::max(pythonPeak, python.peakKiB);
    }
    double d = Median(driverTimes), p = Median(pythonTimes);
    printf("pop3-fetch %d x %s: %.2f s (median of %d), peak %ld KiB\n", size.count, size.label, d, kRuns, driverPeak);
    printf("poplib     %d x %s: %.2f s (median of %d), peak %ld KiB\n", size.count, size.label, p, kRuns, pythonPeak);
    printf("ratio pop3-fetch / poplib, %s: %.2f (goal 1.0)\n", size.label, p > 0 ? d / p : 0);
  }

  // Adds 49,000 short messages to the 1,000 already there, going on from index kBig so that the
  // Message-IDs stay distinct.
  for (int i = kBig; i < kMany; i++) dc.AddMessage("bench", Message(i, 600));
  // This profile is a different one from profile-bench, so the first run has all 50,000 messages
  // to fetch. The second run uses it again and must report none, and only that run's time is
  // printed.
  Result warm = fetch("bench", "profile");
  Result none = fetch("bench", "profile");
  if (warm.status != 0 || none.status != 0 || none.lines != 0) {
    fprintf(stderr, "pop3_bench: leave-on-server runs failed (%d, %d, %zu new)\n", warm.status, none.status,
            none.lines);
    status = 1;
  }
  printf("pop3-fetch %d left on server, none new: %.2f s, peak %ld KiB (goal 1 s)\n", kMany, none.seconds,
         none.peakKiB);

  std::string stateDir = dir + "/state";
  std::filesystem::create_directories(stateDir);
  // Both calls write the same file, one after the other. Five times the blocks should take about
  // five times as long; a quadratic reader would come out near 25.
  double few = ReadState(stateDir, 20000), many = ReadState(stateDir, 100000);
  if (few < 0 || many < 0) status = 1;
  printf("popstate.dat of 20,000 blocks: %.3f s; of 100,000: %.3f s; ratio %.1f (goal: linear, about 5)\n", few, many,
         few > 0 ? many / few : 0);
  std::error_code ec;
  // With the error_code a file that cannot be removed does not throw and hide the status gathered
  // above.
  std::filesystem::remove_all(dir, ec);
  return status;
}
