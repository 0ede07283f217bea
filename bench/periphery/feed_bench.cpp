// Time of getting a 5,000-item feed from a loopback web server (python3's
// http.server): the mail-periphery driver (fetched, parsed, each article
// stored as a message in an RSS folder with its summary) against Python
// doing the same with urllib, xml.etree and mailbox. Goal: at most 1.0x.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"

namespace {

const char kPython[] = "/usr/bin/python3";

// The stream is closed when the function returns, so the whole feed is on disk before main starts
// the server.
void WriteFeed(const std::string& aPath, int aItems) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>Bench</title>\n";
  // The text holds non-ASCII letters, so both sides have UTF-8 to handle. It goes into a CDATA
  // section below, which lets the p tags stand unescaped.
  std::string para;
  for (int i = 0; i < 8; ++i) para += "<p>Ein schöner Absatz über das Wetter, die Stadt und den Fluss.</p>\n";
  for (int i = 0; i < aItems; ++i) {
    // The guid differs for every item while the authors repeat after 13: item 42 gets urn:bench:42
    // and writer3.
    out << "<item><title>Artikel " << i << " – Grüße</title><link>http://bench.example/" << i
        << "</link><guid>urn:bench:" << i << "</guid><author>writer" << i % 13
        << "@bench.example</author><pubDate>Thu, 01 Jan 2026 10:00:00 +0000</pubDate><description><![CDATA["
        << para << "]]></description></item>\n";
  }
  out << "</channel></rss>\n";
}

// Serves the directory until standard input closes; the port comes first.
const char kServer[] = R"(
import functools, http.server, sys, threading
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.func.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
)";

// Arguments are the feed's URL and the mbox to fill. The box is locked once around the whole loop
// and flushed at the end, so the cost of writing it falls within the measured run.
const char kBaseline[] = R"(
import email.message, email.policy, mailbox, sys, urllib.request, xml.etree.ElementTree as ET
data = urllib.request.urlopen(sys.argv[1]).read()
box = mailbox.mbox(sys.argv[2])
box.lock()
for item in ET.fromstring(data).iter('item'):
    m = email.message.EmailMessage(policy=email.policy.SMTP)
    m['From'] = item.findtext('author') or 'feed@localhost'
    m['Subject'] = item.findtext('title') or ''
    m['Date'] = item.findtext('pubDate') or ''
    m['Message-ID'] = '<' + (item.findtext('guid') or '') + '>'
    m['Content-Base'] = item.findtext('link') or ''
    m.set_content(item.findtext('description') or '', subtype='html')
    box.add(m)
box.flush()
box.unlock()
)";

}  // namespace

int main() {
  char tmpl[] = "/tmp/feed-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  const int items = 5000;
  WriteFeed(dir + "/feed.xml", items);
  { std::ofstream(dir + "/baseline.py") << kBaseline; }

  { std::ofstream(dir + "/server.py") << kServer; }
  // The feed and the script must exist by now. The server binds port 0, so the system picks a free
  // port, and the script prints that number for Port() to give back; an empty one means there is
  // nothing to fetch from.
  bench::PortServer server({kPython, dir + "/server.py", dir});
  if (server.Port().empty()) return 1;
  const std::string url = "http://127.0.0.1:" + server.Port() + "/feed.xml";

  // Starts far above any real run, so the first result replaces it; the fastest of three runs is
  // kept, the one least disturbed by other load.
  double best[2] = {1e9, 1e9};
  int status[2] = {0, 0};
  for (int run = 0; run < 3; ++run) {
    // Both sides start from nothing in every run. mailbox.mbox adds to an existing file, so
    // without this the second run would end with 10,000 messages instead of 5,000.
    std::filesystem::remove_all(dir + "/profile");
    std::filesystem::remove(dir + "/baseline.mbox");
    bench::ChildResult driver = bench::RunChild({TW_MAIL_PERIPHERY, "--profile", dir + "/profile", "feed", url, "Bench"});
    bench::ChildResult python = bench::RunChild({kPython, dir + "/baseline.py", url, dir + "/baseline.mbox"});
    best[0] = std::min(best[0], driver.seconds);
    best[1] = std::min(best[1], python.seconds);
    // Or-ing keeps a failure from any run: statuses 0, 1, 0 leave 1, where plain assignment would
    // leave 0.
    status[0] |= driver.status;
    status[1] |= python.status;
  }
  server.Stop();
  std::filesystem::remove_all(dir);
  // Tested before the ratio is formed, because a run that broke off early could otherwise count as
  // the fastest.
  if (status[0] != 0 || status[1] != 0) {
    fprintf(stderr, "feed bench: a run failed (driver %d, baseline %d)\n", status[0], status[1]);
    return 1;
  }
  double ratio = best[0] / best[1];
  printf("feed of %d items: driver %.3f s, python urllib+etree+mailbox %.3f s, ratio %.2f (goal <= 1.0): %s\n",
         items, best[0], best[1], ratio, ratio <= 1.0 ? "met" : "missed");
  // A missed goal is only printed; the exit status tells whether the runs worked.
  return 0;
}
