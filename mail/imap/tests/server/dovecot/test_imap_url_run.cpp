// The imap-url driver's run form against dovecot: URLs placed at once
// through the service on one or five connections, a wrong password and a
// server nobody runs, and the usage rules.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "RunProgram.h"
#include "nsDovecotServer.h"
#include "nsLoopbackPorts.h"
#include "nsTestCerts.h"

namespace {

namespace fs = std::filesystem;

class ImapUrlRun : public ::testing::Test {
 protected:
  void SetUp() override {
    mDir = fs::temp_directory_path() / ("imap-url-run-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(mDir);
    fs::create_directories(mDir);
    std::ofstream(mDir / "pw") << "pw\nsecond line ignored\n";
    std::ofstream(mDir / "bad") << "wrong\n";
  }
  void TearDown() override { fs::remove_all(mDir); }
  twtools::RunResult Run(uint16_t aPort, const char* aPasswordFile, std::vector<std::string> aArgs) {
    std::vector<std::string> argv = {TW_IMAP_URL,  "--profile",         (mDir / "profile").string(),
                                     "--host",     "127.0.0.1",         "--port",
                                     std::to_string(aPort), "--user",    "alice",
                                     "--password-file", (mDir / aPasswordFile).string()};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    twtools::RunOptions options;
    options.timeoutSeconds = 60;
    return twtools::Run(argv, options);
  }
  bool NeedDovecot() {
    if (DovecotServer::ImapInstalled()) return true;
    if (getenv("CI") && std::string(getenv("CI")) == "true") ADD_FAILURE() << "dovecot missing under CI";
    return false;
  }
  fs::path mDir;
};

std::vector<std::vector<std::string>> Rows(const std::string& aText) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(aText);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cols;
    std::istringstream fields(line);
    for (std::string c; std::getline(fields, c, '\t');) cols.push_back(c);
    out.push_back(cols);
  }
  return out;
}

TEST_F(ImapUrlRun, PlacesEveryUrlAtOnce) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  dc.AddMessage("alice", "Subject: hi\r\nFrom: a@b\r\n\r\nbody line\r\n");
  for (const char* limit : {"1", "5"}) {
    SCOPED_TRACE(limit);
    auto r = Run(dc.ImapPort(), "pw",
                 {"--max-connections", limit, "run", "noop:INBOX", "select:INBOX", "status:INBOX",
                  "headers:INBOX:1:3,7", std::string("create::New") + limit, "fetch:INBOX:1", "search:INBOX:SUBJECT x"});
    ASSERT_EQ(0, r.status) << r.err;
    auto rows = Rows(r.out);
    ASSERT_EQ(9u, rows.size()) << r.out;
    std::string base = "imap://alice@127.0.0.1:" + std::to_string(dc.ImapPort());
    EXPECT_EQ((std::vector<std::string>{"1", base + "/selectnoop>/INBOX", "0x10000027", "0", "0x00000000"}), rows[0]);
    EXPECT_EQ(base + "/select>/INBOX", rows[1][1]);
    EXPECT_EQ("0x10000002", rows[1][2]);
    EXPECT_EQ(base + "/header>UID>/INBOX>1:3,7", rows[3][1]);
    EXPECT_EQ(base + "/create>/New" + limit, rows[4][1]);  // the root answers its Inbox's delimiter
    // A display through the message service and its channel; the search
    // through its session. The message's own commands come with the folder.
    ASSERT_EQ(6u, rows[5].size());
    EXPECT_EQ(base + "/fetch>UID>/INBOX>1", rows[5][1]);
    EXPECT_NE("0", rows[5][5]);  // the message's bytes reached the counter
    EXPECT_EQ("0x10000018", rows[5][2]);
    EXPECT_EQ(base + "/search>UID>/INBOX>SUBJECT%20x", rows[6][1]);
    EXPECT_EQ("0x1000001a", rows[6][2]);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ("0x00000000", rows[i][4]) << i;
    // One connection: all but the first waited in the queue (the display
    // is placed once the memory cache has answered its channel).
    if (std::string(limit) == "1") {
      for (size_t i : {1, 2, 3, 4, 6}) EXPECT_EQ("1", rows[i][3]) << i;
    }
    EXPECT_EQ((std::vector<std::string>{"connections", limit}), rows[7]);
    EXPECT_EQ("capability", rows[8][0]);
  }
}

TEST_F(ImapUrlRun, WrongPasswordEndsEveryUrl) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  options.extraConfig = "auth_failure_delay = 0\n";  // refusals at once: the test waits for them
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  auto r = Run(dc.ImapPort(), "bad",
               {"--max-connections", "1", "run", "noop:INBOX", "noop:INBOX", "noop:INBOX", "noop:INBOX", "noop:INBOX"});
  ASSERT_EQ(0, r.status) << r.err;
  auto rows = Rows(r.out);
  ASSERT_EQ(7u, rows.size()) << r.out;
  EXPECT_NE("0x00000000", rows[0][4]);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ("0x8055001b", rows[i][4]) << i;
}

TEST_F(ImapUrlRun, NobodyListening) {
  uint16_t port = TW_FreeLoopbackPort();
  ASSERT_NE(0, port);
  auto r = Run(port, "pw", {"run", "noop:INBOX", "noop:INBOX"});
  ASSERT_EQ(0, r.status) << r.err;
  auto rows = Rows(r.out);
  ASSERT_EQ(4u, rows.size()) << r.out;
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(5u, rows[i].size());
    EXPECT_NE("0x00000000", rows[i][4]);
    EXPECT_EQ(std::string::npos, rows[i][4].find(',')) << "heard twice";
  }
}

