// The SMTP server over preferences, the password store's part in it, and
// the SMTP service's server list, default server and delivery.
#include <gtest/gtest.h>

#include "SmtpPeer.h"
#include "SmtpTestUtils.h"
#include "nsICategoryManager.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsISimpleEnumerator.h"
#include "nsISmtpService.h"
#include "nsIURI.h"
#include "nsModule.h"
#include "nsScriptedServer.h"
#include "nsSmtpServer.h"
#include "nsSmtpService.h"

using namespace smtptest;

// The password store as its interface gives it; declared here because the
// store is built apart and reached only by contract ID.
#define NS_IPASSWORDMANAGER_IID {0x173562f0, 0x2173, 0x11d5, {0xa5, 0x4c, 0x00, 0x10, 0xa4, 0x01, 0xeb, 0x10}}
// Calls go through the virtual table of whatever object the contract ID yields. The order and
// signatures of these methods and the IID must therefore match the store's own interface.
class nsIPasswordManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPASSWORDMANAGER_IID)
  NS_IMETHOD AddUser(const nsACString& aHost, const nsAString& aUser, const nsAString& aPassword) = 0;
  NS_IMETHOD RemoveUser(const nsACString& aHost, const nsAString& aUser) = 0;
  NS_IMETHOD AddReject(const nsACString& aHost) = 0;
  NS_IMETHOD RemoveReject(const nsACString& aHost) = 0;
  NS_IMETHOD GetEnumerator(nsISimpleEnumerator** aResult) = 0;
  NS_IMETHOD GetRejectEnumerator(nsISimpleEnumerator** aResult) = 0;
};

namespace {

// Forgets a login when a server reports "login-failed", as the store does.
class FakePasswordManager final : public nsIPasswordManager, public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  static std::vector<std::string> sRemoved;
  // PR_FALSE asks for a strong reference, so the observer service keeps this object alive and it
  // goes on hearing the topic for the rest of the process.
  FakePasswordManager() {
    nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
    obs->AddObserver(this, "login-failed", PR_FALSE);
  }
  // The subject of the notification is the server's URI, and its full text takes the place of the
  // host name in RemoveUser. A subject that is no URI is recorded as an empty string.
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar*) override {
    nsCOMPtr<nsIURI> uri = do_QueryInterface(aSubject);
    nsCString spec;
    if (uri) uri->GetSpec(spec);
    return RemoveUser(spec, nsString());
  }
  NS_IMETHOD AddUser(const nsACString&, const nsAString&, const nsAString&) override { return NS_OK; }
  // Only notes what it was asked to forget. The list is static so that tests can read it without a
  // pointer to the store, and Reset empties it between tests.
  NS_IMETHOD RemoveUser(const nsACString& aHost, const nsAString&) override {
    sRemoved.push_back(std::string(nsCString(aHost).get()));
    return NS_OK;
  }
  NS_IMETHOD AddReject(const nsACString&) override { return NS_OK; }
  NS_IMETHOD RemoveReject(const nsACString&) override { return NS_OK; }
  // No test here walks the stored logins, so both enumerators report that they are not available.
  NS_IMETHOD GetEnumerator(nsISimpleEnumerator**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRejectEnumerator(nsISimpleEnumerator**) override { return NS_ERROR_NOT_IMPLEMENTED; }

 private:
  ~FakePasswordManager() = default;
};
std::vector<std::string> FakePasswordManager::sRemoved;
NS_IMPL_ISUPPORTS(FakePasswordManager, nsIPasswordManager, nsIObserver)
NS_GENERIC_FACTORY_CONSTRUCTOR(FakePasswordManager)

const nsModuleComponentInfo kFakeStore[] = {
    {"Password Manager", NS_IPASSWORDMANAGER_IID, "@zoduvid.ezu/passwordmanager;1",
     FakePasswordManagerConstructor, nullptr, nullptr},
};
// Registers the fake under the store's contract ID, which is the name that code looking for a
// password store asks for. The interface's IID doubles as the class ID.
const nsModuleInfo kFakeStoreModule = {"fake-password-store", kFakeStore, NS_MODULE_COUNT(kFakeStore), nullptr};

