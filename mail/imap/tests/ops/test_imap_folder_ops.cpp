// A real IMAP folder's flag, keyword and rights operations: the STORE URLs
// it asks the IMAP service for online, the queued operations it makes
// offline (starting from the message's own flags), and the rights
// questions answered from the server's ACL.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIIOService.h"
#include "nsIImapFlagAndUidState.h"
#include "nsIImapService.h"
#include "nsIDBFolderInfo.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgOfflineImapOperation.h"
#include "nsIURI.h"
#include "nsImapIncomingServer.h"
#include "nsImapMailFolder.h"
#include "nsImapModule.h"
#include "nsImapUrl.h"
#include "nsMailModule.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsMailLocalModule.h"
#include "nsMemory.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsILocalFile.h"
#include "nsIOutputStream.h"
#include "nsNetUtil.h"
#include "nsScopedContract.h"
#include "tw_testing.h"
#include "nsServiceManagerUtils.h"

namespace {

// Points at the running fixture's urls vector. SetUp sets it and TearDown clears it. The service
// below writes through it without a null test, so the service may only be called between the two.
std::vector<std::string>* gUrls = nullptr;

// The included stubs supply the interface's other methods, so StoreService overrides just the
// calls whose arguments the tests want to see.
class OpsServiceStubs : public nsIImapService {
 public:
#include "nsIImapService_stubs.inc"
};
// Stands in for the IMAP service: a request becomes one line of text in gUrls and reports success
// at once. Nothing is run and no listener is told of an end, so a copy or move stays in flight
// until a test calls EndCopyUrl.
class StoreService final : public OpsServiceStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD AddMessageFlags(nsIEventTarget*, nsIMsgFolder*, nsIUrlListener*, nsIURI**, const nsACString& aIds,
                             uint32_t aFlags, PRBool aUids) override {
    // The flags are written as a decimal number, and " uids" is added only when the caller said
    // the ids are UIDs. Marking keys 5 to 7 as seen thus reads "add 5:7 1 uids".
    gUrls->push_back(std::string("add ") + aIds.get() + " " + std::to_string(aFlags) + (aUids ? " uids" : ""));
    return NS_OK;
  }
  NS_IMETHOD SubtractMessageFlags(nsIEventTarget*, nsIMsgFolder*, nsIUrlListener*, nsIURI**, const nsACString& aIds,
                                  uint32_t aFlags, PRBool aUids) override {
    gUrls->push_back(std::string("sub ") + aIds.get() + " " + std::to_string(aFlags) + (aUids ? " uids" : ""));
    return NS_OK;
  }
  NS_IMETHOD SetMessageFlags(nsIEventTarget*, nsIMsgFolder*, nsIUrlListener*, nsIURI**, const nsACString& aIds,
                             uint32_t aFlags, PRBool) override {
    // The UID argument isn't recorded here, so a "set" line never ends in " uids".
    gUrls->push_back(std::string("set ") + aIds.get() + " " + std::to_string(aFlags));
    return NS_OK;
  }
  NS_IMETHOD StoreCustomKeywords(nsIEventTarget*, nsIMsgFolder*, nsIMsgWindow*, const nsACString& aAdd,
                                 const nsACString& aRemove, const nsACString& aUids, nsIURI** aUrl) override {
    // Both signs are written even when a list is empty, so a pure removal reads "keywords +
    // -$label1 6" with nothing after the plus.
    gUrls->push_back(std::string("keywords +") + aAdd.get() + " -" + aRemove.get() + " " + aUids.get());
    if (aUrl) *aUrl = nullptr;
    return NS_OK;
  }
  NS_IMETHOD OnlineMessageCopy(nsIEventTarget*, nsIMsgFolder* aSrc, const nsACString& aIds, nsIMsgFolder* aDst,
                               PRBool, PRBool aIsMove, nsIUrlListener* aListener, nsIURI**, nsISupports* aCopyState,
                               nsIMsgWindow*) override {
    // The folders are recorded by GetName, not by online name. That is why the expected lines say
    // "Inbox" although the folder is created as "INBOX".
    nsString src, dst;
    aSrc->GetName(src);
    aDst->GetName(dst);
    gUrls->push_back(std::string(aIsMove ? "move " : "copy ") + aIds.get() + " " + NS_ConvertUTF16toUTF8(src).get() +
                     " to " + NS_ConvertUTF16toUTF8(dst).get());
    // Holding references to the listener and the copy state lets the test end the request after
    // this call has returned. Only the newest request is kept; another copy overwrites both.
    listener = aListener;
    copyState = aCopyState;
    return NS_OK;
  }
  NS_IMETHOD PseudoInterruptMsgLoad(nsIMsgFolder*, nsIMsgWindow*, PRBool* aInterrupted) {
    *aInterrupted = PR_FALSE;
    return NS_OK;
  }
  nsCOMPtr<nsIUrlListener> listener;
  nsCOMPtr<nsISupports> copyState;

