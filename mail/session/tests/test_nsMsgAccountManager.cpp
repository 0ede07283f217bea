#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIArray.h"
#include "nsIFile.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgAccountManagerExtension.h"
#include "nsICategoryManager.h"
#include "nsModule.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIURI.h"
#include "SessionTestUtils.h"
#include "nsMailModule.h"
#include "nsMailStandIns.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include "nsIDBFolderInfo.h"
#include "nsIFolderListener.h"
#include "nsIIOService.h"
#include "nsIObserver.h"
#include "nsIMsgFolderCache.h"
#include "nsIMsgMailSession.h"
#include "nsIRDFService.h"
#include "nsMemory.h"
#include "nsMsgDBFolder.h"
#include "nsMsgMailNewsUrl.h"
#include "nsPasswordStoreGlue.h"
#include "nsServiceManagerUtils.h"
#include "tw_testing.h"

namespace {

// Lives outside the store object, so the tests can fill and inspect it directly whichever instance
// the manager has been given.
std::map<std::string, std::string> gPasswords;

class FakePasswordStore final : public tw::passwordstore::Manager, public tw::passwordstore::ManagerInternal {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD AddUser(const nsACString& aHost, const nsAString&, const nsAString& aPassword) override {
    nsCString pw;
    CopyUTF16toUTF8(aPassword, pw);
    // The key is the host string alone; the user name is ignored, so a second password for the
    // same host replaces the first.
    gPasswords[aHost] = pw;
    return NS_OK;
  }
  NS_IMETHOD RemoveUser(const nsACString& aHost, const nsAString&) override {
    // erase returns the number of entries removed, so forgetting a password that is not there is
    // reported as a failure.
    return gPasswords.erase(aHost) ? NS_OK : NS_ERROR_FAILURE;
  }
  NS_IMETHOD AddReject(const nsACString&) override { return NS_OK; }
  NS_IMETHOD RemoveReject(const nsACString&) override { return NS_OK; }
  NS_IMETHOD GetEnumerator(nsISimpleEnumerator**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRejectEnumerator(nsISimpleEnumerator**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Looks up by exact host string and ignores the user and password given. When nothing is found,
  // the out parameters keep what they held.
  NS_IMETHOD FindPasswordEntry(const nsACString& aHost, const nsAString&, const nsAString&, nsACString& aHostFound,
                               nsAString&, nsAString& aPasswordFound) override {
    auto it = gPasswords.find(aHost);
    if (it == gPasswords.end()) return NS_ERROR_FAILURE;
    aHostFound = aHost;
    CopyUTF8toUTF16(nsCString(it->second), aPasswordFound);
    return NS_OK;
  }

 private:
  ~FakePasswordStore() = default;
};
// The interface map is written out because the class has two interface bases: the ambiguous entry
// fixes which of them answers for nsISupports, so that identity comparisons see one pointer.
NS_IMPL_ADDREF(FakePasswordStore)
NS_IMPL_RELEASE(FakePasswordStore)
NS_INTERFACE_MAP_BEGIN(FakePasswordStore)
  NS_INTERFACE_MAP_ENTRY(tw::passwordstore::Manager)
  NS_INTERFACE_MAP_ENTRY(tw::passwordstore::ManagerInternal)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, tw::passwordstore::Manager)
NS_INTERFACE_MAP_END
NS_GENERIC_FACTORY_CONSTRUCTOR(FakePasswordStore)

const nsModuleComponentInfo kFakes[] = {
    {"test password store", {0x4a3e6d10, 0x1c2b, 0x4f7a, {0x80, 0x1d, 0x55, 0x9e, 0x03, 0x7b, 0xc4, 0x21}},
     NS_PASSWORDMANAGER_CONTRACTID, FakePasswordStoreConstructor, nullptr, nullptr},
};
const nsModuleInfo kFakeModule = {"account test fakes", kFakes, NS_MODULE_COUNT(kFakes), nullptr};

nsCOMPtr<nsIPrefBranch> Prefs() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  return prefs;
}

// "<unset>" stands for a failed read, which keeps a missing preference apart from one stored as an
// empty string.
std::string CharPref(const char* aName) {
  char* raw = nullptr;
  if (NS_FAILED(Prefs()->GetCharPref(aName, &raw))) return "<unset>";
  std::string value(raw ? raw : "");
  NS_Free(raw);
  return value;
}

void SetChar(const std::string& aName, const std::string& aValue) {
  Prefs()->SetCharPref(aName.c_str(), aValue.c_str());
}

// True when at least one preference lies under the prefix. The names and the array holding them
// are separate allocations, and both are freed here.
bool HasChildren(const char* aPrefix) {
  uint32_t count = 0;
  char** names = nullptr;
  Prefs()->GetChildList(aPrefix, &count, &names);
  for (uint32_t i = 0; i < count; ++i) NS_Free(names[i]);
  NS_Free(names);
  return count > 0;
}

// A server account in the preference tree as a profile would hold it.
void WriteAccount(const std::string& aAccount, const std::string& aServer, const std::string& aType,
                  const std::string& aHost, const std::string& aUser, const std::string& aIdentities) {
  SetChar("mail.account." + aAccount + ".server", aServer);
  // An empty identity list or user name writes no preference at all, so the account looks as if
  // the setting had never been made.
  if (!aIdentities.empty()) SetChar("mail.account." + aAccount + ".identities", aIdentities);
  SetChar("mail.server." + aServer + ".type", aType);
  SetChar("mail.server." + aServer + ".hostname", aHost);
  if (!aUser.empty()) SetChar("mail.server." + aServer + ".userName", aUser);
}

// Gives each test an account manager with nothing loaded and none of its preferences set.
class AccountManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration holds for the whole process while SetUp runs for each test, hence the static
    // flag.
    static bool registered = false;
    if (!registered) {
      ASSERT_EQ(NS_OK, NS_RegisterMailModule());
      ASSERT_EQ(NS_OK, tw::standins::Register(true));
      ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kFakeModule));
      ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
      registered = true;
    }
    mAM = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    ASSERT_TRUE(mAM);
    // Also done before the first use, so leftovers in the profile cannot reach a test.
    Reset();
  }
  void TearDown() override { Reset(); }
  // A new start of the same profile: objects gone, preferences kept.
  void Restart() { mAM->UnloadAccounts(); }
  void Reset() {
    // Objects go first, so that no loaded account or server outlives the preferences it was read
    // from.
    mAM->UnloadAccounts();
    for (const char* branch : {"mail.account.", "mail.identity.", "mail.server.", "mail.accountmanager.",
                               "mailnews.append_preconfig_accounts.version"})
      Prefs()->DeleteBranch(branch);
    gPasswords.clear();
  }
  // Returns the keys in the manager's own order, which the tests compare. Asking for the accounts
  // also loads them, so some tests call this only for that effect.
  std::vector<std::string> AccountKeys() {
    nsCOMPtr<nsIArray> accounts;
    EXPECT_EQ(NS_OK, mAM->GetAccounts(getter_AddRefs(accounts)));
    std::vector<std::string> keys;
    uint32_t count = 0;
    accounts->GetLength(&count);
    for (uint32_t i = 0; i < count; ++i) {
      nsCOMPtr<nsIMsgAccount> account;
      accounts->QueryElementAt(i, NS_GET_IID(nsIMsgAccount), getter_AddRefs(account));
      nsCString key;
      account->GetKey(key);
      keys.push_back(key);
    }
    return keys;
  }
  // The status is dropped, so an unknown key, or accounts not loaded yet, shows only as a null
  // result.
  nsCOMPtr<nsIMsgAccount> Account(const char* aKey) {
    nsCOMPtr<nsIMsgAccount> account;
    mAM->GetAccount(nsCString(aKey), getter_AddRefs(account));
    return account;
  }
  nsCOMPtr<nsIMsgAccountManager> mAM;
};

typedef std::vector<std::string> Keys;

// The list is cleaned item by item: " account1 " loses its blanks, the empty items and the second
// account1 are dropped, and account9 and "bad key" go because no settings stand behind them. What
// remains is written back as "account1,account2".
TEST_F(AccountManagerTest, LoadSkipsRepeatsBlanksAndKeysNamingNothing) {
  WriteAccount("account1", "server1", "pop3", "pop.example.com", "anna", "id1");
  WriteAccount("account2", "server2", "imap", "imap.example.com", "anna", "id1, id2");
  SetChar("mail.accountmanager.accounts", " account1 , ,account2,account1,account9,bad key,");
  EXPECT_EQ((Keys{"account1", "account2"}), AccountKeys());
  EXPECT_EQ("account1,account2", CharPref("mail.accountmanager.accounts"));
  nsCOMPtr<nsIArray> identities;
  Account("account2")->GetIdentities(getter_AddRefs(identities));
  uint32_t count = 0;
  identities->GetLength(&count);
  EXPECT_EQ(2u, count) << "a blank after the comma still gives both identities";

  // The same profile started again gives the same accounts.
  Restart();
  EXPECT_EQ((Keys{"account1", "account2"}), AccountKeys());
}