// Records how it was asked and answers as told.
class ScriptedAuthPrompt final : public nsIAuthPrompt {
 public:
  NS_DECL_ISUPPORTS
  bool accept = true;
  std::string user = "typed-user", password = "typed-password";
  // One entry per prompt, in the order asked. The length of the list therefore also tells how
  // often the user would have been bothered.
  std::vector<uint32_t> saveModes;
  std::vector<std::string> realms;
  NS_IMETHOD Prompt(const PRUnichar*, const PRUnichar*, const PRUnichar*, uint32_t, const PRUnichar*, PRUnichar**,
                    PRBool*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD PromptUsernameAndPassword(const PRUnichar*, const PRUnichar*, const PRUnichar* aRealm, uint32_t aSave,
                                       PRUnichar** aUser, PRUnichar** aPassword, PRBool* aAccepted) override {
    // Noted before the answer is chosen, so a cancelled prompt is counted as well.
    saveModes.push_back(aSave);
    realms.push_back(NS_ConvertUTF16toUTF8(aRealm));
    *aAccepted = accept;
    *aUser = accept ? NS_strdup(NS_ConvertUTF8toUTF16(user.c_str()).get()) : nullptr;
    *aPassword = accept ? NS_strdup(NS_ConvertUTF8toUTF16(password.c_str()).get()) : nullptr;
    // Cancelling is not an error: the call still succeeds, and the caller learns of it from
    // aAccepted being false and the strings being null. Strings that are returned belong to the
    // caller, who frees them with NS_Free.
    return NS_OK;
  }
  NS_IMETHOD PromptPassword(const PRUnichar*, const PRUnichar*, const PRUnichar* aRealm, uint32_t aSave,
                            PRUnichar** aPassword, PRBool* aAccepted) override {
    saveModes.push_back(aSave);
    realms.push_back(NS_ConvertUTF16toUTF8(aRealm));
    *aAccepted = accept;
    *aPassword = accept ? NS_strdup(NS_ConvertUTF8toUTF16(password.c_str()).get()) : nullptr;
    return NS_OK;
  }

 private:
  ~ScriptedAuthPrompt() = default;
};
NS_IMPL_ISUPPORTS(ScriptedAuthPrompt, nsIAuthPrompt)

nsCOMPtr<nsIPrefBranch> Prefs() {
  nsCOMPtr<nsIPrefBranch> p = do_GetService(NS_PREFSERVICE_CONTRACTID);
  return p;
}

std::string CharPref(const char* aName) {
  char* v = nullptr;
  if (NS_FAILED(Prefs()->GetCharPref(aName, &v))) return "<none>";
  std::string s(v);
  NS_Free(v);
  return s;
}

// Takes over the string and frees it, so the pointer must not be used after the call. A null
// pointer becomes "<null>", which no test can mistake for an empty value.
std::string Str(char* aOwned) {
  if (!aOwned) return "<null>";
  std::string s(aOwned);
  NS_Free(aOwned);
  return s;
}

// Preferences belong to the whole process, so every test here shares them. The fixture clears them
// before and after each test and hands out servers and services that read them.
class SmtpSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // A function-local static runs the lambda once per process, and later tests only look at the
    // stored result. Had registration failed, each test would stop at the assertion instead of
    // running without a store.
    static nsresult registered = [] {
      nsresult rv = NS_RegisterComposeModule();
      if (NS_FAILED(rv)) return rv;
      rv = NS_RegisterStaticModule(kFakeStoreModule);
      if (NS_FAILED(rv)) return rv;
      nsCOMPtr<nsICategoryManager> cat = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
      char* old = nullptr;
      // Besides its contract ID the fake gets an entry in the "passwordmanager" category. PR_FALSE
      // keeps the entry from being persisted and PR_TRUE lets it replace an existing one.
      rv = cat->AddCategoryEntry("passwordmanager", "Password Manager", "@zoduvid.ezu/passwordmanager;1",
                                 PR_FALSE, PR_TRUE, &old);
      if (NS_FAILED(rv)) return rv;
      // The store's services are made once a process; an earlier suite may
      // have done so before this fake was registered, so it starts here.
      nsCOMPtr<nsISupports> store = do_GetService("@zoduvid.ezu/passwordmanager;1", &rv);
      return rv;
    }();
    ASSERT_EQ(NS_OK, registered);
    Reset();
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    nsCOMPtr<nsIPrefBranch> p = Prefs();
    // Covers smtp1 to smtp9 and nothing beyond, so tests must keep to those keys. The "default"
    // branch is not touched either: a test that writes there has to clear it itself.
    for (int i = 1; i < 10; i++) p->DeleteBranch(("mail.smtpserver.smtp" + std::to_string(i) + ".").c_str());
    p->ClearUserPref("mail.smtpservers");
    p->ClearUserPref("mail.smtp.defaultserver");
    p->ClearUserPref("mail.smtpservers.appendsmtpservers");
    p->ClearUserPref("mail.append_preconfig_smtpservers.version");
    p->ClearUserPref("mail.password_protect_local_cache");
    FakePasswordManager::sRemoved.clear();
  }
  // A server object is a view of the preferences under its key. What a test sets through the
  // object made here is therefore seen by the service when it looks up the same key.
  static nsCOMPtr<nsISmtpServer> Server(const char* aKey) {
    nsCOMPtr<nsISmtpServer> s = do_CreateInstance(NS_SMTPSERVER_CONTRACTID);
    s->SetKey(aKey);
    return s;
  }
  static nsCOMPtr<nsISmtpService> Service() {
    // Made new on each call instead of taking the shared service, so the server list is loaded
    // from the preferences the test has just written.
    nsCOMPtr<nsISmtpService> s = do_CreateInstance(NS_SMTPSERVICE_CONTRACTID);
    return s;
  }
};

}  // namespace

