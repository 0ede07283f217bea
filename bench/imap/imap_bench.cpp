// Time and peak memory of IMAP fetches from a local dovecot: UID FETCH
// 1:* (UID FLAGS RFC822.SIZE) over 50,000 messages, and UID FETCH of the
// whole body of one 50 MB message, each by the imap-session driver (one
// real connection, its thread, parser and main-thread recorders) against
// Python's imaplib doing the same and parsing the results (a body's
// SHA-256 too, as the driver prints it), three runs a
// side in turn, medians compared; the driver's peak on the big fetch is
// set against its peak on a session that only selects. Then the response
// parser over a recorded 100,000-line FETCH transcript against a plain
// line split of the same bytes. Goals: at or ahead of imaplib on both
// fetches, the parser within 3x of the split, the 50 MB fetch within
// 16 MB of the idle peak.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nsDovecotServer.h"
#include "nsIInputStream.h"
#include "nsImapServerResponseParser.h"
#include "nsMemory.h"
#include "nsMsgLineBuffer.h"
#include "nsNetUtil.h"
#include "nsString.h"

namespace {

const char* kPython = "/usr/bin/python3";

struct Result {
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
  size_t lines = 0;
};

// Through /usr/bin/time: the program starts from that small process, so
// its peak memory is its own, not a copy of this one's (which built a
// 50 MB message).
Result Spawn(const std::vector<std::string>& aArgv, const std::string& aOut) {
  Result r;
  std::string timing = aOut + ".time";
  std::vector<std::string> args = {"/usr/bin/time", "-f", "%e %M", "-o", timing};
  args.insert(args.end(), aArgv.begin(), aArgv.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, aOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream t(timing);
  std::string line, last;
  while (std::getline(t, line)) last = line;  // "Command exited with non-zero status" may come first
  sscanf(last.c_str(), "%lf %ld", &r.seconds, &r.peakKiB);
  std::ifstream in(aOut);
  while (std::getline(in, line)) r.lines++;
  return r;
}

double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  return aValues.empty() ? 0 : aValues[aValues.size() / 2];
}

std::string Message(int aIndex, size_t aBytes) {
  std::string m = "From: bench@example.org\r\nTo: imap@example.org\r\nSubject: bench " + std::to_string(aIndex) +
                  "\r\n\r\n";
  std::string line;
  for (int i = 0; i < 76; i++) line += char('a' + (i + aIndex) % 26);
  line += "\r\n";
  while (m.size() < aBytes) m += line;
  return m;
}

// The transcript's lines, handed to the parser as the line reader would.
class TranscriptHost : public nsImapParserHost {
 public:
  explicit TranscriptHost(const std::string& aText) : mText(aText) {}
  bool GetNextLine(std::string& aLine) override {
    if (mAt >= mText.size()) return false;
    const char* lf = static_cast<const char*>(memchr(mText.data() + mAt, '\n', mText.size() - mAt));
    size_t end = lf ? size_t(lf - mText.data()) + 1 : mText.size();
    aLine.assign(mText, mAt, end - mAt);
    mAt = end;
    return true;
  }
  void FetchResponseEnds(const nsImapFetchResult&) override { ++fetches; }
  size_t fetches = 0;

 private:
  const std::string& mText;
  size_t mAt = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // "parser": only the parser part (for a profiler).
  const bool parserOnly = argc > 1 && std::string(argv[1]) == "parser";
  if (!DovecotServer::ImapInstalled()) {
    fprintf(stderr, "imap_bench: needs the Debian packages dovecot-core and dovecot-imapd\n");
    return 1;
  }
  int status = 0;
  // --- the parser against a line split
  {
    const int kLines = 100000;
    std::string text = "* " + std::to_string(kLines) + " EXISTS\r\ns1 OK\r\n";
    for (int i = 1; i <= kLines; i++) {
      text += "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i * 2) + " FLAGS (\\Seen $Label1) RFC822.SIZE " +
              std::to_string(1000 + i % 977) + ")\r\n";
    }
    text += "a1 OK done\r\n";
    std::vector<double> parse, split;
    for (int run = 0; run < 3; run++) {
      auto start = std::chrono::steady_clock::now();
      TranscriptHost host(text);
      nsImapServerResponseParser parser(host);
      nsCOMPtr<nsImapFlagAndUidState> state = new nsImapFlagAndUidState(0);
      parser.SetFlagState(state);
      parser.ParseIMAPServerResponse("s1 SELECT INBOX\r\n");
      parser.ParseIMAPServerResponse("a1 UID FETCH 1:* (UID FLAGS RFC822.SIZE)\r\n");
      parse.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (host.fetches != size_t(kLines)) {
        fprintf(stderr, "imap_bench: the parser read %zu of %d FETCH lines\n", host.fetches, kLines);
        status = 1;
      }
      // The split: the line reader a connection reads with, over the
      // same bytes, each line taken as the parser takes it.
      start = std::chrono::steady_clock::now();
      nsCOMPtr<nsIInputStream> in;
      NS_NewCStringInputStream(getter_AddRefs(in), nsCString(text.data(), uint32_t(text.size())));
      nsMsgLineStreamBuffer reader(8192, true, false);
      std::string line;
      size_t n = 0, bytes = 0;
      for (;;) {
        uint32_t count = 0;
        bool more = false;
        nsresult rv = NS_OK;
        char* got = reader.ReadNextLine(in, count, more, &rv, false);
        if (!got) break;
        line.assign(got, count);
        NS_Free(got);
        ++n;
        bytes += line.size();
      }
      split.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (n != size_t(kLines) + 3 || bytes != text.size()) status = 1;
    }
    double p = Median(parse), s = Median(split);
    fflush(stdout);
    printf("parser over %d FETCH lines (%.1f MB): %.3f s (%.1f MB/s); line split %.3f s; ratio %.2f (goal <= 3: %s)\n",
           kLines, text.size() / 1e6, p, text.size() / 1e6 / p, s, p / s, p / s <= 3 ? "met" : "MISSED");
    fflush(stdout);
  }

