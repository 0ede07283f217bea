// Time of getting a 5,000-item feed from a loopback web server (python3's
// http.server): the mail-periphery driver (fetched, parsed, each article
// stored as a message in an RSS folder with its summary) against Python
// doing the same with urllib, xml.etree and mailbox. Goal: at most 1.0x.
#include <signal.h>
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

const char kPython[] = "/usr/bin/python3";

double Time(const std::vector<std::string>& aArgv, int* aStatus) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    std::vector<char*> argv;
    for (const std::string& a : aArgv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  *aStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WriteFeed(const std::string& aPath, int aItems) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>Bench</title>\n";
  std::string para;
  for (int i = 0; i < 8; ++i) para += "<p>Ein schöner Absatz über das Wetter, die Stadt und den Fluss.</p>\n";
  for (int i = 0; i < aItems; ++i) {
    out << "<item><title>Artikel " << i << " – Grüße</title><link>http://bench.example/" << i
        << "</link><guid>urn:bench:" << i << "</guid><author>writer" << i % 13
        << "@bench.example</author><pubDate>Thu, 01 Jan 2026 10:00:00 +0000</pubDate><description><![CDATA["
        << para << "]]></description></item>\n";
  }
  out << "</channel></rss>\n";
}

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

  int out[2];
  if (pipe(out) != 0) return 1;
  pid_t server = fork();
  if (server == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    execl(kPython, kPython, "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir.c_str(), "0",
          nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string banner;
  char c;
  while (banner.find(" port ") == std::string::npos || banner.back() != ' ') {
    if (read(out[0], &c, 1) != 1) break;
    banner += c;
    if (banner.size() > 512) break;
  }
  int port = 0;
  for (char d; read(out[0], &d, 1) == 1 && d >= '0' && d <= '9';) port = port * 10 + (d - '0');
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/feed.xml";

  double best[2] = {1e9, 1e9};
  int status[2] = {0, 0};
  for (int run = 0; run < 3; ++run) {
    std::filesystem::remove_all(dir + "/profile");
    std::filesystem::remove(dir + "/baseline.mbox");
    best[0] = std::min(best[0], Time({TW_MAIL_PERIPHERY, "--profile", dir + "/profile", "feed", url, "Bench"},
                                     &status[0]));
    best[1] = std::min(best[1], Time({kPython, dir + "/baseline.py", url, dir + "/baseline.mbox"}, &status[1]));
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::filesystem::remove_all(dir);
  if (status[0] != 0 || status[1] != 0) {
    fprintf(stderr, "feed bench: a run failed (driver %d, baseline %d)\n", status[0], status[1]);
    return 1;
  }
  double ratio = best[0] / best[1];
  printf("feed of %d items: driver %.3f s, python urllib+etree+mailbox %.3f s, ratio %.2f (goal <= 1.0): %s\n",
         items, best[0], best[1], ratio, ratio <= 1.0 ? "met" : "missed");
  return 0;
}