TEST_F(SmtpSettings, ValuesComeFromTheServerBranchThenTheDefaults) {
  nsCOMPtr<nsIPrefBranch> p = Prefs();
  p->SetCharPref("mail.smtpserver.smtp1.hostname", "mx.example.org");
  // Set on the "default" branch only, so reading 2 from smtp1 below proves the fallback.
  p->SetIntPref("mail.smtpserver.default.try_ssl", 2);
  p->SetCharPref("mail.smtpserver.default.hello_argument", "me.example.org");
  nsCOMPtr<nsISmtpServer> s = Server("smtp1");
  // The getters return a string through a pointer that the caller must free. The lambda turns that
  // into a value, and Str frees it once it has been copied.
  EXPECT_EQ("mx.example.org", Str([&] { char* v; s->GetHostname(&v); return v; }()));
  PRInt32 i = -1;
  s->GetAuthMethod(&i);
  EXPECT_EQ(1, i);  // the shipped default
  s->GetTrySSL(&i);
  EXPECT_EQ(2, i);
  // Writes to smtp1's own branch, which from now on wins over the 2 that is still in the default
  // branch.
  s->SetTrySSL(3);
  s->GetTrySSL(&i);
  EXPECT_EQ(3, i);
  EXPECT_EQ("me.example.org", Str([&] { char* v; s->GetHelloArgument(&v); return v; }()));
  // Host name, user name and port never fall back.
  p->SetCharPref("mail.smtpserver.default.hostname", "wrong.example.org");
  EXPECT_EQ("<null>", Str([&] { char* v; Server("smtp2")->GetHostname(&v); return v; }()));
  // Reset leaves the default branch alone, so these values would otherwise reach every later test
  // in the process.
  p->ClearUserPref("mail.smtpserver.default.try_ssl");
  p->ClearUserPref("mail.smtpserver.default.hello_argument");
  p->ClearUserPref("mail.smtpserver.default.hostname");
  EXPECT_EQ(NS_ERROR_NULL_POINTER, s->GetHostname(nullptr));
}

TEST_F(SmtpSettings, KeyHostnameDisplayNameAndServerUri) {
  nsCOMPtr<nsISmtpServer> fresh = do_CreateInstance(NS_SMTPSERVER_CONTRACTID);
  // A server without a key has no branch to read from, and says so with null instead of an empty
  // key.
  EXPECT_EQ("<null>", Str([&] { char* v; fresh->GetKey(&v); return v; }()));

  nsCOMPtr<nsISmtpServer> s = Server("smtp1");
  // An empty string is stored as a value, while null removes the preference. The two CharPref
  // checks tell these cases apart.
  s->SetHostname("");
  EXPECT_EQ("", CharPref("mail.smtpserver.smtp1.hostname"));
  s->SetHostname(nullptr);
  EXPECT_EQ("<none>", CharPref("mail.smtpserver.smtp1.hostname"));
  EXPECT_EQ("<null>", Str([&] { char* v; s->GetDisplayname(&v); return v; }()));

  s->SetHostname("mx.example.org");
  EXPECT_EQ("mx.example.org", Str([&] { char* v; s->GetDisplayname(&v); return v; }()));
  s->SetPort(587);
  EXPECT_EQ("mx.example.org:587", Str([&] { char* v; s->GetDisplayname(&v); return v; }()));
  // Port 0 means "not set": the stored value must disappear, not be kept as 0.
  s->SetPort(0);
  PRBool has = PR_TRUE;
  Prefs()->PrefHasUserValue("mail.smtpserver.smtp1.port", &has);
  EXPECT_FALSE(has);

  EXPECT_EQ("smtp://mx.example.org", Str([&] { char* v; s->GetServerURI(&v); return v; }()));
  // The space becomes %20 and the at sign %40, so the only plain "@" left in the URI is the one
  // between user and host.
  s->SetUsername("a b@c");
  EXPECT_EQ("smtp://a%20b%40c@mx.example.org", Str([&] { char* v; s->GetServerURI(&v); return v; }()));

  s->ClearAllValues();
  EXPECT_EQ("<none>", CharPref("mail.smtpserver.smtp1.hostname"));
  EXPECT_EQ("<none>", CharPref("mail.smtpserver.smtp1.username"));
}