// Each case spoils one setting of a server. The account itself stays in the list, but no server
// object may come of it.
TEST_F(AccountManagerTest, UnsoundServersAreNotMade) {
  struct Case {
    const char* type;
    const char* host;
  } cases[] = {
      {"", "pop.example.com"},        // no type
      {"pop3", ""},                   // no host
      {"pop3", "../../etc"},          // path parts
      {"pop3", "a/b"},                //
      {"pop3", "host\x01name"},       // control character
      {"no such type", "h.example"},  // type that names no contract
  };
  std::string list;
  int n = 0;
  for (const auto& c : cases) {
    std::string account = "account" + std::to_string(++n), server = "server" + std::to_string(n);
    WriteAccount(account, server, c.type, c.host, "", "");
    // WriteAccount has just stored an empty string; clearing it makes the preference truly
    // missing, which is the case meant.
    if (!*c.type) Prefs()->ClearUserPref(("mail.server." + server + ".type").c_str());
    if (!*c.host) Prefs()->ClearUserPref(("mail.server." + server + ".hostname").c_str());
    list += (list.empty() ? "" : ",") + account;
  }
  // A host name of ordinary letters that is unsound by its length alone.
  std::string longHost(1000, 'h');
  WriteAccount("account99", "server99", "pop3", longHost, "", "");
  list += ",account99";
  SetChar("mail.accountmanager.accounts", list);
  // The six cases and account99 make seven.
  EXPECT_EQ(6u + 1u, AccountKeys().size()) << "accounts stay listed; their servers are not made";
  nsCOMPtr<nsIArray> servers;
  mAM->GetAllServers(getter_AddRefs(servers));
  // Starts at one, so a GetLength that wrote nothing could not pass for an empty list.
  uint32_t count = 1;
  servers->GetLength(&count);
  EXPECT_EQ(0u, count);
  nsCOMPtr<nsIMsgIncomingServer> server;
  // Covers the missing type and the missing host: asking for such a server by key gives an error
  // and no half-made object.
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, mAM->GetIncomingServer(NS_LITERAL_CSTRING("server1"), getter_AddRefs(server)));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, mAM->GetIncomingServer(NS_LITERAL_CSTRING("server2"), getter_AddRefs(server)));
  // Nothing of theirs was rewritten.
  EXPECT_EQ("../../etc", CharPref("mail.server.server3.hostname"));
}

TEST_F(AccountManagerTest, HugeBlankRiddenListLoadsInBoundedTime) {
  std::string list;
  // Each round adds one name and one blank item, 20000 items in all, of which account5 alone has
  // settings.
  for (int i = 0; i < 10000; ++i) list += "account" + std::to_string(i) + ", ,";
  WriteAccount("account5", "server5", "pop3", "pop.example.com", "u", "");
  SetChar("mail.accountmanager.accounts", list);
  auto start = std::chrono::steady_clock::now();
  // The limit is generous for slow machines and is there to catch a load whose work grows out of
  // proportion to the list. The steady clock is not moved by changes of the system time.
  EXPECT_EQ((Keys{"account5"}), AccountKeys());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A key is free only when no loaded object has it and no preference lies under it. Taking a key
// with old settings would hand them to the new object.
TEST_F(AccountManagerTest, CreateLoadsFirstAndTakesLowestFreeKeys) {
  WriteAccount("account1", "server1", "pop3", "pop.example.com", "anna", "id1,id3");
  SetChar("mail.identity.id1.useremail", "anna@example.com");
  SetChar("mail.identity.id3.useremail", "anna@example.org");
  SetChar("mail.accountmanager.accounts", "account1");
  // Settings an older profile left behind under a key nobody lists.
  SetChar("mail.identity.id2.fullName", "orphan");
  // Leftover settings of an account nobody lists; they keep account3 from being given out further
  // down.
  SetChar("mail.account.account3.server", "server7");

  nsCOMPtr<nsIMsgAccount> account;
  // Called with nothing loaded. Had it not loaded the stored accounts first, account1 would look
  // free and the stored list would lose it.
  ASSERT_EQ(NS_OK, mAM->CreateAccount(getter_AddRefs(account)));
  nsCString key;
  account->GetKey(key);
  EXPECT_EQ("account2", key);
  EXPECT_EQ("account1,account2", CharPref("mail.accountmanager.accounts")) << "the stored list grows";

  nsCOMPtr<nsIMsgIdentity> identity;
  ASSERT_EQ(NS_OK, mAM->CreateIdentity(getter_AddRefs(identity)));
  identity->GetKey(key);
  EXPECT_EQ("id4", key) << "id1 and id3 are loaded, id2 holds settings";
  EXPECT_EQ("anna@example.com", CharPref("mail.identity.id1.useremail"));

  nsCOMPtr<nsIMsgIncomingServer> server;
  ASSERT_EQ(NS_OK, mAM->CreateIncomingServer(NS_LITERAL_CSTRING("bob"), NS_LITERAL_CSTRING("mail.example.net"),
                                             NS_LITERAL_CSTRING("imap"), getter_AddRefs(server)));
  server->GetKey(key);
  // server1 belongs to the loaded account, so server2 is the lowest free key.
  EXPECT_EQ("server2", key);
  ASSERT_EQ(NS_OK, mAM->CreateAccount(getter_AddRefs(account)));
  account->GetKey(key);
  // account1 and account2 are loaded and account3 holds settings, so the next one is account4.
  EXPECT_EQ("account4", key);

  // A host with a slash and a type with contract punctuation are both refused as invalid
  // arguments, before any server is made.
  EXPECT_EQ(NS_ERROR_INVALID_ARG,
            mAM->CreateIncomingServer(NS_LITERAL_CSTRING("x"), NS_LITERAL_CSTRING("a/b"), NS_LITERAL_CSTRING("pop3"),
                                      getter_AddRefs(server)));
  EXPECT_EQ(NS_ERROR_INVALID_ARG,
            mAM->CreateIncomingServer(NS_LITERAL_CSTRING("x"), NS_LITERAL_CSTRING("h"),
                                      NS_LITERAL_CSTRING("pop3;1?type=x"), getter_AddRefs(server)));
}

// Accounts shipped in the default preferences are appended when the user's version is not above
// the shipped one. Loading raises the user's version by one, which keeps a later start from
// appending them again.
TEST_F(AccountManagerTest, PreconfiguredAccountsOverTwoStarts) {
  nsCOMPtr<nsIPrefService> service = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCOMPtr<nsIPrefBranch> defaults;
  service->GetDefaultBranch("", getter_AddRefs(defaults));
  int32_t shipped = 0;
  defaults->GetIntPref("mailnews.append_preconfig_accounts.version", &shipped);
  // Equal versions make the append due on the coming load.
  Prefs()->SetIntPref("mailnews.append_preconfig_accounts.version", shipped);
  // Written to the default branch, because the list comes with the product and is not the user's
  // own.
  defaults->SetCharPref("mail.accountmanager.appendaccounts", "account7");
  WriteAccount("account7", "server7", "pop3", "isp.example.com", "", "");

  EXPECT_EQ((Keys{"account7"}), AccountKeys());
  int32_t version = 0;
  Prefs()->GetIntPref("mailnews.append_preconfig_accounts.version", &version);
  EXPECT_EQ(shipped + 1, version);

  // The user removes it; the next start does not bring it back.
  mAM->RemoveAccount(Account("account7"));
  Restart();
  EXPECT_TRUE(AccountKeys().empty());
  // The preference service is shared with the other tests, so the default list is emptied again.
  defaults->SetCharPref("mail.accountmanager.appendaccounts", "");
}

// Removing account1 must take its own settings, its server, id1 and the two password entries, yet
// leave id2, which account2 also lists, and the password of the other host.
TEST_F(AccountManagerTest, RemoveAccountKeepsWhatOthersUseAndForgetsThePassword) {
  WriteAccount("account1", "server1", "pop3", "pop.example.com", "anna", "id1,id2");
  WriteAccount("account2", "server2", "pop3", "pop.example.org", "anna", "id2");
  SetChar("mail.identity.id1.useremail", "one@example.com");
  SetChar("mail.identity.id2.useremail", "shared@example.com");
  SetChar("mail.server.server1.name", "Work");
  SetChar("mail.accountmanager.accounts", "account1,account2");
  SetChar("mail.accountmanager.defaultaccount", "account1");
  // The same server has two entries, one under its plain URI and one with "x" in front; both have
  // to go.
  gPasswords["mailbox://anna@pop.example.com"] = "pw";
  gPasswords["xmailbox://anna@pop.example.com"] = "pw";
  gPasswords["mailbox://anna@pop.example.org"] = "other";

  nsCOMPtr<nsIMsgIncomingServer> found;
  // This search also fills the manager's search cache, so the same search at the end would reveal
  // an entry that outlived its server.
  ASSERT_EQ(NS_OK, mAM->FindServer(NS_LITERAL_CSTRING("anna"), NS_LITERAL_CSTRING("pop.example.com"),
                                   NS_LITERAL_CSTRING("pop3"), getter_AddRefs(found)));
  nsCOMPtr<nsIMsgAccount> defaultAccount;
  // Makes account1 the default in memory as well as in the preferences before it is removed.
  mAM->GetDefaultAccount(getter_AddRefs(defaultAccount));
  ASSERT_EQ(NS_OK, mAM->RemoveAccount(Account("account1")));

  EXPECT_EQ((Keys{"account2"}), AccountKeys());
  EXPECT_EQ("account2", CharPref("mail.accountmanager.accounts"));
  EXPECT_FALSE(HasChildren("mail.account.account1."));
  EXPECT_FALSE(HasChildren("mail.server.server1."));
  EXPECT_FALSE(HasChildren("mail.identity.id1."));
  EXPECT_EQ("shared@example.com", CharPref("mail.identity.id2.useremail")) << "account2 still lists id2";
  EXPECT_EQ("<unset>", CharPref("mail.accountmanager.defaultaccount"));
  EXPECT_EQ(0u, gPasswords.count("mailbox://anna@pop.example.com"));
  EXPECT_EQ(0u, gPasswords.count("xmailbox://anna@pop.example.com"));
  EXPECT_EQ(1u, gPasswords.count("mailbox://anna@pop.example.org"));
  // The search cache forgot the removed server.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, mAM->FindServer(NS_LITERAL_CSTRING("anna"), NS_LITERAL_CSTRING("pop.example.com"),
                                                 NS_LITERAL_CSTRING("pop3"), getter_AddRefs(found)));
}

