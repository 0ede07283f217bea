// The database kinds: local mail (mbox), IMAP and news; and the offline
// operation rows of the mail and IMAP kinds.
#pragma once

#include <set>
#include "nsIMsgOfflineImapOperation.h"
#include "nsINewsDatabase.h"
#include "nsIOutputStream.h"
#include "nsMsgDatabase.h"

class nsMsgKeySet;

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
  virtual void SetMemberFlag(uint32_t aValue) { m_reparse = aValue; }
  uint32_t GetReparse() const { return m_reparse; }

  static nsresult SetFolderInfoValid(nsILocalFile* aFolderName, int32_t aNumNewMessages, int32_t aNumMessages);
  // Status lines of messages changed while the mbox was locked.
  size_t PendingStatusRewrites() const { return m_pendingStatusKeys.size(); }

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
  std::set<nsMsgKey> m_pendingStatusKeys;
};

class nsImapMailDatabase : public nsMailDatabase {
 public:
  nsImapMailDatabase();
  NS_IMETHOD ForceClosed() override;
  NS_IMETHOD AddNewHdrToDB(nsIMsgDBHdr* aNewHdr, PRBool aNotify) override;
  NS_IMETHOD GetSummaryValid(PRBool* aValid) override;
  NS_IMETHOD SetSummaryValid(PRBool aValid) override;
  NS_IMETHOD StartBatch() override { return NS_OK; }
  NS_IMETHOD EndBatch() override { return NS_OK; }
  NS_IMETHOD SetAttributesOnPendingHdr(nsIMsgDBHdr* aPendingHdr, const char* aProperty, const char* aPropertyVal,
                                       int32_t aFlags) override;
  NS_IMETHOD GetFolderStream(nsIOutputStream**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetFolderStream(nsIOutputStream*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD DeleteMessages(nsMsgKeyArray* aKeys, nsIDBChangeListener* aInstigator) override {
    return nsMsgDatabase::DeleteMessages(aKeys, aInstigator);
  }
  PRBool SetHdrFlag(nsIMsgDBHdr* aHdr, PRBool aSet, uint32_t aFlag) override {
    return nsMsgDatabase::SetHdrFlag(aHdr, aSet, aFlag);
  }
  nsresult AdjustExpungedBytesOnDelete(nsIMsgDBHdr* aHdr) override;
  void UpdateFolderFlag(nsIMsgDBHdr*, PRBool, uint32_t, nsIOutputStream**) override {}

 protected:
  ~nsImapMailDatabase() override;
  nsresult GetAllPendingHdrsTable();
  void FindPendingRow(nsIMsgDBHdr* aHdr, nsCString& aMessageId, nsIMdbRow** aRow);
  nsCOMPtr<nsIMdbTable> m_mdbAllPendingHdrsTable;
  mdb_token m_pendingHdrsRowScopeToken = 0;
  mdb_token m_pendingHdrsTableKindToken = 0;
};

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
  ~nsNewsDatabase() override;
  nsMsgKeySet* m_readSet = nullptr;  // the folder's
};

class nsMsgOfflineImapOperation final : public nsIMsgOfflineImapOperation {
 public:
  nsMsgOfflineImapOperation(nsMailDatabase* aDb, nsIMdbRow* aRow);
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetOperation(uint32_t* aResult) override;
  NS_IMETHOD SetOperation(uint32_t aOperation) override;
  NS_IMETHOD ClearOperation(uint32_t aOperation) override;
  NS_IMETHOD GetMessageKey(nsMsgKey* aResult) override;
  NS_IMETHOD SetMessageKey(nsMsgKey aKey) override;
  NS_IMETHOD GetFlagOperation(uint16_t* aResult) override;
  NS_IMETHOD SetFlagOperation(uint16_t aFlags) override;
  NS_IMETHOD GetNewFlags(uint16_t* aResult) override;
  NS_IMETHOD SetNewFlags(uint16_t aFlags) override;
  NS_IMETHOD GetDestinationFolderURI(char** aResult) override;
  NS_IMETHOD SetDestinationFolderURI(const char* aUri) override;
  NS_IMETHOD GetSourceFolderURI(char** aResult) override;
  NS_IMETHOD SetSourceFolderURI(const char* aUri) override;
  NS_IMETHOD AddKeywordToAdd(const char* aKeyword) override;
  NS_IMETHOD AddKeywordToRemove(const char* aKeyword) override;
  NS_IMETHOD GetKeywordsToAdd(char** aResult) override;
  NS_IMETHOD GetKeywordsToRemove(char** aResult) override;
  NS_IMETHOD GetNumberOfCopies(int32_t* aResult) override;
  NS_IMETHOD AddMessageCopyOperation(const char* aDestinationBox) override;
  NS_IMETHOD GetCopyDestination(int32_t aCopyIndex, char** aResult) override;
  NS_IMETHOD GetMsgSize(uint32_t* aResult) override;
  NS_IMETHOD SetMsgSize(uint32_t aSize) override;
  NS_IMETHOD GetPlayingBack(PRBool* aResult) override;
  NS_IMETHOD SetPlayingBack(PRBool aPlayingBack) override;

  nsIMdbRow* GetMDBRow() { return m_mdbRow; }
  void Log();

 private:
  ~nsMsgOfflineImapOperation() override;
  nsresult GetCopiesFromDB();
  nsresult SetCopiesToDB();
  nsresult AddKeyword(const char* aKeyword, const char* aOwnColumn, const char* aOtherColumn, uint32_t aOperation);
  nsresult GetText(const char* aColumn, nsCString& aResult);
  nsresult SetText(const char* aColumn, const nsACString& aValue);
  nsresult SetNumber(const char* aColumn, uint32_t aValue);
  nsresult GetNumber(const char* aColumn, uint32_t* aResult, uint32_t aDefault = 0);

  uint32_t m_operation = 0;
  nsMsgKey m_messageKey = nsMsgKey_None;
  nsMsgKey m_sourceMessageKey = nsMsgKey_None;
  uint16_t m_operationFlags = 0;
  uint16_t m_newFlags = 0;
  nsCString m_moveDestination;
  nsCString m_sourceFolder;
  std::vector<nsCString> m_copyDestinations;
  nsCString m_keywordsToAdd;
  nsCString m_keywordsToRemove;
  nsCOMPtr<nsIMsgDatabase> m_mdb;
  nsMailDatabase* m_db;
  nsCOMPtr<nsIMdbRow> m_mdbRow;
};
