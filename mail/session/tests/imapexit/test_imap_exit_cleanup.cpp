// The exit clean-up of IMAP servers: an Inbox expunge and a trash emptying
// per server, each waited for until its URL ends or the bound runs out.
// A program of its own, so its IMAP server type is the only one registered.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIIOService.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapUrl.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolder.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISimpleEnumerator.h"
#include "nsIURI.h"
#include "nsIUrlListener.h"
#include "nsMailModule.h"
#include "nsModule.h"
#include "nsMsgIncomingServer.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// Shared log of what the fake folders and servers were asked to do, in call order. Tests that
// compare it clear it after their set-up, so that it holds just the calls made by the exit
// clean-up.
std::vector<std::string> gCalls;

// Compact puts the first action on its URL and EmptyTrash the second. The listener tells by the
// action which of the two waits has ended.
const nsImapAction kExpunge = 0x10000004;
const nsImapAction kDeleteAll = 0x1000001C;

// Takes the bodies of nsIURI from the included stubs, which leaves the fake URL below with nothing
// of that interface to write.
class UriStubs : public nsIURI {
 public:
#include "nsIURI_stubs.inc"
};
class ImapUrlStubs : public nsIImapUrl {
 public:
#include "nsIImapUrl_stubs.inc"
};

// One object with both interfaces: a listener is handed an nsIURI and has to query it for
// nsIImapUrl to read the action.
class FakeImapUrl final : public UriStubs, public ImapUrlStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit FakeImapUrl(nsImapAction aAction) : mAction(aAction) {}
  NS_IMETHOD GetImapAction(nsImapAction* aAction) override {
    *aAction = mAction;
    return NS_OK;
  }

 private:
  ~FakeImapUrl() = default;
  nsImapAction mAction;
};
// Spelled out because nsISupports is reached through two bases. The ambiguous entry settles on the
// nsIURI side, so that a query for nsISupports gives the same pointer each time.
NS_IMPL_ADDREF(FakeImapUrl)
NS_IMPL_RELEASE(FakeImapUrl)
NS_INTERFACE_MAP_BEGIN(FakeImapUrl)
  NS_INTERFACE_MAP_ENTRY(nsIURI)
  NS_INTERFACE_MAP_ENTRY(nsIImapUrl)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIURI)
NS_INTERFACE_MAP_END

// How a folder's clean-up URL ends.
enum class End { Now, Later, Never, Fails };

class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

// Logs each Compact or EmptyTrash and then plays out the URL as mEnd says. Tests set mEnd on the
// folder before they start the clean-up.
class FakeFolder final : public FolderStubs {
 public:
  NS_DECL_ISUPPORTS
  FakeFolder(std::string aName, uint32_t aFlags) : mName(std::move(aName)), mFlags(aFlags) {}
  NS_IMETHOD GetFlags(uint32_t* aFlags) override {
    *aFlags = mFlags;
    return NS_OK;
  }
  NS_IMETHOD GetSubFolders(nsISimpleEnumerator** aResult) override {
    // The enumerator takes nsISupports pointers, so the children are copied into a list of that
    // type.
    std::vector<nsCOMPtr<nsISupports>> items(mChildren.begin(), mChildren.end());
    return NS_NewArrayEnumerator(aResult, items);
  }
  NS_IMETHOD Compact(nsIUrlListener* aListener, nsIMsgWindow*) override {
    return Run("Compact", kExpunge, aListener);
  }
  NS_IMETHOD EmptyTrash(nsIMsgWindow*, nsIUrlListener* aListener) override {
    return Run("EmptyTrash", kDeleteAll, aListener);
  }
  // Ends a URL left running.
  void FinishPending() {
    // The listener is taken out of the member before it is called, so a repeated call finds
    // nothing to end. With no URL left running this does nothing, which lets TearDown call it on
    // each folder.
    nsCOMPtr<nsIUrlListener> listener = std::move(mPending);
    if (listener) listener->OnStopRunningUrl(mPendingUrl, NS_OK);
    mPendingUrl = nullptr;
  }

