// build/bin/ldap-client against a real slapd: search output as LDIF, the
// changes, binds through the listener base with the saved password, the
// error lines, and the commands that need no server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nsScratchDir.h"
#include "LDAPTestUtils.h"
#include "nsSlapdServer.h"
#include "nsTestCerts.h"

namespace {


// Runs the ldap-client program as a child process and compares its exit status, output and error
// text. One slapd serves the whole suite, so entries a test adds stay visible to later tests
// unless it deletes them. The profile is the opposite: each test gets a new one in its own
// temporary directory, so saved passwords and certificates never pass from test to test. Tests
// that talk to the server first ask NeedSlapd and skip without it, and only then may they use the
// ports or Plain.
class LDAPClientDriverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Returns without a failure, so the tests that need no server still run on a machine without
    // slapd.
    if (!SlapdServer::Installed()) return;
    sSlapd = new SlapdServer(std::vector<SlapdServer::User>{{"alice", "wonderland"}});
    if (!sSlapd->Started()) return;
    // Adds one entry with a plain DN and one whose DN is given in base64, marked by the double
    // colon. The searches expect these values back in the same form.
    sSlapd->Add("dn: cn=Carol Smith," + SlapdServer::People() +
                "\nobjectClass: inetOrgPerson\nobjectClass: divovidAbPersonAlpha\ncn: Carol Smith\nsn: Smith\n"
                "mail: carol@example.com\ndescription:: IGxlYWRpbmcgYmxhbms=\ndivovidNickname: caz\n\n"
                "dn:: Y249SsO8cmdlbixvdT1wZW9wbGUsZGM9ZXhhbXBsZSxkYz1jb20=\nobjectClass: inetOrgPerson\n"
                "cn:: SsO8cmdlbg==\nsn:: TcO8bGxlcg==\n\n");
  }
  static void TearDownTestSuite() {
    // The pointer is still null when slapd is not installed, and deleting null does nothing.
    delete sSlapd;
    sSlapd = nullptr;
  }
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tw-ldapclient-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    mDir = tmpl;
    mProfile = mDir + "/profile";
    std::filesystem::create_directories(mProfile);
  }
  void TearDown() override {
    // With an error code argument a failed removal does not throw, so cleaning up cannot fail a
    // test.
    std::error_code ec;
    std::filesystem::remove_all(mDir, ec);
  }
  bool NeedSlapd() { return SlapdReady(sSlapd); }
  // The profile option goes in front of everything else, ahead of the command word. The vector is
  // taken by value, so the caller's list stays as it was.
  RunResult Client(std::vector<std::string> aArgs) {
    aArgs.insert(aArgs.begin(), {"--profile", mProfile});
    return RunProgram(std::string(TW_BIN_DIR) + "/ldap-client", aArgs, mDir);
  }
  std::string PasswordFile(const std::string& aPassword) {
    std::string path = mDir + "/pw";
    // The second line is there to show that only the first is taken as the password; a bind with
    // both would be refused. The stream is a temporary and closes at the end of this statement, so
    // the file is complete before its path is returned.
    std::ofstream(path) << aPassword << "\nsecond line\n";
    return path;
  }
  // The profile trusts the test CA for servers, as the tests do.
  void TrustCA() {
    const TestCerts& tc = TW_GetTestCerts();
    ASSERT_TRUE(tc.ok);
    std::string db = "sql:" + mProfile;
    // The database is created only if the profile has none yet.
    if (!std::filesystem::exists(mProfile + "/cert9.db")) {
      ASSERT_EQ(0, RunProgram("/usr/bin/certutil", {"-N", "-d", db, "--empty-password"}, mDir).status);
    }
    // The trust string has three fields, for TLS, mail and code signing; only the first is filled,
    // which makes this CA valid for server certificates and nothing else.
    ASSERT_EQ(0, RunProgram("/usr/bin/certutil", {"-A", "-d", db, "-n", "test CA", "-t", "C,,", "-i", tc.caCert}, mDir).status);
  }
  std::string Plain(const std::string& aRest) {
    return "ldap://127.0.0.1:" + std::to_string(sSlapd->Port()) + "/" + aRest;
  }

  static SlapdServer* sSlapd;
  std::string mDir, mProfile;
};
SlapdServer* LDAPClientDriverTest::sSlapd = nullptr;

