// "@zoduvid.ezu/transactionmanager;1" (see nsITransactionManager.h). A
// batch that fails half-way through an undo or redo puts back the
// transactions already handled, so an item is always wholly done or
// wholly undone. A transaction may not call back into its manager while
// it runs (NS_ERROR_FAILURE). Main thread only.
#pragma once
#include <deque>
#include <vector>
#include "nsITransactionManager.h"
#include "nsCOMPtr.h"

class nsTransactionManager final : public nsITransactionManager {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD DoTransaction(nsITransaction* aTransaction) override;
  NS_IMETHOD UndoTransaction() override;
  NS_IMETHOD RedoTransaction() override;
  NS_IMETHOD Clear() override;
  NS_IMETHOD BeginBatch() override;
  NS_IMETHOD EndBatch() override;
  NS_IMETHOD GetNumberOfUndoItems(int32_t* aCount) override;
  NS_IMETHOD GetNumberOfRedoItems(int32_t* aCount) override;
  NS_IMETHOD GetMaxTransactionCount(int32_t* aMax) override;
  NS_IMETHOD SetMaxTransactionCount(int32_t aMax) override;
  NS_IMETHOD PeekUndoStack(nsITransaction** aTransaction) override;
  NS_IMETHOD PeekRedoStack(nsITransaction** aTransaction) override;

 private:
  ~nsTransactionManager() override = default;
  // One undo step: one transaction, or the transactions of a batch in
  // the order they were done.
  typedef std::vector<nsCOMPtr<nsITransaction>> Item;
  void Push(std::deque<Item>& aStack, Item&& aItem);
  void Trim();
  static nsresult UndoItem(Item& aItem);
  static nsresult RedoItem(Item& aItem);

  std::deque<Item> mUndo;  // back is the top
  std::deque<Item> mRedo;
  Item mBatch;
  int32_t mBatchDepth = 0;
  int32_t mMax = -1;
  bool mBusy = false;
};
