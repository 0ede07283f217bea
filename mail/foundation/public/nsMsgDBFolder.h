// The base class of every message folder: an RDF resource whose value is
// the folder URI, an nsIMsgFolder, a change listener of its summary
// database and a listener of the URLs that update it. Folder kinds derive
// from it and give GetDatabase, GetIncomingServerType and their own
// store operations.
#pragma once

#include <vector>
#include "nsCOMPtr.h"
#include "nsIDBChangeListener.h"
#include "nsIFolderListener.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgRetentionSettings.h"
#include "nsIUrlListener.h"
#include "nsIWeakReference.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIOutputStream.h"
#include "nsRDFResource.h"
#include "nsTObserverArray.h"

class nsIJunkMailPlugin;

class nsIMsgFolderCacheElement;

// Result codes of the folder base.
#define NS_MSG_FOLDER_EXISTS nsresult(0x80550013)
#define NS_MSG_COULD_NOT_CREATE_DIRECTORY nsresult(0x8055000B)
#define NS_MSGCOMP_ERROR_NO_STRING_PROPERTY nsresult(0x80550007)

class nsMsgDBFolder : public nsRDFResource,
                      public nsSupportsWeakReference,
                      public nsIMsgFolder,
                      public nsIDBChangeListener,
                      public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIURLLISTENER

  // nsIRDFResource: stores the URI, then CreateBaseMessageURI.
  NS_IMETHOD Init(const char* aURI) override;

  // nsIMsgFolder, in slot order.
  NS_IMETHOD GetMessages(nsIMsgWindow* aMsgWindow, nsISimpleEnumerator** aResult) override;
  NS_IMETHOD StartFolderLoading() override;
  NS_IMETHOD EndFolderLoading() override;
  NS_IMETHOD UpdateFolder(nsIMsgWindow* aWindow) override;
  NS_IMETHOD GetPrettiestName(nsAString& aName) override;
  NS_IMETHOD GetFolderURL(nsACString& aURL) override;
  NS_IMETHOD GetShowDeletedMessages(PRBool* aResult) override;
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override;
  NS_IMETHOD GetIsServer(PRBool* aResult) override;
  NS_IMETHOD GetCanSubscribe(PRBool* aResult) override;
  NS_IMETHOD GetCanFileMessages(PRBool* aResult) override;
  NS_IMETHOD GetNoSelect(PRBool* aResult) override;
  NS_IMETHOD GetImapShared(PRBool* aResult) override;
  NS_IMETHOD GetCanDeleteMessages(PRBool* aResult) override;
  NS_IMETHOD GetCanCreateSubfolders(PRBool* aResult) override;
  NS_IMETHOD GetCanRename(PRBool* aResult) override;
  NS_IMETHOD GetCanCompact(PRBool* aResult) override;
  NS_IMETHOD GetRootFolder(nsIMsgFolder** aRootFolder) override;
  NS_IMETHOD GetFilterList(nsIMsgWindow* aMsgWindow, nsIMsgFilterList** aResult) override;
  NS_IMETHOD SetFilterList(nsIMsgFilterList* aFilterList) override;
  NS_IMETHOD ForceDBClosed() override;
  NS_IMETHOD Delete() override;
  NS_IMETHOD DeleteSubFolders(nsIArray* aFolders, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD PropagateDelete(nsIMsgFolder* aFolder, PRBool aDeleteStorage, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD RecursiveDelete(PRBool aDeleteStorage, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD CreateSubfolder(const nsAString& aFolderName, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD AddSubfolder(const nsAString& aFolderName, nsIMsgFolder** aNewFolder) override;
  NS_IMETHOD CreateStorageIfMissing(nsIUrlListener* aUrlListener) override;
  NS_IMETHOD Compact(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD CompactAll(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsISupportsArray* aFolderArray, PRBool aCompactOfflineAlso, nsISupportsArray* aOfflineFolderArray) override;
  NS_IMETHOD CompactAllOfflineStores(nsIMsgWindow* aMsgWindow, nsISupportsArray* aOfflineFolderArray) override;
  NS_IMETHOD EmptyTrash(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) override;
  NS_IMETHOD Rename(const nsAString& aName, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD RenameSubFolders(nsIMsgWindow* aMsgWindow, nsIMsgFolder* aOldFolder) override;
  NS_IMETHOD GenerateUniqueSubfolderName(const nsAString& aPrefix, nsIMsgFolder* aOtherFolder, nsAString& aName) override;
  NS_IMETHOD UpdateSummaryTotals(PRBool aForce) override;
  NS_IMETHOD SummaryChanged() override;
  NS_IMETHOD GetNumUnread(PRBool aDeep, int32_t* aNumUnread) override;
  NS_IMETHOD GetTotalMessages(PRBool aDeep, int32_t* aTotal) override;
  NS_IMETHOD GetHasNewMessages(PRBool* aResult) override;
  NS_IMETHOD SetHasNewMessages(PRBool aValue) override;
  NS_IMETHOD GetFirstNewMessage(nsIMsgDBHdr** aResult) override;
  NS_IMETHOD ClearNewMessages() override;
  NS_IMETHOD GetExpungedBytes(uint32_t* aResult) override;
  NS_IMETHOD GetDeletable(PRBool* aResult) override;
  NS_IMETHOD GetDisplayRecipients(PRBool* aResult) override;
  NS_IMETHOD GetManyHeadersToDownload(PRBool* aResult) override;
  NS_IMETHOD GetRequiresCleanup(PRBool* aResult) override;
  NS_IMETHOD ClearRequiresCleanup() override;
  NS_IMETHOD GetKnowsSearchNntpExtension(PRBool* aResult) override;
  NS_IMETHOD GetAllowsPosting(PRBool* aResult) override;
  NS_IMETHOD GetRelativePathName(nsACString& aPath) override;
  NS_IMETHOD GetSizeOnDisk(uint32_t* aSize) override;
  NS_IMETHOD SetSizeOnDisk(uint32_t aSize) override;
  NS_IMETHOD GetUsername(nsACString& aUsername) override;
  NS_IMETHOD GetHostname(nsACString& aHostname) override;
  NS_IMETHOD SetFlag(uint32_t aFlag) override;
  NS_IMETHOD ClearFlag(uint32_t aFlag) override;
  NS_IMETHOD GetFlag(uint32_t aFlag, PRBool* aResult) override;
  NS_IMETHOD ToggleFlag(uint32_t aFlag) override;
  NS_IMETHOD OnFlagChange(uint32_t aFlag) override;
  NS_IMETHOD GetFlags(uint32_t* aFlags) override;
  NS_IMETHOD SetFlags(uint32_t aFlags) override;
  NS_IMETHOD ApplyIdentityFolderFlags() override;
  NS_IMETHOD GetFolderWithFlags(uint32_t aFlags, nsIMsgFolder** aResult) override;
  NS_IMETHOD GetFoldersWithFlags(uint32_t aFlags, nsIArray** aResult) override;
  NS_IMETHOD ListFoldersWithFlags(uint32_t aFlags, nsIMutableArray* aFolders) override;
  NS_IMETHOD GetExpansionArray(nsISupportsArray* aExpansionArray) override;
  NS_IMETHOD GetUriForMsg(nsIMsgDBHdr* aMsgHdr, nsACString& aURI) override;
  NS_IMETHOD DeleteMessages(nsIArray* aMessages, nsIMsgWindow* aMsgWindow, PRBool aDeleteStorage, PRBool aIsMove, nsIMsgCopyServiceListener* aListener, PRBool aAllowUndo) override;
  NS_IMETHOD CopyMessages(nsIMsgFolder* aSrcFolder, nsIArray* aMessages, PRBool aIsMove, nsIMsgWindow* aMsgWindow, nsIMsgCopyServiceListener* aListener, PRBool aIsFolder, PRBool aAllowUndo) override;
  NS_IMETHOD CopyFolder(nsIMsgFolder* aSrcFolder, PRBool aIsMoveFolder, nsIMsgWindow* aMsgWindow, nsIMsgCopyServiceListener* aListener) override;
  NS_IMETHOD CopyFileMessage(nsILocalFile* aFile, nsIMsgDBHdr* aMsgToReplace, PRBool aIsDraft, uint32_t aNewMsgFlags, nsIMsgWindow* aMsgWindow, nsIMsgCopyServiceListener* aListener) override;
  NS_IMETHOD AcquireSemaphore(nsISupports* aSemHolder) override;
  NS_IMETHOD ReleaseSemaphore(nsISupports* aSemHolder) override;
  NS_IMETHOD TestSemaphore(nsISupports* aSemHolder, PRBool* aResult) override;
  NS_IMETHOD GetLocked(PRBool* aLocked) override;
  NS_IMETHOD GetNewMessages(nsIMsgWindow* aWindow, nsIUrlListener* aListener) override;
  NS_IMETHOD WriteToFolderCache(nsIMsgFolderCache* aFolderCache, PRBool aDeep) override;
  NS_IMETHOD GetCharset(nsACString& aCharset) override;
  NS_IMETHOD SetCharset(const nsACString& aCharset) override;
  NS_IMETHOD GetCharsetOverride(PRBool* aOverride) override;
  NS_IMETHOD SetCharsetOverride(PRBool aOverride) override;
  NS_IMETHOD GetBiffState(uint32_t* aBiffState) override;
  NS_IMETHOD SetBiffState(uint32_t aBiffState) override;
  NS_IMETHOD GetNumNewMessages(PRBool aDeep, int32_t* aNumNew) override;
  NS_IMETHOD SetNumNewMessages(int32_t aNumNew) override;
  NS_IMETHOD GetGettingNewMessages(PRBool* aResult) override;
  NS_IMETHOD SetGettingNewMessages(PRBool aValue) override;
  NS_IMETHOD GetFilePath(nsILocalFile** aPath) override;
  NS_IMETHOD SetFilePath(nsILocalFile* aPath) override;
  NS_IMETHOD GetBaseMessageURI(nsACString& aURI) override;
  NS_IMETHOD GenerateMessageURI(nsMsgKey aMsgKey, nsACString& aURI) override;
  NS_IMETHOD AddMessageDispositionState(nsIMsgDBHdr* aMessage, int32_t aDispositionFlag) override;
  NS_IMETHOD MarkMessagesRead(nsIArray* aMessages, PRBool aMarkRead) override;
  NS_IMETHOD MarkAllMessagesRead() override;
  NS_IMETHOD MarkMessagesFlagged(nsIArray* aMessages, PRBool aMarkFlagged) override;
  NS_IMETHOD MarkThreadRead(nsISupports* aThread) override;
  NS_IMETHOD SetLabelForMessages(nsIArray* aMessages, int32_t aLabel) override;
  NS_IMETHOD GetMsgDatabase(nsIMsgWindow* aMsgWindow, nsIMsgDatabase** aResult) override;
  NS_IMETHOD SetMsgDatabase(nsIMsgDatabase* aDatabase) override;
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aFolderInfo, nsIMsgDatabase** aDatabase) override;
  NS_IMETHOD GetMessageHeader(nsMsgKey aMsgKey, nsIMsgDBHdr** aResult) override;
  NS_IMETHOD GetSupportsOffline(PRBool* aResult) override;
  NS_IMETHOD ShouldStoreMsgOffline(nsMsgKey aMsgKey, PRBool* aResult) override;
  NS_IMETHOD HasMsgOffline(nsMsgKey aMsgKey, PRBool* aResult) override;
  NS_IMETHOD GetOfflineFileStream(nsMsgKey aMsgKey, uint32_t* aOffset, uint32_t* aSize, nsIInputStream** aStream) override;
  NS_IMETHOD GetOfflineStoreOutputStream(nsIOutputStream** aStream) override;
  NS_IMETHOD GetOfflineStoreInputStream(nsIInputStream** aStream) override;
  NS_IMETHOD DownloadMessagesForOffline(nsIArray* aMessages, nsIMsgWindow* aWindow) override;
  NS_IMETHOD GetChildWithURI(const nsACString& aUri, PRBool aDeep, PRBool aCaseInsensitive, nsIMsgFolder** aChild) override;
  NS_IMETHOD DownloadAllForOffline(nsIUrlListener* aListener, nsIMsgWindow* aWindow) override;
  NS_IMETHOD EnableNotifications(int32_t aNotificationType, PRBool aEnable, PRBool aDbBatching) override;
  NS_IMETHOD IsCommandEnabled(const nsACString& aCommand, PRBool* aResult) override;
  NS_IMETHOD MatchOrChangeFilterDestination(nsIMsgFolder* aNewFolder, PRBool aCaseInsensitive, PRBool* aFound) override;
  NS_IMETHOD ConfirmFolderDeletionForFilter(nsIMsgWindow* aMsgWindow, PRBool* aConfirmed) override;
  NS_IMETHOD AlertFilterChanged(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD ThrowAlertMsg(const char* aMsgName, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD GetStringWithFolderNameFromBundle(const char* aMsgName, nsAString& aResult) override;
  NS_IMETHOD NotifyCompactCompleted() override;
  NS_IMETHOD CompareSortKeys(nsIMsgFolder* aMsgFolder, int32_t* aResult) override;
  NS_IMETHOD GetSortKey(uint32_t* aLength, uint8_t** aKey) override;
  NS_IMETHOD GetRetentionSettings(nsIMsgRetentionSettings** aSettings) override;
  NS_IMETHOD SetRetentionSettings(nsIMsgRetentionSettings* aSettings) override;
  NS_IMETHOD GetDownloadSettings(nsIMsgDownloadSettings** aSettings) override;
  NS_IMETHOD SetDownloadSettings(nsIMsgDownloadSettings* aSettings) override;
  NS_IMETHOD CallFilterPlugins(nsIMsgWindow* aMsgWindow, PRBool* aFiltersRun) override;
  NS_IMETHOD GetSortOrder(int32_t* aOrder) override;
  NS_IMETHOD SetSortOrder(int32_t aOrder) override;
  NS_IMETHOD GetParentMsgFolder(nsIMsgFolder** aParent) override;
  NS_IMETHOD GetDBTransferInfo(nsIDBFolderInfo** aTransferInfo) override;
  NS_IMETHOD SetDBTransferInfo(nsIDBFolderInfo* aTransferInfo) override;
  NS_IMETHOD GetStringProperty(const char* aPropertyName, nsACString& aValue) override;
  NS_IMETHOD SetStringProperty(const char* aPropertyName, const nsACString& aValue) override;
  NS_IMETHOD GetLastMessageLoaded(nsMsgKey* aKey) override;
  NS_IMETHOD SetLastMessageLoaded(nsMsgKey aKey) override;
  NS_IMETHOD GetURI(nsACString& aURI) override;
  NS_IMETHOD GetName(nsAString& aName) override;
  NS_IMETHOD SetName(const nsAString& aName) override;
  NS_IMETHOD GetPrettyName(nsAString& aName) override;
  NS_IMETHOD SetPrettyName(const nsAString& aName) override;
  NS_IMETHOD GetAbbreviatedName(nsAString& aName) override;
  NS_IMETHOD GetParent(nsIMsgFolder** aParent) override;
  NS_IMETHOD SetParent(nsIMsgFolder* aParent) override;
  NS_IMETHOD GetSubFolders(nsISimpleEnumerator** aSubFolders) override;
  NS_IMETHOD GetHasSubFolders(PRBool* aResult) override;
  NS_IMETHOD GetNumSubFolders(uint32_t* aCount) override;
  NS_IMETHOD IsAncestorOf(nsIMsgFolder* aFolder, PRBool* aResult) override;
  NS_IMETHOD ContainsChildNamed(const nsAString& aName, PRBool* aResult) override;
  NS_IMETHOD GetChildNamed(const nsAString& aName, nsIMsgFolder** aChild) override;
  NS_IMETHOD FindSubFolder(const nsACString& aEscapedSubFolderName, nsIMsgFolder** aFolder) override;
  NS_IMETHOD AddFolderListener(nsIFolderListener* aListener) override;
  NS_IMETHOD RemoveFolderListener(nsIFolderListener* aListener) override;
  NS_IMETHOD NotifyPropertyChanged(nsIAtom* aProperty, const nsACString& aOldValue, const nsACString& aNewValue) override;
  NS_IMETHOD NotifyIntPropertyChanged(nsIAtom* aProperty, int32_t aOldValue, int32_t aNewValue) override;
  NS_IMETHOD NotifyBoolPropertyChanged(nsIAtom* aProperty, PRBool aOldValue, PRBool aNewValue) override;
  NS_IMETHOD NotifyPropertyFlagChanged(nsIMsgDBHdr* aItem, nsIAtom* aProperty, uint32_t aOldValue, uint32_t aNewValue) override;
  NS_IMETHOD NotifyUnicharPropertyChanged(nsIAtom* aProperty, const nsAString& aOldValue, const nsAString& aNewValue) override;
  NS_IMETHOD NotifyItemAdded(nsISupports* aItem) override;
  NS_IMETHOD NotifyItemRemoved(nsISupports* aItem) override;
  NS_IMETHOD NotifyFolderEvent(nsIAtom* aEvent) override;
  NS_IMETHOD ListDescendants(nsISupportsArray* aDescendants) override;
  NS_IMETHOD Shutdown(PRBool aShutdownChildren) override;
  NS_IMETHOD GetInVFEditSearchScope(PRBool* aResult) override;
  NS_IMETHOD SetInVFEditSearchScope(PRBool aSearchThisFolder, PRBool aSetOnSubFolders) override;
  NS_IMETHOD CopyDataToOutputStreamForAppend(nsIInputStream* aIStream, int32_t aLength, nsIOutputStream* aOutputStream) override;
  NS_IMETHOD CopyDataDone() override;
  NS_IMETHOD SetJunkScoreForMessages(nsIArray* aMessages, const nsACString& aJunkScore) override;
  NS_IMETHOD ApplyRetentionSettings() override;
  NS_IMETHOD FetchMsgPreviewText(nsMsgKey* aKeysToFetch, uint32_t aNumKeys, PRBool aLocalOnly, nsIUrlListener* aUrlListener, PRBool* aAsyncResults) override;
  NS_IMETHOD AddKeywordsToMessages(nsIArray* aMessages, const nsACString& aKeywords) override;
  NS_IMETHOD RemoveKeywordsFromMessages(nsIArray* aMessages, const nsACString& aKeywords) override;
  NS_IMETHOD GetMsgTextFromStream(nsIInputStream* aStream, const nsACString& aCharset, uint32_t aBytesToRead, uint32_t aMaxOutputLen, PRBool aCompressQuotes, PRBool aStripHTMLTags, nsACString& aContentType, nsACString& aMsgText) override;
  NS_IMETHOD GetCustomIdentity(nsIMsgIdentity** aIdentity) override;

  // nsIDBChangeListener.
  NS_IMETHOD OnHdrChange(nsIMsgDBHdr* aHdrChanged, uint32_t aOldFlags, uint32_t aNewFlags,
                         nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnHdrDeleted(nsIMsgDBHdr* aHdrChanged, nsMsgKey aParentKey, int32_t aFlags,
                          nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnHdrAdded(nsIMsgDBHdr* aHdrChanged, nsMsgKey aParentKey, int32_t aFlags,
                        nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnParentChanged(nsMsgKey aKeyChanged, nsMsgKey aOldParent, nsMsgKey aNewParent,
                             nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnAnnouncerGoingAway(nsIDBChangeAnnouncer* aInstigator) override;
  NS_IMETHOD OnReadChanged(nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnJunkScoreChanged(nsIDBChangeListener* aInstigator) override;

  nsMsgDBFolder();

  // The class's own virtuals, in order.
  virtual nsresult WriteToFolderCacheElem(nsIMsgFolderCacheElement* aElement);
  virtual nsresult ReadFromFolderCacheElem(nsIMsgFolderCacheElement* aElement);
  virtual nsresult GetIncomingServerType(nsACString& aType) = 0;
  virtual nsresult CreateBaseMessageURI(const nsACString& aURI);
  virtual nsresult ReadDBFolderInfo(bool aForce);
  virtual nsresult FlushToFolderCache();
  virtual nsresult GetDatabase(nsIMsgWindow* aMsgWindow) = 0;
  virtual nsresult SendFlagNotifications(nsIMsgDBHdr* aItem, uint32_t aOldFlags, uint32_t aNewFlags);
  // Local and IMAP folders hand the verdicts to a listener of their own.
  virtual nsresult SpamFilterClassifyMessage(const char* aURI, nsIMsgWindow* aMsgWindow,
                                             nsIJunkMailPlugin* aJunkMailPlugin);
  virtual nsresult SpamFilterClassifyMessages(const char** aURIs, uint32_t aCount, nsIMsgWindow* aMsgWindow,
                                              nsIJunkMailPlugin* aJunkMailPlugin);

  // Pending counts of servers that know of messages before the summary does.
  nsresult ChangeNumPendingTotalMessages(int32_t aDelta);
  nsresult ChangeNumPendingUnread(int32_t aDelta);
  int32_t GetNumPendingUnread() const { return mNumPendingUnreadMessages; }
  int32_t GetNumPendingTotalMessages() const { return mNumPendingTotalMessages; }
  // After the summary was reopened: the kept new keys that are still there
  // and unread go back on its new list.
  nsresult UpdateNewMessages();
  // Closes the summary unless a window shows the folder or it is the Inbox
  // or the Trash.
  nsresult CloseDBIfFolderNotOpen();
  // The ".sbd" directory of this folder, made (0700) when missing.
  nsresult CreateDirectoryForFolder(nsILocalFile** aDir);
  // 0x80550013 (and the "folderExists" alert) when aParent has a child of
  // that name, ignoring case.
  nsresult CheckIfFolderExists(const nsAString& aNewName, nsIMsgFolder* aParent, nsIMsgWindow* aMsgWindow);
  // The file whose persistent descriptor keys this folder's cache element:
  // the summary, or the path itself for a server folder. With aCreateDBIfMissing
  // a missing summary is made as an empty file, owner only.
  nsresult GetFolderCacheKey(nsILocalFile** aFile, bool aCreateDBIfMissing = false);
  // The persistent descriptor of that file, remembered with the folder path
  // it was made from: a folder renamed or moved gets the key of its new path.
  nsresult GetFolderCacheKeyDescriptor(nsACString& aKey);
  // Runs the offline store compactor over this folder alone.
  nsresult CompactOfflineStore(nsIMsgWindow* aMsgWindow);
  // Offers to compact the folders of every server once their wasted bytes
  // pass "mail.purge_threshhold" (KB); checks at most once an hour.
  nsresult AutoCompact(nsIMsgWindow* aWindow);
  // The plain-text start of the message as its "preview" property, at most
  // 255 bytes of UTF-8.
  nsresult GetMsgPreviewTextFromStream(nsIMsgDBHdr* aMsgHdr, nsIInputStream* aStream);
  nsresult GetFolderCacheElemFromFile(nsILocalFile* aFile, nsIMsgFolderCacheElement** aElement);
  // Asks for the server's password until it matches the one that protects
  // the local cache, or the user gives up; aOk tells which.
  nsresult PromptForCachePassword(nsIMsgIncomingServer* aServer, nsIMsgWindow* aMsgWindow, bool& aOk);

  // Offline copies written while they download: Start opens (or goes to
  // the end of) the offline store and writes the envelope for
  // mOfflineHeader; lines go through WriteOfflineMessageData; End marks the
  // header offline (0x80) with its offline size and line count. A write
  // that failed makes End drop the message instead (not offline, nothing
  // counted) and answer the failure.
  nsresult StartNewOfflineMessage();
  nsresult WriteOfflineMessageData(const char* aData, uint32_t aLength);
  nsresult EndNewOfflineMessage();
  // Drops the message being written: its bytes are cut off the store.
  void AbortNewOfflineMessage();
  // Closes the offline store stream.
  void CloseOfflineStream();
  // True unless the message is offline already or over the server's
  // offline size limit.
  nsresult MsgFitsDownloadCriteria(nsMsgKey aKey, bool* aResult);
  // Larger than the server's offline size limit, when it has one.
  bool OverOfflineSizeLimit(nsIMsgDBHdr* aHdr);
  // New messages anywhere in the tree set the server's biff state to new mail.
  nsresult PerformBiffNotifications();
  // "MRUTime": now, in seconds.
  nsresult SetMRUTime();

 protected:
  virtual ~nsMsgDBFolder();
  nsresult ParseURI(bool aNeedServer);
  // The server for this folder when no other way finds one: the account
  // manager's lookup by URI.
  virtual nsresult FindServerForURI(nsIMsgIncomingServer** aServer);
  // The account manager's folder cache.
  virtual nsresult GetFolderCache(nsIMsgFolderCache** aCache);
  // The servers whose folders automatic compaction looks at: the account
  // manager's.
  virtual nsresult GetAllServers(std::vector<nsCOMPtr<nsIMsgIncomingServer>>& aServers);
  // Renames a file in place; the seam where tests make a move fail.
  virtual nsresult MoveFileTo(nsILocalFile* aFile, const nsACString& aNewLeafName);
  nsresult CheckForNewMessages();
  nsresult NotifyCountChange(nsIAtom* aAtom, int32_t aOld, int32_t aNew);
  template <class Call>
  void ForEachListener(Call aCall);

  // Fields, in the order of the data model.
  nsCOMPtr<nsIMsgDatabase> mDatabase;
  nsCString mCharset;
  bool mCharsetOverride = false;
  bool mAddListener = true;
  bool mNewMessages = false;
  bool mGettingNewMessages = false;
  nsMsgKey mLastMessageLoaded = nsMsgKey_None;
  nsCOMPtr<nsIMsgRetentionSettings> mRetentionSettings;
  nsCOMPtr<nsIMsgDownloadSettings> mDownloadSettings;
  uint32_t mFlags = 0;
  nsCOMPtr<nsIWeakReference> mParent;
  int32_t mNumUnreadMessages = -1;
  int32_t mNumTotalMessages = -1;
  bool mNotifyCountChanges = true;
  int32_t mExpungedBytes = 0;
  std::vector<nsCOMPtr<nsIMsgFolder>> mSubFolders;
  nsTObserverArray<nsCOMPtr<nsIFolderListener>> mListeners;
  bool mInitializedFromCache = false;
  nsCOMPtr<nsISupports> mSemaphoreHolder;
  nsCOMPtr<nsIWeakReference> mServer;
  int32_t mNumPendingUnreadMessages = 0;
  int32_t mNumPendingTotalMessages = 0;
  int32_t mFolderSize = 0;
  int32_t mNumNewBiffMessages = 0;
  bool mIsCachable = true;
  std::vector<nsMsgKey> mSavedNewKeys;
  std::vector<nsMsgKey> mKeptNewKeys;
  bool mHaveParsedURI = false;
  bool mIsServerIsValid = false;
  bool mIsServer = false;
  nsString mName;
  nsCOMPtr<nsILocalFile> mPath;
  // GetFolderCacheKeyDescriptor's last answer and what it was made from.
  nsCString mCacheKey;
  nsCString mCacheKeyPath;
  bool mCacheKeyIsServer = false;
  nsCString mBaseMessageURI;
  bool mInVFEditSearchScope = false;
  // The offline message being written.
  nsCOMPtr<nsIMsgDBHdr> mOfflineHeader;
  nsCOMPtr<nsIOutputStream> mOfflineStream;
  uint32_t mNumOfflineMsgLines = 0;
  int64_t mOfflineMsgStart = 0;
  bool mOfflineWriteFailed = false;
};
