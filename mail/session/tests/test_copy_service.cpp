// The copy service over fake destination folders: what each destination is
// asked to copy, in which order, and what every listener hears.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "SessionTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsICopyMessageStreamListener.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgBiffManager.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsIMsgPurgeService.h"
#include "nsIStreamListener.h"
#include "nsISupportsArray.h"
#include "nsITransactionManager.h"
#include "nsMailModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"

namespace {

// Shared event log. The service's listeners, the fake folders and the fake transaction manager all
// append here, so comparing the whole vector checks the order of calls across objects, not just
// that each one happened. Tests clear it between steps to look at one step at a time.
std::vector<std::string> gLog;

std::string Hex(nsresult aStatus) {
  char buf[16];
  // Eight hex digits with leading zeros, so NS_OK reads "00000000" and NS_ERROR_FAILURE reads
  // "80004005" in the expected logs.
  snprintf(buf, sizeof(buf), "%08x", unsigned(aStatus));
  return buf;
}

// Accepts null, so a missing folder shows up in the log as text instead of crashing the test.
std::string NameOf(nsIMsgFolder* aFolder) {
  if (!aFolder) return "(null)";
  nsString name;
  aFolder->GetName(name);
  return NS_ConvertUTF16toUTF8(name).get();
}

class StubHdr : public nsIMsgDBHdr {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgDBHdr_stubs.inc"
 protected:
  virtual ~StubHdr() = default;
};
NS_IMPL_ISUPPORTS(StubHdr, nsIMsgDBHdr)

class Hdr final : public StubHdr {
 public:
  // With aFolderFails set, the header cannot say which folder it lives in, which makes the
  // service's sorting of messages by source fail part way.
  Hdr(nsIMsgFolder* aFolder, nsMsgKey aKey, bool aFolderFails = false)
      : mFolder(aFolder), mKey(aKey), mFolderFails(aFolderFails) {}
  NS_IMETHOD GetFolder(nsIMsgFolder** aFolder) override {
    // Returns before the out parameter is written, so a caller has only the status to go by.
    if (mFolderFails) return NS_ERROR_UNEXPECTED;
    NS_IF_ADDREF(*aFolder = mFolder);
    return NS_OK;
  }
  NS_IMETHOD GetMessageKey(nsMsgKey* aKey) override {
    *aKey = mKey;
    return NS_OK;
  }

