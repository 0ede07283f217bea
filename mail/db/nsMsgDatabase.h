// The summary database over the storage engine, its headers, threads,
// folder info and enumerators. Main thread only.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>
#include "mdb.h"
#include "nsCOMPtr.h"
#include "nsIDBFolderInfo.h"
#include "nsILocalFile.h"
#include "nsISimpleEnumerator.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgRetentionSettings.h"
#include "nsIMsgThread.h"
#include "nsISimpleEnumerator.h"

class nsICollation;
class nsIMimeConverter;
class nsIMsgHeaderParser;
class nsMsgHdr;
class nsMsgThread;
class nsDBFolderInfo;

const uint32_t kMsgDBVersion = 1;
const nsMsgKey kAllThreadsTableKey = 0xFFFFFFFD;
const nsMsgKey kTableKeyForThreadOne = 0xFFFFFFFE;
const nsMsgKey kTableKeyForThreadZero = 0xFFFFFFFC;
const uint32_t kMaxRefsThreaded = 1000;  // AddChild's re-parenting scan stops here

// Numbers in cells: lower-case hex without leading zeros; read back from
// at most 8 leading hex digits.
void MsgUint32ToHex(uint32_t aValue, nsCString& aOut);
// False when the text holds no hex digit at its start.
bool MsgHexToUint32(const char* aText, uint32_t aLength, uint32_t* aValue);

typedef PRBool (*nsMsgDBEnumeratorFilter)(nsIMsgDBHdr* aHdr, void* aClosure);

// The next header of a header enumerator (skipping anything else); false
// at the end or when the enumerator fails.
inline bool NextHeader(nsISimpleEnumerator* aHeaders, nsIMsgDBHdr** aHeader) {
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(aHeaders->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(aHeaders->GetNext(getter_AddRefs(item)))) return false;
    if (NS_SUCCEEDED(CallQueryInterface(item.get(), aHeader))) return true;
  }
  return false;
}

class nsMsgDatabase : public nsIMsgDatabase {
 public:
  friend class nsMsgHdr;
  friend class nsMsgThread;
  friend class nsDBFolderInfo;
  friend class nsMsgDBEnumerator;
  friend class nsMsgDBThreadEnumerator;
  friend class nsMsgDBService;

  nsMsgDatabase();
  NS_DECL_ISUPPORTS

