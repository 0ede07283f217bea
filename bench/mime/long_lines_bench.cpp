// The MIME display stream on messages with one very long line: a 2 GB
// base64 line (an attachment, displayed with its list and extracted), a
// 500 MB text line (typed and untyped), a 100 MB header line (of the
// message and of a part), and a 500 MB HTML part. Each runs in a child of its own,
// the message made as it is read in 64 KiB slices; prints its time and
// the child's peak memory beside the goal (under 64 MB whatever the line
// lengths).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIIOService.h"
#include "nsIMimeStreamConverter.h"
#include "nsIStreamListener.h"
#include "nsIURI.h"
#include "nsMimeCodecModule.h"
#include "nsMimeStreamConverter.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace {

// In KiB, the unit in which the kernel reports the peak it is compared with.
constexpr long kGoalKiB = 64 * 1024;

// Picks the number out of a line such as "VmHWM:   1234 kB"; atol skips the blanks and stops at
// the unit. The colon test keeps a field name from matching a longer one that starts the same way.
// Gives -1 if the file or the field is not there.
long StatusKiB(const char* field) {
  FILE* f = fopen("/proc/self/status", "r");
  long kib = -1;
  char line[256];
  size_t n = strlen(field);
  while (f && fgets(line, sizeof line, f))
    if (!strncmp(line, field, n) && line[n] == ':') kib = atol(line + n + 1);
  if (f) fclose(f);
  return kib;
}

// The parent never runs a display, so each forked child starts with its own copy at 0 and no reset
// is needed between cases.
uint64_t gBytes = 0;

// Counts and drops what the display writes.
class Counter final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult) override { return NS_OK; }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    char buf[65536];
    for (uint32_t left = aCount; left > 0;) {
      uint32_t read = 0;
      nsresult rv = aStream->Read(buf, std::min<uint32_t>(left, sizeof buf), &read);
      // A read of nothing leaves the loop too, so a stream shorter than aCount cannot make it
      // spin.
      if (NS_FAILED(rv) || !read) return rv;
      gBytes += read;
      left -= read;
    }
    return NS_OK;
  }

 private:
  // Private, so that only Release can destroy the object; callers hold it in an nsRefPtr.
  ~Counter() = default;
};
NS_IMPL_ISUPPORTS(Counter, nsIStreamListener, nsIRequestObserver)

// A message: head, then `bodyBytes` bytes repeating `block`, then tail.
struct Source {
  // Only one copy of block is kept in memory, however large bodyBytes is. The block must not be
  // empty when bodyBytes is above 0, since the body is read from it by index, and the body may end
  // in the middle of a block.
  std::string head, block, tail;
  uint64_t bodyBytes;
};

// The display stream over the message, as a channel would feed it.
void Display(const Source& src, int outputType, const char* query) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> uri;
  if (!io || NS_FAILED(io->NewURI(nsCString((std::string("file:///long.eml") + query).c_str()), nullptr, nullptr,
                                  getter_AddRefs(uri))))
    return;
  nsRefPtr<nsMimeStreamConverter> conv = new nsMimeStreamConverter();
  conv->SetMimeOutputType(outputType);
  nsRefPtr<Counter> counter = new Counter();
  if (NS_FAILED(conv->Init(uri, counter, nullptr))) return;
  conv->OnStartRequest(nullptr, nullptr);
  // Kept in 64 bits, while the stream call takes 32. The largest case is 2 GiB plus its head and
  // tail, which still fits in the narrower type.
  uint64_t offset = 0;
  auto feed = [&](const char* p, size_t n) {
    nsCOMPtr<nsIInputStream> in;
    if (NS_FAILED(NS_NewCStringInputStream(getter_AddRefs(in), nsCString(p, n)))) return false;
    bool ok = NS_SUCCEEDED(conv->OnDataAvailable(nullptr, nullptr, in, static_cast<uint32_t>(offset),
                                                 static_cast<uint32_t>(n)));
    offset += n;
    return ok;
  };
  bool ok = feed(src.head.data(), src.head.size());
  std::vector<char> slice(65536);
  size_t at = 0;
  for (uint64_t left = src.bodyBytes; ok && left > 0;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(slice.size(), left));
    for (size_t i = 0; i < n; ++i) {
      slice[i] = src.block[at];
      // The position carries over from slice to slice, so the body runs on without a seam where
      // slices meet.
      if (++at == src.block.size()) at = 0;
    }
    ok = feed(slice.data(), n);
    left -= n;
  }
  if (ok) feed(src.tail.data(), src.tail.size());
  // Reached after a failed feed as well, so a started request is always stopped.
  conv->OnStopRequest(nullptr, nullptr, NS_OK);
}

// Runs fn in a child; its seconds, output bytes and peak KiB.
struct Run {
  // The defaults stand for a run that failed. The struct holds only plain numbers, which lets it
  // cross the pipe as raw bytes.
  double seconds = -1;
  uint64_t bytes = 0;
  long peakKiB = -1;
};

