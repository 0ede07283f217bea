// A server's filter list read through the filter service, and the temporary
// filters it adds for return receipts and server-side spam marks.
#include "SearchTestUtils.h"
#include "nsIArray.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIdentity.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISpamSettings.h"
#include "nsISupportsArray.h"
#include "nsIMsgRetentionSettings.h"
#include "nsMsgDBModule.h"
#include "nsMsgIncomingServer.h"
#include "nsNetUtil.h"
#include "nsScopedContract.h"
#include "nsServiceManagerUtils.h"

namespace {

// The included stubs define the interface's methods, so a derived fake overrides just those the
// tests need and can still be instantiated. The nsISupports methods are left to the derived class,
// which declares them with NS_DECL_ISUPPORTS. The other stub classes here work the same way.
class IdentityStubs : public nsIMsgIdentity {
 public:
#include "nsIMsgIdentity_stubs.inc"
};

class FakeIdentity final : public IdentityStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetBoolAttribute(const char* aName, PRBool* aValue) override {
    *aValue = std::string(aName) == "use_custom_prefs" ? customPrefs : PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD GetFccFolder(nsACString& aValue) override {
    aValue.Assign(fcc.c_str());
    return NS_OK;
  }
  // Decides whose receipt choice counts: PR_FALSE selects the global preference, PR_TRUE the
  // server's own value. It is handed out for "use_custom_prefs"; other attribute names read as
  // PR_FALSE.
  PRBool customPrefs = PR_FALSE;
  // Target of the receipts filter's move action. An empty string stands for an identity with no
  // Sent folder, and then no receipts filter is made.
  std::string fcc = "mailbox://nobody@Local%20Folders/Sent";

 private:
  // Private, so the object can be destroyed only through Release. Hold it in a reference-counting
  // pointer; a stack instance would not compile.
  ~FakeIdentity() override = default;
};
NS_IMPL_ISUPPORTS(FakeIdentity, nsIMsgIdentity)

class AccountManagerStubs : public nsIMsgAccountManager {
 public:
#include "nsIMsgAccountManager_stubs.inc"
};

// Global because the account manager is created inside a factory and has no pointer to the
// fixture. SetUp gives every test a fresh identity and TearDown drops it.
nsCOMPtr<FakeIdentity> gIdentity;
// Null except in the test of old IMAP targets, so elsewhere GetLocalFoldersServer fails as it
// would with no Local Folders account.
nsCOMPtr<nsIMsgIncomingServer> gLocalFolders;

// Local Folders: a server whose root folder the test gives.
class RootServer final : public ServerStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetRootFolder(nsIMsgFolder** aFolder) override {
    // The caller owns the reference added here. The IF form accepts a null root: the out pointer
    // is then null and the next line reports failure.
    NS_IF_ADDREF(*aFolder = root);
    return root ? NS_OK : NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsIMsgFolder> root;

 private:
  ~RootServer() override = default;
};
NS_IMPL_ISUPPORTS(RootServer, nsIMsgIncomingServer)

class FakeAccountManager final : public AccountManagerStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetFirstIdentityForServer(nsIMsgIncomingServer*, nsIMsgIdentity** aIdentity) override {
    // The server argument is ignored, so every server shares the one identity. With none set, the
    // call still succeeds and hands back null.
    NS_IF_ADDREF(*aIdentity = gIdentity);
    return NS_OK;
  }
  NS_IMETHOD GetLocalFoldersServer(nsIMsgIncomingServer** aServer) override {
    NS_IF_ADDREF(*aServer = gLocalFolders);
    return gLocalFolders ? NS_OK : NS_ERROR_FAILURE;
  }

 private:
  ~FakeAccountManager() override = default;
};
NS_IMPL_ISUPPORTS(FakeAccountManager, nsIMsgAccountManager)

class SpamStubs : public nsISpamSettings {
 public:
#include "nsISpamSettings_stubs.inc"
};