  // nsIDBChangeAnnouncer
  NS_IMETHOD AddListener(nsIDBChangeListener* aListener) override;
  NS_IMETHOD RemoveListener(nsIDBChangeListener* aListener) override;
  NS_IMETHOD NotifyHdrChangeAll(nsIMsgDBHdr* aHdr, uint32_t aOldFlags, uint32_t aNewFlags,
                                nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD NotifyHdrAddedAll(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, int32_t aFlags,
                               nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD NotifyHdrDeletedAll(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, int32_t aFlags,
                                 nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD NotifyParentChangedAll(nsMsgKey aKeyReparented, nsMsgKey aOldParent, nsMsgKey aNewParent,
                                    nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD NotifyReadChanged(nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD NotifyJunkScoreChanged(nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD NotifyAnnouncerGoingAway() override;

  // nsIMsgDatabase
  NS_IMETHOD Open(nsILocalFile* aFolderName, PRBool aCreate, PRBool aLeaveInvalidDB) override;
  NS_IMETHOD ForceFolderDBClosed(nsIMsgFolder* aFolder) override;
  NS_IMETHOD Close(PRBool aForceCommit) override;
  NS_IMETHOD Commit(int32_t aCommitType) override;
  NS_IMETHOD ForceClosed() override;
  NS_IMETHOD ClearCachedHdrs() override;
  NS_IMETHOD ResetHdrCacheSize(uint32_t aSize) override;
  NS_IMETHOD GetDBFolderInfo(nsIDBFolderInfo** aResult) override;
  NS_IMETHOD GetMsgHdrForKey(nsMsgKey aKey, nsIMsgDBHdr** aResult) override;
  NS_IMETHOD GetMsgHdrForMessageID(const char* aMsgID, nsIMsgDBHdr** aResult) override;
  NS_IMETHOD ContainsKey(nsMsgKey aKey, PRBool* aContains) override;
  NS_IMETHOD CreateNewHdr(nsMsgKey aKey, nsIMsgDBHdr** aNewHdr) override;
  NS_IMETHOD AddNewHdrToDB(nsIMsgDBHdr* aNewHdr, PRBool aNotify) override;
  NS_IMETHOD CopyHdrFromExistingHdr(nsMsgKey aKey, nsIMsgDBHdr* aExistingHdr, PRBool aAddHdrToDB,
                                    nsIMsgDBHdr** aNewHdr) override;
  NS_IMETHOD ListAllKeys(nsMsgKeyArray* aOutputKeys) override;
  NS_IMETHOD EnumerateMessages(nsISimpleEnumerator** aResult) override;
  NS_IMETHOD EnumerateThreads(nsISimpleEnumerator** aResult) override;
  NS_IMETHOD SyncCounts() override;
  NS_IMETHOD GetThreadContainingMsgHdr(nsIMsgDBHdr* aMsgHdr, nsIMsgThread** aResult) override;
  NS_IMETHOD MarkHdrRead(nsIMsgDBHdr* aMsgHdr, PRBool aRead, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD MarkHdrReplied(nsIMsgDBHdr* aMsgHdr, PRBool aReplied, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD MarkHdrMarked(nsIMsgDBHdr* aMsgHdr, PRBool aMarked, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD MarkMDNNeeded(nsMsgKey aKey, PRBool aNeeded, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD IsMDNNeeded(nsMsgKey aKey, PRBool* aNeeded) override;
  NS_IMETHOD MarkMDNSent(nsMsgKey aKey, PRBool aSent, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD IsMDNSent(nsMsgKey aKey, PRBool* aSent) override;
  NS_IMETHOD MarkRead(nsMsgKey aKey, PRBool aRead, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD MarkReplied(nsMsgKey aKey, PRBool aReplied, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD MarkForwarded(nsMsgKey aKey, PRBool aForwarded, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD MarkHasAttachments(nsMsgKey aKey, PRBool aHasAttachments, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD MarkThreadRead(nsIMsgThread* aThread, nsIDBChangeListener* aInstigator,
                            nsMsgKeyArray* aThoseMarked) override;
  NS_IMETHOD MarkThreadIgnored(nsIMsgThread* aThread, nsMsgKey aThreadKey, PRBool aIgnored,
                               nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD MarkThreadWatched(nsIMsgThread* aThread, nsMsgKey aThreadKey, PRBool aWatched,
                               nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD MarkHeaderIgnored(nsIMsgDBHdr* aMsgHdr, PRBool aIgnored, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD IsRead(nsMsgKey aKey, PRBool* aRead) override;
  NS_IMETHOD IsIgnored(nsMsgKey aKey, PRBool* aIgnored) override;
  NS_IMETHOD IsMarked(nsMsgKey aKey, PRBool* aMarked) override;
  NS_IMETHOD HasAttachments(nsMsgKey aKey, PRBool* aHasAttachments) override;
  NS_IMETHOD MarkAllRead(nsMsgKeyArray* aThoseMarked) override;
  NS_IMETHOD MarkReadByDate(PRTime aStartDate, PRTime aEndDate, nsMsgKeyArray* aMarkedIds) override;
  NS_IMETHOD DeleteMessages(nsMsgKeyArray* aKeys, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD DeleteMessage(nsMsgKey aKey, nsIDBChangeListener* aInstigator, PRBool aCommit) override;
  NS_IMETHOD DeleteHeader(nsIMsgDBHdr* aMsgHdr, nsIDBChangeListener* aInstigator, PRBool aCommit,
                          PRBool aNotify) override;
  NS_IMETHOD RemoveHeaderMdbRow(nsIMsgDBHdr* aMsgHdr) override;
  NS_IMETHOD UndoDelete(nsIMsgDBHdr* aMsgHdr) override;
  NS_IMETHOD MarkMarked(nsMsgKey aKey, PRBool aMarked, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD MarkOffline(nsMsgKey aKey, PRBool aOffline, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD MarkImapDeleted(nsMsgKey aKey, PRBool aDeleted, nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD SetLabel(nsMsgKey aKey, uint32_t aLabel) override;
  NS_IMETHOD SetStringProperty(nsMsgKey aKey, const char* aProperty, const char* aValue) override;
  NS_IMETHOD GetFirstNew(nsMsgKey* aResult) override;
  NS_IMETHOD GetMsgRetentionSettings(nsIMsgRetentionSettings** aSettings) override;
  NS_IMETHOD SetMsgRetentionSettings(nsIMsgRetentionSettings* aSettings) override;
  NS_IMETHOD ApplyRetentionSettings(nsIMsgRetentionSettings* aSettings, PRBool aDeleteViaFolder) override;
  NS_IMETHOD GetMsgDownloadSettings(nsIMsgDownloadSettings** aSettings) override;
  NS_IMETHOD SetMsgDownloadSettings(nsIMsgDownloadSettings* aSettings) override;
  NS_IMETHOD HasNew(PRBool* aHasNew) override;
  NS_IMETHOD ClearNewList(PRBool aNotify) override;
  NS_IMETHOD AddToNewList(nsMsgKey aKey) override;
  NS_IMETHOD GetSummaryValid(PRBool* aValid) override;
  NS_IMETHOD SetSummaryValid(PRBool aValid) override;
  NS_IMETHOD StartBatch() override;
  NS_IMETHOD EndBatch() override;
  NS_IMETHOD GetOfflineOpForKey(nsMsgKey aKey, PRBool aCreate, nsIMsgOfflineImapOperation** aOp) override;
  NS_IMETHOD RemoveOfflineOp(nsIMsgOfflineImapOperation* aOp) override;
  NS_IMETHOD Reserved77() override;
  NS_IMETHOD ListAllOfflineOpIds(nsMsgKeyArray* aOfflineOpIds) override;
  NS_IMETHOD ListAllOfflineDeletes(nsMsgKeyArray* aOfflineDeletes) override;
  NS_IMETHOD ListAllOfflineMsgs(nsMsgKeyArray* aKeys) override;
  NS_IMETHOD SetAttributesOnPendingHdr(nsIMsgDBHdr* aPendingHdr, const char* aProperty, const char* aPropertyVal,
                                       int32_t aFlags) override;
  NS_IMETHOD GetLowWaterArticleNum(nsMsgKey* aKey) override;
  NS_IMETHOD GetHighWaterArticleNum(nsMsgKey* aKey) override;
  NS_IMETHOD GetNextPseudoMsgKey(nsMsgKey* aKey) override;
  NS_IMETHOD SetNextPseudoMsgKey(nsMsgKey aKey) override;
  NS_IMETHOD GetNextFreeNegativeKey(nsMsgKey* aKey) override;
  NS_IMETHOD CreateCollationKey(const nsAString& aSource, uint8_t** aKey, uint32_t* aLength) override;
  NS_IMETHOD CompareCollationKeys(const uint8_t* aKey1, uint32_t aLen1, const uint8_t* aKey2, uint32_t aLen2,
                                  int32_t* aResult) override;
  NS_IMETHOD GetDefaultViewFlags(int32_t* aViewFlags) override;
  NS_IMETHOD GetDefaultSortType(int32_t* aSortType) override;
  NS_IMETHOD GetDefaultSortOrder(int32_t* aSortOrder) override;
  NS_IMETHOD GetMsgHdrCacheSize(uint32_t* aSize) override;
  NS_IMETHOD SetMsgHdrCacheSize(uint32_t aSize) override;
  NS_IMETHOD GetFolderStream(nsIOutputStream** aStream) override;
  NS_IMETHOD SetFolderStream(nsIOutputStream* aStream) override;
  NS_IMETHOD GetNewList(uint32_t* aCount, nsMsgKey** aNewKeys) override;
  NS_IMETHOD GetCachedHits(const char* aSearchFolderUri, nsISimpleEnumerator** aEnumerator) override;
  NS_IMETHOD RefreshCache(const char* aSearchFolderUri, uint32_t aNumKeys, nsMsgKey* aNewHits,
                          uint32_t* aNumBadHits, nsMsgKey** aStaleHits) override;
  NS_IMETHOD UpdateHdrInCache(const char* aSearchFolderUri, nsIMsgDBHdr* aHdr, PRBool aAdd) override;
  NS_IMETHOD HdrIsInCache(const char* aSearchFolderUri, nsIMsgDBHdr* aHdr, PRBool* aResult) override;

  // Class operations the kinds override.
  virtual nsresult IsHeaderRead(nsIMsgDBHdr* aHdr, PRBool* aIsRead);
  virtual nsresult MarkHdrReadInDB(nsIMsgDBHdr* aHdr, PRBool aRead, nsIDBChangeListener* aInstigator);
  virtual nsresult OpenMDB(const char* aPath, PRBool aCreate);
  virtual nsresult CloseMDB(PRBool aCommit);
  virtual nsresult CreateMsgHdr(nsIMdbRow* aRow, nsMsgKey aKey, nsIMsgDBHdr** aResult);
  virtual nsresult GetThreadForMsgKey(nsMsgKey aKey, nsIMsgThread** aResult);
  virtual nsresult EnumerateMessagesWithFlag(nsISimpleEnumerator** aResult, uint32_t* aFlag);
  virtual uint32_t GetCurVersion();
  virtual nsresult GetGlobalPrefs();
  virtual nsresult CreateNewThread(nsMsgKey aKey, const char* aSubject, nsMsgThread** aResult);
  virtual PRBool ThreadBySubjectWithoutRe();
  virtual PRBool UseStrictThreading();
  virtual PRBool UseCorrectThreading();
  virtual nsresult ThreadNewHdr(nsMsgHdr* aHdr, PRBool& aNewThread);
  virtual nsresult AddNewThread(nsMsgHdr* aHdr);
  virtual nsresult AddToThread(nsMsgHdr* aHdr, nsIMsgThread* aThread, nsIMsgDBHdr* aInReplyTo,
                               PRBool aThreadInThread);
  virtual nsresult SetKeyFlag(nsMsgKey aKey, PRBool aSet, uint32_t aFlag, nsIDBChangeListener* aInstigator);
  virtual nsresult SetMsgHdrFlag(nsIMsgDBHdr* aHdr, PRBool aSet, uint32_t aFlag, nsIDBChangeListener* aInstigator);
  virtual PRBool SetHdrFlag(nsIMsgDBHdr* aHdr, PRBool aSet, uint32_t aFlag);
  virtual PRBool SetHdrReadFlag(nsIMsgDBHdr* aHdr, PRBool aRead);
  virtual uint32_t GetStatusFlags(nsIMsgDBHdr* aHdr, uint32_t aOrigFlags);
  virtual nsresult RemoveHeaderFromDB(nsMsgHdr* aHdr);
  virtual nsresult RemoveHeaderFromThread(nsMsgHdr* aHdr);
  virtual nsresult AdjustExpungedBytesOnDelete(nsIMsgDBHdr* aHdr);
  virtual nsresult InitExistingDB();
  virtual nsresult InitNewDB();
  virtual nsresult InitMDBInfo();

  // Cell helpers.
  nsresult RowCellColumnToCharPtr(nsIMdbRow* aRow, mdb_token aColumn, nsCString& aResult);
  nsresult RowCellColumnToUInt32(nsIMdbRow* aRow, mdb_token aColumn, uint32_t* aResult, uint32_t aDefault = 0);
  nsresult UInt32ToRowCellColumn(nsIMdbRow* aRow, mdb_token aColumn, uint32_t aValue);
  nsresult CharPtrToRowCellColumn(nsIMdbRow* aRow, mdb_token aColumn, const char* aValue);
  nsresult StringToRowCellColumn(nsIMdbRow* aRow, mdb_token aColumn, const nsACString& aValue);
  nsresult GetPropertyAsCString(nsIMdbRow* aRow, const char* aName, nsCString& aResult);
  nsresult SetPropertyFromCString(nsIMdbRow* aRow, const char* aName, const nsACString& aValue);
  mdb_token Token(const char* aName);

  nsIMdbEnv* GetEnv() { return m_mdbEnv; }
  nsIMdbStore* GetStore() { return m_mdbStore; }
  nsIMsgFolder* GetFolder() { return m_folder; }
  void SetFolder(nsIMsgFolder* aFolder);
  nsresult GetThreadForThreadId(nsMsgKey aKey, nsIMsgThread** aResult);
  nsresult GetMsgHdrForRow(nsIMdbRow* aRow, nsIMsgDBHdr** aResult);
  nsresult EnumerateMessagesFiltered(nsIMdbTable* aTable, nsMsgDBEnumeratorFilter aFilter, void* aClosure,
                                     nsISimpleEnumerator** aResult);
  bool InNewList(nsMsgKey aKey) const;
  void RemoveFromNewList(nsMsgKey aKey);
  const nsCString& GetSummaryPath() const { return m_dbName; }
  nsDBFolderInfo* FolderInfo() { return m_dbFolderInfo; }
  nsresult GetHeaderParser(nsIMsgHeaderParser** aParser);
  nsresult GetMimeConverter(nsIMimeConverter** aConverter);
  bool IsStoreOpen() const { return m_mdbStore != nullptr; }
  // The in-use table: every live header object, no reference held.
  void AddHdrToUseCache(nsMsgHdr* aHdr, nsMsgKey aKey);
  void RemoveHdrFromUseCache(nsMsgHdr* aHdr, nsMsgKey aKey);
  uint32_t CachedHeaderCount() const { return uint32_t(m_cachedHeaders.size()); }

  // Reference table of correct threading.
  nsresult InitRefHash();
  nsresult AddRefsToHash(nsIMsgDBHdr* aHdr, nsMsgKey aThreadId);
  nsresult RemoveRefsFromHash(nsIMsgDBHdr* aHdr);
  nsMsgKey FindThreadKeyForRef(const nsACString& aRef);

  // The open-database list.
  static std::vector<nsMsgDatabase*>* GetDBCache();
  static nsMsgDatabase* FindInCache(nsILocalFile* aSummaryFile);
  static nsMsgDatabase* FindInCacheForFolder(nsIMsgFolder* aFolder);
  static void RemoveFromCache(nsMsgDatabase* aDatabase);
  static void CleanupCache();
  static void AddToCache(nsMsgDatabase* aDatabase);

  // Tokens.
  mdb_token m_hdrRowScopeToken = 0;
  mdb_token m_threadRowScopeToken = 0;
  mdb_token m_hdrTableKindToken = 0;
  mdb_token m_threadTableKindToken = 0;
  mdb_token m_allThreadsTableKindToken = 0;
  mdb_token m_subjectColumnToken = 0;
  mdb_token m_senderColumnToken = 0;
  mdb_token m_messageIdColumnToken = 0;
  mdb_token m_referencesColumnToken = 0;
  mdb_token m_recipientsColumnToken = 0;
  mdb_token m_dateColumnToken = 0;
  mdb_token m_messageSizeColumnToken = 0;
  mdb_token m_flagsColumnToken = 0;
  mdb_token m_priorityColumnToken = 0;
  mdb_token m_labelColumnToken = 0;
  mdb_token m_statusOffsetColumnToken = 0;
  mdb_token m_numLinesColumnToken = 0;
  mdb_token m_ccListColumnToken = 0;
  mdb_token m_messageThreadIdColumnToken = 0;
  mdb_token m_threadIdColumnToken = 0;
  mdb_token m_threadFlagsColumnToken = 0;
  mdb_token m_threadNewestMsgDateColumnToken = 0;
  mdb_token m_threadChildrenColumnToken = 0;
  mdb_token m_threadUnreadChildrenColumnToken = 0;
  mdb_token m_messageCharSetColumnToken = 0;
  mdb_token m_threadSubjectColumnToken = 0;
  mdb_token m_numReferencesColumnToken = 0;
  mdb_token m_messageOffsetColumnToken = 0;
  mdb_token m_threadParentColumnToken = 0;
  mdb_token m_threadRootKeyColumnToken = 0;
  mdb_token m_offlineMsgSizeColumnToken = 0;

 protected:
  // The view defaults of a kind, read from its preference names with the
  // range rules; a missing preference leaves the caller's value.
  static nsresult ReadDefaultViewFlags(const char* aPref, int32_t* aViewFlags);
  static nsresult ReadDefaultSortType(const char* aPref, int32_t* aSortType);
  static nsresult ReadDefaultSortOrder(const char* aPref, int32_t* aSortOrder);
  ~nsMsgDatabase() override;
  void ClearCaches();
  void ClearUseHdrCache();
  nsresult CheckBadRefThreading(bool* aFoundBad);
  nsresult GetSearchResultsTable(const char* aUri, PRBool aCreate, nsIMdbTable** aTable);
  nsresult AddHdrToCache(nsIMsgDBHdr* aHdr, nsMsgKey aKey);
  nsresult ChangeThreadFlag(nsIMsgThread* aThread, nsMsgKey aThreadKey, uint32_t aOn, uint32_t aOther, PRBool aSet,
                            bool aNotifyFirst, nsIDBChangeListener* aInstigator);
  // A loop over the listeners that tolerates removals during the calls.
  template <class F>
  void ForEachListener(F aCall);

  nsCOMPtr<nsIMsgFolder> m_folder;
  nsCOMPtr<nsIMsgRetentionSettings> m_retentionSettings;
  nsCOMPtr<nsIMsgDownloadSettings> m_downloadSettings;
  nsDBFolderInfo* m_dbFolderInfo = nullptr;  // strong
  nsMsgKey m_nextPseudoMsgKey = 0xFFFFFFF0;
  nsCOMPtr<nsIMdbEnv> m_mdbEnv;
  nsCOMPtr<nsIMdbStore> m_mdbStore;
  nsCOMPtr<nsIMdbTable> m_mdbAllMsgHeadersTable;
  nsCOMPtr<nsIMdbTable> m_mdbAllThreadsTable;
  nsCString m_dbName;
  nsMsgKeyArray m_newSet;
  PRBool m_mdbTokensInitialized = false;
  std::vector<nsCOMPtr<nsIDBChangeListener>> m_ChangeListeners;
  std::vector<size_t*> m_liveIterators;
  nsCOMPtr<nsIMsgHeaderParser> m_HeaderParser;
  nsCOMPtr<nsIMimeConverter> m_mimeConverter;
  std::unordered_map<nsMsgKey, nsMsgHdr*> m_headersInUse;
  std::unordered_map<nsMsgKey, nsCOMPtr<nsIMsgDBHdr>> m_cachedHeaders;
  PRBool m_bCacheHeaders = true;
  uint32_t m_cacheSize = 512;
  nsMsgKey m_cachedThreadId = nsMsgKey_None;
  nsCOMPtr<nsIMsgThread> m_cachedThread;
  nsCOMPtr<nsIMdbFactory> m_mdbFactory;
  struct RefHashEntry {
    nsMsgKey threadId;
    uint32_t count;
  };
  std::unique_ptr<std::unordered_map<std::string, RefHashEntry>> m_refHash;
  nsCOMPtr<nsICollation> m_collationKeyGenerator;
  bool m_openReadError = false;
};

class nsMsgHdr : public nsIMsgDBHdr {
 public:
  friend class nsMsgDatabase;
  friend class nsMsgThread;
  nsMsgHdr(nsMsgDatabase* aDb, nsIMdbRow* aRow);
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetProperty(const char* aPropertyName, nsAString& aResult) override;
  NS_IMETHOD SetProperty(const char* aPropertyName, const nsAString& aValue) override;
  NS_IMETHOD SetStringProperty(const char* aPropertyName, const char* aValue) override;
  NS_IMETHOD GetStringProperty(const char* aPropertyName, char** aResult) override;
  NS_IMETHOD GetUint32Property(const char* aPropertyName, uint32_t* aResult) override;
  NS_IMETHOD SetUint32Property(const char* aPropertyName, uint32_t aValue) override;
  NS_IMETHOD GetIsRead(PRBool* aResult) override;
  NS_IMETHOD GetIsFlagged(PRBool* aResult) override;
  NS_IMETHOD GetIsIgnored(PRBool* aResult) override;
  NS_IMETHOD MarkRead(PRBool aRead) override;
  NS_IMETHOD MarkFlagged(PRBool aFlagged) override;
  NS_IMETHOD MarkHasAttachments(PRBool aHasAttachments) override;
  NS_IMETHOD GetPriority(nsMsgPriorityValue* aResult) override;
  NS_IMETHOD SetPriority(nsMsgPriorityValue aPriority) override;
  NS_IMETHOD SetPriorityString(const char* aPriority) override;
  NS_IMETHOD GetFlags(uint32_t* aFlags) override;
  NS_IMETHOD SetFlags(uint32_t aFlags) override;
  NS_IMETHOD OrFlags(uint32_t aFlags, uint32_t* aResult) override;
  NS_IMETHOD AndFlags(uint32_t aFlags, uint32_t* aResult) override;
  NS_IMETHOD GetThreadId(nsMsgKey* aResult) override;
  NS_IMETHOD SetThreadId(nsMsgKey aThreadId) override;
  NS_IMETHOD GetMessageKey(nsMsgKey* aResult) override;
  NS_IMETHOD SetMessageKey(nsMsgKey aKey) override;
  NS_IMETHOD GetThreadParent(nsMsgKey* aResult) override;
  NS_IMETHOD SetThreadParent(nsMsgKey aKey) override;
  NS_IMETHOD GetMessageSize(uint32_t* aResult) override;
  NS_IMETHOD SetMessageSize(uint32_t aSize) override;
  NS_IMETHOD GetLineCount(uint32_t* aResult) override;
  NS_IMETHOD SetLineCount(uint32_t aCount) override;
  NS_IMETHOD GetStatusOffset(uint32_t* aResult) override;
  NS_IMETHOD SetStatusOffset(uint32_t aOffset) override;
  NS_IMETHOD GetMessageOffset(uint32_t* aResult) override;
  NS_IMETHOD SetMessageOffset(uint32_t aOffset) override;
  NS_IMETHOD GetOfflineMessageSize(uint32_t* aResult) override;
  NS_IMETHOD SetOfflineMessageSize(uint32_t aSize) override;
  NS_IMETHOD GetDate(PRTime* aResult) override;
  NS_IMETHOD SetDate(PRTime aDate) override;
  NS_IMETHOD GetDateInSeconds(uint32_t* aResult) override;
  NS_IMETHOD GetMessageId(char** aResult) override;
  NS_IMETHOD SetMessageId(const char* aMessageId) override;
  NS_IMETHOD GetCcList(char** aResult) override;
  NS_IMETHOD SetCcList(const char* aCcList) override;
  NS_IMETHOD GetAuthor(char** aResult) override;
  NS_IMETHOD SetAuthor(const char* aAuthor) override;
  NS_IMETHOD GetSubject(char** aResult) override;
  NS_IMETHOD SetSubject(const char* aSubject) override;
  NS_IMETHOD GetRecipients(char** aResult) override;
  NS_IMETHOD SetRecipients(const char* aRecipients) override;
  NS_IMETHOD SetReferences(const char* aReferences) override;
  NS_IMETHOD GetNumReferences(uint16_t* aResult) override;
  NS_IMETHOD GetStringReference(int32_t aRefNum, nsACString& aResult) override;
  NS_IMETHOD SetRecipientsArray(const char* aNames, const char* aAddresses, uint32_t aNumAddresses) override;
  NS_IMETHOD SetCCListArray(const char* aNames, const char* aAddresses, uint32_t aNumAddresses) override;
  NS_IMETHOD GetDecodedAuthor(nsAString& aResult) override;
  NS_IMETHOD GetDecodedSubject(nsAString& aResult) override;
  NS_IMETHOD GetDecodedRecipients(nsAString& aResult) override;
  NS_IMETHOD GetAuthorCollationKey(uint8_t** aKey, uint32_t* aLength) override;
  NS_IMETHOD GetSubjectCollationKey(uint8_t** aKey, uint32_t* aLength) override;
  NS_IMETHOD GetRecipientsCollationKey(uint8_t** aKey, uint32_t* aLength) override;
  NS_IMETHOD GetCharset(char** aResult) override;
  NS_IMETHOD SetCharset(const char* aCharset) override;
  NS_IMETHOD GetLabel(uint32_t* aResult) override;
  NS_IMETHOD SetLabel(uint32_t aLabel) override;
  NS_IMETHOD GetAccountKey(char** aResult) override;
  NS_IMETHOD SetAccountKey(const char* aAccountKey) override;
  NS_IMETHOD GetFolder(nsIMsgFolder** aFolder) override;

  virtual uint32_t GetRawFlags();
  virtual nsresult InitCachedValues();
  virtual nsresult InitFlags();

  nsIMdbRow* GetMDBRow() { return m_mdbRow; }
  void ReleaseMDBRow() { m_mdbRow = nullptr; }
  nsMsgDatabase* GetMdb() { return m_mdb; }
  void ClearDatabase();
  // Forget cached values after the row's cells were replaced wholesale.
  void ClearCachedValues() { m_initedValues = 0; }
  // Longest references text kept for threading: hostile headers are cut.
  static const uint32_t kMaxReferences = 0xFFFF;
  // Labels take the three flag bits 25-27.
  static const uint32_t kMaxLabel = 7;

 protected:
  ~nsMsgHdr() override;
  nsresult ParseReferences(const char* aReferences);
  nsresult InitReferences();
  nsresult GetCell(mdb_token aColumn, nsCString& aResult);
  nsresult SetCell(mdb_token aColumn, const char* aValue);
  nsresult GetUInt32Cell(mdb_token aColumn, uint32_t* aResult, uint32_t aDefault = 0);
  nsresult SetUInt32Cell(mdb_token aColumn, uint32_t aValue);
  nsresult GetCharsetForDecoding(nsCString& aCharset, PRBool* aOverride);
  nsresult DecodeColumn(mdb_token aColumn, nsAString& aResult);
  nsresult BuildRecipientsFromArray(const char* aNames, const char* aAddresses, uint32_t aNumAddresses,
                                    nsCString& aResult);
  nsresult CollationKeyOf(mdb_token aColumn, bool aAuthor, uint8_t** aKey, uint32_t* aLength);
  nsresult CopyCellOut(mdb_token aColumn, char** aResult);

  nsMsgKey m_threadId = nsMsgKey_None;
  nsMsgKey m_messageKey = nsMsgKey_None;
  nsMsgKey m_threadParent = nsMsgKey_None;
  PRTime m_date = 0;
  uint32_t m_messageSize = 0;
  uint32_t m_flags = 0;
  uint16_t m_numReferences = 0;
  std::vector<nsCString> m_references;
  nsMsgDatabase* m_mdb = nullptr;  // strong
  nsCOMPtr<nsIMdbRow> m_mdbRow;
  uint32_t m_initedValues = 0;
};

class nsMsgThread : public nsIMsgThread {
 public:
  friend class nsMsgDatabase;
  friend class nsMsgThreadEnumerator;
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
  void Clear();

 protected:
  ~nsMsgThread() override;
  nsresult ChangeChildCount(int32_t aDelta);
  nsresult ChangeUnreadChildCount(int32_t aDelta);
  nsresult SetThreadRootKey(nsMsgKey aKey);
  nsresult RerootThread(nsIMsgDBHdr* aNewParent, nsIMsgDBHdr* aOldRoot, nsIDBChangeAnnouncer* aAnnouncer);
  nsresult ReparentChildrenOf(nsMsgKey aOldParent, nsMsgKey aNewParent, nsIDBChangeAnnouncer* aAnnouncer);
  nsresult ReparentNonReferenceChildrenOf(nsIMsgDBHdr* aTopLevelHdr, nsMsgKey aNewParentKey,
                                          nsIDBChangeAnnouncer* aAnnouncer);
  nsresult GetChildHdrForKey(nsMsgKey aKey, nsIMsgDBHdr** aResult, int32_t* aIndex);
  nsresult RemoveChild(nsMsgKey aKey);

  nsMsgDatabase* m_mdbDB;  // strong
  nsMsgKey m_threadKey = nsMsgKey_None;
  uint32_t m_numChildren = 0;
  uint32_t m_numUnreadChildren = 0;
  uint32_t m_flags = 0;
  nsCOMPtr<nsIMdbTable> m_mdbTable;
  nsCOMPtr<nsIMdbRow> m_metaRow;
  PRBool m_cachedValuesInitialized = false;
  nsMsgKey m_threadRootKey = nsMsgKey_None;
  uint32_t m_newestMsgDate = 0;
};

class nsDBFolderInfo : public nsIDBFolderInfo {
 public:
  explicit nsDBFolderInfo(nsMsgDatabase* aDb);
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetFlags(int32_t* aFlags) override;
  NS_IMETHOD SetFlags(int32_t aFlags) override;
  NS_IMETHOD OrFlags(int32_t aFlags, int32_t* aResult) override;
  NS_IMETHOD AndFlags(int32_t aFlags, int32_t* aResult) override;
  NS_IMETHOD SetHighWater(nsMsgKey aHighWater) override;
  NS_IMETHOD GetHighWater(nsMsgKey* aResult) override;
  NS_IMETHOD SetHighWaterForced(nsMsgKey aHighWater) override;
  NS_IMETHOD GetExpiredMark(nsMsgKey* aResult) override;
  NS_IMETHOD SetExpiredMark(nsMsgKey aExpiredKey) override;
  NS_IMETHOD GetFolderSize(uint32_t* aSize) override;
  NS_IMETHOD SetFolderSize(uint32_t aSize) override;
  NS_IMETHOD GetFolderDate(uint32_t* aDate) override;
  NS_IMETHOD SetFolderDate(uint32_t aDate) override;
  NS_IMETHOD ChangeNumUnreadMessages(int32_t aDelta) override;
  NS_IMETHOD ChangeNumMessages(int32_t aDelta) override;
  NS_IMETHOD GetNumUnreadMessages(int32_t* aResult) override;
  NS_IMETHOD SetNumUnreadMessages(int32_t aValue) override;
  NS_IMETHOD GetNumMessages(int32_t* aResult) override;
  NS_IMETHOD SetNumMessages(int32_t aValue) override;
  NS_IMETHOD GetExpungedBytes(uint32_t* aResult) override;
  NS_IMETHOD SetExpungedBytes(uint32_t aValue) override;
  NS_IMETHOD GetImapUidValidity(int32_t* aResult) override;
  NS_IMETHOD SetImapUidValidity(int32_t aValue) override;
  NS_IMETHOD GetVersion(uint32_t* aResult) override;
  NS_IMETHOD SetVersion(uint32_t aVersion) override;
  NS_IMETHOD GetImapTotalPendingMessages(int32_t* aResult) override;
  NS_IMETHOD SetImapTotalPendingMessages(int32_t aValue) override;
  NS_IMETHOD GetImapUnreadPendingMessages(int32_t* aResult) override;
  NS_IMETHOD SetImapUnreadPendingMessages(int32_t aValue) override;
  NS_IMETHOD GetViewType(int32_t* aResult) override;
  NS_IMETHOD SetViewType(int32_t aValue) override;
  NS_IMETHOD GetViewFlags(int32_t* aResult) override;
  NS_IMETHOD SetViewFlags(int32_t aValue) override;
  NS_IMETHOD GetSortType(int32_t* aResult) override;
  NS_IMETHOD SetSortType(int32_t aValue) override;
  NS_IMETHOD GetSortOrder(int32_t* aResult) override;
  NS_IMETHOD SetSortOrder(int32_t aValue) override;
  NS_IMETHOD ChangeExpungedBytes(int32_t aDelta) override;
  NS_IMETHOD GetCharPtrProperty(const char* aPropertyName, char** aResult) override;
  NS_IMETHOD SetCharPtrProperty(const char* aPropertyName, const char* aValue) override;
  NS_IMETHOD SetUint32Property(const char* aPropertyName, uint32_t aValue) override;
  NS_IMETHOD GetUint32Property(const char* aPropertyName, uint32_t aDefaultValue, uint32_t* aResult) override;
  NS_IMETHOD GetBooleanProperty(const char* aPropertyName, PRBool aDefaultValue, PRBool* aResult) override;
  NS_IMETHOD SetBooleanProperty(const char* aPropertyName, PRBool aValue) override;
  NS_IMETHOD GetPropertyCopy(nsIDBFolderInfo** aResult) override;
  NS_IMETHOD InitFromPropertyCopy(nsIDBFolderInfo* aPropertyCopy) override;
  NS_IMETHOD GetEffectiveCharacterSet(nsACString& aResult) override;
  NS_IMETHOD SetCharacterSet(const char* aCharset) override;
  NS_IMETHOD GetCharacterSet(char** aResult) override;
  NS_IMETHOD GetCharacterSetOverride(PRBool* aResult) override;
  NS_IMETHOD SetCharacterSetOverride(PRBool aOverride) override;
  NS_IMETHOD GetLocale(nsAString& aResult) override;
  NS_IMETHOD SetLocale(const nsAString& aLocale) override;
  NS_IMETHOD GetMailboxName(nsAString& aResult) override;
  NS_IMETHOD SetMailboxName(const nsAString& aName) override;
  NS_IMETHOD GetProperty(const char* aPropertyName, nsAString& aResult) override;
  NS_IMETHOD SetProperty(const char* aPropertyName, const nsAString& aValue) override;
  NS_IMETHOD GetKnownArtsSet(char** aResult) override;
  NS_IMETHOD SetKnownArtsSet(const char* aSet) override;
  NS_IMETHOD GetFolderName(char** aResult) override;
  NS_IMETHOD SetFolderName(const char* aName) override;

  nsresult AddToNewMDB();
  nsresult InitFromExistingDB();
  nsresult LoadMemberVariables();
  nsresult ChangeImapTotalPendingMessages(int32_t aDelta);
  nsresult ChangeImapUnreadPendingMessages(int32_t aDelta);
  void ReleaseExternalReferences();
  void SetDatabase(nsMsgDatabase* aDb) { m_mdb = aDb; }

  // Property copies (no database): names and values of every cell.
  std::vector<nsCString> m_copyNames, m_copyValues;

 protected:
  ~nsDBFolderInfo() override;
  nsresult InitMDBInfo();
  nsresult SetUint32Column(mdb_token aColumn, uint32_t aValue);
  nsresult GetUint32Column(mdb_token aColumn, uint32_t* aResult, uint32_t aDefault = 0);
  nsresult GetStringProp(const char* aName, nsCString& aResult);
  nsresult SetStringProp(const char* aName, const nsACString& aValue);
  bool CanWrite() const;
  static void InitGlobals();

  uint32_t m_folderSize = 0;
  uint32_t m_expungedBytes = 0;
  uint32_t m_folderDate = 0;
  nsMsgKey m_highWaterMessageKey = 0;
  int32_t m_numUnreadMessages = 0;
  int32_t m_numMessages = 0;
  int32_t m_flags = 0;
  uint16_t m_version = 1;
  int32_t m_ImapUidValidity = 0;
  int32_t m_totalPendingMessages = 0;
  int32_t m_unreadPendingMessages = 0;
  nsMsgKey m_expiredMark = 0;
  nsMsgDatabase* m_mdb = nullptr;  // not a reference
  nsCOMPtr<nsIMdbTable> m_mdbTable;
  nsCOMPtr<nsIMdbRow> m_mdbRow;
  nsCString m_charSet;
  PRBool m_charSetOverride = false;
  mdb_token m_rowScopeToken = 0, m_tableKindToken = 0;
  mdb_token m_mailboxNameColumnToken = 0, m_numMessagesColumnToken = 0, m_numUnreadMessagesColumnToken = 0,
            m_flagsColumnToken = 0, m_folderSizeColumnToken = 0, m_expungedBytesColumnToken = 0,
            m_folderDateColumnToken = 0, m_highWaterMessageKeyColumnToken = 0, m_imapUidValidityColumnToken = 0,
            m_totalPendingMessagesColumnToken = 0, m_unreadPendingMessagesColumnToken = 0,
            m_expiredMarkColumnToken = 0, m_versionColumnToken = 0;
  PRBool m_mdbTokensInitialized = false;
};

class nsMsgRetentionSettings final : public nsIMsgRetentionSettings {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetUseServerDefaults(PRBool* aResult) override;
  NS_IMETHOD SetUseServerDefaults(PRBool aValue) override;
  NS_IMETHOD GetRetainByPreference(int32_t* aResult) override;
  NS_IMETHOD SetRetainByPreference(int32_t aValue) override;
  NS_IMETHOD GetDaysToKeepHdrs(uint32_t* aResult) override;
  NS_IMETHOD SetDaysToKeepHdrs(uint32_t aValue) override;
  NS_IMETHOD GetNumHeadersToKeep(uint32_t* aResult) override;
  NS_IMETHOD SetNumHeadersToKeep(uint32_t aValue) override;
  NS_IMETHOD GetKeepUnreadMessagesOnly(PRBool* aResult) override;
  NS_IMETHOD SetKeepUnreadMessagesOnly(PRBool aValue) override;
  NS_IMETHOD GetCleanupBodiesByDays(PRBool* aResult) override;
  NS_IMETHOD SetCleanupBodiesByDays(PRBool aValue) override;
  NS_IMETHOD GetDaysToKeepBodies(uint32_t* aResult) override;
  NS_IMETHOD SetDaysToKeepBodies(uint32_t aValue) override;

 private:
  ~nsMsgRetentionSettings() = default;
  int32_t m_retainByPreference = 0;
  uint32_t m_daysToKeepHdrs = 0;
  uint32_t m_numHeadersToKeep = 0;
  uint32_t m_daysToKeepBodies = 0;
  PRBool m_keepUnreadMessagesOnly = false;
  PRBool m_useServerDefaults = false;
  PRBool m_cleanupBodiesByDays = false;
};

class nsMsgDownloadSettings final : public nsIMsgDownloadSettings {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetUseServerDefaults(PRBool* aResult) override;
  NS_IMETHOD SetUseServerDefaults(PRBool aValue) override;
  NS_IMETHOD GetDownloadByDate(PRBool* aResult) override;
  NS_IMETHOD SetDownloadByDate(PRBool aValue) override;
  NS_IMETHOD GetDownloadUnreadOnly(PRBool* aResult) override;
  NS_IMETHOD SetDownloadUnreadOnly(PRBool aValue) override;
  NS_IMETHOD GetAgeLimitOfMsgsToDownload(uint32_t* aResult) override;
  NS_IMETHOD SetAgeLimitOfMsgsToDownload(uint32_t aValue) override;

 private:
  ~nsMsgDownloadSettings() = default;
  PRBool m_useServerDefaults = false;
  PRBool m_downloadUnreadOnly = false;
  PRBool m_downloadByDate = false;
  uint32_t m_ageLimitOfMsgsToDownload = 0;
};

// Walks a table's rows handing out headers.
class nsMsgDBEnumerator final : public nsISimpleEnumerator {
 public:
  nsMsgDBEnumerator(nsMsgDatabase* aDb, nsIMdbTable* aTable, nsMsgDBEnumeratorFilter aFilter, void* aClosure);
  NS_DECL_ISUPPORTS
  NS_IMETHOD HasMoreElements(PRBool* aResult) override;
  NS_IMETHOD GetNext(nsISupports** aResult) override;

 private:
  ~nsMsgDBEnumerator() override;
  nsresult PrefetchNext();
  nsCOMPtr<nsIMsgDatabase> mDBHolder;
  nsMsgDatabase* mDB;
  nsCOMPtr<nsIMdbTable> mTable;
  nsCOMPtr<nsIMdbTableRowCursor> mRowCursor;
  nsCOMPtr<nsIMsgDBHdr> mResultHdr;
  bool mDone = false;
  bool mNextPrefetched = false;
  nsMsgDBEnumeratorFilter mFilter;
  void* mClosure;
};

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
  nsMsgDatabase* mDB;  // strong until the database goes away
  nsCOMPtr<nsIMdbPortTableCursor> mTableCursor;
  nsCOMPtr<nsIMsgThread> mResultThread;
  bool mDone = false;
  bool mNextPrefetched = false;
};