  std::string mName;
  uint32_t mFlags;
  // Applies to Compact and EmptyTrash alike. The tests set it on the Inbox for the expunge and on
  // the root for the trash.
  End mEnd = End::Now;
  std::vector<nsCOMPtr<nsIMsgFolder>> mChildren;

 private:
  ~FakeFolder() = default;
  // Logs before anything else, so a start that fails still shows in gCalls. Without a listener the
  // entry is marked, as in "EmptyTrash root (no listener)", and no URL is made, whatever ending is
  // set.
  nsresult Run(const char* aWhat, nsImapAction aAction, nsIUrlListener* aListener) {
    gCalls.push_back(std::string(aWhat) + " " + mName + (aListener ? "" : " (no listener)"));
    // The failure is told by the return value alone. The listener hears nothing, so a caller that
    // waited after this would run to its bound.
    if (mEnd == End::Fails) return NS_ERROR_FAILURE;
    if (!aListener) return NS_OK;
    nsCOMPtr<nsIURI> url = new FakeImapUrl(aAction);
    nsCOMPtr<nsIUrlListener> listener = aListener;
    if (mEnd == End::Now) {
      // The URL ends before Compact or EmptyTrash has returned, so the caller must already be
      // prepared for the end when it makes the call.
      listener->OnStopRunningUrl(url, NS_OK);
    } else if (mEnd == End::Later) {
      // The event may outlive the folder, so it captures a copy of the name and its own references
      // to the listener and URL, not the folder.
      std::string name = mName;
      // Runs only once this thread's events are processed, that is, while the account manager
      // waits. "URL ends" in the log therefore shows that somebody did wait.
      NS_DispatchToCurrentThread(new nsRunnableFunction([listener, url, name] {
        gCalls.push_back("URL ends " + name);
        listener->OnStopRunningUrl(url, NS_OK);
      }));
    } else {
      // Held until FinishPending, so that a test can end the URL after the wait has been given up.
      mPending = listener;
      mPendingUrl = url;
    }
    return NS_OK;
  }
  nsCOMPtr<nsIUrlListener> mPending;
  nsCOMPtr<nsIURI> mPendingUrl;
};
NS_IMPL_ISUPPORTS(FakeFolder, nsIMsgFolder)

// A server of the base whose root is a fake with an Inbox under it.
class FakeServer : public nsMsgIncomingServer {
 public:
  FakeServer() {
    mRoot = new FakeFolder("root", 0);
    mInbox = new FakeFolder("inbox", nsMsgFolderFlags::Inbox);
    // A folder before the Inbox: the Inbox is found by its flag.
    mRoot->mChildren.push_back(new FakeFolder("drafts", nsMsgFolderFlags::Drafts));
    // The same object as mInbox, so an ending set through mInbox governs the folder that a search
    // from the root finds.
    mRoot->mChildren.push_back(mInbox.get());
  }
  NS_IMETHOD GetRootFolder(nsIMsgFolder** aFolder) override {
    // The caller receives its own reference, as for any XPCOM out parameter.
    NS_ADDREF(*aFolder = mRoot);
    return NS_OK;
  }
  NS_IMETHOD GetServerRequiresPasswordForBiff(PRBool* aValue) override {
    *aValue = mNeedsPassword;
    return NS_OK;
  }
  NS_IMETHOD GetPassword(nsACString& aPassword) override {
    aPassword.Assign(mHeldPassword.c_str());
    return NS_OK;
  }

  nsCOMPtr<FakeFolder> mRoot, mInbox;
  // Set while mHeldPassword is empty, this makes the server one that cannot log in without asking.
  // An IMAP server in that state is expected to be left uncleaned.
  bool mNeedsPassword = false;
  std::string mHeldPassword;

 protected:
  ~FakeServer() override = default;
};