 private:
  nsCOMPtr<nsIMsgFolder> mFolder;
  nsMsgKey mKey;
  bool mFolderFails;
};

class StubTxnManager : public nsITransactionManager {
 public:
  NS_DECL_ISUPPORTS
#include "nsITransactionManager_stubs.inc"
 protected:
  virtual ~StubTxnManager() = default;
};
NS_IMPL_ISUPPORTS(StubTxnManager, nsITransactionManager)

// Counts batches and the undo items they make: everything done inside a
// batch is one item.
class TxnManager final : public StubTxnManager {
 public:
  // The depth tells DoTransaction whether a batch is open. A test that ends with mDepth at 0 has
  // proved that each begin was matched by an end.
  NS_IMETHOD BeginBatch() override {
    ++mDepth;
    gLog.push_back("begin batch");
    return NS_OK;
  }
  NS_IMETHOD EndBatch() override {
    // An end without a begin fails and logs nothing, so it cannot pass for a real "end batch" in
    // the expected log.
    if (!mDepth) return NS_ERROR_FAILURE;
    // Closing the outermost batch adds one undo item however many transactions ran inside it, and
    // none if it stayed empty. For example begin, two transactions, end gives mUndoItems 1; the
    // same two transactions outside a batch give 2.
    if (--mDepth == 0 && mInBatch) ++mUndoItems;
    mInBatch = false;
    gLog.push_back("end batch");
    return NS_OK;
  }
  // The transaction itself is ignored, which is why the fake folder can pass null.
  NS_IMETHOD DoTransaction(nsITransaction*) override {
    if (mDepth) mInBatch = true;
    else ++mUndoItems;
    return NS_OK;
  }
  int mDepth = 0;
  int mUndoItems = 0;
  bool mInBatch = false;
};

// Supplies just the transaction manager. With mTxn left null the getter still succeeds and hands
// back null.
class Window final : public StubMsgWindow {
 public:
  NS_IMETHOD GetTransactionManager(nsITransactionManager** aManager) override {
    NS_IF_ADDREF(*aManager = mTxn);
    return NS_OK;
  }
  nsCOMPtr<nsITransactionManager> mTxn;
};

// How a fake folder answers a copy request: accept and leave the end to the test, accept and
// report success before returning, fail by return value alone, or report the failure and return it
// as well.
enum class Reply { Later, AtOnce, Refuse, RefuseAndReport };

// A destination (or source) folder that records what it is asked to copy.
class Folder final : public StubMsgFolder {
 public:
  // The parent and the server flag matter for folder copies, where the service recognises the
  // finished copy by its name and its place in the tree.
  Folder(const char* aName, Folder* aParent = nullptr, bool aIsServer = false)
      : mName(aName), mParent(aParent), mIsServer(aIsServer) {}
  NS_IMETHOD GetName(nsAString& aName) override {
    CopyUTF8toUTF16(nsCString(mName.c_str()), aName);
    return NS_OK;
  }
  NS_IMETHOD GetParent(nsIMsgFolder** aParent) override {
    NS_IF_ADDREF(*aParent = mParent);
    return NS_OK;
  }
  NS_IMETHOD GetIsServer(PRBool* aIsServer) override {
    *aIsServer = mIsServer;
    return NS_OK;
  }
  // Turns the request into one log line, with the keys in array order. Keys 4 and 2 from B, moved
  // with undo into X, give "X copies B [4,2] move undo". The listener parameter is unnamed because
  // the fake never calls it, so the starts and stops in the log come from the service.
  NS_IMETHOD CopyMessages(nsIMsgFolder* aSrc, nsIArray* aMessages, PRBool aIsMove, nsIMsgWindow* aWindow,
                          nsIMsgCopyServiceListener*, PRBool aIsFolder, PRBool aAllowUndo) override {
    std::string keys;
    uint32_t n = 0;
    aMessages->GetLength(&n);
    for (uint32_t i = 0; i < n; ++i) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr));
      nsMsgKey key = 0;
      hdr->GetMessageKey(&key);
      keys += (i ? "," : "") + std::to_string(key);
    }
    gLog.push_back(mName + " copies " + NameOf(aSrc) + " [" + keys + "]" + (aIsMove ? " move" : "") +
                   (aIsFolder ? " folder" : "") + (aAllowUndo ? " undo" : ""));
    // Stands in for the undo record a copy leaves behind: one transaction per CopyMessages call,
    // and only when undo is asked for and the window has a manager. This is what lets a test count
    // undo items over several sources.
    if (aWindow && aAllowUndo) {
      nsCOMPtr<nsITransactionManager> txn;
      aWindow->GetTransactionManager(getter_AddRefs(txn));
      if (txn) txn->DoTransaction(nullptr);
    }
    return Answer(aSrc);
  }
  NS_IMETHOD CopyFolder(nsIMsgFolder* aSrc, PRBool aIsMove, nsIMsgWindow*, nsIMsgCopyServiceListener*) override {
    gLog.push_back(mName + " copies folder " + NameOf(aSrc) + (aIsMove ? " move" : ""));
    return Answer(aSrc);
  }
  // The text "none" is chosen by the null header, not by the key, so the initial nsMsgKey_None
  // never reaches the log.
  NS_IMETHOD CopyFileMessage(nsILocalFile* aFile, nsIMsgDBHdr* aMsgToReplace, PRBool aIsDraft, uint32_t aFlags,
                             nsIMsgWindow*, nsIMsgCopyServiceListener*) override {
    nsMsgKey key = nsMsgKey_None;
    if (aMsgToReplace) aMsgToReplace->GetMessageKey(&key);
    gLog.push_back(mName + " copies file replacing " + (aMsgToReplace ? std::to_string(key) : "none") +
                   (aIsDraft ? " draft" : "") + " flags " + std::to_string(aFlags));
    // For a file copy the file is the source that identifies the request, so completion has to be
    // reported with the file and not with a folder.
    return Answer(aFile);
  }

  // Read at the time of each request, so a test can change it between two copies into the same
  // folder.
  Reply mReply = Reply::Later;

 private:
  // Carries out mReply for all three kinds of copy. It reports to the shared service found by
  // contract, so a test that runs a service instance of its own has to leave its folders on
  // Reply::Later and report completion itself.
  nsresult Answer(nsISupports* aSource) {
    nsCOMPtr<nsIMsgCopyService> service = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
    switch (mReply) {
      case Reply::Later:
        return NS_OK;
      case Reply::AtOnce:
        // Re-enters the service while its own call into this folder is still on the stack, so the
        // request may already be finished when the call returns NS_OK.
        service->NotifyCompletion(aSource, this, NS_OK);
        return NS_OK;
      case Reply::Refuse:
        return NS_ERROR_FAILURE;
      case Reply::RefuseAndReport:
        // The service learns of the same failure twice, first by this call and then by the return
        // value, and must still tell the listener only once.
        service->NotifyCompletion(aSource, this, NS_ERROR_FAILURE);
        return NS_ERROR_FAILURE;
    }
    return NS_OK;
  }
  std::string mName;
  // A strong reference from child to parent. The parent keeps no list of children, so no reference
  // cycle arises.
  nsCOMPtr<nsIMsgFolder> mParent;
  bool mIsServer;
};

