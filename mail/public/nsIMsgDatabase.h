// A folder's summary database and the service that opens and caches them.
#pragma once

#include <cstdint>
#include <prtime.h>
#include <vector>
#include "MailNewsTypes.h"
#include "nsIDBChangeListener.h"
#include "nsStringAPI.h"

class nsIDBFolderInfo;
class nsILocalFile;
class nsIMsgDBHdr;
class nsIMsgDownloadSettings;
class nsIMsgFolder;
class nsIMsgOfflineImapOperation;
class nsIMsgRetentionSettings;
class nsIMsgThread;
class nsIOutputStream;
class nsISimpleEnumerator;

// Keys handed between callers and the database; always ascending where
// an operation says sorted.
typedef std::vector<nsMsgKey> nsMsgKeyArray;

#define NS_MSGDB_SERVICE_CONTRACTID "@zoduvid.ezu/msgDatabase/msgDBService;1"
#define NS_MSGDB_CONTRACTID_PREFIX "@zoduvid.ezu/nsMsgDatabase/msgDB-"
#define NS_MAILBOXDB_CONTRACTID "@zoduvid.ezu/nsMsgDatabase/msgDB-mailbox"
#define NS_IMAPDB_CONTRACTID "@zoduvid.ezu/nsMsgDatabase/msgDB-imap"
#define NS_NEWSDB_CONTRACTID "@zoduvid.ezu/nsMsgDatabase/msgDB-news"
#define NS_MSG_RETENTIONSETTINGS_CONTRACTID "@zoduvid.ezu/msgDatabase/retentionSettings;1"
#define NS_MSG_DOWNLOADSETTINGS_CONTRACTID "@zoduvid.ezu/msgDatabase/downloadSettings;1"

// Commit kinds.
namespace nsMsgDBCommitType {
// kIncrementalCommit: what a large commit writes, never packing the file
// (that waits for a later large or session commit), so its time stays with
// what changed.
enum : int32_t { kSmallCommit = 0, kLargeCommit = 1, kSessionCommit = 2, kCompressCommit = 3, kIncrementalCommit = 4 };
}

// Results of opening a summary.
#define NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE nsresult(0x80550005)
#define NS_MSG_ERROR_FOLDER_SUMMARY_MISSING nsresult(0x80550006)
#define NS_MSG_ERROR_FOLDER_MISSING nsresult(0x80550007)
#define NS_MSG_MESSAGE_NOT_FOUND nsresult(0x80550008)
#define NS_MSG_FOLDER_BUSY nsresult(0x8055000a)
#define NS_ERROR_FILE_COULD_NOT_CREATE_SUMMARY nsresult(0x80520006)

#define NS_IMSGDATABASE_IID {0xa2e8524f, 0x4a4c, 0x4dec, {0x95, 0x27, 0xb8, 0xd4, 0x84, 0x76, 0x7c, 0x90}}

