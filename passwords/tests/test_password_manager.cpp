// The password manager's look-up, removal and lists, and the wallet
// service's observers and prompt factory.
#include "SignonTestUtil.h"
#include "nsIAuthPrompt.h"
#include "nsICategoryManager.h"
#include "nsIIOService.h"
#include "nsIObserverService.h"
#include "nsIURI.h"
#include "nsIWalletService.h"
#include "nsIWeakReference.h"

namespace {

using Logins = std::vector<std::pair<std::string, std::string>>;

// Encryption is off for these tests unless one turns it on, so the stored text can be written and
// compared directly.
class PasswordManagerTest : public SignonTest {
 protected:
  void SetUp() override {
    // The base class comes first: SetBool needs the platform and preferences to be running.
    SignonTest::SetUp();
    SetBool("wallet.crypto", false);
  }
  void Add(const char* aHost, const char16_t* aUser, const char16_t* aPassword) {
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
    // reports its own failures too.
    ASSERT_EQ(NS_OK, pm->AddUser(nsCString(aHost), nsString(aUser), nsString(aPassword)));
  }
};

TEST_F(PasswordManagerTest, FindMatchesTheExactKeyOnly) {
  // Three keys that differ only in case, user part or a final slash. Each has its own password, so
  // the result shows which entry answered.
  Add("imap://a@example.com", u"", u"one");
  Add("imap://b@example.com/", u"", u"slash");
  Add("IMAP://A@example.com", u"", u"upper");
  struct Case {
    const char* host;
    const char16_t* user;
    const char16_t* password;
    const char* found;
  };
  // An empty password in the query accepts the stored one, while a given password must be equal:
  // "one" finds the entry and "two" does not.
  const Case cases[] = {
      {"imap://a@example.com", u"", u"", "one"},
      {"imap://a@example.com", u"", u"one", "one"},
      {"imap://a@example.com", u"x", u"", "<none>"},
      {"imap://a@example.com", u"", u"two", "<none>"},
      {"IMAP://A@example.com", u"", u"", "upper"},
      {"imap://A@example.com", u"", u"", "<none>"},
      {"imap://b@example.com", u"", u"", "<none>"},   // stored with "/"
      {"imap://b@example.com/", u"", u"", "slash"},
      {"", u"", u"", "<none>"},                       // an empty key matches nothing
      {"", u"", u"one", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(c.found, Find(c.host, c.user, c.password));
  }
}

TEST_F(PasswordManagerTest, TrailingSlashKeys) {
  Add("imap://a@h", u"", u"one");
  Add("imap://b@h/", u"", u"two");
  Add("imap://b@h/", u"", u"three");  // the same realm again, not a second one
  EXPECT_EQ((Logins{{"imap://a@h", ""}, {"imap://b@h/", ""}}), List());
  EXPECT_EQ("three", Find("imap://b@h/"));
  // A key with "/" reaches the realm stored without it, not the reverse.
  ASSERT_EQ(NS_OK, pm->RemoveUser(nsCString("imap://a@h/"), nsString()));
  EXPECT_EQ(NS_ERROR_FAILURE, pm->RemoveUser(nsCString("imap://b@h"), nsString()));
  ASSERT_EQ(NS_OK, pm->RemoveUser(nsCString("imap://b@h/"), nsString()));
  EXPECT_TRUE(List().empty());
}

TEST_F(PasswordManagerTest, SavesLandUnderTheirOwnKeyOnly) {
  struct Case {
    const char* first;
    const char* second;
  };
  // Both orders are tried, because a save that fell back to the other spelling would overwrite the
  // first password in one of them.
  const Case cases[] = {{"imap://h", "imap://h/"}, {"imap://h/", "imap://h"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    // The store in memory is dropped along with the file; otherwise the second round would still
    // hold the first round's logins.
    Si_Unload();
    RemoveFiles();
    Add(c.first, u"", u"one");
    Add(c.second, u"", u"two");
    EXPECT_EQ("one", Find(c.first));
    EXPECT_EQ("two", Find(c.second));
    Logins both{{"imap://h", ""}, {"imap://h/", ""}};
    // The list is in key order, so the expected value is the same whichever key was saved first.
    EXPECT_EQ(both, List());
    // After unloading, the next look-up has to read the file, which shows that both keys were also
    // written apart.
    Si_Unload();
    EXPECT_EQ("one", Find(c.first));
    EXPECT_EQ("two", Find(c.second));
  }
}

TEST_F(PasswordManagerTest, UndecryptableFirstUserEndsTheSearch) {
  SetBool("wallet.crypto", true);
  // One realm with two users: the first one's values cannot be decrypted, the second one's can be
  // read. The block after the first "." is the realm, and the "*" marks a password field.
  WriteFile("#2c\n.\nk\n\\=username=\\\nbm90IGVuY3J5cHRlZA==\n*\\=password=\\\nbm90IGVuY3J5cHRlZA==\n.\n"
            "k\n\\=username=\\\n~\n*\\=password=\\\n~cA==\n.\n");
  // The search stops at the first user instead of moving on to the readable second one.
  EXPECT_EQ("<none>", Find("k"));
  // The list skips the rest of that realm too.
  EXPECT_TRUE(List().empty());
}

TEST_F(PasswordManagerTest, RemoveUserComparesTheNameOnly) {
  // This password is the same text as the other user's name. A removal that compared every field
  // would delete ann when asked for bob.
  Add("k", u"ann", u"bob");
  Add("k", u"bob", u"x");
  ASSERT_EQ(NS_OK, pm->RemoveUser(nsCString("k"), nsString(u"bob")));
  EXPECT_EQ((Logins{{"k", "ann"}}), List());
  EXPECT_EQ(NS_ERROR_FAILURE, pm->RemoveUser(nsCString("k"), nsString(u"bob")));
  EXPECT_EQ(NS_ERROR_FAILURE, pm->RemoveUser(nsCString(""), nsString(u"ann")));
  // Realm names are compared with case, so "K" does not reach "k" and ann stays.
  EXPECT_EQ(NS_ERROR_FAILURE, pm->RemoveUser(nsCString("K"), nsString(u"ann")));
  ASSERT_EQ(NS_OK, pm->RemoveUser(nsCString("k"), nsString(u"ann")));
  EXPECT_TRUE(List().empty());
  // With its last user gone the realm goes too. What remains is the header and the "." that closes
  // the empty reject list.
  EXPECT_EQ("#2c\n.\n", ReadFile());
}

TEST_F(PasswordManagerTest, Rejects) {
  ASSERT_EQ(NS_OK, pm->AddReject(nsCString("b.example")));
  ASSERT_EQ(NS_OK, pm->AddReject(nsCString("A.example")));
  ASSERT_EQ(NS_OK, pm->AddReject(nsCString("b.example")));
  // Rejects are kept in byte order, which puts "A" before "b", and a repeated host is stored
  // twice.
  EXPECT_EQ("#2c\nA.example\nb.example\nb.example\n.\n", ReadFile());
  EXPECT_EQ(NS_ERROR_FAILURE, pm->RemoveReject(nsCString("c.example")));
  ASSERT_EQ(NS_OK, pm->RemoveReject(nsCString("b.example")));
  // One RemoveReject call took out both copies of b.example.
  EXPECT_EQ("#2c\nA.example\n.\n", ReadFile());
}

TEST_F(PasswordManagerTest, NothingStoredWhileRememberingIsOff) {
  SetBool("signon.rememberSignons", false);
  // The call reports success although nothing is saved, so a caller cannot tell from the result
  // that remembering is off.
  EXPECT_EQ(NS_OK, pm->AddUser(nsCString("k"), nsString(u"u"), nsString(u"p")));
  EXPECT_TRUE(List().empty());
  EXPECT_FALSE(std::filesystem::exists(FilePath()));
  SetBool("signon.rememberSignons", true);
  Add("k", u"u", u"p");
  EXPECT_EQ("p", Find("k"));
}

TEST_F(PasswordManagerTest, InterfacesAndReservedSlots) {
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, pmi->ReservedOp4());
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, pmi->ReservedOp5());
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, pmi->ReservedOp6());
  nsCOMPtr<nsISupportsWeakReference> weak = do_QueryInterface(pm);
  EXPECT_TRUE(weak);
  nsCOMPtr<nsIPasswordManager> again = do_QueryInterface(pmi);
  // Both interfaces lead back to one object, so a caller may hold either and query for the other.
  EXPECT_EQ(pm.get(), again.get());
  // The mail servers reach it by this contract and IID.
  static const nsIID kIID = NS_IPASSWORDMANAGER_IID;
  EXPECT_TRUE(kIID.Equals(NS_GET_IID(nsIPasswordManager)));
}

