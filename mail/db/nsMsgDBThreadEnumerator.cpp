/*
 * Hands out a database's threads one at a time by walking the store's tables of the thread kind.
 * HasMoreElements and GetNext share a lookahead of one: PrefetchNext puts the next thread that has
 * children into mResultThread, and GetNext gives it away and clears the flag, so the following
 * call moves on. The object also listens to its database and drops the cursor, the thread and the
 * database when told that the database goes away; the walk then reports its end.
 */
#include "nsMsgDBThreadEnumerator.h"
#include "nsMsgDatabase.h"
#include "nsMsgThread.h"

nsMsgDBThreadEnumerator::nsMsgDBThreadEnumerator(nsMsgDatabase* aDb) : mDB(aDb) {
  mDB->AddListener(this);
}

nsMsgDBThreadEnumerator::~nsMsgDBThreadEnumerator() {
  mTableCursor = nullptr;
  mResultThread = nullptr;
  if (mDB) {
    nsRefPtr<nsMsgDatabase> db = std::move(mDB);
    db->RemoveListener(this);
  }
}

NS_IMPL_ISUPPORTS(nsMsgDBThreadEnumerator, nsISimpleEnumerator, nsIDBChangeListener)

NS_IMETHODIMP nsMsgDBThreadEnumerator::OnAnnouncerGoingAway(nsIDBChangeAnnouncer*) {
  mTableCursor = nullptr;
  mResultThread = nullptr;
  if (mDB) {
    nsRefPtr<nsMsgDatabase> db = std::move(mDB);
    // RemoveListener drops the list's reference to this object, so one is held until the call is
    // over.
    nsCOMPtr<nsIDBChangeListener> self(this);
    db->RemoveListener(this);
  }
  return NS_OK;
}

nsresult nsMsgDBThreadEnumerator::PrefetchNext() {
  if (!mDB || !mDB->GetStore()) {
    mDone = true;
    return NS_ERROR_NULL_POINTER;
  }
  if (!mTableCursor) {
    nsresult rv = mDB->GetStore()->GetPortTableCursor(mDB->GetEnv(), mDB->Tokens().hdrRowScope,
                                                      mDB->Tokens().threadTableKind, getter_AddRefs(mTableCursor));
    if (NS_FAILED(rv) || !mTableCursor) {
      mDone = true;
      return NS_ERROR_FAILURE;
    }
  }
  mResultThread = nullptr;
  for (;;) {
    nsCOMPtr<nsIMdbTable> table;
    nsresult rv = mTableCursor->NextTable(mDB->GetEnv(), getter_AddRefs(table));
    if (NS_FAILED(rv) || !table) {
      mDone = true;
      return NS_ERROR_FAILURE;
    }
    mdbOid oid{};
    table->GetOid(mDB->GetEnv(), &oid);
    if (oid.mOid_Id == 1) continue;  // never a thread: the messages table's id
    mResultThread = new nsMsgThread(mDB, table);
    // The table of an emptied thread can still be in the store; it is skipped.
    uint32_t numChildren = 0;
    mResultThread->GetNumChildren(&numChildren);
    if (numChildren) break;
    mResultThread = nullptr;
  }
  mNextPrefetched = true;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBThreadEnumerator::HasMoreElements(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (!mNextPrefetched && !mDone) PrefetchNext();
  *aResult = mResultThread != nullptr && !mDone;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBThreadEnumerator::GetNext(nsISupports** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!mNextPrefetched && !mDone) PrefetchNext();
  if (mDone || !mResultThread) return NS_ERROR_FAILURE;
  mNextPrefetched = false;
  *aResult = mResultThread.forget().take();
  return NS_OK;
}
