// Walks a table's rows handing out headers.
#include <algorithm>
#include <cstring>
#include <ctime>
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIMsgFolder.h"
#include "nsMemory.h"
#include "nsMsgDatabase.h"
#include "nsMsgDBEnumerator.h"
#include "nsMsgUtils.h"

// ---------------------------------------------------------------------------
// Headers.

nsMsgDBEnumerator::nsMsgDBEnumerator(nsMsgDatabase* aDb, nsIMdbTable* aTable, nsMsgDBEnumeratorFilter aFilter,
                                     void* aClosure)
    : mDB(aDb), mTable(aTable), mFilter(aFilter), mClosure(aClosure) {}

// The members are counted references, so the database, table and cursor are let go with the
// enumerator.
nsMsgDBEnumerator::~nsMsgDBEnumerator() = default;

NS_IMPL_ISUPPORTS(nsMsgDBEnumerator, nsISimpleEnumerator)

nsresult nsMsgDBEnumerator::PrefetchNext() {
  if (!mTable || !mDB->GetEnv()) {
    mDone = true;
    return NS_ERROR_NULL_POINTER;
  }
  if (!mRowCursor) {
    nsresult rv = mTable->GetTableRowCursor(mDB->GetEnv(), -1, getter_AddRefs(mRowCursor));
    if (NS_FAILED(rv) || !mRowCursor) {
      mDone = true;
      return NS_ERROR_FAILURE;
    }
  }
  // The header of the last step is dropped first, so a walk that ends here leaves nothing behind
  // to hand out.
  mResultHdr = nullptr;
  for (;;) {
    nsCOMPtr<nsIMdbRow> row;
    mdb_pos pos = -1;
    nsresult rv = mRowCursor->NextRow(mDB->GetEnv(), getter_AddRefs(row), &pos);
    if (NS_FAILED(rv) || !row) {
      mDone = true;
      return NS_ERROR_FAILURE;
    }
    mDB->GetMsgHdrForRow(row, getter_AddRefs(mResultHdr));
    // A row for which no header can be made is passed over and does not end the walk.
    if (!mResultHdr) continue;
    if (!mFilter || mFilter(mResultHdr, mClosure)) break;
    // A header the filter rejects is still handed out when it is flagged Expunged. A caller that
    // needs the filter to hold must test again, as ListAllOfflineMsgs does.
    uint32_t flags = 0;
    mResultHdr->GetFlags(&flags);
    if (flags & nsMsgMessageFlags::Expunged) break;
    mResultHdr = nullptr;
  }
  mNextPrefetched = true;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBEnumerator::HasMoreElements(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  // Asking twice before GetNext does not move the walk, since the fetched header stays until it is
  // taken.
  if (!mNextPrefetched && !mDone) PrefetchNext();
  *aResult = mResultHdr != nullptr && !mDone;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBEnumerator::GetNext(nsISupports** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!mNextPrefetched && !mDone) PrefetchNext();
  if (mDone || !mResultHdr) return NS_ERROR_FAILURE;
  // The next call fetches anew. The reference held here passes to the caller, who has to release
  // it.
  mNextPrefetched = false;
  *aResult = mResultHdr.forget().take();
  return NS_OK;
}
