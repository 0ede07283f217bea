// The IMAP folder driven through its sinks as a connection drives it: a
// SELECT's flag state reconciles the summary, header batches become rows
// with the server's flags and keywords, and message bodies reach the
// offline store whole or not at all.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIDBFolderInfo.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIImapProtocol.h"
#include "nsIImapUrl.h"
#include "nsImapFlagAndUidState.h"
#include "nsIImapHeaderXferInfo.h"
#include "nsImapHostSessionList.h"
#include "nsImapIncomingServer.h"
#include "nsImapMailFolder.h"
#include "nsImapMailboxSpec.h"
#include "nsImapModule.h"
#include "nsImapUrl.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsMailLocalModule.h"
#include "nsMemory.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsIExternalProtocolService.h"
#include "nsIMsgWindow.h"
#include "nsIPrompt.h"
#include "nsIURI.h"
#include "nsScopedContract.h"
#include "nsIMsgImapFolderProps.h"
#include "nsIArray.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgFolderNotificationService.h"

namespace {

namespace fs = std::filesystem;

// A connection as the folder sees it: the flags of the selected mailbox,
// and what the folder tells it to fetch.
class SyncProtocol final : public nsIImapProtocol {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD LoadImapUrl(nsIURI*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD IsBusy(PRBool* aBusy, PRBool* aInbox) override {
    *aBusy = *aInbox = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD CanHandleUrl(nsIImapUrl*, PRBool* aCanRun, PRBool* aWait) override {
    *aCanRun = *aWait = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD Initialize(nsIImapHostSessionList*, nsIMsgIncomingServer*, nsIEventTarget*) override { return NS_OK; }
  // hdrsTold tells a folder that asked for nothing from one that did not call at all, since hdrs
  // is empty in both cases.
  NS_IMETHOD NotifyHdrsToDownload(uint32_t* aUids, uint32_t aCount) override {
    hdrsTold = true;
    hdrs.assign(aUids, aUids + aCount);
    return NS_OK;
  }
  // Each call replaces the list. Select does not clear it, so it holds the last request made over
  // this connection.
  NS_IMETHOD NotifyBodysToDownload(uint32_t* aKeys, uint32_t aCount) override {
    bodies.assign(aKeys, aKeys + aCount);
    return NS_OK;
  }
  // Before the first Select there is no state, and every UID is reported as not found with flags
  // 0.
  NS_IMETHOD GetFlagsForUID(uint32_t aUid, PRBool* aFound, uint16_t* aFlags, char** aCustom) override {
    bool found = false;
    int32_t index = 0;
    *aFlags = state ? state->GetMessageFlagsFromUID(aUid, &found, &index) : 0;
    *aFound = found;
    *aCustom = nullptr;
    // The keyword text is handed out just for messages whose flags carry the keyword bit, which
    // Select adds to those it has keywords for.
    if (found && (*aFlags & kImapMsgKeywords)) state->GetCustomFlags(aUid, aCustom);
    return NS_OK;
  }
  NS_IMETHOD GetSupportedUserFlags(uint16_t* aFlags) override {
    *aFlags = 0;
    return NS_OK;
  }
  NS_IMETHOD GetRunningImapURL(nsIImapUrl** aUrl) override {
    *aUrl = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetRunningUrl(nsIURI** aUrl) override {
    *aUrl = nullptr;
    return NS_OK;
  }
  NS_IMETHOD TellThreadToDie(PRBool) override { return NS_OK; }
  NS_IMETHOD GetLastActiveTimeStamp(int64_t* aStamp) override {
    *aStamp = 0;
    return NS_OK;
  }
  NS_IMETHOD PseudoInterruptMsgLoad(nsIMsgFolder*, nsIMsgWindow*, PRBool*) override { return NS_OK; }
  NS_IMETHOD GetSelectedMailboxName(char** aName) override {
    *aName = nullptr;
    return NS_OK;
  }
  NS_IMETHOD ResetToAuthenticatedState() override { return NS_OK; }
  NS_IMETHOD OverrideConnectionInfo(const PRUnichar*, uint16_t, const char*) override { return NS_OK; }

  // Select puts the same object here and in the mailbox spec, so the folder gets the same flags
  // whether it reads the spec or asks the connection.
  nsRefPtr<nsImapFlagAndUidState> state;
  bool hdrsTold = false;
  std::vector<uint32_t> hdrs, bodies;

 private:
  // Private, as the object is reference counted and deletes itself on the last Release; a delete
  // or a stack instance elsewhere does not compile.
  ~SyncProtocol() = default;
};
NS_IMPL_ISUPPORTS(SyncProtocol, nsIImapProtocol)

// The header-transfer batch as a connection hands it over.
class HeaderRecord final : public nsIImapHeaderInfo {
 public:
  NS_DECL_ISUPPORTS
  HeaderRecord(uint32_t aUid, uint32_t aSize, std::string aText) : uid(aUid), size(aSize), text(std::move(aText)) {}
  NS_IMETHOD GetMsgUid(uint32_t* aUid) override {
    *aUid = uid;
    return NS_OK;
  }
  NS_IMETHOD GetMsgSize(uint32_t* aSize) override {
    *aSize = size;
    return NS_OK;
  }
  // The pointer leads into this record's own string and is good for as long as the record lives.
  // The length comes with it, so a reader need not look for a terminator.
  NS_IMETHOD GetMsgHdrs(const char** aHeaders, uint32_t* aLength) override {
    *aHeaders = text.data();
    *aLength = uint32_t(text.size());
    return NS_OK;
  }
  uint32_t uid, size;
  std::string text;

 private:
  ~HeaderRecord() = default;
};
NS_IMPL_ISUPPORTS(HeaderRecord, nsIImapHeaderInfo)

class HeaderBatch final : public nsIImapHeaderXferInfo {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetNumHeaders(int32_t* aCount) override {
    *aCount = int32_t(records.size());
    return NS_OK;
  }
  NS_IMETHOD GetHeader(int32_t aIndex, nsIImapHeaderInfo** aResult) override {
    if (aIndex < 0 || size_t(aIndex) >= records.size()) return NS_ERROR_INVALID_ARG;
    // The caller receives a reference of its own and must release it. An index out of range
    // returns above without touching the result.
    NS_ADDREF(*aResult = records[size_t(aIndex)]);
    return NS_OK;
  }
  std::vector<nsCOMPtr<nsIImapHeaderInfo>> records;

 private:
  ~HeaderBatch() = default;
};
NS_IMPL_ISUPPORTS(HeaderBatch, nsIImapHeaderXferInfo)

struct ServerMsg {
  uint32_t uid;
  uint16_t flags;
  std::vector<std::string> keywords;
};

// The text depends on the number alone, so giving HeaderText(1) to two different UIDs makes a
// duplicate with the same Message-ID and subject.
std::string HeaderText(uint32_t aUid) {
  return "From: a@example.org\r\nSubject: message " + std::to_string(aUid) + "\r\nMessage-ID: <m" +
         std::to_string(aUid) + "@example.org>\r\nDate: Fri, 1 Jan 2027 10:00:00 +0000\r\n\r\n";
}

// Plays the server's side without a connection. Select hands the folder a mailbox state and the
// folder answers through SyncProtocol with the UIDs it wants. Download then feeds it those
// headers, and EndUrl closes the round. Sync does all of it, and the other helpers read the
// resulting rows back from the summary.
class ImapFolderSync : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs for each test and again inside some test loops, so registering a module a second
    // time has to succeed as well.
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
    ASSERT_EQ(NS_OK, NS_RegisterMailLocalModule());
    ASSERT_EQ(NS_OK, NS_RegisterImapModule());
    // Every SetUp takes a new key and host name, such as "foldersync2" and "sync2.test", so that
    // it does not find the summary or preferences of the one before.
    static int serial = 0;
    ++serial;
    mServer = new nsImapIncomingServer();
    ASSERT_EQ(NS_OK, mServer->SetKey(nsCString("foldersync" + std::to_string(serial))));
    mServer->SetType(nsCString("imap"));
    mServer->SetHostName(nsCString("sync" + std::to_string(serial) + ".test"));
    mServer->SetUsername(nsCString("alice"));
    // Moved to the Trash: messages marked deleted are hidden.
    mServer->SetDeleteModel(1);
    nsCOMPtr<nsIMsgFolder> root;
    ASSERT_EQ(NS_OK, mServer->GetRootFolder(getter_AddRefs(root)));
    nsRefPtr<nsImapMailFolder> imapRoot;
    root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapRoot));
    ASSERT_TRUE(imapRoot);
    ASSERT_EQ(NS_OK, imapRoot->CreateClientSubfolderInfo("INBOX", "INBOX", '/', 0, getter_AddRefs(mFolder)));
    mFolder->SetOnlineName(std::string("INBOX"));
    mProtocol = new SyncProtocol();
  }
  // Some tests call this themselves between cases and then SetUp again, so it has to leave nothing
  // behind. The references to the database and the folder go first, before the server is wound
  // down.
  void TearDown() override {
    mDb = nullptr;
    mFolder->SetMsgDatabase(nullptr);
    mFolder = nullptr;
    // A duplicate's STORE goes to a host that does not exist: its URL and
    // connection must end, and what they hand back run, before the server
    // goes, or they keep the server, its folders and preferences alive.
    mServer->AbortQueuedUrls();
    mServer->CloseCachedConnections();
    // Closing connections finishes through events on this thread, so they are run here while
    // waiting. The wait ends when both counts are 0, or after ten seconds so that a stuck
    // connection can't hang the tests.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end &&
           (mServer->CountConnections() != 0 || mServer->CountQueuedUrls() != 0)) {
      if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Counts of 0 do not mean that the event queue is empty. This loop goes on until 50 ms pass
    // without an event, each handled event starting the 50 ms again, with one second as the limit.
    auto quiet = std::chrono::steady_clock::now();
    end = quiet + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end &&
           std::chrono::steady_clock::now() - quiet < std::chrono::milliseconds(50)) {
      if (NS_ProcessNextEvent(nullptr, PR_FALSE)) {
        quiet = std::chrono::steady_clock::now();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    nsCOMPtr<nsIMsgFolder> root;
    mServer->GetRootFolder(getter_AddRefs(root));
    // Last, because the events run above may still use the folders; PR_TRUE takes the folders
    // below the root along.
    if (root) root->Shutdown(PR_TRUE);
  }
  // The database is kept after the first call and the returned pointer is borrowed from mDb. A
  // test whose summary gets replaced must set mDb to null first, or it goes on reading the old
  // one.
  nsIMsgDatabase* Db() {
    if (!mDb) mFolder->GetMsgDatabase(nullptr, getter_AddRefs(mDb));
    return mDb;
  }
  // A SELECT reporting these messages; complete unless told otherwise.
  nsresult Select(const std::vector<ServerMsg>& aMsgs, int32_t aValidity = 7, bool aComplete = true,
                  int32_t aExists = -1) {
    // A new state each time, so flags of an earlier SELECT can't linger. The extra one keeps the
    // requested size above 0 for an empty mailbox.
    mProtocol->state = new nsImapFlagAndUidState(int32_t(aMsgs.size()) + 1);
    for (size_t i = 0; i < aMsgs.size(); ++i) {
      if (aMsgs[i].keywords.empty()) {
        mProtocol->state->AddUidFlagPair(aMsgs[i].uid, aMsgs[i].flags, uint32_t(i));
      } else {
        // Without the added bit GetFlagsForUID would report the message but leave its keywords
        // out.
        mProtocol->state->AddUidFlagPairAndKeywords(aMsgs[i].uid, aMsgs[i].flags | kImapMsgKeywords, uint32_t(i),
                                                    aMsgs[i].keywords);
      }
    }
    nsRefPtr<nsImapMailboxSpec> spec = new nsImapMailboxSpec();
    spec->flagState = mProtocol->state;
    spec->folderUidValidity = aValidity;
    // 0 is a real count, an empty mailbox, so the value for "as many as reported" is negative.
    spec->numMessages = aExists >= 0 ? aExists : int32_t(aMsgs.size());
    spec->flagStateComplete = aComplete;
    spec->supportedUserFlags = kImapMsgSupportUserFlag | kImapMsgLabelFlags;
    // Cleared before the call below, because the folder calls NotifyHdrsToDownload from within it.
    // What a test finds afterwards then belongs to this SELECT.
    mProtocol->hdrsTold = false;
    mProtocol->hdrs.clear();
    return mFolder->UpdateImapMailboxInfo(mProtocol, spec);
  }
  // The headers the folder asked for, in batches of ten.
  nsresult Download(const std::vector<uint32_t>& aUids) {
    nsRefPtr<HeaderBatch> batch = new HeaderBatch();
    for (uint32_t uid : aUids) {
      // The size is derived from the UID so that a row can be told by it: UID 5 gets 1005.
      batch->records.push_back(new HeaderRecord(uid, 1000 + uid, HeaderText(uid)));
      if (batch->records.size() == 10) {
        nsresult rv = mFolder->ParseMsgHdrs(mProtocol, batch);
        if (NS_FAILED(rv)) return rv;
        batch->records.clear();
      }
    }
    // 23 headers go as 10, 10 and 3. When the number is a multiple of ten, or 0, nothing is left
    // over and no empty batch is sent; the completion call follows either way.
    nsresult rv = batch->records.empty() ? NS_OK : mFolder->ParseMsgHdrs(mProtocol, batch);
    if (NS_FAILED(rv)) return rv;
    rv = mFolder->HeaderFetchCompleted(mProtocol);
    if (NS_FAILED(rv)) return rv;
    return EndUrl();
  }
  // The URL's end: an offline download it began is over.
  nsresult EndUrl() {
    // The URL is a bare one made for this call. PR_FALSE with NS_OK reports that it stopped
    // running and succeeded.
    nsCOMPtr<nsIMsgMailNewsUrl> url = do_QueryInterface(static_cast<nsIImapUrl*>(new nsImapUrl()));
    return mFolder->SetUrlState(mProtocol, url, PR_FALSE, NS_OK);
  }
  nsresult Sync(const std::vector<ServerMsg>& aMsgs, int32_t aValidity = 7) {
    nsresult rv = Select(aMsgs, aValidity);
    if (NS_FAILED(rv)) return rv;
    // A copy, because a request from the folder during the download would assign to hdrs while
    // Download walks the list.
    std::vector<uint32_t> fetch = mProtocol->hdrs;
    return Download(fetch);
  }
  std::vector<nsMsgKey> Keys() {
    nsMsgKeyArray keys;
    Db()->ListAllKeys(&keys);
    // Sorted by number, so a test can compare with a plain list. Keys of offline rows, with the
    // top bit set, come last.
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  uint32_t Flags(nsMsgKey aKey) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    Db()->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
    // A missing row gives 0, just like a row without flags; tests that care about the difference
    // look at Keys.
    uint32_t flags = 0;
    if (hdr) hdr->GetFlags(&flags);
    return flags;
  }
  std::string Property(nsMsgKey aKey, const char* aName) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    Db()->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
    char* value = nullptr;
    if (hdr) hdr->GetStringProperty(aName, &value);
    // A missing row and a null value both give an empty string. The value belongs to the caller,
    // hence the NS_Free after it is copied.
    std::string out = value ? value : "";
    NS_Free(value);
    return out;
  }

