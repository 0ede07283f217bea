// A view over a fake IMAP folder (its summary a real one): the server-side
// stores of the marking commands and of junk, and the delete model.
#include "nsIImapIncomingServer.h"
#include "nsIMsgImapMailFolder.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISupportsArray.h"
#include "nsIAtom.h"
#include "nsScopedContract.h"
#include "view_test_fixture.h"

namespace viewtest {
namespace {

// Runs the view against an IMAP folder and server that exist only in memory. The fakes override a
// few methods on top of stub bases; the folder passes database and header lookups to the real
// folder and writes each server store as a text line. SetUp puts the fake in place of the
// fixture's folder before opening the view, so the view's calls arrive there. Tests select rows,
// run a command and compare the recorded lines, or change the server's delete model and ask the
// view which row comes next.
class StubServer : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};

// A base of its own beside StubServer. Both interfaces derive from nsISupports, so the fake holds
// two such bases, and its interface map has to name one.
class StubImapServer : public nsIImapIncomingServer {
 public:
#include "nsIImapIncomingServer_stubs.inc"
};

class FakeImapServer final : public StubServer, public StubImapServer {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetType(nsACString& aType) override {
    aType.AssignLiteral("imap");
    return NS_OK;
  }
  // Reads the field on each call, so a test can change the model while the view is open.
  NS_IMETHOD GetDeleteModel(int32_t* aModel) override {
    *aModel = deleteModel;
    return NS_OK;
  }
  // Clears the out pointer before failing, so a caller that ignores the status finds null. The
  // junk test expects its commands to succeed with a server that answers like this.
  NS_IMETHOD GetSpamSettings(nsISpamSettings** aSettings) override {
    *aSettings = nullptr;
    return NS_ERROR_FAILURE;
  }
  NS_IMETHOD GetSpamFilterPlugin(nsIMsgFilterPlugin** aPlugin) override {
    // Assigns and adds a reference in one step, skipping the count when no plugin is set. The
    // caller then gets null together with a failure status.
    NS_IF_ADDREF(*aPlugin = plugin);
    return plugin ? NS_OK : NS_ERROR_FAILURE;
  }
  NS_IMETHOD GetCanSearchMessages(PRBool* aValue) override {
    *aValue = PR_TRUE;
    return NS_OK;
  }
  // In the delete tests 0 keeps deleted rows in the view and 1 takes them out.
  int32_t deleteModel = 1;
  nsCOMPtr<nsIMsgFilterPlugin> plugin;

 private:
  // Private, so the object can't live on the stack or be deleted directly: it goes away when
  // Release drops the last reference.
  ~FakeImapServer() = default;
};
// The AMBIGUOUS entry sends nsISupports through nsIMsgIncomingServer. A plain cast would not
// compile with two paths to it, and object identity needs the same pointer each time.
NS_IMPL_ADDREF(FakeImapServer)
NS_IMPL_RELEASE(FakeImapServer)
NS_INTERFACE_MAP_BEGIN(FakeImapServer)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIMsgIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsIMsgIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsIImapIncomingServer)
NS_INTERFACE_MAP_END

class StubFolder : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

// Answers for a real local folder's summary, records the server stores.
class ImapFolderStubs : public nsIMsgImapMailFolder {
 public:
#include "nsIMsgImapMailFolder_stubs.inc"
};