class nsIMsgDatabase : public nsIDBChangeAnnouncer {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGDATABASE_IID)

  NS_IMETHOD Open(nsILocalFile* aFolderName, PRBool aCreate, PRBool aLeaveInvalidDB) = 0;
  NS_IMETHOD ForceFolderDBClosed(nsIMsgFolder* aFolder) = 0;
  NS_IMETHOD Close(PRBool aForceCommit) = 0;
  NS_IMETHOD Commit(int32_t aCommitType) = 0;
  NS_IMETHOD ForceClosed() = 0;
  NS_IMETHOD ClearCachedHdrs() = 0;
  NS_IMETHOD ResetHdrCacheSize(uint32_t aSize) = 0;
  NS_IMETHOD GetDBFolderInfo(nsIDBFolderInfo** aResult) = 0;
  NS_IMETHOD GetMsgHdrForKey(nsMsgKey aKey, nsIMsgDBHdr** aResult) = 0;
  NS_IMETHOD GetMsgHdrForMessageID(const char* aMsgID, nsIMsgDBHdr** aResult) = 0;
  NS_IMETHOD ContainsKey(nsMsgKey aKey, PRBool* aContains) = 0;
  NS_IMETHOD CreateNewHdr(nsMsgKey aKey, nsIMsgDBHdr** aNewHdr) = 0;
  NS_IMETHOD AddNewHdrToDB(nsIMsgDBHdr* aNewHdr, PRBool aNotify) = 0;
  NS_IMETHOD CopyHdrFromExistingHdr(nsMsgKey aKey, nsIMsgDBHdr* aExistingHdr, PRBool aAddHdrToDB,
                                    nsIMsgDBHdr** aNewHdr) = 0;
  NS_IMETHOD ListAllKeys(nsMsgKeyArray* aOutputKeys) = 0;
  NS_IMETHOD EnumerateMessages(nsISimpleEnumerator** aResult) = 0;
  NS_IMETHOD EnumerateThreads(nsISimpleEnumerator** aResult) = 0;
  NS_IMETHOD SyncCounts() = 0;
  NS_IMETHOD GetThreadContainingMsgHdr(nsIMsgDBHdr* aMsgHdr, nsIMsgThread** aResult) = 0;
  NS_IMETHOD MarkHdrRead(nsIMsgDBHdr* aMsgHdr, PRBool aRead, nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD MarkHdrReplied(nsIMsgDBHdr* aMsgHdr, PRBool aReplied, nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD MarkHdrMarked(nsIMsgDBHdr* aMsgHdr, PRBool aMarked, nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD MarkMDNNeeded(nsMsgKey aKey, PRBool aNeeded, nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD IsMDNNeeded(nsMsgKey aKey, PRBool* aNeeded) = 0;
  NS_IMETHOD MarkMDNSent(nsMsgKey aKey, PRBool aSent, nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD IsMDNSent(nsMsgKey aKey, PRBool* aSent) = 0;
  NS_IMETHOD MarkRead(nsMsgKey aKey, PRBool aRead, nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD MarkReplied(nsMsgKey aKey, PRBool aReplied, nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD MarkForwarded(nsMsgKey aKey, PRBool aForwarded, nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD MarkHasAttachments(nsMsgKey aKey, PRBool aHasAttachments, nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD MarkThreadRead(nsIMsgThread* aThread, nsIDBChangeListener* aInstigator, nsMsgKeyArray* aThoseMarked) = 0;
  NS_IMETHOD MarkThreadIgnored(nsIMsgThread* aThread, nsMsgKey aThreadKey, PRBool aIgnored,
                               nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD MarkThreadWatched(nsIMsgThread* aThread, nsMsgKey aThreadKey, PRBool aWatched,
                               nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD MarkHeaderIgnored(nsIMsgDBHdr* aMsgHdr, PRBool aIgnored, nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD IsRead(nsMsgKey aKey, PRBool* aRead) = 0;
  NS_IMETHOD IsIgnored(nsMsgKey aKey, PRBool* aIgnored) = 0;
  NS_IMETHOD IsMarked(nsMsgKey aKey, PRBool* aMarked) = 0;
  NS_IMETHOD HasAttachments(nsMsgKey aKey, PRBool* aHasAttachments) = 0;
  NS_IMETHOD MarkAllRead(nsMsgKeyArray* aThoseMarked) = 0;
  NS_IMETHOD MarkReadByDate(PRTime aStartDate, PRTime aEndDate, nsMsgKeyArray* aMarkedIds) = 0;
  NS_IMETHOD DeleteMessages(nsMsgKeyArray* aKeys, nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD DeleteMessage(nsMsgKey aKey, nsIDBChangeListener* aInstigator, PRBool aCommit) = 0;
  NS_IMETHOD DeleteHeader(nsIMsgDBHdr* aMsgHdr, nsIDBChangeListener* aInstigator, PRBool aCommit,
                          PRBool aNotify) = 0;
  NS_IMETHOD RemoveHeaderMdbRow(nsIMsgDBHdr* aMsgHdr) = 0;
  NS_IMETHOD UndoDelete(nsIMsgDBHdr* aMsgHdr) = 0;
  NS_IMETHOD MarkMarked(nsMsgKey aKey, PRBool aMarked, nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD MarkOffline(nsMsgKey aKey, PRBool aOffline, nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD MarkImapDeleted(nsMsgKey aKey, PRBool aDeleted, nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD SetLabel(nsMsgKey aKey, uint32_t aLabel) = 0;
  NS_IMETHOD SetStringProperty(nsMsgKey aKey, const char* aProperty, const char* aValue) = 0;
  NS_IMETHOD GetFirstNew(nsMsgKey* aResult) = 0;
  NS_IMETHOD GetMsgRetentionSettings(nsIMsgRetentionSettings** aSettings) = 0;
  NS_IMETHOD SetMsgRetentionSettings(nsIMsgRetentionSettings* aSettings) = 0;
  NS_IMETHOD ApplyRetentionSettings(nsIMsgRetentionSettings* aSettings, PRBool aDeleteViaFolder) = 0;
  NS_IMETHOD GetMsgDownloadSettings(nsIMsgDownloadSettings** aSettings) = 0;
  NS_IMETHOD SetMsgDownloadSettings(nsIMsgDownloadSettings* aSettings) = 0;
  NS_IMETHOD HasNew(PRBool* aHasNew) = 0;
  NS_IMETHOD ClearNewList(PRBool aNotify) = 0;
  NS_IMETHOD AddToNewList(nsMsgKey aKey) = 0;
  NS_IMETHOD GetSummaryValid(PRBool* aValid) = 0;
  NS_IMETHOD SetSummaryValid(PRBool aValid) = 0;
  NS_IMETHOD StartBatch() = 0;
  NS_IMETHOD EndBatch() = 0;
  NS_IMETHOD GetOfflineOpForKey(nsMsgKey aKey, PRBool aCreate, nsIMsgOfflineImapOperation** aOp) = 0;
  NS_IMETHOD RemoveOfflineOp(nsIMsgOfflineImapOperation* aOp) = 0;
  NS_IMETHOD Reserved77() = 0;
  NS_IMETHOD ListAllOfflineOpIds(nsMsgKeyArray* aOfflineOpIds) = 0;
  NS_IMETHOD ListAllOfflineDeletes(nsMsgKeyArray* aOfflineDeletes) = 0;
  NS_IMETHOD ListAllOfflineMsgs(nsMsgKeyArray* aKeys) = 0;
  NS_IMETHOD SetAttributesOnPendingHdr(nsIMsgDBHdr* aPendingHdr, const char* aProperty, const char* aPropertyVal,
                                       int32_t aFlags) = 0;
  NS_IMETHOD GetLowWaterArticleNum(nsMsgKey* aKey) = 0;
  NS_IMETHOD GetHighWaterArticleNum(nsMsgKey* aKey) = 0;
  NS_IMETHOD GetNextPseudoMsgKey(nsMsgKey* aKey) = 0;
  NS_IMETHOD SetNextPseudoMsgKey(nsMsgKey aKey) = 0;
  NS_IMETHOD GetNextFreeNegativeKey(nsMsgKey* aKey) = 0;
  NS_IMETHOD CreateCollationKey(const nsAString& aSource, uint8_t** aKey, uint32_t* aLength) = 0;
  NS_IMETHOD CompareCollationKeys(const uint8_t* aKey1, uint32_t aLen1, const uint8_t* aKey2, uint32_t aLen2,
                                  int32_t* aResult) = 0;
  NS_IMETHOD GetDefaultViewFlags(int32_t* aViewFlags) = 0;
  NS_IMETHOD GetDefaultSortType(int32_t* aSortType) = 0;
  NS_IMETHOD GetDefaultSortOrder(int32_t* aSortOrder) = 0;
  NS_IMETHOD GetMsgHdrCacheSize(uint32_t* aSize) = 0;
  NS_IMETHOD SetMsgHdrCacheSize(uint32_t aSize) = 0;
  NS_IMETHOD GetFolderStream(nsIOutputStream** aStream) = 0;
  NS_IMETHOD SetFolderStream(nsIOutputStream* aStream) = 0;
  NS_IMETHOD GetNewList(uint32_t* aCount, nsMsgKey** aNewKeys) = 0;
  NS_IMETHOD GetCachedHits(const char* aSearchFolderUri, nsISimpleEnumerator** aEnumerator) = 0;
  NS_IMETHOD RefreshCache(const char* aSearchFolderUri, uint32_t aNumKeys, nsMsgKey* aNewHits,
                          uint32_t* aNumBadHits, nsMsgKey** aStaleHits) = 0;
  NS_IMETHOD UpdateHdrInCache(const char* aSearchFolderUri, nsIMsgDBHdr* aHdr, PRBool aAdd) = 0;
  NS_IMETHOD HdrIsInCache(const char* aSearchFolderUri, nsIMsgDBHdr* aHdr, PRBool* aResult) = 0;
};

#define NS_IMSGDBSERVICE_IID {0x245ca10b, 0xb9ac, 0x4f7a, {0x8f, 0x7f, 0xfd, 0x26, 0xec, 0xd2, 0x04, 0xc8}}

class nsIMsgDBService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGDBSERVICE_IID)
  NS_IMETHOD OpenFolderDB(nsIMsgFolder* aFolder, PRBool aCreate, PRBool aLeaveInvalidDB,
                          nsIMsgDatabase** aResult) = 0;
  NS_IMETHOD OpenMailDBFromFile(nsILocalFile* aFolderName, PRBool aCreate, PRBool aLeaveInvalidDB,
                                nsIMsgDatabase** aResult) = 0;
  NS_IMETHOD RegisterPendingListener(nsIMsgFolder* aFolder, nsIDBChangeListener* aListener) = 0;
  NS_IMETHOD UnregisterPendingListener(nsIDBChangeListener* aListener) = 0;
};