class ImapServerStubs : public nsIImapIncomingServer {
 public:
#include "nsIImapIncomingServer_stubs.inc"
};

class FakeImapServer final : public FakeServer, public ImapServerStubs {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD GetCleanupInboxOnExit(PRBool* aValue) override {
    *aValue = mCleanupInbox;
    return NS_OK;
  }
  // Logs the host as well, for example "SetShuttingDown true h", so that the entries of several
  // servers can be told apart. The folder entries carry no host.
  NS_IMETHOD SetShuttingDown(PRBool aValue) override {
    nsCString host;
    GetHostName(host);
    gCalls.push_back(std::string("SetShuttingDown ") + (aValue ? "true " : "false ") + host.get());
    return NS_OK;
  }
  bool mCleanupInbox = false;

 private:
  ~FakeImapServer() override = default;
};
// Both bases lead to nsISupports, so counting is passed on to FakeServer and the object keeps a
// single reference count.
NS_IMPL_ADDREF_INHERITED(FakeImapServer, FakeServer)
NS_IMPL_RELEASE_INHERITED(FakeImapServer, FakeServer)
NS_IMETHODIMP FakeImapServer::QueryInterface(REFNSIID aIID, void** aResult) {
  // FakeServer does not derive from this interface, so it is answered here. The cast matters: it
  // moves the pointer to the ImapServerStubs part of the object. Other interfaces go on to the
  // base.
  if (aIID.Equals(NS_GET_IID(nsIImapIncomingServer))) {
    AddRef();
    *aResult = static_cast<nsIImapIncomingServer*>(this);
    return NS_OK;
  }
  return FakeServer::QueryInterface(aIID, aResult);
}

// Adds no IMAP interface, which is what sets it apart from FakeImapServer during the clean-up.
class FakeLocalServer final : public FakeServer {
 private:
  ~FakeLocalServer() override = default;
};

NS_GENERIC_FACTORY_CONSTRUCTOR(FakeImapServer)
NS_GENERIC_FACTORY_CONSTRUCTOR(FakeLocalServer)

const nsModuleComponentInfo kFakeServers[] = {
    {"fake imap server", {0x2c7f4e91, 0x6a0d, 0x4b38, {0x9e, 0x15, 0x7d, 0x40, 0xc2, 0x8b, 0x13, 0x6a}},
     NS_MSGINCOMINGSERVER_CONTRACTID_PREFIX "imap", FakeImapServerConstructor, nullptr, nullptr},
    {"fake local server", {0x2c7f4e92, 0x6a0d, 0x4b38, {0x9e, 0x15, 0x7d, 0x40, 0xc2, 0x8b, 0x13, 0x6a}},
     NS_MSGINCOMINGSERVER_CONTRACTID_PREFIX "pop3", FakeLocalServerConstructor, nullptr, nullptr},
};
// The contract IDs end in the server type, so CreateIncomingServer with "imap" or "pop3" builds
// one of these fakes. AddServer's casts depend on that.
const nsModuleInfo kFakeServerModule = {"exit clean-up fakes", kFakeServers, NS_MODULE_COUNT(kFakeServers), nullptr};

class ImapExitCleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because the modules are registered once per process while SetUp runs for each test.
    // It turns true only after both registrations succeed.
    static bool registered = false;
    if (!registered) {
      ASSERT_EQ(NS_OK, NS_RegisterMailModule());
      ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kFakeServerModule));
      registered = true;
    }
    mAM = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    ASSERT_TRUE(mAM);
    Reset();
  }
  void TearDown() override {
    for (auto& server : mServers) {
      // Ends what a test left running while the servers still exist, so that no "in progress" mark
      // carries over into the next test through the shared account manager.
      server->mRoot->FinishPending();
      server->mInbox->FinishPending();
    }
    mServers.clear();
    Reset();
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    // Goes back online even when the offline test stopped at a failed assertion; otherwise later
    // tests would see their servers skipped.
    if (io) io->SetOffline(PR_FALSE);
  }
  // Unloads the accounts before deleting the prefs behind them, so no loaded server is left
  // without its settings. The log is cleared last, which also drops anything logged by the
  // unloading.
  void Reset() {
    mAM->UnloadAccounts();
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    for (const char* branch : {"mail.account.", "mail.identity.", "mail.server.", "mail.accountmanager."})
      prefs->DeleteBranch(branch);
    gCalls.clear();
  }
  // Creates the server through the account manager and keeps a reference in mServers, so the raw
  // pointer returned stays valid until TearDown. It is null when the creation failed, and callers
  // assert on that.
  FakeServer* AddServer(const char* aType, const char* aHost, bool aEmptyTrash) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    EXPECT_EQ(NS_OK, mAM->CreateIncomingServer(nsCString("anna"), nsCString(aHost), nsCString(aType),
                                                getter_AddRefs(server)));
    if (!server) return nullptr;
    server->SetEmptyTrashOnExit(aEmptyTrash);
    // Valid only because both registered server types derive from FakeServer; the casts are not
    // checked at run time.
    auto* fake = static_cast<FakeServer*>(static_cast<nsMsgIncomingServer*>(server.get()));
    mServers.push_back(fake);
    return fake;
  }
  FakeImapServer* AddImap(const char* aHost, bool aCleanupInbox, bool aEmptyTrash) {
    // Right only for the type "imap", whose factory makes a FakeImapServer. A null result passes
    // through the cast as null.
    auto* fake = static_cast<FakeImapServer*>(AddServer("imap", aHost, aEmptyTrash));
    if (fake) fake->mCleanupInbox = aCleanupInbox;
    return fake;
  }
  bool CleanupInProgress() {
    PRBool value = PR_FALSE;
    mAM->GetCleanupInboxInProgress(&value);
    return value;
  }
  bool EmptyTrashInProgress() {
    PRBool value = PR_FALSE;
    mAM->GetEmptyTrashInProgress(&value);
    return value;
  }

  nsCOMPtr<nsIMsgAccountManager> mAM;
  std::vector<nsCOMPtr<FakeServer>> mServers;
};

typedef std::vector<std::string> Calls;