 private:
  // Private, so the object can't live on the stack or be deleted directly: it goes when its last
  // reference is released.
  ~StoreService() override = default;
};
NS_IMPL_ISUPPORTS(StoreService, nsIImapService)

class ImapFolderOps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
    ASSERT_EQ(NS_OK, NS_RegisterMailLocalModule());
    ASSERT_EQ(NS_OK, NS_RegisterImapModule());
    ASSERT_EQ(NS_OK, NS_RegisterMailModule());
    gUrls = &urls;
    store = new StoreService();
    // The factory's lambda captures this pointer by value and so holds its own reference. It
    // answers each request with this same object, which is how the folder's calls end up in the
    // store the test inspects.
    nsCOMPtr<nsIImapService> keep = store.get();
    contract = std::make_unique<tw::ScopedContract>(
        nsCID{0x6e0b4f2c, 0x1d3a, 0x4c55, {0x8f, 0x21, 0x3b, 0x7a, 0x90, 0x0e, 0x5d, 0x12}}, NS_IMAPSERVICE_CONTRACTID,
        new tw::TestFactory([keep](nsISupports*, REFNSIID aIID, void** r) { return keep->QueryInterface(aIID, r); }));
    // Static, so it goes on counting across tests, while gtest makes a new fixture for each. The
    // first test gets the key "folderops1" and host "ops1.test", the next "folderops2" and
    // "ops2.test", and no two share a server.
    static int serial = 0;
    ++serial;
    mServer = new nsImapIncomingServer();
    ASSERT_EQ(NS_OK, mServer->SetKey(nsCString("folderops" + std::to_string(serial))));
    mServer->SetType(nsCString("imap"));
    mServer->SetHostName(nsCString("ops" + std::to_string(serial) + ".test"));
    mServer->SetUsername(nsCString("alice"));
    nsCOMPtr<nsIMsgFolder> root;
    ASSERT_EQ(NS_OK, mServer->GetRootFolder(getter_AddRefs(root)));
    nsRefPtr<nsImapMailFolder> imapRoot;
    // Asks for the concrete class, because CreateClientSubfolderInfo is called on it directly. The
    // pointer stays null if the root is some other kind of folder, which the next check catches.
    root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapRoot));
    ASSERT_TRUE(imapRoot);
    ASSERT_EQ(NS_OK, imapRoot->CreateClientSubfolderInfo("INBOX", "INBOX", '/', 0, getter_AddRefs(mFolder)));
    mFolder->SetOnlineName(std::string("INBOX"));
    mFolder->GetMsgDatabase(nullptr, getter_AddRefs(mDb));
    ASSERT_TRUE(mDb);
  }
  void TearDown() override {
    // The IO service is shared by the whole process and some tests end while offline. Without this
    // the next test would start offline and queue its changes instead of asking for URLs.
    SetOffline(false);
    // The fixture's database reference goes first, then the folder's, then the folder itself, and
    // only then is the root shut down. gUrls is cleared last, so a service call made during
    // shutdown still has a vector to write to.
    mDb = nullptr;
    mFolder->SetMsgDatabase(nullptr);
    mFolder = nullptr;
    nsCOMPtr<nsIMsgFolder> root;
    mServer->GetRootFolder(getter_AddRefs(root));
    if (root) root->Shutdown(PR_TRUE);
    contract.reset();
    gUrls = nullptr;
  }
  static void SetOffline(bool aOffline) {
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    if (io) io->SetOffline(aOffline);
  }
  // Puts a row straight into the database with a key of the test's choosing, which the folder then
  // uses as the UID. Subject and flags are set before the row is added, and the returned header
  // can be read later to see what an operation changed.
  nsCOMPtr<nsIMsgDBHdr> Add(nsMsgKey aKey, uint32_t aFlags, const char* aSubject = "s") {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    mDb->CreateNewHdr(aKey, getter_AddRefs(hdr));
    hdr->SetSubject(aSubject);
    hdr->SetFlags(aFlags);
    mDb->AddNewHdrToDB(hdr, PR_TRUE);
    return hdr;
  }
  nsCOMPtr<nsIArray> Messages(const std::vector<nsCOMPtr<nsIMsgDBHdr>>& aHdrs) {
    nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID);
    // PR_FALSE asks the array for a strong reference, so the headers live as long as the array
    // even when the caller passes a temporary list.
    for (const auto& hdr : aHdrs) array->AppendElement(hdr, PR_FALSE);
    return array.get();
  }
  uint16_t OfflineFlags(nsMsgKey aKey) {
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    mDb->GetOfflineOpForKey(aKey, PR_FALSE, getter_AddRefs(op));
    // This value remains when no operation is queued for the key, which keeps that case apart from
    // an operation whose flags are 0. Passing PR_FALSE above looks the operation up without
    // creating one.
    uint16_t flags = 0xFFFF;
    if (op) op->GetNewFlags(&flags);
    return flags;
  }

  // A second folder of the server, the Trash when asked.
  nsRefPtr<nsImapMailFolder> Sibling(const char* aName, uint32_t aFlags = 0) {
    nsCOMPtr<nsIMsgFolder> root;
    mServer->GetRootFolder(getter_AddRefs(root));
    nsRefPtr<nsImapMailFolder> imapRoot;
    root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapRoot));
    nsRefPtr<nsImapMailFolder> folder;
    imapRoot->CreateClientSubfolderInfo(aName, aName, '/', 0, getter_AddRefs(folder));
    folder->SetOnlineName(std::string(aName));
    if (aFlags) folder->SetFlag(aFlags);
    return folder;
  }
  // The URL of the copy or move in flight ends.
  void EndCopyUrl(nsImapAction aAction, nsresult aStatus) {
    // Plays the service's part at the end of a request: a new URL carries the kept copy state back
    // to the kept listener with the wanted status. An online copy must have been asked for first.
    // Listener and state aren't cleared, so a test can end the same request twice.
    nsRefPtr<nsImapUrl> url = new nsImapUrl();
    url->SetImapAction(aAction);
    url->SetCopyState(store->copyState);
    ASSERT_TRUE(store->listener);
    nsCOMPtr<nsIURI> uri = do_QueryInterface(static_cast<nsIImapUrl*>(url.get()));
    store->listener->OnStopRunningUrl(uri, aStatus);
  }
  bool Has(nsMsgKey aKey) {
    PRBool has = PR_FALSE;
    mDb->ContainsKey(aKey, &has);
    return has;
  }

  // The requests in the order they were made. Tests that loop over cases clear it at the start of
  // each round, so that the comparison covers that round alone.
  std::vector<std::string> urls;
  nsRefPtr<StoreService> store;
  std::unique_ptr<tw::ScopedContract> contract;
  nsRefPtr<nsImapIncomingServer> mServer;
  nsRefPtr<nsImapMailFolder> mFolder;
  nsCOMPtr<nsIMsgDatabase> mDb;
};

}  // namespace