// The kernel's peak figure covers a process's whole life and never falls, so cases sharing a
// process would hide each other's. Memory inherited from the parent, such as the text blocks,
// counts towards the child's peak.
Run InChild(const std::function<void()>& fn) {
  int fds[2];
  Run r;
  if (pipe(fds) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto t0 = std::chrono::steady_clock::now();
    fn();
    Run c;
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    c.bytes = gBytes;
    c.peakKiB = StatusKiB("VmHWM");
    ssize_t w = write(fds[1], &c, sizeof c);
    // Leaves without flushing the stdio buffers copied from the parent, which would repeat earlier
    // result lines.
    _exit(w == sizeof c ? 0 : 1);
  }
  close(fds[1]);
  // A child that died sends too little, and the result falls back to the failed defaults.
  if (read(fds[0], &r, sizeof r) != sizeof r) r = Run{};
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

// Makes 1,048,576 groups of four characters, 4 MiB of text that decodes to 3 MiB. It has no
// newline and no padding, so repeating it gives one valid line of any length.
std::string Base64Block() {
  static const char kTab[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t x = 7;
  for (int i = 0; i < (3 << 20) / 3; ++i) {
    x = x * 1103515245u + 12345u;
    // Keeps the upper 24 bits, exactly four 6-bit table indexes; the first character comes from
    // bits 23 to 18.
    uint32_t v = x >> 8;
    for (int k = 3; k >= 0; --k) out += kTab[(v >> (6 * k)) & 63];
  }
  return out;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/long-lines-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  nsPlatformInitOptions options;
  options.mProfileDir = dir;
  if (NS_FAILED(TW_InitPlatform(options)) || NS_FAILED(NS_RegisterMimeCodecModule())) return 1;
  const std::string head = "From: a@example.org\nSubject: long\nMIME-Version: 1.0\n";
  // Ends in the blank line after the attachment's headers, so the first body byte is already
  // base64. The attachment is the second child, hence part=1.2 in the extraction case.
  const std::string mixed = head +
                            "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nhi\n"
                            "--b\nContent-Type: application/octet-stream; name=\"x.bin\"\n"
                            "Content-Disposition: attachment; filename=\"x.bin\"\nContent-Transfer-Encoding: base64\n\n";
  const std::string b64 = Base64Block();
  std::string letters;
  for (int i = 0; i < (1 << 20); ++i) letters += static_cast<char>('a' + i % 26);
  std::string html;
  // Unlike the other two blocks, this one contains newlines.
  while (html.size() < (1 << 20))
    html += "<p>lorem <b>ipsum</b> &amp; dolor</p><div style=\"color:red\">sit <a href=\"http://example.com/\">amet</a>"
            "</div><img src=\"http://example.com/x.png\">\n";
  // The ull suffix is needed because 2 << 30 does not fit an int. The base64 size is exactly 512
  // of the 4 MiB blocks, so the line ends on a whole group of four.
  const uint64_t kB64 = 2ull << 30, kText = 500ull << 20, kHeader = 100ull << 20;
  const int kBody = nsMimeOutput_nsMimeMessageBodyDisplay, kRaw = nsMimeOutput_nsMimeMessageRaw;
  struct Case {
    const char* name;
    Source src;
    int type;
    const char* query;
  } cases[] = {
      {"2 GB base64 line, display with attachment list", {mixed, b64, "\n--b--\n", kB64}, kBody, ""},
      {"2 GB base64 line, attachment extracted", {mixed, b64, "\n--b--\n", kB64}, kRaw, "?part=1.2"},
      {"500 MB text line, display", {head + "Content-Type: text/plain\n\n", letters, "\nend\n", kText}, kBody, ""},
      {"500 MB untyped text line, display", {"From: a@example.org\nSubject: old\n\n", letters, "\nend\n", kText},
       kBody, ""},
      {"100 MB Subject line, display", {"From: a@example.org\nSubject: ", letters,
                                        "\nMIME-Version: 1.0\nContent-Type: text/plain\n\nbody\n", kHeader},
       kBody, ""},
      {"100 MB part header line, display",
       {head + "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\nX-Long: ", letters,
        "\n\nhi\n--b--\n", kHeader},
       kBody, ""},
      {"500 MB HTML part, display", {head + "Content-Type: text/html; charset=utf-8\n\n", html, "\n", kText}, kBody, ""},
  };
  for (const Case& c : cases) {
    Run r = InChild([&] { Display(c.src, c.type, c.query); });
    // The first test keeps a failed child, with its peak of -1, from passing as under the goal. A
    // peak of 61000 KiB prints as 59.6 MB and meets it.
    bool met = r.peakKiB >= 0 && r.peakKiB < kGoalKiB;
    printf("%s: %.2f s, %.1f MB out, peak %.1f MB (goal under %ld MB: %s)\n", c.name, r.seconds, r.bytes / 1e6,
           r.peakKiB / 1024.0, kGoalKiB / 1024, met ? "met" : "missed");
  }
  TW_ShutdownPlatform();
  std::error_code ec;
  // The error_code overload reports a failure through ec instead of throwing.
  std::filesystem::remove_all(dir, ec);
  return 0;
}
