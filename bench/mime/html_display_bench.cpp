// The HTML display against libxml2's HTML parser (parse and serialise)
// and Python's html.parser on the same decoded HTML bodies:
//   10,000 generated messages (newsletters with tables and inline CSS,
//   alternatives, related parts with cid images, remote images, quoted-
//   printable and base64, several charsets): the body display of each;
//   the peak memory of displaying one 5 MB HTML part.
// Prints messages/s and both ratios (goal: within 2x of libxml2, faster
// than html.parser).
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../common/BenchUtil.h"
#include "mimebridge.h"
#include "mimehtmlsvc.h"
#include "mimemsg.h"
#include "mimeobj.h"
#include "mimeopts.h"
#include "nsBase64.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMimeCodecModule.h"
#include "nsMimeEmitters.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"
#include "../../mail/mime/tests/support/DisplayRun.h"

namespace {

// Lines of 76 characters, as a mailer writes them.
std::string Base64(const std::string& in) {
  nsAutoCString encoded;
  if (NS_FAILED(NS_Base64Encode(nsCString(in.data(), in.size()), encoded))) abort();
  std::string flat = encoded.get(), out;
  // Each slice gets its own newline and substr stops at the end of the text, so 100 characters
  // give lines of 76 and 24, and empty input gives no line at all.
  for (size_t i = 0; i < flat.size(); i += 76) out += flat.substr(i, 76) + "\n";
  return out;
}

// Newlines in the input stay as hard line breaks; other bytes become either themselves or a
// three-character escape. Lines that grow too long are cut with a trailing "=", which a decoder
// removes together with the newline.
std::string QuotedPrintable(const std::string& in) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t col = 0;
  for (unsigned char c : in) {
    if (c == '\n') {
      out += '\n';
      col = 0;
      continue;
    }
    // The loop variable is unsigned, so the shift gives a table index from 0 to 15 for high bytes
    // too: byte 0xC3 becomes "=C3". A literal "=" must be escaped, or the decoder would take it
    // for the start of an escape.
    std::string piece = (c >= 33 && c <= 126 && c != '=') || c == ' ' ? std::string(1, char(c))
                                                                       : std::string("=") + kHex[c >> 4] + kHex[c & 15];
    // The piece is tested whole, so an escape is never split over two lines. With col at 74 an
    // escape would reach 77, so the line is cut first; 75 characters plus the "=" make the 76 that
    // quoted-printable allows.
    if (col + piece.size() > 75) {
      out += "=\n";
      col = 0;
    }
    out += piece;
    col += piece.size();
  }
  // The added newline makes the result end a line whatever the input, so the boundary that
  // Generate appends starts at the beginning of a line.
  return out + "\n";
}

// Both fields carry the same body: message wraps it in a transfer encoding and headers, html is
// the plain text handed to libxml2 and Python. They must stay in step, or the ratios would compare
// different work.
struct Sample {
  std::string message;
  std::string html;  // the decoded body the other parsers get
};

std::string Newsletter(std::mt19937& rng, int n, bool remote, bool cid, bool latin) {
  std::string h = "<html><head><style>p{margin:0}</style></head><body style=\"margin:0\">"
                  "<table width=\"600\" cellpadding=\"4\" cellspacing=\"0\" style=\"border:1px solid #ccc;"
                  "font-family:Arial\">";
  // Between 8 and 27 rows. This is the one random draw for the body.
  int rows = 8 + rng() % 20;
  for (int r = 0; r < rows; ++r) {
    h += "<tr><td style=\"padding:8px;color:#333\" bgcolor=\"#f0f0f0\"><font face=\"Arial\" size=\"2\">";
    h += "<b>Item " + std::to_string(n) + "." + std::to_string(r) + "</b> ";
    // With latin set, words 0, 7 and 14 of each row are accented and written as UTF-8 bytes.
    // Without it the body is pure ASCII, which reads the same in all the charsets Generate
    // declares, so latin may be true only for a part labelled utf-8.
    for (int w = 0; w < 20; ++w) h += latin && w % 7 == 0 ? "caf\xc3\xa9 " : "lorem ipsum ";
    h += "<a href=\"http://news.example/item/" + std::to_string(r) + "?utm=x&amp;id=" + std::to_string(n) + "\">more</a>";
    if (remote) h += "<img src=\"http://img.example/" + std::to_string(r) + ".png\" width=\"80\" height=\"60\">";
    if (cid && r == 0) h += "<img src=\"cid:logo" + std::to_string(n) + "@example\" alt=\"logo\">";
    h += "</font></td></tr>\n";
  }
  h += "</table><p onclick=\"track()\">Unsubscribe</p><script>var t=1;</script></body></html>\n";
  return h;
}