// Online, each change is one STORE URL over the UIDs in runs.
TEST_F(ImapFolderOps, OnlineChangesBecomeStoreUrls) {
  auto h5 = Add(5, 0), h6 = Add(6, 0), h7 = Add(7, 0), h9 = Add(9, nsMsgMessageFlags::Read);
  // Out of order on purpose: the keys must be sorted before runs are formed, giving "5:7". Further
  // down, 5 and 7 without 6 have a gap and stay "5,7".
  const nsMsgKey keys[] = {7, 5, 6};
  EXPECT_EQ(NS_OK, mFolder->StoreImapFlags(kImapMsgSeen, PR_TRUE, keys, 3, nullptr));
  EXPECT_EQ(NS_OK, mFolder->MarkMessagesFlagged(Messages({h9}), PR_TRUE));
  EXPECT_EQ(NS_OK, mFolder->MarkMessagesRead(Messages({h5, h7}), PR_FALSE));
  EXPECT_EQ(NS_OK, mFolder->AddKeywordsToMessages(Messages({h6}), nsCString("$label1")));
  EXPECT_EQ(NS_OK, mFolder->RemoveKeywordsFromMessages(Messages({h6}), nsCString("$label1")));
  // Message 9 was added as read and is left out. Message 6 is still included, because
  // StoreImapFlags above only asked for a URL and left the local row unread; had it changed the
  // row, this request would read "5,7".
  EXPECT_EQ(NS_OK, mFolder->MarkAllMessagesRead());
  EXPECT_EQ(NS_OK, mFolder->SetImapFlags(nsCString("1:3"), kImapMsgFlagged | kImapMsgSeen, nullptr));
  EXPECT_EQ((std::vector<std::string>{"add 5:7 1 uids", "add 9 4 uids", "sub 5,7 1 uids",
                                      "keywords +$label1 - 6", "keywords + -$label1 6", "add 5:7 1 uids",
                                      "set 1:3 5"}),
            urls);
  PRBool read = PR_FALSE;
  h5->GetIsRead(&read);
  EXPECT_TRUE(read);
  // A count of zero is refused even though the key array itself is valid. The same holds for
  // keywords below.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, mFolder->StoreImapFlags(kImapMsgSeen, PR_TRUE, keys, 0, nullptr));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, mFolder->StoreCustomKeywords(nullptr, nsCString("a"), nsCString(), keys, 0,
                                                               nullptr));
}