  nsCOMPtr<nsImapIncomingServer> mServer;
  nsRefPtr<nsImapMailFolder> mFolder;
  nsRefPtr<SyncProtocol> mProtocol;
  nsCOMPtr<nsIMsgDatabase> mDb;
};

TEST_F(ImapFolderSync, FirstSelectFetchesEveryHeaderWithItsFlags) {
  ASSERT_EQ(NS_OK, Sync({{3, kImapMsgSeen, {}},
                         {5, kImapMsgAnswered | kImapMsgFlagged, {}},
                         {9, kImapMsgSeen | kImapMsgForwarded | kImapMsgMdnSent, {}}}));
  EXPECT_EQ((std::vector<nsMsgKey>{3, 5, 9}), Keys());
  // Offline stores are kept in step by default: every body is asked for.
  EXPECT_EQ((std::vector<uint32_t>{3, 5, 9}), mProtocol->bodies);
  // The mask covers read 0x1, answered 0x2, flagged 0x4, forwarded 0x1000, new 0x10000, deleted
  // 0x200000 and receipt sent 0x800000. UID 3 was read, so it is not new. UID 5 is 0x10000 + 0x2 +
  // 0x4, and UID 9 is 0x800000 + 0x1000 + 0x1.
  EXPECT_EQ(0x1u, Flags(3) & 0x00A11007);
  EXPECT_EQ(0x10006u, Flags(5) & 0x00A11007);
  EXPECT_EQ(0x801001u, Flags(9) & 0x00A11007);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  Db()->GetMsgHdrForKey(5, getter_AddRefs(hdr));
  ASSERT_TRUE(hdr);
  char* id = nullptr;
  hdr->GetMessageId(&id);
  // The header has the id in angle brackets; the row keeps it without them.
  EXPECT_STREQ("m5@example.org", id);
  NS_Free(id);
  uint32_t size = 0;
  hdr->GetMessageSize(&size);
  EXPECT_EQ(1005u, size);
  // A second batch of the same headers adds nothing.
  ASSERT_EQ(NS_OK, Download({3, 5, 9}));
  EXPECT_EQ(3u, Keys().size());
}

// What a second SELECT removes and fetches, for summaries holding 1-4.
TEST_F(ImapFolderSync, ReconciliationRemovesOnlyWhatACompleteFetchLacks) {
  // A missing message is removed only if the flag fetch ended well and reported as many messages
  // as the mailbox holds. In "fewer than EXISTS" 2 of 4 were reported, so 3 and 4 stay; in "empty,
  // ended well" 0 of 0 is a full answer and all four rows go. UID 7 is already deleted on the
  // server and hidden by the delete model, so its header is not asked for.
  const struct {
    const char* name;
    std::vector<ServerMsg> server;
    bool complete;
    int32_t exists;  // -1: as many as reported
    std::vector<nsMsgKey> kept;
    std::vector<uint32_t> fetched;
  } cases[] = {
      {"new and vanished", {{1, 0, {}}, {3, 0, {}}, {6, 0, {}}}, true, -1, {1, 3}, {6}},
      {"cut short", {{1, 0, {}}}, false, -1, {1, 2, 3, 4}, {}},
      {"fewer than EXISTS", {{1, 0, {}}, {2, 0, {}}}, true, 4, {1, 2, 3, 4}, {}},
      {"empty, ended well", {}, true, 0, {}, {}},
      {"empty, cut short", {}, false, 0, {1, 2, 3, 4}, {}},
      {"deleted on the server", {{1, 0, {}}, {2, kImapMsgDeleted, {}}, {3, 0, {}}, {4, 0, {}},
                                 {7, kImapMsgDeleted, {}}}, true, -1, {1, 3, 4}, {}},
      {"UIDs never fetched", {{1, 0, {}}, {2, 0, {}}, {3, 0, {}}, {4, 0, {}}, {0xFFFFFFFF, 0, {}}}, true, -1,
       {1, 2, 3, 4}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs the rows 1 to 4 untouched, so the fixture is taken down and built again with
    // a new server.
    TearDown();
    mDb = nullptr;
    SetUp();
    ASSERT_EQ(NS_OK, Sync({{1, 0, {}}, {2, 0, {}}, {3, 0, {}}, {4, 0, {}}}));
    ASSERT_EQ(4u, Keys().size());
    ASSERT_EQ(NS_OK, Select(c.server, 7, c.complete, c.exists));
    EXPECT_EQ(c.kept, Keys());
    // The folder must answer even when it wants nothing, as the cases with an empty list show.
    EXPECT_TRUE(mProtocol->hdrsTold);
    EXPECT_EQ(c.fetched, mProtocol->hdrs);
  }
}

// A row made offline (a key with the top bit) is not the server's to remove.
TEST_F(ImapFolderSync, OfflineRowsSurviveReconciliation) {
  ASSERT_EQ(NS_OK, Sync({{1, 0, {}}, {2, 0, {}}}));
  nsCOMPtr<nsIMsgDBHdr> hdr;
  // The key differs from UID 1 by its top bit alone, which is what marks it as made on this side.
  ASSERT_EQ(NS_OK, Db()->CreateNewHdr(0x80000001u, getter_AddRefs(hdr)));
  ASSERT_EQ(NS_OK, Db()->AddNewHdrToDB(hdr, PR_FALSE));
  // The server reports UID 2 and nothing else in a complete fetch, so row 1 must go while the
  // offline row, equally unreported, must stay.
  ASSERT_EQ(NS_OK, Select({{2, 0, {}}}));
  EXPECT_EQ((std::vector<nsMsgKey>{2, 0x80000001u}), Keys());
}

// STATUS: the counts the server reports beyond the summary are pending,
// and fewer unseen than known make them negative without news of mail.
TEST_F(ImapFolderSync, StatusCountsBecomePending) {
  ASSERT_EQ(NS_OK, Sync({{1, 0, {}}, {2, 0, {}}, {3, kImapMsgSeen, {}}}));
  // The first download left its own new-mail state. It is cleared so that what is read below comes
  // from the STATUS.
  mFolder->SetNumNewMessages(0);
  mFolder->SetHasNewMessages(PR_FALSE);
  auto status = [&](int32_t aUnseen) {
    nsRefPtr<nsImapMailboxSpec> spec = new nsImapMailboxSpec();
    // Just the unseen count is set, so the pending total below has to follow from the unseen
    // difference.
    spec->numUnseenMessages = aUnseen;
    return mFolder->UpdateImapMailboxStatus(mProtocol, spec);
  };
  // Rows 1 and 2 are unread, so 5 unseen on the server leave 5 - 2 = 3 pending, and the folder
  // reports 3 new messages.
  ASSERT_EQ(NS_OK, status(5));
  EXPECT_EQ(3, mFolder->GetNumPendingUnread());
  EXPECT_EQ(3, mFolder->GetNumPendingTotalMessages());
  PRBool hasNew = PR_FALSE;
  mFolder->GetHasNewMessages(&hasNew);
  EXPECT_TRUE(hasNew);
  int32_t numNew = 0;
  mFolder->GetNumNewMessages(PR_FALSE, &numNew);
  EXPECT_EQ(3, numNew);
  // Reset, so that the next STATUS would have to set it again for the last check to fail.
  mFolder->SetHasNewMessages(PR_FALSE);
  // 1 - 2 = -1: somebody read a message elsewhere, which is a change but no new mail.
  ASSERT_EQ(NS_OK, status(1));
  EXPECT_EQ(-1, mFolder->GetNumPendingUnread());
  EXPECT_EQ(-1, mFolder->GetNumPendingTotalMessages());
  mFolder->GetHasNewMessages(&hasNew);
  EXPECT_FALSE(hasNew);
  // A SELECT brings the summary in line and the pending counts back to 0.
  ASSERT_EQ(NS_OK, Select({{1, 0, {}}, {2, 0, {}}, {3, kImapMsgSeen, {}}}));
  EXPECT_EQ(0, mFolder->GetNumPendingUnread());
  EXPECT_EQ(0, mFolder->GetNumPendingTotalMessages());
}

TEST_F(ImapFolderSync, NewUidValidityRebuildsTheSummary) {
  ASSERT_EQ(NS_OK, Sync({{1, kImapMsgSeen, {}}, {2, 0, {}}}, 7));
  nsCOMPtr<nsIDBFolderInfo> info;
  Db()->GetDBFolderInfo(getter_AddRefs(info));
  // A property in the old summary's folder info, to see whether it is carried over into the
  // rebuilt one.
  info->SetCharPtrProperty("kept", "yes");
  // Our reference has to go before the rebuild, and the next Db() call then fetches the new
  // database.
  mDb = nullptr;
  ASSERT_EQ(NS_OK, Select({{1, 0, {}}, {2, 0, {}}}, 8));
  // Both UIDs had rows, yet both are asked for again: under another validity the same number may
  // be another message. Until the headers arrive the summary is empty.
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), mProtocol->hdrs);
  EXPECT_TRUE(Keys().empty());
  Db()->GetDBFolderInfo(getter_AddRefs(info));
  int32_t validity = 0;
  info->GetImapUidValidity(&validity);
  EXPECT_EQ(8, validity);
  char* kept = nullptr;
  info->GetCharPtrProperty("kept", &kept);
  EXPECT_STREQ("yes", kept);
  NS_Free(kept);
  ASSERT_EQ(NS_OK, Download(mProtocol->hdrs));
  // UID 1 was read under the old validity and is reported without flags now. The row is new and
  // unread, so nothing of the old row's state came along.
  EXPECT_EQ(0x10000u, Flags(1) & 0x10001);
}