// Compared as a whole, so the order of the attributes and the blank line after the entry count
// too.
const char kCarol[] =
    "dn: cn=Carol Smith,ou=people,dc=example,dc=com\n"
    "objectClass: inetOrgPerson\n"
    "objectClass: divovidAbPersonAlpha\n"
    "cn: Carol Smith\n"
    "sn: Smith\n"
    "mail: carol@example.com\n"
    "description:: IGxlYWRpbmcgYmxhbms=\n"
    "divovidNickname: caz\n"
    "\n";

TEST_F(LDAPClientDriverTest, SearchPrintsEntriesAsLDIF) {
  if (!NeedSlapd()) GTEST_SKIP() << "slapd is not installed (Debian packages slapd, ldap-utils)";
  RunResult r = Client({"search", Plain("ou=people,dc=example,dc=com??one?(cn=Carol*)")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(kCarol, r.out);
  EXPECT_EQ("", r.err);
  // Naming attributes limits the output to them: objectClass, sn and the rest disappear, while the
  // DN is still printed.
  r = Client({"search", Plain("ou=people,dc=example,dc=com?cn,mail?one?(cn=Carol*)")});
  EXPECT_EQ("dn: cn=Carol Smith,ou=people,dc=example,dc=com\ncn: Carol Smith\nmail: carol@example.com\n\n", r.out);
  // Bytes beyond ASCII, in the DN too, are written as base64.
  r = Client({"search", Plain("ou=people,dc=example,dc=com?cn?one?(sn=M\xc3\xbcller)")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("dn:: Y249SsO8cmdlbixvdT1wZW9wbGUsZGM9ZXhhbXBsZSxkYz1jb20=\ncn:: SsO8cmdlbg==\n\n", r.out);
}

TEST_F(LDAPClientDriverTest, BindsOverLdapsWithTheSavedPassword) {
  if (!NeedSlapd()) GTEST_SKIP() << "slapd is not installed (Debian packages slapd, ldap-utils)";
  // Must come before the client starts, which has to check the server's certificate against this
  // profile.
  TrustCA();
  std::string url = "ldaps://localhost:" + std::to_string(sSlapd->LdapsPort()) +
                    "/ou=people,dc=example,dc=com?uid?one?(uid=alice)";
  // Every log line of the layer is written, and none holds the password.
  std::string log = mDir + "/nspr.log";
  // The child inherits these variables. They are removed right after the run so that later clients
  // do not log as well.
  setenv("NSPR_LOG_MODULES", "ldap:5,tls:5", 1);
  setenv("NSPR_LOG_FILE", log.c_str(), 1);
  RunResult r = Client({"--bind-dn", SlapdServer::UserDN("alice"), "--password-file", PasswordFile("wonderland"),
                        "search", url});
  unsetenv("NSPR_LOG_MODULES");
  unsetenv("NSPR_LOG_FILE");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("dn: uid=alice,ou=people,dc=example,dc=com\nuid: alice\n\n", r.out);
  std::string logged = ReadAll(log);
  // Shows first that the log was really written; the search for the password below would also
  // succeed on an empty file.
  EXPECT_NE(std::string::npos, logged.find("SimpleBind"));
  EXPECT_EQ(std::string::npos, logged.find("wonderland"));
  // The server's own log confirms the bind under this DN; method 128 is how slapd records a simple
  // bind.
  EXPECT_NE(std::string::npos, sSlapd->Log().find("BIND dn=\"" + SlapdServer::UserDN("alice") + "\" method=128"));
}

TEST_F(LDAPClientDriverTest, ARefusedPasswordIsForgottenAndTheNewPromptCancels) {
  if (!NeedSlapd()) GTEST_SKIP() << "slapd is not installed (Debian packages slapd, ldap-utils)";
  std::string url = Plain("ou=people,dc=example,dc=com??one");
  RunResult r = Client({"--bind-dn", SlapdServer::UserDN("alice"), "--password-file", PasswordFile("wrong"),
                        "search", url});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  // Searching backwards from position 0 tests whether the text starts with this prefix, so the
  // message after the code may vary.
  EXPECT_EQ(0u, r.err.rfind("ldap-client: 0x80590031 ", 0)) << r.err;
  EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n'));
  // A second program lists the logins saved in the same profile. The server's address must be
  // missing, or the refused password would be used again next time.
  RunResult list = RunProgram(std::string(TW_BIN_DIR) + "/signon", {"--profile", mProfile, "list"}, mDir);
  EXPECT_EQ(0, list.status);
  EXPECT_EQ(std::string::npos, list.out.find("127.0.0.1")) << list.out;
}

TEST_F(LDAPClientDriverTest, ChangesThenTheirResult) {
  if (!NeedSlapd()) GTEST_SKIP() << "slapd is not installed (Debian packages slapd, ldap-utils)";
  std::vector<std::string> bind = {"--bind-dn", SlapdServer::UserDN("alice"), "--password-file",
                                   PasswordFile("wonderland")};
  // Puts the bind options ahead of the command, and Client then adds the profile before them.
  auto client = [&](std::vector<std::string> aArgs) {
    aArgs.insert(aArgs.begin(), bind.begin(), bind.end());
    return Client(aArgs);
  };
  std::string url = Plain("ou=people,dc=example,dc=com");
  std::string dn = "cn=Dave," + SlapdServer::People();
  // Two mail values are stored so that the delete without a value in the next step can be seen to
  // remove both.
  RunResult r = client({"add", url, dn, "objectClass=inetOrgPerson", "cn=Dave", "sn=D", "mail=a@x", "mail=b@x"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  r = client({"modify", url, dn, "replace:sn=Dee", "delete:mail", "add:description=new"});
  EXPECT_EQ(0, r.status) << r.err;
  // Keeping the old RDN leaves Dave as a second cn value next to David, as the search below shows.
  r = client({"rename", url, dn, "cn=David", "--keep-old-rdn"});
  EXPECT_EQ(0, r.status) << r.err;
  // This search uses Client directly and so does not bind as alice.
  r = Client({"search", Plain("ou=people,dc=example,dc=com?cn,sn,mail,description?one?(sn=Dee)")});
  EXPECT_EQ("dn: cn=David,ou=people,dc=example,dc=com\ncn: Dave\ncn: David\nsn: Dee\ndescription: new\n\n", r.out);
  // The entry has moved, so its old DN must now give "No such entry". The delete after it uses the
  // new name and leaves the shared server as it was found.
  r = client({"delete", url, dn});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("ldap-client: result 32: No such entry\n", r.err);
  r = client({"delete", url, "cn=David," + SlapdServer::People()});
  EXPECT_EQ(0, r.status) << r.err;
}

TEST_F(LDAPClientDriverTest, ResultsOtherThanSuccessAreErrorLines) {
  if (!NeedSlapd()) GTEST_SKIP() << "slapd is not installed (Debian packages slapd, ldap-utils)";
  RunResult r = Client({"search", Plain("ou=nowhere,dc=example,dc=com??sub")});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("ldap-client: result 32: No such entry\n", r.err);
  // The entries already printed stay; the error line comes last.
  r = Client({"--size-limit", "1", "search", Plain("ou=people,dc=example,dc=com?cn?one")});
  EXPECT_EQ(1, r.status);
  // One entry takes three lines here: dn, cn and a blank one. Three line breaks divided by 3 give
  // 1, so exactly one entry was printed before the limit struck.
  EXPECT_EQ(1, std::count(r.out.begin(), r.out.end(), '\n') / 3);
  EXPECT_EQ("ldap-client: result 4: More entries matched than the server may send\n", r.err);
  // A failure before any result.
  r = Client({"search", "ldap://127.0.0.1:1/o=x"});
  EXPECT_EQ(1, r.status);
  // The last hex digit is left out, so any of sixteen neighbouring codes is accepted.
  EXPECT_EQ(0u, r.err.rfind("ldap-client: 0x8059005", 0)) << r.err;
  // Port 0 is refused while the URL is read, with the same code that port 65536 gets in the table
  // below.
  r = Client({"search", "ldap://h:0/o=x"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.err.rfind("ldap-client: 0x804b000a ", 0)) << r.err;
}

TEST_F(LDAPClientDriverTest, CommandsWithoutAServer) {
  struct Case {
    // In filter patterns %v is the whole value and %v1 or %v2 one word of it, so "john smith"
    // gives john and smith; a word that is not there leaves nothing. Special characters in the
    // value are escaped, as in \2a for a star. With a maximum of 12 the 11 characters of
    // (cn=abcdef) fit, but the 12 of (cn=abcdefg) do not.
    std::vector<std::string> args;
    // 1 means the input was understood as a command but refused, 2 that the command line itself
    // was wrong, in which case the usage text is printed.
    int status;
    // For a URL the spec line repeats the input unchanged, while the filter line shows it decoded:
    // %3F becomes a question mark and %25 a percent sign. A URL without a port reports -1.
    std::string out;
    std::string errPrefix;
  } cases[] = {
      {{"filter", "(|(cn=%v1*%v2-*)(mail=%v*))", "john smith"}, 0, "(|(cn=john*smith*)(mail=john smith*))\n", ""},
      {{"filter", "(cn=%v*)", "a*(b)"}, 0, "(cn=a\\2a\\28b\\29*)\n", ""},
      {{"filter", "(%a=*%v3*)", "x", "--attr", "mail", "--prefix", "(&(objectClass=*)", "--suffix", ")"},
       0,
       "(&(objectClass=*)(mail=*))\n",
       ""},
      {{"filter", "(cn=%v)", "abcdef", "--max", "12"}, 0, "(cn=abcdef)\n", ""},
      {{"filter", "(cn=%v)", "abcdefg", "--max", "12"}, 1, "", "ldap-client: 0x80040111 "},
      {{"url", "ldaps://h:636/o=x?cn,mail?sub?(cn=a%3Fb%25)"},
       0,
       "spec\tldaps://h:636/o=x?cn,mail?sub?(cn=a%3Fb%25)\nhost\th\nport\t636\ndn\to=x\nscope\t2\nfilter\t(cn=a?b%)\n"
       "attributes\tcn,mail\noptions\t1\n",
       ""},
      {{"url", "ldap://h/o=x"},
       0,
       "spec\tldap://h/o=x\nhost\th\nport\t-1\ndn\to=x\nscope\t0\nfilter\t\nattributes\t\noptions\t0\n",
       ""},
      {{"url", "ldap://h:65536/o=x"}, 1, "", "ldap-client: 0x804b000a "},
      {{"url", "ldap://h/o=x?\?\?(a=b)?!e"}, 1, "", "ldap-client: 0x804b000a "},
      {{"parse-dn", "cn=A+uid=b,ou=P,o=Q"}, 0, "rdn\tcn=A+uid=b\nbase\tou=P,o=Q\nnames\tcn,uid\n", ""},
      {{"parse-dn", "o=Q"}, 1, "", "ldap-client: 0x8000ffff "},
      {{"bogus"}, 2, "", "usage: "},
      {{"modify", "ldap://h/o=x", "cn=x", "swap:cn=y"}, 2, "", "usage: "},
      {{"--version", "4", "search", "ldap://h/o=x"}, 2, "", "usage: "},
  };
  for (const auto& c : cases) {
    // The size is checked because the "bogus" case has a single argument.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    RunResult r = Client(c.args);
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(0u, r.err.rfind(c.errPrefix, 0)) << r.err;
  }
  // Started without Client and so without a profile, since help has to work before one exists.
  RunResult help = RunProgram(std::string(TW_BIN_DIR) + "/ldap-client", {"--help"}, mDir);
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.rfind("usage: ldap-client", 0));
}

}  // namespace