// Its database and headers are the real folder's, so the keys the fixture collected stay valid in
// a view over this fake.
class FakeImapFolder final : public StubFolder, public ImapFolderStubs {
 public:
  NS_DECL_ISUPPORTS
  FakeImapFolder(nsIMsgFolder* aReal, nsIMsgIncomingServer* aServer) : real(aReal), server(aServer) {}
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aInfo, nsIMsgDatabase** aDb) override {
    return real->GetDBFolderInfoAndDB(aInfo, aDb);
  }
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override {
    // Adds the reference without a null check, so the constructor must be given a server.
    NS_ADDREF(*aServer = server);
    return NS_OK;
  }
  NS_IMETHOD SetStringProperty(const char*, const nsACString&) override { return NS_OK; }
  NS_IMETHOD GenerateMessageURI(nsMsgKey aKey, nsACString& aURI) override {
    aURI.Assign("imap-message://nobody@host/INBOX#");
    aURI.AppendInt(aKey);
    return NS_OK;
  }
  NS_IMETHOD EnableNotifications(int32_t, PRBool, PRBool) override { return NS_OK; }
  NS_IMETHOD GetCanDeleteMessages(PRBool* aResult) override {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD SetLastMessageLoaded(nsMsgKey) override { return NS_OK; }
  NS_IMETHOD GetMessageHeader(nsMsgKey aKey, nsIMsgDBHdr** aHdr) override { return real->GetMessageHeader(aKey, aHdr); }
  // Flags 1, adding, with keys 10 and 20 become "1 add 10 20". The keys keep the caller's order,
  // so a comparison checks the order too.
  NS_IMETHOD StoreImapFlags(int32_t aFlags, PRBool aAdd, const nsMsgKey* aKeys, uint32_t aCount,
                            nsIUrlListener*) override {
    std::string line = std::to_string(aFlags) + (aAdd ? " add" : " remove");
    for (uint32_t i = 0; i < aCount; i++) line += " " + std::to_string(aKeys[i]);
    stores.push_back(line);
    return NS_OK;
  }
  // Adding Junk and removing NonJunk for key 10 becomes "+Junk -NonJunk 10". aUrl is optional;
  // when given, it is set to null as no URL is run.
  NS_IMETHOD StoreCustomKeywords(nsIMsgWindow*, const nsACString& aAdd, const nsACString& aRemove,
                                 const nsMsgKey* aKeys, uint32_t aCount, nsIURI** aUrl) override {
    std::string line = "+" + std::string(aAdd) + " -" + std::string(aRemove);
    for (uint32_t i = 0; i < aCount; i++) line += " " + std::to_string(aKeys[i]);
    stores.push_back(line);
    if (aUrl) *aUrl = nullptr;
    return NS_OK;
  }
  // An owning reference: the real folder stays alive after SetUp points the fixture's folder at
  // the fake.
  nsCOMPtr<nsIMsgFolder> real;
  nsCOMPtr<nsIMsgIncomingServer> server;
  // Grows by one line per store call. The fake doesn't empty it, so a test clears it before the
  // step it wants to look at.
  std::vector<std::string> stores;

 private:
  ~FakeImapFolder() = default;
};
NS_IMPL_ADDREF(FakeImapFolder)
NS_IMPL_RELEASE(FakeImapFolder)
NS_INTERFACE_MAP_BEGIN(FakeImapFolder)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIMsgFolder)
  NS_INTERFACE_MAP_ENTRY(nsIMsgFolder)
  NS_INTERFACE_MAP_ENTRY(nsIMsgImapMailFolder)
NS_INTERFACE_MAP_END

class CountingJunkPlugin final : public nsIJunkMailPlugin {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Shutdown() override { return NS_OK; }
  NS_IMETHOD GetShouldDownloadAllHeaders(PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD ClassifyMessage(const char*, nsIMsgWindow*, nsIJunkMailClassificationListener*) override { return NS_OK; }
  NS_IMETHOD ClassifyMessages(uint32_t, const char**, nsIMsgWindow*, nsIJunkMailClassificationListener*) override {
    return NS_OK;
  }
  // Keeps one URI per call and ignores the old and new classification. The listener is never told,
  // so no classification result comes back to the view.
  NS_IMETHOD SetMessageClassification(const char* aURI, uint32_t, uint32_t, nsIMsgWindow*,
                                      nsIJunkMailClassificationListener*) override {
    uris.push_back(aURI);
    return NS_OK;
  }
  NS_IMETHOD GetUserHasClassified(PRBool* aResult) override {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD ResetTrainingData() override { return NS_OK; }
  std::vector<std::string> uris;

 private:
  ~CountingJunkPlugin() = default;
};
NS_IMPL_ISUPPORTS(CountingJunkPlugin, nsIJunkMailPlugin, nsIMsgFilterPlugin)

class ViewImapTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // Must come before the fake is built, which wraps the folder made here. The messages are all
    // default, as only keys and flags matter.
    MakeFolder(std::vector<Msg>(4));
    imapServer = new FakeImapServer();
    imapFolder = new FakeImapFolder(folder, static_cast<nsIMsgIncomingServer*>(imapServer.get()));
    folder = imapFolder;  // the view opens the fake
    OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  }
  // Puts a space before each key, as the recorded lines do, so the result can be appended to their
  // first part. Using a row number as an index into keys holds while the view is sorted by
  // ascending id.
  std::string KeyList(std::initializer_list<int> aRows) {
    std::string out;
    for (int r : aRows) out += " " + std::to_string(keys[r]);
    return out;
  }
  nsCOMPtr<FakeImapServer> imapServer;
  nsCOMPtr<FakeImapFolder> imapFolder;
};