class Listener final : public nsIMsgCopyServiceListener {
 public:
  NS_DECL_ISUPPORTS
  explicit Listener(const char* aName) : mName(aName) {}
  NS_IMETHOD OnStartCopy() override {
    gLog.push_back(mName + " start");
    return NS_OK;
  }
  // Progress, message key and message id calls are accepted but not logged, so the expected logs
  // hold starts and stops alone.
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey) override { return NS_OK; }
  NS_IMETHOD GetMessageId(nsACString&) override { return NS_OK; }
  NS_IMETHOD OnStopCopy(nsresult aStatus) override {
    // Counted apart from gLog because tests clear the log. The count covers the listener's whole
    // life and so catches a second stop in a later step.
    ++mStops;
    gLog.push_back(mName + " stop " + Hex(aStatus));
    return NS_OK;
  }
  int mStops = 0;

 private:
  // Private because Release() destroys the object. Tests must hold a Listener in an nsRefPtr and
  // cannot put one on the stack.
  ~Listener() = default;
  std::string mName;
};
NS_IMPL_ISUPPORTS(Listener, nsIMsgCopyServiceListener)

class FolderEvents final : public nsIMsgFolderListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ItemAdded(nsIMsgDBHdr*) override { return NS_OK; }
  NS_IMETHOD ItemDeleted(nsIArray*) override { return NS_OK; }
  NS_IMETHOD ItemMoveCopyCompleted(PRBool, nsIArray*, nsIMsgFolder*) override { return NS_OK; }
  NS_IMETHOD FolderDeleted(nsIMsgFolder*) override { return NS_OK; }
  // Logs what the service announces to folder listeners. The destination named is the folder
  // copied into, not the new child: "folder moved F1 to X".
  NS_IMETHOD FolderMoveCopyCompleted(PRBool aMove, nsIMsgFolder* aSrc, nsIMsgFolder* aDst) override {
    gLog.push_back("folder " + std::string(aMove ? "moved " : "copied ") + NameOf(aSrc) + " to " + NameOf(aDst));
    return NS_OK;
  }
  NS_IMETHOD FolderRenamed(nsIMsgFolder*, nsIMsgFolder*) override { return NS_OK; }

 private:
  ~FolderEvents() = default;
};
NS_IMPL_ISUPPORTS(FolderEvents, nsIMsgFolderListener)

nsCOMPtr<nsIMutableArray> Messages(const std::vector<nsCOMPtr<nsIMsgDBHdr>>& aHdrs) {
  nsCOMPtr<nsIMutableArray> array;
  NS_NewArray(getter_AddRefs(array));
  // PR_FALSE asks for a strong reference, so the array keeps the headers alive after the temporary
  // vector in the caller is gone. An empty vector gives an empty array, not a null one.
  for (const auto& h : aHdrs) array->AppendElement(h, PR_FALSE);
  return array;
}

// Each test gets fresh folders, but the service obtained by contract is shared by the whole
// process. A copy left unfinished would stay in its queue, so tests report completion for what
// they start, even after their last check.
class CopyServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, because the modules need registering once per process while SetUp runs before every
    // test. The flag is set after both registrations succeed, so a failed attempt is tried again
    // by the next test.
    static bool registered = false;
    if (!registered) {
      ASSERT_EQ(NS_OK, NS_RegisterMailModule());
      ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
      registered = true;
    }
    mService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
    ASSERT_TRUE(mService);
    gLog.clear();
  }
  void TearDown() override {
    // Nothing may stay queued for the next test.
    for (Folder* f : {a.get(), b.get(), x.get(), y.get()}) f->mReply = Reply::Later;
  }
  nsCOMPtr<nsIMsgDBHdr> H(Folder* aFolder, nsMsgKey aKey) { return new Hdr(aFolder, aKey); }

  nsCOMPtr<nsIMsgCopyService> mService;
  nsRefPtr<Folder> a = new Folder("A"), b = new Folder("B"), x = new Folder("X"), y = new Folder("Y");
};

TEST_F(CopyServiceTest, SecondCopyIntoOneFolderWaitsForTheFirst) {
  nsRefPtr<Listener> l1 = new Listener("one"), l2 = new Listener("two");
  ASSERT_EQ(NS_OK, mService->CopyMessages(a, Messages({H(a, 1)}), x, PR_FALSE, l1, nullptr, PR_FALSE));
  ASSERT_EQ(NS_OK, mService->CopyMessages(a, Messages({H(a, 2)}), x, PR_TRUE, l2, nullptr, PR_FALSE));
  // The second request is accepted with NS_OK, yet neither its listener nor X has heard of it:
  // queuing succeeds before anything starts.
  EXPECT_EQ((std::vector<std::string>{"one start", "X copies A [1]"}), gLog);
  gLog.clear();
  // Both requests have source A and destination X, so the arguments fit either. A success ends
  // just the one that is running, and the same call then starts the waiting one.
  ASSERT_EQ(NS_OK, mService->NotifyCompletion(a, x, NS_OK));
  EXPECT_EQ((std::vector<std::string>{"one stop 00000000", "two start", "X copies A [2] move"}), gLog);
  gLog.clear();
  ASSERT_EQ(NS_OK, mService->NotifyCompletion(a, x, NS_OK));
  EXPECT_EQ((std::vector<std::string>{"two stop 00000000"}), gLog);
  EXPECT_EQ(1, l1->mStops);
  EXPECT_EQ(1, l2->mStops);
}