TEST_F(ImapFolderSync, FlagChangesReachTheRows) {
  ASSERT_EQ(NS_OK, Sync({{1, 0, {}}, {2, kImapMsgSeen | kImapMsgFlagged, {}}}));
  ASSERT_EQ(NS_OK, Select({{1, kImapMsgSeen | kImapMsgAnswered, {}}, {2, kImapMsgDeleted, {}}}));
  // Read 0x1 plus answered 0x2. The mask leaves out 0x10000, so the new mark plays no part here.
  EXPECT_EQ(0x3u, Flags(1) & 0x00A01007);
  // Deleted messages are hidden here, so the row goes.
  EXPECT_EQ((std::vector<nsMsgKey>{1}), Keys());
  ASSERT_EQ(NS_OK, mFolder->NotifyMessageFlags(kImapMsgFlagged, nullptr, 1));
  // The notice carries the complete set of flags: flagged alone replaces read and answered, and 3
  // becomes 4 instead of 7.
  EXPECT_EQ(0x4u, Flags(1) & 0x00A01007);
  // The last argument is the UID list, and PR_FALSE says that it does not stand for the whole
  // mailbox.
  ASSERT_EQ(NS_OK, mFolder->NotifyMessageDeleted("INBOX", PR_FALSE, "1"));
  EXPECT_TRUE(Keys().empty());
}

