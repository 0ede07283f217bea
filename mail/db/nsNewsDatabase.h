// The news kind: read state kept in the newsgroup's read set.
#pragma once

#include "nsINewsDatabase.h"
#include "nsMsgDatabase.h"

class nsMsgKeySet;

// The overrides make the set, not the header's Read bit, decide whether an article is read.
// SetHdrReadFlag writes both, and SetReadSet brings the bits back in line when they have drifted.
class nsNewsDatabase : public nsMsgDatabase, public nsINewsDatabase {
 public:
  nsNewsDatabase();
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD GetReadSet(nsMsgKeySet** aReadSet) override;
  NS_IMETHOD SetReadSet(nsMsgKeySet* aReadSet) override;

  NS_IMETHOD Close(PRBool aForceCommit) override;
  NS_IMETHOD Commit(int32_t aCommitType) override;
  NS_IMETHOD IsRead(nsMsgKey aKey, PRBool* aRead) override;
  NS_IMETHOD MarkAllRead(nsMsgKeyArray* aThoseMarked) override;
  NS_IMETHOD GetLowWaterArticleNum(nsMsgKey* aKey) override;
  NS_IMETHOD GetHighWaterArticleNum(nsMsgKey* aKey) override;
  NS_IMETHOD GetDefaultViewFlags(int32_t* aViewFlags) override;
  NS_IMETHOD GetDefaultSortType(int32_t* aSortType) override;
  NS_IMETHOD GetDefaultSortOrder(int32_t* aSortOrder) override;
  nsresult IsHeaderRead(nsIMsgDBHdr* aHdr, PRBool* aIsRead) override;
  uint32_t GetCurVersion() override { return kMsgDBVersion; }
  PRBool SetHdrReadFlag(nsIMsgDBHdr* aHdr, PRBool aRead) override;
  nsresult AdjustExpungedBytesOnDelete(nsIMsgDBHdr* aHdr) override;

 protected:
  // Protected, so that the object is deleted through Release and not directly.
  ~nsNewsDatabase() override;
  // A raw pointer that holds no reference. While it is null, Commit saves no set text and
  // MarkAllRead marks only through the base class.
  nsMsgKeySet* m_readSet = nullptr;  // the folder's
};