TEST_F(CopyServiceTest, CopiesIntoDifferentFoldersRunSideBySide) {
  nsRefPtr<Listener> l1 = new Listener("one"), l2 = new Listener("two"), l3 = new Listener("three");
  ASSERT_EQ(NS_OK, mService->CopyMessages(a, Messages({H(a, 1)}), x, PR_FALSE, l1, nullptr, PR_FALSE));
  ASSERT_EQ(NS_OK, mService->CopyMessages(a, Messages({H(a, 2)}), y, PR_FALSE, l2, nullptr, PR_FALSE));
  // B is idle as a source, but X is still busy. The destination alone decides whether a copy has
  // to wait.
  ASSERT_EQ(NS_OK, mService->CopyMessages(b, Messages({H(b, 3)}), x, PR_FALSE, l3, nullptr, PR_FALSE));
  EXPECT_EQ((std::vector<std::string>{"one start", "X copies A [1]", "two start", "Y copies A [2]"}), gLog);
  gLog.clear();
  // Y's end does not free X.
  mService->NotifyCompletion(a, y, NS_OK);
  EXPECT_EQ((std::vector<std::string>{"two stop 00000000"}), gLog);
  gLog.clear();
  mService->NotifyCompletion(a, x, NS_OK);
  EXPECT_EQ((std::vector<std::string>{"one stop 00000000", "three start", "X copies B [3]"}), gLog);
  mService->NotifyCompletion(b, x, NS_OK);
  EXPECT_EQ(1, l3->mStops);
}

TEST_F(CopyServiceTest, MessagesOfTwoFoldersAreCopiedOneSourceAfterTheOtherInOneUndoBatch) {
  nsRefPtr<TxnManager> txn = new TxnManager();
  nsRefPtr<Window> window = new Window();
  window->mTxn = txn;
  nsRefPtr<Listener> l = new Listener("l");
  // The headers decide the source, not the folder argument: A is passed, yet B is asked for too.
  // Walking back from key 4 collects 4 and 2 for B, then 3 and 1 for A, giving the pieces [4,2]
  // and [3,1].
  ASSERT_EQ(NS_OK, mService->CopyMessages(a, Messages({H(a, 1), H(b, 2), H(a, 3), H(b, 4)}), x, PR_TRUE, l, window,
                                          PR_TRUE));
  // Split from the end of the list: B's messages first, each source in the
  // order met going backwards.
  EXPECT_EQ((std::vector<std::string>{"begin batch", "l start", "X copies B [4,2] move undo"}), gLog);
  gLog.clear();
  // The destination reports the piece by the folder it was given.
  mService->NotifyCompletion(b, x, NS_OK);
  EXPECT_EQ((std::vector<std::string>{"l start", "X copies A [3,1] move undo"}), gLog);
  gLog.clear();
  // With the last piece done the batch is closed before the listener hears its stop. The listener
  // gets a start for each piece, two here, but a single stop for the request.
  mService->NotifyCompletion(a, x, NS_OK);
  EXPECT_EQ((std::vector<std::string>{"end batch", "l stop 00000000"}), gLog);
  // Each of the two pieces posted a transaction. Falling inside one batch they count as one item;
  // without the batch there would be two.
  EXPECT_EQ(1, txn->mUndoItems);
  EXPECT_EQ(0, txn->mDepth);
  EXPECT_EQ(1, l->mStops);
}

TEST_F(CopyServiceTest, TheNextSourceWaitsForThePieceBeforeItWhateverElseIsQueued) {
  nsRefPtr<Listener> l = new Listener("l");
  // Split from the end, this becomes B [2] first and A [1] second, both for X.
  mService->CopyMessages(a, Messages({H(a, 1), H(b, 2)}), x, PR_FALSE, l, nullptr, PR_FALSE);
  // Another destination's copy walks the queue while B's piece is out.
  mService->CopyMessages(a, Messages({H(a, 3)}), y, PR_FALSE, nullptr, nullptr, PR_FALSE);
  EXPECT_EQ((std::vector<std::string>{"l start", "X copies B [2]", "Y copies A [3]"}), gLog);
  gLog.clear();
  // A is also the source of the piece still waiting for X. The empty log shows that ending A's
  // copy into Y neither starts that piece nor counts as its completion.
  mService->NotifyCompletion(a, y, NS_OK);
  EXPECT_TRUE(gLog.empty());
  mService->NotifyCompletion(b, x, NS_OK);
  EXPECT_EQ((std::vector<std::string>{"l start", "X copies A [1]"}), gLog);
  mService->NotifyCompletion(a, x, NS_OK);
  EXPECT_EQ(1, l->mStops);
}