TEST_F(ImapFolderSync, ShownDeletedMessagesKeepTheirRows) {
  // Marked deleted and left in place: the rows stay, marked.
  mServer->SetDeleteModel(0);
  // Under the delete model that SetUp chooses, UID 1 would not get a row at all.
  ASSERT_EQ(NS_OK, Sync({{1, kImapMsgDeleted, {}}, {2, 0, {}}}));
  EXPECT_EQ((std::vector<nsMsgKey>{1, 2}), Keys());
  EXPECT_EQ(0x200000u, Flags(1) & 0x200000);
  // The list is a range covering both rows. The same call removes the row in the test before,
  // where deleted messages are hidden.
  ASSERT_EQ(NS_OK, mFolder->NotifyMessageDeleted("INBOX", PR_FALSE, "1:2"));
  EXPECT_EQ(2u, Keys().size());
}

// Junk keywords count as whole words, whatever their case.
TEST_F(ImapFolderSync, KeywordsAndJunkScores) {
  // Keywords are stored in lower case and in their given order. A word for junk gives the score
  // 100 and takes the new mark away. A word for not junk gives 0 and wins when both are present,
  // as in the fifth row. Words that merely contain "junk", such as "JunkMail", give no score.
  const struct {
    std::vector<std::string> keywords;
    const char* stored;
    const char* score;
    bool staysNew;
  } cases[] = {
      {{"Junk"}, "junk", "100", false},
      {{"$Junk", "$label1"}, "$junk $label1", "100", false},
      {{"NonJunk"}, "nonjunk", "0", true},
      {{"$label2", "NotJunk"}, "$label2 notjunk", "0", true},
      {{"$NotJunk", "Junk"}, "$notjunk junk", "0", true},
      {{"$JunkRecorded"}, "$junkrecorded", "", true},
      {{"todo", "JunkMail"}, "todo junkmail", "", true},
  };
  std::vector<ServerMsg> server;
  // The UID is the row's index plus 1, since 0 is no valid UID.
  for (size_t i = 0; i < std::size(cases); ++i) server.push_back({uint32_t(i + 1), 0, cases[i].keywords});
  ASSERT_EQ(NS_OK, Sync(server));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].stored);
    EXPECT_EQ(cases[i].stored, Property(uint32_t(i + 1), "keywords"));
    EXPECT_EQ(cases[i].score, Property(uint32_t(i + 1), "junkscore"));
    EXPECT_EQ(cases[i].staysNew, (Flags(uint32_t(i + 1)) & 0x10000) != 0);
    // A row without a score has no origin to check.
    if (*cases[i].score) {
      EXPECT_EQ("imapflag", Property(uint32_t(i + 1), "junkscoreorigin"));
    }
  }
  // Keywords changed on the server reach the row at the next SELECT.
  server[5].keywords = {"Junk"};
  // Index 5 is UID 6, which had "$junkrecorded" and no score until now, so both values checked
  // below must come from this SELECT.
  ASSERT_EQ(NS_OK, Select(server));
  EXPECT_EQ("junk", Property(6, "keywords"));
  EXPECT_EQ("100", Property(6, "junkscore"));
}

