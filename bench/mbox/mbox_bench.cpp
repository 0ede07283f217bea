// Rebuilding a folder summary from a large mbox: our mailbox parser into a
// new summary (committed) against GMime's parser in mbox mode over the same
// file (each message constructed, Subject, From, Date and Message-ID read)
// and against a plain read of the file in 1 MiB blocks, all with a warm
// cache. Prints MB/s of each, the ratios, summary size and peak memory; the
// parser is also run over a quarter of the file, to show whether its memory
// grows with the number of messages.
//
// The mbox is generated from a seed: messages of 1 KB to 2 MB with Received
// chains, address lists, encoded words, References, base64 attachments,
// body lines starting "From " (escaped as the writers escape them), some
// with CR LF. (No unescaped ones: GMime's parser stops for good at a "From "
// line that is followed by text that is no header.)
//
//   mbox_bench [--mb N] [--seed S] [--keep]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../common/BenchUtil.h"
#include "../../mail/local/tests/mbox_test_utils.h"
#include "nsXPCOMInit.h"

#ifdef TW_HAVE_GMIME
#include <gmime/gmime.h>
#endif

using namespace mboxtest;

namespace {

// ---------------------------------------------------------------- generator

using bench::Rng;

// Generates a mailbox from a seeded random stream, runs each reader over it in a child process and
// turns the figures they print into rates. The program has two roles: without --phase it is the
// parent, and Spawn starts the same binary again with --phase to run one reader. Children print
// name=value lines, which Spawn gathers into one map that main computes the ratios from. A process
// per phase also gives each its own memory peak. The phases run in turn, and after a failure the
// remaining ones are skipped.
const char* const kWords[] = {"meeting", "report",  "budget", "release", "weekly",  "update", "question",
                              "invoice", "travel",  "plans",  "review",  "server",  "backup", "draft",
                              "notes",   "project", "lunch",  "team",    "results", "schedule"};
const char* const kNames[] = {"Alice Example", "Bob Sample", "Carol Test", "Dave Demo", "Erin Doe",
                              "Frank Roe",     "Grace Poe",  "Heidi Low",  "Ivan Noe",  "Judy Moe"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The bounds passed to Below have to match the table lengths, 10 here and 20 for kWords. Index 1
// with a draw of 42 gives bob42, either bare or behind the quoted display name.
std::string Address(Rng& r) {
  uint32_t i = r.Below(10);
  std::string local = kNames[i];
  local = local.substr(0, local.find(' '));
  for (char& c : local) c = char(tolower(c));
  local += std::to_string(r.Below(500));
  if (r.Chance(50)) return local + "@example.org";
  return std::string("\"") + kNames[i] + "\" <" + local + "@example.com>";
}

std::string AddressList(Rng& r, uint32_t aCount) {
  std::string out;
  for (uint32_t i = 0; i < aCount; i++) {
    // Every third address starts a folded continuation line, which must begin with white space:
    // four addresses are joined by a comma and blank twice, then by a comma, line feed and tab.
    if (i) out += i % 3 ? ", " : ",\n\t";
    out += Address(r);
  }
  return out;
}

// The envelope form pads the day and puts the year last; the header form ends with a zone, +0000
// to +0900. Days stop at 28 so that they exist in every month. The weekday is drawn separately and
// need not fit the date.
std::string Date(Rng& r, bool aEnvelope) {
  char buf[64];
  int day = 1 + int(r.Below(28)), hour = int(r.Below(24)), minute = int(r.Below(60)), second = int(r.Below(60));
  int month = int(r.Below(12)), year = 2000 + int(r.Below(25)), wday = int(r.Below(7));
  if (aEnvelope)
    snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %d", kDays[wday], kMonths[month], day, hour, minute, second,
             year);
  else
    snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d +0%d00", kDays[wday], day, kMonths[month], year, hour,
             minute, second, int(r.Below(10)));
  return buf;
}

std::string MessageId(Rng& r) {
  return "<" + std::to_string(r.Next()) + "." + std::to_string(r.Below(99999)) + "@example.net>";
}

// Base64 of pseudo-random bytes in 76-character lines.
void AppendBase64(Rng& r, std::string& aOut, size_t aBytes, const char* aEol) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Rounded up to whole groups of four, so no padding is needed: 100 bytes become 136 characters,
  // written as lines of 76 and 60.
  size_t chars = (aBytes + 2) / 3 * 4;
  while (chars > 0) {
    size_t n = std::min<size_t>(76, chars);
    uint64_t bits = r.Next();
    for (size_t i = 0; i < n; i++) {
      if (i % 10 == 0) bits = r.Next();
      aOut.push_back(kAlphabet[bits & 63]);
      bits >>= 6;
    }
    aOut += aEol;
    chars -= n;
  }
}