// Offline, a change is queued; a new operation starts from the message's
// own flags, so playing it back as the flags to set keeps the others.
TEST_F(ImapFolderOps, OfflineChangesStartFromTheMessage) {
  // The operation starts from seen and flagged, 1 + 4 = 5, and taking seen away leaves 4. HasRe is
  // a local flag and must not turn into a server flag.
  Add(1, nsMsgMessageFlags::Read | nsMsgMessageFlags::Marked | nsMsgMessageFlags::HasRe, "Re: x");
  // Replied and forwarded carry over as answered and forwarded, the request adds flagged, and the
  // purely local Elided must leave no bit.
  Add(2, nsMsgMessageFlags::Replied | nsMsgMessageFlags::Forwarded | nsMsgMessageFlags::Elided);
  Add(3, 0);
  SetOffline(true);
  const nsMsgKey one = 1, two = 2, three = 3;
  EXPECT_EQ(NS_OK, mFolder->StoreImapFlags(kImapMsgSeen, PR_FALSE, &one, 1, nullptr));
  EXPECT_EQ(NS_OK, mFolder->StoreImapFlags(kImapMsgFlagged, PR_TRUE, &two, 1, nullptr));
  EXPECT_EQ(NS_OK, mFolder->StoreImapFlags(kImapMsgFlagged, PR_TRUE, &three, 1, nullptr));
  // The second change to message 3 has to join the operation already queued. If it started again
  // from the message's own flags, which are 0, the flagged bit of the call before would be lost.
  EXPECT_EQ(NS_OK, mFolder->StoreImapFlags(kImapMsgSeen, PR_FALSE, &three, 1, nullptr));
  EXPECT_TRUE(urls.empty());
  EXPECT_EQ(kImapMsgFlagged, OfflineFlags(1));  // no \Draft for "Re:"
  EXPECT_EQ(kImapMsgAnswered | kImapMsgForwarded | kImapMsgFlagged, OfflineFlags(2));
  EXPECT_EQ(kImapMsgFlagged, OfflineFlags(3));
  EXPECT_EQ(NS_OK, mFolder->StoreCustomKeywords(nullptr, nsCString("$label2"), nsCString(), &three, 1, nullptr));
  nsCOMPtr<nsIMsgOfflineImapOperation> op;
  mDb->GetOfflineOpForKey(3, PR_FALSE, getter_AddRefs(op));
  ASSERT_TRUE(op);
  char* words = nullptr;
  op->GetKeywordsToAdd(&words);
  EXPECT_STREQ("$label2", words);
  NS_Free(words);
  PRBool queued = PR_FALSE;
  mFolder->GetFlag(nsMsgFolderFlags::OfflineEvents, &queued);
  EXPECT_TRUE(queued);
}

