// The IMAP service's URL rows: the text each operation writes, the action
// the URL holds after parsing it, and the offline rule, over a folder
// double on a real server whose connections are doubles too.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include "nsCOMPtr.h"
#include "nsICacheService.h"
#include "nsIIOService.h"
#include "nsILocalFile.h"
#include "nsIMsgOfflineManager.h"
#include "nsIMsgOfflineSteps.h"
#include "nsIMsgProtocolInfo.h"
#include "nsIImapProtocol.h"
#include "nsIImapService.h"
#include "nsIThread.h"
#include "nsImapIncomingServer.h"
#include "nsImapModule.h"
#include "nsImapService.h"
#include "imap_fake_protocol.h"
#include "nsImapUrl.h"
#include "nsMemory.h"
#include "nsMailModule.h"
#include "nsMsgSessionModule.h"
#include "nsComponentManagerUtils.h"
#include "nsScopedContract.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {


// The include supplies bodies for the interface's methods, so a double derived from this class
// overrides just the getters whose answers matter.
class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};
// Gives the service fixed answers for a folder's server, URI, online name and delimiter. An empty
// online name stands for a folder whose server name is not known yet, and '^' for an unknown
// delimiter.
class FakeFolder final : public FolderStubs, public nsIImapFolderNames, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  FakeFolder(nsIMsgIncomingServer* aServer, const char* aUri, const char* aOnline, char aDelimiter)
      : mServer(aServer), mUri(aUri), mOnline(aOnline), mDelimiter(aDelimiter) {}
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override {
    // The out parameter carries its own reference, which the caller must release. mServer keeps
    // the folder's own.
    NS_ADDREF(*aServer = mServer);
    return NS_OK;
  }
  NS_IMETHOD GetURI(nsACString& aUri) override {
    aUri.assign(mUri);
    return NS_OK;
  }
  NS_IMETHOD GetHierarchyDelimiter(char* aDelimiter) override {
    *aDelimiter = mDelimiter;
    return NS_OK;
  }
  NS_IMETHOD GetOnlineName(nsACString& aName) override {
    aName.assign(mOnline);
    return NS_OK;
  }

 private:
  // Private because Release deletes the object when the last reference goes. Instances must live
  // on the heap and be held by nsCOMPtr.
  ~FakeFolder() = default;
  nsCOMPtr<nsIMsgIncomingServer> mServer;
  std::string mUri, mOnline;
  char mDelimiter;
};
NS_IMPL_ISUPPORTS(FakeFolder, nsIMsgFolder, nsIImapFolderNames, nsISupportsWeakReference)

class ImapService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    static const nsCID kProtocolCID = NS_IMAPPROTOCOL_CID;
    // Each call makes a new fake connection. The local nsCOMPtr holds it during QueryInterface,
    // which adds the caller's reference, so the object outlives the release at the end of the
    // lambda.
    mFactory = new tw::TestFactory([](nsISupports*, REFNSIID aIID, void** aResult) {
      nsCOMPtr<FakeImapProtocol> p = new FakeImapProtocol();
      p->takesAll = true;
      return p->QueryInterface(aIID, aResult);
    });
    // While this object lives, asking the component manager for the protocol class reaches the
    // factory above, so running a URL opens no network connection.
    mContract = std::make_unique<tw::ScopedContract>(kProtocolCID, "@zoduvid.ezu/test/imap-protocol;1", mFactory);
    // The counter is static and outlives the fixture object, which gtest makes anew for each test.
    // Server keys therefore run "service1", "service2" and so on, and state stored under one key
    // cannot reach the next test.
    static int serial = 0;
    mServer = new nsImapIncomingServer();
    mServer->SetKey(nsCString("service" + std::to_string(++serial)));
    mServer->SetHostName(nsCString("mail.test"));
    // The space and '@' are there on purpose. They must appear as "%20" and "%40" in a URL, since
    // a bare '@' would end the user part early.
    mServer->SetUsername(nsCString("a b@c"));
    nsCOMPtr<nsIThread> thread;
    NS_GetCurrentThread(getter_AddRefs(thread));
    mThread = do_QueryInterface(thread);
    mService = new nsImapService();
    // The online name mixes the delimiter '.' with a literal '/' and a literal '^'. The last two
    // need escaping in a URL's folder field, which makes this the hard case for the rows below.
    mDot = new FakeFolder(mServer, "imap://a%20b%40c@mail.test/INBOX.a", "INBOX.a/b^c", '.');
    mSlash = new FakeFolder(mServer, "imap://a%20b%40c@mail.test/Lists/Work", "Lists/Work", '/');
    mUnknown = new FakeFolder(mServer, "imap://a%20b%40c@mail.test/Drafts", "", '^');
  }
  // Connections cached by the server are closed here, while the service, the folders and the
  // replaced factory still exist.
  void TearDown() override { mServer->CloseCachedConnections(); }

 public:
  // A null URL gives an empty string, so a missing URL shows up as a failed comparison and not as
  // a crash.
  std::string Spec(nsIURI* aUrl) {
    nsCString spec;
    if (aUrl) aUrl->GetSpec(spec);
    return spec;
  }
  // Members are destroyed in reverse order: folders and service first, then the server, then the
  // scoped contract and its factory. They are public because the row lambdas reach them through an
  // ImapService reference, which a derived test class may not do with protected members.
  nsCOMPtr<nsIFactory> mFactory;
  std::unique_ptr<tw::ScopedContract> mContract;
  nsCOMPtr<nsImapIncomingServer> mServer;
  nsCOMPtr<nsIEventTarget> mThread;
  nsCOMPtr<nsIImapService> mService;
  nsCOMPtr<nsIMsgFolder> mDot, mSlash, mUnknown;
};

