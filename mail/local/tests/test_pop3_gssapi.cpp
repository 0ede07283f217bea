// POP3 logins through the authentication modules: GSSAPI against a real
// dovecot with a ticket from a throw-away realm (no password asked) and
// the fallback without one; NTLM against a scripted server.
#include <cstring>
#include <memory>
#include <fstream>
#include <sstream>
#include "nsBase64.h"
#include "nsICryptoHash.h"
#include "nsDovecotServer.h"
#include "nsKerberosRealm.h"
#include "pop3_test_fakes.h"

using namespace pop3test;

namespace {

// Runs whole POP3 sessions whose login goes through an authentication module, and judges them by
// stop status, alerts, prompts and delivered messages. The fixtures skip or fail when a package is
// absent, then start a realm whose config and keytab go to dovecot; a ticket has to be taken
// before the fetch for the login to use it. The scripted tests replay fixed server lines and put a
// placeholder where the client's answer changes from run to run, so one mismatch is expected
// there. The log test starts this same binary again as a child and searches what it wrote.
const std::string kMsg = "From: a@example.com\r\nSubject: one\r\n\r\nbody\r\n";

// The null test comes first because a std::string must not be built from a null pointer. The match
// is exact: CI=true counts, CI=1 does not.
bool UnderCI() { return getenv("CI") && std::string(getenv("CI")) == "true"; }

class Pop3ModuleLogin : public Pop3Test {
 protected:
  void SetUp() override {
    Pop3Test::SetUp();
    if (!DovecotServer::Installed()) {
      if (UnderCI()) FAIL() << "dovecot missing under CI";
      GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-pop3d";
    }
  }
  // The user must be one the server was created with. No password is set here; a login that needs
  // one takes it from the context's passwords.
  Outcome Fetch(const DovecotServer& aServer, FakeContext& aContext, FakeSink* aSink) {
    nsPop3Settings s = BaseSettings(Dir());
    s.username = "alice";
    s.authLogin = true;
    s.useSecAuth = true;
    return RunAgainst(aServer.Pop3Port(), nullptr, nullptr, nullptr, s, aContext, aSink);
  }
};

class Pop3Gssapi : public Pop3ModuleLogin {
 protected:
  void SetUp() override {
    Pop3ModuleLogin::SetUp();
    // FAIL and GTEST_SKIP return from the base SetUp alone, so without this check a realm would
    // still be started after a skip or failure.
    if (IsSkipped() || HasFatalFailure()) return;
    if (!KerberosRealm::Installed()) {
      if (UnderCI()) FAIL() << "krb5-kdc missing under CI";
      GTEST_SKIP() << "needs the Debian package krb5-kdc";
    }
    // The mechanism is a loadable module in a package of its own, so an installed dovecot does not
    // prove it is there.
    if (access("/usr/lib/dovecot/modules/auth/libmech_gssapi.so", R_OK) != 0) {
      if (UnderCI()) FAIL() << "dovecot-gssapi missing under CI";
      GTEST_SKIP() << "needs the Debian package dovecot-gssapi";
    }
    // The service is named after the host as the client has it configured.
    realm = std::make_unique<KerberosRealm>(std::vector<KerberosRealm::User>{{"alice", "alice's pw"}},
                                            std::vector<std::string>{"pop/127.0.0.1"});
    // A fatal failure in SetUp keeps the test body from running, so the tests may use realm
    // without checking it.
    ASSERT_TRUE(realm->Started()) << realm->Error();
  }
  // Reads the realm's config and keytab, so it can be called only once SetUp has made the realm.
  // Mechanisms are separated by spaces, as in "gssapi cram-md5".
  DovecotServer::Options Options(const char* aMechanisms) {
    DovecotServer::Options o;
    o.mechanisms = aMechanisms;
    o.krb5Config = realm->Config();
    o.krb5Keytab = realm->Keytab();
    // The realm of the principal is not part of the mailbox name.
    o.extraConfig = "auth_username_format = %Ln\n";
    return o;
  }
  // Stays null when SetUp skips. As a fixture member it outlives the servers, which are locals of
  // the test bodies.
  std::unique_ptr<KerberosRealm> realm;
};

using Pop3Auth0 = Pop3Test;

}  // namespace

