// Time and peak memory of moving a spool of 100,000 messages (about
// 500 MB): the mail-periphery driver (Get Mail of a movemail account: the
// Inbox written and its summary built in one pass) against mailutils'
// movemail into an mbox followed by mbox-summary rebuilding that mbox's
// summary (two passes). Goal: at most 1.0x, and the driver's peak memory
// flat in the spool's bytes (lines are read in bounded pieces; the summary
// grows with the messages, as every summary build does).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Result {
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
};

Result Spawn(const std::vector<std::string>& aArgv, const std::vector<std::string>& aEnv) {
  Result r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    for (const std::string& e : aEnv) putenv(const_cast<char*>(e.c_str()));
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
  return r;
}

// aCount messages of about 5 KB, in the form the system's delivery writes.
void WriteSpool(const std::string& aPath, int aCount, int aLines = 88) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  std::string body;
  for (int line = 0; line < aLines; ++line) body += "The quick brown fox jumps over the lazy dog, line " + std::to_string(line) + ".\n";
  for (int i = 0; i < aCount; ++i) {
    out << "From sender" << i % 97 << "@example.org Thu Jan  1 10:00:00 2026\n"
        << "Return-Path: <sender" << i % 97 << "@example.org>\n"
        << "From: Sender " << i % 97 << " <sender" << i % 97 << "@example.org>\n"
        << "To: user@example.org\n"
        << "Subject: message " << i << " of the spool\n"
        << "Date: Thu, 1 Jan 2026 10:" << (i / 60) % 60 << ":" << i % 60 << " +0000\n"
        << "Message-ID: <m" << i << "@example.org>\n"
        << "\n"
        << body << "\n";
  }
}

bool Copy(const std::string& aFrom, const std::string& aTo) {
  std::error_code ec;
  std::filesystem::copy_file(aFrom, aTo, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

Result Driver(const std::string& aDir, const std::string& aSpool, const std::string& aTag) {
  std::string profile = aDir + "/profile-" + aTag;
  std::filesystem::remove_all(profile);
  return Spawn({TW_MAIL_PERIPHERY, "--profile", profile, "movemail"}, {"MAIL=" + aSpool});
}

}  // namespace

int main() {
  if (access("/usr/bin/movemail", X_OK) != 0) {
    fprintf(stderr, "periphery_bench: needs mailutils' /usr/bin/movemail\n");
    return getenv("CI") ? 1 : 0;
  }
  char tmpl[] = "/tmp/tw-periphery-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  const int kBig = 100000, kSmall = 10000;
  std::string master = dir + "/master", small = dir + "/small";
  WriteSpool(master, kBig);
  WriteSpool(small, kSmall);
  // As many messages as the small spool, ten times the bytes.
  std::string large = dir + "/large";
  WriteSpool(large, kSmall, 700);
  struct stat st {};
  stat(master.c_str(), &st);

  std::string spool = dir + "/spool";
  Copy(small, spool);
  Result driverSmall = Driver(dir, spool, "small");
  Copy(large, spool);
  Result driverLarge = Driver(dir, spool, "large");
  Copy(master, spool);
  Result driver = Driver(dir, spool, "big");
  std::string peerSpool = dir + "/peer-spool", peerBox = dir + "/peer.mbox";
  Copy(master, peerSpool);
  unlink(peerBox.c_str());
  Result move = Spawn({"/usr/bin/movemail", peerSpool, peerBox}, {});
  Result summary = Spawn({TW_MBOX_SUMMARY, peerBox}, {});
  std::filesystem::remove_all(dir);

  if (driver.status || driverSmall.status || driverLarge.status || move.status || summary.status) {
    fprintf(stderr, "periphery_bench: a run failed (driver %d, %d; movemail %d; mbox-summary %d)\n", driver.status,
            driverSmall.status, move.status, summary.status);
    return 1;
  }
  double peer = move.seconds + summary.seconds;
  double ratio = driver.seconds / peer;
  printf("spool of %d messages, %.0f MB\n", kBig, double(st.st_size) / 1e6);
  printf("mail-periphery movemail: %.2f s, peak %ld KiB (%d messages: peak %ld KiB)\n", driver.seconds,
         driver.peakKiB, kSmall, driverSmall.peakKiB);
  printf("movemail + mbox-summary: %.2f s + %.2f s = %.2f s (mbox-summary's peak %ld KiB)\n", move.seconds,
         summary.seconds, peer, summary.peakKiB);
  printf("ratio %.2fx (goal at most 1.0x): %s\n", ratio, ratio <= 1.0 ? "met" : "missed");
  printf("memory: %.2fx the small run's peak for ten times the messages (the summary's rows; mbox-summary's own\n"
         "build of them peaks alike); %.2fx for ten times the bytes in as many messages (%ld KiB)\n",
         double(driver.peakKiB) / double(driverSmall.peakKiB), double(driverLarge.peakKiB) / double(driverSmall.peakKiB),
         driverLarge.peakKiB);
  return 0;
}