// The shape of a message follows from n alone, and the random numbers only vary its size. Kind,
// charset and encoding move together: n = 7 gives kind 3, koi8-r, base64 and no remote images. As
// 4 and 3 share no factor, the pattern repeats every 12 messages.
Sample Generate(std::mt19937& rng, int n) {
  static const char* const kCharsets[] = {"utf-8", "iso-8859-1", "windows-1252", "koi8-r"};
  int kind = n % 4;  // 0 html, 1 alternative, 2 related, 3 alternative with related
  bool remote = n % 3 == 0;
  bool b64 = n % 2;
  const char* charset = kCharsets[n % 4];
  bool utf8 = !strcmp(charset, "utf-8");
  Sample s;
  s.html = Newsletter(rng, n, remote, kind >= 2, utf8);
  std::string encoded = b64 ? Base64(s.html) : QuotedPrintable(s.html);
  std::string htmlPart = "Content-Type: text/html; charset=" + std::string(charset) +
                         "\nContent-Transfer-Encoding: " + (b64 ? "base64" : "quoted-printable") + "\n\n" + encoded;
  std::string head = "From: news@example.com\nTo: you@example.com\nSubject: Letter " + std::to_string(n) +
                     "\nMIME-Version: 1.0\n";
  // This string opens with the delimiter that ends the HTML part and closes the related multipart
  // too, so it must come last there. Its Content-ID matches the cid: link that Newsletter writes
  // for the same n. The payload is 600 to 2599 repeated bytes, not a real picture. It is built for
  // each kind, used or not, so the draw from rng happens every time.
  std::string image = "--rel\nContent-Type: image/gif\nContent-ID: <logo" + std::to_string(n) +
                      "@example>\nContent-Transfer-Encoding: base64\n\n" +
                      Base64(std::string(600 + rng() % 2000, 'G')) + "--rel--\n";
  std::string related = "Content-Type: multipart/related; boundary=\"rel\"\n\n--rel\n" + htmlPart + image;
  std::string plain = "--alt\nContent-Type: text/plain; charset=us-ascii\n\nThe plain version.\n";
  switch (kind) {
    case 0:
      s.message = head + htmlPart;
      break;
    case 1:
      s.message = head + "Content-Type: multipart/alternative; boundary=\"alt\"\n\n" + plain + "--alt\n" + htmlPart +
                  "--alt--\n";
      break;
    case 2:
      s.message = head + related;
      break;
    // The related multipart sits inside the alternative one. The two need different boundaries, or
    // the inner delimiters would end the outer parts.
    default:
      s.message = head + "Content-Type: multipart/alternative; boundary=\"alt\"\n\n" + plain + "--alt\n" + related +
                  "--alt--\n";
      break;
  }
  return s;
}

// The closure must be the stream data that Display fills in, with pluginObj2 pointing at a live
// size_t. Bytes are counted and dropped, so the timing holds no cost of storing the page.
int Sink(const char* buf, int32_t size, void* closure) {
  *static_cast<size_t*>(static_cast<MimeDisplayStreamData*>(closure)->pluginObj2) += static_cast<size_t>(size);
  (void)buf;
  return 0;
}

