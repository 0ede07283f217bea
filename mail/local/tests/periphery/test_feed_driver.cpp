// The feed downloader end to end through the mail-periphery driver:
// python3's http.server serves fixed RSS 2.0, RSS 1.0 and Atom files;
// feedparser says what each article's title and link are, Python's
// mailbox reads them back from the folder; hostile feeds and URLs add
// nothing; https through Python's ssl with a certificate nobody trusts.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "nsTestCerts.h"
#include "tw_testing.h"

extern char** environ;

namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kData = std::string(TW_TEST_DATA) + "/feeds";

// A file that cannot be opened reads as an empty string, so a check against "" holds for a missing
// file as well as an empty one.
std::string Slurp(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// feed_peer.py serve: started with the test, stopped by its pid.
class FeedPeer {
 public:
  // Starts the server and waits until it reports its port. On any failure the port stays 0, which
  // each test asserts against before using a URL.
  explicit FeedPeer(const std::vector<std::string>& aTls = {}) {
    std::vector<std::string> args = {kPython, kData + "/feed_peer.py", "serve", kData};
    args.insert(args.end(), aTls.begin(), aTls.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn;
    // the null added after the loop ends the list.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, which is how its port line gets
    // back here.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&mPid, kPython.c_str(), &actions, nullptr, argv.data(), environ) != 0) mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or a child that dies early would never show as end
    // of file and the loop would sit out its timeout.
    close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // The line may arrive in pieces, so reading goes on until a newline. It gives up when ten
    // seconds pass without data, at end of file or on a read error.
    while (mPid > 0 && line.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1) {
      char c[64];
      ssize_t n = read(out[0], c, sizeof c);
      if (n <= 0) break;
      line.append(c, size_t(n));
    }
    close(out[0]);
    // For "port 8123" the number starts at index 5, and stoi stops at the newline, giving 8123.
    if (line.rfind("port ", 0) == 0) mPort = std::stoi(line.substr(5));
  }
  ~FeedPeer() {
    // The check matters: kill with a pid of -1 would signal every process this user may signal.
    // The waitpid then reaps the child so no zombie is left.
    if (mPid > 0) {
      kill(mPid, SIGTERM);
      waitpid(mPid, nullptr, 0);
    }
  }
  int Port() const { return mPort; }
  // The scheme changes only the text of the URL, not the server, so a test can aim https at a peer
  // that speaks plain http.
  std::string Url(const std::string& aPath, const char* aScheme = "http") const {
    return std::string(aScheme) + "://127.0.0.1:" + std::to_string(mPort) + aPath;
  }

 private:
  pid_t mPid = -1;
  int mPort = 0;
};

class FeedDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/lib/python3/dist-packages/feedparser", F_OK) != 0) {
      // Without feedparser the test is skipped on a developer's machine but fails under CI, where
      // a silent skip would hide lost coverage.
      if (twtools::UnderCI()) FAIL() << "python3-feedparser is missing";
      GTEST_SKIP() << "needs python3-feedparser";
    }
    static int n = 0;
    // One profile per test, kept across its Run calls, so a second fetch sees what the first one
    // stored.
    profile = std::string(TW_TestProfileDir()) + "/feeddriver-" + std::to_string(++n);
  }
  twtools::RunResult Run(const std::vector<std::string>& aArgs) {
    std::vector<std::string> argv = {TW_MAIL_PERIPHERY, "--profile", profile};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    return twtools::Run(argv);
  }
  std::string Py(const std::vector<std::string>& aArgs) {
    std::vector<std::string> argv = {kPython, kData + "/feed_peer.py"};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    twtools::RunResult r = twtools::Run(argv);
    // A failing script is recorded as a test failure, but its output is still returned and the
    // test goes on.
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
  }
  std::string Mbox(const std::string& aFolder) { return profile + "/Mail/localhost/" + aFolder; }
  std::string profile;
};

