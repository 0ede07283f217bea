/*
 * Runs transactions and keeps them on two stacks so that they can be undone and redone. New work
 * goes on the undo stack and empties the redo stack; undo and redo move the top item across once
 * all its transactions have succeeded. Between BeginBatch and the outermost EndBatch, transactions
 * collect in a pending item that becomes one step. While a transaction runs, the busy flag makes
 * the calls that change this state fail.
 */
#include "nsTransactionManager.h"

NS_IMPL_ISUPPORTS(nsTransactionManager, nsITransactionManager)

namespace {
// Marks the manager busy while a transaction runs.
class BusyGuard {
 public:
  explicit BusyGuard(bool& aBusy) : mBusy(aBusy) { mBusy = true; }
  // Clears the flag instead of restoring it, so guards must not nest; each method that makes one
  // first refuses when mBusy is set.
  ~BusyGuard() { mBusy = false; }

 private:
  bool& mBusy;
};
}  // namespace

void nsTransactionManager::Push(std::deque<Item>& aStack, Item&& aItem) {
  if (mMax == 0) return;
  aStack.push_back(std::move(aItem));
  Trim();
}

// Oldest undo items go first, then the far end of the redo stack.
void nsTransactionManager::Trim() {
  if (mMax < 0) return;
  // The limit covers both stacks together: with a limit of 3, two undo and two redo items lose the
  // oldest undo item.
  while (mUndo.size() + mRedo.size() > size_t(mMax)) {
    if (!mUndo.empty()) mUndo.pop_front();
    else mRedo.pop_front();
  }
}

nsresult nsTransactionManager::UndoItem(Item& aItem) {
  for (size_t i = aItem.size(); i-- > 0;) {
    nsresult rv = aItem[i]->UndoTransaction();
    if (NS_FAILED(rv)) {
      // If the middle one of three fails (i = 1), only the last (j = 2) was undone, so only that
      // one is redone.
      for (size_t j = i + 1; j < aItem.size(); ++j) aItem[j]->RedoTransaction();
      return rv;
    }
  }
  return NS_OK;
}

nsresult nsTransactionManager::RedoItem(Item& aItem) {
  for (size_t i = 0; i < aItem.size(); ++i) {
    nsresult rv = aItem[i]->RedoTransaction();
    if (NS_FAILED(rv)) {
      for (size_t j = i; j-- > 0;) aItem[j]->UndoTransaction();
      return rv;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsTransactionManager::DoTransaction(nsITransaction* aTransaction) {
  NS_ENSURE_ARG_POINTER(aTransaction);
  if (mBusy) return NS_ERROR_FAILURE;
  nsCOMPtr<nsITransaction> txn = aTransaction;
  {
    BusyGuard busy(mBusy);
    nsresult rv = txn->DoTransaction();
    if (NS_FAILED(rv)) return rv;
    PRBool transient = PR_FALSE;
    txn->GetIsTransient(&transient);
    // A transient transaction has run but is not recorded, and the redo stack stays as it was.
    if (transient) return NS_OK;
    // Offer it to the transaction it would follow.
    nsITransaction* top = nullptr;
    // Inside a batch only the batch's own last transaction may absorb the new one. Outside, a
    // finished batch of several is never merged into.
    if (mBatchDepth > 0) top = mBatch.empty() ? nullptr : mBatch.back().get();
    else if (!mUndo.empty() && mUndo.back().size() == 1) top = mUndo.back().front();
    PRBool merged = PR_FALSE;
    if (top && NS_SUCCEEDED(top->Merge(txn, &merged)) && merged) {
      // In a batch the redo stack is left for EndBatch to clear.
      if (mBatchDepth == 0) mRedo.clear();
      return NS_OK;
    }
  }
  if (mBatchDepth > 0) {
    mBatch.push_back(txn);
    return NS_OK;
  }
  mRedo.clear();
  Push(mUndo, Item{txn});
  return NS_OK;
}

NS_IMETHODIMP nsTransactionManager::UndoTransaction() {
  if (mBusy || mBatchDepth > 0) return NS_ERROR_FAILURE;
  if (mUndo.empty()) return NS_OK;
  // A copy, so that the item is still on the undo stack if UndoItem fails.
  Item item = mUndo.back();
  nsresult rv;
  {
    BusyGuard busy(mBusy);
    rv = UndoItem(item);
  }
  if (NS_FAILED(rv)) return rv;
  mUndo.pop_back();
  Push(mRedo, std::move(item));
  return NS_OK;
}

NS_IMETHODIMP nsTransactionManager::RedoTransaction() {
  if (mBusy || mBatchDepth > 0) return NS_ERROR_FAILURE;
  if (mRedo.empty()) return NS_OK;
  Item item = mRedo.back();
  nsresult rv;
  {
    BusyGuard busy(mBusy);
    rv = RedoItem(item);
  }
  if (NS_FAILED(rv)) return rv;
  mRedo.pop_back();
  Push(mUndo, std::move(item));
  return NS_OK;
}

NS_IMETHODIMP nsTransactionManager::Clear() {
  if (mBusy) return NS_ERROR_FAILURE;
  mUndo.clear();
  mRedo.clear();
  return NS_OK;
}

NS_IMETHODIMP nsTransactionManager::BeginBatch() {
  if (mBusy) return NS_ERROR_FAILURE;
  ++mBatchDepth;
  return NS_OK;
}

NS_IMETHODIMP nsTransactionManager::EndBatch() {
  if (mBusy || mBatchDepth == 0) return NS_ERROR_FAILURE;
  if (--mBatchDepth > 0) return NS_OK;
  Item batch;
  batch.swap(mBatch);
  // An empty batch adds no step and keeps the redo stack.
  if (batch.empty()) return NS_OK;
  mRedo.clear();
  Push(mUndo, std::move(batch));
  return NS_OK;
}

NS_IMETHODIMP nsTransactionManager::GetNumberOfUndoItems(int32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = int32_t(mUndo.size());
  return NS_OK;
}

NS_IMETHODIMP nsTransactionManager::GetNumberOfRedoItems(int32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = int32_t(mRedo.size());
  return NS_OK;
}

NS_IMETHODIMP nsTransactionManager::GetMaxTransactionCount(int32_t* aMax) {
  NS_ENSURE_ARG_POINTER(aMax);
  *aMax = mMax;
  return NS_OK;
}

NS_IMETHODIMP nsTransactionManager::SetMaxTransactionCount(int32_t aMax) {
  if (mBusy) return NS_ERROR_FAILURE;
  mMax = aMax < 0 ? -1 : aMax;
  Trim();
  return NS_OK;
}

NS_IMETHODIMP nsTransactionManager::PeekUndoStack(nsITransaction** aTransaction) {
  NS_ENSURE_ARG_POINTER(aTransaction);
  *aTransaction = nullptr;
  // For a batch this is its last transaction, the first one an undo would reach.
  if (!mUndo.empty()) NS_ADDREF(*aTransaction = mUndo.back().back());
  return NS_OK;
}

NS_IMETHODIMP nsTransactionManager::PeekRedoStack(nsITransaction** aTransaction) {
  NS_ENSURE_ARG_POINTER(aTransaction);
  *aTransaction = nullptr;
  if (!mRedo.empty()) NS_ADDREF(*aTransaction = mRedo.back().back());
  return NS_OK;
}