size_t Display(const std::string& message, nsIPrefBranch* prefs) {
  size_t written = 0;
  // Takes the header and attachment calls; the body goes to Sink.
  nsRefPtr<nsMimeRawEmitter> emitter = new nsMimeRawEmitter();
  // The braces zero the fields that are not set below.
  MimeDisplayStreamData msd{};
  msd.output_emitter = emitter;
  msd.pluginObj2 = &written;
  MimeDisplayOptions opt;
  SetUpBodyDisplay(opt, prefs, Sink, &msd, "mailbox:///bench/Inbox?number=1");
  MimeObject* root = NewMessageRoot(opt);
  FeedMimeMessage(root, message, 65536);
  // The tree is freed while opt, msd and written, which it was set up with, are still in scope.
  mime_free(root);
  return written;
}

// The encoding is forced to UTF-8, whatever charset the message declared, which fits because the
// generated bodies are UTF-8 or ASCII. Serialising is part of the timed work, as the display
// writes a page as well. A failed parse counts as 0 bytes.
size_t Libxml2(const std::string& html) {
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc) return 0;
  xmlChar* out = nullptr;
  int size = 0;
  htmlDocDumpMemory(doc, &out, &size);
  // libxml2 allocates the dump and leaves it to the caller to release with xmlFree.
  xmlFree(out);
  xmlFreeDoc(doc);
  return static_cast<size_t>(size);
}

// The script reads records of a four-byte little-endian length and a body, the layout RunPython
// writes. Everything is read and decoded before its clock starts, so neither interpreter start-up
// nor file access is in the printed seconds.
const char kPython[] =
    "import sys, time, struct\n"
    "from html.parser import HTMLParser\n"
    "class P(HTMLParser):\n"
    "    def handle_starttag(self, t, a): pass\n"
    "    def handle_endtag(self, t): pass\n"
    "    def handle_data(self, d): pass\n"
    "data = open(sys.argv[1], 'rb').read()\n"
    "bodies = []\n"
    "i = 0\n"
    "while i < len(data):\n"
    "    n = struct.unpack('<I', data[i:i+4])[0]; i += 4\n"
    "    bodies.append(data[i:i+n].decode('utf-8', 'replace')); i += n\n"
    "t = time.perf_counter()\n"
    "for b in bodies:\n"
    "    p = P(convert_charrefs=True); p.feed(b); p.close()\n"
    "print(time.perf_counter() - t)\n";

