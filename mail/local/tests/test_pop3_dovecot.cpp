// Against a real dovecot on 127.0.0.1: every socket type with every login
// method, leave on server then off, wrong passwords, a certificate for
// another host, an mbox mailbox, a mailbox another session holds, and at
// 127.0.0.2 its refusal of plain-text logins.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "nsDovecotServer.h"
#include "nsSocketTestUtil.h"
#include "nsTestCerts.h"
#include "pop3_test_fakes.h"

using namespace pop3test;

namespace {

// Runs the POP3 client through a whole session and judges it from both ends: what the fake sink
// and context recorded, and what the server's mailbox count and log show. A test starts a
// DovecotServer, puts mail in it, builds settings and fetches. Runs in one test share the
// fixture's directory, so the UIDL state file written by one run steers the next unless it is
// removed. In the last test a relay stands between client and server, because only the bytes on
// the wire can prove what was sent before TLS.
class Pop3Dovecot : public Pop3Test {
 protected:
  // A skip or fatal failure here keeps the test body from running. With CI set to "true" a missing
  // dovecot is a failure, so the suite cannot pass there by skipping everything.
  void SetUp() override {
    Pop3Test::SetUp();
    if (!DovecotServer::Installed()) {
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
      GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-pop3d";
    }
    ASSERT_TRUE(TW_TrustTestCA()) << "test certificates could not be made (Debian package openssl)";
  }
  // Socket type 3 goes to the POP3S port, the others to the plain port, including those that
  // upgrade with STLS. The three null arguments are the hooks a scripted server would fill, so
  // checks rest on the context, the sink and the server.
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

// The line starting with a dot travels as ".." and must be stored with one dot again. Both
// messages are sent with CRLF and expected back with LF.
const std::string kMsg1 = "From: a@example.com\r\nSubject: one\r\nMessage-ID: <1@x>\r\n\r\nfirst body\r\n.starts with a dot\r\n";
// The body line beginning with "From " looks like an mbox separator and has to arrive unchanged.
const std::string kMsg2 = "From: b@example.com\r\nSubject: two\r\n\r\nFrom the start\r\nsecond\r\n";

}  // namespace

TEST_F(Pop3Dovecot, SocketTypeTimesMethod) {
  struct Method {
    const char* name;
    const char* mechanisms;
    bool authLogin;
    bool secure;
  };
  // The mechanisms string limits what the server offers; the two flags choose what the client
  // tries. A row works only if both sides agree, so change them together.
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
      // Forgets the UIDLs of the previous round, so both messages count as new.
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
      // The UIDLs must have been stored with the messages: the second run recognises the mail by
      // them.
      for (const Msg& msg : s->messages) EXPECT_EQ(16u, msg.uidl.size());
      EXPECT_EQ(2u, dc.MessageCount("alice"));
      // Off again: the two are deleted without a refetch.
      nsRefPtr<FakeSink> s2 = new FakeSink();
      FakeContext cx2;
      cx2.passwords = {"s3cret pass"};
      // Only this setting changes and the state file stays, so the second run knows both messages
      // and has nothing to fetch, only to delete.
      set.leaveOnServer = false;
      Outcome o2 = Fetch(dc, set, cx2, s2);
      EXPECT_EQ(NS_OK, cx2.stopStatus);
      EXPECT_TRUE(s2->messages.empty());
      EXPECT_EQ(1u, std::count(s2->events.begin(), s2->events.end(), "sync"));
      // An empty mailbox is also what the next socket type needs, as it adds two messages and
      // expects to count exactly two.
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
  // Handed out in order, one per prompt: "wrong" answers the first, "right" the second, which must
  // be the prompt that reports a bad password.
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
    // Type 3 negotiates TLS before any POP3 exchange, so a bad certificate must end the run before
    // a prompt. Type 2 starts in the clear, and a prompt is tolerated there.
    EXPECT_TRUE(cx.prompts.empty() || socketType == 2);
    EXPECT_FALSE(cx.busy);
  }
  // Checked once after both socket types: the server must have logged no login for alice, and her
  // message must still be there.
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
  // Makes the server hold the mailbox lock for the whole session, not just for single operations.
  opt.extraConfig = "pop3_lock_session = yes\n";
  DovecotServer dc({{"alice", "pw"}}, opt);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
  nsCOMPtr<nsISocketTransport> t = sockettest::Open(dc.Pop3Port());
  sockettest::Streams other = sockettest::OpenBlocking(t);
  std::string line;
  ASSERT_EQ(NS_OK, sockettest::ReadLine(other.in, line));
  // Both commands go out together, so two answers follow. Reading both matters: the second one,
  // for PASS, shows that this session is logged in before the client under test competes for the
  // mailbox.
  ASSERT_EQ(NS_OK, sockettest::WriteAll(other.out, "USER alice\r\nPASS pw\r\n"));
  ASSERT_EQ(NS_OK, sockettest::ReadLine(other.in, line));
  ASSERT_EQ(NS_OK, sockettest::ReadLine(other.in, line));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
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
  // Waits for the server to deal with QUIT before the next run starts; the answer itself does not
  // matter.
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

namespace {
// Passes one connection from 127.0.0.1 on to a server elsewhere and keeps
// every byte the client sent, as it went over the wire.
class RecordingRelay {
 public:
  // Port 0 lets the kernel choose, and getsockname reads the choice back. On failure mPort stays 0
  // and no thread starts, which callers must check. As listen comes before the thread, a client
  // may connect as soon as the constructor returns.
  RecordingRelay(const char* aTarget, uint16_t aTargetPort) {
    mListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(mListen, 1) != 0 ||
        getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    mPort = ntohs(a.sin_port);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, aTarget, &to.sin_addr);
    to.sin_port = htons(aTargetPort);
    // The target address is copied because the local dies with the constructor. The thread uses
    // the other members through this, so it must be joined before they are destroyed.
    mThread = std::thread([this, to] {
      int client = accept(mListen, nullptr, nullptr);
      int server = socket(AF_INET, SOCK_STREAM, 0);
      if (client < 0 || connect(server, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (client >= 0) close(client);
        close(server);
        return;
      }
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      char buf[16384];
      // Stops after 20 seconds without traffic, on a poll error, or when either side is done.
      for (bool open = true; open && poll(fds, 2, 20000) > 0;) {
        for (int i = 0; i < 2 && open; ++i) {
          // Hang-ups and errors are let through too, so that the read below sees them and ends the
          // loop.
          if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          ssize_t n = read(fds[i].fd, buf, sizeof buf);
          // Index 0 is the client and 1 the server, so 1 - i is the opposite side. End of stream,
          // an error or a short write closes both directions.
          if (n <= 0 || write(fds[1 - i].fd, buf, size_t(n)) != n) {
            open = false;
            break;
          }
          // Client bytes are recorded before this thread can pass back the server's answer to
          // them, so a client that has its answer finds its request in Sent().
          if (i == 0) {
            std::lock_guard<std::mutex> lock(mMutex);
            mSent.append(buf, size_t(n));
          }
        }
      }
      close(client);
      close(server);
    });
  }
  ~RecordingRelay() {
    // Wakes a thread still blocked in accept when no client ever came; without it the join would
    // hang. The descriptor is closed only after the join, while nothing uses it any more.
    shutdown(mListen, SHUT_RDWR);
    if (mThread.joinable()) mThread.join();
    close(mListen);
  }
  uint16_t Port() const { return mPort; }
  std::string Sent() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSent;
  }

