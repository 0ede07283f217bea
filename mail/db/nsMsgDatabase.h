// The summary database over the storage engine: the store, its tables and
// caches, threading and the open-database list. Main thread only.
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
#include "nsMsgDBTokens.h"
#include "nsThreadOwner.h"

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

// Answered only by nsMsgDatabase and its kinds.
#define NS_MSGDATABASE_IMPL_IID {0x59843e66, 0xdf71, 0x44c2, {0x87, 0x42, 0xe7, 0x4d, 0x89, 0x92, 0x1f, 0x69}}

class nsMsgDatabase : public nsIMsgDatabase {
 public:
  nsMsgDatabase();
  NS_DECL_ISUPPORTS
  static const nsIID& ImplIID() {
    static const nsIID kIID = NS_MSGDATABASE_IMPL_IID;
    return kIID;
  }
  // The database behind an interface pointer; null for one that is not ours.
  static nsMsgDatabase* FromMsgDatabase(nsIMsgDatabase* aDb);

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
  // The column's token when the file names it already, else 0.
  mdb_token ExistingToken(const char* aName);

  nsIMdbEnv* GetEnv() { return m_mdbEnv; }
  nsIMdbStore* GetStore() { return m_mdbStore; }
  nsIMsgFolder* GetFolder() { return m_folder; }
  void SetFolder(nsIMsgFolder* aFolder);
  // Recounts when the messages table and the folder info disagree on the
  // number of messages.
  void SyncCountsIfOff();
  nsresult GetThreadForThreadId(nsMsgKey aKey, nsIMsgThread** aResult);
  // An emptied thread's row leaves the all-threads table.
  void CutThreadRow(nsMsgKey aThreadKey);
  nsresult GetMsgHdrForRow(nsIMdbRow* aRow, nsIMsgDBHdr** aResult);
  nsresult EnumerateMessagesFiltered(nsIMdbTable* aTable, nsMsgDBEnumeratorFilter aFilter, void* aClosure,
                                     nsISimpleEnumerator** aResult);
  bool InNewList(nsMsgKey aKey) const;
  void RemoveFromNewList(nsMsgKey aKey);
  const nsCString& GetSummaryPath() const { return m_dbName; }
  void UpdateFolderCacheCounts();
  // A pack of a large summary runs over several events of the owning
  // thread, a few milliseconds each (the store finishes it first if anything
  // else uses it meanwhile); these take the next part or finish it.
  void ContinueCommit();
  void FinishPendingCommit();
  bool StepCommit(bool aToTheEnd);
  nsDBFolderInfo* FolderInfo() { return m_dbFolderInfo; }
  nsresult GetHeaderParser(nsIMsgHeaderParser** aParser);
  nsresult GetMimeConverter(nsIMimeConverter** aConverter);
  bool IsStoreOpen() const { return m_mdbStore != nullptr; }
  // The in-use table: every live header object, no reference held.
  void AddHdrToUseCache(nsMsgHdr* aHdr, nsMsgKey aKey);
  void RemoveHdrFromUseCache(nsMsgHdr* aHdr, nsMsgKey aKey);
  uint32_t CachedHeaderCount() const { return uint32_t(m_cachedHeaders.size()); }
  size_t HeadersInUseBuckets() const { return m_headersInUse.bucket_count(); }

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

  // The column, scope and kind tokens of the summary, set by InitMDBInfo.
  const nsMsgDBTokens& Tokens() const { return m_tokens; }

  // Whether a header or one of its ancestors in its thread carries the
  // ignored flag. Answers are remembered for every header a walk passes, so
  // adding to a long reply chain costs a step or two, not the whole chain.
  bool HdrAncestryIgnored(nsIMsgDBHdr* aHdr);
  // Called before a cell of a row is written: a change that could alter a
  // remembered answer (flags, parent, thread) forgets them all.
  void NoteAncestryCellChange(nsIMdbRow* aRow, mdb_token aColumn, const uint32_t* aNewValue);
  // A header moving to another key: a remembered answer may have found
  // its parent by either key.
  void NoteHdrKeyChange(nsIMdbRow* aRow, nsMsgKey aNewKey);
  // Headers visited by HdrAncestryIgnored since the database opened (tests).
  uint64_t AncestryStepCount() const { return m_ancestrySteps; }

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
  nsRefPtr<nsDBFolderInfo> m_dbFolderInfo;
  nsMsgKey m_nextPseudoMsgKey = 0xFFFFFFF0;
  nsCOMPtr<nsIMdbEnv> m_mdbEnv;
  nsCOMPtr<nsIMdbStore> m_mdbStore;
  nsCOMPtr<nsIMdbThumb> m_pendingCommit;  // a commit running over several events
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
  std::unordered_map<mdb_id, bool> m_ignoredAncestry;  // by header row id
  uint64_t m_ancestrySteps = 0;
  nsMsgDBTokens m_tokens;
  // Main thread only: the thread that made it.
  nsThreadOwner m_owner;
};
