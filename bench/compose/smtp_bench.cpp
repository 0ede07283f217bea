// Time and peak memory of sending a 25 MB message to 100 recipients over
// one connection to a local aiosmtpd (64 MB limit, data discarded): the
// smtp-send driver, then Python's smtplib with the same message. A 5 MB
// run of the driver shows whether its memory grows with the message.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"

namespace {

// The peer is a child process tied to main by two pipes: its first output line gives the port, and
// the write end of its input stays open until the measurements are over. Each message is written
// to disk before the client that sends it is spawned, so generating it stays out of the timings.
// The 25 MB file is used twice, by smtp-send and by smtplib, which makes the final ratio a
// comparison over the same bytes. A failed client run sets the exit status, but the remaining runs
// still happen.
const char* kPython = "/usr/bin/python3";

using Result = bench::ChildResult;

Result Spawn(const std::vector<std::string>& aArgv) { return bench::RunChild(aArgv); }

// aBytes covers the body only, not the headers. Whole lines are written until the count is
// reached, so the body can run over by up to 78 bytes.
void WriteMessage(const std::string& aPath, size_t aBytes) {
  std::ofstream out(aPath, std::ios::binary);
  out << "From: bench@example.org\r\nTo: list@example.org\r\nSubject: bench\r\n\r\n";
  std::string line;
  // 76 letters plus CRLF make 78 bytes, so a group of fifty lines with its one extra dot takes
  // 3901.
  for (int i = 0; i < 76; i++) line += char('a' + i % 26);
  line += "\r\n";
  size_t written = 0;
  for (int n = 0; written < aBytes; n++) {
    // Every 50th line starts with a dot, so stuffing is part of the work.
    if (n % 50 == 0) {
      out << '.';
      written++;
    }
    out << line;
    written += line.size();
  }
}

}  // namespace

int main() {
  if (system((std::string(kPython) + " -c 'import aiosmtpd' 2>/dev/null").c_str()) != 0) {
    fprintf(stderr, "smtp_bench: needs the Debian package python3-aiosmtpd\n");
    return 1;
  }
  char tmpl[] = "/tmp/smtp-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  int in[2], out[2];
  if (pipe(in) || pipe(out)) return 1;
  pid_t peer = fork();
  if (peer == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The child must drop its own copy of this write end, or its standard input would never reach
    // end of file when the parent closes in[1].
    close(in[1]);
    close(out[0]);
    std::string records = dir + "/records.jsonl";
    execl(kPython, kPython, TW_SMTP_PEER, "--records", records.c_str(), "--discard", "--size", "67108864",
          (char*)nullptr);
    // Reached only when execl fails. _exit leaves without flushing the stdio buffers copied from
    // the parent.
    _exit(127);
  }
  close(in[0]);
  // With the parent's copy closed, a peer that dies early ends the read loop at once instead of
  // after the timeout.
  close(out[1]);
  std::string port;
  char c;
  // The ten seconds apply to each byte waited for, not to the whole line.
  pollfd p = {out[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') port += c;
  if (port.empty()) {
    fprintf(stderr, "smtp_bench: the server did not start\n");
    return 1;
  }

  std::string to;
  std::vector<std::string> rcpts;
  for (int i = 0; i < 100; i++) {
    std::string r = "rcpt" + std::to_string(i) + "@example.net";
    rcpts.push_back(r);
    to += (i ? "," : "") + r;
  }
  int status = 0;
  double driverSeconds = 0;
  long peaks[2] = {0, 0};
  const size_t kSizes[2] = {5u << 20, 25u << 20};
  for (int k = 0; k < 2; k++) {
    std::string msg = dir + "/message-" + std::to_string(k) + ".eml";
    WriteMessage(msg, kSizes[k]);
    Result r = Spawn({TW_SMTP_SEND, "--profile", dir + "/profile", "--host", "127.0.0.1", "--port", port, "--from",
                      "bench@example.org", "--to", to, msg});
    if (r.status != 0) {
      fprintf(stderr, "smtp_bench: smtp-send failed (%d)\n", r.status);
      status = 1;
    }
    peaks[k] = r.peakKiB;
    if (k == 1) driverSeconds = r.seconds;
    printf("smtp-send %2zu MB to 100 recipients: %.2f s, %.1f MB/s, peak %ld KiB\n", kSizes[k] >> 20, r.seconds,
           (kSizes[k] / 1048576.0) / r.seconds, r.peakKiB);
  }
  std::string msg = dir + "/message-1.eml";
  std::string script =
      "import smtplib,sys\n"
      "data=open(sys.argv[2],'rb').read()\n"
      "s=smtplib.SMTP('127.0.0.1',int(sys.argv[1]))\n"
      "s.sendmail('bench@example.org',sys.argv[3].split(','),data)\n"
      "s.quit()\n";
  Result py = Spawn({kPython, "-c", script, port, msg, to});
  if (py.status != 0) {
    fprintf(stderr, "smtp_bench: smtplib failed (%d)\n", py.status);
    status = 1;
  }
  printf("smtplib   25 MB to 100 recipients: %.2f s, %.1f MB/s, peak %ld KiB\n", py.seconds, 25.0 / py.seconds,
         py.peakKiB);
  printf("ratio smtp-send / smtplib: %.2f (goal 1.2 or less)\n", driverSeconds / py.seconds);
  printf("smtp-send peak growth from 5 MB to 25 MB: %ld KiB (flat: far below 20 MB)\n", peaks[1] - peaks[0]);
  // End of file on the peer's input has to come before waitpid, which blocks until the peer has
  // exited.
  close(in[1]);
  waitpid(peer, nullptr, 0);
  std::string rm = "rm -rf " + dir;
  if (system(rm.c_str()) != 0) status = 1;
  return status;
}
