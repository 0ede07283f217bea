// The move coalescer over fake folders, a fake summary and a fake copy
// service: what is moved where, the new-message counts, and when the
// source announces its new mail.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsImapMoveCoalescer.h"
#include "nsModule.h"
#include "nsServiceManagerUtils.h"

namespace {

// Shared trace that the fakes append to in call order, so one vector comparison checks both which
// calls came and their sequence. SetUp empties it, and tests clear it again midway to look at one
// phase alone.
std::vector<std::string> gLog;

// The included bodies fill in the interface's pure virtual methods, so the concrete fakes below
// can be created with new while overriding just the calls they answer.
class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};
class HdrStubs : public nsIMsgDBHdr {
 public:
#include "nsIMsgDBHdr_stubs.inc"
};
class AnnouncerStubs : public nsIMsgDatabase {
 public:
#include "nsIDBChangeAnnouncer_stubs.inc"
};
// Stacked on AnnouncerStubs rather than derived from the interface directly: the database
// interface inherits the announcer's methods, and a single chain gives both sets of bodies one
// common nsIMsgDatabase base.
class DatabaseStubs : public AnnouncerStubs {
 public:
#include "nsIMsgDatabase_stubs.inc"
};
class ServerStubs : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};

// A server reduced to its type string. The tests pass "imap" or "pop3", and that difference
// decides what follows a finished move.
class Server final : public ServerStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit Server(const char* aType) : mType(aType) {}
  NS_IMETHOD GetType(nsACString& aType) override {
    aType.Assign(mType.c_str());
    return NS_OK;
  }

 private:
  // Private because the object is reference counted: Release deletes it, and a stack instance or a
  // stray delete does not compile. The other fakes do the same.
  ~Server() = default;
  std::string mType;
};
NS_IMPL_ISUPPORTS(Server, nsIMsgIncomingServer)

class Hdr final : public HdrStubs {
 public:
  NS_DECL_ISUPPORTS
  Hdr(nsMsgKey aKey, bool aRead) : mKey(aKey), mRead(aRead) {}
  NS_IMETHOD GetMessageKey(nsMsgKey* aKey) override {
    *aKey = mKey;
    return NS_OK;
  }
  NS_IMETHOD GetIsRead(PRBool* aRead) override {
    *aRead = mRead;
    return NS_OK;
  }

 private:
  ~Hdr() = default;
  nsMsgKey mKey;
  bool mRead;
};
NS_IMPL_ISUPPORTS(Hdr, nsIMsgDBHdr)

class Database final : public DatabaseStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ContainsKey(nsMsgKey aKey, PRBool* aContains) override {
    *aContains = mHdrs.count(aKey) > 0;
    return NS_OK;
  }
  // An unknown key gives an error and leaves *aHdr untouched. A found header is AddRef'd for the
  // caller, who takes it into a smart pointer or must release it.
  NS_IMETHOD GetMsgHdrForKey(nsMsgKey aKey, nsIMsgDBHdr** aHdr) override {
    auto it = mHdrs.find(aKey);
    if (it == mHdrs.end()) return NS_ERROR_ILLEGAL_VALUE;
    NS_ADDREF(*aHdr = it->second);
    return NS_OK;
  }
  // Public so that the fixture can fill the summary directly. The map holds a strong reference to
  // each header.
  std::map<nsMsgKey, nsCOMPtr<nsIMsgDBHdr>> mHdrs;

 private:
  ~Database() = default;
};
NS_IMPL_ISUPPORTS(Database, nsIMsgDatabase, nsIDBChangeAnnouncer)