TEST_F(CopyServiceTest, OneSourceOrNoUndoOpensNoBatch) {
  nsRefPtr<TxnManager> txn = new TxnManager();
  nsRefPtr<Window> window = new Window();
  window->mTxn = txn;
  // Undo is wanted here, but both messages come from A, so a single transaction already makes a
  // single undo item.
  mService->CopyMessages(a, Messages({H(a, 1), H(a, 2)}), x, PR_FALSE, nullptr, window, PR_TRUE);
  mService->NotifyCompletion(a, x, NS_OK);
  // Now there are two sources but undo is off, so there is nothing to group.
  mService->CopyMessages(a, Messages({H(a, 1), H(b, 2)}), y, PR_FALSE, nullptr, window, PR_FALSE);
  mService->NotifyCompletion(b, y, NS_OK);
  mService->NotifyCompletion(a, y, NS_OK);
  for (const std::string& line : gLog) EXPECT_EQ(std::string::npos, line.find("batch")) << line;
}

TEST_F(CopyServiceTest, MessagesAlreadyInTheDestinationAreNotCopied) {
  nsRefPtr<Listener> l = new Listener("l");
  // The header that already lives in X is dropped while the rest go ahead. No piece is made for
  // it, so one completion ends the whole request.
  ASSERT_EQ(NS_OK, mService->CopyMessages(a, Messages({H(a, 1), H(x, 2)}), x, PR_FALSE, l, nullptr, PR_FALSE));
  EXPECT_EQ((std::vector<std::string>{"l start", "X copies A [1]"}), gLog);
  gLog.clear();
  mService->NotifyCompletion(a, x, NS_OK);
  EXPECT_EQ((std::vector<std::string>{"l stop 00000000"}), gLog);
}

TEST_F(CopyServiceTest, ACopyOfOnlyTheDestinationsOwnMessagesEndsAtOnceAndHoldsNothing) {
  nsRefPtr<Listener> l = new Listener("l"), next = new Listener("next");
  // Nothing is left to copy after the split, so start and a successful stop both arrive inside
  // this call and X is never asked for anything. The next request proves that X was not left
  // marked as busy.
  ASSERT_EQ(NS_OK, mService->CopyMessages(x, Messages({H(x, 1), H(x, 2)}), x, PR_TRUE, l, nullptr, PR_FALSE));
  ASSERT_EQ(NS_OK, mService->CopyMessages(a, Messages({H(a, 3)}), x, PR_FALSE, next, nullptr, PR_FALSE));
  EXPECT_EQ((std::vector<std::string>{"l start", "l stop 00000000", "next start", "X copies A [3]"}), gLog);
  mService->NotifyCompletion(a, x, NS_OK);
  EXPECT_EQ(1, l->mStops);
  EXPECT_EQ(1, next->mStops);
}

TEST_F(CopyServiceTest, AFailureReportedFinishesTheRequestThoughSourcesRemain) {
  nsRefPtr<TxnManager> txn = new TxnManager();
  nsRefPtr<Window> window = new Window();
  window->mTxn = txn;
  nsRefPtr<Listener> l = new Listener("l");
  mService->CopyMessages(a, Messages({H(a, 1), H(b, 2)}), x, PR_TRUE, l, window, PR_TRUE);
  gLog.clear();
  // B's piece fails while A's is still waiting. The log holds no "X copies A", so the remaining
  // piece is dropped, and the batch is still closed, which keeps mDepth balanced.
  mService->NotifyCompletion(b, x, NS_ERROR_FAILURE);
  EXPECT_EQ((std::vector<std::string>{"end batch", "l stop 80004005"}), gLog);
  EXPECT_EQ(0, txn->mDepth);
  // X is free again.
  gLog.clear();
  mService->CopyMessages(a, Messages({H(a, 5)}), x, PR_FALSE, nullptr, nullptr, PR_FALSE);
  EXPECT_EQ((std::vector<std::string>{"X copies A [5]"}), gLog);
  mService->NotifyCompletion(a, x, NS_OK);
}