// The rights the server reported answer the folder's questions.
TEST_F(ImapFolderOps, RightsFromTheAcl) {
  PRBool can = PR_FALSE;
  EXPECT_EQ(NS_OK, mFolder->GetCanIOpenThisFolder(&can));
  EXPECT_TRUE(can);  // nothing known yet
  mFolder->GetCanFileMessages(&can);
  EXPECT_TRUE(can);

  // An empty user name means the own user, here the server's "alice".
  EXPECT_EQ(NS_OK, mFolder->AddFolderRights(nsCString(), nsCString("lr")));
  PRBool needsAcl = PR_TRUE;
  mFolder->GetFolderNeedsACLListed(&needsAcl);
  EXPECT_FALSE(needsAcl);
  uint32_t acl = 0;
  mFolder->GetAclFlags(&acl);
  // The word can hold other bits beside the rights, so only those under the mask are compared. Of
  // "lr" just the read bit shows: look-up has none of its own there.
  EXPECT_EQ(uint32_t(kImapAclRead), acl & 0x2FF);
  mFolder->GetCanIOpenThisFolder(&can);
  EXPECT_TRUE(can);
  mFolder->GetCanFileMessages(&can);
  EXPECT_FALSE(can);
  mFolder->GetCanDeleteMessages(&can);
  EXPECT_FALSE(can);
  nsString text;
  mFolder->GetRightsDescription(text);
  EXPECT_EQ(std::string("Read, Look up"), std::string(NS_ConvertUTF16toUTF8(text).get()));

  mFolder->RefreshFolderRights();
  PRBool shared = PR_TRUE;
  mFolder->GetFlag(nsMsgFolderFlags::PersonalShared, &shared);
  EXPECT_FALSE(shared);
  mFolder->AddFolderRights(nsCString("bob"), nsCString("lrswi"));
  mFolder->RefreshFolderRights();
  mFolder->GetFlag(nsMsgFolderFlags::PersonalShared, &shared);
  EXPECT_TRUE(shared);

  // Cleared, the table starts again from the cached word: the own rights
  // stay, bob's go.
  mFolder->ClearFolderRights();
  mFolder->RefreshFolderRights();
  mFolder->GetFlag(nsMsgFolderFlags::PersonalShared, &shared);
  EXPECT_FALSE(shared);
  // False shows that the own "lr" came back from the cached word. A table without an entry for the
  // own user would say yes, as it did at the start of the test.
  mFolder->GetCanFileMessages(&can);
  EXPECT_FALSE(can);

  // The folder can't be opened now although the read right still stands: the flag outweighs the
  // ACL.
  mFolder->SetFlag(nsMsgFolderFlags::ImapNoselect);
  mFolder->GetCanIOpenThisFolder(&can);
  EXPECT_FALSE(can);
  mFolder->ClearFlag(nsMsgFolderFlags::ImapNoselect);

  SetOffline(true);
  for (const char* command : {"cmd_renameFolder", "cmd_compactFolder", "button_compact", "cmd_delete", "button_delete"}) {
    mFolder->IsCommandEnabled(nsCString(command), &can);
    EXPECT_FALSE(can) << command;
  }
  mFolder->IsCommandEnabled(nsCString("cmd_newFolder"), &can);
  EXPECT_TRUE(can);
}

namespace {

// Collects the status of each OnStopCopy call. Comparing the whole vector with a single status
// checks two things at once: how the copy ended and that its end was told exactly once.
class CopyEnd final : public nsIMsgCopyServiceListener {
 public:
  NS_DECL_ISUPPORTS
  std::vector<nsresult> ends;
  NS_IMETHOD OnStartCopy() override { return NS_OK; }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey) override { return NS_OK; }
  NS_IMETHOD GetMessageId(nsACString& aId) override {
    aId.Truncate();
    return NS_OK;
  }
  NS_IMETHOD OnStopCopy(nsresult aStatus) override {
    ends.push_back(aStatus);
    return NS_OK;
  }

