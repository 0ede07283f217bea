// Against a real dovecot on 127.0.0.1: every socket type with every login
// method, leave on server then off, wrong passwords, a certificate for
// another host, an mbox mailbox and a mailbox another session holds.
#include "nsDovecotServer.h"
#include "nsSocketTestUtil.h"
#include "nsTestCerts.h"
#include "pop3_test_fakes.h"

using namespace pop3test;

namespace {

class Pop3Dovecot : public Pop3Test {
 protected:
  void SetUp() override {
    Pop3Test::SetUp();
    if (!DovecotServer::Installed()) {
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
      GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-pop3d";
    }
    ASSERT_TRUE(TW_TrustTestCA()) << "test certificates could not be made (Debian package openssl)";
  }
  Outcome Fetch(const DovecotServer& aServer, nsPop3Settings aSettings, FakeContext& aContext, FakeSink* aSink) {
    uint16_t port = aSettings.socketType == 3 ? aServer.Pop3sPort() : aServer.Pop3Port();
    return RunAgainst(port, nullptr, nullptr, nullptr, aSettings, aContext, aSink);
  }
  nsPop3Settings Settings() {
    nsPop3Settings s = BaseSettings(Dir());
    s.username = "alice";
    return s;
  }
};

const std::string kMsg1 = "From: a@example.com\r\nSubject: one\r\nMessage-ID: <1@x>\r\n\r\nfirst body\r\n.starts with a dot\r\n";
const std::string kMsg2 = "From: b@example.com\r\nSubject: two\r\n\r\nFrom the start\r\nsecond\r\n";

}  // namespace

TEST_F(Pop3Dovecot, SocketTypeTimesMethod) {
  struct Method {
    const char* name;
    const char* mechanisms;
    bool authLogin;
    bool secure;
  };
  const std::vector<Method> methods = {{"user", "plain", false, false},
                                       {"plain", "plain", true, false},
                                       {"login", "login", true, false},
                                       {"cram-md5", "cram-md5", true, true},
                                       {"apop", "apop", true, true}};
  for (const Method& m : methods) {
    DovecotServer::Options opt;
    opt.mechanisms = m.mechanisms;
    DovecotServer dc({{"alice", "s3cret pass"}}, opt);
    ASSERT_TRUE(dc.Started()) << dc.Error();
    for (int socketType : {0, 2, 3}) {
      SCOPED_TRACE(std::string(m.name) + " over socket type " + std::to_string(socketType));
      std::filesystem::remove(dir / "popstate.dat");
      ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
      ASSERT_TRUE(dc.AddMessage("alice", kMsg2));
      nsRefPtr<FakeSink> s = new FakeSink();
      FakeContext cx;
      cx.passwords = {"s3cret pass"};
      nsPop3Settings set = Settings();
      set.socketType = socketType;
      set.authLogin = m.authLogin;
      set.useSecAuth = m.secure;
      set.leaveOnServer = true;
      Outcome o = Fetch(dc, set, cx, s);
      ASSERT_TRUE(o.finished);
      EXPECT_EQ(NS_OK, cx.stopStatus) << dc.Log();
      EXPECT_EQ(std::vector<int32_t>{}, cx.alerts);
      EXPECT_EQ((std::vector<std::string>{
                    "From: a@example.com\nSubject: one\nMessage-ID: <1@x>\n\nfirst body\n.starts with a dot\n",
                    "From: b@example.com\nSubject: two\n\nFrom the start\nsecond\n"}),
                s->Bodies());
      for (const Msg& msg : s->messages) EXPECT_EQ(16u, msg.uidl.size());
      EXPECT_EQ(2u, dc.MessageCount("alice"));
      // Off again: the two are deleted without a refetch.
      nsRefPtr<FakeSink> s2 = new FakeSink();
      FakeContext cx2;
      cx2.passwords = {"s3cret pass"};
      set.leaveOnServer = false;
      Outcome o2 = Fetch(dc, set, cx2, s2);
      EXPECT_EQ(NS_OK, cx2.stopStatus);
      EXPECT_TRUE(s2->messages.empty());
      EXPECT_EQ(1u, std::count(s2->events.begin(), s2->events.end(), "sync"));
      EXPECT_EQ(0u, dc.MessageCount("alice")) << dc.Log();
    }
  }
}