class FakeSpamSettings final : public SpamStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetUseServerFilter(PRBool* aValue) override {
    *aValue = useServerFilter;
    return NS_OK;
  }
  NS_IMETHOD GetServerFilterName(nsACString& aValue) override {
    aValue.Assign(name.c_str());
    return NS_OK;
  }
  NS_IMETHOD GetServerFilterFile(nsILocalFile** aFile) override {
    // Builds a new file object from the path on each call, so a test may change the path between
    // calls.
    return NS_NewNativeLocalFile(nsCString(file.c_str()), PR_TRUE, aFile);
  }
  NS_IMETHOD GetServerFilterTrustFlags(int32_t* aValue) override {
    *aValue = trust;
    return NS_OK;
  }
  NS_IMETHOD GetMoveOnSpam(PRBool* aValue) override {
    *aValue = moveOnSpam;
    return NS_OK;
  }
  NS_IMETHOD GetSpamFolderURI(nsACString& aValue) override {
    aValue.Assign(junkUri.c_str());
    return NS_OK;
  }
  NS_IMETHOD GetMarkAsReadOnSpam(PRBool* aValue) override {
    *aValue = markRead;
    return NS_OK;
  }
  PRBool useServerFilter = PR_TRUE, moveOnSpam = PR_FALSE, markRead = PR_FALSE;
  std::string name = "Marker", file, junkUri;
  // A bit set, as the spam cases show: 1 accepts the positive filter, 2 the negative one, 3 both
  // and 0 neither.
  int32_t trust = 0;

 private:
  ~FakeSpamSettings() override = default;
};
NS_IMPL_ISUPPORTS(FakeSpamSettings, nsISpamSettings)

class TestServer final : public nsMsgIncomingServer {
 public:
  // Together with the data member below, this is all that differs from nsMsgIncomingServer, so the
  // filter, retention and download calls in these tests run the real server code.
  NS_IMETHOD GetSpamSettings(nsISpamSettings** aSettings) override {
    NS_IF_ADDREF(*aSettings = spam);
    return spam ? NS_OK : NS_ERROR_FAILURE;
  }
  nsCOMPtr<FakeSpamSettings> spam;
};

// Both filters are stored as off, yet the spam test expects them without the "(off)" mark. It
// therefore also checks that configuring switches on the copies it adds to the list.
const char kMarkerRules[] =
    "version=\"8\"\n"
    "logging=\"no\"\n"
    "name=\"MarkerYes\"\n"
    "enabled=\"no\"\n"
    "type=\"1\"\n"
    "action=\"JunkScore\"\n"
    "actionValue=\"100\"\n"
    "condition=\"AND (\\\"x-marker\\\",begins with,yes)\"\n"
    "name=\"MarkerNo\"\n"
    "enabled=\"no\"\n"
    "type=\"1\"\n"
    "action=\"JunkScore\"\n"
    "actionValue=\"0\"\n"
    "condition=\"AND (\\\"x-marker\\\",begins with,no)\"\n";

// One enabled filter with nothing temporary about it. It contains neither "receipt" nor "Marker",
// the words later searched for in the saved file; "Mark read" does not match "Marker".
const char kUserRules[] =
    "version=\"8\"\n"
    "logging=\"no\"\n"
    "name=\"Mine\"\n"
    "enabled=\"yes\"\n"
    "type=\"1\"\n"
    "action=\"Mark read\"\n"
    "condition=\"AND (subject,contains,x)\"\n";

// Describes the filters in list order, so one comparison checks position, state and kind. A
// temporary filter that is switched off reads "Name (off) (temporary)".
std::vector<std::string> FilterNames(nsIMsgFilterList* aList) {
  std::vector<std::string> names;
  uint32_t count = 0;
  aList->GetFilterCount(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgFilter> filter;
    aList->GetFilterAt(i, getter_AddRefs(filter));
    nsString name;
    filter->GetFilterName(name);
    PRBool enabled = PR_FALSE, temporary = PR_FALSE;
    filter->GetEnabled(&enabled);
    filter->GetTemporary(&temporary);
    names.push_back(std::string(NS_ConvertUTF16toUTF8(name).get()) + (enabled ? "" : " (off)") +
                    (temporary ? " (temporary)" : ""));
  }
  return names;
}