 private:
  ~CopyEnd() override = default;
};
NS_IMPL_ISUPPORTS(CopyEnd, nsIMsgCopyServiceListener)

}  // namespace

// Deletes by delete model: to the Trash through a move, at once with seen
// and deleted stored and the rows gone, or marked in place and, when all
// are marked already, unmarked.
TEST_F(ImapFolderOps, DeleteByModel) {
  struct Case {
    const char* name;
    int32_t model;
    bool inTrash, deleteStorage, alreadyMarked;
    const char* url;
    // The state right after DeleteMessages returns, before any URL has ended. The move case
    // therefore expects its rows still there; they go in the separate step below.
    bool rowsGone, marked;
  } cases[] = {
      {"to the trash", 1, false, false, false, "move 1:2 Inbox to Trash", false, false},
      {"in the trash", 1, true, false, false, "add 1:2 9 uids", true, false},
      {"delete storage", 1, false, true, false, "add 1:2 9 uids", true, false},
      {"at once", 2, false, false, false, "add 1:2 9 uids", true, false},
      {"mark", 0, false, false, false, "add 1:2 9 uids", false, true},
      {"unmark", 0, false, false, true, "sub 1:2 8 uids", false, false},
  };
  // DeleteMessages is given no target folder, so the first case relies on this flagged sibling
  // being there to receive the move.
  nsRefPtr<nsImapMailFolder> trash = Sibling("Trash", nsMsgFolderFlags::Trash);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    urls.clear();
    mServer->SetDeleteModel(c.model);
    if (c.inTrash)
      mFolder->SetFlag(nsMsgFolderFlags::Trash);
    else
      mFolder->ClearFlag(nsMsgFolderFlags::Trash);
    const uint32_t flags = c.alreadyMarked ? uint32_t(nsMsgMessageFlags::ImapDeleted) : 0u;
    auto h1 = Add(1, flags), h2 = Add(2, flags);
    nsRefPtr<CopyEnd> end = new CopyEnd();
    EXPECT_EQ(NS_OK, mFolder->DeleteMessages(Messages({h1, h2}), nullptr, c.deleteStorage, PR_FALSE, end, PR_FALSE));
    ASSERT_EQ(1u, urls.size());
    EXPECT_EQ(c.url, urls[0]);
    EXPECT_EQ(!c.rowsGone, Has(1) && Has(2));
    if (!c.rowsGone) {
      uint32_t f = 0;
      h1->GetFlags(&f);
      EXPECT_EQ(c.marked, bool(f & nsMsgMessageFlags::ImapDeleted));
    }
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the line begins with "move".
    if (std::string(c.url).rfind("move", 0) == 0) {
      // Nothing leaves the Inbox before the server's copy ended well.
      EXPECT_TRUE(Has(1) && Has(2));
      EndCopyUrl(nsImapActions::kOnlineMove, NS_OK);
      EXPECT_FALSE(Has(1) || Has(2));
      EXPECT_EQ(std::vector<nsresult>{NS_OK}, end->ends);
    }
    // Keys 1 and 2 are used again by the next case, so rows that a case leaves behind must go
    // first.
    nsMsgKeyArray keys{1, 2};
    mDb->DeleteMessages(&keys, nullptr);
  }
  mFolder->ClearFlag(nsMsgFolderFlags::Trash);
}