TEST_F(SmtpSettings, ForgetPasswordTellsTheStoreAndSticks) {
  nsCOMPtr<nsISmtpServer> s = Server("smtp1");
  s->SetHostname("mx.example.org");
  s->SetUsername("jo");
  s->SetPassword("secret");
  ASSERT_EQ(NS_OK, s->ForgetPassword());
  // The notice takes the whole path: ForgetPassword leads to "login-failed", the fake's Observe
  // reads the URI from the subject, and RemoveUser records it. Exactly one entry is allowed.
  EXPECT_EQ((std::vector<std::string>{"smtp://jo@mx.example.org"}), FakePasswordManager::sRemoved);
  // A forgotten password reads as an empty string, not as null, and setting a new one afterwards
  // has to work as before.
  EXPECT_EQ("", Str([&] { char* v; s->GetPassword(&v); return v; }()));
  s->SetPassword("new");
  EXPECT_EQ("new", Str([&] { char* v; s->GetPassword(&v); return v; }()));
}

TEST_F(SmtpSettings, PromptsFollowTheLocalCacheProtection) {
  for (bool protect : {false, true}) {
    SCOPED_TRACE(protect);
    Prefs()->SetBoolPref("mail.password_protect_local_cache", protect);
    // With the local cache protected, a typed password may be kept for the session only. Otherwise
    // the prompt may offer to save it for good.
    const uint32_t want = protect ? nsIAuthPrompt::SAVE_PASSWORD_FOR_SESSION : nsIAuthPrompt::SAVE_PASSWORD_PERMANENTLY;
    nsCOMPtr<nsISmtpServer> s = Server("smtp1");
    s->SetHostname("mx.example.org");
    nsRefPtr<ScriptedAuthPrompt> prompt = new ScriptedAuthPrompt();
    char* pw = nullptr;
    ASSERT_EQ(NS_OK, s->GetPasswordWithUI(u"text", u"title", prompt, &pw));
    EXPECT_EQ("typed-password", Str(pw));
    // Drops the password typed a moment ago. If it were kept, the next call could answer from it
    // without asking, and saveModes would be one entry short.
    s->SetPassword("");
    char* user = nullptr;
    ASSERT_EQ(NS_OK, s->GetUsernamePasswordWithUI(u"text", u"title", prompt, &user, &pw));
    EXPECT_EQ("typed-user", Str(user));
    EXPECT_EQ("typed-password", Str(pw));
    EXPECT_EQ((std::vector<uint32_t>{want, want}), prompt->saveModes);
    // No user name is known at the first prompt, so the realm is the bare server address.
    EXPECT_EQ("smtp://mx.example.org", prompt->realms[0]);
    s->SetPassword("");
    // Puts the server back to having no user name, which the realm check needs again in the second
    // round.
    s->SetUsername(nullptr);
  }
}

TEST_F(SmtpSettings, CancelledPromptGivesNoPassword) {
  nsCOMPtr<nsISmtpServer> s = Server("smtp1");
  nsRefPtr<ScriptedAuthPrompt> prompt = new ScriptedAuthPrompt();
  prompt->accept = false;
  // Leaves pw holding an old, non-null address. Null after the call then shows that the function
  // wrote the result itself and did not just leave it alone.
  char* pw = NS_strdup("x");
  NS_Free(pw);
  ASSERT_EQ(NS_OK, s->GetPasswordWithUI(u"text", u"title", prompt, &pw));
  EXPECT_EQ(nullptr, pw);
  // Without a prompt object there is nobody to ask. That is an error, unlike a user who cancels.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, s->GetPasswordWithUI(u"text", u"title", nullptr, &pw));
}

TEST(SmtpDomainMatch, NeverAcrossATopLevelDomain) {
  // Each name loses its first label and the rest is compared without regard to case:
  // "smtp.example.com" and "imap.example.com" both leave ".example.com" and match. What is left
  // must be more than a top-level domain, so "example.com" does not even match itself, and neither
  // does "localhost", which has no dot.
  struct Case {
    const char* smtp;
    const char* incoming;
    bool match;
  } kCases[] = {
      {"smtp.example.com", "imap.example.com", true},
      {"SMTP.Example.COM", "pop.example.com", true},
      {"smtp.example.com", "imap.example.org", false},
      {"example.com", "other.com", false},  // both cut to ".com"
      {"example.com", "example.com", false},
      {"localhost", "localhost", false},
      {"smtp.mail.example.co.uk", "pop.mail.example.co.uk", true},
      {"a.", "b.", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.smtp) + " / " + c.incoming);
    EXPECT_EQ(c.match, SmtpHostDomainsMatch(nsCString(c.smtp), nsCString(c.incoming)));
  }
}