TEST_F(AccountManagerTest, FindServerIndexOfUnknownServer) {
  WriteAccount("account1", "server1", "pop3", "a.example", "", "");
  WriteAccount("account2", "server2", "pop3", "b.example", "", "");
  SetChar("mail.accountmanager.accounts", "account1,account2");
  AccountKeys();
  nsCOMPtr<nsIMsgIncomingServer> second, stranger;
  mAM->GetIncomingServer(NS_LITERAL_CSTRING("server2"), getter_AddRefs(second));
  // Neither expected answer is zero, so a call that wrote nothing would be noticed.
  int32_t index = 0;
  EXPECT_EQ(NS_OK, mAM->FindServerIndex(second, &index));
  EXPECT_EQ(1, index);
  stranger = new tw::standins::StandInServer();
  stranger->SetKey(NS_LITERAL_CSTRING("server77"));
  // An unknown server is not an error: the call succeeds and the index is -1.
  EXPECT_EQ(NS_OK, mAM->FindServerIndex(stranger, &index));
  EXPECT_EQ(-1, index);
  Prefs()->DeleteBranch("mail.server.server77.");
}

// Builds a URL from parts by parsing a complete one and then replacing its scheme, user, host and
// port. Nothing of the starting text should remain, and a port of -1 means that none is given.
nsCOMPtr<nsIURI> URL(const char* aScheme, const char* aUser, const char* aHost, int32_t aPort) {
  nsCOMPtr<nsIURI> url = do_CreateInstance(NS_STANDARDURL_CONTRACTID);
  EXPECT_TRUE(url);
  url->SetSpec(NS_LITERAL_CSTRING("http://user@hostname:1111"));
  url->SetScheme(nsCString(aScheme));
  url->SetUsername(nsCString(aUser));
  url->SetHost(nsCString(aHost));
  url->SetPort(aPort);
  return url;
}

// The scheme stands for a server type: "pop" finds pop3 servers, "news" finds nntp ones and "any"
// takes whatever comes first in account order. An empty user or host matches all, hosts compare
// without regard to case, and a port that is given must fit: bob is found at 995 and not at 110.
// For "none" even port 12345 does not get in the way.
TEST_F(AccountManagerTest, SearchOrders) {
  WriteAccount("account1", "server1", "pop3", "mail.example.com", "anna", "");
  WriteAccount("account2", "server2", "nntp", "news.example.com", "", "");
  WriteAccount("account3", "server3", "pop3", "mail.example.com", "bob", "");
  WriteAccount("account4", "server4", "none", "Local Folders", "nobody", "");
  // server3 shares its host with server1, so the user and this port are what tell the two apart.
  Prefs()->SetIntPref("mail.server.server3.port", 995);
  SetChar("mail.accountmanager.accounts", "account1,account2,account3,account4");
  AccountKeys();
  struct Case {
    const char* scheme;
    const char* user;
    const char* host;
    int32_t port;
    const char* server;  // null: none found
  } cases[] = {
      {"pop", "anna", "MAIL.example.com", -1, "server1"},
      {"pop", "bob", "mail.example.com", 995, "server3"},
      {"pop", "bob", "mail.example.com", 110, nullptr},
      {"news", "", "news.example.com", -1, "server2"},
      {"any", "", "mail.example.com", -1, "server1"},
      {"any", "bob", "", -1, "server3"},
      {"imap", "anna", "mail.example.com", -1, nullptr},
      {"none", "", "", 12345, "server4"},
  };
  for (const auto& c : cases) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    nsresult rv = mAM->FindServerByURI(URL(c.scheme, c.user, c.host, c.port), PR_FALSE, getter_AddRefs(server));
    if (!c.server) {
      EXPECT_EQ(NS_ERROR_UNEXPECTED, rv) << c.scheme << " " << c.host;
      continue;
    }
    ASSERT_EQ(NS_OK, rv) << c.scheme << " " << c.user << "@" << c.host;
    nsCString key;
    server->GetKey(key);
    EXPECT_EQ(c.server, key) << c.scheme << " " << c.user << "@" << c.host;
  }
  nsCOMPtr<nsIMsgIncomingServer> server;
  // With user and host both empty the type alone decides.
  ASSERT_EQ(NS_OK, mAM->FindServer(nsCString(), nsCString(), NS_LITERAL_CSTRING("none"), getter_AddRefs(server)));
  nsCString key;
  server->GetKey(key);
  EXPECT_EQ("server4", key);

  // A renamed server is found under its new name only.
  nsCOMPtr<nsIMsgIncomingServer> first;
  // Searching under the old name first gives a cached answer the chance to go stale with the
  // renaming below.
  mAM->FindServer(NS_LITERAL_CSTRING("anna"), NS_LITERAL_CSTRING("mail.example.com"), NS_LITERAL_CSTRING("pop3"),
                  getter_AddRefs(first));
  ASSERT_TRUE(first);
  // Both host names are changed, so neither the real nor the stored one still fits the old search.
  first->SetRealHostName(NS_LITERAL_CSTRING("mx.example.com"));
  first->SetHostName(NS_LITERAL_CSTRING("mx.example.com"));
  EXPECT_EQ(NS_ERROR_UNEXPECTED, mAM->FindServer(NS_LITERAL_CSTRING("anna"), NS_LITERAL_CSTRING("mail.example.com"),
                                                 NS_LITERAL_CSTRING("pop3"), getter_AddRefs(server)));
}

// The preference names account9, which does not exist. The manager then settles on an account that
// does and stores that choice; with no accounts at all the call fails.
TEST_F(AccountManagerTest, DefaultAccountFallsBackWhenStale) {
  WriteAccount("account1", "server1", "pop3", "a.example", "", "");
  WriteAccount("account2", "server2", "pop3", "b.example", "", "");
  SetChar("mail.accountmanager.accounts", "account1,account2");
  SetChar("mail.accountmanager.defaultaccount", "account9");
  nsCOMPtr<nsIMsgAccount> account;
  ASSERT_EQ(NS_OK, mAM->GetDefaultAccount(getter_AddRefs(account)));
  nsCString key;
  account->GetKey(key);
  EXPECT_EQ("account1", key) << "no server can be the default: the first account";
  EXPECT_EQ("account1", CharPref("mail.accountmanager.defaultaccount"));
  Reset();
  EXPECT_EQ(NS_ERROR_FAILURE, mAM->GetDefaultAccount(getter_AddRefs(account)));
}

// Creating local mail makes an account and a server under the first free keys and notes the
// server's key in a preference. "Local Folders", "nobody" and "none" are fixed values by which it
// can be found again.
TEST_F(AccountManagerTest, LocalFoldersAccount) {
  ASSERT_EQ(NS_OK, mAM->CreateLocalMailAccount());
  nsCOMPtr<nsIMsgIncomingServer> server;
  ASSERT_EQ(NS_OK, mAM->GetLocalFoldersServer(getter_AddRefs(server)));
  nsCString host, user, type;
  server->GetHostName(host);
  server->GetUsername(user);
  server->GetType(type);
  EXPECT_EQ("Local Folders", host);
  EXPECT_EQ("nobody", user);
  EXPECT_EQ("none", type);
  nsString name;
  server->GetPrettyName(name);
  EXPECT_EQ(NS_LITERAL_STRING("Local Folders"), name);
  EXPECT_EQ((Keys{"account1"}), AccountKeys());
  EXPECT_EQ("server1", CharPref("mail.account.account1.server"));
  EXPECT_EQ("server1", CharPref("mail.accountmanager.localfoldersserver"));

  // Found again by its names when the preference is gone.
  Prefs()->ClearUserPref("mail.accountmanager.localfoldersserver");
  nsCOMPtr<nsIMsgIncomingServer> again;
  ASSERT_EQ(NS_OK, mAM->GetLocalFoldersServer(getter_AddRefs(again)));
  EXPECT_EQ(server.get(), again.get());
}