TEST_F(Pop3Gssapi, LogsInWithTheTicketAndAsksNoPassword) {
  ASSERT_TRUE(realm->Kinit("alice", "alice's pw")) << realm->Error();
  // The mailbox password differs from the principal's and no password is queued in the context, so
  // a login that succeeds rests on the ticket.
  DovecotServer dc({{"alice", "unused password"}}, Options("gssapi"));
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", kMsg));
  Outcome o = Fetch(dc, ctx, sink);
  ASSERT_TRUE(o.finished);
  EXPECT_EQ(NS_OK, ctx.stopStatus) << dc.Log() << realm->Log();
  EXPECT_EQ(std::vector<int32_t>{}, ctx.alerts);
  EXPECT_EQ(std::vector<int32_t>{}, ctx.prompts);
  EXPECT_EQ(std::vector<std::string>{"From: a@example.com\nSubject: one\n\nbody\n"}, sink->Bodies());
  // A good status alone would not tell which mechanism was used; the server's own log does.
  EXPECT_NE(std::string::npos, dc.Log().find("method=GSSAPI")) << dc.Log();
}

TEST_F(Pop3Gssapi, WithoutTicketFallsBackToTheNextSecureMethod) {
  // The realm is running but there is no Kinit, so GSSAPI is on offer while the client holds no
  // ticket.
  DovecotServer dc({{"alice", "s3cret"}}, Options("gssapi cram-md5"));
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", kMsg));
  ctx.passwords = {"s3cret"};
  Outcome o = Fetch(dc, ctx, sink);
  ASSERT_TRUE(o.finished);
  EXPECT_EQ(NS_OK, ctx.stopStatus) << dc.Log();
  EXPECT_EQ(1u, sink->Bodies().size());
  // The failed method must be gone from the flags by the end, and the fallback asks for the
  // password exactly once.
  EXPECT_EQ(0u, o.protocol->CapabilityFlags() & POP3_HAS_AUTH_GSSAPI);
  EXPECT_EQ(std::vector<int32_t>{POP3_ENTER_PASSWORD_PROMPT}, ctx.prompts);
}

TEST_F(Pop3Gssapi, ServerThatKeepsAskingAfterTheCancelIsLeft) {
  ASSERT_TRUE(realm->Kinit("alice", "alice's pw")) << realm->Error();
  // After the client cancels with "*", this server sends another challenge instead of the -ERR
  // that would close the exchange.
  std::vector<std::string> script = {"S: +OK ready", "C: AUTH", "S: +OK\r\nGSSAPI\r\n.", "C: CAPA", "S: -ERR",
                                     "C: AUTH GSSAPI", "S: + ", "C: (first token)", "S: + YWJjZA==", "C: *",
                                     "S: + YWJjZA==", "X"};
  nsPop3Settings s = BaseSettings(Dir());
  s.username = "alice";
  s.authLogin = true;
  s.useSecAuth = true;
  Outcome o = RunScript(script, s, ctx, sink);
  ASSERT_TRUE(o.finished);
  EXPECT_TRUE(NS_FAILED(ctx.stopStatus));
  // The one mismatch is the "(first token)" placeholder, since the real token depends on the
  // ticket.
  EXPECT_EQ(1u, o.mismatches.size()) << testing::PrintToString(o.mismatches);
  EXPECT_EQ(std::vector<int32_t>{POP3_NO_SECURE_AUTH}, ctx.alerts);
  // Two "*" lines in a row would mean the client had answered the extra challenge with a second
  // cancel.
  EXPECT_EQ(std::string::npos, o.received.find("*\r\n*")) << o.received;
  EXPECT_EQ(std::vector<int32_t>{}, ctx.prompts);
}

