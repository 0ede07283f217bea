// Send later and the draft rebuild, each against Python on the same local
// aiosmtpd (data discarded).
//  1. An Outbox of 200 messages of about 50 KB sent by send-later, against
//     Python reading the same mbox with mailbox, dropping the same queue
//     headers and sending each with smtplib on a connection of its own;
//     50 messages too, to show the memory does not grow with the queue.
//  2. A 20 MB draft with 20 attachments reopened and saved by
//     "compose --draft --deliver draft", against Python's email package
//     parsing it, writing each part to a file and the message back out;
//     10 MB too, to show the time is linear in the size.
// Prints times, ratios and peak memory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"

namespace {

// Each comparison generates one mbox file, then runs the program under test and a Python script on
// it as separate child processes and divides their times. The peer server has to be up first,
// because its port goes into the prefs.js of each profile and into the queue script's arguments.
// Every run of the program gets a new profile directory, so nothing one run leaves there can
// affect the next. The smaller size runs first in both loops, since its figures are the base for
// the growth printed with the larger one. A failed run sets the exit status without stopping the
// rest.
const char* kPython = "/usr/bin/python3";

using bench::RunChild;

// Adds whole lines until aBytes is reached, so the text ends in CRLF and runs over by less than
// one line. The seed appears in every line, so texts with different seeds differ throughout.
std::string Text(size_t aBytes, int aSeed) {
  std::string out;
  for (int n = 0; out.size() < aBytes; n++)
    out += "line " + std::to_string(n) + " of part " + std::to_string(aSeed) + ", words words words words\r\n";
  return out;
}

// The "From - " line separates messages in the mbox. Body lines all begin with "line ", so none
// can be mistaken for a separator.
void WriteOutbox(const std::string& aPath, int aCount) {
  std::ofstream out(aPath, std::ios::binary);
  for (int i = 0; i < aCount; i++) {
    out << "From - Mon Jan  1 00:00:00 2026\r\nX-Divovid-Status: 0800\r\nX-Divovid-Status2: 00000000\r\n"
           "X-Divovid-Keys:                                                       \r\n"
           "FCC: mailbox://nobody@Local%20Folders/Sent\r\nBCC: hid@h.example\r\n"
           "X-Divovid-Draft-Info: internal/draft; vcard=0; receipt=0; DSN=0; uuencode=0\r\n"
           "From: me@home.example\r\nTo: r" << i << "@r.example\r\nCc: c@c.example\r\nSubject: queued " << i
        << "\r\nMessage-ID: <q" << i << "@home.example>\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n"
        << Text(50 * 1024, i) << "\r\n";
  }
}

// The size is divided into 21 equal shares, one for the text part and one for each of the 20
// attachments. Headers and boundaries come on top of that.
void WriteDraft(const std::string& aPath, size_t aBytes) {
  std::ofstream out(aPath, std::ios::binary);
  out << "From - Mon Jan  1 00:00:00 2026\r\nX-Divovid-Status: 0000\r\n"
         "X-Divovid-Draft-Info: internal/draft; vcard=0; receipt=0; DSN=0; uuencode=0\r\n"
         "From: me@home.example\r\nTo: a@a.example\r\nSubject: big draft\r\nMessage-ID: <d@home.example>\r\n"
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"bb\"\r\n\r\n"
         "--bb\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n"
      << Text(aBytes / 21, 0) << "\r\n";
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  bench::Rng rng{7};
  for (int a = 1; a <= 20; a++) {
    out << "--bb\r\nContent-Type: application/octet-stream; name=\"file" << a
        << ".bin\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"file" << a
        << ".bin\"\r\n\r\n";
    // 78 is 76 characters plus CRLF. For 20 MB a share is 998,643 bytes, which gives 12,803 lines;
    // the remainder is dropped.
    size_t lines = aBytes / 21 / 78;
    std::string line(76, 'A');
    for (size_t l = 0; l < lines; l++) {
      // The mask keeps the index between 0 and 63, inside the alphabet and short of the string's
      // terminator. 76 is a multiple of four, so every line decodes to 57 bytes and no padding is
      // needed.
      for (char& c : line) c = kB64[rng.Next() & 63];
      out << line << "\r\n";
    }
  }
  out << "--bb--\r\n\r\n";
}

// The recipients are collected before the headers are dropped, because Bcc is among those dropped.
// The keys are copied into a list first, since the loop deletes from the message it is going
// through. Each header value is taken as one address, which holds because WriteOutbox puts a
// single address in each. The SMTP policy writes the message with CRLF line ends.
const char kPythonQueue[] =
    "import sys, mailbox, smtplib, email\n"
    "from email import policy\n"
    "DROP = {'bcc','fcc','x-divovid-status','x-divovid-status2','x-divovid-keys','x-divovid-draft-info',\n"
    "        'x-identity-key','x-account-key','content-length','lines','sender'}\n"
    "for msg in mailbox.mbox(sys.argv[2]):\n"
    "    rcpts = [a.strip() for h in ('To', 'Cc', 'Bcc') for a in (msg.get_all(h) or [])]\n"
    "    for h in list(msg.keys()):\n"
    "        if h.lower() in DROP: del msg[h]\n"
    "    s = smtplib.SMTP('127.0.0.1', int(sys.argv[1]))\n"
    "    s.sendmail('me@home.example', rcpts, msg.as_bytes(policy=policy.SMTP))\n"
    "    s.quit()\n";

// Only the first message of the mbox is read. walk also yields the multipart container, which is
// skipped because it has no payload of its own to decode; it takes index 0, so the files start at
// part1.
const char kPythonDraft[] =
    "import sys, os, mailbox, email\n"
    "from email import policy\n"
    "box = mailbox.mbox(sys.argv[1], factory=lambda f: email.message_from_binary_file(f, policy=policy.default))\n"
    "msg = next(iter(box))\n"
    "for i, part in enumerate(msg.walk()):\n"
    "    if part.is_multipart(): continue\n"
    "    with open(os.path.join(sys.argv[2], 'part%d' % i), 'wb') as f: f.write(part.get_payload(decode=True))\n"
    "with open(os.path.join(sys.argv[2], 'out.eml'), 'wb') as f: f.write(msg.as_bytes())\n";

}  // namespace