// Returns the seconds the script printed, or -1 on failure, in which case main leaves the Python
// lines out of the report.
double RunPython(const std::vector<Sample>& samples) {
  char dir[] = "/tmp/html-bench-XXXXXX";
  if (!mkdtemp(dir)) return -1;
  std::string bodies = std::string(dir) + "/bodies", script = std::string(dir) + "/p.py";
  {
    // The enclosing block closes this stream, which flushes it before the script opens the file.
    std::ofstream out(bodies, std::ios::binary);
    for (const Sample& s : samples) {
      uint32_t n = static_cast<uint32_t>(s.html.size());
      // The bytes are placed by hand so the order does not depend on the host: a length of 300 is
      // written as 44, 1, 0, 0.
      unsigned char len[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
      out.write(reinterpret_cast<char*>(len), 4);
      out.write(s.html.data(), n);
    }
    std::ofstream(script) << kPython;
  }
  std::string cmd = "/usr/bin/python3 " + script + " " + bodies;
  FILE* p = popen(cmd.c_str(), "r");
  double secs = -1;
  // popen starts a shell, so a missing interpreter does not make it return null; it shows up here
  // as output without a number.
  if (p && fscanf(p, "%lf", &secs) != 1) secs = -1;
  if (p) pclose(p);
  // rmdir removes only empty directories, so both files go first.
  unlink(bodies.c_str());
  unlink(script.c_str());
  rmdir(dir);
  return secs;
}

// In a child, so the figure is this display's alone.
long PeakOfBigPart(nsIPrefBranch* prefs) {
  int fds[2];
  if (pipe(fds)) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    std::string html = "<html><body><table>";
    while (html.size() < 5u << 20)
      html += "<tr><td style=\"color:#333\"><b>cell</b> lorem ipsum dolor sit amet <a href=\"http://x.example/\">l</a>"
              "</td></tr>\n";
    html += "</table></body></html>\n";
    std::string msg = "MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n" + html;
    // The baseline is read after html and msg are built, so their pages and those inherited from
    // the parent are subtracted. With 300000 KB here and a high-water mark of 330000 KB, 30000 KB
    // is sent back and printed as 29.3 MB.
    long before = bench::StatusKB("VmRSS");
    Display(msg, prefs);
    long peak = bench::StatusKB("VmHWM") - before;
    if (write(fds[1], &peak, sizeof peak) != sizeof peak) _exit(1);
    // _exit leaves out the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or print a second time.
    _exit(0);
  }
  // The parent must drop its write end before reading: if the child dies without writing, read
  // then sees the end of the pipe instead of waiting forever.
  close(fds[1]);
  long peak = -1;
  if (read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  return peak;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/html-bench-profile-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  nsPlatformInitOptions options;
  options.mProfileDir = dir;
  if (NS_FAILED(TW_InitPlatform(options)) || NS_FAILED(NS_RegisterMimeCodecModule())) {
    fprintf(stderr, "the platform did not start\n");
    return 1;
  }
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  char* list = nullptr;
  // The display needs a list of allowed tags. If the fresh profile yields none, the shipped
  // default is read from the source tree and set, so the run sanitizes with the real list.
  if (NS_FAILED(prefs->GetCharPref(kMimeDisplayAllowedTagsPref, &list)) || !list) {
    std::string shipped;
    if (!ReadShippedStringPref(TW_SOURCE_DIR "/defaults/pref/mailnews-mime.js", kMimeDisplayAllowedTagsPref, shipped)) {
      fprintf(stderr, "the shipped display list is missing\n");
      return 1;
    }
    prefs->SetCharPref(kMimeDisplayAllowedTagsPref, shipped.c_str());
  }
  free(list);
  prefs->SetIntPref("mailnews.display.html_as", 0);

  // The seed is fixed and the standard defines the generator's sequence, so each run measures the
  // same corpus. The messages are made before any clock starts.
  std::mt19937 rng(42);
  std::vector<Sample> samples;
  const int kMessages = 10000;
  size_t htmlBytes = 0;
  for (int i = 0; i < kMessages; ++i) {
    samples.push_back(Generate(rng, i));
    htmlBytes += samples.back().html.size();
  }

  auto t = bench::Clock::now();
  size_t out = 0;
  for (const Sample& s : samples) out += Display(s.message, prefs);
  double ours = bench::Since(t);
  // A display that produced nothing would look very fast, so the run stops here instead of
  // printing a ratio.
  if (!out) {
    fprintf(stderr, "the display wrote nothing\n");
    return 1;
  }

  t = bench::Clock::now();
  size_t xmlOut = 0;
  // libxml2 gets the decoded HTML, while the display above also parses headers and undoes the
  // transfer encoding. That extra work counts against our side of the ratio.
  for (const Sample& s : samples) xmlOut += Libxml2(s.html);
  double libxml2 = bench::Since(t);

  double python = RunPython(samples);
  long peak = PeakOfBigPart(prefs);

  printf("HTML display, %d messages (%.1f MB of decoded HTML)\n", kMessages, htmlBytes / 1e6);
  printf("  ours (body display, sanitized page): %.3f s, %.0f messages/s\n", ours, kMessages / ours);
  printf("  libxml2 parse + serialise:           %.3f s, %.0f messages/s\n", libxml2, kMessages / libxml2);
  if (python > 0)
    printf("  python html.parser:                  %.3f s, %.0f messages/s\n", python, kMessages / python);
  printf("  ratio ours/libxml2: %.2f (goal <= 2)\n", ours / libxml2);
  if (python > 0) printf("  ratio ours/html.parser: %.2f (goal < 1)\n", ours / python);
  printf("  peak memory displaying a 5 MB HTML part: %.1f MB\n", peak / 1024.0);
  (void)xmlOut;
  return 0;
}
