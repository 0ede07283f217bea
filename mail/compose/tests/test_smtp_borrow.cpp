// An SMTP server without a password of its own borrows the one of an
// incoming server the account manager holds.
#include <gtest/gtest.h>

#include <string>
#include "SmtpTestUtils.h"
#include "nsCOMPtr.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIncomingServer.h"
#include "nsMailModule.h"
#include "nsMailStandIns.h"
#include "nsMemory.h"
#include "nsISmtpService.h"
#include "nsSmtpServer.h"

using namespace smtptest;

namespace {

// Checks which password an SMTP server hands out when incoming servers hold some too. The fixture
// creates incoming servers through the account manager with Incoming, makes the SMTP server with
// Smtp, and reads the outcome with Password. Preferences choose the rule: a named incoming
// account, a matching host or a matching domain. Since preferences and accounts outlive a test,
// Reset clears both before and after each one.
nsCOMPtr<nsIPrefBranch> Prefs() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  return prefs;
}

class SmtpBorrow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration is done once for the process; the first failing step's code is kept and
    // reported by each test's SetUp.
    static nsresult registered = [] {
      nsresult rv = NS_RegisterMailModule();
      if (NS_FAILED(rv)) return rv;
      rv = tw::standins::Register(false);
      if (NS_FAILED(rv)) return rv;
      return NS_RegisterComposeModule();
    }();
    ASSERT_EQ(NS_OK, registered);
    mAM = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    ASSERT_TRUE(mAM);
    Reset();
  }
  void TearDown() override { Reset(); }
  // Clears the accounts in memory as well as their stored settings. The smtp8 branch belongs to
  // the servers made by Smtp, and the two preferences cleared last switch the matching rules.
  void Reset() {
    mAM->UnloadAccounts();
    nsCOMPtr<nsIPrefBranch> prefs = Prefs();
    for (const char* branch : {"mail.account.", "mail.identity.", "mail.server.", "mail.accountmanager.",
                               "mail.smtpserver.smtp8."})
      prefs->DeleteBranch(branch);
    ClearPref("mail.smtp.useMatchingHostNameServer");
    ClearPref("mail.smtp.useMatchingDomainServer");
  }
  // An incoming server holding a password in memory; returns its key.
  std::string Incoming(const char* aUser, const char* aHost, const char* aPassword, const char* aType = "pop3") {
    nsCOMPtr<nsIMsgIncomingServer> server;
    EXPECT_EQ(NS_OK, mAM->CreateIncomingServer(nsCString(aUser), nsCString(aHost), nsCString(aType),
                                               getter_AddRefs(server)));
    if (!server) return "";
    server->SetPassword(nsCString(aPassword));
    nsCString key;
    server->GetKey(key);
    return key.get();
  }
  // The fixed key ties the server to the mail.smtpserver.smtp8. branch, where tests set
  // incomingAccount and which Reset deletes.
  static nsCOMPtr<nsISmtpServer> Smtp(const char* aUser, const char* aHost) {
    nsCOMPtr<nsISmtpServer> s = do_CreateInstance(NS_SMTPSERVER_CONTRACTID);
    s->SetKey("smtp8");
    s->SetUsername(aUser);
    s->SetHostname(aHost);
    return s;
  }
  // Keeps null apart from empty: a server with nothing to lend is expected to return "".
  static std::string Password(nsISmtpServer* aServer) {
    char* pw = nullptr;
    EXPECT_EQ(NS_OK, aServer->GetPassword(&pw));
    std::string out = pw ? pw : "<null>";
    NS_Free(pw);
    return out;
  }
  nsCOMPtr<nsIMsgAccountManager> mAM;
};

}  // namespace

TEST_F(SmtpBorrow, NamedIncomingServerLendsItsPassword) {
  Incoming("anna", "pop.example.org", "first");
  std::string key = Incoming("anna", "imap.other.net", "second", "imap");
  // User and host match neither incoming server, so the key alone can lead to "second".
  nsCOMPtr<nsISmtpServer> s = Smtp("someone-else", "smtp.unrelated.com");
  EXPECT_EQ("", Password(s)) << "no borrowing without a rule that asks for it";
  Prefs()->SetCharPref("mail.smtpserver.smtp8.incomingAccount", key.c_str());
  EXPECT_EQ("second", Password(s));
  Prefs()->SetCharPref("mail.smtpserver.smtp8.incomingAccount", "server99");
  SetBoolPref("mail.smtp.useMatchingHostNameServer", true);
  EXPECT_EQ("", Password(s)) << "a stale key lends nothing and falls to no other rule";
}