// Debian's dovecot has no NTLM: a scripted server plays it, and the
// answer is checked against the password, user and domain afterwards.
TEST_F(Pop3Auth0, NtlmAndMsnExchanges) {
  // The first client message is the same in each run, so it can stand in the script as an exact
  // line.
  const std::string kNegotiate = "TlRMTVNTUAABAAAAB4IIAAAAAAAAAAAAAAAAAAAAAAA=";
  const std::string kChallenge = "TlRMTVNTUAACAAAADAAMADAAAAAFgggAASNFZ4mrze8AAAAAAAAAAAAAAAA8AAAARABvAG0AYQBpAG4A";
  for (const char* mech : {"NTLM", "MSN"}) {
    SCOPED_TRACE(mech);
    std::vector<std::string> script = {"S: +OK ready",
                                       "C: AUTH",
                                       "S: +OK\r\n" + std::string(mech) + "\r\n.",
                                       "C: CAPA",
                                       "S: +OK\r\nSASL " + std::string(mech) + "\r\n.",
                                       "C: AUTH " + std::string(mech),
                                       "S: +",
                                       "C: " + kNegotiate,
                                       "S: + " + kChallenge,
                                       "C: (the answer)",
                                       "S: +OK welcome",
                                       "C: STAT",
                                       "S: +OK 0 0",
                                       "C: QUIT",
                                       "S: +OK bye"};
    nsPop3Settings s = BaseSettings(Dir());
    s.username = "EXAMPLE\\alice";
    s.authLogin = true;
    s.useSecAuth = true;
    // A fresh sink and context for each mechanism keep the status and passwords of the first pass
    // out of the second.
    nsRefPtr<FakeSink> sk = new FakeSink();
    FakeContext cx;
    cx.passwords = {"s3cret"};
    Outcome o = RunScript(script, s, cx, sk);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(NS_OK, cx.stopStatus);
    // Only the answer differs from the script: it is fresh every time.
    ASSERT_EQ(1u, o.mismatches.size()) << testing::PrintToString(o.mismatches);
    size_t at = o.received.find(kNegotiate + "\r\n");
    ASSERT_NE(std::string::npos, at) << o.received;
    // Steps over the negotiate line and its CRLF, so the next line up to its own CRLF is the
    // answer.
    at += kNegotiate.size() + 2;
    std::string answer = o.received.substr(at, o.received.find("\r\n", at) - at);
    nsCString raw;
    ASSERT_EQ(NS_OK, NS_Base64Decode(nsCString(answer), raw));
    // The descriptors read below end at byte 44 (36 plus 8), so this length keeps those reads
    // inside the message.
    ASSERT_GT(raw.size(), 64u);
    // Eight bytes of signature with its NUL, then message type 3 as four little-endian bytes;
    // memcmp is needed because of the NULs.
    EXPECT_EQ(0, memcmp(raw.data(), "NTLMSSP\0\3\0\0\0", 12));
    EXPECT_EQ(std::string::npos, o.received.find("s3cret"));
    // The proof in the answer is the one for this password, user and domain.
    auto field = [&](size_t aAt) {
      // A descriptor starts with a little-endian 16-bit length: bytes 0E 00 give 14, the size of
      // "EXAMPLE" in UTF-16. The offset follows at byte 4, after a second 16-bit size that is not
      // needed here.
      uint16_t len = uint16_t(uint8_t(raw[aAt]) | uint8_t(raw[aAt + 1]) << 8);
      uint32_t off = 0;
      memcpy(&off, raw.data() + aAt + 4, 4);
      return off + len <= raw.size() ? raw.substr(off, len) : std::string();
    };
    // The descriptors sit at 20 for the NT response, 28 for the domain and 36 for the user.
    std::string nt = field(20);
    ASSERT_GT(nt.size(), 16u);
    EXPECT_EQ(std::string("E\0X\0A\0M\0P\0L\0E\0", 14), field(28));
    EXPECT_EQ(std::string("a\0l\0i\0c\0e\0", 10), field(36));
    nsCString ntHash, key, proof;
    // The NT hash is MD4 over the UTF-16 password, six characters in 12 bytes. The literal is
    // split because "\03" would be read as one octal escape.
    ASSERT_EQ(NS_OK, NS_ComputeHash(nsICryptoHash::MD4, nsCString(std::string("s\0" "3\0c\0r\0e\0t\0", 12)), ntHash));
    // The NTLMv2 key covers the user name in upper case followed by the domain: 5 + 7 letters, 24
    // bytes.
    ASSERT_EQ(NS_OK, NS_ComputeHMAC(nsICryptoHash::MD5, ntHash,
                                    nsCString(std::string("A\0L\0I\0C\0E\0E\0X\0A\0M\0P\0L\0E\0", 24)), key));
    nsCString challengeRaw;
    ASSERT_EQ(NS_OK, NS_Base64Decode(nsCString(kChallenge), challengeRaw));
    // The proof covers the server's 8-byte challenge at offset 24 and everything after the first
    // 16 bytes of the response. Taking that part from the answer itself lets the check work
    // although it changes each time.
    ASSERT_EQ(NS_OK, NS_ComputeHMAC(nsICryptoHash::MD5, key, nsCString(challengeRaw.substr(24, 8) + nt.substr(16)), proof));
    EXPECT_EQ(proof, nt.substr(0, 16));
  }
}

