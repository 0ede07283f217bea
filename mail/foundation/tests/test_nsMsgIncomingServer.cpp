/*
 * Drives nsMsgIncomingServer through its public methods and checks the results in the preference
 * service, on disk, in a password store and in windows. Small fakes stand in for the
 * collaborators: some are registered with the component manager by contract ID, others are handed
 * straight to the server as arguments. Because the component manager creates the registered ones,
 * what they answer or record sits in globals that the tests fill and read. The ServerTest fixture
 * gives each test a server with a fresh key, so preferences under "mail.server.<key>." do not mix,
 * and it removes that branch afterwards. Values written to the default branch are shared by all
 * servers and outlive a test, which is why several tests put them back by hand.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <map>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIComponentManager.h"
#include "nsIFactory.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIArray.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgProtocolInfo.h"
#include "nsIMsgWindow.h"
#include "nsIAuthPrompt.h"
#include "nsIDocShell.h"
#include "nsMsgUtils.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIURI.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsMsgIncomingServer.h"
#include "nsPasswordStoreGlue.h"
#include "nsServiceManagerUtils.h"
#include "nsScopedContract.h"
#include "tw_testing.h"

namespace {

// A server of the test type "twsrv" with ports 110/995 and biff on.
class TestServer final : public nsMsgIncomingServer {
 public:
  NS_IMETHOD GetLocalStoreType(nsACString& aType) override {
    aType.AssignLiteral("twsrv");
    return NS_OK;
  }
  // Reads a member of the base class, so a test can check that the duplicate table stays bounded
  // and not only what it answers.
  size_t DupTableSize() const { return mDownloadedHdrs.size(); }
};

// Root directory that TestProtocolInfo reports. It is a global because the component manager
// creates the TestProtocolInfo object, leaving a test no instance to configure. It keeps its last
// value after a test, so a test that depends on the root must set it first.
nsCString gDefaultLocalPath;

// Protocol info that the server looks up by its type. Its boolean getters all answer true, so a
// test that wants to see the protocol's answer must start its own variable at false.
class TestProtocolInfo final : public nsIMsgProtocolInfo {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetDefaultLocalPath(nsILocalFile** aPath) override {
    // Builds a new file object from the global at each call, so a change to gDefaultLocalPath
    // takes effect at once, even for an object that already exists.
    return NS_NewNativeLocalFile(gDefaultLocalPath, PR_TRUE, aPath);
  }
  NS_IMETHOD SetDefaultLocalPath(nsILocalFile* aPath) override { return aPath->GetNativePath(gDefaultLocalPath); }
  NS_IMETHOD GetServerIID(nsIID**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRequiresUsername(PRBool* v) override { return Answer(v, PR_TRUE); }
  NS_IMETHOD GetPreflightPrettyNameWithEmailAddress(PRBool* v) override { return Answer(v, PR_TRUE); }
  NS_IMETHOD GetCanDelete(PRBool* v) override { return Answer(v, PR_TRUE); }
  NS_IMETHOD GetCanLoginAtStartUp(PRBool* v) override { return Answer(v, PR_TRUE); }
  NS_IMETHOD GetCanDuplicate(PRBool* v) override { return Answer(v, PR_TRUE); }
  // The port depends only on the secure flag: 995 when it is set, otherwise 110.
  // PortsThroughProtocolInfo relies on the two being different to see which one the server asked
  // for.
  NS_IMETHOD GetDefaultServerPort(PRBool aSecure, int32_t* aPort) override {
    *aPort = aSecure ? 995 : 110;
    return NS_OK;
  }
  NS_IMETHOD GetCanGetMessages(PRBool* v) override { return Answer(v, PR_TRUE); }
  NS_IMETHOD GetCanGetIncomingMessages(PRBool* v) override { return Answer(v, PR_TRUE); }
  NS_IMETHOD GetDefaultDoBiff(PRBool* v) override { return Answer(v, PR_TRUE); }
  NS_IMETHOD GetShowComposeMsgLink(PRBool* v) override { return Answer(v, PR_TRUE); }
  NS_IMETHOD GetNeedToBuildSpecialFolderURIs(PRBool* v) override { return Answer(v, PR_TRUE); }

 private:
  ~TestProtocolInfo() = default;
  static nsresult Answer(PRBool* aOut, PRBool aValue) {
    *aOut = aValue;
    return NS_OK;
  }
};
NS_IMPL_ISUPPORTS(TestProtocolInfo, nsIMsgProtocolInfo)

// Records what reaches the password store.
struct StoreLog {
  std::map<std::string, std::string> entries;
  // Keys passed to RemoveUser in call order, including those that had no entry.
  std::vector<std::string> removed;
} gStore;

// Password store whose data lives in gStore and not in the object, since the service manager
// creates and keeps the instance. SetUp can thus empty the store between tests by assigning a new
// StoreLog, without touching the service. The user name arguments are ignored throughout.
class FakePasswordStore final : public tw::passwordstore::Manager, public tw::passwordstore::ManagerInternal {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD AddUser(const nsACString& aHost, const nsAString&, const nsAString& aPassword) override {
    nsCString pw;
    CopyUTF16toUTF8(aPassword, pw);
    // A second call for the same key overwrites the first password, so the map holds at most one
    // entry for a key.
    gStore.entries[aHost] = pw;
    return NS_OK;
  }
  NS_IMETHOD RemoveUser(const nsACString& aHost, const nsAString&) override {
    gStore.removed.push_back(aHost);
    // erase returns the number of entries removed, 0 or 1 for a map, so removing an unknown key is
    // reported as a failure.
    return gStore.entries.erase(aHost) ? NS_OK : NS_ERROR_FAILURE;
  }
  NS_IMETHOD AddReject(const nsACString&) override { return NS_OK; }
  NS_IMETHOD RemoveReject(const nsACString&) override { return NS_OK; }
  NS_IMETHOD GetEnumerator(nsISimpleEnumerator**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRejectEnumerator(nsISimpleEnumerator**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD FindPasswordEntry(const nsACString& aHost, const nsAString&, const nsAString&, nsACString& aHostFound,
                               nsAString&, nsAString& aPasswordFound) override {
    auto it = gStore.entries.find(aHost);
    // A miss is a failure code and leaves the output strings untouched, so a caller has to test
    // the result before it uses them.
    if (it == gStore.entries.end()) return NS_ERROR_FAILURE;
    aHostFound = aHost;
    CopyUTF8toUTF16(nsCString(it->second), aPasswordFound);
    return NS_OK;
  }

 private:
  ~FakePasswordStore() = default;
};
// The reference counting and interface map are written out because the class has two interface
// bases. A query for nsISupports is ambiguous between them and must go through one fixed base,
// here Manager, so that an object has a single COM identity.
NS_IMPL_ADDREF(FakePasswordStore)
NS_IMPL_RELEASE(FakePasswordStore)
NS_INTERFACE_MAP_BEGIN(FakePasswordStore)
  NS_INTERFACE_MAP_ENTRY(tw::passwordstore::Manager)
  NS_INTERFACE_MAP_ENTRY(tw::passwordstore::ManagerInternal)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, tw::passwordstore::Manager)
NS_INTERFACE_MAP_END

NS_GENERIC_FACTORY_CONSTRUCTOR(TestProtocolInfo)
NS_GENERIC_FACTORY_CONSTRUCTOR(FakePasswordStore)

const nsModuleComponentInfo kFakes[] = {
    {"test protocol info", {0x31c0a7e4, 0x5b2d, 0x4f81, {0x9e, 0x07, 0x6a, 0x12, 0xd3, 0x48, 0xb5, 0x90}},
     NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "twtype", TestProtocolInfoConstructor, nullptr, nullptr},
    {"test password store", {0x31c0a7e5, 0x5b2d, 0x4f81, {0x9e, 0x07, 0x6a, 0x12, 0xd3, 0x48, 0xb5, 0x90}},
     NS_PASSWORDMANAGER_CONTRACTID, FakePasswordStoreConstructor, nullptr, nullptr},
};
// The protocol info is registered under the contract ID prefix followed by "twtype", the type
// SetUp gives each server. A server of another type, such as "tw-no-such-type", finds no protocol
// info through this module.
const nsModuleInfo kFakeModule = {"server test fakes", kFakes, NS_MODULE_COUNT(kFakes), nullptr};

nsCOMPtr<nsIPrefBranch> Prefs() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  return prefs;
}

// Branch for the shipped defaults, rooted at "mail.server.default.", so callers pass only the last
// part of a name. Writing here changes the fallback for every server key, and TearDown does not
// undo it.
nsCOMPtr<nsIPrefBranch> Defaults() {
  nsCOMPtr<nsIPrefService> service = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCOMPtr<nsIPrefBranch> branch;
  service->GetDefaultBranch("mail.server.default.", getter_AddRefs(branch));
  return branch;
}

// Tells a value set for this server from one that merely falls back to a default. It takes the
// full preference name, as Pref() builds it; if the query fails, the preset false stands.
bool HasUser(const std::string& aPref) {
  PRBool has = PR_FALSE;
  Prefs()->PrefHasUserValue(aPref.c_str(), &has);
  return has;
}

// Common setup for tests that need a server with a key and a type. The key is a running number, so
// the first test gets "server1" and the next "server2".
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module is registered once per process, as the component manager outlives the fixtures.
    // The flag is set only after success: a failing ASSERT_EQ returns from SetUp first, and the
    // next test tries again.
    static bool registered = false;
    if (!registered) {
      ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kFakeModule));
      registered = true;
    }
    static int serial = 0;
    mKey = "server" + std::to_string(++serial);
    mServer = new TestServer();
    // The key must be set before the type, because values are stored under the key and the setters
    // fail without one, as ValuesFailBeforeSetKey shows.
    ASSERT_EQ(NS_OK, mServer->SetKey(nsCString(mKey)));
    ASSERT_EQ(NS_OK, mServer->SetType(NS_LITERAL_CSTRING("twtype")));
    gStore = StoreLog();
  }
  void TearDown() override {
    // The trailing dot limits the deletion to this key: without it "mail.server.server1" would
    // also be a prefix of the names for "server10". Keys with a suffix, such as "server5-lp0", are
    // therefore not covered, and the tests that make them delete their own branches.
    Prefs()->DeleteBranch(("mail.server." + mKey + ".").c_str());
    // This preference is global and not below the server's key, so it needs its own reset; left
    // set, it would change how later tests store and look up passwords.
    Prefs()->ClearUserPref("mail.password_protect_local_cache");
  }
  // Full name of a preference of this server: for key "server3", Pref("port") gives
  // "mail.server.server3.port".
  std::string Pref(const char* aName) { return "mail.server." + mKey + "." + aName; }

  std::string mKey;
  nsRefPtr<TestServer> mServer;
};

}  // namespace

namespace {

// Uses plain TEST since the fixture would already have set a key. Reading, writing, clearing and
// the attributes built on them must all report the missing key instead of touching a preference
// with an incomplete name.
TEST(MsgIncomingServer, ValuesFailBeforeSetKey) {
  nsRefPtr<TestServer> server = new TestServer();
  PRBool b;
  int32_t i;
  nsCString s;
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, server->GetBoolValue("x", &b));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, server->SetIntValue("x", 1));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, server->GetCharValue("x", s));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, server->ClearAllValues());
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, server->GetDoBiff(&b));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, server->GetSocketType(&i));
  // The server still has no key here, yet the null pointer is what gets reported, so the argument
  // check comes before the key check.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, server->GetBoolValue("x", nullptr));
}

// Each attribute of the table against both branches: a value equal to the
// shipped default leaves no user value, another value is stored, and the
// getter falls back to the default branch.
TEST_F(ServerTest, AttributeTableAgainstBothBranches) {
  // Each row pairs a preference name with its getter and setter as member pointers of the
  // interface. Calls through them are virtual, so they reach the implementation in the server
  // class. A new boolean attribute needs only another row.
  struct BoolRow {
    const char* pref;
    nsresult (nsIMsgIncomingServer::*get)(PRBool*);
    nsresult (nsIMsgIncomingServer::*set)(PRBool);
  } bools[] = {
      {"download_on_biff", &nsIMsgIncomingServer::GetDownloadOnBiff, &nsIMsgIncomingServer::SetDownloadOnBiff},
      {"useSecAuth", &nsIMsgIncomingServer::GetUseSecAuth, &nsIMsgIncomingServer::SetUseSecAuth},
      {"logon_fallback", &nsIMsgIncomingServer::GetLogonFallback, &nsIMsgIncomingServer::SetLogonFallback},
      {"empty_trash_on_exit", &nsIMsgIncomingServer::GetEmptyTrashOnExit,
       &nsIMsgIncomingServer::SetEmptyTrashOnExit},
      {"valid", &nsIMsgIncomingServer::GetValid, &nsIMsgIncomingServer::SetValid},
      {"canDelete", &nsIMsgIncomingServer::GetCanDelete, &nsIMsgIncomingServer::SetCanDelete},
      {"login_at_startup", &nsIMsgIncomingServer::GetLoginAtStartup, &nsIMsgIncomingServer::SetLoginAtStartup},
      {"limit_offline_message_size", &nsIMsgIncomingServer::GetLimitOfflineMessageSize,
       &nsIMsgIncomingServer::SetLimitOfflineMessageSize},
      {"allows_specialfolders_usage", &nsIMsgIncomingServer::GetAllowsSpecialFoldersUsage,
       &nsIMsgIncomingServer::SetAllowsSpecialFoldersUsage},
      {"canCreateFolders", &nsIMsgIncomingServer::GetCanCreateFolders, &nsIMsgIncomingServer::SetCanCreateFolders},
      {"canFileMessages", &nsIMsgIncomingServer::GetCanFileMessages, &nsIMsgIncomingServer::SetCanFileMessages},
      {"isSecure", &nsIMsgIncomingServer::GetIsSecure, &nsIMsgIncomingServer::SetIsSecure},
  };
  for (const auto& row : bools) {
    Defaults()->SetBoolPref(row.pref, PR_TRUE);
    // Starts as the opposite of the default just written, so a getter that returns success without
    // filling in the value is caught.
    PRBool value = PR_FALSE;
    EXPECT_EQ(NS_OK, (mServer.get()->*row.get)(&value)) << row.pref;
    EXPECT_TRUE(value) << row.pref << " falls back to the default";
    EXPECT_EQ(NS_OK, (mServer.get()->*row.set)(PR_FALSE)) << row.pref;
    EXPECT_TRUE(HasUser(Pref(row.pref))) << row.pref;
    (mServer.get()->*row.get)(&value);
    EXPECT_FALSE(value) << row.pref;
    // The user value is false at this point. Setting true, which equals the default, must drop the
    // user value instead of storing a second true, so that a later change of the default still
    // reaches this server.
    EXPECT_EQ(NS_OK, (mServer.get()->*row.set)(PR_TRUE)) << row.pref;
    EXPECT_FALSE(HasUser(Pref(row.pref))) << row.pref << ": equal to the default clears";
    // Default values cannot be removed; put back the neutral one.
    Defaults()->SetBoolPref(row.pref, PR_FALSE);
  }

  struct IntRow {
    const char* pref;
    nsresult (nsIMsgIncomingServer::*get)(int32_t*);
    nsresult (nsIMsgIncomingServer::*set)(int32_t);
  } ints[] = {
      {"check_time", &nsIMsgIncomingServer::GetBiffMinutes, &nsIMsgIncomingServer::SetBiffMinutes},
      {"max_size", &nsIMsgIncomingServer::GetMaxMessageSize, &nsIMsgIncomingServer::SetMaxMessageSize},
      {"dup_action", &nsIMsgIncomingServer::GetIncomingDuplicateAction,
       &nsIMsgIncomingServer::SetIncomingDuplicateAction},
      {"offline_support_level", &nsIMsgIncomingServer::GetOfflineSupportLevel,
       &nsIMsgIncomingServer::SetOfflineSupportLevel},
  };
  // Same cycle as for the booleans: the default 7 is read, 42 is stored as a user value, and
  // setting 7 again clears it. The default then goes back to 0, which is also what a missing
  // integer reads as.
  for (const auto& row : ints) {
    Defaults()->SetIntPref(row.pref, 7);
    int32_t value = 0;
    EXPECT_EQ(NS_OK, (mServer.get()->*row.get)(&value)) << row.pref;
    EXPECT_EQ(7, value) << row.pref;
    EXPECT_EQ(NS_OK, (mServer.get()->*row.set)(42)) << row.pref;
    EXPECT_TRUE(HasUser(Pref(row.pref))) << row.pref;
    (mServer.get()->*row.get)(&value);
    EXPECT_EQ(42, value) << row.pref;
    EXPECT_EQ(NS_OK, (mServer.get()->*row.set)(7)) << row.pref;
    EXPECT_FALSE(HasUser(Pref(row.pref))) << row.pref;
    Defaults()->SetIntPref(row.pref, 0);
  }

  struct CharRow {
    const char* pref;
    nsresult (nsIMsgIncomingServer::*get)(nsACString&);
    nsresult (nsIMsgIncomingServer::*set)(const nsACString&);
  } chars[] = {
      {"userName", &nsIMsgIncomingServer::GetUsername, &nsIMsgIncomingServer::SetUsername},
      {"type", &nsIMsgIncomingServer::GetType, &nsIMsgIncomingServer::SetType},
  };
  for (const auto& row : chars) {
    // Keeps the value from before the row and restores it at the end. This matters for "type",
    // which SetUp made "twtype" and which the lookup of the protocol info depends on.
    nsCString old;
    (mServer.get()->*row.get)(old);
    EXPECT_EQ(NS_OK, (mServer.get()->*row.set)(NS_LITERAL_CSTRING("value"))) << row.pref;
    nsCString value;
    (mServer.get()->*row.get)(value);
    EXPECT_EQ("value", value) << row.pref;
    EXPECT_EQ(NS_OK, (mServer.get()->*row.set)(nsCString())) << row.pref;
    EXPECT_FALSE(HasUser(Pref(row.pref))) << row.pref << ": empty clears";
    (mServer.get()->*row.set)(old);
  }

  // A missing preference reads as false, 0, empty, with success.
  PRBool b = PR_TRUE;
  // These variables begin with values other than the expected ones, so the checks below show that
  // the getters really overwrite their outputs when no preference exists.
  int32_t i = 5;
  nsCString s("x");
  nsString u(NS_LITERAL_STRING("x"));
  EXPECT_EQ(NS_OK, mServer->GetBoolValue("tw_nowhere", &b));
  EXPECT_EQ(NS_OK, mServer->GetIntValue("tw_nowhere", &i));
  EXPECT_EQ(NS_OK, mServer->GetCharValue("tw_nowhere", s));
  EXPECT_EQ(NS_OK, mServer->GetUnicharValue("tw_nowhere", u));
  EXPECT_FALSE(b);
  EXPECT_EQ(0, i);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_TRUE(u.IsEmpty());
}

// The pretty name has three sources: a stored "name" wins, otherwise it is "user on host", and
// with no user name the host alone. The stored text holds a non-ASCII letter and quotes to show
// that it survives the trip through the preference.
TEST_F(ServerTest, UnicharValueRoundTripsAndPrettyName) {
  mServer->SetHostName(NS_LITERAL_CSTRING("mail.example.org"));
  nsString name;
  mServer->GetPrettyName(name);
  EXPECT_EQ(NS_LITERAL_STRING("mail.example.org"), name) << "no user: the host alone";
  mServer->SetUsername(NS_LITERAL_CSTRING("anna"));
  mServer->GetPrettyName(name);
  EXPECT_EQ(NS_LITERAL_STRING("anna on mail.example.org"), name);
  nsString stored;
  AppendUTF8toUTF16("Jürgen's \"mail\"", stored);
  EXPECT_EQ(NS_OK, mServer->SetUnicharValue("name", stored));
  mServer->GetPrettyName(name);
  EXPECT_EQ(stored, name);
  EXPECT_EQ(NS_OK, mServer->SetUnicharValue("name", nsString()));
  EXPECT_FALSE(HasUser(Pref("name")));
}

// Host names with ports: only "host:port" and "[v6]:port" split; an IPv6
// literal stays whole.
TEST_F(ServerTest, HostNameSplitting) {
  struct Case {
    const char* input;
    const char* host;
    int32_t port;  // -2: unchanged
  } cases[] = {
      {"pop.example.com:995", "pop.example.com", 995},
      {"pop.example.com:abc", "pop.example.com", -2},
      {"::1", "::1", -2},
      {"fe80::1:2", "fe80::1:2", -2},
      {"[::1]:1110", "::1", 1110},
      {"[::1]", "[::1]", -2},
      {"[::1]:x", "[::1]:x", -2},
      {"plain", "plain", -2},
      {"host:99999", "host", -2},
  };
  for (const auto& c : cases) {
    // Reset in each round, or the port taken from one case, such as 995 from the first, would be
    // mistaken for an unchanged port in the next.
    mServer->SetIntValue("port", 2525);
    // The host and the port are judged separately. "host:99999" loses its suffix, but the number
    // is beyond the largest TCP port, 65535, so 2525 stays. "[::1]:x" has no numeric port and is
    // kept whole, brackets included, whereas "[::1]:1110" gives host "::1" and port 1110.
    ASSERT_EQ(NS_OK, mServer->SetHostName(nsCString(c.input))) << c.input;
    nsCString host;
    mServer->GetHostName(host);
    EXPECT_EQ(c.host, host) << c.input;
    int32_t port = 0;
    mServer->GetIntValue("port", &port);
    EXPECT_EQ(c.port == -2 ? 2525 : c.port, port) << c.input;
  }
  // A stored value with a port is split when read.
  Prefs()->SetCharPref(Pref("hostname").c_str(), "imap.example.com:1143");
  nsCString host;
  // The preference was written directly, past SetHostName, so the split has to happen in the
  // getter. GetHostName must run before GetPort here, as reading the host is what is expected to
  // move 1143 into the port.
  mServer->GetHostName(host);
  EXPECT_EQ("imap.example.com", host);
  int32_t port = 0;
  mServer->GetPort(&port);
  EXPECT_EQ(1143, port);
}

TEST_F(ServerTest, PortsThroughProtocolInfo) {
  // With -1 as the stored port, GetPort asks the protocol info: 110 at first, then 995 once the
  // server is marked secure, with no port written in between.
  Defaults()->SetIntPref("port", -1);
  int32_t port = 0;
  EXPECT_EQ(NS_OK, mServer->GetPort(&port));
  EXPECT_EQ(110, port);
  mServer->SetIsSecure(PR_TRUE);
  mServer->GetPort(&port);
  EXPECT_EQ(995, port);
  // 995 is the protocol's default for a secure server, so it is turned into -1. That equals the
  // default branch, so no user value remains. 1995 matches no default and is stored as it is.
  EXPECT_EQ(NS_OK, mServer->SetPort(995));
  EXPECT_FALSE(HasUser(Pref("port"))) << "the default port is stored as the default -1";
  EXPECT_EQ(NS_OK, mServer->SetPort(1995));
  mServer->GetPort(&port);
  EXPECT_EQ(1995, port);

  // No protocol information for the type: the lookup's failure.
  mServer->SetType(NS_LITERAL_CSTRING("tw-no-such-type"));
  // SetPort needs the protocol info to compare the port with the default, so the lookup failure
  // must reach the caller.
  EXPECT_TRUE(NS_FAILED(mServer->SetPort(1)));
}

// Covers two attributes that do not follow the table's rules: the biff flag falls back to the
// protocol info and is written even when it equals the default, and reading the socket type can
// write a preference.
TEST_F(ServerTest, DoBiffAndSocketTypeExceptions) {
  PRBool biff = PR_FALSE;
  EXPECT_EQ(NS_OK, mServer->GetDoBiff(&biff));
  EXPECT_TRUE(biff) << "the protocol's default";
  Defaults()->SetBoolPref("check_new_mail", PR_TRUE);
  EXPECT_EQ(NS_OK, mServer->SetDoBiff(PR_TRUE));
  EXPECT_TRUE(HasUser(Pref("check_new_mail"))) << "written directly, even when equal to the default";
  Defaults()->SetBoolPref("check_new_mail", PR_FALSE);

  // Only the isSecure flag is set, and no socketType. The first GetSocketType derives 3 from the
  // flag and also saves it, so the value is afterwards present under socketType itself.
  Prefs()->SetBoolPref(Pref("isSecure").c_str(), PR_TRUE);
  int32_t type = 0;
  EXPECT_EQ(NS_OK, mServer->GetSocketType(&type));
  EXPECT_EQ(3, type);
  int32_t stored = 0;
  EXPECT_EQ(NS_OK, Prefs()->GetIntPref(Pref("socketType").c_str(), &stored));
  EXPECT_EQ(3, stored) << "migrated";
}

// Only the absolute "directory" value exists at first. Reading it through GetFileValue must return
// the same file and, as a side effect, write "directory-rel", so that later reads can follow a
// moved profile.
TEST_F(ServerTest, FileValueGainsRelativeForm) {
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(TW_TestProfileDir()) + "/Mail/x", PR_TRUE, getter_AddRefs(file));
  Prefs()->SetComplexValue(Pref("directory").c_str(), NS_GET_IID(nsILocalFile), file);
  EXPECT_FALSE(HasUser(Pref("directory-rel")));
  nsCOMPtr<nsILocalFile> read;
  EXPECT_EQ(NS_OK, mServer->GetFileValue("directory-rel", "directory", getter_AddRefs(read)));
  ASSERT_TRUE(read);
  nsCString a, b;
  file->GetNativePath(a);
  read->GetNativePath(b);
  EXPECT_EQ(a, b);
  char* rel = nullptr;
  ASSERT_EQ(NS_OK, Prefs()->GetCharPref(Pref("directory-rel").c_str(), &rel));
  // The relative form names its base directory in brackets and then gives the path below it, here
  // Mail/x under the profile directory.
  EXPECT_STREQ("[ProfD]Mail/x", rel);
  // GetCharPref hands out an allocated copy that belongs to the caller.
  NS_Free(rel);
}

// The local directory: the host becomes one safe leaf under the type's
// root, directories are private.
TEST_F(ServerTest, LocalPathStaysUnderRoot) {
  // The test does not create this directory itself. Its mode, checked below, is thus the one it
  // gets while GetLocalPath builds the path.
  std::string root = std::string(TW_TestProfileDir()) + "/Root-" + mKey;
  gDefaultLocalPath = root.c_str();
  struct Case {
    const char* host;
  } cases[] = {{"pop.example.com"}, {".."}, {"../../etc"}, {"a/b"}};
  // The loop variable must stay a reference: &c - cases is used as the index for the key suffix,
  // and the address of a copy would not lie within the array.
  for (const auto& c : cases) {
    nsRefPtr<TestServer> server = new TestServer();
    // A key for each case, such as "server7-lp0" and "server7-lp1", keeps the directory stored for
    // one host from being returned for the next.
    std::string key = mKey + "-lp" + std::to_string(&c - cases);
    server->SetKey(nsCString(key));
    server->SetType(NS_LITERAL_CSTRING("twtype"));
    server->SetHostName(nsCString(c.host));
    nsCOMPtr<nsILocalFile> path;
    ASSERT_EQ(NS_OK, server->GetLocalPath(getter_AddRefs(path))) << c.host;
    nsCOMPtr<nsIFile> parent;
    path->GetParent(getter_AddRefs(parent));
    nsCString parentPath, leaf;
    parent->GetNativePath(parentPath);
    path->GetNativeLeafName(leaf);
    // Comparing the parent with the root catches a host that climbs out, like "../../etc", as well
    // as one that adds a level, like "a/b". The leaf checks then exclude names that begin with a
    // dot, among them "..", and names with a slash.
    EXPECT_EQ(root, std::string(parentPath)) << c.host;
    EXPECT_NE('.', leaf.First()) << c.host;
    EXPECT_EQ(kNotFound, leaf.FindChar('/')) << c.host;
    nsCString full;
    path->GetNativePath(full);
    struct stat st;
    ASSERT_EQ(0, stat(full.get(), &st)) << full.get();
    // Masking with 0777 keeps the permission bits and drops the file type, so 0700 means that only
    // the owner has access.
    EXPECT_EQ(0700u, st.st_mode & 0777) << c.host;
    ASSERT_EQ(0, stat(root.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    // The answer is kept.
    nsCOMPtr<nsILocalFile> again;
    server->GetLocalPath(getter_AddRefs(again));
    nsCString againPath;
    again->GetNativePath(againPath);
    EXPECT_EQ(full, againPath);
    Prefs()->DeleteBranch(("mail.server." + key + ".").c_str());
  }
  nsCString readable;
  // A safe host name stays readable.
  nsRefPtr<TestServer> server = new TestServer();
  server->SetKey(nsCString(mKey + "-readable"));
  server->SetType(NS_LITERAL_CSTRING("twtype"));
  server->SetHostName(NS_LITERAL_CSTRING("news.example.net"));
  nsCOMPtr<nsILocalFile> path;
  ASSERT_EQ(NS_OK, server->GetLocalPath(getter_AddRefs(path)));
  path->GetNativeLeafName(readable);
  EXPECT_EQ("news.example.net", readable);
  Prefs()->DeleteBranch(("mail.server." + mKey + "-readable.").c_str());
}

class HdrStubs : public nsIMsgDBHdr {
 public:
#include "nsIMsgDBHdr_stubs.inc"
};

// Message header with just an id and a subject, the two values the duplicate check is tested with.
// The getters return allocated copies because the caller frees the strings.
class Hdr final : public HdrStubs {
 public:
  NS_DECL_ISUPPORTS
  Hdr(const char* aId, const char* aSubject) : mId(aId), mSubject(aSubject) {}
  NS_IMETHOD GetMessageId(char** aResult) override {
    *aResult = NS_strdup(mId.get());
    return NS_OK;
  }
  NS_IMETHOD GetSubject(char** aResult) override {
    *aResult = NS_strdup(mSubject.get());
    return NS_OK;
  }
  nsCString mId, mSubject;

 private:
  ~Hdr() = default;
};
NS_IMPL_ISUPPORTS(Hdr, nsIMsgDBHdr)

bool IsDup(nsIMsgIncomingServer* aServer, const char* aId, const char* aSubject) {
  // The header exists only for this call, so a later match depends on what the server itself
  // recorded. The call is not a pure query: a header that is not found is added to the table, so
  // asking twice gives false and then true.
  nsCOMPtr<nsIMsgDBHdr> hdr = new Hdr(aId, aSubject);
  PRBool dup = PR_FALSE;
  EXPECT_EQ(NS_OK, aServer->IsNewHdrDuplicate(hdr, &dup));
  return dup;
}

TEST_F(ServerTest, DuplicateKeysAreSeparated) {
  EXPECT_FALSE(IsDup(mServer, "<ab@x>", "c"));
  EXPECT_TRUE(IsDup(mServer, "<ab@x>", "c"));
  // The same bytes split differently are another message.
  EXPECT_FALSE(IsDup(mServer, "<ab@x>c", ""));
  // Together with the two checks above, this makes three splits of the same bytes "<ab@x>c" into
  // id and subject. A key made by plain joining would treat them as one message, so the parts need
  // a separator.
  EXPECT_FALSE(IsDup(mServer, "<ab@", "x>c"));
  // No message-id: never checked, never recorded.
  EXPECT_FALSE(IsDup(mServer, "", "subject"));
  EXPECT_FALSE(IsDup(mServer, "", "subject"));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mServer->IsNewHdrDuplicate(nullptr, nullptr));
}

TEST_F(ServerTest, DuplicateTableKeepsTheLatest250) {
  // After headers 0 to 499 the latest 250 are 250 to 499. Id 260 lies inside that range and must
  // still be known, while 10 must be forgotten.
  for (int i = 0; i < 500; ++i)
    EXPECT_FALSE(IsDup(mServer, ("<" + std::to_string(i) + "@x>").c_str(), "s"));
  EXPECT_LE(mServer->DupTableSize(), 250u);
  EXPECT_TRUE(IsDup(mServer, "<499@x>", "s"));
  EXPECT_TRUE(IsDup(mServer, "<260@x>", "s"));
  // Checked last because a miss records the header again, which could push out an entry that the
  // other checks look for.
  EXPECT_FALSE(IsDup(mServer, "<10@x>", "s"));
}

// Counts notifications and notes whether one carried any data; a null pointer and an empty string
// both count as no data.
class LoginObserver final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) override {
    ++mCount;
    mHadData = aData && *aData;
    nsCOMPtr<nsIURI> uri = do_QueryInterface(aSubject);
    if (uri) uri->GetSpec(mSpec);
    return NS_OK;
  }
  int mCount = 0;
  bool mHadData = false;
  nsCString mSpec;

 private:
  ~LoginObserver() = default;
};
NS_IMPL_ISUPPORTS(LoginObserver, nsIObserver)

TEST_F(ServerTest, StoredPasswordGoesToTheStoreNotTheNotification) {
  mServer->SetHostName(NS_LITERAL_CSTRING("pop.example.com"));
  mServer->SetUsername(NS_LITERAL_CSTRING("anna"));
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsCOMPtr<LoginObserver> observer = new LoginObserver();
  // PR_FALSE asks for a strong reference, so the observer service keeps the observer until it is
  // removed. Without RemoveObserver below it would go on receiving notifications from later tests.
  obs->AddObserver(observer, "login-succeeded", PR_FALSE);

  // Without a protected cache nothing is stored here.
  mServer->SetPassword(NS_LITERAL_CSTRING("s3cret"));
  EXPECT_EQ(NS_OK, mServer->StorePassword());
  EXPECT_TRUE(gStore.entries.empty());
  EXPECT_EQ(0, observer->mCount);

  Prefs()->SetBoolPref("mail.password_protect_local_cache", PR_TRUE);
  EXPECT_EQ(NS_OK, mServer->StorePassword());
  // The password is stored under the server URI with an "x" in front. Entries under the plain URI
  // are a separate key, which is the one the prompt tests use.
  ASSERT_EQ(1u, gStore.entries.count("xtwsrv://anna@pop.example.com"));
  EXPECT_EQ("s3cret", gStore.entries["xtwsrv://anna@pop.example.com"]);
  EXPECT_EQ(1, observer->mCount);
  EXPECT_FALSE(observer->mHadData) << "no notification carries the password";
  obs->RemoveObserver(observer, "login-succeeded");

  // Forgetting removes both keys and the session copy.
  gStore.entries["twsrv://anna@pop.example.com"] = "old";
  // An entry under the plain URI was just added, so both keys exist now. An empty store afterwards
  // shows that both were removed, and the empty GetPassword that no copy stayed in the server
  // object.
  EXPECT_EQ(NS_OK, mServer->ForgetPassword());
  EXPECT_TRUE(gStore.entries.empty());
  nsCString pw;
  mServer->GetPassword(pw);
  EXPECT_TRUE(pw.IsEmpty());
}

TEST_F(ServerTest, PromptRequiredUsesTheStore) {
  mServer->SetHostName(NS_LITERAL_CSTRING("h.example"));
  // No user name is set, so the key is the URI without one. Finding the entry makes a prompt
  // unnecessary and also loads the password into the server, as the following GetPassword shows.
  gStore.entries["twsrv://h.example"] = "pw";
  PRBool required = PR_TRUE;
  EXPECT_EQ(NS_OK, mServer->GetPasswordPromptRequired(&required));
  EXPECT_FALSE(required);
  nsCString pw;
  mServer->GetPassword(pw);
  EXPECT_EQ("pw", pw);

  // Drops the password loaded above; otherwise it could answer and the store would not be
  // consulted. The entry is then written again so that the second half starts from a known state.
  mServer->ForgetSessionPassword();
  gStore.entries["twsrv://h.example"] = "pw";
  Prefs()->SetBoolPref("mail.password_protect_local_cache", PR_TRUE);
  EXPECT_EQ(NS_OK, mServer->GetPasswordPromptRequired(&required));
  // With the protected cache on, an entry under the plain URI no longer counts: a prompt is
  // required and the entry is deleted.
  EXPECT_TRUE(required);
  EXPECT_EQ(0u, gStore.entries.count("twsrv://h.example")) << "removed from the store";
}

TEST_F(ServerTest, ServerURIAndEquals) {
  mServer->SetHostName(NS_LITERAL_CSTRING("mail.example.org"));
  nsCString uri;
  mServer->GetServerURI(uri);
  EXPECT_EQ("twsrv://mail.example.org", uri);
  mServer->SetUsername(NS_LITERAL_CSTRING("a b@c"));
  mServer->GetServerURI(uri);
  // The space and the "@" in the user name are escaped as %20 and %40. A raw "@" could be taken
  // for the one that separates the user from the host.
  EXPECT_EQ("twsrv://a%20b%40c@mail.example.org", uri);

  nsRefPtr<TestServer> other = new TestServer();
  // The second object is given nothing but the key, so equality cannot rest on object identity or
  // on values set through the first object.
  other->SetKey(nsCString(mKey));
  PRBool same = PR_FALSE;
  EXPECT_EQ(NS_OK, mServer->Equals(other, &same));
  EXPECT_TRUE(same);
  nsString text;
  mServer->ToString(text);
  nsString expected(NS_LITERAL_STRING("[nsIMsgIncomingServer: "));
  AppendUTF8toUTF16(nsCString(mKey), expected);
  expected.Append(PRUnichar(']'));
  EXPECT_EQ(expected, text);
}

TEST_F(ServerTest, HostRenameFollowsInPrettyName) {
  mServer->SetHostName(NS_LITERAL_CSTRING("old.example"));
  // The old host appears twice, so replacing only the first occurrence would leave "old.example"
  // in the brackets.
  mServer->SetUnicharValue("name", NS_LITERAL_STRING("me on old.example (old.example)"));
  EXPECT_EQ(NS_OK, mServer->SetRealHostName(NS_LITERAL_CSTRING("new.example")));
  nsString name;
  mServer->GetPrettyName(name);
  EXPECT_EQ(NS_LITERAL_STRING("me on new.example (new.example)"), name);
}

class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

// Folder that knows only its directory. The server takes the place of its filter rules from the
// root folder's path, so this is enough for the test below.
class DirFolder final : public FolderStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit DirFolder(const nsCString& aPath) : mPath(aPath) {}
  NS_IMETHOD GetFilePath(nsILocalFile** aPath) override { return NS_NewNativeLocalFile(mPath, PR_TRUE, aPath); }
  nsCString mPath;

 private:
  ~DirFolder() = default;
};
NS_IMPL_ISUPPORTS(DirFolder, nsIMsgFolder)

TEST_F(ServerTest, OldRulesFileIsCopied) {
  std::string dir = std::string(TW_TestProfileDir()) + "/rules-" + mKey;
  mkdir(dir.c_str(), 0700);
  FILE* f = fopen((dir + "/rules.dat").c_str(), "w");
  ASSERT_TRUE(f);
  fputs("version=\"9\"\n", f);
  // Closing flushes the line to disk before the server copies the file.
  fclose(f);
  nsCOMPtr<nsIMsgFolder> root = new DirFolder(nsCString(dir));
  // Must precede GetFilterList, which finds the directory through the root folder. The return
  // value of that call is not examined; the test looks at the copied file alone.
  mServer->SetRootFolder(root);
  nsIMsgFilterList* list = nullptr;
  mServer->GetFilterList(nullptr, &list);
  FILE* copy = fopen((dir + "/msgFilterRules.dat").c_str(), "r");
  ASSERT_TRUE(copy);
  // Zero-filled, so if nothing can be read the comparison sees an empty string and fails instead
  // of reading undefined bytes.
  char line[64] = {};
  fgets(line, sizeof(line), copy);
  fclose(copy);
  EXPECT_STREQ("version=\"9\"\n", line);
}

}  // namespace

namespace {

class AccountManagerStubs : public nsIMsgAccountManager {
 public:
#include "nsIMsgAccountManager_stubs.inc"
};

// Answers its servers, nothing else.
class ServersOnly final : public AccountManagerStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetAllServers(nsIArray** aServers) override {
    nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID);
    for (auto& s : gServers) array->AppendElement(s, PR_FALSE);
    // The out parameter gets its own reference, because the local smart pointer releases the array
    // on return.
    NS_ADDREF(*aServers = array);
    return NS_OK;
  }
  // Static because the component manager creates the ServersOnly object, so a test has no instance
  // to give its servers to. It holds strong references and must be cleared by the test that fills
  // it.
  static std::vector<nsCOMPtr<nsIMsgIncomingServer>> gServers;

 private:
  ~ServersOnly() = default;
};
std::vector<nsCOMPtr<nsIMsgIncomingServer>> ServersOnly::gServers;
NS_IMPL_ISUPPORTS(ServersOnly, nsIMsgAccountManager)
NS_GENERIC_FACTORY_CONSTRUCTOR(ServersOnly)

TEST_F(ServerTest, FolderUriFromDirInProfile) {
  static const nsModuleComponentInfo kAM[] = {
      {"servers-only account manager", {0x31c0a7e6, 0x5b2d, 0x4f81, {0x9e, 0x07, 0x6a, 0x12, 0xd3, 0x48, 0xb5, 0x90}},
       NS_MSGACCOUNTMANAGER_CONTRACTID, ServersOnlyConstructor, nullptr, nullptr}};
  static const nsModuleInfo kModule = {"servers-only", kAM, NS_MODULE_COUNT(kAM), nullptr};
  tw::ScopedStandIns standIns(kModule);  // for this test only
  std::string root = std::string(TW_TestProfileDir()) + "/uri-" + mKey;
  mkdir(root.c_str(), 0700);
  nsCOMPtr<nsILocalFile> dir;
  NS_NewNativeLocalFile(nsCString((root + "/host").c_str()), PR_TRUE, getter_AddRefs(dir));
  mServer->SetHostName(NS_LITERAL_CSTRING("host"));
  mServer->SetUsername(NS_LITERAL_CSTRING("me"));
  ASSERT_EQ(NS_OK, mServer->SetLocalPath(dir));
  ServersOnly::gServers = {mServer.get()};

  struct Case {
    const char* path;
    const char* uri;  // null: no folder
  } cases[] = {
      {"/host/Inbox", "twsrv://me@host/Inbox"},
      {"/host/Lists.sbd/Tarn Users", "twsrv://me@host/Lists/Tarn%20Users"},
      {"/host2/Inbox", nullptr},
      {"/host", nullptr},
      {"/elsewhere", nullptr},
  };
  // The ".sbd" suffix marks the directory of subfolders and drops out of the URI, and the space is
  // escaped. "/host2/Inbox" begins with the same characters as "/host" but is not below it, so a
  // plain prefix comparison would give a wrong match. The server's directory itself is not a
  // folder.
  for (const auto& c : cases) {
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString((root + c.path).c_str()), PR_TRUE, getter_AddRefs(file));
    nsCString uri;
    nsresult rv = FolderUriFromDirInProfile(file, uri);
    if (c.uri) {
      EXPECT_EQ(NS_OK, rv) << c.path;
      EXPECT_EQ(c.uri, uri) << c.path;
    } else {
      EXPECT_EQ(NS_ERROR_FAILURE, rv) << c.path;
    }
  }
  // The static list would otherwise keep this server alive beyond the fixture and offer it to a
  // later use of ServersOnly.
  ServersOnly::gServers.clear();
}

}  // namespace

namespace {

// Headless, an unanswered password dialog is a cancel.
TEST_F(ServerTest, PasswordPromptCancelledAndStoredPassword) {
  mServer->SetHostName(NS_LITERAL_CSTRING("prompt.example"));
  mServer->SetUsername(NS_LITERAL_CSTRING("anna"));
  PRBool okay = PR_TRUE;
  // Holds old text beforehand to show that a cancelled prompt empties the caller's string, so a
  // stale password cannot pass for an answer.
  nsCString password("stale");
  EXPECT_EQ(NS_MSG_PASSWORD_PROMPT_CANCELLED,
            mServer->GetPasswordWithUI(NS_LITERAL_STRING("Password?"), NS_LITERAL_STRING("Mail"), nullptr, &okay,
                                       password));
  EXPECT_FALSE(okay);
  EXPECT_TRUE(password.IsEmpty());
  nsCString held("x");
  mServer->GetPassword(held);
  EXPECT_TRUE(held.IsEmpty());

  // A remembered password is used without asking.
  gStore.entries["twsrv://anna@prompt.example"] = "remembered";
  // Since an unanswered dialog counts as a cancel here, success with the stored text also shows
  // that no dialog was involved.
  EXPECT_EQ(NS_OK, mServer->GetPasswordWithUI(NS_LITERAL_STRING("Password?"), NS_LITERAL_STRING("Mail"), nullptr,
                                              &okay, password));
  EXPECT_TRUE(okay);
  EXPECT_EQ("remembered", password);
}

}  // namespace

namespace {

class WindowStubs : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};

// Records what is displayed as "title | body", with " | cleared" added when the clear flag is set,
// so a test can compare one string.
class PaneWindow final : public WindowStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD DisplayHTMLInMessagePane(const nsAString& aTitle, const nsAString& aBody, PRBool aClear) override {
    shown.push_back(std::string(NS_ConvertUTF16toUTF8(aTitle).get()) + " | " +
                    NS_ConvertUTF16toUTF8(aBody).get() + (aClear ? " | cleared" : ""));
    return NS_OK;
  }
  std::vector<std::string> shown;

 private:
  ~PaneWindow() = default;
};
NS_IMPL_ISUPPORTS(PaneWindow, nsIMsgWindow)

}  // namespace

TEST_F(ServerTest, OfflineMessageGoesToTheMessagePane) {
  nsCOMPtr<PaneWindow> window = new PaneWindow();
  ASSERT_EQ(NS_OK, mServer->DisplayOfflineMsg(window));
  ASSERT_EQ(1u, window->shown.size());
  // A find result of 0 means the text starts with this. Only the title and the beginning of the
  // body are fixed, and the rest of the wording may change without breaking the test.
  EXPECT_EQ(0u, window->shown[0].find("Go Online to View This Message | The body of this message has not been"))
      << window->shown[0];
  // Having no window is accepted: there is nowhere to show the message, and the call still
  // succeeds.
  EXPECT_EQ(NS_OK, mServer->DisplayOfflineMsg(nullptr));
}

namespace {

// A window's own password dialog: records what it was asked and answers.
class WindowAuthPrompt final : public nsIAuthPrompt {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Prompt(const PRUnichar*, const PRUnichar*, const PRUnichar*, uint32_t, const PRUnichar*, PRUnichar**,
                    PRBool*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD PromptUsernameAndPassword(const PRUnichar*, const PRUnichar*, const PRUnichar*, uint32_t, PRUnichar**,
                                       PRUnichar**, PRBool*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  // Answers "typed" and confirms. The arguments are recorded as "title | text | realm | save mode"
  // so that their order can be checked; the password is an allocated copy for the caller to free.
  NS_IMETHOD PromptPassword(const PRUnichar* aTitle, const PRUnichar* aText, const PRUnichar* aRealm,
                            uint32_t aSaveMode, PRUnichar** aPassword, PRBool* aConfirmed) override {
    asked.push_back(std::string(NS_ConvertUTF16toUTF8(aTitle).get()) + " | " + NS_ConvertUTF16toUTF8(aText).get() +
                    " | " + NS_ConvertUTF16toUTF8(aRealm).get() + " | " + std::to_string(aSaveMode));
    *aPassword = NS_strdup(u"typed");
    *aConfirmed = PR_TRUE;
    return NS_OK;
  }
  std::vector<std::string> asked;

 private:
  ~WindowAuthPrompt() = default;
};
NS_IMPL_ISUPPORTS(WindowAuthPrompt, nsIAuthPrompt)

class PromptShell final : public nsIDocShell {
 public:
  NS_DECL_ISUPPORTS
  explicit PromptShell(nsIAuthPrompt* aPrompt) : mPrompt(aPrompt) {}
  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override {
    *aResult = nullptr;
    // Requests for other interfaces, and those made when no prompt was given, fail with the result
    // already set to null, so the caller is not left with an undefined pointer.
    if (!aIID.Equals(NS_GET_IID(nsIAuthPrompt)) || !mPrompt) return NS_ERROR_NO_INTERFACE;
    // The caller receives an owned reference, separate from the one the shell keeps in mPrompt.
    NS_ADDREF(mPrompt);
    *aResult = mPrompt.get();
    return NS_OK;
  }
  NS_IMETHOD GetDOMWindow(nsIDOMWindow** aWindow) override {
    *aWindow = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetWindowType(nsAString& aType) override {
    aType.Truncate();
    return NS_OK;
  }
  NS_IMETHOD Stop() override { return NS_OK; }
  NS_IMETHOD GetStopCount(uint32_t* aCount) override {
    *aCount = 0;
    return NS_OK;
  }

 private:
  ~PromptShell() = default;
  nsCOMPtr<nsIAuthPrompt> mPrompt;
};
// nsIInterfaceRequestor is listed as well, so that a caller holding the shell can query for it and
// then reach GetInterface.
NS_IMPL_ISUPPORTS(PromptShell, nsIDocShell, nsIInterfaceRequestor)

class ShellWindow final : public WindowStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit ShellWindow(nsIDocShell* aShell) : mShell(aShell) {}
  NS_IMETHOD GetRootDocShell(nsIDocShell** aShell) override {
    // The null-tolerant form is used, so a window without a shell returns null with success
    // instead of crashing.
    NS_IF_ADDREF(*aShell = mShell);
    return NS_OK;
  }

 private:
  ~ShellWindow() = default;
  nsCOMPtr<nsIDocShell> mShell;
};
NS_IMPL_ISUPPORTS(ShellWindow, nsIMsgWindow)

}  // namespace

// With a message window the dialog is the window's own; a window that has
// none gives a clear failure rather than a dialog elsewhere.
TEST_F(ServerTest, PasswordDialogBelongsToTheMessageWindow) {
  mServer->SetHostName(NS_LITERAL_CSTRING("window.example"));
  mServer->SetUsername(NS_LITERAL_CSTRING("anna"));
  nsCOMPtr<WindowAuthPrompt> prompt = new WindowAuthPrompt();
  // New objects start without a reference. The shell is held by the window's member and the window
  // by this pointer, so both live until the test ends.
  nsCOMPtr<nsIMsgWindow> window = new ShellWindow(new PromptShell(prompt));
  PRBool okay = PR_FALSE;
  nsCString password;
  ASSERT_EQ(NS_OK, mServer->GetPasswordWithUI(NS_LITERAL_STRING("Password?"), NS_LITERAL_STRING("Mail"), window,
                                              &okay, password));
  EXPECT_TRUE(okay);
  EXPECT_EQ("typed", password);
  ASSERT_EQ(1u, prompt->asked.size());
  // GetPasswordWithUI takes the message before the title, while the dialog takes the title first,
  // so "Mail" has to come out ahead of "Password?". The realm is the server URI, the same form
  // used as a key in the store.
  EXPECT_EQ("Mail | Password? | twsrv://anna@window.example | " +
                std::to_string(nsIAuthPrompt::SAVE_PASSWORD_PERMANENTLY),
            prompt->asked[0]);

  // "typed" is now known from the first half and would be reused without asking. Both the copy in
  // the server and the store must be emptied, or the bare window would not be asked for its
  // dialog.
  mServer->SetPassword(EmptyCString());
  gStore = StoreLog();
  nsCOMPtr<nsIMsgWindow> bare = new ShellWindow(new PromptShell(nullptr));
  EXPECT_EQ(NS_ERROR_FAILURE, mServer->GetPasswordWithUI(NS_LITERAL_STRING("Password?"), NS_LITERAL_STRING("Mail"),
                                                         bare, &okay, password));
}