TEST_F(ViewImapTest, MarkingCommandsStoreTheServerFlags) {
  struct StoreCase {
    nsMsgViewCommandTypeValue command;
    const char* stored;  // flag and direction
  };
  // The cases share one view and its messages, so their order counts: the toggle expects rows that
  // the case before it left unread.
  const StoreCase kCases[] = {
      {nsMsgViewCommandType::markMessagesRead, "1 add"},
      {nsMsgViewCommandType::markMessagesUnread, "1 remove"},
      {nsMsgViewCommandType::toggleMessageRead, "1 add"},  // both were unread
      {nsMsgViewCommandType::flagMessages, "4 add"},
      {nsMsgViewCommandType::unflagMessages, "4 remove"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    imapFolder->stores.clear();
    Select({1, 2});
    ASSERT_EQ(NS_OK, view->DoCommand(c.command));
    // Comparing the whole list also proves that both rows went out in a single store rather than
    // one each.
    EXPECT_EQ((std::vector<std::string>{c.stored + KeyList({1, 2})}), imapFolder->stores);
  }
}

TEST_F(ViewImapTest, JunkOnThreeRowsStoresTheKeywordForAllThree) {
  nsCOMPtr<CountingJunkPlugin> plugin = new CountingJunkPlugin();
  // Has to be set before the command runs, since the server reports a failure while it has no
  // plugin.
  imapServer->plugin = plugin;
  // Leaves out row 2, so the keys must come from the selected rows and not from a range.
  Select({0, 1, 3});
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::junk));
  EXPECT_EQ((std::vector<std::string>{"+Junk -NonJunk" + KeyList({0, 1, 3})}), imapFolder->stores);
  // The plugin is told once per message, although the server got one store for all three.
  EXPECT_EQ(3u, plugin->uris.size());
  imapFolder->stores.clear();
  Select({2});
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::unjunk));
  EXPECT_EQ((std::vector<std::string>{"+NonJunk -Junk" + KeyList({2})}), imapFolder->stores);
}

TEST_F(ViewImapTest, RowToSelectAfterDeleteFollowsTheDeleteModel) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  struct DeleteCase {
    const char* name;
    int32_t model;
    bool matchSort;
    nsMsgViewSortOrderValue order;
    std::initializer_list<int32_t> selected;
    nsMsgViewIndex expected;
  };
  // With four rows, deleting row 1 where rows stay leads to 1 + 1 = 2. Where rows go, the message
  // after row 2 moves up into its place, so the answer stays 2. A descending sort with the
  // preference on steps back instead: 1 - 1 = 0 and 2 - 1 = 1.
  const DeleteCase kCases[] = {
      {"rows stay: the next row", 0, false, nsMsgViewSortOrder::ascending, {1}, 2},
      {"rows stay, matching a descending sort: the row before", 0, true, nsMsgViewSortOrder::descending, {1}, 0},
      {"rows stay, two rows selected: none", 0, false, nsMsgViewSortOrder::ascending, {1, 2}, nsMsgViewIndex_None},
      {"rows go: the same row", 1, false, nsMsgViewSortOrder::ascending, {2}, 2},
      {"rows go, matching a descending sort: the row before", 1, true, nsMsgViewSortOrder::descending, {2}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    imapServer->deleteModel = c.model;
    prefs->SetBoolPref("mail.delete_matches_sort_order", c.matchSort);
    // Sorted before selecting, so the selected numbers mean rows of the sorted view.
    view->Sort(nsMsgViewSortType::byId, c.order);
    Select(c.selected);
    // A value no case expects, so a call that leaves it untouched fails.
    nsMsgViewIndex row = 12345;
    ASSERT_EQ(NS_OK, view->GetMsgToSelectAfterDelete(&row));
    EXPECT_EQ(c.expected, row);
    PRBool remove = PR_FALSE;
    view->GetRemoveRowOnMoveOrDelete(&remove);
    EXPECT_EQ(c.model != 0, bool(remove));
  }
  // Preferences outlive the test, so the changed value would otherwise reach later ones.
  prefs->ClearUserPref("mail.delete_matches_sort_order");
}

TEST_F(ViewImapTest, DeletedMessagesShowWhenRowsStay) {
  uint32_t result = 0;
  Hdr(keys[1])->OrFlags(nsMsgMessageFlags::ImapDeleted, &result);
  imapServer->deleteModel = 0;
  // SetUp opened its view before the flag and the model were changed, so a new view is opened over
  // both.
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  nsCOMPtr<nsISupportsArray> props = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  nsCOMPtr<nsITreeColumn> col = NS_NewTreeColumn(NS_ConvertUTF8toUTF16("subjectCol"), 0);
  ASSERT_EQ(NS_OK, treeView->GetCellProperties(1, col, props));
  nsCOMPtr<nsIAtom> deleted = do_GetAtom("imapdeleted");
  nsCOMPtr<nsIAtom> imap = do_GetAtom("imap");
  // IndexOf gives a negative number for an absent atom, so zero or more means the property was
  // set.
  EXPECT_GE(props->IndexOf(deleted), 0);
  EXPECT_GE(props->IndexOf(imap), 0);
  nsCOMPtr<nsIAtom> offline = do_GetAtom("offline");
  EXPECT_LT(props->IndexOf(offline), 0);  // not a local folder, not stored offline
}

}  // namespace
}  // namespace viewtest
