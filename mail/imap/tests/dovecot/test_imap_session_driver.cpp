// The imap-session driver against dovecot and scripted servers: its
// output lines, exit statuses and log, as a user runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "RunProgram.h"
#include "nsDovecotServer.h"
#include "nsScriptedServer.h"
#include "nsTestCerts.h"

namespace {

namespace fs = std::filesystem;

// Runs the imap-session program as a child process and checks its exit status, its output and what
// it leaves on disk. Each test has a scratch directory with a password file; Session() writes the
// script there, builds the command line and returns the finished run. The tests against dovecot
// compare whole output lines, while the scripted server supplies answers that a real one would not
// give. The usage test calls the program directly, since it needs command lines that Session()
// can't build.
class ImapSessionDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time apart. The directory
    // is removed first because an earlier process may have had the same id and left files behind.
    mDir = fs::temp_directory_path() / ("imap-session-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(mDir);
    fs::create_directories(mDir);
    // The second line is there to show that only the first one is taken as the password.
    Write("pw", "s3cret\nignored second line\n");
  }
  void TearDown() override { fs::remove_all(mDir); }
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // child process reads it.
  void Write(const std::string& aName, const std::string& aText) { std::ofstream(mDir / aName, std::ios::binary) << aText; }
  std::string Path(const std::string& aName) { return (mDir / aName).string(); }
  // The profile trusts the test CA, as a user's would after importing it.
  void TrustCA(const std::string& aProfile) {
    // certutil -N makes the database files inside a directory that must already exist.
    fs::create_directories(aProfile);
    ASSERT_EQ(0, system(("certutil -N -d sql:" + aProfile + " --empty-password >/dev/null 2>&1").c_str()));
    // The trust string C,, marks the certificate as a CA trusted for TLS servers and gives it no
    // trust for mail or code signing.
    ASSERT_EQ(0, system(("certutil -A -d sql:" + aProfile + " -n testca -t C,, -i " + TW_GetTestCerts().caCert +
                         " >/dev/null 2>&1").c_str()));
  }
  twtools::RunResult Session(uint16_t aPort, const std::string& aScript, std::vector<std::string> aExtra = {},
                             std::map<std::string, std::optional<std::string>> aEnv = {}) {
    Write("script", aScript);
    std::vector<std::string> argv = {TW_IMAP_SESSION, "--profile", Path("profile"), "--host", "127.0.0.1",
                                     "--port", std::to_string(aPort), "--user", "alice", "--password-file", Path("pw")};
    // Extra options go in before the script path, which stays the last argument.
    argv.insert(argv.end(), aExtra.begin(), aExtra.end());
    argv.push_back(Path("script"));
    twtools::RunOptions options;
    options.env = std::move(aEnv);
    options.timeoutSeconds = 60;
    return twtools::Run(argv, options);
  }
  // ADD_FAILURE is used because FAIL returns without a value and can't stand in a function
  // returning bool. Under CI the failure is recorded first, and the caller's GTEST_SKIP then only
  // leaves the test.
  bool NeedDovecot() {
    if (DovecotServer::ImapInstalled()) return true;
    if (getenv("CI") && std::string(getenv("CI")) == "true") ADD_FAILURE() << "dovecot missing under CI";
    return false;
  }
  fs::path mDir;
};