TEST_F(AccountManagerTest, IdentityAttributes) {
  nsCOMPtr<nsIMsgIdentity> identity;
  ASSERT_EQ(NS_OK, mAM->CreateIdentity(getter_AddRefs(identity)));
  nsString name;
  identity->SetEmail(NS_LITERAL_CSTRING("anna@example.com"));
  identity->GetIdentityName(name);
  // The name is the full name, a blank and the address in angle brackets; with no full name yet,
  // the blank still leads.
  EXPECT_EQ(NS_LITERAL_STRING(" <anna@example.com>"), name);
  identity->SetFullName(NS_LITERAL_STRING("Anna"));
  identity->GetIdentityName(name);
  EXPECT_EQ(NS_LITERAL_STRING("Anna <anna@example.com>"), name);

  // Empty clears, and the default shows through.
  Prefs()->SetCharPref("mail.identity.default.reply_to", "desk@example.com");
  identity->SetReplyTo(NS_LITERAL_CSTRING("me@example.com"));
  nsCString value;
  identity->GetReplyTo(value);
  EXPECT_EQ("me@example.com", value);
  // An empty value removes the identity's own preference. Storing an empty string would hide the
  // default behind it.
  identity->SetReplyTo(nsCString());
  EXPECT_FALSE(HasChildren("mail.identity.id1.reply_to"));
  identity->GetReplyTo(value);
  EXPECT_EQ("desk@example.com", value);
  Prefs()->ClearUserPref("mail.identity.default.reply_to");

  // Starts as true, so the false below must have been written: an attribute set nowhere reads as
  // false with a success status.
  PRBool b = PR_TRUE;
  EXPECT_EQ(NS_OK, identity->GetBoolAttribute("tw_nowhere", &b));
  EXPECT_FALSE(b);

  // doBcc derived once and stored.
  identity->SetBccSelf(PR_FALSE);
  identity->SetBccOthers(PR_TRUE);
  PRBool doBcc = PR_TRUE;
  EXPECT_EQ(NS_OK, identity->GetDoBcc(&doBcc));
  EXPECT_FALSE(doBcc);
  PRBool stored = PR_TRUE;
  EXPECT_EQ(NS_OK, Prefs()->GetBoolPref("mail.identity.id1.doBcc", &stored));
  EXPECT_FALSE(stored);
  identity->SetBccSelf(PR_TRUE);
  identity->SetBccList(NS_LITERAL_CSTRING("boss@example.com"));
  identity->GetDoBccList(value);
  // The identity's own address comes first, then the list, joined by a comma.
  EXPECT_EQ("anna@example.com,boss@example.com", value);
}

TEST_F(AccountManagerTest, AccountIdentityList) {
  WriteAccount("account1", "server1", "pop3", "a.example", "", "id1");
  SetChar("mail.accountmanager.accounts", "account1");
  nsCOMPtr<nsIMsgAccount> account = Account("account1");
  // The account can be null while nothing is loaded; the comma expression then loads the accounts
  // and asks a second time.
  ASSERT_TRUE(account || (AccountKeys(), account = Account("account1")));
  nsCOMPtr<nsIMsgIdentity> only, extra;
  account->GetDefaultIdentity(getter_AddRefs(only));
  ASSERT_TRUE(only);
  EXPECT_EQ(NS_ERROR_FAILURE, account->RemoveIdentity(only)) << "the last identity stays";
  mAM->CreateIdentity(getter_AddRefs(extra));
  EXPECT_EQ(NS_OK, account->AddIdentity(extra));
  EXPECT_EQ("id1,id2", CharPref("mail.account.account1.identities"));
  // Adding the same identity again succeeds but changes neither the stored list nor the one in
  // memory.
  EXPECT_EQ(NS_OK, account->AddIdentity(extra));
  EXPECT_EQ("id1,id2", CharPref("mail.account.account1.identities")) << "a listed key is not listed twice";
  nsCOMPtr<nsIArray> identities;
  account->GetIdentities(getter_AddRefs(identities));
  uint32_t count = 0;
  identities->GetLength(&count);
  EXPECT_EQ(2u, count) << "nor held twice";
  // Allowed now that id2 is listed as well; the same call was refused above while id1 stood alone.
  EXPECT_EQ(NS_OK, account->RemoveIdentity(only));
  EXPECT_EQ("id2", CharPref("mail.account.account1.identities"));
  EXPECT_FALSE(HasChildren("mail.identity.id1."));
}

TEST_F(AccountManagerTest, FolderCacheFileFromDirectoryProvider) {
  nsCOMPtr<nsIFile> file;
  // The key is resolved by the module's directory provider, which puts the folder cache file in
  // the profile directory.
  ASSERT_EQ(NS_OK, NS_GetSpecialDirectory("MFCaF", getter_AddRefs(file)));
  nsCString path;
  file->GetNativePath(path);
  EXPECT_EQ(std::string(TW_TestProfileDir()) + "/redudav.dat", std::string(path));
}


std::string VirtualFoldersPath() { return std::string(TW_TestProfileDir()) + "/virtualFolders.dat"; }