TEST_F(SmtpBorrow, OwnPasswordComesFirst) {
  std::string key = Incoming("anna", "pop.example.org", "incoming");
  nsCOMPtr<nsISmtpServer> s = Smtp("anna", "smtp.example.org");
  Prefs()->SetCharPref("mail.smtpserver.smtp8.incomingAccount", key.c_str());
  s->SetPassword("own");
  EXPECT_EQ("own", Password(s));
  // An empty password counts as none, which lets the borrowed one through again.
  s->SetPassword("");
  EXPECT_EQ("incoming", Password(s));
}

TEST_F(SmtpBorrow, MatchingHostThenDomain) {
  // User names must match exactly, so "Anna" gets nothing, while host case is ignored. For the
  // domain rule the first label is cut off: smtp.example.com becomes ".example.com", which fits
  // pop.example.com. The host rule wants the whole name.
  struct Case {
    const char* smtpUser;
    const char* smtpHost;
    bool byHost, byDomain;
    const char* expected;
  } kCases[] = {
      // Incoming: anna@mail.example.org ("host"), anna@pop.example.com
      // ("domain"), bert@pop.example.net ("bert"), anna@com ("bare"),
      // anna@other.com ("tld").
      {"anna", "mail.example.org", false, false, ""},
      {"anna", "MAIL.example.org", true, false, "host"},
      {"anna", "mail.example.org", true, true, "host"},
      {"bert", "mail.example.org", true, false, ""},
      {"anna", "smtp.example.com", true, false, ""},
      {"anna", "smtp.example.com", false, true, "domain"},
      {"anna", "smtp.example.com", true, true, "domain"},
      {"Anna", "smtp.example.com", false, true, ""},
      {"bert", "smtp.example.net", false, true, "bert"},
      {"anna", "smtp.example.net", false, true, ""},
      {"anna", "example.com", false, true, ""},  // cuts to ".com": a whole top-level domain
      {"anna", "localhost", false, true, ""},
      {"", "mail.example.org", true, true, ""},  // no user name borrows no one's password
  };
  Incoming("anna", "mail.example.org", "host");
  Incoming("anna", "pop.example.com", "domain");
  Incoming("bert", "pop.example.net", "bert");
  // This server and the next are decoys: "bare" or "tld" would come back if a cut down to ".com"
  // were allowed to match.
  Incoming("anna", "com", "bare");
  Incoming("anna", "other.com", "tld");
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.smtpUser) + "@" + c.smtpHost + " host " + std::to_string(c.byHost) + " domain " +
                 std::to_string(c.byDomain));
    // Both switches are written for each row, so no row inherits the previous one's rule.
    SetBoolPref("mail.smtp.useMatchingHostNameServer", c.byHost);
    SetBoolPref("mail.smtp.useMatchingDomainServer", c.byDomain);
    nsCOMPtr<nsISmtpServer> s = Smtp(c.smtpUser, c.smtpHost);
    EXPECT_EQ(c.expected, Password(s));
  }
}

// Once a logon with the borrowed password failed, the server stops lending
// it: the user is asked instead of failing again with the same password.
TEST_F(SmtpBorrow, FailedLogonStopsBorrowing) {
  std::string key = Incoming("anna", "pop.example.org", "incoming");
  nsCOMPtr<nsISmtpServer> s = Smtp("anna", "smtp.example.org");
  Prefs()->SetCharPref("mail.smtpserver.smtp8.incomingAccount", key.c_str());
  ASSERT_EQ("incoming", Password(s));
  // Stands for the failed logon. The incomingAccount preference stays set, so the empty answers
  // below come from the server's own refusal to lend.
  ASSERT_EQ(NS_OK, s->ForgetPassword());
  EXPECT_EQ("", Password(s));
  EXPECT_EQ("", Password(s)) << "still not lent on the next send";
  s->SetPassword("typed");
  EXPECT_EQ("typed", Password(s));
}
