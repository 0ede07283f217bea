// build/bin/nntp-client: its usage, article fetches and posts against a
// real INN and against scripted servers, its exit codes and messages, and
// what its NNTP log holds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "RunProgram.h"
#include "nsInnServer.h"
#include "nsScratchDir.h"
#include "nsScriptedServer.h"
#include "nsTestCerts.h"

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// A file that can't be opened reads as an empty string, so tests that care about absence ask
// fs::exists instead. Binary mode keeps CR and LF as they were written.
std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream is closed at the end of the statement, so the text is on disk before a
// client is started.
void WriteFile(const std::string& aPath, const std::string& aText) {
  std::ofstream(aPath, std::ios::binary) << aText;
}

bool OnCi() { return getenv("CI") && std::string(getenv("CI")) == "true"; }

// FAIL and GTEST_SKIP both return from the enclosing function, so this has to stand directly in
// the test body, before the server is used. A server that doesn't start fails the test on CI and
// skips it elsewhere.
#define REQUIRE_INN(inn)                                                           \
  if (!(inn).Started()) {                                                          \
    if (OnCi()) FAIL() << "INN did not start: " << (inn).Error();                  \
    GTEST_SKIP() << "INN (Debian package inn2) did not start: " << (inn).Error(); \
  }

// Each test gets its own scratch directory and runs the client as a child process, judging it by
// exit status, output, and the files and log it leaves. Base supplies the connection flags, With
// appends the flags of the case, and Client puts the program's path in front.
class NntpClient : public ::testing::Test {
 protected:
  void SetUp() override { dir = tw::MakeScratchDirForRun("nntp-client"); }
  twtools::RunResult Client(const Args& aArgs, const std::map<std::string, std::optional<std::string>>& aEnv = {}) {
    Args argv = {TW_NNTP_CLIENT};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    twtools::RunOptions options;
    options.env = aEnv;
    options.timeoutSeconds = 60;
    return twtools::Run(argv, options);
  }
  Args Base(uint16_t aPort) { return {"--profile", dir + "/profile", "--host", "127.0.0.1", "--port", std::to_string(aPort)}; }
  // Takes aBase by value, so a shared list such as login can be extended repeatedly without
  // changing.
  Args With(Args aBase, const Args& aMore) {
    aBase.insert(aBase.end(), aMore.begin(), aMore.end());
    return aBase;
  }
  std::string dir;
};

}  // namespace

TEST_F(NntpClient, BadUsage) {
  const Args base = {"--profile", dir + "/p", "--host", "h", "--port", "119"};
  // Each row breaks one rule: no arguments, an unknown flag, a missing profile, host or port, no
  // action or two, an action without its partner flag, half a login, an unsupported socket type.
  // The last row has a valid port already, so what fails is the trailing flag without a value.
  const std::vector<Args> cases = {
      {},
      {"--bogus"},
      With({"--host", "h", "--port", "119"}, {"--article", "a@b", "--output", "x"}),
      With({"--profile", "p", "--port", "119"}, {"--article", "a@b", "--output", "x"}),
      With({"--profile", "p", "--host", "h"}, {"--article", "a@b", "--output", "x"}),
      base,
      With(base, {"--article", "a@b", "--output", "x", "--post", "f", "--groups", "g"}),
      With(base, {"--article", "a@b"}),
      With(base, {"--post", "f"}),
      With(base, {"--groups", "g"}),
      With(base, {"--article", "a@b", "--output", "x", "--user", "u"}),
      With(base, {"--article", "a@b", "--output", "x", "--password-file", "f"}),
      With(base, {"--article", "a@b", "--output", "x", "--socket", "starttls"}),
      With(base, {"--article", "a@b", "--output", "x", "--port"}),
  };
  for (const Args& a : cases) {
    twtools::RunResult r = Client(a);
    std::string line;
    for (const auto& s : a) line += s + " ";
    EXPECT_EQ(2, r.status) << line << r.err;
    EXPECT_EQ("", r.out);
  }
  // Bad usage must be caught before the profile directory is created.
  EXPECT_FALSE(fs::exists(dir + "/p"));
  twtools::RunResult help = Client({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.rfind("usage: nntp-client --profile DIR", 0)) << help.out;
}

// An id that would carry a line break, blank or tab is refused before
// anything connects.
TEST_F(NntpClient, RefusedIdsSendNothing) {
  ScriptedServer srv({"S: 200 ready", "WAIT 500"});
  // Put into an ARTICLE line unchanged, the first id would send QUIT as a command of its own.
  for (const char* id : {"a@b\r\nQUIT", "a b@c", "a\tb@c", "a@b\n"}) {
    twtools::RunResult r = Client(With(Base(srv.Port()), {"--article", id, "--output", dir + "/out"}));
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.err.rfind("nntp-client: 0x80070057", 0)) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_FALSE(fs::exists(dir + "/out"));
  }
  srv.Wait(1000);
  EXPECT_EQ("", srv.Received());
}