TEST_F(ImapUrlRun, Usage) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"run"}, {"run", "frob:INBOX"}, {"run", "headers:INBOX:1 2"}, {"run", "addflags:INBOX:1:x"},
           {"--socket", "tls", "run", "noop:INBOX"}, {"--max-connections", "0", "run", "noop:INBOX"}}) {
    auto r = Run(143, "pw", args);
    EXPECT_EQ(2, r.status) << r.out;
  }
  auto r = Run(143, "missing-file", {"run", "noop:INBOX"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("could not be set up")) << r.err;
}

// Every other operation, on folders made with the server's delimiter ".":
// each URL's text and action, every one stopped; then offline, where only
// a message display may go on and nothing reaches the server.
TEST_F(ImapUrlRun, OperationsWriteTheirTextsAndOfflineRefuses) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  options.personalPrefix = "INBOX.";
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  // The server holds only the Inbox: what names another folder fails there.
  const struct {
    const char* op;
    const char* tail;  // behind the common start
    const char* action;
    const char* status;
  } rows[] = {
      {"expunge:INBOX", "/Expunge>.INBOX", "0x10000004", "0x00000000"},
      {"deletemsgs:INBOX:4", "/deletemsg>UID>.INBOX>4", "0x1000001b", "0x00000000"},
      {"addflags:INBOX:1:1", "/addmsgflags>UID>.INBOX>1>1", "0x1000001d", "0x00000000"},
      {"setflags:INBOX:2:3", "/setmsgflags>UID>.INBOX>2>3", "0x1000001f", "0x00000000"},
      {"copy:INBOX:1:INBOX.Work", "/onlinecopy>UID>.INBOX>1>.INBOX.Work", "0x10000020", "0x00000000"},
      {"move:INBOX:2:INBOX.Work", "/onlinemove>UID>.INBOX>2>.INBOX.Work", "0x10000021", "0x00000000"},
      {"rename:INBOX.Work:Done", "/rename>.INBOX.Work>.INBOX.Done", "0x00000007", "0x80004005"},
      {"deletefolder:INBOX.Old", "/delete>.INBOX.Old", "0x00000006", "0x80004005"},
      {"subscribe:INBOX.Work", "/subscribe>.INBOX.Work", "0x00000010", "0x80004005"},
      {"discover-all", "/discoverallboxes", "0x0000000d", "0x00000000"},
  };
  std::vector<std::string> args = {"--delimiter", ".", "--max-connections", "2", "run"};
  for (const auto& r : rows) args.push_back(r.op);
  auto r = Run(dc.ImapPort(), "pw", args);
  ASSERT_EQ(0, r.status) << r.err;
  auto lines = Rows(r.out);
  ASSERT_EQ(std::size(rows) + 2, lines.size()) << r.out;
  std::string base = "imap://alice@127.0.0.1:" + std::to_string(dc.ImapPort());
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].op);
    ASSERT_EQ(5u, lines[i].size());
    EXPECT_EQ(std::to_string(i + 1), lines[i][0]);
    EXPECT_EQ(base + rows[i].tail, lines[i][1]);
    EXPECT_EQ(rows[i].action, lines[i][2]);
    EXPECT_EQ(rows[i].status, lines[i][4]);  // each heard its stop once
  }
  EXPECT_EQ((std::vector<std::string>{"connections", "2"}), lines[std::size(rows)]);
  EXPECT_NE("-", lines[std::size(rows) + 1][1]);  // the login's capabilities were kept
  // Offline: no URL is made, the display shows the offline notice.
  r = Run(dc.ImapPort(), "pw", {"--offline", "run", "noop:INBOX", "fetch:INBOX:1"});
  ASSERT_EQ(0, r.status) << r.err;
  lines = Rows(r.out);
  ASSERT_EQ(4u, lines.size()) << r.out;
  EXPECT_EQ((std::vector<std::string>{"1", "-", "-", "0", "0x80550014"}), lines[0]);
  ASSERT_EQ(6u, lines[1].size()) << r.out;
  EXPECT_EQ("-", lines[1][1]);
  EXPECT_EQ("0", lines[1][5]);  // no bytes
  EXPECT_EQ((std::vector<std::string>{"connections", "0"}), lines[2]);
}

// Over STARTTLS with the test CA trusted in the profile, as a user's
// would; without the trust the login never happens and the URL still ends.
TEST_F(ImapUrlRun, StartTlsWithTheTrustedTestCa) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  auto untrusted = Run(dc.ImapPort(), "pw", {"--socket", "starttls", "run", "noop:INBOX"});
  ASSERT_EQ(0, untrusted.status) << untrusted.err;
  auto lines = Rows(untrusted.out);
  ASSERT_EQ(3u, lines.size()) << untrusted.out;
  EXPECT_NE("0x00000000", lines[0][4]);
  fs::remove_all(mDir / "profile");
  fs::create_directories(mDir / "profile");
  std::string db = "sql:" + (mDir / "profile").string();
  std::string certutil = "certutil -N -d " + db + " --empty-password >/dev/null 2>&1 && certutil -A -d " + db +
                         " -n testca -t C,, -i " + TW_GetTestCerts().caCert + " >/dev/null 2>&1";
  if (std::system(certutil.c_str()) != 0) {
    if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "certutil missing under CI";
    GTEST_SKIP() << "needs certutil (Debian package libnss3-tools)";
  }
  auto r = Run(dc.ImapPort(), "pw", {"--socket", "starttls", "run", "noop:INBOX"});
  ASSERT_EQ(0, r.status) << r.err;
  lines = Rows(r.out);
  ASSERT_EQ(3u, lines.size()) << r.out;
  EXPECT_EQ("0x00000000", lines[0][4]) << dc.Log();
  EXPECT_EQ((std::vector<std::string>{"connections", "1"}), lines[1]);
}

}  // namespace