// One service call and the result expected of it. run is a std::function because some rows capture
// the id list, which a plain function pointer cannot do.
struct Row {
  const char* name;
  std::function<nsresult(ImapService&, nsIURI**)> run;
  const char* tail;  // behind "imap://a%20b%40c@mail.test:143"
  nsImapAction action;
};

TEST_F(ImapService, RowsWriteTheirTextAndAction) {
  const nsCString ids("1:3,7");
  // Fields are joined by '>', and a folder field starts with its delimiter. For mDot,
  // "INBOX.a/b^c" keeps its dots, '/' becomes '^' and '^' becomes "^^", giving "INBOX.a^b^^c";
  // each '^' is then written "%5E". In the create row the a-umlaut becomes "&AOQ-" in modified
  // UTF-7, and '&' and '>' are percent-escaped so that the name cannot split the field. mUnknown
  // has no online name, so "Drafts" comes from its URI.
  const Row rows[] = {
      {"select", [](ImapService& t, nsIURI** u) { return t.mService->SelectFolder(t.mThread, t.mDot, nullptr, nullptr, u); },
       "/select>.INBOX.a%5Eb%5E%5Ec", 0x10000002},
      {"noop", [](ImapService& t, nsIURI** u) { return t.mService->Noop(t.mThread, t.mSlash, nullptr, u); },
       "/selectnoop>/Lists/Work", 0x10000027},
      {"expunge", [](ImapService& t, nsIURI** u) { return t.mService->Expunge(t.mThread, t.mSlash, nullptr, u); },
       "/Expunge>/Lists/Work", 0x10000004},
      {"status", [](ImapService& t, nsIURI** u) { return t.mService->UpdateFolderStatus(t.mThread, t.mSlash, nullptr, u); },
       "/folderstatus>/Lists/Work", 22},
      {"headers", [&](ImapService& t, nsIURI** u) { return t.mService->GetHeaders(t.mThread, t.mSlash, nullptr, u, ids, PR_TRUE); },
       "/header>UID>/Lists/Work>1:3,7", 0x10000019},
      {"delete sequence", [&](ImapService& t, nsIURI** u) { return t.mService->DeleteMessages(t.mThread, t.mSlash, nullptr, u, ids, PR_FALSE); },
       "/deletemsg>SEQUENCE>/Lists/Work>1:3,7", 0x1000001b},
      {"add flags", [&](ImapService& t, nsIURI** u) { return t.mService->AddMessageFlags(t.mThread, t.mSlash, nullptr, u, ids, 9, PR_TRUE); },
       "/addmsgflags>UID>/Lists/Work>1:3,7>9", 0x1000001d},
      {"biff", [](ImapService& t, nsIURI** u) { return t.mService->Biff(t.mThread, t.mSlash, nullptr, u, 41); },
       "/Biff>/Lists/Work>41", 0x10000026},
      {"preview", [&](ImapService& t, nsIURI** u) { return t.mService->GetBodyStart(t.mThread, t.mSlash, nullptr, ids, 200, u); },
       "/previewBody>UID>/Lists/Work>1:3,7>200", 0x10000024},
      {"discover all", [](ImapService& t, nsIURI** u) { return t.mService->DiscoverAllFolders(t.mThread, t.mSlash, nullptr, nullptr, u); },
       "/discoverallboxes", 13},
      {"copy", [&](ImapService& t, nsIURI** u) { return t.mService->OnlineMessageCopy(t.mThread, t.mSlash, ids, t.mDot, PR_TRUE, PR_FALSE, nullptr, u, nullptr, nullptr); },
       "/onlinecopy>UID>/Lists/Work>1:3,7>.INBOX.a%5Eb%5E%5Ec", 0x10000020},
      {"move folder", [](ImapService& t, nsIURI** u) { return t.mService->MoveFolder(t.mThread, t.mSlash, t.mDot, nullptr, nullptr, u); },
       "/movefolderhierarchy>^Lists/Work>^INBOX.a%5Eb%5E%5Ec", 8},
      {"rename leaf", [](ImapService& t, nsIURI** u) { return t.mService->RenameLeaf(t.mThread, t.mSlash, u"Old", nullptr, nullptr, u); },
       "/rename>/Lists/Work>/Lists/Old", 7},
      {"delete folder", [](ImapService& t, nsIURI** u) { return t.mService->DeleteFolder(t.mThread, t.mSlash, nullptr, nullptr, u); },
       "/delete>/Lists/Work", 6},
      {"create", [](ImapService& t, nsIURI** u) { return t.mService->CreateFolder(t.mThread, t.mSlash, u"N\u00e4>x", nullptr, u); },
       "/create>/Lists/Work/N%26AOQ-%3Ex", 5},
      {"subscribe", [](ImapService& t, nsIURI** u) { return t.mService->SubscribeFolder(t.mThread, t.mSlash, u"Shared", nullptr, u); },
       "/subscribe>/Shared", 16},
      {"unknown delimiter", [](ImapService& t, nsIURI** u) { return t.mService->ListFolder(t.mThread, t.mUnknown, nullptr, u); },
       "/listfolder>^Drafts", 20},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    nsCOMPtr<nsIURI> url;
    ASSERT_EQ(NS_OK, r.run(*this, getter_AddRefs(url)));
    // The server was given no port, so ":143" must come from the default for a plain connection.
    EXPECT_EQ(std::string("imap://a%20b%40c@mail.test:143") + r.tail, Spec(url));
    nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(url);
    ASSERT_TRUE(imapUrl);
    nsImapAction action = 0;
    imapUrl->GetImapAction(&action);
    EXPECT_EQ(r.action, action);
    // Both flags start at the opposite of the expected value, so a getter that writes nothing
    // fails the test.
    PRBool valid = PR_FALSE, link = PR_TRUE;
    imapUrl->GetValidUrl(&valid);
    imapUrl->GetExternalLinkUrl(&link);
    EXPECT_TRUE(valid);
    EXPECT_FALSE(link);
  }
}