// A header seen before in the Inbox: marked read, or read and deleted
// (and gone while deleted messages are hidden), as "dup_action" says.
TEST_F(ImapFolderSync, DuplicateHeadersInTheInbox) {
  // The second header repeats the first. Action 0 leaves it new, 3 marks it read, and 1 marks it
  // read and deleted, which removes the row under delete model 1 and leaves 0x200000 + 0x1 =
  // 0x200001 under model 0.
  const struct {
    int32_t action;
    int32_t model;
    std::vector<nsMsgKey> kept;
    uint32_t secondFlags;
  } cases[] = {
      {0, 1, {1, 2}, 0x10000},
      {3, 1, {1, 2}, 0x1},
      {1, 1, {1}, 0},
      {1, 0, {1, 2}, 0x200001},
  };
  for (const auto& c : cases) {
    // Both values in one number: action 3 with model 1 shows as 31, action 1 with model 0 as 10.
    SCOPED_TRACE(c.action * 10 + c.model);
    TearDown();
    mDb = nullptr;
    SetUp();
    // Set on the server that SetUp has just made, and before the headers arrive, as that is when
    // duplicates are looked for.
    mServer->SetIntValue("dup_action", c.action);
    mServer->SetDeleteModel(c.model);
    ASSERT_EQ(NS_OK, Select({{1, 0, {}}, {2, 0, {}}}));
    // The same header text twice: the same Message-ID and subject.
    nsRefPtr<HeaderBatch> batch = new HeaderBatch();
    batch->records.push_back(new HeaderRecord(1, 100, HeaderText(1)));
    batch->records.push_back(new HeaderRecord(2, 100, HeaderText(1)));
    ASSERT_EQ(NS_OK, mFolder->ParseMsgHdrs(mProtocol, batch));
    ASSERT_EQ(NS_OK, EndUrl());
    EXPECT_EQ(c.kept, Keys());
    // With the row gone Flags(2) would return 0 whatever happened, so the comparison is made just
    // where the row is kept.
    if (c.kept.size() == 2) {
      EXPECT_EQ(c.secondFlags, Flags(2) & 0x210001);
    }
    // The first of the two stays new and unread in every case; the action falls on the later one.
    EXPECT_EQ(0x10000u, Flags(1) & 0x210001);
  }
}

// A body written for offline use is either whole and marked offline, or
// not marked and not counted.
TEST_F(ImapFolderSync, OfflineCopyIsWholeOrUnmarked) {
  ASSERT_EQ(NS_OK, Sync({{1, 0, {}}, {2, 0, {}}}));
  const std::string body = "Subject: x\r\n\r\nline one\r\nline two\r\n";
  // Delivers the body as a connection does, line by line, and stops at the first error. The end
  // call is made even then, so that the folder can finish or drop what it began.
  auto write = [&](uint32_t aUid) {
    mFolder->SetNotifyDownloadedLines(PR_TRUE);
    nsresult rv = NS_OK;
    size_t pos = 0;
    while (pos < body.size() && NS_SUCCEEDED(rv)) {
      // The body must end in a line feed: without one find returns npos, the sum wraps to 0 and
      // the loop would not move on. Here the pieces are 12, 2, 10 and 10 bytes.
      size_t end = body.find('\n', pos) + 1;
      rv = mFolder->ParseAdoptedMsgLine(body.data() + pos, uint32_t(end - pos), aUid, nullptr);
      pos = end;
    }
    nsresult end = mFolder->NormalEndMsgWriteStream(aUid, PR_FALSE, nullptr);
    // Either error counts. Buffered output may fail only when it is flushed, so the end call can
    // be the first to report a full disk.
    return NS_FAILED(rv) ? rv : end;
  };
  nsCOMPtr<nsILocalFile> path;
  ASSERT_EQ(NS_OK, mFolder->GetFilePath(getter_AddRefs(path)));
  // A store that takes no bytes: the message is not offline.
  nsCOMPtr<nsILocalFile> full;
  // On Linux, writing to /dev/full fails with "no space left on device", which gives a full disk
  // without filling one.
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString("/dev/full"), PR_TRUE, getter_AddRefs(full)));
  // Opens the summary while the folder still has its real path; the next line swaps the path, and
  // only the message store should be affected.
  Db();
  mFolder->SetFilePath(full);
  EXPECT_TRUE(NS_FAILED(write(1)));
  // 0x80 is the mark of a message held offline. A row that had it after a failed write would
  // promise a body that is not there.
  EXPECT_EQ(0u, Flags(1) & 0x80);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  Db()->GetMsgHdrForKey(1, getter_AddRefs(hdr));
  uint32_t offlineSize = 0;
  hdr->GetOfflineMessageSize(&offlineSize);
  EXPECT_EQ(0u, offlineSize);
  // The store back: the next message is whole.
  mFolder->SetFilePath(path);
  // The failed write must not get in the way of the next one, neither through a stream left open
  // nor through leftover state.
  ASSERT_EQ(NS_OK, write(2));
  EXPECT_EQ(0x80u, Flags(2) & 0x80);
  Db()->GetMsgHdrForKey(2, getter_AddRefs(hdr));
  uint32_t offset = 0, lines = 0;
  hdr->GetOfflineMessageSize(&offlineSize);
  hdr->GetMessageOffset(&offset);
  hdr->GetLineCount(&lines);
  nsCString native;
  path->GetNativePath(native);
  std::ifstream in(std::string(native), std::ios::binary);
  std::string store((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Offset and size must end exactly at the end of the file, so nothing lies behind the message
  // and nothing of it is missing.
  ASSERT_EQ(store.size(), size_t(offset) + offlineSize);
  std::string stored = store.substr(offset);
  // The offset points at the envelope line that starts the stored message. Other lines may stand
  // between it and the body, so the head and the tail are checked separately.
  EXPECT_EQ(0u, stored.rfind("From - ", 0));
  EXPECT_EQ(body, stored.substr(stored.size() - body.size()));
  // The four lines of the body itself, the empty one included; the envelope line is not counted.
  EXPECT_EQ(4u, lines);
}

// The included file supplies the interface's methods, so the class below overrides just the one
// that the folder page test needs.
class PromptStubs : public nsIPrompt {
 public:
#include "nsIPrompt_stubs.inc"
};
class AnsweringPrompt final : public PromptStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Confirm(const PRUnichar*, const PRUnichar*, PRBool* aResult) override {
    // Counted because some cases must be turned down without asking the user at all.
    ++asked;
    *aResult = answer ? PR_TRUE : PR_FALSE;
    return NS_OK;
  }
  bool answer = false;
  int asked = 0;

 private:
  ~AnsweringPrompt() = default;
};
NS_IMPL_ISUPPORTS(AnsweringPrompt, nsIPrompt)

class WindowStubs : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};
class PromptWindow final : public WindowStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetPromptDialog(nsIPrompt** aPrompt) override {
    // Hands out a counted reference, which the caller releases, while the window keeps its own.
    NS_IF_ADDREF(*aPrompt = prompt);
    return NS_OK;
  }
  nsRefPtr<AnsweringPrompt> prompt = new AnsweringPrompt();

 private:
  ~PromptWindow() = default;
};
NS_IMPL_ISUPPORTS(PromptWindow, nsIMsgWindow)

class ExternalStubs : public nsIExternalProtocolService {
 public:
#include "nsIExternalProtocolService_stubs.inc"
};
class RecordingHandler final : public ExternalStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD LoadUrl(nsIURI* aUrl) override {
    // Notes the address and starts no program, so the test can run anywhere.
    nsCString spec;
    aUrl->GetSpec(spec);
    loaded.push_back(std::string(spec));
    return NS_OK;
  }
  std::vector<std::string> loaded;

 private:
  ~RecordingHandler() = default;
};
NS_IMPL_ISUPPORTS(RecordingHandler, nsIExternalProtocolService)

