// Logging in to a real dovecot with every log module at its most verbose:
// the log shows the conversation but never the password, in the clear or
// as the Base64 a login method sends it in.
#include <prlog.h>

#include <fstream>
#include <sstream>
#include "nsDovecotServer.h"
#include "nsTestCerts.h"
#include "nsBase64.h"
#include "pop3_test_fakes.h"

using namespace pop3test;

namespace {

// Every log module, those made before and those made after, at debug
// level into a file of the test's own; back to silence on destruction.
class AllModulesLog {
 public:
  explicit AllModulesLog(const std::string& aPath) : mPath(aPath) {
    setenv("NSPR_LOG_MODULES", "all:5", 1);
    // A new module heads the list of all earlier ones.
    for (PRLogModuleInfo* m = PR_NewLogModule("pop3-log-test"); m; m = m->next) m->level = PR_LOG_DEBUG;
    EXPECT_TRUE(PR_SetLogFile(mPath.c_str()));
  }
  ~AllModulesLog() {
    unsetenv("NSPR_LOG_MODULES");
    for (PRLogModuleInfo* m = PR_NewLogModule("pop3-log-test"); m; m = m->next) m->level = PR_LOG_NONE;
    PR_SetLogFile("/dev/null");
  }
  std::string Text() const {
    PR_LogFlush();
    std::ifstream in(mPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string mPath;
};

std::string Base64(const std::string& aText) {
  nsCString encoded;
  NS_Base64Encode(nsCString(aText.data(), aText.size()), encoded);
  return encoded.get();
}

class Pop3DovecotLog : public Pop3Test {
 protected:
  void SetUp() override {
    Pop3Test::SetUp();
    if (!DovecotServer::Installed()) {
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
      GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-pop3d";
    }
    ASSERT_TRUE(TW_TrustTestCA()) << "test certificates could not be made (Debian package openssl)";
  }
};

const char kPassword[] = "Pa55-w0rd-s3cr3t";

}  // namespace

TEST_F(Pop3DovecotLog, NoLoginMethodWritesThePasswordToTheLog) {
  struct Method {
    const char* name;
    const char* mechanisms;
    bool authLogin;
  } methods[] = {{"USER/PASS", "plain", false}, {"AUTH PLAIN", "plain", true}, {"AUTH LOGIN", "login", true}};
  const std::string secrets[] = {kPassword, Base64(kPassword), Base64(std::string("\0alice\0", 7) + kPassword),
                                 Base64(std::string("alice\0alice\0", 12) + kPassword)};
  for (const Method& m : methods) {
    SCOPED_TRACE(m.name);
    DovecotServer::Options opt;
    opt.mechanisms = m.mechanisms;
    DovecotServer dc({{"alice", kPassword}}, opt);
    ASSERT_TRUE(dc.Started()) << dc.Error();
    ASSERT_TRUE(dc.AddMessage("alice", "From: a@example.com\r\nSubject: one\r\n\r\nbody\r\n"));
    std::filesystem::remove(dir / "popstate.dat");
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    cx.passwords = {kPassword};
    nsPop3Settings set = BaseSettings(Dir());
    set.username = "alice";
    set.socketType = 2;
    set.authLogin = m.authLogin;
    std::string text;
    {
      AllModulesLog log((dir / "pop3.log").string());
      Outcome o = RunAgainst(dc.Pop3Port(), nullptr, nullptr, nullptr, set, cx, s);
      ASSERT_TRUE(o.finished);
      text = log.Text();
    }
    EXPECT_EQ(NS_OK, cx.stopStatus) << dc.Log();
    ASSERT_EQ(1u, s->Bodies().size());
    // Logging was on: the conversation is there, the login lines stand
    // as suppressed.
    EXPECT_NE(std::string::npos, text.find("Logging suppressed for this command")) << text;
    EXPECT_NE(std::string::npos, text.find("RETR")) << text;
    for (const std::string& secret : secrets) EXPECT_EQ(std::string::npos, text.find(secret)) << secret << "\n" << text;
  }
}