// A missing file reads as an empty string, so callers cannot tell it from an empty one by this
// alone.
std::string ReadAll(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class VirtualFoldersTest : public AccountManagerTest {
 protected:
  void SetUp() override {
    AccountManagerTest::SetUp();
    WriteAccount("account1", "server1", "pop3", "h", "u", "");
    SetChar("mail.accountmanager.accounts", "account1");
    AccountKeys();
  }
  void TearDown() override {
    // The file sits in a profile directory shared by the tests and is not covered by the
    // preference reset.
    std::remove(VirtualFoldersPath().c_str());
    AccountManagerTest::TearDown();
  }
  // The stream is a temporary and closes at the end of the statement, so the whole text is on disk
  // before the manager reads it.
  void Write(const std::string& aText) { std::ofstream(VirtualFoldersPath(), std::ios::binary) << aText; }
};

// Until the file has been loaded the manager does not know what it holds, and a save then would
// wipe the user's saved searches. It returns success and leaves the file alone.
TEST_F(VirtualFoldersTest, SavingBeforeLoadingWritesNothing) {
  Write("version=1\n");
  EXPECT_EQ(NS_OK, mAM->SaveVirtualFolders());
  EXPECT_EQ("version=1\n", ReadAll(VirtualFoldersPath()));
}

// Good and Second are whole records and must survive. The first scope has no uri before it, the
// foreign address yields no folder, Big carries an overlong terms line, and Cut ends in the middle
// of its scope. Each of these must vanish without its lines being taken into the record before it.
TEST_F(VirtualFoldersTest, RoundTripAndBadRecords) {
  // 1048576 characters for a single terms line.
  const std::string big(1 << 20, 'x');
  Write("version=1\n"
        "scope=mailbox://u@h/Before\n"
        "uri=mailbox://u@h/Good\n"
        "scope=mailbox://u@h/Inbox\n"
        "terms=ALL\n"
        "searchOnline=false\n"
        "uri=tw-foreign:nothing\n"
        "scope=mailbox://u@h/Evil\n"
        "terms=EVIL\n"
        "\n"
        "uri=mailbox://u@h/Big\n"
        "scope=mailbox://u@h/Inbox\n"
        "terms=" + big + "\n"
        "uri=mailbox://u@h/Second\n"
        "scope=mailbox://u@h/Inbox|mailbox://u@h/Sent\n"
        "terms=OR (subject,contains,x)\n"
        "searchOnline=true\n"
        "uri=mailbox://u@h/Cut\n"
        "scope=mailbox://u@h/In");
  ASSERT_EQ(NS_OK, mAM->LoadVirtualFolders());
  ASSERT_EQ(NS_OK, mAM->SaveVirtualFolders());
  std::string saved = ReadAll(VirtualFoldersPath());
  // Records come back in the folder tree's order; compare as a set.
  std::vector<std::string> expected = {
      "uri=mailbox://u@h/Good\nscope=mailbox://u@h/Inbox\nterms=ALL\nsearchOnline=false\n",
      "uri=mailbox://u@h/Second\nscope=mailbox://u@h/Inbox|mailbox://u@h/Sent\nterms=OR (subject,contains,x)\n"
      "searchOnline=true\n"};
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(0u, saved.rfind("version=1\n", 0)) << saved.substr(0, 200);
  for (const auto& record : expected) EXPECT_NE(std::string::npos, saved.find(record)) << saved.substr(0, 400);
  EXPECT_EQ(std::string::npos, saved.find("EVIL")) << "a skipped record's terms land nowhere";
  EXPECT_EQ(std::string::npos, saved.find("Before"));
  EXPECT_EQ(std::string::npos, saved.find("Big")) << "no terms, no record";
  EXPECT_EQ(std::string::npos, saved.find("Cut")) << "cut short: nothing to write";
  // The lengths of the version line and the two records add up to the whole file, so nothing else
  // can have been written.
  EXPECT_EQ(std::string("version=1\n").size() + expected[0].size() + expected[1].size(), saved.size());
  struct stat st;
  ASSERT_EQ(0, stat(VirtualFoldersPath().c_str(), &st));
  // The mask leaves the permission bits and drops the file type: only the owner may read or write
  // the file.
  EXPECT_EQ(0600u, st.st_mode & 0777);

  // And again from what was saved.
  Restart();
  // The accounts have to be back before the folders are loaded, since the addresses lead to their
  // server.
  AccountKeys();
  ASSERT_EQ(NS_OK, mAM->LoadVirtualFolders());
  ASSERT_EQ(NS_OK, mAM->SaveVirtualFolders());
  // Sizes are compared and not text, because the order of the records is not fixed.
  EXPECT_EQ(saved.size(), ReadAll(VirtualFoldersPath()).size());
}

// The uri of Lost is used up as the version line, so the scope and terms after it belong to no
// folder and are dropped. Reading picks up again at Kept.
TEST_F(VirtualFoldersTest, FirstLineIsTheVersionWhateverItHolds) {
  Write("uri=mailbox://u@h/Lost\nscope=s\nterms=t\nuri=mailbox://u@h/Kept\nscope=s\nterms=t\n");
  ASSERT_EQ(NS_OK, mAM->LoadVirtualFolders());
  ASSERT_EQ(NS_OK, mAM->SaveVirtualFolders());
  std::string saved = ReadAll(VirtualFoldersPath());
  EXPECT_NE(std::string::npos, saved.find("uri=mailbox://u@h/Kept\n"));
  EXPECT_EQ(std::string::npos, saved.find("Lost"));
}


// A folder kind that leaves the base's server, server list and folder cache
// to the account manager.
class PlainFolder final : public nsMsgDBFolder {
 public:
  nsresult GetIncomingServerType(nsACString& aType) override {
    aType.AssignLiteral("none");
    return NS_OK;
  }
  // Opens nothing by itself, so what such a folder knows without a database must come from
  // elsewhere, such as the folder cache.
  nsresult GetDatabase(nsIMsgWindow*) override { return mDatabase ? NS_OK : NS_ERROR_NOT_AVAILABLE; }
  using nsMsgDBFolder::GetAllServers;
  using nsMsgDBFolder::PromptForCachePassword;
};

nsresult PlainFolderFactory(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  // The local reference holds the folder through QueryInterface; should that fail, the folder is
  // destroyed on return.
  nsCOMPtr<nsIMsgFolder> folder = new PlainFolder();
  return folder->QueryInterface(aIID, aResult);
}

// The RDF service finds a factory by joining this prefix to the scheme of an address, so
// "twplain:" resources are made as PlainFolder objects.
const nsModuleComponentInfo kPlainFolderKind[] = {
    {"twplain folders", {0x7d21c0e4, 0x5a3b, 0x4f19, {0x8c, 0x02, 0x6e, 0x91, 0x4b, 0xd7, 0x3a, 0x55}},
     NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "twplain", PlainFolderFactory, nullptr, nullptr},
};
const nsModuleInfo kPlainFolderModule = {"twplain folder kind", kPlainFolderKind, NS_MODULE_COUNT(kPlainFolderKind),
                                         nullptr};

// Adds a "none" server with a directory of its own and the plain folder kind, so a folder has to
// reach its server, paths and cache through the account manager.
class FolderWiringTest : public AccountManagerTest {
 protected:
  void SetUp() override {
    AccountManagerTest::SetUp();
    // Separate from the base fixture's flag of the same name: these modules are registered when
    // the first of these tests runs.
    static bool registered = false;
    if (!registered) {
      ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kPlainFolderModule));
      // The folder cache and the store under it.
      ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
      ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
      registered = true;
    }
    mDir = std::string(TW_TestProfileDir()) + "/wiring-local";
    // The directory may be there from an earlier test, so the result is not looked at.
    mkdir(mDir.c_str(), 0700);
    ASSERT_EQ(NS_OK, mAM->CreateIncomingServer(nsCString("nobody"), nsCString("Local Folders"), nsCString("none"),
                                                getter_AddRefs(mServer)));
    nsCOMPtr<nsILocalFile> dir;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(mDir.c_str()), PR_TRUE, getter_AddRefs(dir)));
    ASSERT_EQ(NS_OK, mServer->SetLocalPath(dir));
  }
  void TearDown() override {
    // Let go before the base unloads the accounts, so the fixture does not keep a server past its
    // manager's list.
    mServer = nullptr;
    AccountManagerTest::TearDown();
  }
  // Gets the folder as an RDF resource. The service gives the same object for the same address
  // while it is held, so asking twice does not make two folders. The result is null when the
  // resource is no folder.
  static nsCOMPtr<nsIMsgFolder> Folder(const char* aURI) {
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
    nsCOMPtr<nsIRDFResource> resource;
    EXPECT_EQ(NS_OK, rdf->GetResource(nsDependentCString(aURI), getter_AddRefs(resource)));
    nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
    return folder;
  }
  static std::string UriText(nsIMsgFolder* aFolder) {
    nsCString uri;
    aFolder->GetURI(uri);
    return uri.get();
  }
  std::string mDir;
  nsCOMPtr<nsIMsgIncomingServer> mServer;
};

// The folder has no parent to ask, so the user and host in its address must lead to the server.
// Its path is then the server's directory with the folder's name added.
TEST_F(FolderWiringTest, DetachedFolderFindsItsServerThroughTheAccountManager) {
  nsCOMPtr<nsIMsgFolder> folder = Folder("twplain://nobody@Local%20Folders/Archive");
  ASSERT_TRUE(folder);
  nsCOMPtr<nsIMsgIncomingServer> server;
  ASSERT_EQ(NS_OK, folder->GetServer(getter_AddRefs(server)));
  EXPECT_EQ(mServer.get(), server.get());
  nsCOMPtr<nsILocalFile> path;
  ASSERT_EQ(NS_OK, folder->GetFilePath(getter_AddRefs(path)));
  nsCString text;
  path->GetNativePath(text);
  EXPECT_EQ(mDir + "/Archive", std::string(text.get()));
  // Another user on that host is another server: none is found.
  nsCOMPtr<nsIMsgFolder> stranger = Folder("twplain://somebody@Local%20Folders/Archive");
  EXPECT_NE(NS_OK, stranger->GetServer(getter_AddRefs(server)));
  // getter_AddRefs empties the pointer before the call, so the server found above cannot be
  // mistaken for an answer here.
  EXPECT_FALSE(server);
}

TEST_F(FolderWiringTest, ServerListIsTheAccountManagers) {
  nsCOMPtr<nsIMsgIncomingServer> second;
  ASSERT_EQ(NS_OK, mAM->CreateIncomingServer(nsCString("anna"), nsCString("pop.example.com"), nsCString("pop3"),
                                              getter_AddRefs(second)));
  nsCOMPtr<nsIMsgFolder> folder = Folder("twplain://nobody@Local%20Folders/Lists");
  std::vector<nsCOMPtr<nsIMsgIncomingServer>> servers;
  // The cast holds because the factory for this scheme makes PlainFolder objects; it is needed to
  // reach a method that the interface does not offer.
  ASSERT_EQ(NS_OK, static_cast<PlainFolder*>(folder.get())->GetAllServers(servers));
  ASSERT_EQ(2u, servers.size());
  EXPECT_TRUE(std::find(servers.begin(), servers.end(), mServer) != servers.end());
  EXPECT_TRUE(std::find(servers.begin(), servers.end(), second) != servers.end());
}

TEST_F(FolderWiringTest, CountsComeFromTheAccountManagersFolderCache) {
  nsCOMPtr<nsIMsgFolderCache> cache;
  ASSERT_EQ(NS_OK, mAM->GetFolderCache(getter_AddRefs(cache)));
  nsCOMPtr<nsILocalFile> summary;
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString((mDir + "/Cached.msf").c_str()), PR_TRUE, getter_AddRefs(summary)));
  nsCString key;
  // Cache elements are keyed by the persistent descriptor of the summary file. "Cached.msf" is the
  // summary of the folder "Cached", so the folder arrives at the same key.
  summary->GetPersistentDescriptor(key);
  nsCOMPtr<nsIMsgFolderCacheElement> element;
  ASSERT_EQ(NS_OK, cache->GetCacheElement(key, PR_TRUE, getter_AddRefs(element)));
  element->SetInt32Property("totalMsgs", 41);
  element->SetInt32Property("totalUnreadMsgs", 7);
  // No summary exists: only the cache can give these.
  nsCOMPtr<nsIMsgFolder> folder = Folder("twplain://nobody@Local%20Folders/Cached");
  uint32_t flags = 0;
  folder->GetFlags(&flags);  // reads the folder info: the cache first
  int32_t total = 0, unread = 0;
  ASSERT_EQ(NS_OK, folder->GetTotalMessages(PR_FALSE, &total));
  ASSERT_EQ(NS_OK, folder->GetNumUnread(PR_FALSE, &unread));
  EXPECT_EQ(41, total);
  EXPECT_EQ(7, unread);
  // The cache belongs to the shared manager, so the made-up element is taken out again.
  cache->RemoveElement(key);
}