  if (parserOnly) return status;
  char tmpl[] = "/tmp/imap-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/pw") << "bench pass\n";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"many", "bench pass"}, {"big", "bench pass"}}, options);
  if (!dc.Started()) {
    fprintf(stderr, "imap_bench: dovecot did not start: %s\n", dc.Error().c_str());
    return 1;
  }
  const int kMany = 50000;
  for (int i = 0; i < kMany; i++) dc.AddMessage("many", Message(i, 900));
  dc.AddMessage("big", Message(0, 50u << 20));
  const std::string port = std::to_string(dc.ImapPort());
  std::ofstream(dir + "/flags.txt") << "select INBOX\nuid fetch 1:* (UID FLAGS RFC822.SIZE)\n";
  std::ofstream(dir + "/body.txt") << "select INBOX\nuid fetch 1 (BODY.PEEK[])\n";
  std::ofstream(dir + "/idle.txt") << "select INBOX\nnoop\n";
  std::ofstream(dir + "/fetch.py")
      << "import hashlib,imaplib,sys,re\n"
         "m = imaplib.IMAP4('127.0.0.1', int(sys.argv[1]))\n"
         "m.login(sys.argv[2], 'bench pass')\n"
         "m.select('INBOX')\n"
         "typ, data = m.uid('FETCH', '1:*' if sys.argv[3] == 'flags' else '1', sys.argv[4])\n"
         "n = 0\n"
         "for d in data:\n"
         "  if isinstance(d, tuple):\n"
         "    n += 1; print(len(d[1]), hashlib.sha256(d[1]).hexdigest())\n"
         "  elif d:\n"
         "    r = re.search(rb'UID (\\d+).*FLAGS \\(([^)]*)\\).*RFC822.SIZE (\\d+)', d)\n"
         "    if r: n += 1; print(r.group(1).decode(), r.group(2).decode(), r.group(3).decode())\n"
         "m.logout()\n";
  auto session = [&](const std::string& aUser, const std::string& aScript) {
    return Spawn({TW_IMAP_SESSION, "--profile", dir + "/profile", "--host", "127.0.0.1", "--port", port, "--user",
                  aUser, "--password-file", dir + "/pw", dir + "/" + aScript},
                 dir + "/out.txt");
  };
  auto python = [&](const std::string& aUser, const char* aKind, const char* aItems) {
    return Spawn({kPython, dir + "/fetch.py", port, aUser, aKind, aItems}, dir + "/py.txt");
  };
  // Warm-up: dovecot builds its index of the 50,000 messages once.
  session("many", "flags.txt");
  session("big", "idle.txt");
  struct Case {
    const char* label;
    const char* user;
    const char* script;
    const char* kind;
    const char* items;
    size_t lines;  // the driver's, the items it printed
  };
  const Case cases[] = {
      {"UID FETCH 1:* (UID FLAGS RFC822.SIZE), 50,000 messages", "many", "flags.txt", "flags",
       "(UID FLAGS RFC822.SIZE)", size_t(kMany)},
      {"UID FETCH 1 (BODY.PEEK[]), 50 MB", "big", "body.txt", "body", "(BODY.PEEK[])", 1},
  };
  long bodyPeak = 0;
  for (const Case& c : cases) {
    std::vector<double> driver, py;
    long driverPeak = 0, pyPeak = 0;
    for (int run = 0; run < 3; run++) {
      Result d = session(c.user, c.script);
      Result p = python(c.user, c.kind, c.items);
      if (d.status != 0 || p.status != 0 || p.lines != c.lines || d.lines < c.lines) {
        fprintf(stderr, "imap_bench: %s: driver status %d (%zu lines), imaplib status %d (%zu lines)\n", c.label,
                d.status, d.lines, p.status, p.lines);
        status = 1;
      }
      driver.push_back(d.seconds);
      py.push_back(p.seconds);
      driverPeak = std::max(driverPeak, d.peakKiB);
      pyPeak = std::max(pyPeak, p.peakKiB);
    }
    double dm = Median(driver), pm = Median(py);
    printf("%s: imap-session %.3f s (peak %ld KiB), imaplib %.3f s (peak %ld KiB); ratio %.2f (goal <= 1: %s)\n",
           c.label, dm, driverPeak, pm, pyPeak, dm / pm, dm <= pm ? "met" : "MISSED");
    fflush(stdout);
    if (std::string(c.kind) == "body") {
      bodyPeak = driverPeak;
      printf("  50 MB at %.1f MB/s\n", 50.0 * 1.048576 / dm);
    }
  }
  long idlePeak = 0;
  std::vector<double> idle;
  for (int run = 0; run < 3; run++) {
    Result r = session("big", "idle.txt");
    idlePeak = std::max(idlePeak, r.peakKiB);
    idle.push_back(r.seconds);
  }
  printf("an idle session (select, noop): %.3f s\n", Median(idle));
  long extra = bodyPeak - idlePeak;
  printf("50 MB fetch peak %ld KiB against an idle session's %ld KiB: %ld KiB more (goal <= 16384: %s)\n", bodyPeak,
         idlePeak, extra, extra <= 16384 ? "met" : "MISSED");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