TEST_F(CopyServiceTest, CopyFoldersCopiesTheFirstFolderAndAnnouncesIt) {
  nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
  ASSERT_TRUE(notifier);
  nsRefPtr<FolderEvents> events = new FolderEvents();
  // The flag limits the calls to finished folder moves and copies, the one event this listener
  // logs.
  notifier->AddListener(events, nsIMsgFolderListenerFlags::folderMoveCopyCompleted);
  nsRefPtr<Folder> f1 = new Folder("F1"), f2 = new Folder("F2"), f3 = new Folder("F3");
  nsCOMPtr<nsISupportsArray> folders;
  NS_NewISupportsArray(getter_AddRefs(folders));
  for (Folder* f : {f1.get(), f2.get(), f3.get()}) folders->AppendElement(static_cast<nsIMsgFolder*>(f));
  nsRefPtr<Listener> l = new Listener("l");
  // Three folders are passed, but the log shows a request for F1 alone.
  ASSERT_EQ(NS_OK, mService->CopyFolders(folders, x, PR_TRUE, l, nullptr));
  EXPECT_EQ((std::vector<std::string>{"l start", "X copies folder F1 move"}), gLog);
  gLog.clear();
  // Only the new folder under X with the copied folder's name ends it.
  nsRefPtr<Folder> wrongName = new Folder("F2", x), wrongParent = new Folder("F1", y), server = new Folder("F1", x, true);
  // Three near misses, each wrong in one respect: F2 under X has the wrong name, F1 under Y the
  // wrong parent, and the last F1 under X is a server. None of them may end the copy.
  for (Folder* f : {wrongName.get(), wrongParent.get(), server.get()}) mService->NotifyCompletion(f1, f, NS_OK);
  EXPECT_TRUE(gLog.empty());
  nsRefPtr<Folder> copy = new Folder("F1", x);
  // For a folder copy the destination reported is the newly made child, not X itself; the service
  // gets to X through the child's parent.
  mService->NotifyCompletion(f1, copy, NS_OK);
  EXPECT_EQ((std::vector<std::string>{"folder moved F1 to X", "l stop 00000000"}), gLog);
  // The notifier is a shared service that outlives this test, so the listener must be taken off or
  // later tests would find its lines in their logs.
  notifier->RemoveListener(events);
}

TEST_F(CopyServiceTest, AFolderCopyTheDestinationRefusesEndsWithItsStatus) {
  nsRefPtr<Folder> f1 = new Folder("F1");
  nsCOMPtr<nsISupportsArray> folders;
  NS_NewISupportsArray(getter_AddRefs(folders));
  folders->AppendElement(static_cast<nsIMsgFolder*>(f1.get()));
  nsRefPtr<Listener> l = new Listener("l");
  y->mReply = Reply::Refuse;
  // The folder's status comes back twice: as the return value to the caller and as the stop status
  // to the listener.
  EXPECT_EQ(NS_ERROR_FAILURE, mService->CopyFolders(folders, y, PR_FALSE, l, nullptr));
  EXPECT_EQ((std::vector<std::string>{"l start", "Y copies folder F1", "l stop 80004005"}), gLog);
}

TEST_F(CopyServiceTest, AFileCopyReplacingAMessageIsHandedToTheDestination) {
  nsCOMPtr<nsILocalFile> file = LocalFile(ScratchDir("copyfile") + "/draft.eml");
  nsRefPtr<Listener> l = new Listener("l"), next = new Listener("next");
  ASSERT_EQ(NS_OK, mService->CopyFileMessage(file, x, H(x, 77), PR_TRUE, 0x1, l, nullptr));
  // Same file and same destination as the first request, so this also checks that one successful
  // report ends one request and not both.
  ASSERT_EQ(NS_OK, mService->CopyFileMessage(file, x, nullptr, PR_FALSE, 0, next, nullptr));
  EXPECT_EQ((std::vector<std::string>{"l start", "X copies file replacing 77 draft flags 1"}), gLog);
  gLog.clear();
  mService->NotifyCompletion(file, x, NS_OK);
  EXPECT_EQ((std::vector<std::string>{"l stop 00000000", "next start", "X copies file replacing none flags 0"}), gLog);
  mService->NotifyCompletion(file, x, NS_OK);
  EXPECT_EQ(1, next->mStops);
}

TEST_F(CopyServiceTest, AQueuedFileCopyCanBeEndedBeforeItStarts) {
  nsCOMPtr<nsILocalFile> first = LocalFile(ScratchDir("copyfile") + "/one.eml");
  nsCOMPtr<nsILocalFile> second = LocalFile(ScratchDir("copyfile") + "/two.eml");
  nsRefPtr<Listener> l1 = new Listener("one"), l2 = new Listener("two");
  mService->CopyFileMessage(first, x, nullptr, PR_FALSE, 0, l1, nullptr);
  mService->CopyFileMessage(second, x, nullptr, PR_FALSE, 0, l2, nullptr);
  gLog.clear();
  // A sender giving up ends its waiting copy with its status.
  mService->NotifyCompletion(second, x, NS_ERROR_ABORT);
  EXPECT_EQ((std::vector<std::string>{"two stop 80004004"}), gLog);
  gLog.clear();
  // Nothing follows the stop, which shows that the ended request has left the queue and is not
  // started now that X is free.
  mService->NotifyCompletion(first, x, NS_OK);
  EXPECT_EQ((std::vector<std::string>{"one stop 00000000"}), gLog);
}

TEST_F(CopyServiceTest, AnEmptyMessageArrayIsRefusedAndHoldsNothing) {
  nsRefPtr<Listener> l = new Listener("l");
  // Refused before anything is queued, so the listener hears neither start nor stop and learns of
  // it only through the caller's return value.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, mService->CopyMessages(a, Messages({}), x, PR_FALSE, l, nullptr, PR_FALSE));
  EXPECT_TRUE(gLog.empty());
  // A copy needs no listener. Reaching X at once proves that the refused request left nothing
  // behind in the queue.
  mService->CopyMessages(a, Messages({H(a, 1)}), x, PR_FALSE, nullptr, nullptr, PR_FALSE);
  EXPECT_EQ((std::vector<std::string>{"X copies A [1]"}), gLog);
  mService->NotifyCompletion(a, x, NS_OK);
}