// One IMAP server, its two settings and how each URL ends. A URL ending
// later ends while the account manager waits; a failing start is not
// waited for.
TEST_F(ImapExitCleanupTest, InboxThenTrashEachWaitedFor) {
  // The expected calls show that both URLs are started before either is waited for: with both
  // ending later, "EmptyTrash root" comes ahead of "URL ends inbox". A failed start has no "URL
  // ends" entry, yet the other folder is still handled.
  struct Case {
    const char* name;
    bool cleanupInbox, emptyTrash;
    End inbox, trash;
    Calls calls;
  } cases[] = {
      {"neither", false, false, End::Now, End::Now, {"SetShuttingDown true h"}},
      {"both end at once", true, true, End::Now, End::Now,
       {"SetShuttingDown true h", "Compact inbox", "EmptyTrash root"}},
      {"both end later", true, true, End::Later, End::Later,
       {"SetShuttingDown true h", "Compact inbox", "EmptyTrash root", "URL ends inbox", "URL ends root"}},
      {"inbox only, later", true, false, End::Later, End::Now,
       {"SetShuttingDown true h", "Compact inbox", "URL ends inbox"}},
      {"trash only, later", false, true, End::Now, End::Later,
       {"SetShuttingDown true h", "EmptyTrash root", "URL ends root"}},
      {"compact fails", true, true, End::Fails, End::Later,
       {"SetShuttingDown true h", "Compact inbox", "EmptyTrash root", "URL ends root"}},
      {"emptying fails", true, true, End::Later, End::Fails,
       {"SetShuttingDown true h", "Compact inbox", "EmptyTrash root", "URL ends inbox"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reuses the host "h". Without the reset, servers of earlier cases would still be in
    // the account table and be cleaned again.
    Reset();
    FakeImapServer* server = AddImap("h", c.cleanupInbox, c.emptyTrash);
    ASSERT_TRUE(server);
    server->mInbox->mEnd = c.inbox;
    server->mRoot->mEnd = c.trash;
    // Drops what creating the server may have logged, so the comparison covers CleanupOnExit
    // alone.
    gCalls.clear();
    EXPECT_EQ(NS_OK, mAM->CleanupOnExit());
    EXPECT_EQ(c.calls, gCalls);
    EXPECT_FALSE(CleanupInProgress());
    EXPECT_FALSE(EmptyTrashInProgress());
    // Nothing is left queued to end after the wait.
    gCalls.clear();
    // A URL still queued would run here and log "URL ends ...", so an empty log proves that the
    // waits took in each of them.
    NS_ProcessPendingEvents(nullptr, 20);
    EXPECT_EQ(Calls(), gCalls);
  }
}

// A URL that never ends stops holding the exit once the bound runs out: the
// call returns with the clean-up still marked running, the next wait still
// happens, and a late end clears the mark.
TEST_F(ImapExitCleanupTest, UrlThatNeverEndsCostsOnlyTheBoundedWait) {
  FakeImapServer* server = AddImap("h", true, true);
  ASSERT_TRUE(server);
  server->mInbox->mEnd = End::Never;
  // The trash ends properly, and only if someone processes events. "URL ends root" thus shows up
  // even though the Inbox never finishes.
  server->mRoot->mEnd = End::Later;
  gCalls.clear();
  EXPECT_EQ(NS_OK, mAM->CleanupOnExit());
  EXPECT_EQ(Calls({"SetShuttingDown true h", "Compact inbox", "EmptyTrash root", "URL ends root"}), gCalls);
  EXPECT_TRUE(CleanupInProgress());
  EXPECT_FALSE(EmptyTrashInProgress());
  // The account manager is still the listener after CleanupOnExit has returned, so this late end
  // reaches it and clears the mark.
  server->mInbox->FinishPending();
  EXPECT_FALSE(CleanupInProgress());
}

TEST_F(ImapExitCleanupTest, TrashThatNeverEmptiesCostsOnlyTheBoundedWait) {
  FakeImapServer* server = AddImap("h", false, true);
  ASSERT_TRUE(server);
  server->mRoot->mEnd = End::Never;
  EXPECT_EQ(NS_OK, mAM->CleanupOnExit());
  // Returning did not clear the mark: it follows the URL, not the wait.
  EXPECT_TRUE(EmptyTrashInProgress());
  server->mRoot->FinishPending();
  EXPECT_FALSE(EmptyTrashInProgress());
}

// Servers in table order; a local server empties its trash without a
// listener and nothing waits for it; an IMAP server that would need a
// password nobody holds is told of the exit but not cleaned.
TEST_F(ImapExitCleanupTest, ServersInOrderWithPasswordAndLocalRules) {
  FakeImapServer* first = AddImap("one", true, true);
  FakeServer* local = AddServer("pop3", "pop", true);
  FakeImapServer* locked = AddImap("locked", true, true);
  FakeImapServer* unlocked = AddImap("unlocked", true, false);
  ASSERT_TRUE(first && local && locked && unlocked);
  // The Inbox URL ends later and the trash at once, so for this server "EmptyTrash root" is logged
  // before "URL ends inbox".
  first->mInbox->mEnd = End::Later;
  first->mRoot->mEnd = End::Now;
  locked->mNeedsPassword = true;
  unlocked->mNeedsPassword = true;
  // Both of the last two servers require a password; holding one is the sole difference that lets
  // this server be cleaned.
  unlocked->mHeldPassword = "secret";
  unlocked->mInbox->mEnd = End::Later;
  // A local trash that "never ends" is not waited for.
  local->mRoot->mEnd = End::Never;
  gCalls.clear();
  EXPECT_EQ(NS_OK, mAM->CleanupOnExit());
  // The locked server adds one entry, its SetShuttingDown. The unlocked one adds no EmptyTrash
  // because that setting is off for it. The next server starts only after "URL ends inbox" of the
  // first, so the waits are per server.
  EXPECT_EQ(Calls({"SetShuttingDown true one", "Compact inbox", "EmptyTrash root", "URL ends inbox",
                   "EmptyTrash root (no listener)", "SetShuttingDown true locked", "SetShuttingDown true unlocked",
                   "Compact inbox", "URL ends inbox"}),
            gCalls);
  EXPECT_FALSE(CleanupInProgress());
  EXPECT_FALSE(EmptyTrashInProgress());
}

TEST_F(ImapExitCleanupTest, OfflineSkipsEveryServer) {
  FakeImapServer* server = AddImap("h", true, true);
  ASSERT_TRUE(server);
  AddServer("pop3", "pop", true);
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  ASSERT_TRUE(io);
  ASSERT_EQ(NS_OK, io->SetOffline(PR_TRUE));
  gCalls.clear();
  EXPECT_EQ(NS_OK, mAM->CleanupOnExit());
  // An empty log means that offline not even SetShuttingDown is sent.
  EXPECT_EQ(Calls(), gCalls);
  ASSERT_EQ(NS_OK, io->SetOffline(PR_FALSE));
  // The same servers are cleaned fully once back online, so the skipped run left nothing behind
  // that blocks a later one.
  EXPECT_EQ(NS_OK, mAM->CleanupOnExit());
  EXPECT_EQ(Calls({"SetShuttingDown true h", "Compact inbox", "EmptyTrash root", "EmptyTrash root (no listener)"}),
            gCalls);
}

// Only IMAP URLs end a wait, each by its own action.
TEST_F(ImapExitCleanupTest, UrlEndsOnlyTheWaitOfItsAction) {
  // The account manager itself is the listener that the clean-up URLs report to, so it can be
  // called directly here.
  nsCOMPtr<nsIUrlListener> listener = do_QueryInterface(mAM);
  ASSERT_TRUE(listener);
  nsCOMPtr<nsIMsgFolder> inbox = new FakeFolder("inbox", nsMsgFolderFlags::Inbox);
  nsCOMPtr<nsIMsgFolder> root = new FakeFolder("root", 0);
  // Sets both marks by hand, without CleanupOnExit, so that nothing waits and each URL end can be
  // checked alone.
  ASSERT_EQ(NS_OK, mAM->SetFolderDoingCleanupInbox(inbox));
  ASSERT_EQ(NS_OK, mAM->SetFolderDoingEmptyTrash(root));
  // An action that is neither kExpunge nor kDeleteAll: both marks must survive it.
  nsCOMPtr<nsIURI> other = new FakeImapUrl(0x10000002);
  EXPECT_EQ(NS_OK, listener->OnStopRunningUrl(other, NS_OK));
  EXPECT_TRUE(CleanupInProgress());
  EXPECT_TRUE(EmptyTrashInProgress());
  nsCOMPtr<nsIURI> deleteAll = new FakeImapUrl(kDeleteAll);
  // Ends the trash first, against the order of the clean-up, to show that the marks are cleared by
  // action and not by turn.
  EXPECT_EQ(NS_OK, listener->OnStopRunningUrl(deleteAll, NS_OK));
  EXPECT_TRUE(CleanupInProgress());
  EXPECT_FALSE(EmptyTrashInProgress());
  nsCOMPtr<nsIURI> expunge = new FakeImapUrl(kExpunge);
  EXPECT_EQ(NS_OK, listener->OnStopRunningUrl(expunge, NS_OK));
  EXPECT_FALSE(CleanupInProgress());
  // A null URL must be accepted without an error.
  EXPECT_EQ(NS_OK, listener->OnStopRunningUrl(nullptr, NS_OK));
}

}  // namespace
