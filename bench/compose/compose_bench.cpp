// A reply quoting a large plain-text original, sent to a local aiosmtpd
// (data discarded): the compose driver's path (summary, quote through the
// MIME converter, editor, plain-text output, sender, SMTP), against
// Python's email package parsing the same original, building the same
// reply (headers, attribution, "> " quote) and sending it with smtplib.
// 1 MB, then 10 MB. Prints the times, their ratio and the peak memory over
// the idle driver (a new message saved as a draft).
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// Times a reply to a generated message of 1 MiB and then 10 MiB, once through the compose driver
// and once through a Python script, both sending to one local SMTP server. The server child comes
// first, because the port it prints goes into each driver profile and into the script's arguments.
// An idle driver run then gives the memory baseline that is subtracted from the later peaks.
// Failed runs are recorded and the benchmark goes on; closing the server's standard input ends it
// before the directory is removed.
const char* kPython = "/usr/bin/python3";

using Result = bench::ChildResult;

// Every program runs in UTC (set once for the benchmark and its children).
Result Spawn(const std::vector<std::string>& aArgv, const std::string& aTmp) { return bench::RunChild(aArgv, aTmp); }

// One plain-text message of about aBytes in an mbox.
void WriteOriginal(const std::string& aPath, size_t aBytes) {
  std::ofstream out(aPath, std::ios::binary);
  out << "From - Mon Jan  1 00:00:00 2026\n"
         "From: Ann Author <ann@a.example>\nTo: me@home.example\nSubject: the long one\n"
         "Date: Thu, 31 Dec 2026 10:20:00 +0000\nMessage-ID: <big@a.example>\n"
         "Content-Type: text/plain; charset=UTF-8\n\n";
  std::string line;
  size_t written = 0;
  for (int n = 0; written < aBytes; n++) {
    line = "line " + std::to_string(n) + " of the original, words to quote in the reply";
    out << line << '\n';
    written += line.size() + 1;
  }
  out << '\n';
}

}  // namespace