// Only a web page the user agreed to leaves for another program.
TEST_F(ImapFolderSync, FolderPageOpensOnlyWebPagesTheUserAgreedTo) {
  nsRefPtr<RecordingHandler> handler = new RecordingHandler();
  static const nsCID kHandlerCID = {0x1b6e0d44, 0x5a3e, 0x4f31, {0x9d, 0x0c, 0x72, 0x14, 0x8e, 0x6a, 0x3b, 0x25}};
  // The factory's lambda holds this plain pointer. That works because handler is declared before
  // the factory and the contract, and so is destroyed after both.
  RecordingHandler* h = handler;
  nsCOMPtr<nsIFactory> factory = new tw::TestFactory(
      [h](nsISupports*, REFNSIID aIID, void** aResult) { return h->QueryInterface(aIID, aResult); });
  // Puts the recording handler in place of the real service for as long as this object lives, so
  // it must stay in scope through the loop.
  tw::ScopedContract contract(kHandlerCID, "@zoduvid.ezu/uriloader/external-protocol-service;1", factory);
  // The last three rows would answer yes, but are expected to count 0 questions: what is not http
  // or https is dropped before the prompt. The third row is a web page that the user declines.
  const struct {
    const char* url;
    bool answer;
    int asked;
    bool loaded;
  } cases[] = {
      {"https://mail.example.org/admin?f=INBOX", true, 1, true},
      {"http://mail.example.org/admin", true, 1, true},
      {"https://mail.example.org/admin", false, 1, false},
      {"file:///etc/passwd", true, 0, false},
      {"javascript:alert(1)", true, 0, false},
      {"mailbox:///tmp/x", true, 0, false},
  };
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mFolder->FolderPrivileges(nullptr));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    handler->loaded.clear();
    nsRefPtr<PromptWindow> window = new PromptWindow();
    window->prompt->answer = c.answer;
    mFolder->SetAdminUrl(std::string(c.url));
    // The result is left unchecked, as the two counts below say what happened. The window is new
    // for each case, so its count starts at 0.
    mFolder->FolderPrivileges(window);
    EXPECT_EQ(c.asked, window->prompt->asked);
    EXPECT_EQ(c.loaded ? 1u : 0u, handler->loaded.size());
  }
}

// Notes each call under a name of its own. Because a test compares the whole map, a call that
// should not have come fails it just as a missing one does; a repeated call overwrites the earlier
// entry.
class RecordingProps final : public nsIMsgImapFolderProps {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SetFolderType(const nsAString& aText) override { return Keep("type", aText); }
  NS_IMETHOD SetFolderTypeDescription(const nsAString& aText) override { return Keep("description", aText); }
  NS_IMETHOD SetFolderPermissions(const nsAString& aText) override { return Keep("permissions", aText); }
  NS_IMETHOD ServerDoesntSupportACL() override { return Keep("noacl", nsString()); }
  NS_IMETHOD SetQuotaStatus(const nsAString& aText) override { return Keep("quotastatus", aText); }
  NS_IMETHOD ShowQuotaData(PRBool aShow) override { return Keep(aShow ? "showquota" : "hidequota", nsString()); }
  NS_IMETHOD SetQuotaData(const nsACString& aRoot, uint32_t aUsed, uint32_t aMax) override {
    seen["quota"] = std::string(nsCString(aRoot)) + " " + std::to_string(aUsed) + " " + std::to_string(aMax);
    return NS_OK;
  }
  std::map<std::string, std::string> seen;

 private:
  ~RecordingProps() = default;
  // Stores the text as UTF-8, so that the expected values can be ordinary strings.
  nsresult Keep(const char* aWhat, const nsAString& aText) {
    nsCString utf8;
    CopyUTF16toUTF8(aText, utf8);
    seen[aWhat] = std::string(utf8);
    return NS_OK;
  }
};
NS_IMPL_ISUPPORTS(RecordingProps, nsIMsgImapFolderProps)

TEST_F(ImapFolderSync, FolderPropertiesFollowTheServersCapabilities) {
  // The expected texts are fetched by their number from the folder itself, so a change of wording
  // does not break the test.
  auto text = [&](int32_t aId) {
    nsString t;
    mFolder->GetImapString(aId, t);
    nsCString utf8;
    CopyUTF16toUTF8(t, utf8);
    return std::string(utf8);
  };
  std::string rights;
  {
    nsString t;
    ASSERT_EQ(NS_OK, mFolder->GetRightsDescription(t));
    nsCString utf8;
    CopyUTF16toUTF8(t, utf8);
    rights = std::string(utf8);
  }
  std::string owned = text(5072);
  // The text must contain "%S": without it find returns npos and replace throws. The result is the
  // description the last row expects for bob's folder.
  owned.replace(owned.find("%S"), 2, "bob");
  // Rows that differ in one value show what it does. Without 0x100 the folder reports "noacl", and
  // with it a description and permissions. With 0x40001 the quota text goes from 5095 to 5097 once
  // the command was issued, and the figures appear when data has come too.
  const struct {
    uint32_t capability;
    bool issued, valid;
    uint32_t folderFlags;
    const char* onlineName;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {0, false, false, 0, "INBOX", {{"hidequota", ""}, {"quotastatus", text(5095)}, {"type", text(5084)}, {"noacl", ""}}},
      {0x1, false, false, 0, "INBOX",
       {{"hidequota", ""}, {"quotastatus", text(5096)}, {"type", text(5084)}, {"noacl", ""}}},
      {0x40001, false, false, 0, "INBOX",
       {{"hidequota", ""}, {"quotastatus", text(5095)}, {"type", text(5084)}, {"noacl", ""}}},
      {0x40001, true, false, 0, "INBOX",
       {{"hidequota", ""}, {"quotastatus", text(5097)}, {"type", text(5084)}, {"noacl", ""}}},
      {0x40101, true, true, 0, "INBOX",
       {{"showquota", ""}, {"quota", "ROOT 10 100"}, {"type", text(5066)}, {"description", text(5069)},
        {"permissions", rights}}},
      {0x101, false, false, nsMsgFolderFlags::ImapPublic, "INBOX",
       {{"hidequota", ""}, {"quotastatus", text(5096)}, {"type", text(5067)}, {"description", text(5071)},
        {"permissions", rights}}},
      // Another user's folder names its owner: the first level of its name.
      {0x101, false, false, nsMsgFolderFlags::ImapOtherUser, "bob/Lists",
       {{"hidequota", ""}, {"quotastatus", text(5096)}, {"type", text(5068)}, {"description", owned},
        {"permissions", rights}}},
  };
  nsCString key;
  mServer->GetKey(key);
  nsRefPtr<nsImapHostSessionList> hosts;
  ASSERT_EQ(NS_OK, nsImapHostSessionList::Get(getter_AddRefs(hosts)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capability);
    hosts->SetCapabilityForHost(key.get(), c.capability);
    mFolder->SetFolderQuotaCommandIssued(c.issued);
    // No call here takes the data back, so the rows that have 0x40001 and expect no figures stand
    // before the one that sets it.
    if (c.valid) mFolder->SetFolderQuotaData("ROOT", 10, 100);
    // Both flags go before the case sets its own, or the public folder of one row would still be
    // public in the next.
    mFolder->ClearFlag(nsMsgFolderFlags::ImapPublic | nsMsgFolderFlags::ImapOtherUser);
    if (c.folderFlags) mFolder->SetFlag(c.folderFlags);
    mFolder->SetOnlineName(std::string(c.onlineName));
    // The name has just changed, and a namespace looked up for the old name could give the wrong
    // owner.
    mFolder->ResetNamespaceReferences();
    nsRefPtr<RecordingProps> props = new RecordingProps();
    ASSERT_EQ(NS_OK, mFolder->FillInFolderProps(props));
    EXPECT_EQ(c.expected, props->seen);
  }
}

}  // namespace