std::vector<std::string> ActionsOf(nsIMsgFilter* aFilter) {
  std::vector<std::string> out;
  nsCOMPtr<nsISupportsArray> actions;
  aFilter->GetActionList(getter_AddRefs(actions));
  uint32_t n = 0;
  // A missing action array leaves the count at 0, so the result is an empty vector.
  if (actions) actions->Count(&n);
  for (uint32_t i = 0; i < n; ++i) {
    nsCOMPtr<nsISupports> element;
    actions->GetElementAt(i, getter_AddRefs(element));
    nsCOMPtr<nsIMsgRuleAction> action = do_QueryInterface(element);
    nsMsgRuleActionType type = 0;
    action->GetType(&type);
    std::string text = std::to_string(type);
    if (type == nsMsgFilterAction::MoveToFolder) {
      nsCString target;
      action->GetTargetFolderUri(target);
      text += std::string(" ") + target.get();
    }
    out.push_back(text);
  }
  return out;
}

class ServerFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpSearchComponents();
    // For this test only: the program's other tests meet no account manager
    // of this file's.
    static const nsCID kCID = {0x6a0e52c1, 0x93b4, 0x4f2e, {0x8d, 0x61, 0x2c, 0x07, 0xb9, 0x54, 0xe3, 0x18}};
    // Each creation yields a new fake, which is why its answers come from globals. QueryInterface
    // adds the caller's reference before the local pointer releases its own.
    nsCOMPtr<nsIFactory> factory = new tw::TestFactory([](nsISupports*, REFNSIID aIID, void** aResult) {
      nsCOMPtr<nsIMsgAccountManager> accounts = new FakeAccountManager();
      return accounts->QueryInterface(aIID, aResult);
    });
    accounts = std::make_unique<tw::ScopedContract>(kCID, NS_MSGACCOUNTMANAGER_CONTRACTID, factory);
    // Static, so it keeps counting across fixture objects: tests get "filterserver1",
    // "filterserver2" and so on. The key names both the scratch directory and the preference
    // branch, which keeps one test's files and values from another's.
    static int serial = 0;
    key = "filterserver" + std::to_string(++serial);
    dir = ScratchDir(key.c_str());
    server = new TestServer();
    ASSERT_EQ(NS_OK, server->SetKey(nsCString(key.c_str())));
    server->spam = new FakeSpamSettings();
    // Off by default, so the marker filters stay out of the other tests although their rules file
    // is written for every test.
    server->spam->useServerFilter = PR_FALSE;
    server->spam->file = dir + "/marker.sfd";
    WriteFile(server->spam->file, kMarkerRules);
    nsCOMPtr<FakeFolder> root = new FakeFolder();
    // The root folder's path tells the server where its rules files are, so what a test writes
    // into dir is what the server reads.
    root->filePath = dir;
    ASSERT_EQ(NS_OK, server->SetRootFolder(root));
    gIdentity = new FakeIdentity();
    prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  }
  void TearDown() override {
    // The receipt choice is a global preference outside the server's branch, so it has to be
    // cleared separately or it would carry over into later tests.
    prefs->ClearUserPref("mail.incorporate.return_receipt");
    prefs->DeleteBranch(("mail.server." + key + ".").c_str());
    gIdentity = nullptr;
    accounts = nullptr;
  }
  // Uses EXPECT because a fatal ASSERT cannot appear in a function that returns a value. On
  // failure the result may be null, so callers assert on it before use.
  nsCOMPtr<nsIMsgFilterList> List() {
    nsCOMPtr<nsIMsgFilterList> list;
    EXPECT_EQ(NS_OK, server->GetFilterList(nullptr, getter_AddRefs(list)));
    return list;
  }

  std::unique_ptr<tw::ScopedContract> accounts;
  std::string key, dir;
  nsRefPtr<TestServer> server;
  nsCOMPtr<nsIPrefBranch> prefs;
};

}  // namespace