int main() {
  // Set before the first child starts, since children take the environment as it is at their fork.
  setenv("TZ", "UTC", 1);
  if (system((std::string(kPython) + " -c 'import aiosmtpd' 2>/dev/null").c_str()) != 0) {
    fprintf(stderr, "compose_bench: needs the Debian package python3-aiosmtpd\n");
    return 1;
  }
  char tmpl[] = "/tmp/compose-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string tmp = dir + "/tmp";
  // Becomes TMPDIR for the measured programs; it lies inside dir, so their leftovers go with it at
  // the end.
  mkdir(tmp.c_str(), 0700);
  int in[2], out[2];
  if (pipe(in) || pipe(out)) return 1;
  pid_t peer = fork();
  if (peer == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The server must not keep the write end of its own input: with that open it would not see end
    // of file when the parent closes in[1].
    close(in[1]);
    close(out[0]);
    std::string records = dir + "/records.jsonl";
    execl(kPython, kPython, TW_SMTP_PEER, "--records", records.c_str(), "--discard", "--size", "134217728",
          (char*)nullptr);
    _exit(127);
  }
  // With the parent's copy of out[1] closed, a server that dies early gives end of file at once,
  // rather than a wait for the timeout.
  close(in[0]);
  close(out[1]);
  std::string port;
  char c;
  // The 10 seconds apply to each wait for a byte, not to the whole line. A newline, end of file,
  // an error or a timeout ends the reading.
  pollfd p = {out[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') port += c;
  if (port.empty()) {
    fprintf(stderr, "compose_bench: the server did not start\n");
    return 1;
  }
  // A fresh profile for each driver run, so none starts with state left by another. It reads port
  // by reference and so may be called only after the port has arrived.
  auto profile = [&](const std::string& aName) {
    std::string path = dir + "/" + aName;
    mkdir(path.c_str(), 0700);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the driver starts.
    std::ofstream(path + "/prefs.js") << "user_pref(\"mail.smtpservers\", \"smtp1\");\n"
                                      << "user_pref(\"mail.smtpserver.smtp1.hostname\", \"127.0.0.1\");\n"
                                      << "user_pref(\"mail.smtpserver.smtp1.port\", " << port << ");\n"
                                      << "user_pref(\"mail.smtpserver.smtp1.auth_method\", 0);\n"
                                      << "user_pref(\"mail.smtp.defaultserver\", \"smtp1\");\n";
    return path;
  };
  // Run with -c, so sys.argv[1] is the port and sys.argv[2] the mbox. The default policy yields
  // the message class that has get_body and parsed addresses.
  const std::string python =
      "import sys, mailbox, email, smtplib\n"
      "from email import policy\n"
      "from email.message import EmailMessage\n"
      "from email.utils import make_msgid, formatdate\n"
      "box = mailbox.mbox(sys.argv[2], factory=lambda f: email.message_from_binary_file(f, policy=policy.default))\n"
      "orig = next(iter(box))\n"
      "author = orig['From'].addresses[0]\n"
      "reply = EmailMessage()\n"
      "reply['From'] = 'me@home.example'\n"
      "reply['To'] = str(orig['Reply-To'] or orig['From'])\n"
      "reply['Subject'] = 'Re: ' + str(orig['Subject'])\n"
      "reply['Date'] = formatdate()\n"
      "reply['Message-ID'] = make_msgid(domain='home.example')\n"
      "reply['In-Reply-To'] = str(orig['Message-ID'])\n"
      "reply['References'] = (str(orig['References'] or '') + ' ' + str(orig['Message-ID'])).strip()\n"
      "text = orig.get_body(('plain',)).get_content()\n"
      "quote = ''.join('> ' + l + '\\n' for l in text.splitlines())\n"
      "reply.set_content((author.display_name or author.addr_spec) + ' wrote:\\n' + quote + '\\nMy answer.\\n')\n"
      "s = smtplib.SMTP('127.0.0.1', int(sys.argv[1]))\n"
      "s.send_message(reply)\n"
      "s.quit()\n";
  // The same answer text as the script appends after its quote.
  std::ofstream(dir + "/typed.txt") << "My answer.\n";

  int status = 0;
  Result idle = Spawn({TW_COMPOSE, "--profile", profile("idle"), "--identity-from", "me@home.example", "--new",
                       "--to", "a@b.example", "--format", "plain", "--deliver", "draft"},
                      tmp);
  if (idle.status != 0) {
    fprintf(stderr, "compose_bench: the idle run failed (%d)\n", idle.status);
    status = 1;
  }
  printf("compose idle (new message saved as a draft): %.2f s, peak %ld KiB\n", idle.seconds, idle.peakKiB);
  // 1048576 and 10485760 bytes; shifting right by 20 gives back 1 and 10 for names and labels.
  const size_t kSizes[2] = {1u << 20, 10u << 20};
  for (size_t size : kSizes) {
    std::string mbox = dir + "/original-" + std::to_string(size >> 20) + ".mbox";
    WriteOriginal(mbox, size);
    Result r = Spawn({TW_COMPOSE, "--profile", profile("p" + std::to_string(size >> 20)), "--identity-from",
                      "me@home.example", "--reply", "--source", mbox, "--message", "1", "--format", "plain",
                      "--type-text", dir + "/typed.txt", "--deliver", "now"},
                     tmp);
    if (r.status != 0) {
      fprintf(stderr, "compose_bench: the compose driver failed (%d)\n", r.status);
      status = 1;
    }
    Result py = Spawn({kPython, "-c", python, port, mbox}, tmp);
    if (py.status != 0) {
      fprintf(stderr, "compose_bench: the Python reply failed (%d)\n", py.status);
      status = 1;
    }
    double ratio = r.seconds / py.seconds;
    // Peaks are in KiB, hence the 1024. For the 10 MiB original, 40000 KiB over idle is 40960000 /
    // 10485760, about 3.9 times; the limit of 12 is reached at 122880 KiB.
    double over = double(r.peakKiB - idle.peakKiB) * 1024.0 / double(size);
    printf("%2zu MB original: compose %.2f s peak %ld KiB; python %.2f s peak %ld KiB\n", size >> 20, r.seconds,
           r.peakKiB, py.seconds, py.peakKiB);
    printf("%2zu MB ratio compose / python: %.2f (goal 1.0 or less) %s\n", size >> 20, ratio,
           ratio <= 1.0 ? "met" : "MISSED");
    printf("%2zu MB peak over idle: %.1f times the original (goal under 12) %s\n", size >> 20, over,
           over < 12 ? "met" : "MISSED");
  }
  // The close has to come before the wait: the server runs until its input ends, so the other
  // order would hang.
  close(in[1]);
  waitpid(peer, nullptr, 0);
  std::string rm = "rm -rf " + dir;
  if (system(rm.c_str()) != 0) status = 1;
  // Failed runs and a failed removal make this 1; a missed goal is only printed.
  return status;
}