 private:
  int mListen = -1;
  uint16_t mPort = 0;
  std::thread mThread;
  std::mutex mMutex;
  std::string mSent;
};
}  // namespace

// Dovecot refuses plain-text logins on a connection that is neither TLS
// nor from its own address: at 127.0.0.2 its refusal applies. An account
// that asked for TLS upgrades first, and no password crosses in the clear.
TEST_F(Pop3Dovecot, PlainTextRefusedAndNoPasswordInTheClear) {
  DovecotServer::Options opt;
  opt.address = "127.0.0.2";
  opt.plainTextOverPlainSockets = false;
  DovecotServer dc({{"alice", "s3cret pass"}}, opt);
  // Skips only when the error names the address and CI is not set at all; any other start failure
  // fails the assertion below.
  if (!dc.Started() && dc.Error().find("127.0.0.2") != std::string::npos && getenv("CI") == nullptr)
    GTEST_SKIP() << "127.0.0.2 is not usable here: " << dc.Error();
  ASSERT_TRUE(dc.Started()) << dc.Error();
  // AUTH PLAIN and AUTH LOGIN carry the password in Base64, where a search for the readable text
  // would miss it.
  const std::string plainBlob = "AGFsaWNlAHMzY3JldCBwYXNz";  // "\0alice\0s3cret pass"
  const std::string loginPassword = "czBjvpH7BONcf1M=";       // "s3cret pass"
  struct Case {
    int socketType;
    bool authLogin;
    bool fetched;
  } cases[] = {
      {2, false, true},   // USER/PASS, after STLS
      {2, true, true},    // AUTH PLAIN, after STLS
      {1, true, true},    // STLS offered: taken
      {0, false, false},  // no TLS asked: dovecot refuses USER, PASS never goes
      {0, true, false},   // nor AUTH PLAIN
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("socket type " + std::to_string(c.socketType) + (c.authLogin ? " with AUTH" : " USER/PASS"));
    // Messages pile up, one more per case, since none is deleted. With the state gone they are all
    // new again, so the fetching cases check for some bodies, not for a number.
    std::filesystem::remove(dir / "popstate.dat");
    ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
    // A relay serves a single connection, so every case needs its own.
    RecordingRelay relay("127.0.0.2", dc.Pop3Port());
    ASSERT_NE(0, relay.Port());
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    cx.passwords = {"s3cret pass"};
    nsPop3Settings set = Settings();
    set.socketType = c.socketType;
    set.authLogin = c.authLogin;
    set.leaveOnServer = true;
    // Bypasses Fetch, which would connect straight to dovecot and leave the relay with nothing to
    // record.
    Outcome o = RunAgainst(relay.Port(), nullptr, nullptr, nullptr, set, cx, s);
    ASSERT_TRUE(o.finished);
    std::string sent = relay.Sent();
    EXPECT_EQ(std::string::npos, sent.find("s3cret")) << sent;
    EXPECT_EQ(std::string::npos, sent.find(plainBlob)) << sent;
    EXPECT_EQ(std::string::npos, sent.find(loginPassword)) << sent;
    // The trailing space catches the command with any argument, even a wrong password.
    EXPECT_EQ(std::string::npos, sent.find("PASS ")) << sent;
    if (c.fetched) {
      EXPECT_EQ(NS_OK, cx.stopStatus) << dc.Log();
      // Nothing but the capability questions before the upgrade.
      size_t stls = sent.find("STLS\r\n");
      ASSERT_NE(std::string::npos, stls) << sent;
      // For "CAPA\r\nSTLS\r\n" the position found is 6, leaving "CAPA\r\n". Comparing the whole
      // prefix makes any extra command before the upgrade fail, USER included.
      std::string clear = sent.substr(0, stls);
      EXPECT_TRUE(clear == "CAPA\r\n" || clear == "AUTH\r\nCAPA\r\n") << clear;
      EXPECT_FALSE(s->Bodies().empty());
      EXPECT_TRUE(s->authenticated);
    } else {
      // The control: dovecot itself refused the plain-text login here.
      EXPECT_TRUE(NS_FAILED(cx.stopStatus));
      EXPECT_TRUE(s->Bodies().empty());
      EXPECT_FALSE(s->authenticated);
      bool refused = false;
      // Requires dovecot's own wording in an alert, so a run that failed for another reason, such
      // as a lost connection, does not count as a refusal.
      for (const std::string& text : cx.alertTexts) refused |= text.find("Plaintext authentication disallowed") != std::string::npos;
      EXPECT_TRUE(refused) << dc.Log();
    }
  }
}