// Adds whole lines until at least aBytes are there, so the last one can overshoot. Of 100 lines
// about 2 are escaped From lines, 6 are quotations and the rest have 5 to 14 words. An unescaped
// From line here would split the message.
void AppendText(Rng& r, std::string& aOut, size_t aBytes, const char* aEol) {
  size_t start = aOut.size();
  while (aOut.size() - start < aBytes) {
    uint32_t kind = r.Below(100);
    if (kind < 2) aOut += ">From the archive, quoted";
    else if (kind < 8) aOut += "> " + std::string(kWords[r.Below(20)]) + " was mentioned before";
    else {
      uint32_t words = 5 + r.Below(10);
      for (uint32_t i = 0; i < words; i++) {
        if (i) aOut += ' ';
        aOut += kWords[r.Below(20)];
      }
    }
    aOut += aEol;
  }
}

// One message, envelope line first.
std::string Message(Rng& r) {
  const char* eol = r.Chance(10) ? "\r\n" : "\n";
  uint32_t sizeClass = r.Below(100);
  // Of 100 messages about 70 aim at 1,000 to 9,999 bytes, 25 at up to 199,999 and 5 at up to
  // 1,999,999. Those 5 still dominate the file, with about 55 KB of the 85 KB average. Headers and
  // minimum text can exceed a small target.
  size_t target = sizeClass < 70 ? 1000 + r.Below(9000) : sizeClass < 95 ? 10000 + r.Below(190000)
                                                                          : 200000 + r.Below(1800000);
  std::string m = "From - " + Date(r, true) + eol;
  if (r.Chance(60)) {
    char status[64];
    snprintf(status, sizeof status, "X-Divovid-Status: %04x%sX-Divovid-Status2: 00000000%s", r.Below(4) ? 1 : 0, eol,
             eol);
    m += status;
  }
  uint32_t hops = 2 + r.Below(5);
  for (uint32_t i = 0; i < hops; i++)
    m += "Received: from relay" + std::to_string(r.Below(50)) + ".example.net (relay.example.net [192.0.2." +
         std::to_string(r.Below(255)) + "])" + eol + "\tby mx" + std::to_string(i) + ".example.org with ESMTPS id " +
         std::to_string(r.Next() % 1000000) + ";" + eol + "\t" + Date(r, false) + eol;
  m += "From: " + Address(r) + eol;
  m += "To: " + AddressList(r, 1 + r.Below(r.Chance(10) ? 30 : 3)) + eol;
  if (r.Chance(30)) m += "Cc: " + AddressList(r, 1 + r.Below(8)) + eol;
  std::string subject = std::string(r.Chance(30) ? "Re: " : "") + kWords[r.Below(20)] + " " + kWords[r.Below(20)];
  if (r.Chance(20)) subject = "=?UTF-8?B?R3LDvMOfZSBhdXMgQmVybGlu?= " + subject;
  if (r.Chance(10)) subject = "=?ISO-8859-1?Q?Fran=E7ois_" + std::string(kWords[r.Below(20)]) + "?=";
  m += "Subject: " + subject + eol;
  m += "Date: " + Date(r, false) + eol;
  if (r.Chance(97)) m += "Message-ID: " + MessageId(r) + eol;
  uint32_t refs = r.Chance(40) ? 1 + r.Below(20) : 0;
  if (refs) {
    m += "References:";
    // Odd entries start a new folded line, so the first id stands alone after the header name and
    // later ones come in pairs.
    for (uint32_t i = 0; i < refs; i++) m += std::string(i % 2 ? eol : "") + " " + MessageId(r);
    m += eol;
    m += "In-Reply-To: " + MessageId(r) + eol;
  }
  m += std::string("MIME-Version: 1.0") + eol;
  bool attachment = target > 20000 && r.Chance(70);
  if (attachment) {
    m += std::string("Content-Type: multipart/mixed; boundary=\"b0\"") + eol + eol;
    m += std::string("--b0") + eol + "Content-Type: text/plain; charset=UTF-8" + eol + eol;
    AppendText(r, m, 800 + r.Below(3000), eol);
    m += std::string("--b0") + eol + "Content-Type: application/octet-stream; name=\"data.bin\"" + eol +
         "Content-Transfer-Encoding: base64" + eol + eol;
    size_t have = m.size();
    // Base64 makes four characters of three bytes, hence the 3/4: with 96,000 characters left,
    // 72,000 bytes are asked for. The line ends come on top, so the message ends slightly past its
    // target. The comparison keeps the unsigned subtraction from wrapping.
    AppendBase64(r, m, target > have ? (target - have) * 3 / 4 : 100, eol);
    m += std::string("--b0--") + eol + eol;
  } else {
    m += std::string("Content-Type: text/plain; charset=UTF-8") + eol + eol;
    AppendText(r, m, target > m.size() ? target - m.size() : 100, eol);
    m += eol;
  }
  return m;
}

