// Walks a table's rows handing out headers.
#pragma once

#include "mdb.h"
#include "nsCOMPtr.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsISimpleEnumerator.h"
#include "nsMsgDatabase.h"

class nsMsgDBEnumerator final : public nsISimpleEnumerator {
 public:
  nsMsgDBEnumerator(nsMsgDatabase* aDb, nsIMdbTable* aTable, nsMsgDBEnumeratorFilter aFilter, void* aClosure);
  NS_DECL_ISUPPORTS
  NS_IMETHOD HasMoreElements(PRBool* aResult) override;
  NS_IMETHOD GetNext(nsISupports** aResult) override;

 private:
  ~nsMsgDBEnumerator() override;
  nsresult PrefetchNext();
  // Counted, so the database outlives the walk.
  nsRefPtr<nsMsgDatabase> mDB;
  nsCOMPtr<nsIMdbTable> mTable;
  nsCOMPtr<nsIMdbTableRowCursor> mRowCursor;
  nsCOMPtr<nsIMsgDBHdr> mResultHdr;
  bool mDone = false;
  bool mNextPrefetched = false;
  nsMsgDBEnumeratorFilter mFilter;
  // Handed to the filter on each test and not owned: what it points at must live as long as the
  // walk goes on, like the flag word of EnumerateMessagesWithFlag.
  void* mClosure;
};