TEST_F(NntpClient, ArticlesThenAFailureAgainstAScript) {
  // Ids are given with and without angle brackets but must go out with exactly one pair. The
  // second contains % and ?, which must reach the server unaltered, neither unescaped nor cut off
  // as a query.
  ScriptedServer srv({"S: 200 ready", "C: MODE READER", "S: 200 ok", "C: ARTICLE <one@x.test>",
                      "S: 220 0 <one@x.test>\r\nSubject: one\r\n\r\n..dot\r\nbody\r\n.", "C: ARTICLE <a%b?c@x.test>",
                      "S: 430 no such article", "WAIT 200"});
  twtools::RunResult r = Client(With(Base(srv.Port()), {"--article", "one@x.test", "--output", dir + "/one",
                                                        "--article", "<a%b?c@x.test>", "--output", dir + "/two",
                                                        "--article", "three@x.test", "--output", dir + "/three"}));
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ(0u, r.err.rfind("nntp-client: 0x80550019", 0)) << r.err;
  // The doubled leading dot is undone, CRLF becomes LF and the closing dot line is dropped. This
  // file stays even though the run as a whole fails.
  EXPECT_EQ("Subject: one\n\n.dot\nbody\n", ReadFile(dir + "/one"));
  EXPECT_FALSE(fs::exists(dir + "/two"));
  EXPECT_FALSE(fs::exists(dir + "/three"));
  EXPECT_TRUE(srv.Wait());
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
  // The first failure ends the run, so the third id is not even requested.
  EXPECT_EQ(std::string::npos, srv.Received().find("three"));
  struct stat st {};
  ASSERT_EQ(0, stat((dir + "/profile").c_str(), &st));
  // The client created the profile directory itself, open to its owner only.
  EXPECT_EQ(0700u, st.st_mode & 0777);
}

// A cut article leaves no file.
TEST_F(NntpClient, ArticleCutShortLeavesNoFile) {
  // The reply stops after "half" without the closing dot line, so the client can't take the
  // article as complete.
  ScriptedServer srv({"S: 200 ready", "C: MODE READER", "S: 200 ok", "C: ARTICLE <cut@x.test>",
                      "S: 220 0 <cut@x.test>\r\nSubject: cut\r\n\r\nhalf", "X"});
  twtools::RunResult r = Client(With(Base(srv.Port()), {"--article", "cut@x.test", "--output", dir + "/cut"}));
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ(0u, r.err.rfind("nntp-client: 0x", 0)) << r.err;
  EXPECT_FALSE(fs::exists(dir + "/cut"));
}

TEST_F(NntpClient, PostRefusedAndPostAfterReadOnlyGreeting) {
  WriteFile(dir + "/article", "Newsgroups: comp.test\nSubject: s\n\nsecret text\n");
  {
    // Both 201 replies announce that posting is not allowed, yet POST must still be sent, and the
    // 440 decides. Article text sent after that refusal would arrive where the script expects
    // QUIT.
    ScriptedServer srv({"S: 201 read only", "C: MODE READER", "S: 201 ok", "C: POST", "S: 440 posting not allowed",
                        "C: QUIT"});
    twtools::RunResult r =
        Client(With(Base(srv.Port()), {"--post", dir + "/article", "--groups", "comp.test"}));
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.err.rfind("nntp-client: 0x80004005", 0)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("posting not allowed")) << r.err;
    EXPECT_TRUE(srv.Wait());
    EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
  }
}