TEST_F(ServerFilters, ListIsReadOnceFromTheRulesFile) {
  WriteFile(dir + "/msgFilterRules.dat", kUserRules);
  nsCOMPtr<nsIMsgFilterList> list = List();
  ASSERT_TRUE(list);
  EXPECT_EQ((std::vector<std::string>{"Mine"}), FilterNames(list));
  // Compares pointers, not contents: the second call must return the very same list object. Other
  // tests rely on this, since changes made to the list persist between calls.
  EXPECT_EQ(list.get(), List().get());
}

TEST_F(ServerFilters, OldRulesFileIsCopiedAndRead) {
  WriteFile(dir + "/rules.dat", kUserRules);
  nsCOMPtr<nsIMsgFilterList> list = List();
  ASSERT_TRUE(list);
  EXPECT_EQ((std::vector<std::string>{"Mine"}), FilterNames(list));
  EXPECT_EQ(kUserRules, ReadFile(dir + "/msgFilterRules.dat"));
}

TEST_F(ServerFilters, NoRootFolderKeepsNoList) {
  // A second server with its own key, because the fixture's server already has a root folder.
  nsRefPtr<TestServer> bare = new TestServer();
  ASSERT_EQ(NS_OK, bare->SetKey(nsCString((key + "bare").c_str())));
  bare->SetRootFolder(nullptr);
  nsCOMPtr<nsIMsgFilterList> list;
  EXPECT_TRUE(NS_FAILED(bare->GetFilterList(nullptr, getter_AddRefs(list))));
  EXPECT_FALSE(list);
}

// The receipts filter follows the global or the server's choice, is made
// only with a Sent folder, and never reaches the rules file.
TEST_F(ServerFilters, ReturnReceiptsFilter) {
  // In each row the global and server values are opposites, so reading the wrong one would flip
  // the outcome. For example, row two has global 0 and server 1 without custom preferences: the 0
  // wins and no filter appears.
  struct Case {
    const char* name;
    PRBool customPrefs;
    int globalValue, serverValue;
    const char* fcc;
    bool present;
  } cases[] = {
      {"global: to Sent", PR_FALSE, 1, 0, "mailbox://nobody@Local%20Folders/Sent", true},
      {"global: leave in Inbox", PR_FALSE, 0, 1, "mailbox://nobody@Local%20Folders/Sent", false},
      {"the identity's own choice", PR_TRUE, 0, 1, "mailbox://nobody@Local%20Folders/Sent", true},
      {"the identity's own choice: Inbox", PR_TRUE, 1, 0, "mailbox://nobody@Local%20Folders/Sent", false},
      {"no Sent folder", PR_FALSE, 1, 0, "", false},
  };
  // Written once, before the loop. The rows share the server's one list, so each row that adds the
  // filter must remove it again at its end for the next to start from "Mine" alone.
  WriteFile(dir + "/msgFilterRules.dat", kUserRules);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<nsIMsgFilterList> list = List();
    ASSERT_TRUE(list);
    gIdentity->customPrefs = c.customPrefs;
    gIdentity->fcc = c.fcc;
    prefs->SetIntPref("mail.incorporate.return_receipt", c.globalValue);
    server->SetIntValue("incorporate_return_receipt", c.serverValue);
    ASSERT_EQ(NS_OK, server->ConfigureTemporaryFilters(list));
    if (!c.present) {
      EXPECT_EQ((std::vector<std::string>{"Mine"}), FilterNames(list));
      continue;
    }
    // The temporary filter goes in front of the user's own, so it is found at index 0 below.
    EXPECT_EQ((std::vector<std::string>{"divovid-temporary-internal-MDN-receipt-filter (temporary)", "Mine"}),
              FilterNames(list));
    nsCOMPtr<nsIMsgFilter> filter;
    list->GetFilterAt(0, getter_AddRefs(filter));
    EXPECT_EQ((std::vector<std::string>{"1 " + std::string(c.fcc)}), ActionsOf(filter));
    const char* values[] = {"multipart/report", "disposition-notification"};
    for (int i = 0; i < 2; ++i) {
      nsMsgSearchAttribValue attrib = 0;
      // Starts at a value that is no operator, so a GetTerm that left it untouched could not pass
      // for Contains.
      nsMsgSearchOpValue op = -1;
      nsCOMPtr<nsIMsgSearchValue> value;
      PRBool isAnd = PR_FALSE;
      nsCString header;
      ASSERT_EQ(NS_OK, filter->GetTerm(i, &attrib, &op, getter_AddRefs(value), &isAnd, &header));
      // The attribute only says that an arbitrary header is searched; which header it is comes
      // back separately in the last argument. Header names are case-insensitive, hence the
      // comparison below.
      EXPECT_EQ(nsMsgSearchAttrib::CustomHeader0, attrib);
      EXPECT_EQ(nsMsgSearchOp::Contains, op);
      EXPECT_TRUE(isAnd);
      EXPECT_STRCASEEQ("Content-Type", header.get());
      nsString text;
      value->GetStr(text);
      EXPECT_STREQ(values[i], NS_ConvertUTF16toUTF8(text).get());
    }
    // Saved lists keep only the user's own filters.
    ASSERT_EQ(NS_OK, list->SaveToDefaultFile());
    // "receipt" is part of the temporary filter's name, so finding it would mean the filter had
    // been saved.
    EXPECT_EQ(std::string::npos, ReadFile(dir + "/msgFilterRules.dat").find("receipt"));

    // Configured again with receipts left in the Inbox, the filter stays
    // but is off; clearing removes it.
    prefs->SetIntPref("mail.incorporate.return_receipt", 0);
    // Needed for the row with custom preferences, whose server value is 1: without this the global
    // 0 just set would be ignored and the filter would stay on.
    gIdentity->customPrefs = PR_FALSE;
    ASSERT_EQ(NS_OK, server->ConfigureTemporaryFilters(list));
    EXPECT_EQ("divovid-temporary-internal-MDN-receipt-filter (off) (temporary)", FilterNames(list)[0]);
    ASSERT_EQ(NS_OK, server->ClearTemporaryReturnReceiptsFilter());
    EXPECT_EQ((std::vector<std::string>{"Mine"}), FilterNames(list));
  }
}