// A move within the server leaves the source rows until the URL ended
// well; a refused one keeps them, and the copy service hears of each end
// once.
TEST_F(ImapFolderOps, MoveKeepsSourceUntilTheServerCopied) {
  nsRefPtr<nsImapMailFolder> archive = Sibling("Archive");
  mServer->SetDeleteModel(1);
  nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  ASSERT_TRUE(copier);
  nsMsgKey first = 3;
  // The refused move comes first and leaves rows 3 and 4 in place, so the second round takes new
  // keys: "move 3:4", then "move 5:6".
  for (nsresult status : {NS_ERROR_FAILURE, NS_OK}) {
    urls.clear();
    auto h3 = Add(first, 0), h4 = Add(first + 1, 0);
    nsRefPtr<CopyEnd> end = new CopyEnd();
    // NS_OK here means only that the move was started. Whether it worked reaches the caller later,
    // through the listener.
    EXPECT_EQ(NS_OK, copier->CopyMessages(mFolder, Messages({h3, h4}), archive, PR_TRUE, end, nullptr, PR_FALSE));
    EXPECT_EQ(std::vector<std::string>{"move " + std::to_string(first) + ":" + std::to_string(first + 1) +
                                       " Inbox to Archive"},
              urls);
    EXPECT_TRUE(Has(first) && Has(first + 1));
    EndCopyUrl(nsImapActions::kOnlineMove, status);
    EXPECT_EQ(NS_FAILED(status), Has(first) && Has(first + 1));
    EXPECT_EQ(std::vector<nsresult>{status}, end->ends);
    // A second end of the same URL changes nothing.
    EndCopyUrl(nsImapActions::kOnlineMove, NS_OK);
    // In the first round the late end reports success after a failure; acting on it would show
    // here as a second entry.
    EXPECT_EQ(1u, end->ends.size());
    first += 2;
  }
}


// A junk verdict is stored and sent as the keyword pair.
TEST_F(ImapFolderOps, JunkVerdictsBecomeKeywords) {
  auto h8 = Add(8, 0);
  // Each verdict adds one keyword and removes its opposite, so changing from 100 to 0 can't leave
  // a message with both Junk and NonJunk on the server.
  EXPECT_EQ(NS_OK, mFolder->SetJunkScoreForMessages(Messages({h8}), nsCString("100")));
  EXPECT_EQ(NS_OK, mFolder->SetJunkScoreForMessages(Messages({h8}), nsCString("0")));
  EXPECT_EQ((std::vector<std::string>{"keywords +Junk -NonJunk 8", "keywords +NonJunk -Junk 8"}), urls);
  char* score = nullptr;
  h8->GetStringProperty("junkscore", &score);
  EXPECT_STREQ("0", score);
  NS_Free(score);
}

// Offline, a move is queued in the source for playback and shows in the
// target at once under a fake key far above any server UID, with a
// placeholder the next playback or download replaces.
TEST_F(ImapFolderOps, OfflineMoveIsQueued) {
  nsRefPtr<nsImapMailFolder> archive = Sibling("Archive3");
  nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  for (int32_t model : {1, 0}) {
    SCOPED_TRACE(model);
    urls.clear();
    mServer->SetDeleteModel(model);
    // A key for each round: the operation queued for 21 isn't removed, and sharing the key would
    // let the second round find it.
    const nsMsgKey key = model ? 21 : 22;
    auto hdr = Add(key, nsMsgMessageFlags::Read, "moved offline");
    nsCOMPtr<nsIMsgDatabase> dstDb;
    archive->GetMsgDatabase(nullptr, getter_AddRefs(dstDb));
    nsCOMPtr<nsIDBFolderInfo> info;
    dstDb->GetDBFolderInfo(getter_AddRefs(info));
    // With message 21 the mark is 22, so an ordinary next key would be 23, a UID the server may
    // yet give to another message. The check on the target's keys below tells such a key from a
    // fake one.
    info->SetHighWater(key + 1);  // the server's next UID
    SetOffline(true);
    nsRefPtr<CopyEnd> end = new CopyEnd();
    EXPECT_EQ(NS_OK, copier->CopyMessages(mFolder, Messages({hdr}), archive, PR_TRUE, end, nullptr, PR_FALSE));
    SetOffline(false);
    EXPECT_TRUE(urls.empty());
    EXPECT_EQ(std::vector<nsresult>{NS_OK}, end->ends);
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    mDb->GetOfflineOpForKey(key, PR_FALSE, getter_AddRefs(op));
    ASSERT_TRUE(op);
    uint32_t kinds = 0;
    op->GetOperation(&kinds);
    // The kind is a set of bits, so it is tested by mask and not for equality.
    EXPECT_TRUE(kinds & nsMsgOfflineImapOperationType::kMsgMoved);
    char* dest = nullptr;
    op->GetDestinationFolderURI(&dest);
    nsCString uri;
    archive->GetURI(uri);
    EXPECT_STREQ(uri.get(), dest);
    NS_Free(dest);
    // Under the mark model the source row stays and carries the deleted flag; under the Trash
    // model it leaves the source at once, before the server knows of the move.
    if (model == 0) {
      uint32_t flags = 0;
      hdr->GetFlags(&flags);
      EXPECT_TRUE(flags & nsMsgMessageFlags::ImapDeleted);
    } else {
      EXPECT_FALSE(Has(key));
    }
    // Nothing clears the target between the rounds, so the second one checks the keys of both
    // moves.
    nsMsgKeyArray dstKeys;
    dstDb->ListAllKeys(&dstKeys);
    ASSERT_FALSE(dstKeys.empty());
    for (nsMsgKey k : dstKeys) EXPECT_GT(k, 0xFFFF0000u);  // never the high-water's next
    nsCOMPtr<nsIMsgOfflineImapOperation> placeholder;
    dstDb->GetOfflineOpForKey(dstKeys.back(), PR_FALSE, getter_AddRefs(placeholder));
    ASSERT_TRUE(placeholder);
    placeholder->GetOperation(&kinds);
    EXPECT_TRUE(kinds & nsMsgOfflineImapOperationType::kMoveResult);
    PRBool queued = PR_FALSE;
    mFolder->GetFlag(nsMsgFolderFlags::OfflineEvents, &queued);
    EXPECT_TRUE(queued);
  }
}