namespace {

// A namespace the host learns later reaches folders that were already
// looked at, once the server is told to recompute its tree's references.
TEST_F(ImapFolderSync, ServerResetReachesFoldersAlreadyLookedAt) {
  nsCString key;
  mServer->GetKey(key);
  nsRefPtr<nsImapHostSessionList> hosts;
  ASSERT_EQ(NS_OK, nsImapHostSessionList::Get(getter_AddRefs(hosts)));
  hosts->AddHost(key.get(), mServer);
  // At first there is just the personal namespace with an empty prefix, under which "Public" is an
  // ordinary folder.
  hosts->AddHostNamespace(key.get(), new nsImapNamespace(kPersonalNamespace, "", '/', false));
  nsCOMPtr<nsIMsgFolder> root;
  ASSERT_EQ(NS_OK, mServer->GetRootFolder(getter_AddRefs(root)));
  nsRefPtr<nsImapMailFolder> imapRoot;
  root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapRoot));
  nsRefPtr<nsImapMailFolder> shared;
  ASSERT_EQ(NS_OK, imapRoot->CreateClientSubfolderInfo("Public", "Public", '/', 0, getter_AddRefs(shared)));
  shared->SetOnlineName(std::string("Public"));
  PRBool isNamespace = PR_TRUE;
  // This call is more than a check: it makes the folder look up its namespace now, so that there
  // is an outdated answer for the reset to replace.
  ASSERT_EQ(NS_OK, shared->GetIsNamespace(&isNamespace));
  EXPECT_FALSE(isNamespace);
  // "Public/" without its delimiter is the folder's own name, which makes the folder the root of
  // this namespace.
  hosts->AddHostNamespace(key.get(), new nsImapNamespace(kPublicNamespace, "Public/", '/', false));
  ASSERT_EQ(NS_OK, mServer->ResetNamespaceReferences());
  ASSERT_EQ(NS_OK, shared->GetIsNamespace(&isNamespace));
  EXPECT_TRUE(isNamespace);
}

// Namespaces the host reports decide which folder is a namespace root, what
// delimiter a folder takes and who owns another user's folder.
TEST_F(ImapFolderSync, NamespacesNameRootsAndOwners) {
  nsCString key;
  mServer->GetKey(key);
  nsRefPtr<nsImapHostSessionList> hosts;
  ASSERT_EQ(NS_OK, nsImapHostSessionList::Get(getter_AddRefs(hosts)));
  hosts->AddHost(key.get(), mServer);
  hosts->AddHostNamespace(key.get(), new nsImapNamespace(kPersonalNamespace, "", '/', false));
  hosts->AddHostNamespace(key.get(), new nsImapNamespace(kOtherUsersNamespace, "Other Users/", '/', false));
  nsCOMPtr<nsIMsgFolder> root;
  ASSERT_EQ(NS_OK, mServer->GetRootFolder(getter_AddRefs(root)));
  nsRefPtr<nsImapMailFolder> imapRoot;
  root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapRoot));
  nsRefPtr<nsImapMailFolder> others, shared;
  // The folders are made with '^', while both namespaces use '/'. The loop below expects '/', so
  // the namespace's delimiter has to win.
  ASSERT_EQ(NS_OK, imapRoot->CreateClientSubfolderInfo("Other Users", "Other Users", '^',
                                                       kImapBoxNamespace | kImapBoxOtherUsers, getter_AddRefs(others)));
  ASSERT_EQ(NS_OK, others->CreateClientSubfolderInfo("Other Users/bob", "bob", '^', kImapBoxOtherUsers,
                                                     getter_AddRefs(shared)));
  others->SetOnlineName(std::string("Other Users"));
  shared->SetOnlineName(std::string("Other Users/bob"));
  // Wrong answers cached before the namespaces were known are recomputed
  // when the server is told its namespaces changed.
  others->SetIsNamespace(PR_FALSE);
  // Both answers are set to the opposite of what the table expects, so neither can be right by
  // chance.
  shared->SetIsNamespace(PR_TRUE);
  ASSERT_EQ(NS_OK, mServer->ResetNamespaceReferences());
  // The namespace's root has no owner. "Other Users/bob" belongs to the first level after the
  // prefix, bob. The Inbox lies in the personal namespace and belongs to the account's own user,
  // alice.
  const struct {
    nsImapMailFolder* folder;
    bool isNamespace;
    const char* owner;
  } cases[] = {{others, true, ""}, {shared, false, "bob"}, {mFolder, false, "alice"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    PRBool isNamespace = PR_TRUE;
    ASSERT_EQ(NS_OK, c.folder->GetIsNamespace(&isNamespace));
    EXPECT_EQ(c.isNamespace, bool(isNamespace));
    char delimiter = 0;
    c.folder->GetHierarchyDelimiter(&delimiter);
    EXPECT_EQ('/', delimiter);
    nsCString owner;
    ASSERT_EQ(NS_OK, c.folder->GetOwnersOnlineFolderName(owner));
    EXPECT_EQ(std::string(c.owner), std::string(owner));
  }
  nsCOMPtr<nsIMsgImapMailFolder> found;
  ASSERT_EQ(NS_OK, imapRoot->FindOnlineSubFolder(nsCString("Other Users/bob"), getter_AddRefs(found)));
  // The cast is needed to compare the same interface pointer, as found holds the interface and
  // shared the class.
  EXPECT_EQ(static_cast<nsIMsgImapMailFolder*>(shared.get()), found.get());
  // A name that is not there is no error: the call succeeds and sets the result to null.
  ASSERT_EQ(NS_OK, imapRoot->FindOnlineSubFolder(nsCString("Other Users/carol"), getter_AddRefs(found)));
  EXPECT_FALSE(found);
  shared->Shutdown(PR_TRUE);
  others->Shutdown(PR_TRUE);
}

}  // namespace

namespace {

// The included file supplies the listener methods, so the class below defines just the one for
// added headers.
class ListenerStubs : public nsIMsgFolderListener {
 public:
#include "nsIMsgFolderListener_stubs.inc"
};
class AddedHeaders final : public ListenerStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ItemAdded(nsIMsgDBHdr* aItem) override {
    nsMsgKey key = 0;
    aItem->GetMessageKey(&key);
    keys.push_back(key);
    return NS_OK;
  }
  std::vector<nsMsgKey> keys;

 private:
  ~AddedHeaders() = default;
};
NS_IMPL_ISUPPORTS(AddedHeaders, nsIMsgFolderListener)

class CopyStubs : public nsIMsgCopyService {
 public:
#include "nsIMsgCopyService_stubs.inc"
};
// Stands in for the copy service and moves nothing. Each request becomes one line, such as "move 2
// to trash", with the keys in the order they were given.
class RecordingCopies final : public CopyStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CopyMessages(nsIMsgFolder*, nsIArray* aMessages, nsIMsgFolder* aDst, PRBool aIsMove,
                          nsIMsgCopyServiceListener*, nsIMsgWindow*, PRBool) override {
    uint32_t n = 0;
    aMessages->GetLength(&n);
    std::string line = aIsMove ? "move" : "copy";
    for (uint32_t i = 0; i < n; ++i) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr));
      nsMsgKey key = 0;
      if (hdr) hdr->GetMessageKey(&key);
      line += " " + std::to_string(key);
    }
    uint32_t flags = 0;
    aDst->GetFlags(&flags);
    // Judged by the destination's flag and not its name, so the test must set that flag on the
    // folder it makes.
    if (flags & nsMsgFolderFlags::Trash) line += " to trash";
    moves.push_back(line);
    return NS_OK;
  }
  std::vector<std::string> moves;

 private:
  ~RecordingCopies() = default;
};
NS_IMPL_ISUPPORTS(RecordingCopies, nsIMsgCopyService)