// A final newline adds no empty entry: "a\nb\n" gives "a" and "b". Blank lines in between are
// kept.
std::vector<std::string> Lines(const std::string& aText) {
  std::vector<std::string> out;
  std::istringstream in(aText);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Covers most kinds of output line in one session. The numbers in the done lines are those of the
// script file, where the comment and the blank line count too: select is 3 and bogus is 11.
TEST_F(ImapSessionDriver, FolderSessionAgainstDovecot) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  options.quotaKiB = 1024;
  DovecotServer dc({{"alice", "s3cret"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", "From: a@x.org\r\nSubject: one\r\n\r\nbody one\r\n"));
  ASSERT_TRUE(dc.AddMessage("alice", "From: b@x.org\r\nSubject: two\r\n\r\nbody two\r\n"));
  const std::string script =
      "# a comment, then a blank line\r\n"
      "\n"
      "select INBOX\n"
      "uid store 2 +flags (\\Flagged $Work)\n"
      "fetch 1:* (UID FLAGS RFC822.SIZE)\n"
      "state\n"
      "uid fetch 1 (BODY.PEEK[])\n"
      "uid fetch 1 BODYSTRUCTURE\n"
      "uid search all\n"
      "getquotaroot INBOX\n"
      "bogus\n";
  twtools::RunResult r = Session(dc.ImapPort(), script);
  ASSERT_EQ(0, r.status) << r.err << "\n" << dc.Log();
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  // With no --auth given, the login settles on PLAIN. rfind with position 0 can match only at the
  // start, so this is a prefix test.
  EXPECT_EQ(0u, lines[0].rfind("login\tplain\t", 0)) << lines[0];
  // Compares whole lines, so a missing, extra or differently escaped field fails.
  auto has = [&](const std::string& aLine) {
    return std::find(lines.begin(), lines.end(), aLine) != lines.end();
  };
  EXPECT_TRUE(has("exists\t2"));
  EXPECT_TRUE(has("done\t3\tOK"));
  // New here, so \Recent (0x20); a keyword sets 0x100.
  EXPECT_TRUE(has("fetch\t2\t2\t0124\t$Work\t-"));
  // The size is the stored message: 15 bytes of From, 14 of Subject, 2 for the blank line and 10
  // of body make 41. In the line for message 2 above, 0124 is 0100 for the keyword, 0020 for
  // \Recent and 0004 for \Flagged.
  EXPECT_TRUE(has("fetch\t1\t1\t0020\t-\t41"));
  // A fetch that asked for neither flags nor size prints "-" in those places, not zeros.
  EXPECT_TRUE(has("fetch\t1\t1\t-\t-\t-"));
  EXPECT_TRUE(has("uid\t1\t1\t0020\t-"));
  EXPECT_TRUE(has("uid\t2\t2\t0124\t$Work"));
  EXPECT_TRUE(has("deleted\t0"));
  EXPECT_TRUE(has("part\t1\t1\tTEXT/PLAIN"));
  EXPECT_TRUE(has("shell\t1\tvalid"));
  EXPECT_TRUE(has("search\t1 2"));
  EXPECT_TRUE(has("quota\tUser quota\t1\t1024"));
  // A command the server rejects is still an answered one: the run goes on to logout and exits
  // with 0.
  EXPECT_TRUE(has("done\t11\tBAD"));
  EXPECT_EQ("logout", lines.back());
  // The body went out by count and hash.
  EXPECT_TRUE(has("data\t1\t41\t23341ff3d3d4acfcda01c9ff0bf633805faac5c842fecb18fb4d10944feefbae"));
}

TEST_F(ImapSessionDriver, NamespacesAndRights) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  options.personalPrefix = "INBOX.";
  options.sharedNamespace = true;
  DovecotServer dc({{"alice", "s3cret"}, {"bob", "pw2"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  std::string said;
  ASSERT_EQ(0, dc.Doveadm({"mailbox", "create", "-u", "bob", "INBOX.Work"}, &said)) << said;
  twtools::RunResult r = Session(dc.ImapPort(),
                                 "create INBOX.Mine\nnamespace\nlist \"\" \"INBOX*\"\nmyrights INBOX\n"
                                 "status INBOX.Mine (MESSAGES UIDNEXT)\n");
  ASSERT_EQ(0, r.status) << r.err << dc.Log();
  std::vector<std::string> lines = Lines(r.out);
  auto has = [&](const std::string& aLine) {
    return std::find(lines.begin(), lines.end(), aLine) != lines.end();
  };
  EXPECT_TRUE(has("done\t1\tOK")) << r.out;
  EXPECT_TRUE(has("namespace\t0\tINBOX.\t.")) << r.out;
  EXPECT_TRUE(has("namespace\t1\tshared.\t.")) << r.out;
  EXPECT_TRUE(has("mailbox\tINBOX.Mine\t.\t00000000")) << r.out;
  // The answer to MYRIGHTS names no user, hence the "-" in the second field.
  EXPECT_TRUE(has("rights\tINBOX\t-\tlrwstipekxacd")) << r.out;
  // Only MESSAGES and UIDNEXT were asked for, so unseen and recent print "-" while the empty
  // mailbox's count prints 0.
  EXPECT_TRUE(has("status\tINBOX.Mine\t0\t-\t-\t1")) << r.out;
}

TEST_F(ImapSessionDriver, TlsAndLogWithoutSecrets) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "s3cret"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  // Has to come before the first run, as the two STARTTLS cases and the ssl case check the
  // server's certificate against this profile.
  TrustCA(Path("profile"));
  struct Case {
    const char* socket;
    const char* auth;
    uint16_t port;
  };
  const Case cases[] = {{"starttls", "plain", dc.ImapPort()}, {"ssl", "login", dc.ImapsPort()},
                        {"starttls", "login-command", dc.ImapPort()}, {"plain", "cram-md5", dc.ImapPort()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.socket) + " " + c.auth);
    std::string log = Path("imap.log");
    // Each case starts without a log, so the text searched below comes from its own run.
    fs::remove(log);
    twtools::RunResult r = Session(c.port, "noop\n", {"--socket", c.socket, "--auth", c.auth},
                                   {{"NSPR_LOG_MODULES", "IMAP:5"}, {"NSPR_LOG_FILE", log}});
    ASSERT_EQ(0, r.status) << r.err << dc.Log();
    EXPECT_EQ(0u, r.out.rfind(std::string("login\t") + c.auth + "\t", 0)) << r.out;
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // The password, and its Base64 forms in PLAIN and LOGIN, never reach the log.
    for (const char* secret : {"s3cret", "czNjcmV0", "AGKgbZRrMNJfE9JjkQ=="}) {
      EXPECT_EQ(std::string::npos, text.str().find(secret)) << secret;
    }
    // Shows that the log was written and reached the login; with an empty file the searches above
    // would pass without proving anything.
    EXPECT_NE(std::string::npos, text.str().find("Logging suppressed")) << text.str();
  }
}

// The password file says s3cret, the account has another password. Standard output stays empty
// because the recorder drops whatever arrives before the login line.
TEST_F(ImapSessionDriver, RefusedPasswordEndsAfterOneRound) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "other"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  twtools::RunResult r = Session(dc.ImapPort(), "noop\n");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  std::vector<std::string> err = Lines(r.err);
  ASSERT_FALSE(err.empty());
  // The last line is the one checked, so other messages on standard error ahead of it do no harm.
  EXPECT_EQ(0u, err.back().rfind("imap-session: 5035 ", 0)) << r.err;
}

TEST_F(ImapSessionDriver, HostileAnswersEndTheRun) {
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string> out;
  };
  const std::string login = "S: * OK [CAPABILITY IMAP4rev1] hi";
  // In turn: text follows the literal's {5} where the line should end; a literal size above
  // 4294967295; 1000 nested parentheses; and a request for more input when the command has none to
  // give. Each expected output stops at "exists 1", which arrived before the bad answer, with no
  // done or logout line.
  const Case cases[] = {
      {"literal not last", "S: * 1 FETCH (BODY[] {5} hello)\r\n2 OK", {"login\tlogin-command\t00000021", "exists\t1"}},
      {"literal past 32 bits", "S: * 1 FETCH (BODY[] {99999999999}\r\nabc", {"login\tlogin-command\t00000021", "exists\t1"}},
      {"deep BODYSTRUCTURE", "S: * 1 FETCH (UID 4 BODYSTRUCTURE " + std::string(1000, '(') + ")\r\n2 OK",
       {"login\tlogin-command\t00000021", "exists\t1"}},
      {"continuation", "S: + more please", {"login\tlogin-command\t00000021", "exists\t1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv({login, "C: 1 login \"alice\" \"s3cret\"", "S: 1 OK [CAPABILITY IMAP4rev1] in",
                        "C: 2 fetch 1 all", "S: * 1 EXISTS", c.answer, "WAIT 300"});
    // The login command is one line with one answer, which keeps the scripted exchange short and
    // fixed.
    twtools::RunResult r = Session(srv.Port(), "fetch 1 all\n", {"--auth", "login-command"});
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ(c.out, Lines(r.out));
    srv.Wait();
    // Nothing was written after the command the bad answer came to.
    EXPECT_EQ("1 login \"alice\" \"s3cret\"\r\n2 fetch 1 all\r\n", srv.Received());
  }
}

// Each argument list has one thing wrong: no script, port 0, an unknown method, a password file
// that isn't there, an unknown option, a control byte in the script. The program must exit with 2,
// print nothing to standard output and not have created the profile directory.
TEST_F(ImapSessionDriver, BadUsageTouchesNothing) {
  const std::vector<std::vector<std::string>> argvs = {
      {"--profile", Path("p"), "--host", "h", "--port", "143", "--user", "u", "--password-file", Path("pw")},
      {"--profile", Path("p"), "--host", "h", "--port", "0", "--user", "u", "--password-file", Path("pw"), Path("s")},
      {"--profile", Path("p"), "--host", "h", "--port", "143", "--user", "u", "--password-file", Path("pw"),
       "--auth", "apop", Path("s")},
      {"--profile", Path("p"), "--host", "h", "--port", "143", "--user", "u", "--password-file", Path("nope"),
       Path("s")},
      {"--profile", Path("p"), "--host", "h", "--port", "143", "--user", "u", "--password-file", Path("pw"),
       "--frobnicate", Path("s")},
      {"--profile", Path("p"), "--host", "h", "--port", "143", "--user", "u", "--password-file", Path("pw"),
       Path("ctl")},
  };
  Write("s", "noop\n");
  // The hex escape ends before the I, which is no hex digit, so the file holds the single byte
  // 0x01 followed by INBOX.
  Write("ctl", "noop\nselect \x01INBOX\n");
  for (size_t i = 0; i < argvs.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::string> argv = {TW_IMAP_SESSION};
    argv.insert(argv.end(), argvs[i].begin(), argvs[i].end());
    twtools::RunResult r = twtools::Run(argv);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_FALSE(fs::exists(Path("p")));
  }
  twtools::RunResult help = twtools::Run({TW_IMAP_SESSION, "--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.rfind("usage: imap-session", 0));
}

}  // namespace
