// Walks the thread tables of a database.
#pragma once

#include "mdb.h"
#include "nsCOMPtr.h"
#include "nsIDBChangeListener.h"
#include "nsIMsgThread.h"
#include "nsISimpleEnumerator.h"
#include "nsMsgDatabase.h"

// Walks the thread tables; a change listener of its database so that it
// lets go when the database goes away.
class nsMsgDBThreadEnumerator final : public nsISimpleEnumerator, public nsIDBChangeListener {
 public:
  explicit nsMsgDBThreadEnumerator(nsMsgDatabase* aDb);
  NS_DECL_ISUPPORTS
  NS_IMETHOD HasMoreElements(PRBool* aResult) override;
  NS_IMETHOD GetNext(nsISupports** aResult) override;
  NS_IMETHOD OnHdrChange(nsIMsgDBHdr*, uint32_t, uint32_t, nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnHdrDeleted(nsIMsgDBHdr*, nsMsgKey, int32_t, nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnHdrAdded(nsIMsgDBHdr*, nsMsgKey, int32_t, nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnParentChanged(nsMsgKey, nsMsgKey, nsMsgKey, nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnAnnouncerGoingAway(nsIDBChangeAnnouncer* aInstigator) override;
  NS_IMETHOD OnReadChanged(nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnJunkScoreChanged(nsIDBChangeListener*) override { return NS_OK; }

 private:
  ~nsMsgDBThreadEnumerator() override;
  nsresult PrefetchNext();
  nsRefPtr<nsMsgDatabase> mDB;  // until the database goes away
  nsCOMPtr<nsIMdbPortTableCursor> mTableCursor;
  nsCOMPtr<nsIMsgThread> mResultThread;
  bool mDone = false;
  bool mNextPrefetched = false;
};