TEST_F(SmtpSettings, LoadingDropsRepeatsAndSavesTheList) {
  // The list has a space after one comma and names smtp1 twice. Loading has to cope with both.
  Prefs()->SetCharPref("mail.smtpservers", "smtp1, smtp2,smtp1");
  nsCOMPtr<nsISmtpService> svc = Service();
  nsCOMPtr<nsISimpleEnumerator> e;
  ASSERT_EQ(NS_OK, svc->GetSmtpServers(getter_AddRefs(e)));
  std::vector<std::string> keys;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsISmtpServer> s = do_QueryInterface(item);
    keys.push_back(Str([&] { char* v; s->GetKey(&v); return v; }()));
  }
  EXPECT_EQ((std::vector<std::string>{"smtp1", "smtp2"}), keys);
  // The tidied list is written back, so the repeat and the space are gone from the preference too.
  EXPECT_EQ("smtp1,smtp2", CharPref("mail.smtpservers"));
}

TEST_F(SmtpSettings, AppendListOncePerVersionStep) {
  Prefs()->SetCharPref("mail.smtpservers", "smtp1");
  // smtp1 is on both lists and must not be added twice. Only smtp9 is new, and it goes to the end.
  Prefs()->SetCharPref("mail.smtpservers.appendsmtpservers", "smtp9, smtp1");
  // The unnamed holder receives the enumerator and lives until the end of the statement, which
  // also releases it. Only the effect of loading the list is of interest.
  Service()->GetSmtpServers(getter_AddRefs(*std::make_unique<nsCOMPtr<nsISimpleEnumerator>>()));
  EXPECT_EQ("smtp1,smtp9", CharPref("mail.smtpservers"));
  PRInt32 version = 0;
  Prefs()->GetIntPref("mail.append_preconfig_smtpservers.version", &version);
  EXPECT_EQ(2, version);  // shipped 1, now past it
  // The user dropped smtp9; the same version does not bring it back.
  Prefs()->SetCharPref("mail.smtpservers", "smtp1");
  // A new service loads the list afresh, but the stored version is already 2, so the append list
  // is passed over.
  Service()->GetSmtpServers(getter_AddRefs(*std::make_unique<nsCOMPtr<nsISimpleEnumerator>>()));
  EXPECT_EQ("smtp1", CharPref("mail.smtpservers"));
}

TEST_F(SmtpSettings, CreateTakesTheLowestFreeKey) {
  Prefs()->SetCharPref("mail.smtpservers", "smtp1,smtp3");
  nsCOMPtr<nsISmtpService> svc = Service();
  nsCOMPtr<nsISmtpServer> s;
  ASSERT_EQ(NS_OK, svc->CreateSmtpServer(getter_AddRefs(s)));
  EXPECT_EQ("smtp2", Str([&] { char* v; s->GetKey(&v); return v; }()));
  // The new key fills the gap between 1 and 3, yet it is added at the end of the list. Existing
  // servers keep their places, which matters because the first one serves as the fallback default.
  EXPECT_EQ("smtp1,smtp3,smtp2", CharPref("mail.smtpservers"));
}

TEST_F(SmtpSettings, DeletedDefaultDoesNotComeBackEmpty) {
  Prefs()->SetCharPref("mail.smtpservers", "smtp1,smtp2");
  Prefs()->SetCharPref("mail.smtpserver.smtp1.hostname", "one.example.org");
  Prefs()->SetCharPref("mail.smtpserver.smtp2.hostname", "two.example.org");
  nsCOMPtr<nsISmtpService> svc = Service();
  nsCOMPtr<nsISmtpServer> two;
  svc->GetServerByKey("smtp2", getter_AddRefs(two));
  // The default is set to the very server that is deleted next, so its key would be left in the
  // preference if the deletion did not clear it.
  svc->SetDefaultServer(two);
  ASSERT_EQ(NS_OK, svc->DeleteSmtpServer(two));
  EXPECT_EQ("<none>", CharPref("mail.smtp.defaultserver"));
  EXPECT_EQ("<none>", CharPref("mail.smtpserver.smtp2.hostname"));
  nsCOMPtr<nsISmtpServer> def;
  // Asking for the default again must settle on the remaining server. The check of the list
  // afterwards shows that smtp2 was not added again as a server without settings.
  ASSERT_EQ(NS_OK, svc->GetDefaultServer(getter_AddRefs(def)));
  EXPECT_EQ("smtp1", Str([&] { char* v; def->GetKey(&v); return v; }()));
  EXPECT_EQ("smtp1", CharPref("mail.smtpservers"));
}