// A message streamed in for an APPEND: CRLF line ends, the envelope line
// and the header block's status lines left out, every body line kept,
// pieces split anywhere, a last line without its end kept.
TEST_F(ImapFolderOps, StreamedMessageForAppend) {
  struct Case {
    const char* name;
    // Each piece is passed in a call of its own, so what the folder knows about the current line
    // and the header block has to last from call to call. In the CRLF case a CR ends one piece and
    // its LF starts the next; counting them as two line ends would put a blank line too early and
    // cut the header block short.
    std::vector<std::string> pieces;
    std::string sent;
  } cases[] = {
      {"envelope and status lines",
       {"From - Thu Jan  1 00:00:00 2027\r\nX-Divovid-Status: 0001\r\nx-divovid-status2: 00\r\nSubject: a\r\n\r\n"
        "From - a body line\r\nX-Divovid-Status: a body line too\r\n"},
       "Subject: a\r\n\r\nFrom - a body line\r\nX-Divovid-Status: a body line too\r\n"},
      {"bare line feeds", {"Subject: b\n\nline\n"}, "Subject: b\r\n\r\nline\r\n"},
      {"split inside a CRLF", {"Subject: c\r", "\n\r", "\nbody\r\n"}, "Subject: c\r\n\r\nbody\r\n"},
      {"split inside a line", {"Subj", "ect: d\r\n\r\nFrom ", "- kept\r\n"}, "Subject: d\r\n\r\nFrom - kept\r\n"},
      {"no last line end", {"Subject: e\r\n\r\nlast"}, "Subject: e\r\n\r\nlast"},
  };
  std::string path = std::string(TW_TestProfileDir()) + "/append-stream";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(file));
    nsCOMPtr<nsIOutputStream> out;
    // All cases write to the same path, so the file must start empty, or the tail of a longer
    // earlier result would remain behind a shorter one.
    ASSERT_EQ(NS_OK, NS_NewLocalFileOutputStream(getter_AddRefs(out), file, 0x02 | 0x08 | 0x20, 0600));
    for (const std::string& piece : c.pieces) {
      nsCOMPtr<nsIInputStream> in;
      NS_NewCStringInputStream(getter_AddRefs(in), nsCString(piece.c_str()));
      EXPECT_EQ(NS_OK, mFolder->CopyDataToOutputStreamForAppend(in, int32_t(piece.size()), out));
    }
    // Only now is it certain that a held piece such as "last" is the end of the message. It is
    // written as it stands, with no line end added.
    EXPECT_EQ(NS_OK, mFolder->FinishAppendData(out));
    // The same folder object takes the next case, so the finished message's state must not reach
    // into it.
    mFolder->CopyDataDone();
    out->Close();
    // Binary mode keeps the C++ library from translating line ends, which are the very thing
    // compared here.
    std::ifstream back(path, std::ios::binary);
    std::string sent((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    EXPECT_EQ(c.sent, sent);
  }
}