// A summary's commit writes its counts into the folder cache element of the
// same file, when the cache knows the folder.
TEST_F(FolderWiringTest, SummaryCommitKeepsTheFolderCacheCounts) {
  nsCOMPtr<nsIMsgFolderCache> cache;
  ASSERT_EQ(NS_OK, mAM->GetFolderCache(getter_AddRefs(cache)));
  nsCOMPtr<nsIMsgDBService> dbService = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  ASSERT_TRUE(dbService);
  struct Case {
    const char* leaf;
    bool known;
  } cases[] = {{"Counted", true}, {"Unknown", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    const std::string mbox = mDir + "/" + c.leaf;
    // Creates an empty mailbox file for the summary to belong to.
    std::ofstream(mbox, std::ios::binary) << "";
    nsCOMPtr<nsILocalFile> summary;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString((mbox + ".msf").c_str()), PR_TRUE, getter_AddRefs(summary)));
    nsCString key;
    summary->GetPersistentDescriptor(key);
    nsCOMPtr<nsIMsgFolderCacheElement> element;
    if (c.known) {
      // PR_TRUE makes the element when it is missing, which is how the cache comes to know the
      // folder.
      ASSERT_EQ(NS_OK, cache->GetCacheElement(key, PR_TRUE, getter_AddRefs(element)));
    }
    nsCOMPtr<nsILocalFile> mboxFile;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(mbox.c_str()), PR_TRUE, getter_AddRefs(mboxFile)));
    nsCOMPtr<nsIMsgDatabase> db;
    dbService->OpenMailDBFromFile(mboxFile, PR_TRUE, PR_TRUE, getter_AddRefs(db));
    ASSERT_TRUE(db);
    // Three messages, of which key 100 alone carries flag 0x1 and is not counted as unread: hence
    // a total of 3 and 2 unread after the commit.
    for (nsMsgKey k : {0u, 100u, 200u}) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      ASSERT_EQ(NS_OK, db->CreateNewHdr(k, getter_AddRefs(hdr)));
      hdr->SetFlags(k == 100 ? 0x1 : 0);
      ASSERT_EQ(NS_OK, db->AddNewHdrToDB(hdr, PR_FALSE));
    }
    ASSERT_EQ(NS_OK, db->Commit(1));
    if (c.known) {
      // The -1 start values cannot be mistaken for counts, so a commit that skipped the element
      // would show.
      int32_t total = -1, unread = -1;
      element->GetInt32Property("totalMsgs", &total);
      element->GetInt32Property("totalUnreadMsgs", &unread);
      EXPECT_EQ(3, total);
      EXPECT_EQ(2, unread);
      cache->RemoveElement(key);
    } else {
      nsCOMPtr<nsIMsgFolderCacheElement> none;
      // PR_FALSE only looks, so the question itself cannot create the element whose absence is
      // being checked.
      cache->GetCacheElement(key, PR_FALSE, getter_AddRefs(none));
      EXPECT_FALSE(none) << "no element is made for a folder the cache does not know";
    }
    db->ForceClosed();
  }
}

TEST_F(FolderWiringTest, LastWindowClosingRunsTheAccountManagersExitCleanup) {
  nsCOMPtr<nsIMsgAccountManager> registered = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  // The test never gives the session its manager, so the clean-up can be seen here only if the
  // contract leads to this very object.
  ASSERT_EQ(mAM.get(), registered.get());
  nsCOMPtr<nsIMsgIncomingServer> keep;
  ASSERT_EQ(NS_OK, mAM->CreateIncomingServer(nsCString("anna"), nsCString("pop.example.com"), nsCString("pop3"),
                                              getter_AddRefs(keep)));
  // Set on one of the two servers only, so the other shows whether the setting is respected.
  ASSERT_EQ(NS_OK, mServer->SetEmptyTrashOnExit(PR_TRUE));
  nsCOMPtr<nsIMsgFolder> emptied, kept;
  ASSERT_EQ(NS_OK, mServer->GetRootFolder(getter_AddRefs(emptied)));
  ASSERT_EQ(NS_OK, keep->GetRootFolder(getter_AddRefs(kept)));
  auto calls = [](nsIMsgFolder* aRoot) { return static_cast<tw::standins::StandInFolder*>(aRoot)->mEmptyTrashCalls; };
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  ASSERT_TRUE(session);
  nsCOMPtr<nsIMsgWindow> first = new FakeMsgWindow();
  nsCOMPtr<nsIMsgWindow> second = new FakeMsgWindow();
  ASSERT_EQ(NS_OK, session->AddMsgWindow(first));
  ASSERT_EQ(NS_OK, session->AddMsgWindow(second));
  ASSERT_EQ(NS_OK, session->RemoveMsgWindow(first));
  // Clean-up belongs to the last window, so closing the first of two must not start it.
  EXPECT_EQ(0, calls(emptied)) << "a window is still open";
  ASSERT_EQ(NS_OK, session->RemoveMsgWindow(second));
  EXPECT_EQ(1, calls(emptied));
  EXPECT_EQ(0, calls(kept)) << "that server does not empty its trash on exit";
}


// Offline nothing may reach a server, so the exit clean-up skips them all.
TEST_F(FolderWiringTest, ExitCleanupWhileOfflineTouchesNoServer) {
  ASSERT_EQ(NS_OK, mServer->SetEmptyTrashOnExit(PR_TRUE));
  nsCOMPtr<nsIMsgFolder> root;
  ASSERT_EQ(NS_OK, mServer->GetRootFolder(getter_AddRefs(root)));
  auto* standIn = static_cast<tw::standins::StandInFolder*>(root.get());
  // A starting count is taken so that the checks do not depend on earlier calls.
  const int before = standIn->mEmptyTrashCalls;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  ASSERT_TRUE(io);
  ASSERT_EQ(NS_OK, io->SetOffline(PR_TRUE));
  EXPECT_EQ(NS_OK, mAM->CleanupOnExit());
  EXPECT_EQ(before, standIn->mEmptyTrashCalls);
  // Going online again shows that the offline state was what held the clean-up back, and restores
  // the shared service for other tests.
  ASSERT_EQ(NS_OK, io->SetOffline(PR_FALSE));
  EXPECT_EQ(NS_OK, mAM->CleanupOnExit());
  EXPECT_EQ(before + 1, standIn->mEmptyTrashCalls);
}

// Shutting the profile down writes the folder cache out and closes it; a
// summary closing later cannot open it again until accounts are loaded anew.
TEST_F(FolderWiringTest, ShutdownSequenceWritesTheFolderCacheAndClosesIt) {
  const nsCString key("/kept/over/shutdown.msf");
  nsCOMPtr<nsIMsgFolderCache> cache;
  ASSERT_EQ(NS_OK, mAM->GetFolderCache(getter_AddRefs(cache)));
  nsCOMPtr<nsIMsgFolderCacheElement> element;
  ASSERT_EQ(NS_OK, cache->GetCacheElement(key, PR_TRUE, getter_AddRefs(element)));
  ASSERT_EQ(NS_OK, element->SetInt32Property("totalMsgs", 12));
  // The test gives up its element and cache first, so that its own references do not keep them in
  // use through the shutdown.
  element = nullptr;
  cache = nullptr;
  nsCOMPtr<nsIObserver> observer = do_QueryInterface(mAM);
  ASSERT_TRUE(observer);
  ASSERT_EQ(NS_OK, observer->Observe(nullptr, "profile-before-change", nullptr));
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, mAM->GetFolderCache(getter_AddRefs(cache)));
  EXPECT_FALSE(cache);
  // A second notification finds nothing left to do.
  EXPECT_EQ(NS_OK, observer->Observe(nullptr, "xpcom-shutdown", nullptr));

  nsCOMPtr<nsIFile> file;
  ASSERT_EQ(NS_OK, NS_GetSpecialDirectory("MFCaF", getter_AddRefs(file)));
  nsCOMPtr<nsILocalFile> local = do_QueryInterface(file);
  // A separate cache object that reads the file afresh, so the value of 12 can only have come from
  // disk.
  nsCOMPtr<nsIMsgFolderCache> reread = do_CreateInstance("@zoduvid.ezu/messenger/msgFolderCache;1");
  ASSERT_TRUE(reread);
  ASSERT_EQ(NS_OK, reread->Init(local));
  ASSERT_EQ(NS_OK, reread->GetCacheElement(key, PR_FALSE, getter_AddRefs(element)));
  ASSERT_TRUE(element) << "the element reached the file";
  int32_t total = 0;
  element->GetInt32Property("totalMsgs", &total);
  EXPECT_EQ(12, total);
  element = nullptr;
  reread->RemoveElement(key);
  reread->Close();

  // Loading the accounts is what makes the folder cache available again after a shutdown.
  ASSERT_EQ(NS_OK, mAM->LoadAccounts());
  EXPECT_EQ(NS_OK, mAM->GetFolderCache(getter_AddRefs(cache)));
  EXPECT_TRUE(cache);
}

