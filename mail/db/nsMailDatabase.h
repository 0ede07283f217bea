// The local mail kind: a summary beside an mbox, whose status lines it
// rewrites, with the offline operation rows.
#pragma once

#include <map>
#include <set>
#include "nsIMsgOfflineImapOperation.h"
#include "nsIOutputStream.h"
#include "nsMsgDatabase.h"

class nsMailDatabase : public nsMsgDatabase {
 public:
  nsMailDatabase();
  NS_IMETHOD Open(nsILocalFile* aFolderName, PRBool aCreate, PRBool aLeaveInvalidDB) override;
  NS_IMETHOD ForceClosed() override;
  NS_IMETHOD Close(PRBool aForceCommit) override;
  NS_IMETHOD DeleteMessages(nsMsgKeyArray* aKeys, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD GetSummaryValid(PRBool* aValid) override;
  NS_IMETHOD SetSummaryValid(PRBool aValid) override;
  NS_IMETHOD StartBatch() override;
  NS_IMETHOD EndBatch() override;
  NS_IMETHOD GetOfflineOpForKey(nsMsgKey aKey, PRBool aCreate, nsIMsgOfflineImapOperation** aOp) override;
  NS_IMETHOD RemoveOfflineOp(nsIMsgOfflineImapOperation* aOp) override;
  NS_IMETHOD ListAllOfflineOpIds(nsMsgKeyArray* aOfflineOpIds) override;
  NS_IMETHOD ListAllOfflineDeletes(nsMsgKeyArray* aOfflineDeletes) override;
  NS_IMETHOD GetFolderStream(nsIOutputStream** aStream) override;
  NS_IMETHOD SetFolderStream(nsIOutputStream* aStream) override;
  uint32_t GetCurVersion() override;
  nsresult GetGlobalPrefs() override;
  PRBool SetHdrFlag(nsIMsgDBHdr* aHdr, PRBool aSet, uint32_t aFlag) override;

  virtual nsMailDatabase* GetSelf() { return this; }
  // Rewrites the message's status lines in the mbox; aStream may bring an
  // open stream in, or take one the call opened out.
  virtual void UpdateFolderFlag(nsIMsgDBHdr* aHdr, PRBool aSet, uint32_t aFlag, nsIOutputStream** aStream);
  // The same from the message's place and flags alone.
  virtual void WriteStatusLines(uint32_t aMsgOffset, uint32_t aStatusOffset, uint32_t aFlags, nsIOutputStream** aStream);
  virtual void SetMemberFlag(uint32_t aValue) { m_reparse = aValue; }
  uint32_t GetReparse() const { return m_reparse; }

  static nsresult SetFolderInfoValid(nsILocalFile* aFolderName, int32_t aNumNewMessages, int32_t aNumMessages);
  // Status lines of messages changed while the mbox was locked.
  size_t PendingStatusRewrites() const { return m_pendingStatus.size(); }

  nsresult GetAllOfflineOpsTable();
  nsCOMPtr<nsIMdbTable> m_mdbAllOfflineOpsTable;
  mdb_token m_offlineOpsRowScopeToken = 0;
  mdb_token m_offlineOpsTableKindToken = 0;

 protected:
  ~nsMailDatabase() override;
  bool FolderIsLocked();
  void FlushPendingStatusRewrites();
  void NoteMboxChanged();

  uint32_t m_reparse = 0;
  nsCOMPtr<nsILocalFile> m_folderFile;
  nsCOMPtr<nsIOutputStream> m_folderStream;
  PRBool m_ownFolderStream = false;
  // What each waiting rewrite needs, taken when it was queued: a header
  // deleted meanwhile has left the summary, but its mark must still go out.
  struct PendingStatus {
    uint32_t msgOffset = 0, statusOffset = 0, flags = 0;
  };
  std::map<nsMsgKey, PendingStatus> m_pendingStatus;
};