class Folder final : public FolderStubs, public nsIMsgBiffNotifier {
 public:
  NS_DECL_ISUPPORTS
  Folder(const char* aName, const char* aServerType, uint32_t aFlags = nsMsgFolderFlags::Mail)
      : mName(aName), mServer(new Server(aServerType)), mFlags(aFlags) {}
  NS_IMETHOD GetName(nsAString& aName) override {
    CopyUTF8toUTF16(nsCString(mName.c_str()), aName);
    return NS_OK;
  }
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override {
    NS_IF_ADDREF(*aServer = mServer);
    return NS_OK;
  }
  NS_IMETHOD GetFlags(uint32_t* aFlags) override {
    *aFlags = mFlags;
    return NS_OK;
  }
  // Fails until a test assigns mDB. The source folders get one; the destinations in these tests do
  // not, so the counts set on them come about without a destination database.
  NS_IMETHOD GetMsgDatabase(nsIMsgWindow*, nsIMsgDatabase** aDB) override {
    if (!mDB) return NS_ERROR_FAILURE;
    NS_ADDREF(*aDB = mDB);
    return NS_OK;
  }
  NS_IMETHOD GetNumNewMessages(PRBool, int32_t* aNum) override {
    *aNum = mNumNew;
    return NS_OK;
  }
  NS_IMETHOD SetNumNewMessages(int32_t aNum) override {
    mNumNew = aNum;
    return NS_OK;
  }
  NS_IMETHOD SetHasNewMessages(PRBool aValue) override {
    mHasNew = aValue;
    return NS_OK;
  }
  // Starts no real selection. The listener is kept until the test itself calls OnStopRunningUrl,
  // which lets a test choose when and in which order selections end.
  NS_IMETHOD GetNewMessages(nsIMsgWindow*, nsIUrlListener* aListener) override {
    gLog.push_back("select " + mName);
    mSelectListener = aListener;
    return NS_OK;
  }
  NS_IMETHOD CallFilterPlugins(nsIMsgWindow*, PRBool* aRun) override {
    gLog.push_back("classify " + mName);
    *aRun = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD PerformBiffNotifications() override {
    gLog.push_back("biff " + mName);
    return NS_OK;
  }
  std::string mName;
  nsCOMPtr<nsIMsgIncomingServer> mServer;
  uint32_t mFlags;
  nsRefPtr<Database> mDB;
  int32_t mNumNew = 0;
  bool mHasNew = false;
  // Null means that no selection was asked for, or that the test has already ended it.
  nsCOMPtr<nsIUrlListener> mSelectListener;

 private:
  ~Folder() = default;
};
// A caller holding just an nsIMsgFolder reaches PerformBiffNotifications through QueryInterface,
// which answers for the interfaces listed here.
NS_IMPL_ISUPPORTS(Folder, nsIMsgFolder, nsIMsgBiffNotifier)

std::string NameOf(nsIMsgFolder* aFolder) {
  nsString name;
  aFolder->GetName(name);
  return NS_ConvertUTF16toUTF8(name).get();
}

// Records every move and keeps its listener for the test to end.
class CopyService final : public nsIMsgCopyService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CopyMessages(nsIMsgFolder* aSrc, nsIArray* aMessages, nsIMsgFolder* aDst, PRBool aIsMove,
                          nsIMsgCopyServiceListener* aListener, nsIMsgWindow*, PRBool aAllowUndo) override {
    // Builds one log line per move, such as "move INBOX -> Lists [3,1]". The words "copy", "undo"
    // and "listener" are added when they apply, so an expected line without them also checks that
    // the move was a real one, without undo and without a listener.
    uint32_t n = 0;
    aMessages->GetLength(&n);
    std::string keys;
    for (uint32_t i = 0; i < n; ++i) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr));
      nsMsgKey key = 0;
      hdr->GetMessageKey(&key);
      // The comma goes before every key but the first, in array order, so a change in the order of
      // the messages shows up in the comparison too.
      keys += (i ? "," : "") + std::to_string(key);
    }
    gLog.push_back("move " + NameOf(aSrc) + " -> " + NameOf(aDst) + " [" + keys + "]" + (aIsMove ? "" : " copy") +
                   (aAllowUndo ? " undo" : "") + (aListener ? " listener" : ""));
    // The refusal comes after the logging and before the listener is stored: a refused move is
    // seen in gLog, but there is nothing on which a test could call OnStopCopy.
    if (sRefuse) return NS_ERROR_FAILURE;
    sListeners.push_back(aListener);
    return NS_OK;
  }
  NS_IMETHOD CopyFolders(nsISupportsArray*, nsIMsgFolder*, PRBool, nsIMsgCopyServiceListener*,
                         nsIMsgWindow*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD CopyFileMessage(nsILocalFile*, nsIMsgFolder*, nsIMsgDBHdr*, PRBool, uint32_t,
                             nsIMsgCopyServiceListener*, nsIMsgWindow*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD NotifyCompletion(nsISupports*, nsIMsgFolder*, nsresult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Static because the component manager creates the service and the tests hold no pointer to it.
  // Statics outlive a test, hence the resets in SetUp and TearDown.
  static std::vector<nsCOMPtr<nsIMsgCopyServiceListener>> sListeners;
  static bool sRefuse;

 private:
  ~CopyService() = default;
};
std::vector<nsCOMPtr<nsIMsgCopyServiceListener>> CopyService::sListeners;
bool CopyService::sRefuse = false;
NS_IMPL_ISUPPORTS(CopyService, nsIMsgCopyService)
NS_GENERIC_FACTORY_CONSTRUCTOR(CopyService)
const nsModuleComponentInfo kFakes[] = {
    {"coalescer test copy service", {0x2b7d9e61, 0x0c4a, 0x4e85, {0xa1, 0x5f, 0x93, 0x26, 0xd0, 0x7b, 0x18, 0xc4}},
     NS_MSGCOPYSERVICE_CONTRACTID, CopyServiceConstructor, nullptr, nullptr},
};
// The fake is registered under the copy service's contract ID, so code that looks the service up
// by that ID gets this one.
const nsModuleInfo kFakeModule = {"coalescer test fakes", kFakes, NS_MODULE_COUNT(kFakes), nullptr};

class MoveCoalescerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration lasts for the whole process while SetUp runs before each test, so it must
    // happen once. If the assertion fails the flag stays false, and the next test tries again.
    static bool registered = false;
    if (!registered) {
      ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kFakeModule));
      registered = true;
    }
    gLog.clear();
    CopyService::sListeners.clear();
    CopyService::sRefuse = false;
    source->mDB = new Database();
    // The second argument is the read flag: 5 > 5 is false and 6 > 5 is true, so the unread
    // messages end at key 5. Tests choose their keys by this split.
    for (nsMsgKey key = 1; key <= 9; ++key) source->mDB->mHdrs[key] = new Hdr(key, key > 5);
  }
  // Drops the listeners held by the static vector, which would otherwise keep the last test's
  // objects alive until the process exits.
  void TearDown() override { CopyService::sListeners.clear(); }
  // googletest builds a new fixture object for each test, so counts and flags set on the source do
  // not carry over to the next one.
  nsRefPtr<Folder> source = new Folder("INBOX", "imap", nsMsgFolderFlags::Mail | nsMsgFolderFlags::Inbox);
};

