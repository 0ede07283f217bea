// Folder sync against a local dovecot: imap-sync's first sync of an Inbox
// of 50,000 messages of about 2 KB into a fresh profile, against Python's
// imaplib fetching the same header item list for every UID and parsing the
// results into a dict, and against mbsync (Debian isync) syncing the
// folder into an empty Maildir; then a run with nothing changed by each
// of imap-sync and mbsync; then the display of one 50 MB message by
// imap-sync --fetch against imaplib's BODY[]. Three runs a side, medians.
// Prints times, ratios, peak memory (and the peak of a 5,000-message
// first sync, for how memory grows with the count), and the longest gap
// of a 10 ms main-thread timer during imap-sync's first sync.
// Goals: first sync within 1.5x of imaplib and at or ahead of mbsync; the
// rerun at or ahead of mbsync and under 1 s; the display within 1.2x of
// imaplib; no stall over 50 ms. "--only display" runs the display alone.
// Beside the display's ratio: imaplib sending the display's own chunk
// FETCHes and CHECKs, as read from the IMAP log of one untimed run.
// Beside the peaks of the first syncs: what the storage engine held for
// the summary once it was whole, as imap-sync reports it.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "nsDovecotServer.h"

namespace {

const char* kPython = "/usr/bin/python3";
namespace fs = std::filesystem;

// About 2 KB: the usual headers and a body of text lines.
std::string Message(int aIndex, size_t aBodyBytes) {
  std::string text = "From: Sender " + std::to_string(aIndex % 97) + " <s" + std::to_string(aIndex % 97) +
                     "@example.org>\r\nTo: bench@example.org\r\nSubject: message number " + std::to_string(aIndex) +
                     "\r\nDate: Fri, 1 Jan 2027 10:00:00 +0000\r\nMessage-ID: <m" + std::to_string(aIndex) +
                     "@example.org>\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
  std::string line = "The quick brown fox jumps over the lazy dog, again and again and again.\r\n";
  while (text.size() + line.size() <= aBodyBytes) text += line;
  return text;
}

double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  return aValues.empty() ? 0 : aValues[aValues.size() / 2];
}

// Through /usr/bin/time, so the peak is the program's own and not the
// forked copy of this process (which built the messages).
bench::ChildResult Measured(std::vector<std::string> aArgv, const std::string& aDir, const std::string& aOut) {
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", aDir + "/peak.txt"};
  argv.insert(argv.end(), aArgv.begin(), aArgv.end());
  bench::ChildResult r = bench::RunChild(argv, std::string(), aOut);
  long peak = -1;
  std::ifstream(aDir + "/peak.txt") >> peak;
  r.peakKiB = peak;
  return r;
}

const char kFetchPy[] = R"PY(
import imaplib, re, sys
port, user, kind = int(sys.argv[1]), sys.argv[2], sys.argv[3]
m = imaplib.IMAP4("127.0.0.1", port)
m.login(user, "bench pass")
m.select("INBOX")
if kind == "headers":
    items = ("(UID RFC822.SIZE FLAGS BODY.PEEK[HEADER.FIELDS (From To Cc Subject Date Message-ID Priority "
             "X-Priority References Newsgroups In-Reply-To Content-Type)])")
    typ, data = m.uid("FETCH", "1:*", items)
    msgs = {}
    for d in data:
        if isinstance(d, tuple):
            r = re.search(rb"UID (\d+)", d[0])
            s = re.search(rb"RFC822.SIZE (\d+)", d[0])
            f = re.search(rb"FLAGS \(([^)]*)\)", d[0])
            msgs[int(r.group(1))] = (int(s.group(1)), f.group(1) if f else b"", d[1])
    print(len(msgs))
elif kind == "replay":
    # The commands another client sent, one a line: "check" or a FETCH's
    # UID and item list, the bodies written in order.
    out = []
    for line in open(sys.argv[4]):
        line = line.rstrip("\n")
        if line == "check":
            m.check()
            continue
        uid, items = line.split(" ", 1)
        typ, data = m.uid("FETCH", uid, items)
        out.extend(d[1] for d in data if isinstance(d, tuple))
    sys.stdout.buffer.write(b"".join(out))
else:
    typ, data = m.uid("FETCH", sys.argv[4], "(BODY[])")
    body = data[0][1]
    sys.stdout.buffer.write(body)