// The driver's subject column, unescaped back to UTF-8.
std::string Unescape(const std::string& aField) {
  std::string out;
  for (size_t i = 0; i < aField.size(); ++i) {
    // Two characters must follow the x. The four characters \xC3 become the single byte 0xC3:
    // three are skipped here and the loop steps over the fourth. Any other escaped character
    // stands for itself, so a doubled backslash gives one.
    if (aField[i] == '\\' && i + 3 < aField.size() && aField[i + 1] == 'x') {
      out += char(std::stoi(aField.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else if (aField[i] == '\\' && i + 1 < aField.size()) {
      out += aField[++i];
    } else {
      out += aField[i];
    }
  }
  return out;
}

std::vector<std::string> Column(const std::string& aOut, int aColumn) {
  std::vector<std::string> values;
  std::istringstream in(aOut);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
    // A line with too few fields yields an empty string instead of being left out, so the result
    // always has one entry per line.
    values.push_back(size_t(aColumn) < fields.size() ? fields[size_t(aColumn)] : "");
  }
  return values;
}

}  // namespace

TEST_F(FeedDriverTest, ArticlesMatchFeedparserAndAreAddedOnce) {
  FeedPeer peer;
  ASSERT_NE(0, peer.Port());
  for (const char* file : {"rss2.xml", "rss1.xml", "atom.xml"}) {
    SCOPED_TRACE(file);
    const std::string folder = std::string("F-") + file;
    auto r = Run({"feed", peer.Url(std::string("/moved/") + file), folder});
    ASSERT_EQ(0, r.status) << r.err;
    std::string oracle = Py({"oracle", kData + "/" + file});
    // Title and link of each article as feedparser reads them, in order.
    EXPECT_EQ(oracle, Py({"mbox", Mbox(folder)}));
    std::vector<std::string> subjects;
    for (const std::string& s : Column(r.out, 2)) subjects.push_back(Unescape(s));
    EXPECT_EQ(Column(oracle, 0), subjects);
    auto keys = Column(r.out, 0);
    ASSERT_EQ(2u, keys.size());
    // The first article gets key 0, since each feed goes into a new folder of its own.
    EXPECT_EQ("0", keys[0]);
    // A second fetch: nothing new.
    r = Run({"feed", peer.Url(std::string("/moved/") + file), folder});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
  }
  // The CDATA HTML arrives as the text/html body, its "From " line escaped.
  std::string box = Slurp(Mbox("F-rss2.xml"));
  // In an mbox file a line starting with "From " marks the next message; without the added ">"
  // this article would be read as two.
  EXPECT_NE(std::string::npos, box.find("<p>Frohe <b>Ostern</b> &amp; guten Appetit!</p>\n>From the kitchen:"));
  EXPECT_NE(std::string::npos, box.find("Content-Type: text/html; charset=UTF-8"));
  std::string seen = Slurp(profile + "/Mail/localhost/feeditems.rdf");
  EXPECT_NE(std::string::npos, seen.find("urn:blog.example.org:ostern"));
  std::string feeds = Slurp(profile + "/Mail/localhost/feeds.rdf");
  EXPECT_NE(std::string::npos, feeds.find("<fz:active>true</fz:active>"));
}

TEST_F(FeedDriverTest, HostileFeedsAndUrlsAddNothing) {
  FeedPeer peer;
  ASSERT_NE(0, peer.Port());
  // An empty err means the exact code is left open and only the form of the message is checked. A
  // file URL given directly and one reached by redirect must fail with the same code.
  struct Case {
    const char* name;
    std::string url;
    std::string err;
  } cases[] = {
      {"external entity", peer.Url("/xxe.xml"), "mail-periphery: 0x80070057\n"},
      {"entity bomb", peer.Url("/bomb.xml"), "mail-periphery: 0x80070057\n"},
      {"redirect to a local file", peer.Url("/to-file"), "mail-periphery: 0x804b0012\n"},
      {"redirect loop", peer.Url("/loop"), "mail-periphery: 0x804b001f\n"},
      {"a local file", "file:///etc/passwd", "mail-periphery: 0x804b0012\n"},
      {"missing", peer.Url("/none.xml"), "mail-periphery: 0x80040111\n"},
      {"https to a plain-text server", peer.Url("/rss2.xml", "https"), ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, H1, H2 and so on, so an article added by one cannot be
    // mistaken for another's.
    const std::string folder = "H" + std::to_string(++n);
    auto r = Run({"feed", c.url, folder});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    if (!c.err.empty()) EXPECT_EQ(c.err, r.err);
    else EXPECT_EQ(0u, r.err.rfind("mail-periphery: 0x", 0)) << r.err;
    EXPECT_EQ("", Slurp(Mbox(folder)));
    // The text "root:" is how the password file usually begins, so finding it would mean local
    // file content had got into the stored items. The profile is shared, so the check also covers
    // the earlier cases.
    EXPECT_EQ(std::string::npos, Slurp(profile + "/Mail/localhost/feeditems.rdf").find("root:"));
  }
}

TEST_F(FeedDriverTest, HttpsWithAnUntrustedCertificateIsRefused) {
  const TestCerts& certs = TW_GetTestCerts();
  ASSERT_TRUE(certs.ok) << "openssl is needed for the test certificates";
  // The certificate and key paths are passed on to the script as extra arguments.
  FeedPeer peer({certs.serverCert, certs.serverKey});
  ASSERT_NE(0, peer.Port());
  // The driver's profile does not trust the test CA.
  auto r = Run({"feed", peer.Url("/rss2.xml", "https"), "Secure"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  // Only the leading digits of the code are fixed; the last four may vary.
  EXPECT_EQ(0u, r.err.rfind("mail-periphery: 0x805a", 0)) << r.err;
  EXPECT_EQ("", Slurp(Mbox("Secure")));
}

TEST_F(FeedDriverTest, Usage) {
  // No URL, no folder, an empty folder name and one argument too many. Each must exit with 2,
  // distinct from the 1 of a failed fetch, and print nothing to standard output.
  for (std::vector<std::string> args : {std::vector<std::string>{"feed"}, {"feed", "http://x/"},
                                        {"feed", "http://x/", ""}, {"feed", "a", "b", "c"}}) {
    auto r = Run(args);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
  }
}