// Writes whole messages until aBytes is reached, so the file can end up larger by part of a
// message. The generator passes by reference through the helpers, so adding or dropping a single
// draw changes the later messages for the same seed.
bool Generate(const std::string& aPath, uint64_t aBytes, uint64_t aSeed, uint64_t* aMessages) {
  FILE* f = fopen(aPath.c_str(), "wb");
  if (!f) return false;
  Rng r{aSeed};
  uint64_t written = 0, count = 0;
  while (written < aBytes) {
    std::string m = Message(r);
    if (fwrite(m.data(), 1, m.size(), f) != m.size()) {
      fclose(f);
      return false;
    }
    written += m.size();
    count++;
  }
  *aMessages = count;
  // Buffered data may fail to reach the file only at the close, so its result counts as well.
  return fclose(f) == 0;
}

// ---------------------------------------------------------------- phases

void Result(const char* aName, double aValue) { printf("%s=%.6f\n", aName, aValue); }

uint64_t FileSize(const std::string& aPath) {
  struct stat st;
  return stat(aPath.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Times bare read calls as the yardstick for the parsers. The buffer is allocated before the clock
// starts, and one byte of each block goes into a printed check so that the data is used.
int PhasePlain(const std::string& aPath) {
  int fd = open(aPath.c_str(), O_RDONLY);
  if (fd < 0) return 3;
  std::vector<char> buf(1 << 20);
  uint64_t total = 0, sum = 0;
  auto start = bench::Clock::now();
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    total += uint64_t(n);
    sum += uint8_t(buf[size_t(n) / 2]);
  }
  double secs = bench::Since(start);
  close(fd);
  Result("plain_seconds", secs);
  Result("plain_bytes", double(total));
  Result("plain_check", double(sum % 7));
  return 0;
}

#ifdef TW_HAVE_GMIME
// Counts up to four fields a message, which makes the parser deliver subject, sender, date and id.
// A null message ends the loop early; the shortfall then shows in gmime_messages against the
// generated count.
int PhaseGMime(const std::string& aPath) {
  g_mime_init();
  int fd = open(aPath.c_str(), O_RDONLY);
  if (fd < 0) return 3;
  auto start = bench::Clock::now();
  GMimeStream* stream = g_mime_stream_fs_new(fd);
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
  uint64_t count = 0, seen = 0;
  while (!g_mime_parser_eos(parser)) {
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (!message) break;
    count++;
    if (g_mime_message_get_subject(message)) seen++;
    InternetAddressList* from = g_mime_message_get_from(message);
    if (from && internet_address_list_length(from) > 0) seen++;
    if (GDateTime* date = g_mime_message_get_date(message)) seen += g_date_time_get_year(date) > 0;
    if (g_mime_message_get_message_id(message)) seen++;
    g_object_unref(message);
  }
  g_object_unref(parser);
  // The stream owns the descriptor and closes it with its last reference, so there is no close
  // here. Both releases fall inside the timed span.
  g_object_unref(stream);
  double secs = bench::Since(start);
  Result("gmime_seconds", secs);
  Result("gmime_messages", double(count));
  Result("gmime_fields", double(seen));
  Result("gmime_peak_kb", double(bench::StatusKB("VmHWM")));
  g_mime_shutdown();
  return 0;
}
#endif

// Parses the first aLimit bytes of the file (all when 0) into a new summary
// and commits it.
int PhaseOurs(const std::string& aPath, uint64_t aLimit, const char* aPrefix) {
  std::string profile = aPath + ".profile";
  mkdir(profile.c_str(), 0700);
  nsPlatformInitOptions options;
  options.mProfileDir = profile.c_str();
  if (NS_FAILED(TW_InitPlatform(options)) || !RegisterModules()) return 2;
  std::string summary = aPath + ".msf";
  // Removes the summary an earlier run left beside the mailbox, so that this one starts from none.
  unlink(summary.c_str());
  uint64_t size = FileSize(aPath);
  // The limit falls on a byte, not a message boundary, so the last message of a quarter run is
  // usually cut short.
  if (aLimit && aLimit < size) size = aLimit;
  int fd = open(aPath.c_str(), O_RDONLY);
  if (fd < 0) return 3;
  const uint32_t kBlock = 64 * 1024;
  nsresult rv = NS_OK;
  auto start = bench::Clock::now();
  {
    // This scope releases the folder, URL, parser and database before the platform is shut down
    // below.
    nsCOMPtr<TestFolder> folder = new TestFolder(aPath);
    nsCOMPtr<nsIMsgMailNewsUrl> url = new nsMsgMailNewsUrl();
    nsCOMPtr<nsMsgMailboxParser> parser = new nsMsgMailboxParser(folder);
    rv = parser->OnStartRequest(nullptr, url);
    // Feeds the parser one block after another; 150,000 bytes make blocks of 65,536, 65,536 and
    // 18,928. The first failure ends the loop, and its code goes on to OnStopRequest and the
    // printed status.
    for (uint64_t pos = 0; NS_SUCCEEDED(rv) && pos < size;) {
      uint32_t n = uint32_t(std::min<uint64_t>(kBlock, size - pos));
      nsCOMPtr<nsIInputStream> stream = new FileRangeStream(fd, pos);
      rv = parser->OnDataAvailable(nullptr, url, stream, uint32_t(pos), n);
      pos += n;
    }
    parser->OnStopRequest(nullptr, url, rv);
    nsCOMPtr<nsIMsgDatabase> db = OpenDB(folder);
    if (!db) return 4;
    // The commit lies inside the timed span, since writing the summary is part of a rebuild.
    // Listing the keys comes after the clock is read.
    db->Commit(nsMsgDBCommitType::kLargeCommit);
    double secs = bench::Since(start);
    nsMsgKeyArray keys;
    db->ListAllKeys(&keys);
    std::string p(aPrefix);
    Result((p + "_seconds").c_str(), secs);
    Result((p + "_bytes").c_str(), double(size));
    Result((p + "_messages").c_str(), double(keys.size()));
    Result((p + "_status").c_str(), double(uint32_t(rv)));
    Result((p + "_peak_kb").c_str(), double(bench::StatusKB("VmHWM")));
    db->Close(PR_TRUE);
  }
  close(fd);
  Result((std::string(aPrefix) + "_summary_bytes").c_str(), double(FileSize(summary)));
  TW_ShutdownPlatform();
  return 0;
}

// ---------------------------------------------------------------- parent

typedef std::map<std::string, double> Results;

// Runs one phase and adds its figures to aOut: the line ours_seconds=12.500000 sets the key
// ours_seconds to 12.5. Lines without an equals sign go to stderr. Figures read before a failure
// stay in the map, so callers have to go by the return value.
bool Spawn(const std::string& aSelf, const std::string& aArgs, Results& aOut) {
  std::string cmd = "'" + aSelf + "' --phase " + aArgs;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char* eq = strchr(line, '=');
    if (!eq) {
      fputs(line, stderr);
      continue;
    }
    *eq = 0;
    aOut[line] = atof(eq + 1);
  }
  int status = pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "phase %s failed (status %d)\n", aArgs.c_str(), status);
    return false;
  }
  return true;
}