m.logout()
)PY";

}  // namespace

int main(int argc, char** argv) {
  bool displayOnly = argc == 3 && strcmp(argv[1], "--only") == 0 && strcmp(argv[2], "display") == 0;
  if (argc > 1 && !displayOnly) {
    fprintf(stderr, "usage: imap_sync_bench [--only display]\n");
    return 2;
  }
  if (!DovecotServer::ImapInstalled()) {
    fprintf(stderr, "imap_sync_bench: needs the Debian packages dovecot-core and dovecot-imapd\n");
    return 1;
  }
  if (access("/usr/bin/mbsync", X_OK) != 0) {
    fprintf(stderr, "imap_sync_bench: needs the Debian package isync (mbsync)\n");
    return 1;
  }
  char tmpl[] = "/tmp/imap-sync-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/pw") << "bench pass\n";
  std::ofstream(dir + "/fetch.py") << kFetchPy;
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"many", "bench pass"}, {"few", "bench pass"}, {"big", "bench pass"}}, options);
  if (!dc.Started()) {
    fprintf(stderr, "imap_sync_bench: dovecot did not start: %s\n", dc.Error().c_str());
    return 1;
  }
  const int kMany = 50000, kFew = 5000;
  for (int i = 0; i < kMany && !displayOnly; i++) dc.AddMessage("many", Message(i, 2000));
  for (int i = 0; i < kFew && !displayOnly; i++) dc.AddMessage("few", Message(i, 2000));
  dc.AddMessage("big", Message(0, 50u << 20));
  const std::string port = std::to_string(dc.ImapPort());
  int status = 0;

  // What the storage engine held after the sync, in KiB (-1 when not told).
  auto storeKiB = [&]() {
    long bytes = -1;
    std::ifstream(dir + "/store.txt") >> bytes;
    fs::remove(dir + "/store.txt");
    return bytes < 0 ? -1 : bytes / 1024;
  };
  auto sync = [&](const std::string& aUser, const std::string& aProfile, std::vector<std::string> aExtra = {},
                  const std::string& aOut = "/dev/null") {
    std::vector<std::string> argv = {TW_IMAP_SYNC, "--profile", aProfile, "--host", "127.0.0.1", "--port", port,
                                     "--user", aUser, "--password-file", dir + "/pw"};
    argv.insert(argv.end(), aExtra.begin(), aExtra.end());
    return Measured(argv, dir, aOut);
  };
  auto python = [&](const std::string& aUser, const std::string& aKind, const std::string& aUid = "1") {
    return Measured({kPython, dir + "/fetch.py", port, aUser, aKind, aUid}, dir, dir + "/py.out");
  };
  auto mbsync = [&](const std::string& aUser, bool aFresh) {
    std::string maildir = dir + "/maildir-" + aUser;
    if (aFresh) {
      fs::remove_all(maildir);
      fs::create_directories(maildir);
    }
    std::ofstream(dir + "/mbsyncrc")
        << "IMAPAccount bench\nHost 127.0.0.1\nPort " << port << "\nUser " << aUser
        << "\nPass \"bench pass\"\nSSLType None\nAuthMechs LOGIN\n\n"
        << "IMAPStore remote\nAccount bench\n\n"
        << "MaildirStore local\nPath " << maildir << "/\nInbox " << maildir << "/INBOX\n\n"
        << "Channel inbox\nFar :remote:INBOX\nNear :local:INBOX\nSync Pull\nCreate Near\nSyncState *\n";
    return Measured({"/usr/bin/mbsync", "-q", "-c", dir + "/mbsyncrc", "inbox"}, dir, "/dev/null");
  };

  // Warm-up: dovecot builds its indexes once.
  if (!displayOnly) {
    python("many", "headers");
    python("few", "headers");
  }
  python("big", "body");

  std::vector<double> first, py, mb, rerun, mbRerun, stalls;
  long firstPeak = 0, pyPeak = 0, mbPeak = 0, rerunPeak = 0, fewPeak = 0;
  long firstStore = -1, fewStore = -1;
  uintmax_t summaryBytes = 0, fewSummaryBytes = 0;
  for (int run = 0; run < 3 && !displayOnly; run++) {
    std::string profile = dir + "/profile-many";
    fs::remove_all(profile);
    setenv("IMAP_SYNC_TIMER_REPORT", (dir + "/stall.txt").c_str(), 1);
    setenv("IMAP_SYNC_STORE_REPORT", (dir + "/store.txt").c_str(), 1);
    auto r = sync("many", profile, {}, dir + "/sync.out");
    unsetenv("IMAP_SYNC_TIMER_REPORT");
    unsetenv("IMAP_SYNC_STORE_REPORT");
    firstStore = std::max(firstStore, storeKiB());
    double stall = -1;
    std::ifstream(dir + "/stall.txt") >> stall;
    stalls.push_back(stall);
    size_t lines = 0;
    {
      std::ifstream out(dir + "/sync.out");
      for (std::string l; std::getline(out, l);) lines += l.rfind("msg\t", 0) == 0;
    }
    if (r.status != 0 || lines != size_t(kMany)) {
      fprintf(stderr, "imap_sync_bench: first sync status %d, %zu rows\n", r.status, lines);
      status = 1;
    }
    first.push_back(r.seconds);
    firstPeak = std::max(firstPeak, r.peakKiB);
    std::error_code ec;
    summaryBytes = fs::file_size(profile + "/ImapMail/127.0.0.1/INBOX.msf", ec);
    auto again = sync("many", profile);
    if (again.status != 0) status = 1;
    rerun.push_back(again.seconds);
    rerunPeak = std::max(rerunPeak, again.peakKiB);

    auto p = python("many", "headers");
    if (p.status != 0) status = 1;
    py.push_back(p.seconds);
    pyPeak = std::max(pyPeak, p.peakKiB);

    auto m = mbsync("many", true);
    if (m.status != 0) status = 1;
    mb.push_back(m.seconds);
    mbPeak = std::max(mbPeak, m.peakKiB);
    auto m2 = mbsync("many", false);
    if (m2.status != 0) status = 1;
    mbRerun.push_back(m2.seconds);

    std::string fewProfile = dir + "/profile-few";
    fs::remove_all(fewProfile);
    setenv("IMAP_SYNC_STORE_REPORT", (dir + "/store.txt").c_str(), 1);
    auto f = sync("few", fewProfile);
    unsetenv("IMAP_SYNC_STORE_REPORT");
    fewStore = std::max(fewStore, storeKiB());
    if (f.status != 0) status = 1;
    fewPeak = std::max(fewPeak, f.peakKiB);
    fewSummaryBytes = fs::file_size(fewProfile + "/ImapMail/127.0.0.1/INBOX.msf", ec);
  }
  double f = Median(first), p = Median(py), m = Median(mb), r = Median(rerun), mr = Median(mbRerun);
  double stall = stalls.empty() ? -1 : *std::max_element(stalls.begin(), stalls.end());
  if (!displayOnly) {
    printf("first sync of %d messages: imap-sync %.3f s (peak %ld KiB), imaplib %.3f s (peak %ld KiB), mbsync %.3f s "
           "(peak %ld KiB)\n",
           kMany, f, firstPeak, p, pyPeak, m, mbPeak);
    printf("  ratio to imaplib %.2f (goal <= 1.5: %s), to mbsync %.2f (goal <= 1: %s)\n", f / p,
           f / p <= 1.5 ? "met" : "MISSED", f / m, f <= m ? "met" : "MISSED");
    printf("  longest main-thread timer gap %.1f ms (goal <= 50: %s)\n", stall, stall >= 0 && stall <= 50 ? "met" : "MISSED");
    printf("no-change rerun: imap-sync %.3f s (peak %ld KiB), mbsync %.3f s; ratio %.2f (goal <= 1: %s), under 1 s: %s\n",
           r, rerunPeak, mr, r / mr, r <= mr ? "met" : "MISSED", r < 1 ? "met" : "MISSED");
    printf("peak of a first sync: %ld KiB for %d messages (summary %ju KB), %ld KiB for %d (summary %ju KB); "
           "%.2f KiB more per message, the summary %.2f KB per message\n",
           fewPeak, kFew, fewSummaryBytes / 1000, firstPeak, kMany, summaryBytes / 1000,
           double(firstPeak - fewPeak) / (kMany - kFew), double(summaryBytes - fewSummaryBytes) / 1000 / (kMany - kFew));
    printf("  the summary in memory (storage engine): %ld KiB for %d, %ld KiB for %d; %.2f KiB more per message; "
           "the peak without it %ld KiB and %ld KiB, %.2f KiB more per message\n",
           fewStore, kFew, firstStore, kMany, double(firstStore - fewStore) / (kMany - kFew), fewPeak - fewStore,
           firstPeak - firstStore, double((firstPeak - firstStore) - (fewPeak - fewStore)) / (kMany - kFew));
  }
  fflush(stdout);

  // The 50 MB display.
  std::string bigProfile = dir + "/profile-big";
  sync("big", bigProfile);
  std::vector<double> show, pyShow;
  long showPeak = 0, pyShowPeak = 0;
  for (int run = 0; run < 3; run++) {
    auto s = sync("big", bigProfile, {"--folder", "INBOX", "--fetch", "1"}, dir + "/show.out");
    auto q = python("big", "body", "1");
    std::error_code ec;
    if (s.status != 0 || q.status != 0 || fs::file_size(dir + "/show.out", ec) != fs::file_size(dir + "/py.out", ec)) {
      fprintf(stderr, "imap_sync_bench: display status %d, imaplib %d, sizes differ\n", s.status, q.status);
      status = 1;
    }
    show.push_back(s.seconds);
    pyShow.push_back(q.seconds);
    showPeak = std::max(showPeak, s.peakKiB);
    pyShowPeak = std::max(pyShowPeak, q.peakKiB);
  }
  double s = Median(show), q = Median(pyShow);
  printf("50 MB display: imap-sync --fetch %.3f s (peak %ld KiB), imaplib BODY[] %.3f s (peak %ld KiB); ratio %.2f "
         "(goal <= 1.2: %s)\n",
         s, showPeak, q, pyShowPeak, s / q, s / q <= 1.2 ? "met" : "MISSED");
  // For reading the ratio: the display's own conversation (its chunk
  // FETCHes and the CHECKs between them, taken from the IMAP log of one more
  // run, not timed) sent by imaplib, against the same time of imap-sync.
  {
    setenv("NSPR_LOG_MODULES", "IMAP:5", 1);
    setenv("NSPR_LOG_FILE", (dir + "/imap.log").c_str(), 1);
    sync("big", bigProfile, {"--folder", "INBOX", "--fetch", "1"}, "/dev/null");
    unsetenv("NSPR_LOG_MODULES");
    unsetenv("NSPR_LOG_FILE");
    const std::string kSend = ":SendData: ", kFetch = "UID fetch ", kEnd = "\\x0d\\x0a";
    size_t fetches = 0, checks = 0;
    std::error_code ec;
    {
      std::ifstream log(dir + "/imap.log");
      std::ofstream commands(dir + "/commands.txt");
      for (std::string l; std::getline(log, l);) {
        size_t at = l.find(kSend);
        if (at == std::string::npos) continue;
        std::string cmd = l.substr(at + kSend.size());
        cmd = cmd.substr(std::min(cmd.size(), cmd.find(' ') + 1));  // the tag
        if (cmd.size() >= kEnd.size() && cmd.compare(cmd.size() - kEnd.size(), kEnd.size(), kEnd) == 0)
          cmd.resize(cmd.size() - kEnd.size());
        if (cmd == "check" && fetches) {
          commands << "check\n";
          ++checks;
        } else if (cmd.rfind(kFetch, 0) == 0 && cmd.find("BODY[]<") != std::string::npos) {
          commands << cmd.substr(kFetch.size()) << "\n";
          ++fetches;
        }
      }
    }
    fs::remove(dir + "/imap.log", ec);
    std::vector<double> replay;
    for (int run = 0; run < 3 && fetches; run++) {
      auto q2 = Measured({kPython, dir + "/fetch.py", port, "big", "replay", dir + "/commands.txt"}, dir,
                         dir + "/py.out");
      if (q2.status != 0 || fs::file_size(dir + "/show.out", ec) != fs::file_size(dir + "/py.out", ec)) {
        fprintf(stderr, "imap_sync_bench: imaplib replay status %d, sizes differ\n", q2.status);
        status = 1;
      }
      replay.push_back(q2.seconds);
    }
    double q2 = Median(replay);
    printf("  imaplib sending the display's %zu chunk FETCHes and %zu CHECKs instead: %.3f s; imap-sync's ratio "
           "to it %.2f\n",
           fetches, checks, q2, q2 > 0 ? s / q2 : 0);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