// The log of a GSSAPI and an NTLM login, written by a child run of those
// tests, holds none of the client's tokens nor the password.
TEST_F(Pop3Auth0, NoTokenInTheLog) {
  if (getenv("TW_POP3_LOG_CHILD")) GTEST_SKIP() << "inside the child";
  std::string log = Dir() + "/pop3.log";
  // The pid is filled in here because /proc/self would name the shell or its child; this process
  // waits in system(), so the path stays valid.
  std::string cmd = "TW_POP3_LOG_CHILD=1 NSPR_LOG_MODULES=POP3:5,NTLM:5,GSSAPI:5,MsgProtocol:5 NSPR_LOG_FILE='" + log +
                    "' /proc/" + std::to_string(getpid()) +
                    "/exe --gtest_filter=Pop3Auth0.NtlmAndMsnExchanges:Pop3Gssapi.LogsInWithTheTicketAndAsksNoPassword"
                    " > /dev/null 2>&1";
  // Zero also covers skipped tests, so without the Kerberos packages the log may hold the NTLM
  // login alone.
  ASSERT_EQ(0, system(cmd.c_str()));
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // Shows that the log was really written; an empty one would pass the searches below.
  EXPECT_NE(std::string::npos, text.find("SEND: CAPA"));
  EXPECT_NE(std::string::npos, text.find("Logging suppressed for this command"));
  // The negotiate and answer messages, an initial GSSAPI token, the password.
  for (const char* secret : {"TlRMTVNTUAAB", "TlRMTVNTUAAD", "YII", "s3cret"})
    EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
}

TEST_F(Pop3Auth0, NtlmRefusedFallsBackToTheNextSecureMethod) {
  // The <1.2@host> stamp in the greeting is what makes APOP possible once NTLM is refused.
  std::vector<std::string> script = {"S: +OK ready <1.2@host>", "C: AUTH", "S: +OK\r\nNTLM\r\n.", "C: CAPA", "S: -ERR",
                                     "C: AUTH NTLM", "S: -ERR not today", "C: (apop)", "S: +OK", "C: STAT",
                                     "S: +OK 0 0", "C: QUIT", "S: +OK bye"};
  nsPop3Settings s = BaseSettings(Dir());
  s.authLogin = true;
  s.useSecAuth = true;
  Outcome o = RunScript(script, s, ctx, sink);
  ASSERT_TRUE(o.finished);
  EXPECT_EQ(NS_OK, ctx.stopStatus);
  // The "(apop)" placeholder is the one mismatch; the line really sent is checked next.
  ASSERT_EQ(1u, o.mismatches.size()) << testing::PrintToString(o.mismatches);
  EXPECT_NE(std::string::npos, o.received.find("APOP user ")) << o.received;
  EXPECT_EQ(0u, o.protocol->CapabilityFlags() & (POP3_HAS_AUTH_NTLM | POP3_HAS_AUTH_MSN));
}
