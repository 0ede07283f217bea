// Logins against a real dovecot on 127.0.0.1: every socket type with
// every method, and a refused password.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include "imap_test_host.h"
#include "nsDovecotServer.h"
#include "nsImapConnection.h"
#include "nsTestCerts.h"

namespace {

// Logs in to a real dovecot started by each test, with an observer that records what the
// connection reports instead of acting on it. The fixture decides first whether a test can run.
// Each test then starts its server, fills in the settings, connects, establishes the session and
// compares the observer's counters with the connection's own account. The observer must be set up
// before the connection that is given it, and its values are read only after the step that
// produces them.
class LoginObserver : public nsImapConnectionObserver {
 public:
  bool GetNextLine(std::string&) override { return false; }
  void Alert(int32_t aId) override { alerts.push_back(aId); }
  // Returning false answers the prompt as cancelled, so a refused login ends instead of trying
  // another password; the count shows how often the connection asked.
  bool PromptForPassword(std::string&) override {
    ++prompts;
    return false;
  }
  void ForgetPassword() override { ++forgotten; }
  // A later commit overwrites an earlier one, so after a login this holds the last set that was
  // reported.
  void CapabilitiesCommitted(eIMAPCapabilityFlags aCaps) override { caps = aCaps; }
  void Exists(uint32_t aCount) override { exists = aCount; }
  std::vector<int32_t> alerts;
  int prompts = 0, forgotten = 0;
  eIMAPCapabilityFlags caps = 0;
  uint32_t exists = 0;
};

class ImapDovecot : public ::testing::Test {
 protected:
  // A missing server skips the test on a developer's machine but fails it when CI is "true", so CI
  // can't pass by running nothing. The first getenv guards the second, since a std::string must
  // not be built from null.
  void SetUp() override {
    if (!DovecotServer::ImapInstalled()) {
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
      GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
    }
    ASSERT_TRUE(TW_TrustTestCA()) << "test certificates could not be made (Debian package openssl)";
  }
};

TEST_F(ImapDovecot, SocketTypeTimesMethod) {
  DovecotServer::Options options;
  options.imap = true;
  options.mechanisms = "plain login cram-md5";
  // The password holds a quote and a backslash, the two characters that need escaping inside an
  // IMAP quoted string, so the login command is tried with both.
  DovecotServer dc({{"alice", "s3cret \"x\\"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", "Subject: one\r\n\r\nbody\r\n"));
  const nsImapSocketType types[] = {nsImapSocketType::kPlain, nsImapSocketType::kTryStartTls,
                                    nsImapSocketType::kAlwaysStartTls, nsImapSocketType::kSsl};
  const nsImapAuthMethod methods[] = {nsImapAuthMethod::kPlain, nsImapAuthMethod::kLogin,
                                      nsImapAuthMethod::kCramMD5, nsImapAuthMethod::kLoginCommand,
                                      nsImapAuthMethod::kNone};
  // Four socket types times five method settings make 20 logins on one server. An ASSERT that
  // fails ends the whole table, an EXPECT only marks its pair.
  for (nsImapSocketType type : types) {
    for (nsImapAuthMethod method : methods) {
      SCOPED_TRACE(std::string("socket type ") + std::to_string(int(type)) + ", " + nsImapAuthMethodName(method));
      nsImapConnectionSettings s;
      s.host = "127.0.0.1";
      // Only kSsl speaks TLS from the first byte and needs the other port; both STARTTLS types
      // begin on the ordinary one.
      s.port = type == nsImapSocketType::kSsl ? dc.ImapsPort() : dc.ImapPort();
      s.socketType = type;
      s.user = "alice";
      s.password = "s3cret \"x\\";
      s.onlyMethod = method;
      LoginObserver observer;
      nsImapConnection conn(s, observer);
      ASSERT_EQ(NS_OK, conn.Connect());
      ASSERT_TRUE(conn.EstablishSession()) << "alert " << conn.LastAlert() << "\n" << dc.Log();
      // With no method forced, PLAIN comes first.
      EXPECT_EQ(method == nsImapAuthMethod::kNone ? nsImapAuthMethod::kPlain : method, conn.MethodUsed());
      // The login's completion named the capabilities of the session.
      EXPECT_TRUE(observer.caps & kIMAP4rev1Capability);
      EXPECT_TRUE(observer.caps & kHasIdleCapability);
      EXPECT_EQ(NS_OK, conn.RunCommand("select INBOX"));
      EXPECT_TRUE(conn.Parser().LastCommandSuccessful());
      // The single message added above is the whole mailbox, so SELECT must report 1.
      EXPECT_EQ(1u, observer.exists);
      conn.Logout();
      EXPECT_EQ(0, observer.prompts);
    }
  }
}

// The server knows "right" and the client sends "wrong". The refusal has to raise alert 5035, drop
// the password once, ask once and leave the connection closed.
TEST_F(ImapDovecot, RefusedPasswordIsForgottenAndAsked) {
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "right"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  nsImapConnectionSettings s;
  s.host = "127.0.0.1";
  s.port = dc.ImapPort();
  s.user = "alice";
  s.password = "wrong";
  LoginObserver observer;
  nsImapConnection conn(s, observer);
  ASSERT_EQ(NS_OK, conn.Connect());
  EXPECT_FALSE(conn.EstablishSession());
  EXPECT_EQ(5035, conn.LastAlert());
  EXPECT_EQ(1, observer.forgotten);
  // The prompt answered cancelled: one round only.
  EXPECT_EQ(1, observer.prompts);
  EXPECT_FALSE(conn.Connected());
}

}  // namespace

#include "nsKerberosRealm.h"

namespace {

TEST_F(ImapDovecot, GssapiWithATicketAsksNoPassword) {
  if (!KerberosRealm::Installed()) {
    if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "krb5-kdc missing under CI";
    GTEST_SKIP() << "needs the Debian package krb5-kdc";
  }
  // The GSSAPI mechanism is a module of its own, so an installed dovecot doesn't prove it is
  // there.
  if (access("/usr/lib/dovecot/modules/auth/libmech_gssapi.so", R_OK) != 0) {
    if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot-gssapi missing under CI";
    GTEST_SKIP() << "needs the Debian package dovecot-gssapi";
  }
  // The service is named after the host as the client has it configured.
  KerberosRealm realm({{"alice", "alice's pw"}}, {"imap/127.0.0.1"});
  ASSERT_TRUE(realm.Started()) << realm.Error();
  // The ticket has to exist before the client connects, because the GSSAPI login draws on it.
  ASSERT_TRUE(realm.Kinit("alice", "alice's pw")) << realm.Error();
  DovecotServer::Options options;
  options.imap = true;
  // Two mechanisms are offered, so that the kGssapi result below shows a preference and not the
  // lack of a choice.
  options.mechanisms = "gssapi cram-md5";
  options.krb5Config = realm.Config();
  options.krb5Keytab = realm.Keytab();
  // Kerberos names the user with a realm. This format keeps the part before the @ in lower case,
  // so alice@REALM matches the account alice.
  options.extraConfig = "auth_username_format = %Ln\n";
  // The account's password differs from the one in the client's settings, so a login by CRAM-MD5
  // could not succeed in place of the ticket.
  DovecotServer dc({{"alice", "unused"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  nsImapConnectionSettings s;
  s.host = "127.0.0.1";
  s.port = dc.ImapPort();
  s.user = "alice";
  s.useSecureAuth = true;
  s.password = "not needed";
  LoginObserver observer;
  nsImapConnection conn(s, observer);
  ASSERT_EQ(NS_OK, conn.Connect());
  ASSERT_TRUE(conn.EstablishSession()) << conn.LastAlert() << dc.Log() << realm.Log();
  // Secure authentication takes GSSAPI before CRAM-MD5.
  EXPECT_EQ(nsImapAuthMethod::kGssapi, conn.MethodUsed());
  EXPECT_EQ(0, observer.prompts);
  // The server writes its login line on its own time: give it a moment.
  std::string log = dc.Log();
  // At most 50 waits of 100 ms, five seconds in all; the loop ends as soon as the line is seen.
  for (int i = 0; i < 50 && log.find("method=GSSAPI") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    log = dc.Log();
  }
  EXPECT_NE(std::string::npos, log.find("method=GSSAPI")) << log;
  conn.Logout();
}

}  // namespace
