/*
 * Drives a transaction manager with transactions that write each call into one shared string.
 * Comparing that string shows the exact order of do, undo, redo and merge, while the stack counts
 * show which steps were kept. Every test gets a new manager and an empty log from the fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsITransactionManager.h"

namespace {

// Writes "do X", "undo X", "redo X" into a shared log.
class LoggingTxn final : public nsITransaction {
 public:
  NS_DECL_ISUPPORTS
  LoggingTxn(std::string* aLog, const char* aName) : mLog(aLog), mName(aName) {}
  NS_IMETHOD DoTransaction() override { return Note("do"); }
  // A failing undo writes nothing, so the log lists only the undos that took effect.
  NS_IMETHOD UndoTransaction() override { return mFailUndo ? NS_ERROR_FAILURE : Note("undo"); }
  NS_IMETHOD RedoTransaction() override { return Note("redo"); }
  NS_IMETHOD GetIsTransient(PRBool* aIsTransient) override {
    *aIsTransient = mTransient;
    return NS_OK;
  }
  NS_IMETHOD Merge(nsITransaction* aOther, PRBool* aDidMerge) override {
    *aDidMerge = mMerges;
    // Logs no name; which transaction was asked to merge follows from the one whose mMerges is
    // set.
    if (mMerges) *mLog += "merge ";
    return NS_OK;
  }
  bool mTransient = false;
  bool mMerges = false;
  bool mFailUndo = false;

 private:
  ~LoggingTxn() override = default;
  nsresult Note(const char* aWhat) {
    *mLog += std::string(aWhat) + " " + mName + " ";
    return NS_OK;
  }
  // Borrowed from the fixture, which must outlive every call made on the transaction.
  std::string* mLog;
  std::string mName;
};
NS_IMPL_ISUPPORTS(LoggingTxn, nsITransaction)

class TxnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mgr = do_CreateInstance(NS_TRANSACTIONMANAGER_CONTRACTID);
    ASSERT_TRUE(mgr);
  }
  nsCOMPtr<LoggingTxn> T(const char* aName) { return new LoggingTxn(&log, aName); }
  int32_t Undos() {
    // A count is never -1, so a getter that writes nothing shows up in the comparison.
    int32_t n = -1;
    mgr->GetNumberOfUndoItems(&n);
    return n;
  }
  int32_t Redos() {
    int32_t n = -1;
    mgr->GetNumberOfRedoItems(&n);
    return n;
  }
  nsCOMPtr<nsITransactionManager> mgr;
  std::string log;
};

}  // namespace

TEST_F(TxnTest, UndoRedoOrder) {
  int32_t max = 0;
  mgr->GetMaxTransactionCount(&max);
  // -1 means no limit, which is the default.
  EXPECT_EQ(-1, max);
  nsCOMPtr<LoggingTxn> a = T("a"), b = T("b");
  mgr->DoTransaction(a);
  mgr->DoTransaction(b);
  nsCOMPtr<nsITransaction> top;
  mgr->PeekUndoStack(getter_AddRefs(top));
  EXPECT_EQ(static_cast<nsITransaction*>(b.get()), top.get());
  mgr->UndoTransaction();
  mgr->UndoTransaction();
  EXPECT_EQ(NS_OK, mgr->UndoTransaction());  // nothing left: no harm
  EXPECT_EQ(0, Undos());
  EXPECT_EQ(2, Redos());
  mgr->PeekRedoStack(getter_AddRefs(top));
  // b was undone first and a last, so a is on top and redo repeats the steps in their original
  // order.
  EXPECT_EQ(static_cast<nsITransaction*>(a.get()), top.get());
  mgr->RedoTransaction();
  EXPECT_EQ("do a do b undo b undo a redo a ", log);
  // Something new forgets what could be redone.
  mgr->DoTransaction(T("c"));
  EXPECT_EQ(0, Redos());
  // The redone a plus the new c make two; b was waiting to be redone and is forgotten.
  EXPECT_EQ(2, Undos());
  mgr->Clear();
  EXPECT_EQ(0, Undos());
  mgr->PeekUndoStack(getter_AddRefs(top));
  EXPECT_FALSE(top);
}

TEST_F(TxnTest, BatchesAreOneStep) {
  mgr->DoTransaction(T("a"));
  mgr->BeginBatch();
  mgr->DoTransaction(T("b"));
  mgr->BeginBatch();  // nested: still the same step
  mgr->DoTransaction(T("c"));
  mgr->EndBatch();
  // Closing the inner batch leaves the outer one open, and undo is refused until that is closed
  // too.
  EXPECT_EQ(NS_ERROR_FAILURE, mgr->UndoTransaction());
  nsCOMPtr<LoggingTxn> d = T("d");
  mgr->DoTransaction(d);
  mgr->EndBatch();
  EXPECT_EQ(NS_ERROR_FAILURE, mgr->EndBatch());
  // One step for a and one for the batch of b, c and d.
  EXPECT_EQ(2, Undos());
  nsCOMPtr<nsITransaction> top;
  mgr->PeekUndoStack(getter_AddRefs(top));
  // Peeking at a batch gives its last transaction.
  EXPECT_EQ(static_cast<nsITransaction*>(d.get()), top.get());
  log.clear();
  mgr->UndoTransaction();
  // Within a batch, undo runs backwards and redo forwards, so each transaction meets the state it
  // left behind.
  EXPECT_EQ("undo d undo c undo b ", log);
  log.clear();
  mgr->RedoTransaction();
  EXPECT_EQ("redo b redo c redo d ", log);
  // An empty batch leaves no step.
  mgr->BeginBatch();
  mgr->EndBatch();
  EXPECT_EQ(2, Undos());
}

TEST_F(TxnTest, TransientAndMerged) {
  nsCOMPtr<LoggingTxn> transient = T("t");
  transient->mTransient = true;
  mgr->DoTransaction(transient);
  // A transient transaction is carried out but leaves no step to undo.
  EXPECT_EQ(0, Undos());
  nsCOMPtr<LoggingTxn> typing = T("typing");
  typing->mMerges = true;
  mgr->DoTransaction(typing);
  // The new transaction is done first, and then the one on top of the stack is asked to merge it.
  // It accepts, so both remain a single step.
  mgr->DoTransaction(T("more"));
  EXPECT_EQ(1, Undos());
  EXPECT_EQ("do t do typing do more merge ", log);
}

TEST_F(TxnTest, LimitDropsTheOldest) {
  mgr->SetMaxTransactionCount(2);
  mgr->DoTransaction(T("a"));
  mgr->DoTransaction(T("b"));
  mgr->DoTransaction(T("c"));
  EXPECT_EQ(2, Undos());
  log.clear();
  mgr->UndoTransaction();
  mgr->UndoTransaction();
  // The limit of 2 already dropped a, so this third undo finds nothing and adds nothing to the
  // log.
  mgr->UndoTransaction();
  EXPECT_EQ("undo c undo b ", log);
  mgr->SetMaxTransactionCount(1);
  // The limit applies to the redo stack as well: lowering it to 1 cuts the two waiting steps to
  // one, and 0 clears them.
  EXPECT_EQ(1, Redos());
  mgr->SetMaxTransactionCount(0);
  EXPECT_EQ(0, Redos());
  mgr->DoTransaction(T("d"));  // still done, never kept
  EXPECT_EQ(0, Undos());
  mgr->SetMaxTransactionCount(-5);
  int32_t max = 0;
  mgr->GetMaxTransactionCount(&max);
  // Any negative limit is stored as -1, here from -5.
  EXPECT_EQ(-1, max);
}

TEST_F(TxnTest, FailedUndoLeavesTheStepWhole) {
  nsCOMPtr<LoggingTxn> stuck = T("stuck");
  mgr->DoTransaction(stuck);
  stuck->mFailUndo = true;
  // The step stays on the undo stack and does not move to redo, so it can be tried again.
  EXPECT_EQ(NS_ERROR_FAILURE, mgr->UndoTransaction());
  EXPECT_EQ(1, Undos());
  EXPECT_EQ(0, Redos());

  nsCOMPtr<LoggingTxn> first = T("first");
  mgr->BeginBatch();
  mgr->DoTransaction(first);
  mgr->DoTransaction(T("second"));
  mgr->EndBatch();
  first->mFailUndo = true;
  log.clear();
  // The batch is undone from its end: second succeeds, then first fails. The manager redoes second
  // to restore the batch, and the step remains undoable next to "stuck", which makes two.
  EXPECT_EQ(NS_ERROR_FAILURE, mgr->UndoTransaction());
  EXPECT_EQ("undo second redo second ", log);
  EXPECT_EQ(2, Undos());
}