TEST_F(FolderWiringTest, SessionTellsTheAccountManagerOfSavedSearchesAddedAndRemoved) {
  // An old file would spoil the check that adding a plain folder writes nothing.
  std::remove(VirtualFoldersPath().c_str());
  ASSERT_EQ(NS_OK, mAM->LoadAccounts());  // which registers with the session
  // Needed even without a file: until this has run, saving writes nothing.
  ASSERT_EQ(NS_OK, mAM->LoadVirtualFolders());
  nsCOMPtr<nsIMsgFolder> root;
  ASSERT_EQ(NS_OK, mServer->GetRootFolder(getter_AddRefs(root)));
  nsCOMPtr<nsIMsgFolder> saved, plain;
  ASSERT_EQ(NS_OK, root->AddSubfolder(nsString(u"Saved"), getter_AddRefs(saved)));
  ASSERT_EQ(NS_OK, root->AddSubfolder(nsString(u"Plain"), getter_AddRefs(plain)));
  // This flag is what sets the saved search apart from the plain folder when the manager hears of
  // either.
  saved->SetFlag(nsMsgFolderFlags::Virtual);
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  ASSERT_EQ(NS_OK, saved->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db)));
  // These two properties of the summary become the "scope=" and "terms=" lines of the record.
  info->SetCharPtrProperty("searchFolderUri", "mailbox://nobody@Local%20Folders/Inbox");
  info->SetCharPtrProperty("searchStr", "ALL");
  nsCOMPtr<nsIFolderListener> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  ASSERT_TRUE(session);

  // Not a saved search: nothing to save.
  EXPECT_EQ(NS_OK, session->OnItemAdded(root, plain));
  struct stat st;
  EXPECT_NE(0, stat(VirtualFoldersPath().c_str(), &st));
  EXPECT_EQ(NS_OK, session->OnItemAdded(root, saved));
  std::string text = ReadAll(VirtualFoldersPath());
  EXPECT_NE(std::string::npos, text.find("/Saved\nscope=mailbox://nobody@Local%20Folders/Inbox\nterms=ALL\n")) << text;
  // Deleted in between, so that the file found after the removal must have been written by it.
  std::remove(VirtualFoldersPath().c_str());
  EXPECT_EQ(NS_OK, session->OnItemRemoved(root, saved));
  EXPECT_EQ(0, stat(VirtualFoldersPath().c_str(), &st)) << "a removed saved search rewrites the file";
  std::remove(VirtualFoldersPath().c_str());
}


class StubIncomingServer : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};

// Answers the password prompt from a script: (result, confirmed, password).
class ScriptedPasswordServer final : public StubIncomingServer {
 public:
  NS_DECL_ISUPPORTS
  struct Answer {
    nsresult rv;
    bool confirmed;
    const char* password;
  };
  NS_IMETHOD GetRealUsername(nsACString& aValue) override {
    aValue.AssignLiteral("anna");
    return NS_OK;
  }
  NS_IMETHOD GetRealHostName(nsACString& aValue) override {
    aValue.AssignLiteral("imap.example.com");
    return NS_OK;
  }
  NS_IMETHOD GetServerURI(nsACString& aValue) override {
    aValue.AssignLiteral("imap://anna@imap.example.com");
    return NS_OK;
  }
  NS_IMETHOD GetPasswordWithUI(const nsAString& aText, const nsAString&, nsIMsgWindow*, PRBool* aOk,
                               nsACString& aPassword) override {
    // Recorded before anything else, so a prompt beyond the end of the script is counted even
    // though it fails.
    mPrompts.push_back(NS_ConvertUTF16toUTF8(aText).get());
    // Ends the prompting with an error when a test's script is too short, where reading on would
    // run past the vector.
    if (mNext >= mScript.size()) return NS_ERROR_UNEXPECTED;
    const Answer& a = mScript[mNext++];
    *aOk = a.confirmed;
    aPassword.Assign(a.password);
    // A remembered password is saved as it is typed.
    if (mStoresTyped && a.confirmed && a.password && *a.password) gPasswords["ximap://anna@imap.example.com"] = a.password;
    return a.rv;
  }
  bool mStoresTyped = false;
  NS_IMETHOD SetPassword(const nsACString& aPassword) override {
    // Setting an empty password counts as forgetting it; the tests expect this once for each wrong
    // guess.
    if (aPassword.IsEmpty()) mClears++;
    return NS_OK;
  }
  std::vector<Answer> mScript;
  size_t mNext = 0;
  std::vector<std::string> mPrompts;
  int mClears = 0;

 private:
  ~ScriptedPasswordServer() = default;
};
NS_IMPL_ISUPPORTS(ScriptedPasswordServer, nsIMsgIncomingServer)

TEST_F(FolderWiringTest, CachePasswordIsCheckedAgainstThePasswordStore) {
  const nsresult kCancel = NS_MSG_PASSWORD_PROMPT_CANCELLED;
  // A wrong password is cleared and asked for again, so "wrong, then right" takes two prompts and
  // one clear. The comparison minds case: "Secret" is wrong. A cancel, a missing confirmation, an
  // empty entry or an error ends it after that prompt, even where the text given is the right one.
  struct Case {
    const char* name;
    std::vector<ScriptedPasswordServer::Answer> script;
    bool ok;
    size_t prompts;
    int clears;
  } cases[] = {
      {"right at once", {{NS_OK, true, "secret"}}, true, 1, 0},
      {"wrong, then right", {{NS_OK, true, "guess"}, {NS_OK, true, "secret"}}, true, 2, 1},
      {"cancelled", {{kCancel, true, "secret"}}, false, 1, 0},
      {"not confirmed", {{NS_OK, false, "secret"}}, false, 1, 0},
      {"nothing typed", {{NS_OK, true, ""}}, false, 1, 0},
      {"wrong, then cancelled", {{NS_OK, true, "Secret"}, {kCancel, false, ""}}, false, 2, 1},
      {"prompt fails", {{NS_ERROR_FAILURE, true, "secret"}}, false, 1, 0},
  };
  // Turns the protection on. The fixture's reset does not cover this preference, so it is cleared
  // at the end of the test.
  Prefs()->SetBoolPref("mail.password_protect_local_cache", PR_TRUE);
  nsCOMPtr<nsIMsgFolder> folder = Folder("twplain://nobody@Local%20Folders/Protected");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gPasswords.clear();
    // The password is compared with the entry under the server's URI with "x" in front.
    gPasswords["ximap://anna@imap.example.com"] = "secret";
    // Set again for each case, because a success before it will have turned it off.
    mAM->SetUserNeedsToAuthenticate(PR_TRUE);
    nsCOMPtr<ScriptedPasswordServer> server = new ScriptedPasswordServer();
    server->mScript = c.script;
    // Starts as the opposite of what is expected, so the call has to write it.
    bool ok = !c.ok;
    nsresult rv = static_cast<PlainFolder*>(folder.get())->PromptForCachePassword(server, nullptr, ok);
    EXPECT_EQ(c.ok, ok);
    EXPECT_EQ(c.ok ? NS_OK : NS_ERROR_FAILURE, rv);
    EXPECT_EQ(c.prompts, server->mPrompts.size());
    EXPECT_EQ(c.clears, server->mClears);
    PRBool needs = PR_FALSE;
    mAM->GetUserNeedsToAuthenticate(&needs);
    // The need to authenticate is lifted by a success only.
    EXPECT_EQ(!c.ok, bool(needs));
    if (!server->mPrompts.empty()) {
      EXPECT_EQ("Enter your password for anna on imap.example.com:", server->mPrompts[0]);
    }
  }
  // A prompt that saves what is typed neither lets a guess in nor keeps it.
  {
    gPasswords.clear();
    gPasswords["ximap://anna@imap.example.com"] = "secret";
    nsCOMPtr<ScriptedPasswordServer> server = new ScriptedPasswordServer();
    server->mStoresTyped = true;
    // The prompt saves "guess" over the stored "secret". Compared with the store as it then
    // stands, the guess would match itself, so the check has to use the password from before the
    // prompt and put it back afterwards.
    server->mScript = {{NS_OK, true, "guess"}, {kCancel, false, ""}};
    bool ok = true;
    EXPECT_EQ(NS_ERROR_FAILURE, static_cast<PlainFolder*>(folder.get())->PromptForCachePassword(server, nullptr, ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ("secret", gPasswords["ximap://anna@imap.example.com"]);
  }
  // Only the "x" entry protects the cache: the plain one is the login password.
  gPasswords.clear();
  gPasswords["imap://anna@imap.example.com"] = "secret";
  nsCOMPtr<ScriptedPasswordServer> server = new ScriptedPasswordServer();
  // The right text is typed, but no "x" entry exists to compare it with, so it is refused and the
  // second prompt is cancelled.
  server->mScript = {{NS_OK, true, "secret"}, {kCancel, false, ""}};
  bool ok = true;
  EXPECT_EQ(NS_ERROR_FAILURE, static_cast<PlainFolder*>(folder.get())->PromptForCachePassword(server, nullptr, ok));
  EXPECT_FALSE(ok);
  Prefs()->ClearUserPref("mail.password_protect_local_cache");
  gPasswords.clear();
}


TEST_F(FolderWiringTest, IdentityFoldersGetTheirFlags) {
  const char* kBase = "twplain://nobody@Local%20Folders/";
  nsCOMPtr<nsIMsgIdentity> identity;
  ASSERT_EQ(NS_OK, mAM->CreateIdentity(getter_AddRefs(identity)));
  nsCOMPtr<nsIMsgAccount> account;
  ASSERT_EQ(NS_OK, mAM->CreateAccount(getter_AddRefs(account)));
  // The account ties the identity to the server, which is how a folder on that server comes to the
  // identity and the addresses it names.
  ASSERT_EQ(NS_OK, account->AddIdentity(identity));
  ASSERT_EQ(NS_OK, account->SetIncomingServer(mServer));
  identity->SetFccFolder(nsCString(std::string(kBase) + "Sent"));
  identity->SetDraftFolder(nsCString(std::string(kBase) + "Drafts"));
  identity->SetStationeryFolder(nsCString(std::string(kBase) + "Templates"));
  nsCOMPtr<nsIMsgFolder> sent = Folder((std::string(kBase) + "Sent").c_str());
  nsCOMPtr<nsIMsgFolder> drafts = Folder((std::string(kBase) + "Drafts").c_str());
  nsCOMPtr<nsIMsgFolder> templates = Folder((std::string(kBase) + "Templates").c_str());
  nsCOMPtr<nsIMsgFolder> other = Folder((std::string(kBase) + "Other").c_str());
  // Called on a folder that no identity names: the three named folders get their flags all the
  // same, and this one gets none.
  ASSERT_EQ(NS_OK, other->ApplyIdentityFolderFlags());
  const std::pair<nsIMsgFolder*, uint32_t> expected[] = {{sent, nsMsgFolderFlags::SentMail},
                                                         {drafts, nsMsgFolderFlags::Drafts},
                                                         {templates, nsMsgFolderFlags::Templates},
                                                         {other, 0}};
  for (const auto& [folder, flag] : expected) {
    uint32_t flags = 0;
    folder->GetFlags(&flags);
    // The mask leaves out other flags the folders may have, so exactly the expected one of these
    // three must be set.
    EXPECT_EQ(flag, flags & (nsMsgFolderFlags::SentMail | nsMsgFolderFlags::Drafts | nsMsgFolderFlags::Templates))
        << UriText(folder);
  }
}

}  // namespace