// Undoes the escaping in the select row: "INBOX.a^b^^c" with delimiter '.' must come back as the
// server's own "INBOX.a/b^c".
TEST_F(ImapService, FolderNamesSurviveTheRoundTrip) {
  nsCOMPtr<nsIURI> url;
  ASSERT_EQ(NS_OK, mService->SelectFolder(mThread, mDot, nullptr, nullptr, getter_AddRefs(url)));
  nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(url);
  char* path = nullptr;
  imapUrl->CreateServerSourceFolderPathString(&path);
  EXPECT_STREQ("INBOX.a/b^c", path);
  NS_Free(path);
}

TEST_F(ImapService, RequiredArgumentsAndServers) {
  nsCOMPtr<nsIURI> url;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mService->Noop(nullptr, mSlash, nullptr, getter_AddRefs(url)));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mService->Noop(mThread, nullptr, nullptr, getter_AddRefs(url)));
  // A null listener is accepted by the rows above, so the refusal here is about the last argument,
  // the place for the new URL.
  EXPECT_EQ(NS_ERROR_NULL_POINTER,
            mService->IssueCommandOnMsgs(mThread, mSlash, nullptr, nsCString("X"), nsCString("1"), nullptr));
  EXPECT_EQ(NS_ERROR_FAILURE, mService->DiscoverChildren(mThread, mSlash, nullptr, nsCString(), nullptr));
  nsCOMPtr<nsImapIncomingServer> other = new nsImapIncomingServer();
  other->SetKey(nsCString("service-other"));
  other->SetHostName(nsCString("other.test"));
  nsCOMPtr<nsIMsgFolder> elsewhere = new FakeFolder(other, "imap://x@other.test/INBOX", "INBOX", '/');
  // A copy URL names one host and two folder fields, so it cannot express a destination on another
  // server.
  EXPECT_EQ(NS_ERROR_FAILURE, mService->OnlineMessageCopy(mThread, mSlash, nsCString("1"), elsewhere, PR_TRUE,
                                                          PR_TRUE, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(ImapService, OfflineOnlyFetchesGoOn) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  ASSERT_TRUE(io);
  // The offline flag belongs to the shared IO service, not to this fixture. The checks up to the
  // reset are EXPECTs, so a failure among them still reaches the line that goes back online.
  io->SetOffline(PR_TRUE);
  nsCOMPtr<nsIURI> url;
  EXPECT_EQ(nsresult(0x80550014), mService->SelectFolder(mThread, mSlash, nullptr, nullptr, getter_AddRefs(url)));
  EXPECT_EQ(nsresult(0x80550014), mService->Noop(mThread, mSlash, nullptr, getter_AddRefs(url)));
  // A refused operation must leave no trace: nothing waits in the queue to run later, and no
  // connection was made for it.
  EXPECT_EQ(0u, mServer->CountQueuedUrls());
  EXPECT_EQ(0u, mServer->CountConnections());
  io->SetOffline(PR_FALSE);
  EXPECT_EQ(NS_OK, mService->Noop(mThread, mSlash, nullptr, getter_AddRefs(url)));
  EXPECT_EQ(1u, mServer->CountConnections());
}

}  // namespace

