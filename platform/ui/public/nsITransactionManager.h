// Undo and redo. DoTransaction runs a transaction and, unless it is
// transient or merged into the one on top, pushes it on the undo stack and
// empties the redo stack. Between BeginBatch and the matching EndBatch the
// transactions done form one undo item, undone in reverse order. The
// stacks hold at most MaxTransactionCount items (-1: no limit; the oldest
// go first). A transaction that fails to undo or redo stays where it was.
// Main thread only.
#pragma once
#include "nsISupports.h"
#include "nscore.h"

#define NS_ITRANSACTION_IID {0x58e330c1, 0x7b48, 0x11d2, {0x98, 0xb9, 0x00, 0x80, 0x5f, 0x29, 0x7d, 0x89}}
#define NS_ITRANSACTIONMANAGER_IID {0x06e962fc, 0x3b56, 0x441e, {0xab, 0x45, 0x16, 0x30, 0x02, 0x76, 0xb8, 0x29}}
#define NS_TRANSACTIONMANAGER_CID {0xce5bd55c, 0x473e, 0x4b8b, {0x98, 0x19, 0xde, 0x3d, 0x2b, 0xf1, 0x40, 0x9a}}
#define NS_TRANSACTIONMANAGER_CONTRACTID "@zoduvid.ezu/transactionmanager;1"

class nsITransaction : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITRANSACTION_IID)
  NS_IMETHOD DoTransaction() = 0;
  NS_IMETHOD UndoTransaction() = 0;
  NS_IMETHOD RedoTransaction() = 0;
  NS_IMETHOD GetIsTransient(PRBool* aIsTransient) = 0;
  // *aDidMerge true: aTransaction was absorbed and is not kept.
  NS_IMETHOD Merge(nsITransaction* aTransaction, PRBool* aDidMerge) = 0;
};

class nsITransactionManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITRANSACTIONMANAGER_IID)
  NS_IMETHOD DoTransaction(nsITransaction* aTransaction) = 0;
  // Empty stack: NS_OK, nothing done. Inside a batch: NS_ERROR_FAILURE.
  NS_IMETHOD UndoTransaction() = 0;
  NS_IMETHOD RedoTransaction() = 0;
  NS_IMETHOD Clear() = 0;
  NS_IMETHOD BeginBatch() = 0;
  // Without a matching BeginBatch: NS_ERROR_FAILURE.
  NS_IMETHOD EndBatch() = 0;
  NS_IMETHOD GetNumberOfUndoItems(int32_t* aCount) = 0;
  NS_IMETHOD GetNumberOfRedoItems(int32_t* aCount) = 0;
  NS_IMETHOD GetMaxTransactionCount(int32_t* aMax) = 0;
  NS_IMETHOD SetMaxTransactionCount(int32_t aMax) = 0;
  // The transaction on top, null when empty; for a batch, the last
  // transaction done in it.
  NS_IMETHOD PeekUndoStack(nsITransaction** aTransaction) = 0;
  NS_IMETHOD PeekRedoStack(nsITransaction** aTransaction) = 0;
};