// Server-side spam marks come from the server's filter file, trusted one
// side at a time.
TEST_F(ServerFilters, ServerSpamFilters) {
  // Trust 3 lists MarkerNo before MarkerYes, the reverse of their order in the file, both ahead of
  // "Mine". Move and mark-read add actions after the filter's own junk score: "14" becomes "14",
  // "1" with the Junk URI, "4". An empty yesActions means the actions are not compared.
  struct Case {
    const char* name;
    PRBool use;
    int32_t trust;
    PRBool move, markRead;
    std::vector<std::string> filters;
    std::vector<std::string> yesActions;
  } cases[] = {
      {"not used", PR_FALSE, 3, PR_FALSE, PR_FALSE, {"Mine"}, {}},
      {"no trust", PR_TRUE, 0, PR_FALSE, PR_FALSE, {"Mine"}, {}},
      {"trust positive", PR_TRUE, 1, PR_FALSE, PR_FALSE, {"MarkerYes (temporary)", "Mine"}, {"14"}},
      {"trust negative", PR_TRUE, 2, PR_FALSE, PR_FALSE, {"MarkerNo (temporary)", "Mine"}, {}},
      {"both, moved and read",
       PR_TRUE,
       3,
       PR_TRUE,
       PR_TRUE,
       {"MarkerNo (temporary)", "MarkerYes (temporary)", "Mine"},
       {"14", "1 mailbox://nobody@Local%20Folders/Junk", "4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir + "/msgFilterRules.dat", kUserRules);
    // Drops the list the server holds, so the next List() reads the file just rewritten. Without
    // it the temporary filters of the previous row would still be there.
    server->SetFilterList(nullptr);
    nsCOMPtr<nsIMsgFilterList> list = List();
    ASSERT_TRUE(list);
    // The identity has a Sent folder and no custom preferences, so the global value decides.
    // Setting it to 0 keeps the receipts filter out of the expected names.
    prefs->SetIntPref("mail.incorporate.return_receipt", 0);
    server->spam->useServerFilter = c.use;
    server->spam->trust = c.trust;
    server->spam->moveOnSpam = c.move;
    server->spam->markRead = c.markRead;
    // Set in every row, but it should show up only where moving is on; "trust positive" expects no
    // move action despite it.
    server->spam->junkUri = "mailbox://nobody@Local%20Folders/Junk";
    ASSERT_EQ(NS_OK, server->ConfigureTemporaryFilters(list));
    EXPECT_EQ(c.filters, FilterNames(list));
    nsCOMPtr<nsIMsgFilter> yes;
    // The result is not asserted here because rows that do not trust the positive side have no
    // such filter.
    list->GetFilterNamed(nsString(u"MarkerYes"), getter_AddRefs(yes));
    if (!c.yesActions.empty()) {
      ASSERT_TRUE(yes);
      EXPECT_EQ(c.yesActions, ActionsOf(yes));
    }
    ASSERT_EQ(NS_OK, list->SaveToDefaultFile());
    EXPECT_EQ(std::string::npos, ReadFile(dir + "/msgFilterRules.dat").find("Marker"));
  }
}

// Retention and download settings live in the server's attributes.
TEST_F(ServerFilters, RetentionAndDownloadSettingsRoundTrip) {
  // Keeps the module from being registered twice if the test is repeated in one process. The flag
  // is set before the attempt, so a failed registration is not tried again.
  static bool dbRegistered = false;
  if (!dbRegistered) {
    dbRegistered = true;
    ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
  }
  // The numbers all differ (3, 250, 40, 7), so a setting filled from the wrong attribute is
  // caught. The same holds for n below: a getter that left it alone would leave the previous
  // number there.
  server->SetBoolValue("keepUnreadOnly", PR_TRUE);
  server->SetIntValue("retainBy", 3);
  server->SetIntValue("numHdrsToKeep", 250);
  server->SetIntValue("daysToKeepHdrs", 40);
  server->SetIntValue("daysToKeepBodies", 7);
  server->SetBoolValue("cleanupBodies", PR_TRUE);
  nsCOMPtr<nsIMsgRetentionSettings> retention;
  ASSERT_EQ(NS_OK, server->GetRetentionSettings(getter_AddRefs(retention)));
  ASSERT_TRUE(retention);
  PRBool b = PR_FALSE;
  int32_t by = 0;
  uint32_t n = 0;
  retention->GetKeepUnreadMessagesOnly(&b);
  EXPECT_TRUE(b);
  retention->GetRetainByPreference(&by);
  EXPECT_EQ(3, by);
  retention->GetNumHeadersToKeep(&n);
  EXPECT_EQ(250u, n);
  retention->GetDaysToKeepHdrs(&n);
  EXPECT_EQ(40u, n);
  retention->GetDaysToKeepBodies(&n);
  EXPECT_EQ(7u, n);
  retention->GetCleanupBodiesByDays(&b);
  EXPECT_TRUE(b);

  // Now the other direction: the object is changed and handed back, and the result is read from
  // the server's attributes, not from the object.
  retention->SetNumHeadersToKeep(9);
  retention->SetKeepUnreadMessagesOnly(PR_FALSE);
  ASSERT_EQ(NS_OK, server->SetRetentionSettings(retention));
  int32_t stored = 0;
  server->GetIntValue("numHdrsToKeep", &stored);
  EXPECT_EQ(9, stored);
  server->GetBoolValue("keepUnreadOnly", &b);
  EXPECT_FALSE(b);

  server->SetBoolValue("downloadByDate", PR_TRUE);
  server->SetIntValue("ageLimit", 30);
  nsCOMPtr<nsIMsgDownloadSettings> download;
  ASSERT_EQ(NS_OK, server->GetDownloadSettings(getter_AddRefs(download)));
  ASSERT_TRUE(download);
  download->GetDownloadByDate(&b);
  EXPECT_TRUE(b);
  download->GetDownloadUnreadOnly(&b);
  // This attribute was never set, so it must read as false. b still holds true from the check
  // before, so the getter has to write it.
  EXPECT_FALSE(b);
  download->GetAgeLimitOfMsgsToDownload(&n);
  EXPECT_EQ(30u, n);
  download->SetDownloadUnreadOnly(PR_TRUE);
  download->SetAgeLimitOfMsgsToDownload(5);
  ASSERT_EQ(NS_OK, server->SetDownloadSettings(download));
  server->GetBoolValue("downloadUnreadOnly", &b);
  EXPECT_TRUE(b);
  server->GetIntValue("ageLimit", &stored);
  EXPECT_EQ(5, stored);
}

// An IMAP account's old rules name their local targets relative to Local
// Folders; other lists keep their own folder as the root.
TEST_F(ServerFilters, OldLocalTargetsOfImapFiltersResolveUnderLocalFolders) {
  nsCOMPtr<FakeFolder> localRoot = new FakeFolder();
  localRoot->uri = "mailbox://nobody@Local%20Folders";
  nsCOMPtr<FakeFolder> boss = new FakeFolder();
  boss->uri = "mailbox://nobody@Local%20Folders/Work/Boss";
  localRoot->children.push_back(nsCOMPtr<nsIMsgFolder>(boss.get()));
  // Keeps its own reference, so a row can set the global to null without destroying the server.
  nsCOMPtr<RootServer> local = new RootServer();
  local->root = localRoot;
  gLocalFolders = local;
  nsCOMPtr<FakeFolder> imapRoot = new FakeFolder();
  imapRoot->uri = "imap://me@imap.example";
  const std::string v7 =
      "version=\"7\"\nlogging=\"no\"\nname=\"a\"\nenabled=\"yes\"\ntype=\"1\"\n"
      "action=\"Move to folder\"\nactionValue=\"Work.sbd/Boss\"\n";
  struct Case {
    const char* name;
    bool withLocalFolders;
    const char* target;
  } cases[] = {
      {"found under Local Folders", true, "mailbox://nobody@Local%20Folders/Work/Boss"},
      {"no Local Folders: the raw value stays", false, "Work.sbd/Boss"},
  };
  // The service is called directly, not through the fixture's server, so that the IMAP folder can
  // be passed as the list's root.
  nsCOMPtr<nsIMsgFilterService> service = do_GetService(NS_MSGFILTERSERVICE_CONTRACTID);
  ASSERT_TRUE(service);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read when the fake account manager is asked for Local Folders, so it must be set before the
    // list is opened. Null makes that request fail, and the target is then expected unchanged.
    gLocalFolders = c.withLocalFolders ? nsCOMPtr<nsIMsgIncomingServer>(local.get()) : nullptr;
    // Written again for each row, so neither depends on what opening the list did to the file.
    WriteFile(dir + "/imap-v7.dat", v7);
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString((dir + "/imap-v7.dat").c_str()), PR_TRUE, getter_AddRefs(file));
    nsCOMPtr<nsIMsgFilterList> list;
    ASSERT_EQ(NS_OK, service->OpenFilterList(file, imapRoot, nullptr, getter_AddRefs(list)));
    nsCOMPtr<nsIMsgFilter> filter;
    ASSERT_EQ(NS_OK, list->GetFilterAt(0, getter_AddRefs(filter)));
    nsCOMPtr<nsIMsgRuleAction> action;
    ASSERT_EQ(NS_OK, filter->GetActionAt(0, getter_AddRefs(action)));
    nsCString target;
    action->GetTargetFolderUri(target);
    EXPECT_STREQ(c.target, target.get());
  }
  // TearDown does not reset this global, so the test clears it itself; otherwise later tests would
  // find a Local Folders server.
  gLocalFolders = nullptr;
}