nsCOMPtr<nsIURI> MakeURI(const char* aSpec) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> uri;
  // The result of NewURI is not checked here. If it fails, the null pointer goes back to the
  // caller, which has to test it.
  if (io) io->NewURI(nsCString(aSpec), nullptr, nullptr, getter_AddRefs(uri));
  return uri;
}

TEST_F(PasswordManagerTest, LoginBroadcasts) {
  // Fetching the service makes sure it is running and listening before the first notification is
  // sent.
  nsCOMPtr<nsIWalletService> wallet = do_GetService(NS_WALLETSERVICE_CONTRACTID);
  ASSERT_TRUE(wallet);
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> uri = MakeURI("imap://fred@mail.example.com");
  ASSERT_TRUE(uri);
  nsCString spec;
  // Parsing may change the text of an address, and keys match exactly. The login is therefore
  // saved under the URI's own spec, the one a listener can read from it.
  uri->GetSpec(spec);
  // A broadcast password is not stored.
  obs->NotifyObservers(uri, "login-succeeded", u"broadcast");
  EXPECT_TRUE(List().empty());
  Add(spec.c_str(), u"", u"kept");
  obs->NotifyObservers(wallet, "login-failed", nullptr);  // not a URI: nothing happens
  EXPECT_EQ("kept", Find(spec.c_str()));
  // Here the subject is a URI, so the login saved under its spec is removed.
  obs->NotifyObservers(uri, "login-failed", nullptr);
  EXPECT_EQ("<none>", Find(spec.c_str()));
}