TEST_F(MoveCoalescerTest, TwoHitsOnOneKeyMoveItOnce) {
  nsRefPtr<Folder> dest = new Folder("Lists", "imap");
  nsRefPtr<nsImapMoveCoalescer> coalescer = new nsImapMoveCoalescer(source, nullptr);
  EXPECT_EQ(NS_OK, coalescer->AddMove(dest, 3));
  EXPECT_EQ(NS_OK, coalescer->AddMove(dest, 3));
  EXPECT_EQ(NS_OK, coalescer->AddMove(dest, 1));
  EXPECT_TRUE(coalescer->HasPendingMoves());
  EXPECT_EQ(NS_OK, coalescer->PlaybackMoves(PR_FALSE));
  // Keys stay in the order of their first hit: 3, 3, 1 becomes [3,1], neither sorted nor doubled.
  // With PR_FALSE no listener is handed to the copy service.
  EXPECT_EQ((std::vector<std::string>{"move INBOX -> Lists [3,1]"}), gLog);
  EXPECT_FALSE(coalescer->HasPendingMoves());
  // Played back once: the buckets are empty now.
  gLog.clear();
  EXPECT_EQ(NS_OK, coalescer->PlaybackMoves(PR_FALSE));
  EXPECT_TRUE(gLog.empty());
}

TEST_F(MoveCoalescerTest, ThreeDestinationsAnnounceNewMailOnceAfterTheLastSelection) {
  nsRefPtr<Folder> d1 = new Folder("A", "imap"), d2 = new Folder("B", "imap"), d3 = new Folder("C", "imap");
  nsRefPtr<nsImapMoveCoalescer> coalescer = new nsImapMoveCoalescer(source, nullptr);
  coalescer->AddMove(d1, 1);
  coalescer->AddMove(d2, 2);
  coalescer->AddMove(d3, 3);
  coalescer->AddMove(d1, 4);
  ASSERT_EQ(NS_OK, coalescer->PlaybackMoves(PR_TRUE));
  // Key 4 was added last but joins key 1 in A's move, and the moves run in the order in which the
  // destinations were first named.
  EXPECT_EQ((std::vector<std::string>{"move INBOX -> A [1,4] listener", "move INBOX -> B [2] listener",
                                      "move INBOX -> C [3] listener"}),
            gLog);
  // The count is per move, not per message: four keys in three buckets give 3.
  EXPECT_EQ(3, coalescer->GetOutstandingMoves());
  gLog.clear();
  // The end of a copy to an ordinary IMAP folder leads to a selection of that folder. The count
  // stays up until that selection ends, so no "biff" may appear yet.
  for (auto& l : CopyService::sListeners) l->OnStopCopy(NS_OK);
  EXPECT_EQ((std::vector<std::string>{"select A", "select B", "select C"}), gLog);
  gLog.clear();
  // Each selection lets go of its listener when it ends, as a URL does.
  auto endSelection = [](Folder* aFolder) {
    nsCOMPtr<nsIUrlListener> listener;
    // Swapping empties the folder's member before the call, and the local pointer gives up its
    // reference when the lambda returns.
    listener.swap(aFolder->mSelectListener);
    listener->OnStopRunningUrl(nullptr, NS_OK);
  };
  endSelection(d1);
  endSelection(d2);
  // Two of three selections have ended, which leaves one outstanding, so the source must still be
  // silent.
  EXPECT_TRUE(gLog.empty());
  endSelection(d3);
  EXPECT_EQ((std::vector<std::string>{"biff INBOX"}), gLog);
  EXPECT_EQ(0, coalescer->GetOutstandingMoves());
}