#ifdef TW_MBOX_SUMMARY
// The rebuild as a user's folder does it: build/bin/mbox-summary on the file
// (a folder bound to it, ParseFolder, the mailbox protocol, the parser, the
// commit), timed from outside with its peak memory.
bool RunDriver(const std::string& aPath, Results& aOut) {
  unlink((aPath + ".msf").c_str());
  auto start = bench::Clock::now();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    execl(TW_MBOX_SUMMARY, "mbox-summary", aPath.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stdio buffers inherited
    // from the parent, which could print twice.
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this child; on Linux ru_maxrss is in kilobytes, as VmHWM is. The
  // time includes process start-up, which PhaseOurs leaves out of its own.
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  aOut["driver_seconds"] = bench::Since(start);
  aOut["driver_peak_kb"] = double(usage.ru_maxrss);
  aOut["driver_summary_bytes"] = double(FileSize(aPath + ".msf"));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "mbox-summary failed (status %d)\n", status);
    return false;
  }
  return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // The child role has to be recognised before the option parsing, which knows no --phase and
  // would stop with the usage text.
  if (argc >= 4 && !strcmp(argv[1], "--phase")) {
    std::string phase = argv[2], path = argv[3];
    if (phase == "plain") return PhasePlain(path);
#ifdef TW_HAVE_GMIME
    if (phase == "gmime") return PhaseGMime(path);
#endif
    if (phase == "ours") return PhaseOurs(path, 0, "ours");
    if (phase == "ours-quarter") return PhaseOurs(path, FileSize(path) / 4, "quarter");
    return 5;
  }
  uint64_t mb = 1024, seed = 20261231;
  bool keep = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--mb") && i + 1 < argc) mb = strtoull(argv[++i], nullptr, 10);
    else if (!strcmp(argv[i], "--seed") && i + 1 < argc) seed = strtoull(argv[++i], nullptr, 10);
    else if (!strcmp(argv[i], "--keep")) keep = true;
    else {
      fprintf(stderr, "usage: %s [--mb N] [--seed S] [--keep]\n", argv[0]);
      return 1;
    }
  }
  char tmpl[] = "/tmp/tw-mbox-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  struct statvfs vfs;
  if (statvfs(dir.c_str(), &vfs) == 0) {
    uint64_t freeMB = uint64_t(vfs.f_bavail) * vfs.f_frsize >> 20;
    // Room for the file and its summary, with a margin for everyone else.
    if (freeMB < mb * 3) mb = std::max<uint64_t>(200, freeMB / 3);
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;

  std::string path = dir + "/Inbox";
  uint64_t messages = 0;
  auto genStart = bench::Clock::now();
  if (!Generate(path, mb << 20, seed, &messages)) {
    fprintf(stderr, "could not write %s\n", path.c_str());
    return 1;
  }
  double genSecs = bench::Since(genStart);
  uint64_t size = FileSize(path);
  fprintf(stderr, "generated %" PRIu64 " messages, %" PRIu64 " bytes in %.1f s (seed %" PRIu64 ")\n", messages, size,
          genSecs, seed);

  Results r;
  bool ok = Spawn(self, "plain '" + path + "'", r);  // warms the cache
  // The same keys are written again, so only the warm reading is kept.
  ok = ok && Spawn(self, "plain '" + path + "'", r);
#ifdef TW_HAVE_GMIME
  ok = ok && Spawn(self, "gmime '" + path + "'", r);
#endif
  ok = ok && Spawn(self, "ours '" + path + "'", r);
  ok = ok && Spawn(self, "ours-quarter '" + path + "'", r);
#ifdef TW_MBOX_SUMMARY
  ok = ok && RunDriver(path, r);
#endif
  // Comes before the check of ok, so the directory is also removed after a failed phase.
  if (!keep) {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
  if (!ok) return 1;

  // Millions of bytes here, while --mb counts units of 1,048,576: the default 1024 becomes about
  // 1,074 MB.
  double mbytes = double(size) / 1e6;
  double plain = mbytes / r["plain_seconds"];
  double ours = mbytes / r["ours_seconds"];
  printf("mbox: %.1f MB, %" PRIu64 " messages generated\n", mbytes, messages);
  printf("plain read (1 MiB blocks): %8.1f MB/s\n", plain);
#ifdef TW_HAVE_GMIME
  double gmime = mbytes / r["gmime_seconds"];
  printf("GMime mbox parse:          %8.1f MB/s  %.0f messages  peak %.0f MB\n", gmime, r["gmime_messages"],
         r["gmime_peak_kb"] / 1024);
#endif
  printf("our rebuild:               %8.1f MB/s  %.0f messages  peak %.0f MB  summary %.1f MB  status 0x%08x\n",
         ours, r["ours_messages"], r["ours_peak_kb"] / 1024, r["ours_summary_bytes"] / 1e6,
         unsigned(r["ours_status"]));
  printf("our rebuild, first quarter: %7.1f MB/s  %.0f messages  peak %.0f MB\n",
         r["quarter_bytes"] / 1e6 / r["quarter_seconds"], r["quarter_messages"], r["quarter_peak_kb"] / 1024);
#ifdef TW_MBOX_SUMMARY
  double driver = mbytes / r["driver_seconds"];
  printf("mbox-summary rebuild:      %8.1f MB/s  peak %.0f MB  summary %.1f MB\n", driver,
         r["driver_peak_kb"] / 1024, r["driver_summary_bytes"] / 1e6);
#endif
#ifdef TW_HAVE_GMIME
  // Both are rates, so a value above 1 means that ours is faster.
  printf("ratio ours/GMime: %.2f\n", ours / gmime);
#ifdef TW_MBOX_SUMMARY
  printf("ratio mbox-summary/GMime: %.2f\n", driver / gmime);
#endif
#endif
  printf("ratio ours/plain read: %.3f\n", ours / plain);
  return 0;
}