TEST_F(SmtpSettings, StaleDefaultKeyFallsBackToTheFirstServer) {
  Prefs()->SetCharPref("mail.smtpservers", "smtp1");
  // smtp7 is not in the list. Looking it up must not create it, so the list stays as it was and
  // the stored default is changed to smtp1.
  Prefs()->SetCharPref("mail.smtp.defaultserver", "smtp7");
  nsCOMPtr<nsISmtpService> svc = Service();
  nsCOMPtr<nsISmtpServer> def;
  ASSERT_EQ(NS_OK, svc->GetDefaultServer(getter_AddRefs(def)));
  EXPECT_EQ("smtp1", Str([&] { char* v; def->GetKey(&v); return v; }()));
  EXPECT_EQ("smtp1", CharPref("mail.smtpservers"));
  EXPECT_EQ("smtp1", CharPref("mail.smtp.defaultserver"));
}

TEST_F(SmtpSettings, FindServerAndByIdentity) {
  Prefs()->SetCharPref("mail.smtpservers", "smtp1,smtp2");
  Prefs()->SetCharPref("mail.smtpserver.smtp1.hostname", "mx.example.org");
  Prefs()->SetCharPref("mail.smtpserver.smtp1.username", "ann");
  Prefs()->SetCharPref("mail.smtpserver.smtp2.hostname", "MX.example.org");
  Prefs()->SetCharPref("mail.smtpserver.smtp2.username", "bob");
  nsCOMPtr<nsISmtpService> svc = Service();
  // User and host are compared without regard to case, so "BOB" at "mx.EXAMPLE.org" finds smtp2.
  // An empty user fits every server on that host and the first in the list wins. An empty host
  // gives the first server, even for "bob", whose login is on smtp2.
  struct Case {
    const char* user;
    const char* host;
    const char* key;
  } kCases[] = {
      {"BOB", "mx.EXAMPLE.org", "smtp2"}, {"", "mx.example.org", "smtp1"}, {"carl", "mx.example.org", "<null>"},
      {"bob", "", "smtp1"},               {"ann", "other.org", "<null>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.user) + "@" + c.host);
    nsCOMPtr<nsISmtpServer> s;
    // Finding nothing is still a success: the call returns NS_OK and leaves the result null.
    ASSERT_EQ(NS_OK, svc->FindServer(c.user, c.host, getter_AddRefs(s)));
    EXPECT_EQ(c.key, s ? Str([&] { char* v; s->GetKey(&v); return v; }()) : std::string("<null>"));
  }
  EXPECT_EQ(NS_ERROR_FAILURE, svc->GetServerByKey("", getter_AddRefs(*std::make_unique<nsCOMPtr<nsISmtpServer>>())));
}

// The URL a delivery runs on, from the server's settings.
TEST_F(SmtpSettings, SendBuildsTheUrlFromTheServer) {
  // Port 0 leaves the choice to the connection type: a trySSL of 3 gives 465, and the 0 and 1 used
  // here give 25. A port that is set is taken as it is. The user name is escaped, and an IPv6
  // address gets its brackets.
  struct Case {
    const char* host;
    int port, trySSL;
    const char* user;
    const char* spec;
  } kCases[] = {
      {"mx.example.org", 0, 3, "", "smtp://mx.example.org:465/"},
      {"mx.example.org", 0, 1, "", "smtp://mx.example.org:25/"},
      {"mx.example.org", 2525, 0, "a@b", "smtp://a%40b@mx.example.org:2525/"},
      {"::1", 0, 0, "", "smtp://[::1]:25/"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.spec);
    // All rows use the key smtp1, so the previous row's port and user name have to go first.
    Reset();
    Prefs()->SetCharPref("mail.smtpservers", "smtp1");
    nsCOMPtr<nsISmtpServer> s = Server("smtp1");
    s->SetHostname(c.host);
    s->SetPort(c.port);
    s->SetTrySSL(c.trySSL);
    s->SetUsername(c.user);
    nsCOMPtr<nsISmtpService> svc = Service();
    nsCOMPtr<nsISupports> url;
    nsCOMPtr<nsIRequest> request;
    // No recipients: the URL is built and fails at once, before any traffic.
    svc->SendMailMessage(nullptr, "", nullptr, nullptr, nullptr, nullptr, nullptr, PR_FALSE, getter_AddRefs(url),
                         getter_AddRefs(request));
    // The result of the send is not looked at, because it is expected to fail. The URL must have
    // been handed out all the same.
    nsCOMPtr<nsIURI> running = do_QueryInterface(url);
    ASSERT_TRUE(running);
    nsCString spec;
    running->GetSpec(spec);
    EXPECT_EQ(c.spec, std::string(spec.get()));
  }
  Reset();
  Prefs()->SetCharPref("mail.smtpservers", "smtp1");
  // smtp1 is listed but has no host name after the reset, so no URL can be built and the send is
  // refused at once.
  EXPECT_EQ(NS_ERROR_SMTP_AUTH_FAILURE, Service()->SendMailMessage(nullptr, "a@b", nullptr, nullptr, nullptr, nullptr,
                                                                   nullptr, PR_FALSE, nullptr, nullptr));
}

namespace {
class Callbacks final : public nsIInterfaceRequestor {
 public:
  NS_DECL_ISUPPORTS
  nsRefPtr<RecordingPrompt> prompt = new RecordingPrompt();
  nsRefPtr<ScriptedAuthPrompt> auth;  // none: the window watcher's
  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override {
    // The caller owns the reference it gets, hence the AddRef before the pointer is handed out.
    // The cast picks the right interface, since a void pointer carries no type.
    if (aIID.Equals(NS_GET_IID(nsIPrompt))) {
      NS_ADDREF(prompt.get());
      *aResult = static_cast<nsIPrompt*>(prompt.get());
      return NS_OK;
    }
    if (auth && aIID.Equals(NS_GET_IID(nsIAuthPrompt))) {
      NS_ADDREF(auth.get());
      *aResult = static_cast<nsIAuthPrompt*>(auth.get());
      return NS_OK;
    }
    // Also the answer for nsIAuthPrompt when auth is not set, which makes the sender look for a
    // prompt elsewhere.
    return NS_ERROR_NO_INTERFACE;
  }
 private:
  ~Callbacks() = default;
};
NS_IMPL_ISUPPORTS(Callbacks, nsIInterfaceRequestor)
}  // namespace

TEST_F(SmtpSettings, SendMailMessageDeliversWithTheGivenPassword) {
  // The dialogue is compared entry by entry. The server offers PLAIN alone, so the login can take
  // just one form.
  ScriptedServer srv({"S: 220 mx.test", "C: EHLO client.test", "S: 250-mx.test\r\n250 AUTH PLAIN",
                      "C: AUTH PLAIN AGpvAHBhc3M=", "S: 235 ok", "C: MAIL FROM:<jo@example.org>", "S: 250 ok",
                      "C: RCPT TO:<a@x.test>", "S: 250 ok", "C: DATA", "S: 354 go", "C: hello", "C: .",
                      "S: 250 queued", "C: QUIT", "S: 221 bye"});
  Prefs()->SetCharPref("mail.smtpservers", "smtp1");
  nsCOMPtr<nsISmtpServer> s = Server("smtp1");
  s->SetHostname("127.0.0.1");
  s->SetPort(srv.Port());
  s->SetUsername("jo");
  s->SetTrySSL(0);
  // Fixes the name in the EHLO command. The script expects "client.test" whatever the machine is
  // called.
  Prefs()->SetCharPref("mail.smtpserver.smtp1.hello_argument", "client.test");
  nsCOMPtr<nsISmtpService> svc = Service();
  nsRefPtr<StopListener> listener = new StopListener();
  nsRefPtr<Callbacks> callbacks = new Callbacks();
  nsCOMPtr<nsIMsgIdentity> sender = new FakeSender("jo@example.org");
  static nsresult codecs = NS_RegisterMimeCodecModule();
  ASSERT_EQ(NS_OK, codecs);
  ASSERT_EQ(NS_OK, RegisterSession());
  // The password is passed in here, so this delivery needs no prompt and the callbacks have no
  // auth object.
  ASSERT_EQ(NS_OK, svc->SendMailMessage(WriteMessage("svc.eml", "hello\n"), "a@x.test", sender, "pass", listener,
                                        nullptr, callbacks, PR_FALSE, nullptr, nullptr));
  // Delivery is asynchronous: the call above only starts it. The event loop has to be run until
  // the listener is told of the end, for 10 seconds at most.
  ASSERT_TRUE(SpinUntil([&] { return listener->stopped; }, 10000));
  EXPECT_EQ(NS_OK, listener->exitCode);
  EXPECT_TRUE(srv.Wait());
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
}


// A password typed with letters outside ASCII goes out as its UTF-8 bytes
// in every mechanism (PLAIN as RFC 4616 asks); aiosmtpd checks each login.
TEST_F(SmtpSettings, TypedNonAsciiPasswordLogsInWithEveryMechanism) {
  // The fixture's SetUp does not look for aiosmtpd, since the other tests here manage without it.
  // This one has to check for itself.
  if (!smtppeer::HaveAiosmtpd()) {
    if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "aiosmtpd missing (python3-aiosmtpd)";
    GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  }
  const std::string password = "p\xc3\xa4ssw\xc3\xb6rd \xe2\x82\xac \xf0\x9f\x94\x91";
  std::string dir = std::string(TW_TestProfileDir()) + "/utf8-login";
  std::filesystem::create_directories(dir);
  // The peer reads its password from this file, so a login succeeds only if the bytes sent by the
  // client equal the bytes written here.
  std::ofstream(dir + "/password", std::ios::binary) << password << "\n";
  static nsresult codecs = NS_RegisterMimeCodecModule();
  ASSERT_EQ(NS_OK, codecs);
  ASSERT_EQ(NS_OK, RegisterSession());
  // The first name in each row is the mechanism under test. The peer is told to leave out the
  // other two, so the client can't fall back on one of them.
  const char* kMechanisms[][3] = {{"PLAIN", "LOGIN", "CRAM-MD5"}, {"LOGIN", "PLAIN", "CRAM-MD5"},
                                  {"CRAM-MD5", "PLAIN", "LOGIN"}};
  for (const auto& m : kMechanisms) {
    SCOPED_TRACE(m[0]);
    Reset();
    smtppeer::Peer peer({"--auth-require-tls", "0", "--user", "jo", "--password-file", dir + "/password",
                         "--exclude", m[1], "--exclude", m[2]},
                        dir + "/" + m[0]);
    ASSERT_NE(0, peer.Port());
    Prefs()->SetCharPref("mail.smtpservers", "smtp1");
    nsCOMPtr<nsISmtpServer> s = Server("smtp1");
    s->SetHostname("127.0.0.1");
    s->SetPort(peer.Port());
    s->SetUsername("jo");
    s->SetTrySSL(0);
    s->SetAuthMethod(1);
    // CRAM-MD5 counts as secure authentication and has to be switched on. PLAIN and LOGIN are used
    // with it off.
    s->SetUseSecAuth(std::string(m[0]) == "CRAM-MD5");
    nsRefPtr<Callbacks> callbacks = new Callbacks();
    // Supplies the typed password. The send below passes null for the password, so the prompt is
    // where it has to come from.
    callbacks->auth = new ScriptedAuthPrompt();
    callbacks->auth->password = password;
    nsCOMPtr<nsISmtpService> svc = Service();
    nsRefPtr<StopListener> listener = new StopListener();
    nsCOMPtr<nsIMsgIdentity> sender = new FakeSender("jo@example.org");
    ASSERT_EQ(NS_OK, svc->SendMailMessage(WriteMessage("utf8.eml", "Subject: x\n\nhello\n"), "a@x.test", sender,
                                          nullptr, listener, nullptr, callbacks, PR_FALSE, nullptr, nullptr));
    ASSERT_TRUE(SpinUntil([&] { return listener->stopped; }, 20000));
    EXPECT_EQ(NS_OK, listener->exitCode);
    // The peer writes its record once it has seen the connection close.
    std::string recordsPath = dir + "/" + m[0] + "/records.jsonl";
    // Waits up to 5 seconds, as 500 rounds of 10 milliseconds, and stops as soon as the file has
    // content. The delivery can be finished on this side before the peer has written anything.
    for (int i = 0; i < 500 && smtppeer::ReadFile(recordsPath).empty(); i++) PR_Sleep(PR_MillisecondsToInterval(10));
    std::string records = peer.Records();
    EXPECT_NE(std::string::npos, records.find(std::string("\"mechanism\": \"") + m[0] + "\", \"login\": \"jo\", \"ok\": true"))
        << records;
    EXPECT_EQ(1u, peer.Messages().size());
    // Drops the login before the next mechanism gets its turn. The fake store records this, and
    // Reset clears that record.
    s->ForgetPassword();
  }
  Reset();
}

TEST_F(SmtpSettings, TypedCredentialsKeepTheirUtf8) {
  nsCOMPtr<nsISmtpServer> s = Server("smtp1");
  nsRefPtr<ScriptedAuthPrompt> prompt = new ScriptedAuthPrompt();
  prompt->user = "j\xc3\xb6rg";
  prompt->password = "\xe2\x82\xac-\xc3\xa4";
  char* pw = nullptr;
  // The prompt deals in UTF-16 while the server hands out bytes. Comparing with the original text
  // shows that the way there and back changes nothing.
  ASSERT_EQ(NS_OK, s->GetPasswordWithUI(u"text", u"title", prompt, &pw));
  EXPECT_EQ(prompt->password, Str(pw));
  // Empties the stored password so that the second call has to ask again, this time for the user
  // name too.
  s->SetPassword("");
  char* user = nullptr;
  ASSERT_EQ(NS_OK, s->GetUsernamePasswordWithUI(u"text", u"title", prompt, &user, &pw));
  EXPECT_EQ(prompt->user, Str(user));
  EXPECT_EQ(prompt->password, Str(pw));
  s->SetPassword("");
  s->SetUsername(nullptr);
}