TEST_F(MoveCoalescerTest, NewCountsFollowTheUnreadMessagesMoved) {
  nsRefPtr<Folder> dest = new Folder("Lists", "imap"), junk = new Folder("Junk", "imap", nsMsgFolderFlags::Junk);
  junk->mNumNew = 7;
  source->mNumNew = 4;
  nsRefPtr<nsImapMoveCoalescer> coalescer = new nsImapMoveCoalescer(source, nullptr);
  // Keys 1-5 are unread, 6-9 read.
  for (nsMsgKey key : {1, 2, 3, 6, 7}) coalescer->AddMove(dest, key);
  coalescer->AddMove(junk, 4);
  coalescer->PlaybackMoves(PR_FALSE);
  // Keys 1, 2 and 3 are unread and 6 and 7 read, so the destination gets 3 although five messages
  // went there.
  EXPECT_EQ(3, dest->mNumNew);
  EXPECT_TRUE(dest->mHasNew);
  // A junk folder's count and new-mail flag are left alone, even though unread key 4 was moved
  // into it.
  EXPECT_EQ(7, junk->mNumNew);
  EXPECT_FALSE(junk->mHasNew);
  // Six messages leave a source that had 4 new ones, and the count stops at 0 instead of going
  // negative.
  EXPECT_EQ(0, source->mNumNew);
}

TEST_F(MoveCoalescerTest, AMoveOfOnlyReadMessagesSetsNoNewMail) {
  nsRefPtr<Folder> dest = new Folder("Lists", "imap");
  dest->mNumNew = 2;
  source->mNumNew = 10;
  nsRefPtr<nsImapMoveCoalescer> coalescer = new nsImapMoveCoalescer(source, nullptr);
  coalescer->AddMove(dest, 8);
  coalescer->AddMove(dest, 9);
  coalescer->PlaybackMoves(PR_FALSE);
  // The destination's count is replaced, not added to: the earlier 2 becomes 0 because neither
  // moved message is unread.
  EXPECT_EQ(0, dest->mNumNew);
  EXPECT_FALSE(dest->mHasNew);
  // The source loses one for each message moved, read or not: 10 - 2 = 8.
  EXPECT_EQ(8, source->mNumNew);
}

// Moves that no selection follows still count down, so the source's new
// mail is announced once the last of them has ended.
TEST_F(MoveCoalescerTest, EveryEndOfAMoveCountsDown) {
  struct Case {
    const char* what;
    const char* type;
    uint32_t flags;
    nsresult status;
    // What is logged after OnStopCopy alone, since the log is cleared once the move has been
    // started.
    std::vector<std::string> expected;
  } cases[] = {
      {"local folder", "pop3", nsMsgFolderFlags::Mail, NS_OK, {"classify D", "biff INBOX"}},
      {"IMAP junk", "imap", nsMsgFolderFlags::Junk, NS_OK, {"biff INBOX"}},
      {"IMAP trash", "imap", nsMsgFolderFlags::Trash, NS_OK, {"biff INBOX"}},
      {"failed copy", "imap", nsMsgFolderFlags::Mail, NS_ERROR_FAILURE, {"biff INBOX"}},
  };
  // The rows share one source and all move key 2. The fake copy service takes nothing out of the
  // database, so the key is there again for the next row.
  for (const Case& c : cases) {
    gLog.clear();
    CopyService::sListeners.clear();
    nsRefPtr<Folder> dest = new Folder("D", c.type, c.flags);
    nsRefPtr<nsImapMoveCoalescer> coalescer = new nsImapMoveCoalescer(source, nullptr);
    coalescer->AddMove(dest, 2);
    coalescer->PlaybackMoves(PR_TRUE);
    // Fatal, because the lines below index element 0.
    ASSERT_EQ(1u, CopyService::sListeners.size()) << c.what;
    gLog.clear();
    CopyService::sListeners[0]->OnStopCopy(c.status);
    EXPECT_EQ(c.expected, gLog) << c.what;
    EXPECT_EQ(0, coalescer->GetOutstandingMoves()) << c.what;
    EXPECT_FALSE(dest->mSelectListener) << c.what;
  }
}