TEST_F(CopyServiceTest, MissingArgumentsAreRefusedBeforeQueuing) {
  nsRefPtr<Listener> l = new Listener("l");
  nsCOMPtr<nsIMutableArray> msgs = Messages({H(a, 1)});
  nsCOMPtr<nsILocalFile> file = LocalFile(ScratchDir("copyfile") + "/x.eml");
  nsCOMPtr<nsISupportsArray> folders;
  NS_NewISupportsArray(getter_AddRefs(folders));
  // The service calls run while this array is being initialised; the loop below only compares the
  // collected results, and the label names the case that differs.
  struct Case {
    const char* what;
    nsresult rv;
  } cases[] = {
      {"no source", mService->CopyMessages(nullptr, msgs, x, PR_FALSE, l, nullptr, PR_FALSE)},
      {"no messages", mService->CopyMessages(a, nullptr, x, PR_FALSE, l, nullptr, PR_FALSE)},
      {"no destination", mService->CopyMessages(a, msgs, nullptr, PR_FALSE, l, nullptr, PR_FALSE)},
      {"no folders", mService->CopyFolders(nullptr, x, PR_FALSE, l, nullptr)},
      {"no folder destination", mService->CopyFolders(folders, nullptr, PR_FALSE, l, nullptr)},
      {"no file", mService->CopyFileMessage(nullptr, x, nullptr, PR_FALSE, 0, l, nullptr)},
      {"no file destination", mService->CopyFileMessage(file, nullptr, nullptr, PR_FALSE, 0, l, nullptr)},
  };
  for (const Case& c : cases) EXPECT_EQ(NS_ERROR_NULL_POINTER, c.rv) << c.what;
  // The refusals are silent for the listener too, and no folder was asked to copy.
  EXPECT_TRUE(gLog.empty());
}

TEST_F(CopyServiceTest, AFailingSplitDiscardsTheRequest) {
  nsRefPtr<Listener> l = new Listener("l");
  // Put last in the array, this header is met first by a split that works backwards, before any
  // piece has been sent to X.
  nsCOMPtr<nsIMsgDBHdr> bad = new Hdr(a, 9, true);
  // The header's own error is returned unchanged. Unlike a refusal by the destination, a failed
  // split sends the listener no stop, as no start was sent either.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, mService->CopyMessages(a, Messages({H(a, 1), bad}), x, PR_FALSE, l, nullptr,
                                                        PR_FALSE));
  EXPECT_TRUE(gLog.empty());
  mService->CopyMessages(a, Messages({H(a, 1)}), x, PR_FALSE, nullptr, nullptr, PR_FALSE);
  EXPECT_EQ((std::vector<std::string>{"X copies A [1]"}), gLog);
  mService->NotifyCompletion(a, x, NS_OK);
}

// Each way a destination can answer; the listener hears exactly one end,
// and the next copy into the folder starts.
TEST_F(CopyServiceTest, EveryWayOfAnsweringEndsTheCopyOnce) {
  // The value queued is what CopyMessages itself must return, and stop is the log line the
  // listener must produce, so each row ties the caller's view to the listener's.
  struct Case {
    Reply reply;
    nsresult queued;
    const char* stop;
  } cases[] = {
      {Reply::AtOnce, NS_OK, "l stop 00000000"},
      {Reply::Refuse, NS_ERROR_FAILURE, "l stop 80004005"},
      {Reply::RefuseAndReport, NS_ERROR_FAILURE, "l stop 80004005"},
  };
  for (const Case& c : cases) {
    gLog.clear();
    nsRefPtr<Listener> l = new Listener("l"), next = new Listener("next");
    x->mReply = c.reply;
    EXPECT_EQ(c.queued, mService->CopyMessages(a, Messages({H(a, 1)}), x, PR_FALSE, l, nullptr, PR_FALSE));
    // Only the first copy uses the reply under test. The second is left pending so that it can be
    // seen to start and is then ended by hand.
    x->mReply = Reply::Later;
    mService->CopyMessages(a, Messages({H(a, 2)}), x, PR_FALSE, next, nullptr, PR_FALSE);
    EXPECT_EQ((std::vector<std::string>{"l start", "X copies A [1]", c.stop, "next start", "X copies A [2]"}), gLog)
        << int(c.reply);
    EXPECT_EQ(1, l->mStops);
    // Also frees X for the next round of the loop, which uses the same folder and the same
    // service.
    mService->NotifyCompletion(a, x, NS_OK);
    EXPECT_EQ(1, next->mStops);
  }
}