// A duplicate the server's action sends to the Trash goes there once the
// download ends; every header the download adds is announced.
TEST_F(ImapFolderSync, DuplicatesToTheTrashAndAnnouncedHeaders) {
  nsRefPtr<RecordingCopies> copies = new RecordingCopies();
  static const nsCID kCopiesCID = {0x6c1f2a9e, 0x3d47, 0x4b8a, {0x91, 0x5e, 0x0a, 0x7b, 0x33, 0xc2, 0x48, 0xd1}};
  RecordingCopies* c = copies;
  nsCOMPtr<nsIFactory> factory = new tw::TestFactory(
      [c](nsISupports*, REFNSIID aIID, void** aResult) { return c->QueryInterface(aIID, aResult); });
  tw::ScopedContract contract(kCopiesCID, NS_MSGCOPYSERVICE_CONTRACTID, factory);
  nsCOMPtr<nsIMsgFolder> root;
  ASSERT_EQ(NS_OK, mServer->GetRootFolder(getter_AddRefs(root)));
  nsRefPtr<nsImapMailFolder> imapRoot, trash;
  root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapRoot));
  ASSERT_EQ(NS_OK, imapRoot->CreateClientSubfolderInfo("Trash", "Trash", '/', 0, getter_AddRefs(trash)));
  // Set by hand, as the folder was made with 0 for its flags and must be recognised as the Trash.
  trash->SetFlag(nsMsgFolderFlags::Trash);
  nsRefPtr<AddedHeaders> added = new AddedHeaders();
  nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
  ASSERT_TRUE(notifier);
  notifier->AddListener(added, nsIMsgFolderListenerFlags::itemAdded);
  mServer->SetIntValue("dup_action", 2);
  ASSERT_EQ(NS_OK, Select({{1, 0, {}}, {2, 0, {}}, {3, 0, {}}}));
  nsRefPtr<HeaderBatch> batch = new HeaderBatch();
  batch->records.push_back(new HeaderRecord(1, 100, HeaderText(1)));
  batch->records.push_back(new HeaderRecord(2, 100, HeaderText(1)));
  batch->records.push_back(new HeaderRecord(3, 100, HeaderText(3)));
  ASSERT_EQ(NS_OK, mFolder->ParseMsgHdrs(mProtocol, batch));
  // The duplicate has been found by now but must not move while headers are still coming in; the
  // two calls below end the download.
  EXPECT_TRUE(copies->moves.empty());
  ASSERT_EQ(NS_OK, mFolder->HeaderFetchCompleted(mProtocol));
  ASSERT_EQ(NS_OK, EndUrl());
  notifier->RemoveListener(added);
  EXPECT_EQ((std::vector<std::string>{"move 2 to trash"}), copies->moves);
  // UID 2 is announced like the others, although it is the duplicate: its row is added first and
  // moved afterwards.
  EXPECT_EQ((std::vector<nsMsgKey>{1, 2, 3}), added->keys);
  // A second download moves nothing again.
  ASSERT_EQ(NS_OK, mFolder->HeaderFetchCompleted(mProtocol));
  ASSERT_EQ(NS_OK, EndUrl());
  // Still the one move from before, so the list of waiting duplicates was emptied when it was
  // sent.
  EXPECT_EQ(1u, copies->moves.size());
  trash->Shutdown(PR_TRUE);
}

}  // namespace

namespace {

// The summary's folder info of aFolder as a fresh open of its file has it.
std::string StoredProperty(nsImapMailFolder* aFolder, const char* aName) {
  // Closes the folder's open database first, since reading through it could show a value that had
  // not reached the file.
  aFolder->ForceDBClosed();
  nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgDatabase> db;
  // A text of its own for a summary that can't be opened, so a failed comparison tells it from a
  // property that is missing or empty.
  if (!service || NS_FAILED(service->OpenFolderDB(aFolder, PR_FALSE, PR_TRUE, getter_AddRefs(db))) || !db) return "<none>";
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  nsString value;
  if (info) info->GetProperty(aName, value);
  db->Close(PR_FALSE);
  nsCString utf8;
  CopyUTF16toUTF8(value, utf8);
  return std::string(utf8);
}

}  // namespace

// A folder without a folder-cache row keeps its string properties in its
// summary: they survive the summary closed and opened again.
TEST_F(ImapFolderSync, StringPropertyWithoutACacheRowSurvivesReopening) {
  ASSERT_EQ(NS_OK, mFolder->SetStringProperty("MRUTime", nsCString("1767312000")));
  EXPECT_EQ("1767312000", StoredProperty(mFolder, "MRUTime"));
  nsCString value;
  // StoredProperty closed the folder's database, so this read makes the folder open its summary
  // again by itself.
  ASSERT_EQ(NS_OK, mFolder->GetStringProperty("MRUTime", value));
  EXPECT_EQ(std::string("1767312000"), std::string(value.get()));
}

// A folder that knows no online name takes its path below the server, the
// hierarchy delimiter between the levels; the summary keeps it.
TEST_F(ImapFolderSync, OnlineNameComputedFromThePath) {
  const struct {
    char delimiter;
    const char* parent;
    const char* online;
  } rows[] = {{'.', "Dotted", "Dotted.Lists"}, {'/', "Slashed", "Slashed/Lists"}};
  nsCOMPtr<nsIMsgFolder> root;
  ASSERT_EQ(NS_OK, mServer->GetRootFolder(getter_AddRefs(root)));
  nsRefPtr<nsImapMailFolder> imapRoot;
  root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapRoot));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.online);
    nsRefPtr<nsImapMailFolder> parent, child;
    ASSERT_EQ(NS_OK, imapRoot->CreateClientSubfolderInfo(row.parent, row.parent, row.delimiter, 0,
                                                         getter_AddRefs(parent)));
    // The path is parted by '/' in both rows, whatever the delimiter: "Dotted/Lists" with '.' has
    // to become "Dotted.Lists".
    ASSERT_EQ(NS_OK, parent->CreateClientSubfolderInfo(std::string(row.parent) + "/Lists", "Lists", row.delimiter, 0,
                                                       getter_AddRefs(child)));
    nsCOMPtr<nsIDBFolderInfo> info;
    nsCOMPtr<nsIMsgDatabase> db;
    // Nothing has set an online name on the child, so reading its folder info is what brings the
    // folder to work one out.
    ASSERT_EQ(NS_OK, child->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db)));
    ASSERT_TRUE(info && db);
    // Both references are dropped before StoredProperty closes the database and opens the file
    // afresh.
    info = nullptr;
    db = nullptr;
    nsCString online;
    child->GetOnlineName(online);
    EXPECT_EQ(std::string(row.online), std::string(online.get()));
    EXPECT_EQ(row.online, StoredProperty(child, "onlineName"));
    child->Shutdown(PR_TRUE);
    parent->Shutdown(PR_TRUE);
  }
}

// The first read of a new folder's folder info (no folder-cache row) keeps
// the flags the folder was made with.
TEST_F(ImapFolderSync, NewFolderKeepsItsFlagsWhenItsFolderInfoIsRead) {
  // Set before the first read of the flags, so that a read which took the empty summary's flags
  // instead would lose it.
  ASSERT_EQ(NS_OK, mFolder->SetFlag(nsMsgFolderFlags::Offline));
  uint32_t flags = 0;
  ASSERT_EQ(NS_OK, mFolder->GetFlags(&flags));
  // The first three come from making the folder as "INBOX" and the last from the call above. The
  // comparison is masked, so further flags do no harm.
  const uint32_t wanted = nsMsgFolderFlags::Inbox | nsMsgFolderFlags::Mail | nsMsgFolderFlags::ImapBox |
                          nsMsgFolderFlags::Offline;
  EXPECT_EQ(wanted, flags & wanted) << std::hex << flags;
}