TEST_F(MoveCoalescerTest, ALocalSourceAnnouncesNothingItself) {
  nsRefPtr<Folder> localSource = new Folder("Inbox", "pop3");
  // Sharing the database lets key 2 be found, so the source's server type is what differs from the
  // "local folder" row above, which does end with "biff INBOX".
  localSource->mDB = source->mDB;
  nsRefPtr<Folder> dest = new Folder("D", "pop3");
  nsRefPtr<nsImapMoveCoalescer> coalescer = new nsImapMoveCoalescer(localSource, nullptr);
  coalescer->AddMove(dest, 2);
  coalescer->PlaybackMoves(PR_TRUE);
  gLog.clear();
  CopyService::sListeners[0]->OnStopCopy(NS_OK);
  EXPECT_EQ((std::vector<std::string>{"classify D"}), gLog);
  EXPECT_EQ(0, coalescer->GetOutstandingMoves());
}

TEST_F(MoveCoalescerTest, ARefusedMoveIsNotOutstandingAndTheOthersStillAnnounce) {
  nsRefPtr<Folder> d1 = new Folder("A", "imap", nsMsgFolderFlags::Trash), d2 = new Folder("B", "imap");
  nsRefPtr<nsImapMoveCoalescer> coalescer = new nsImapMoveCoalescer(source, nullptr);
  coalescer->AddMove(d1, 1);
  coalescer->AddMove(d2, 2);
  CopyService::sRefuse = true;
  coalescer->PlaybackMoves(PR_TRUE);
  // Both moves were asked for and both refused, so neither is counted; otherwise the count could
  // not come back to 0, as no OnStopCopy will arrive for them.
  EXPECT_EQ(0, coalescer->GetOutstandingMoves());
  CopyService::sRefuse = false;
  coalescer->AddMove(d1, 3);
  coalescer->PlaybackMoves(PR_TRUE);
  // One, not two: the refused playback has emptied its buckets, so key 2 for B is not tried again
  // and just key 3 for A goes out.
  EXPECT_EQ(1, coalescer->GetOutstandingMoves());
  gLog.clear();
  // A is a trash folder, so no selection follows and the end of the copy is enough to trigger the
  // announcement.
  CopyService::sListeners.back()->OnStopCopy(NS_OK);
  EXPECT_EQ((std::vector<std::string>{"biff INBOX"}), gLog);
}

TEST_F(MoveCoalescerTest, KeysMissingFromTheSummaryAreLeftOut) {
  nsRefPtr<Folder> dest = new Folder("Lists", "imap");
  nsRefPtr<nsImapMoveCoalescer> coalescer = new nsImapMoveCoalescer(source, nullptr);
  // The fixture's summary holds keys 1 to 9, so 42 has no header. It is dropped without holding
  // back key 2 in the same bucket.
  coalescer->AddMove(dest, 42);
  coalescer->AddMove(dest, 2);
  coalescer->PlaybackMoves(PR_FALSE);
  EXPECT_EQ((std::vector<std::string>{"move INBOX -> Lists [2]"}), gLog);
}

TEST_F(MoveCoalescerTest, KeyBucketsGrowToTheIndexAsked) {
  nsRefPtr<nsImapMoveCoalescer> coalescer = new nsImapMoveCoalescer(source, nullptr);
  // Index 3 is asked for on a new coalescer, with no destination added and no lower bucket
  // requested before.
  std::vector<nsMsgKey>* bucket = coalescer->GetKeyBucket(3);
  ASSERT_TRUE(bucket);
  EXPECT_TRUE(bucket->empty());
  bucket->push_back(5);
  // The same address, not merely equal contents: asking again for an existing index neither
  // replaces nor moves the bucket.
  EXPECT_EQ(bucket, coalescer->GetKeyBucket(3));
  EXPECT_TRUE(coalescer->GetKeyBucket(0)->empty());
}

TEST_F(MoveCoalescerTest, NothingHappensWithoutDestinations) {
  nsRefPtr<nsImapMoveCoalescer> coalescer = new nsImapMoveCoalescer(source, nullptr);
  EXPECT_EQ(NS_OK, coalescer->PlaybackMoves(PR_TRUE));
  EXPECT_TRUE(gLog.empty());
  // A null destination is turned down with an error code.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, coalescer->AddMove(nullptr, 1));
}

}  // namespace