int main() {
  if (system((std::string(kPython) + " -c 'import aiosmtpd' 2>/dev/null").c_str()) != 0) {
    fprintf(stderr, "drafts_bench: needs the Debian package python3-aiosmtpd\n");
    return 1;
  }
  char tmpl[] = "/tmp/drafts-bench-XXXXXX";
  // mkdtemp fills in the X characters in place, so the template has to be a writable array.
  std::string dir = mkdtemp(tmpl);
  std::string tmp = dir + "/tmp";
  mkdir(tmp.c_str(), 0700);
  bench::PortServer peer({kPython, TW_SMTP_PEER, "--records", dir + "/records.jsonl", "--discard"});
  const std::string port = peer.Port();
  if (port.empty()) {
    fprintf(stderr, "drafts_bench: the server did not start\n");
    return 1;
  }
  // The stream is a temporary that is destroyed at the end of its statement, so prefs.js is
  // flushed and closed before the path reaches the child process.
  auto profile = [&](const std::string& aName) {
    std::string path = dir + "/" + aName;
    mkdir(path.c_str(), 0700);
    std::ofstream(path + "/prefs.js") << "user_pref(\"mail.smtpservers\", \"smtp1\");\n"
                                      << "user_pref(\"mail.smtpserver.smtp1.hostname\", \"127.0.0.1\");\n"
                                      << "user_pref(\"mail.smtpserver.smtp1.port\", " << port << ");\n"
                                      << "user_pref(\"mail.smtpserver.smtp1.auth_method\", 0);\n"
                                      << "user_pref(\"mail.smtp.defaultserver\", \"smtp1\");\n";
    return path;
  };
  int status = 0;
  long peak50 = 0;
  // 50 has to come before 200, because the memory comparison printed for 200 divides by peak50.
  for (int count : {50, 200}) {
    std::string mbox = dir + "/outbox-" + std::to_string(count);
    WriteOutbox(mbox, count);
    bench::ChildResult r = RunChild({TW_SEND_LATER, "--profile", profile("q" + std::to_string(count)), "--identity-from",
                      "me@home.example", "--queue", mbox},
                     tmp);
    // After -c, Python puts the port in sys.argv[1] and the mbox in sys.argv[2], the order the
    // script reads them in.
    bench::ChildResult py = RunChild({kPython, "-c", kPythonQueue, port, mbox}, tmp);
    if (r.status != 0 || py.status != 0) {
      fprintf(stderr, "drafts_bench: a queue run failed (%d, %d)\n", r.status, py.status);
      status = 1;
    }
    printf("%3d queued x 50 KB: send-later %.2f s peak %ld KiB; python %.2f s peak %ld KiB; ratio %.2f", count,
           r.seconds, r.peakKiB, py.seconds, py.peakKiB, r.seconds / py.seconds);
    if (count == 200)
      printf(" (goal 1.2 or less) %s; peak 200 vs 50: %.2fx", r.seconds / py.seconds <= 1.2 ? "met" : "MISSED",
             double(r.peakKiB) / double(peak50));
    printf("\n");
    peak50 = count == 50 ? r.peakKiB : peak50;
  }
  double perMB[2] = {0, 0};
  int i = 0;
  for (size_t size : {size_t(10) << 20, size_t(20) << 20}) {
    std::string mbox = dir + "/draft-" + std::to_string(size >> 20);
    WriteDraft(mbox, size);
    bench::ChildResult r = RunChild({TW_COMPOSE, "--profile", profile("d" + std::to_string(size >> 20)), "--identity-from",
                      "me@home.example", "--draft", "--source", mbox, "--message", "1", "--format", "plain",
                      "--deliver", "draft"},
                     tmp);
    std::string parts = dir + "/parts-" + std::to_string(size >> 20);
    // The script opens its output files inside this directory and does not create it.
    mkdir(parts.c_str(), 0700);
    bench::ChildResult py = RunChild({kPython, "-c", kPythonDraft, mbox, parts}, tmp);
    if (r.status != 0 || py.status != 0) {
      fprintf(stderr, "drafts_bench: a draft run failed (%d, %d)\n", r.status, py.status);
      status = 1;
    }
    // Slot 0 holds the 10 MB run and slot 1 the 20 MB run. With 1.0 s and 2.0 s both slots are
    // 0.1, and the printed 1.00x means the time is linear.
    perMB[i++] = r.seconds / double(size >> 20);
    printf("%2zu MB draft, 20 attachments: compose %.2f s peak %ld KiB; python %.2f s peak %ld KiB; ratio %.2f",
           size >> 20, r.seconds, r.peakKiB, py.seconds, py.peakKiB, r.seconds / py.seconds);
    if ((size >> 20) == 20)
      printf(" (goal 1.0 or less) %s; seconds per MB 20 vs 10: %.2fx", r.seconds / py.seconds <= 1.0 ? "met" : "MISSED",
             perMB[1] / perMB[0]);
    printf("\n");
  }
  // The peer writes its records inside dir, so it is stopped before the directory is removed.
  peer.Stop();
  std::string rm = "rm -rf " + dir;
  // A cleanup that fails also makes the exit status 1.
  if (system(rm.c_str()) != 0) status = 1;
  return status;
}