namespace {

// An account-settings extension named by its constructor's argument.
class NamedExtension final : public nsIMsgAccountManagerExtension {
 public:
  NS_DECL_ISUPPORTS
  NamedExtension(const char* aName, const char* aPackage) : mName(aName), mPackage(aPackage) {}
  NS_IMETHOD GetName(nsACString& aName) override {
    aName.Assign(mName.c_str());
    return NS_OK;
  }
  NS_IMETHOD GetChromePackageName(nsACString& aName) override {
    aName.Assign(mPackage.c_str());
    return NS_OK;
  }
  NS_IMETHOD ShowPanel(nsIMsgIncomingServer*, PRBool* aShow) override {
    *aShow = PR_TRUE;
    return NS_OK;
  }

 private:
  ~NamedExtension() = default;
  std::string mName, mPackage;
};
NS_IMPL_ISUPPORTS(NamedExtension, nsIMsgAccountManagerExtension)

nsresult JunkPageExtension(nsISupports*, REFNSIID aIID, void** aResult) {
  // Held in a local reference while QueryInterface adds the caller's own; the object then lives as
  // long as the caller keeps it.
  nsCOMPtr<nsIMsgAccountManagerExtension> e = new NamedExtension("junkpage", "junkchrome");
  return e->QueryInterface(aIID, aResult);
}
nsresult DiskPageExtension(nsISupports*, REFNSIID aIID, void** aResult) {
  nsCOMPtr<nsIMsgAccountManagerExtension> e = new NamedExtension("diskpage", "diskchrome");
  return e->QueryInterface(aIID, aResult);
}

// The two class IDs differ in their first number, which is enough to keep the components apart.
const nsModuleComponentInfo kExtensions[] = {
    {"junk page", {0x7c1f0e52, 0x2a9d, 0x4c63, {0xb8, 0x41, 0x0d, 0x5e, 0x96, 0x27, 0xa3, 0x11}},
     "@example.test/junkpage;1", JunkPageExtension, nullptr, nullptr},
    {"disk page", {0x7c1f0e53, 0x2a9d, 0x4c63, {0xb8, 0x41, 0x0d, 0x5e, 0x96, 0x27, 0xa3, 0x11}},
     "@example.test/diskpage;1", DiskPageExtension, nullptr, nullptr},
};
const nsModuleInfo kExtensionModule = {"account page extensions", kExtensions, NS_MODULE_COUNT(kExtensions),
                                       nullptr};

}  // namespace

// The manager walks the category, gets the service each entry names and compares the extension's
// own name with the one asked for. The entry names "disk" and "junk" differ from "diskpage" and
// "junkpage", so matching on the entry would fail.
TEST_F(AccountManagerTest, ChromePackageOfANamedExtension) {
  nsCString package;
  EXPECT_EQ(NS_ERROR_UNEXPECTED, mAM->GetChromePackageName(nsCString("junkpage"), package)) << "no extensions";
  ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kExtensionModule));
  nsCOMPtr<nsICategoryManager> categories = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  char* old = nullptr;
  ASSERT_EQ(NS_OK, categories->AddCategoryEntry(NS_ACCOUNTMANAGER_EXTENSIONS_CATEGORY, "disk",
                                                "@example.test/diskpage;1", PR_FALSE, PR_TRUE, &old));
  ASSERT_EQ(NS_OK, categories->AddCategoryEntry(NS_ACCOUNTMANAGER_EXTENSIONS_CATEGORY, "junk",
                                                "@example.test/junkpage;1", PR_FALSE, PR_TRUE, &old));
  ASSERT_EQ(NS_OK, mAM->GetChromePackageName(nsCString("junkpage"), package));
  EXPECT_STREQ("junkchrome", package.get());
  ASSERT_EQ(NS_OK, mAM->GetChromePackageName(nsCString("diskpage"), package));
  EXPECT_STREQ("diskchrome", package.get());
  // Reaching the end of the category without a match gives the same error as having no extensions
  // at all.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, mAM->GetChromePackageName(nsCString("other"), package));
  // An entry naming no service ends the walk.
  ASSERT_EQ(NS_OK, categories->AddCategoryEntry(NS_ACCOUNTMANAGER_EXTENSIONS_CATEGORY, "broken",
                                                "@example.test/nothing;1", PR_FALSE, PR_TRUE, &old));
  EXPECT_EQ(NS_ERROR_UNEXPECTED, mAM->GetChromePackageName(nsCString("nothere"), package));
  // The category manager is shared and is not part of the fixture's reset, so the entries, the
  // broken one included, must not stay behind.
  categories->DeleteCategory(NS_ACCOUNTMANAGER_EXTENSIONS_CATEGORY);
}

// A mail URL finds its server through the account manager: "pop" and
// "news" URLs by their server types, an IMAP URL naming another user by
// host alone.
TEST_F(AccountManagerTest, MailUrlFindsItsServer) {
  nsCOMPtr<nsIMsgIncomingServer> pop, imap, server;
  ASSERT_EQ(NS_OK, mAM->CreateIncomingServer(nsCString("anna"), nsCString("pop.example"), nsCString("pop3"),
                                             getter_AddRefs(pop)));
  ASSERT_EQ(NS_OK, mAM->CreateIncomingServer(nsCString("me"), nsCString("imap.example"), nsCString("imap"),
                                             getter_AddRefs(imap)));
  // The user decides for pop, so bob on anna's host finds nothing. For imap the host is enough,
  // and someone-else gets the server of "me", while an unknown host still fails.
  struct Case {
    const char* spec;
    nsIMsgIncomingServer* expected;
  } cases[] = {
      {"pop://anna@pop.example/", pop},
      {"pop3://anna@pop.example/", pop},
      {"imap://me@imap.example/INBOX", imap},
      {"imap://someone-else@imap.example/Shared", imap},
      {"pop://bob@pop.example/", nullptr},
      {"imap://me@elsewhere.example/INBOX", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    nsCOMPtr<nsMsgMailNewsUrl> url = new nsMsgMailNewsUrl();
    ASSERT_EQ(NS_OK, url->SetSpec(nsCString(c.spec)));
    // Emptied between cases, so a server found for the case before cannot stand in for this one.
    server = nullptr;
    nsresult rv = url->GetServer(getter_AddRefs(server));
    if (c.expected) {
      EXPECT_EQ(NS_OK, rv);
      EXPECT_EQ(c.expected, server.get());
    } else {
      EXPECT_TRUE(NS_FAILED(rv));
      EXPECT_FALSE(server);
    }
  }
}