TEST_F(PasswordManagerTest, WalletServiceRegistration) {
  nsCOMPtr<nsICategoryManager> cats = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  char* value = nullptr;
  ASSERT_EQ(NS_OK, cats->GetCategoryEntry("passwordmanager", "Password Manager", &value));
  EXPECT_STREQ(NS_WALLETSERVICE_CONTRACTID, value);
  NS_Free(value);
  nsCOMPtr<nsIPromptFactory> factory = do_GetService(NS_PASSWORDMANAGER_AUTHPROMPTFACTORY_CONTRACTID);
  ASSERT_TRUE(factory);
  void* prompt = nullptr;
  // The factory hands out nsIAuthPrompt2 only. On refusal the out pointer must still be null.
  EXPECT_EQ(NS_NOINTERFACE, factory->GetPrompt(nullptr, NS_GET_IID(nsIAuthPrompt), &prompt));
  EXPECT_EQ(nullptr, prompt);
  ASSERT_EQ(NS_OK, factory->GetPrompt(nullptr, NS_GET_IID(nsIAuthPrompt2), &prompt));
  ASSERT_TRUE(prompt);
  // GetPrompt returned a counted reference in a raw pointer, so the test has to release it once by
  // hand.
  static_cast<nsIAuthPrompt2*>(prompt)->Release();
}

TEST_F(PasswordManagerTest, WalletServiceData) {
  nsCOMPtr<nsIWalletService> wallet = do_GetService(NS_WALLETSERVICE_CONTRACTID);
  // Starts as true, so that the check below passes only if HaveData really writes its answer.
  PRBool have = PR_TRUE;
  ASSERT_EQ(NS_OK, wallet->HaveData(nullptr, nsCString("k"), nsString(), &have));
  EXPECT_FALSE(have);
  WriteFile("#2c\n.\nk\n\\=username=\\\n~dQ==\n*\\=password=\\\n~\n.\n");  // an empty password
  // HaveData has already loaded the store, so without this it would not see the file just written.
  Si_Unload();
  ASSERT_EQ(NS_OK, wallet->HaveData(nullptr, nsCString("k"), nsString(), &have));
  // A realm whose only password is empty counts as having no data.
  EXPECT_FALSE(have);
  Add("j", u"u", u"p");
  ASSERT_EQ(NS_OK, wallet->HaveData(nullptr, nsCString("j"), nsString(), &have));
  EXPECT_TRUE(have);
  // Prefilling no window fails.
  EXPECT_EQ(NS_ERROR_FAILURE, wallet->Prefill(PR_FALSE, nullptr));
}

}  // namespace
