// A thread: a table of the thread kind holding the rows of its messages,
// plus a thread row with its counters.
#pragma once

#include "mdb.h"
#include "nsCOMPtr.h"
#include "nsIMsgThread.h"

// Presents one conversation through a table of message rows and a separate row of counters and
// flags. The counters, root key and newest date are cached in members; changes to the tree go
// through AddChild and RemoveChildHdr, which keep rows, counters and parent links in step and tell
// the announcer about moved children.
class nsIDBChangeAnnouncer;
class nsMsgDatabase;

class nsMsgThread : public nsIMsgThread {
 public:
  nsMsgThread(nsMsgDatabase* aDb, nsIMdbTable* aTable);
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetThreadKey(nsMsgKey* aResult) override;
  NS_IMETHOD SetThreadKey(nsMsgKey aKey) override;
  NS_IMETHOD GetFlags(uint32_t* aResult) override;
  NS_IMETHOD SetFlags(uint32_t aFlags) override;
  NS_IMETHOD GetSubject(nsACString& aResult) override;
  NS_IMETHOD SetSubject(const nsACString& aSubject) override;
  NS_IMETHOD GetNewestMsgDate(uint32_t* aResult) override;
  NS_IMETHOD SetNewestMsgDate(uint32_t aDate) override;
  NS_IMETHOD GetNumChildren(uint32_t* aResult) override;
  NS_IMETHOD GetNumUnreadChildren(uint32_t* aResult) override;
  NS_IMETHOD AddChild(nsIMsgDBHdr* aChild, nsIMsgDBHdr* aInReplyTo, PRBool aThreadInThread,
                      nsIDBChangeAnnouncer* aAnnouncer) override;
  NS_IMETHOD GetChildAt(int32_t aIndex, nsIMsgDBHdr** aResult) override;
  NS_IMETHOD GetChildKeyAt(int32_t aIndex, nsMsgKey* aResult) override;
  NS_IMETHOD GetChild(nsMsgKey aKey, nsIMsgDBHdr** aResult) override;
  NS_IMETHOD GetChildHdrAt(int32_t aIndex, nsIMsgDBHdr** aResult) override;
  NS_IMETHOD GetRootHdr(int32_t* aResultIndex, nsIMsgDBHdr** aResult) override;
  NS_IMETHOD RemoveChildAt(int32_t aIndex) override;
  NS_IMETHOD RemoveChildHdr(nsIMsgDBHdr* aChild, nsIDBChangeAnnouncer* aAnnouncer) override;
  NS_IMETHOD MarkChildRead(PRBool aRead) override;
  NS_IMETHOD GetFirstUnreadChild(nsIMsgDBHdr** aResult) override;
  NS_IMETHOD EnumerateMessages(nsMsgKey aParent, nsISimpleEnumerator** aResult) override;

  virtual nsresult InitCachedValues();
  // For a new thread whose row holds nothing to read yet.
  void SetValuesCached() {
    // Zero counters over an empty table agree, so checking can start at once, and InitCachedValues
    // will not read the row any more.
    m_cachedValuesInitialized = true;
    m_countsSound = true;
  }
  void Clear();

 protected:
  // Protected, so the thread ends through Release, while a subclass can still be derived.
  ~nsMsgThread() override;
  nsresult ChangeChildCount(int32_t aDelta);
  nsresult ChangeUnreadChildCount(int32_t aDelta);
  nsresult SetThreadRootKey(nsMsgKey aKey);
  nsresult RerootThread(nsIMsgDBHdr* aNewParent, nsIMsgDBHdr* aOldRoot, nsIDBChangeAnnouncer* aAnnouncer);
  nsresult ReparentChildrenOf(nsMsgKey aOldParent, nsMsgKey aNewParent, nsIDBChangeAnnouncer* aAnnouncer);
  nsresult ReparentNonReferenceChildrenOf(nsIMsgDBHdr* aTopLevelHdr, nsMsgKey aNewParentKey,
                                          nsIDBChangeAnnouncer* aAnnouncer);
  // Hands back the row position too; aIndex may be null, aResult may not.
  nsresult GetChildHdrForKey(nsMsgKey aKey, nsIMsgDBHdr** aResult, int32_t* aIndex);
  // Lower the child counter before calling this.
  nsresult RemoveChild(nsMsgKey aKey);
  void AssertCounts();

  // A strong reference: the database lives at least as long as the thread, even after Clear.
  nsRefPtr<nsMsgDatabase> m_mdbDB;
  nsMsgKey m_threadKey = nsMsgKey_None;
  uint32_t m_numChildren = 0;
  uint32_t m_numUnreadChildren = 0;
  uint32_t m_flags = 0;
  nsCOMPtr<nsIMdbTable> m_mdbTable;
  nsCOMPtr<nsIMdbRow> m_metaRow;
  PRBool m_cachedValuesInitialized = false;
  // nsMsgKey_None means that the root is not known, and GetRootHdr then searches for it.
  nsMsgKey m_threadRootKey = nsMsgKey_None;
  // In seconds; 0 means not known and makes the getter scan the children.
  uint32_t m_newestMsgDate = 0;
  // The counters matched the rows when read: a summary from disk may
  // carry any numbers, and only sound ones are checked.
  bool m_countsSound = false;
};
