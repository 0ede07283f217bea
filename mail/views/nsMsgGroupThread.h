// A group of the grouped view as a message thread: the keys of the
// group's messages in date order (for a group with a header row the first
// entry repeats the key that row shows), its unread count and newest date.
// Main thread only.
#pragma once
#include <vector>

#include "nsCOMPtr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgThread.h"
#include "nsISimpleEnumerator.h"

class nsMsgGroupView;

class nsMsgGroupThread : public nsIMsgThread {
 public:
  NS_DECL_ISUPPORTS
  explicit nsMsgGroupThread(nsIMsgDatabase* aDb) : mDb(aDb) {}

  NS_IMETHOD GetThreadKey(nsMsgKey* aResult) override;
  NS_IMETHOD SetThreadKey(nsMsgKey aKey) override;
  NS_IMETHOD GetFlags(uint32_t* aResult) override;
  NS_IMETHOD SetFlags(uint32_t aFlags) override;
  NS_IMETHOD GetSubject(nsACString& aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetSubject(const nsACString& aSubject) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetNewestMsgDate(uint32_t* aResult) override;
  NS_IMETHOD SetNewestMsgDate(uint32_t aDate) override;
  NS_IMETHOD GetNumChildren(uint32_t* aResult) override;
  NS_IMETHOD GetNumUnreadChildren(uint32_t* aResult) override;
  NS_IMETHOD AddChild(nsIMsgDBHdr*, nsIMsgDBHdr*, PRBool, nsIDBChangeAnnouncer*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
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

  // Adds a header at its place by date; answers that place.
  uint32_t AddChildFromGroupView(nsIMsgDBHdr* aHdr, nsMsgGroupView* aView);

  nsMsgKey mThreadKey = nsMsgKey_None;
  uint32_t mNumUnreadChildren = 0;
  uint32_t mFlags = 0;
  nsMsgKey mRootKey = nsMsgKey_None;
  uint32_t mNewestMsgDate = 0;
  std::vector<nsMsgKey> mKeys;
  bool mDummy = false;
  nsCOMPtr<nsIMsgDatabase> mDb;

 protected:
  virtual ~nsMsgGroupThread() = default;
};

// The same over messages of several folders; no view creates it.
class nsMsgXFGroupThread final : public nsMsgGroupThread {
 public:
  nsMsgXFGroupThread() : nsMsgGroupThread(nullptr) {}
  NS_IMETHOD GetNumChildren(uint32_t* aResult) override;
  NS_IMETHOD GetChildKeyAt(int32_t, nsMsgKey*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  std::vector<nsCOMPtr<nsIMsgFolder>> mFolders;

 private:
  ~nsMsgXFGroupThread() override = default;
};

// The headers of a group below a parent key.
class nsMsgGroupThreadEnumerator final : public nsISimpleEnumerator {
 public:
  NS_DECL_ISUPPORTS
  nsMsgGroupThreadEnumerator(nsMsgGroupThread* aThread, nsMsgKey aParent);
  NS_IMETHOD HasMoreElements(PRBool* aResult) override;
  NS_IMETHOD GetNext(nsISupports** aResult) override;

 private:
  ~nsMsgGroupThreadEnumerator() = default;
  void Prefetch();
  nsCOMPtr<nsMsgGroupThread> mThread;
  nsMsgKey mParent;
  int32_t mIndex = -1;
  nsCOMPtr<nsIMsgDBHdr> mNext;
  bool mDone = false;
};