// Against INN: posts come back by id byte for byte; an unknown id is
// 0x80550019; a password reader logs in once, with no password in the
// log; the TLS listener serves a profile that trusts the test CA.
TEST_F(NntpClient, PostAndFetchThroughInn) {
  InnServer::Options options;
  options.users = {{"reader", "pw-Secret-1"}};
  options.tls = true;
  InnServer inn(options);
  REQUIRE_INN(inn);
  // Only the first line is the password; using the whole file would make the logins below fail.
  WriteFile(dir + "/pw", "pw-Secret-1\nignored\n");
  // One MiB of lines with 70 characters each: newlines fall at 70, 141, 212 and so on. The last 48
  // characters have no newline, which is why the expected text further down gains one.
  std::string big(1 << 20, 'x');
  for (size_t i = 70; i < big.size(); i += 71) big[i] = '\n';
  // The first body has lines that begin with or consist of dots, a CRLF among LFs, and no final
  // newline; the second tests size.
  struct Post {
    std::string id;
    std::string body;
  } posts[] = {
      {"c1@tw.test", ".\n..\n.dot first\r\nCRLF line\r\nno end"},
      {"c2@tw.test", big},
  };
  const Args login = {"--user", "reader", "--password-file", dir + "/pw", "--always-auth"};
  for (const Post& p : posts) {
    std::string article = "From: me@example.org\nNewsgroups: comp.test\nSubject: t\nMessage-ID: <" + p.id +
                          ">\n\n" + p.body;
    WriteFile(dir + "/post", article);
    twtools::RunResult r =
        Client(With(With(Base(inn.Port()), login), {"--post", dir + "/post", "--groups", "comp.test"}));
    ASSERT_EQ(0, r.status) << r.err << inn.Log();
    EXPECT_EQ("", r.err);
  }
  std::string log = dir + "/nntp.log";
  // The log variables are set for this run alone, so the logins of the two posting runs don't
  // enter the count below.
  twtools::RunResult r = Client(With(With(Base(inn.Port()), login),
                                     {"--article", "c1@tw.test", "--output", dir + "/a1", "--article",
                                      "<c2@tw.test>", "--output", dir + "/a2"}),
                                {{"NSPR_LOG_MODULES", "NNTP:5"}, {"NSPR_LOG_FILE", log}});
  ASSERT_EQ(0, r.status) << r.err;
  std::string a1 = ReadFile(dir + "/a1");
  // The first blank line ends the headers, so the comparison starts there and ignores whatever
  // headers the server added. Dots come back as posted, CRLF as LF, and the last line is
  // terminated.
  EXPECT_EQ("\n\n.\n..\n.dot first\nCRLF line\nno end\n", a1.substr(a1.find("\n\n")));
  std::string a2 = ReadFile(dir + "/a2");
  std::string lfBig = big + "\n";
  EXPECT_EQ(lfBig, a2.substr(a2.find("\n\n") + 2));
  std::string logText = ReadFile(log);
  EXPECT_EQ(std::string::npos, logText.find("pw-Secret-1"));
  EXPECT_NE(std::string::npos, logText.find("AUTHINFO user reader"));
  EXPECT_NE(std::string::npos, logText.find("Logging suppressed"));
  // One login for the two articles of one connection.
  size_t logins = 0;
  for (size_t at = logText.find("Sending: AUTHINFO user"); at != std::string::npos;
       at = logText.find("Sending: AUTHINFO user", at + 1))
    ++logins;
  EXPECT_EQ(1u, logins);

  r = Client(With(With(Base(inn.Port()), login), {"--article", "gone@tw.test", "--output", dir + "/gone"}));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.err.rfind("nntp-client: 0x80550019", 0)) << r.err;
  EXPECT_FALSE(fs::exists(dir + "/gone"));

  // TLS on connect, with the test CA trusted in the profile's database.
  const TestCerts& certs = TW_GetTestCerts();
  ASSERT_TRUE(certs.ok);
  std::string tlsProfile = dir + "/tls";
  fs::create_directories(tlsProfile);
  // With an empty database password the client can open the profile without a prompt.
  ASSERT_EQ(0, twtools::Run({"/usr/bin/certutil", "-N", "-d", "sql:" + tlsProfile, "--empty-password"}).status);
  // The C in the first trust field marks the CA as trusted to issue TLS server certificates;
  // without it the server's certificate would have an unknown issuer.
  ASSERT_EQ(0, twtools::Run({"/usr/bin/certutil", "-A", "-d", "sql:" + tlsProfile, "-n", "test-ca", "-t", "C,,",
                             "-i", certs.caCert})
                   .status);
  r = Client({"--profile", tlsProfile, "--host", "127.0.0.1", "--port", std::to_string(inn.TlsPort()), "--socket",
              "ssl", "--user", "reader", "--password-file", dir + "/pw", "--article", "c1@tw.test", "--output",
              dir + "/tls1"});
  EXPECT_EQ(0, r.status) << r.err << inn.Log();
  // Headers are compared too: the article must be the same over TLS as over the plain connection.
  EXPECT_EQ(a1, ReadFile(dir + "/tls1"));
}