TEST_F(Pop3Dovecot, WrongPasswordPromptsAgainThenSucceeds) {
  DovecotServer dc(std::vector<DovecotServer::User>{{"alice", "right"}});
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
  nsPop3Settings set = Settings();
  set.authLogin = true;
  set.socketType = 2;
  ctx.passwords = {"wrong", "right"};
  Outcome o = Fetch(dc, set, ctx, sink);
  EXPECT_EQ(NS_OK, ctx.stopStatus) << dc.Log();
  EXPECT_EQ((std::vector<int32_t>{POP3_ENTER_PASSWORD_PROMPT, POP3_PREVIOUSLY_ENTERED_PASSWORD_INVALID}), ctx.prompts);
  EXPECT_EQ(1u, sink->Bodies().size());
  EXPECT_EQ(0u, dc.MessageCount("alice"));
}

TEST_F(Pop3Dovecot, CertificateForAnotherHostSendsNoCredential) {
  DovecotServer::Options opt;
  opt.certPem = TW_GetTestCerts().otherHostCert;
  opt.keyPem = TW_GetTestCerts().serverKey;
  DovecotServer dc({{"alice", "pw"}}, opt);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
  for (int socketType : {2, 3}) {
    SCOPED_TRACE(socketType);
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    nsPop3Settings set = Settings();
    set.socketType = socketType;
    Outcome o = Fetch(dc, set, cx, s);
    EXPECT_TRUE(o.finished);
    EXPECT_TRUE(NS_FAILED(cx.stopStatus));
    EXPECT_FALSE(s->authenticated);
    EXPECT_TRUE(cx.prompts.empty() || socketType == 2);
    EXPECT_FALSE(cx.busy);
  }
  EXPECT_EQ(std::string::npos, dc.Log().find("user=<alice>")) << dc.Log();
  EXPECT_EQ(1u, dc.MessageCount("alice"));
}

TEST_F(Pop3Dovecot, MboxMailbox) {
  DovecotServer::Options opt;
  opt.mailFormat = "mbox";
  DovecotServer dc({{"alice", "pw"}}, opt);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
  ctx.passwords = {"pw"};
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  Outcome o = Fetch(dc, set, ctx, sink);
  EXPECT_EQ(NS_OK, ctx.stopStatus) << dc.Log();
  EXPECT_EQ((std::vector<std::string>{"From: a@example.com\nSubject: one\nMessage-ID: <1@x>\n\nfirst body\n.starts with a dot\n"}),
            sink->Bodies());
}

// Dovecot keeps a second session of a locked mailbox waiting after its
// login: the run's time-out ends it, and the next run after the other
// session left fetches normally.
TEST_F(Pop3Dovecot, LockedMailboxEndsByTimeOutAndLeavesNothingBusy) {
  DovecotServer::Options opt;
  opt.extraConfig = "pop3_lock_session = yes\n";
  DovecotServer dc({{"alice", "pw"}}, opt);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
  nsCOMPtr<nsISocketTransport> t = sockettest::Open(dc.Pop3Port());
  sockettest::Streams other = sockettest::OpenBlocking(t);
  std::string line;
  ASSERT_EQ(NS_OK, sockettest::ReadLine(other.in, line));
  ASSERT_EQ(NS_OK, sockettest::WriteAll(other.out, "USER alice\r\nPASS pw\r\n"));
  ASSERT_EQ(NS_OK, sockettest::ReadLine(other.in, line));
  ASSERT_EQ(NS_OK, sockettest::ReadLine(other.in, line));
  ASSERT_EQ(0u, line.rfind("+OK", 0)) << line;

  ctx.passwords = {"pw"};
  nsPop3Settings set = Settings();
  set.authLogin = true;
  set.timeoutSeconds = 2;
  Outcome o = Fetch(dc, set, ctx, sink);
  EXPECT_TRUE(o.finished);
  EXPECT_TRUE(NS_FAILED(ctx.stopStatus));
  EXPECT_FALSE(ctx.busy);
  EXPECT_TRUE(sink->messages.empty());
  EXPECT_FALSE(sink->locked);

  ASSERT_EQ(NS_OK, sockettest::WriteAll(other.out, "QUIT\r\n"));
  sockettest::ReadLine(other.in, line);
  t->Close(NS_OK);
  nsRefPtr<FakeSink> s = new FakeSink();
  FakeContext cx;
  cx.passwords = {"pw"};
  set.timeoutSeconds = 10;
  Outcome again = Fetch(dc, set, cx, s);
  EXPECT_EQ(NS_OK, cx.stopStatus) << dc.Log();
  EXPECT_EQ(1u, s->Bodies().size());
}