namespace {

TEST_F(ImapService, ProtocolInfo) {
  nsCOMPtr<nsIMsgProtocolInfo> info = do_QueryInterface(mService);
  ASSERT_TRUE(info);
  int32_t port = 0;
  info->GetDefaultServerPort(PR_TRUE, &port);
  EXPECT_EQ(993, port);
  info->GetDefaultServerPort(PR_FALSE, &port);
  EXPECT_EQ(143, port);
  nsCOMPtr<nsILocalFile> dir;
  ASSERT_EQ(NS_OK, info->GetDefaultLocalPath(getter_AddRefs(dir)));
  PRBool isDir = PR_FALSE;
  dir->IsDirectory(&isDir);
  EXPECT_TRUE(isDir);
  // The mode is masked with 0777 below so that only the permission bits are compared.
  uint32_t mode = 0;
  dir->GetPermissions(&mode);
  // Mail directories are the user's alone.
  EXPECT_EQ(0700u, mode & 0777);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, info->SetDefaultLocalPath(nullptr));
}

TEST_F(ImapService, MemoryCacheSessionIsMadeOnce) {
  nsCOMPtr<nsICacheSession> first, second;
  ASSERT_EQ(NS_OK, mService->GetCacheSession(getter_AddRefs(first)));
  ASSERT_EQ(NS_OK, mService->GetCacheSession(getter_AddRefs(second)));
  EXPECT_TRUE(first);
  EXPECT_EQ(first, second);
  // Starts true so that the getter must write false: expired entries in this session are not
  // doomed on their own.
  PRBool doom = PR_TRUE;
  first->GetDoomEntriesIfExpired(&doom);
  EXPECT_FALSE(doom);
}

// The offline manager finds the IMAP service's steps by contract ID. With
// no IMAP folder queued or kept offline each step ends at once, with no
// URL left running, and the sequence still ends.
TEST_F(ImapService, OfflineManagerStepsEnd) {
  // Both modules must be registered before the lookups by contract ID below can find their
  // classes.
  ASSERT_EQ(NS_OK, NS_RegisterImapModule());
  ASSERT_EQ(NS_OK, NS_RegisterMailModule());
  nsCOMPtr<nsIMsgOfflineImapService> steps = do_GetService(NS_OFFLINE_IMAPSERVICE_CONTRACTID);
  ASSERT_TRUE(steps);
  nsCOMPtr<nsIImapService> same = do_QueryInterface(steps);
  EXPECT_TRUE(same);
  EXPECT_EQ(NS_OK, steps->DownloadAllOfflineImapFolders(nullptr, nullptr));
  // Stays null after a successful playback, which tells the caller that nothing was started and
  // there is no URL to wait for.
  nsCOMPtr<nsIURI> url;
  EXPECT_EQ(NS_OK, steps->PlaybackAllOfflineOperations(nullptr, nullptr, getter_AddRefs(url)));
  EXPECT_FALSE(url);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, steps->PlaybackAllOfflineOperations(nullptr, nullptr, nullptr));

  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgOfflineManager> manager = do_CreateInstance(NS_MSGOFFLINEMANAGER_CONTRACTID);
  // Checked before the offline flag is touched, so leaving early here does not change the state
  // for later tests.
  ASSERT_TRUE(io && manager);
  PRBool busy = PR_TRUE, offline = PR_FALSE;
  io->SetOffline(PR_TRUE);
  // Set by hand so that a false value afterwards proves the sequence ran to its end and cleared
  // it. No events are processed in between, so the steps must finish within the call.
  manager->SetInProgress(PR_TRUE);
  EXPECT_EQ(NS_OK, manager->GoOnline(PR_FALSE, PR_TRUE, nullptr));
  manager->GetInProgress(&busy);
  io->GetOffline(&offline);
  EXPECT_FALSE(busy);
  EXPECT_FALSE(offline);
  manager->SetInProgress(PR_TRUE);
  // The opposite direction: it starts online and must finish offline, again with the progress flag
  // cleared.
  manager->SynchronizeForOffline(PR_FALSE, PR_TRUE, PR_FALSE, PR_TRUE, nullptr);
  manager->GetInProgress(&busy);
  io->GetOffline(&offline);
  EXPECT_FALSE(busy);
  EXPECT_TRUE(offline);
  io->SetOffline(PR_FALSE);
}

}  // namespace