TEST_F(CopyServiceTest, ADestinationThatNeverReportsHoldsOnlyItselfUntilTheServiceGoes) {
  // A separate instance instead of the shared service, because the test has to destroy it. The
  // folders stay on Reply::Later, so nothing is reported to the shared one by mistake.
  nsCOMPtr<nsIMsgCopyService> own = do_CreateInstance(NS_MSGCOPYSERVICE_CONTRACTID);
  ASSERT_TRUE(own);
  nsRefPtr<Listener> stuck = new Listener("stuck"), waiting = new Listener("waiting"), other = new Listener("other"),
                     later = new Listener("later");
  own->CopyMessages(a, Messages({H(a, 1)}), x, PR_FALSE, stuck, nullptr, PR_FALSE);
  own->CopyMessages(a, Messages({H(a, 2)}), x, PR_FALSE, waiting, nullptr, PR_FALSE);
  own->CopyMessages(a, Messages({H(a, 3)}), y, PR_FALSE, other, nullptr, PR_FALSE);
  // Y finishes one copy and takes another while X stays stuck, so a silent destination blocks only
  // the requests queued behind it.
  own->NotifyCompletion(a, y, NS_OK);
  own->CopyMessages(b, Messages({H(b, 4)}), y, PR_FALSE, later, nullptr, PR_FALSE);
  EXPECT_EQ((std::vector<std::string>{"stuck start", "X copies A [1]", "other start", "Y copies A [3]",
                                      "other stop 00000000", "later start", "Y copies B [4]"}),
            gLog);
  gLog.clear();
  // Drops the last reference, so the service is destroyed here with three requests left: one
  // running in X, one waiting behind it and one running in Y.
  own = nullptr;
  // Finished from the last queued to the first, each with a failure.
  EXPECT_EQ((std::vector<std::string>{"later stop 80004005", "waiting stop 80004005", "stuck stop 80004005"}), gLog);
  // The listener "other" had its stop before the destruction, so a count of 1 shows that finished
  // requests are not ended again.
  for (Listener* l : {stuck.get(), waiting.get(), other.get(), later.get()}) EXPECT_EQ(1, l->mStops);
}

TEST_F(CopyServiceTest, AFailureEndsEveryMatchingRequestAndTheNextStarts) {
  nsRefPtr<Listener> l1 = new Listener("one"), l2 = new Listener("two"), l3 = new Listener("three");
  mService->CopyMessages(a, Messages({H(a, 1)}), x, PR_FALSE, l1, nullptr, PR_FALSE);
  mService->CopyMessages(a, Messages({H(a, 2)}), x, PR_FALSE, l2, nullptr, PR_FALSE);
  // Shares the destination but not the source with the other two, so the failure report for A must
  // pass it by.
  mService->CopyMessages(b, Messages({H(b, 3)}), x, PR_FALSE, l3, nullptr, PR_FALSE);
  gLog.clear();
  // A failure ends every queued request from A into X, including the second one, which never
  // started; a success would have ended just the first. X is then free and B's copy begins within
  // the same call.
  mService->NotifyCompletion(a, x, NS_ERROR_FAILURE);
  EXPECT_EQ((std::vector<std::string>{"one stop 80004005", "two stop 80004005", "three start", "X copies B [3]"}),
            gLog);
  mService->NotifyCompletion(b, x, NS_OK);
  EXPECT_EQ(1, l3->mStops);
}

}  // namespace

namespace {

TEST(MailServicesRegistered, BiffPurgeCopyAndStreamListenerComeByContract) {
  // This test has no fixture, so it registers the module itself and can run alone.
  ASSERT_EQ(NS_OK, NS_RegisterMailModule());
  nsCOMPtr<nsISupports> biff = do_CreateInstance(NS_MSGBIFFMANAGER_CONTRACTID);
  // One object is asked for both interfaces, which shows that the biff manager also listens to
  // incoming servers.
  nsCOMPtr<nsIMsgBiffManager> biffManager = do_QueryInterface(biff);
  ASSERT_TRUE(biffManager);
  nsCOMPtr<nsIIncomingServerListener> serverListener = do_QueryInterface(biff);
  EXPECT_TRUE(serverListener);
  // Called while the test still holds references, so shutting down must succeed on a manager that
  // has been given no servers by this test.
  EXPECT_EQ(NS_OK, biffManager->Shutdown());
  nsCOMPtr<nsIMsgPurgeService> purge = do_CreateInstance(NS_MSGPURGESERVICE_CONTRACTID);
  EXPECT_TRUE(purge);
  nsCOMPtr<nsIMsgCopyService> copy = do_CreateInstance(NS_MSGCOPYSERVICE_CONTRACTID);
  EXPECT_TRUE(copy);
  nsCOMPtr<nsICopyMessageStreamListener> stream = do_CreateInstance(NS_COPYMESSAGESTREAMLISTENER_CONTRACTID);
  EXPECT_TRUE(stream);
  // The copy listener must also serve as an ordinary stream listener, so the second interface is
  // asked of the same object instead of creating another.
  nsCOMPtr<nsIStreamListener> asStream = do_QueryInterface(stream);
  EXPECT_TRUE(asStream);
}

}  // namespace
