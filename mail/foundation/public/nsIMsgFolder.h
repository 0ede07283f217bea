// The folder interface every mail and news folder answers. Declarations
// only; nsMsgDBFolder gives the base behaviour of each operation.
#pragma once

#include <cstdint>
#include "MailNewsTypes.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIArray;
class nsIAtom;
class nsIDBFolderInfo;
class nsIFolderListener;
class nsIInputStream;
class nsILocalFile;
class nsIMsgCopyServiceListener;
class nsIMsgDatabase;
class nsIMsgDBHdr;
class nsIMsgDownloadSettings;
class nsIMsgFilterList;
class nsIMsgFolderCache;
class nsIMsgIdentity;
class nsIMsgIncomingServer;
class nsIMsgRetentionSettings;
class nsIMsgWindow;
class nsIMutableArray;
class nsIOutputStream;
class nsISimpleEnumerator;
class nsISupportsArray;
class nsIUrlListener;

// Folder flags.
namespace nsMsgFolderFlags {
enum : uint32_t {
  Newsgroup = 0x1,
  Mail = 0x4,
  Directory = 0x8,
  Elided = 0x10,
  Virtual = 0x20,
  Trash = 0x100,
  SentMail = 0x200,
  Drafts = 0x400,
  Queue = 0x800,
  Inbox = 0x1000,
  ImapBox = 0x2000,
  GotNew = 0x20000,
  ImapPersonal = 0x80000,
  ImapPublic = 0x100000,
  ImapOtherUser = 0x200000,
  Templates = 0x400000,
  PersonalShared = 0x800000,
  ImapNoselect = 0x1000000,
  ImapNoinferiors = 0x4000000,
  Offline = 0x8000000,
  OfflineEvents = 0x10000000,
  CheckNew = 0x20000000,
  Junk = 0x40000000,
  Favorite = 0x80000000
};
}  // namespace nsMsgFolderFlags

#define NS_IMSGFOLDER_IID {0xa2a555d6, 0xe903, 0x4b8d, {0x97, 0x88, 0xef, 0x7b, 0xdf, 0x63, 0x59, 0xef}}

class nsIMsgFolder : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGFOLDER_IID)

  NS_IMETHOD GetMessages(nsIMsgWindow* aMsgWindow, nsISimpleEnumerator** aResult) = 0;
  NS_IMETHOD StartFolderLoading() = 0;
  NS_IMETHOD EndFolderLoading() = 0;
  NS_IMETHOD UpdateFolder(nsIMsgWindow* aWindow) = 0;
  NS_IMETHOD GetPrettiestName(nsAString& aName) = 0;
  NS_IMETHOD GetFolderURL(nsACString& aURL) = 0;
  NS_IMETHOD GetShowDeletedMessages(PRBool* aResult) = 0;
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) = 0;
  NS_IMETHOD GetIsServer(PRBool* aResult) = 0;
  NS_IMETHOD GetCanSubscribe(PRBool* aResult) = 0;
  NS_IMETHOD GetCanFileMessages(PRBool* aResult) = 0;
  NS_IMETHOD GetNoSelect(PRBool* aResult) = 0;
  NS_IMETHOD GetImapShared(PRBool* aResult) = 0;
  NS_IMETHOD GetCanDeleteMessages(PRBool* aResult) = 0;
  NS_IMETHOD GetCanCreateSubfolders(PRBool* aResult) = 0;
  NS_IMETHOD GetCanRename(PRBool* aResult) = 0;
  NS_IMETHOD GetCanCompact(PRBool* aResult) = 0;
  NS_IMETHOD GetRootFolder(nsIMsgFolder** aRootFolder) = 0;
  NS_IMETHOD GetFilterList(nsIMsgWindow* aMsgWindow, nsIMsgFilterList** aResult) = 0;
  NS_IMETHOD SetFilterList(nsIMsgFilterList* aFilterList) = 0;
  NS_IMETHOD ForceDBClosed() = 0;
  NS_IMETHOD Delete() = 0;
  NS_IMETHOD DeleteSubFolders(nsIArray* aFolders, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD PropagateDelete(nsIMsgFolder* aFolder, PRBool aDeleteStorage, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD RecursiveDelete(PRBool aDeleteStorage, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD CreateSubfolder(const nsAString& aFolderName, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD AddSubfolder(const nsAString& aFolderName, nsIMsgFolder** aNewFolder) = 0;
  NS_IMETHOD CreateStorageIfMissing(nsIUrlListener* aUrlListener) = 0;
  NS_IMETHOD Compact(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD CompactAll(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsISupportsArray* aFolderArray,
                        PRBool aCompactOfflineAlso, nsISupportsArray* aOfflineFolderArray) = 0;
  NS_IMETHOD CompactAllOfflineStores(nsIMsgWindow* aMsgWindow, nsISupportsArray* aOfflineFolderArray) = 0;
  NS_IMETHOD EmptyTrash(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) = 0;
  NS_IMETHOD Rename(const nsAString& aName, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD RenameSubFolders(nsIMsgWindow* aMsgWindow, nsIMsgFolder* aOldFolder) = 0;
  NS_IMETHOD GenerateUniqueSubfolderName(const nsAString& aPrefix, nsIMsgFolder* aOtherFolder,
                                         nsAString& aName) = 0;
  NS_IMETHOD UpdateSummaryTotals(PRBool aForce) = 0;
  NS_IMETHOD SummaryChanged() = 0;
  NS_IMETHOD GetNumUnread(PRBool aDeep, int32_t* aNumUnread) = 0;
  NS_IMETHOD GetTotalMessages(PRBool aDeep, int32_t* aTotal) = 0;
  NS_IMETHOD GetHasNewMessages(PRBool* aResult) = 0;
  NS_IMETHOD SetHasNewMessages(PRBool aValue) = 0;
  NS_IMETHOD GetFirstNewMessage(nsIMsgDBHdr** aResult) = 0;
  NS_IMETHOD ClearNewMessages() = 0;
  NS_IMETHOD GetExpungedBytes(uint32_t* aResult) = 0;
  NS_IMETHOD GetDeletable(PRBool* aResult) = 0;
  NS_IMETHOD GetDisplayRecipients(PRBool* aResult) = 0;
  NS_IMETHOD GetManyHeadersToDownload(PRBool* aResult) = 0;
  NS_IMETHOD GetRequiresCleanup(PRBool* aResult) = 0;
  NS_IMETHOD ClearRequiresCleanup() = 0;
  NS_IMETHOD GetKnowsSearchNntpExtension(PRBool* aResult) = 0;
  NS_IMETHOD GetAllowsPosting(PRBool* aResult) = 0;
  NS_IMETHOD GetRelativePathName(nsACString& aPath) = 0;
  NS_IMETHOD GetSizeOnDisk(uint32_t* aSize) = 0;
  NS_IMETHOD SetSizeOnDisk(uint32_t aSize) = 0;
  NS_IMETHOD GetUsername(nsACString& aUsername) = 0;
  NS_IMETHOD GetHostname(nsACString& aHostname) = 0;
  NS_IMETHOD SetFlag(uint32_t aFlag) = 0;
  NS_IMETHOD ClearFlag(uint32_t aFlag) = 0;
  NS_IMETHOD GetFlag(uint32_t aFlag, PRBool* aResult) = 0;
  NS_IMETHOD ToggleFlag(uint32_t aFlag) = 0;
  NS_IMETHOD OnFlagChange(uint32_t aFlag) = 0;
  NS_IMETHOD GetFlags(uint32_t* aFlags) = 0;
  NS_IMETHOD SetFlags(uint32_t aFlags) = 0;
  NS_IMETHOD ApplyIdentityFolderFlags() = 0;
  NS_IMETHOD GetFolderWithFlags(uint32_t aFlags, nsIMsgFolder** aResult) = 0;
  NS_IMETHOD GetFoldersWithFlags(uint32_t aFlags, nsIArray** aResult) = 0;
  NS_IMETHOD ListFoldersWithFlags(uint32_t aFlags, nsIMutableArray* aFolders) = 0;
  NS_IMETHOD GetExpansionArray(nsISupportsArray* aExpansionArray) = 0;
  NS_IMETHOD GetUriForMsg(nsIMsgDBHdr* aMsgHdr, nsACString& aURI) = 0;
  NS_IMETHOD DeleteMessages(nsIArray* aMessages, nsIMsgWindow* aMsgWindow, PRBool aDeleteStorage, PRBool aIsMove,
                            nsIMsgCopyServiceListener* aListener, PRBool aAllowUndo) = 0;
  NS_IMETHOD CopyMessages(nsIMsgFolder* aSrcFolder, nsIArray* aMessages, PRBool aIsMove, nsIMsgWindow* aMsgWindow,
                          nsIMsgCopyServiceListener* aListener, PRBool aIsFolder, PRBool aAllowUndo) = 0;
  NS_IMETHOD CopyFolder(nsIMsgFolder* aSrcFolder, PRBool aIsMoveFolder, nsIMsgWindow* aMsgWindow,
                        nsIMsgCopyServiceListener* aListener) = 0;
  NS_IMETHOD CopyFileMessage(nsILocalFile* aFile, nsIMsgDBHdr* aMsgToReplace, PRBool aIsDraft, uint32_t aNewMsgFlags,
                             nsIMsgWindow* aMsgWindow, nsIMsgCopyServiceListener* aListener) = 0;
  NS_IMETHOD AcquireSemaphore(nsISupports* aSemHolder) = 0;
  NS_IMETHOD ReleaseSemaphore(nsISupports* aSemHolder) = 0;
  NS_IMETHOD TestSemaphore(nsISupports* aSemHolder, PRBool* aResult) = 0;
  NS_IMETHOD GetLocked(PRBool* aLocked) = 0;
  NS_IMETHOD GetNewMessages(nsIMsgWindow* aWindow, nsIUrlListener* aListener) = 0;
  NS_IMETHOD WriteToFolderCache(nsIMsgFolderCache* aFolderCache, PRBool aDeep) = 0;
  NS_IMETHOD GetCharset(nsACString& aCharset) = 0;
  NS_IMETHOD SetCharset(const nsACString& aCharset) = 0;
  NS_IMETHOD GetCharsetOverride(PRBool* aOverride) = 0;
  NS_IMETHOD SetCharsetOverride(PRBool aOverride) = 0;
  NS_IMETHOD GetBiffState(uint32_t* aBiffState) = 0;
  NS_IMETHOD SetBiffState(uint32_t aBiffState) = 0;
  NS_IMETHOD GetNumNewMessages(PRBool aDeep, int32_t* aNumNew) = 0;
  NS_IMETHOD SetNumNewMessages(int32_t aNumNew) = 0;
  NS_IMETHOD GetGettingNewMessages(PRBool* aResult) = 0;
  NS_IMETHOD SetGettingNewMessages(PRBool aValue) = 0;
  NS_IMETHOD GetFilePath(nsILocalFile** aPath) = 0;
  NS_IMETHOD SetFilePath(nsILocalFile* aPath) = 0;
  NS_IMETHOD GetBaseMessageURI(nsACString& aURI) = 0;
  NS_IMETHOD GenerateMessageURI(nsMsgKey aMsgKey, nsACString& aURI) = 0;
  NS_IMETHOD AddMessageDispositionState(nsIMsgDBHdr* aMessage, int32_t aDispositionFlag) = 0;
  NS_IMETHOD MarkMessagesRead(nsIArray* aMessages, PRBool aMarkRead) = 0;
  NS_IMETHOD MarkAllMessagesRead() = 0;
  NS_IMETHOD MarkMessagesFlagged(nsIArray* aMessages, PRBool aMarkFlagged) = 0;
  NS_IMETHOD MarkThreadRead(nsISupports* aThread) = 0;
  NS_IMETHOD SetLabelForMessages(nsIArray* aMessages, int32_t aLabel) = 0;
  NS_IMETHOD GetMsgDatabase(nsIMsgWindow* aMsgWindow, nsIMsgDatabase** aResult) = 0;
  NS_IMETHOD SetMsgDatabase(nsIMsgDatabase* aDatabase) = 0;
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aFolderInfo, nsIMsgDatabase** aDatabase) = 0;
  NS_IMETHOD GetMessageHeader(nsMsgKey aMsgKey, nsIMsgDBHdr** aResult) = 0;
  NS_IMETHOD GetSupportsOffline(PRBool* aResult) = 0;
  NS_IMETHOD ShouldStoreMsgOffline(nsMsgKey aMsgKey, PRBool* aResult) = 0;
  NS_IMETHOD HasMsgOffline(nsMsgKey aMsgKey, PRBool* aResult) = 0;
  NS_IMETHOD GetOfflineFileStream(nsMsgKey aMsgKey, uint32_t* aOffset, uint32_t* aSize,
                                  nsIInputStream** aStream) = 0;
  NS_IMETHOD GetOfflineStoreOutputStream(nsIOutputStream** aStream) = 0;
  NS_IMETHOD GetOfflineStoreInputStream(nsIInputStream** aStream) = 0;
  NS_IMETHOD DownloadMessagesForOffline(nsIArray* aMessages, nsIMsgWindow* aWindow) = 0;
  NS_IMETHOD GetChildWithURI(const nsACString& aUri, PRBool aDeep, PRBool aCaseInsensitive,
                             nsIMsgFolder** aChild) = 0;
  NS_IMETHOD DownloadAllForOffline(nsIUrlListener* aListener, nsIMsgWindow* aWindow) = 0;
  NS_IMETHOD EnableNotifications(int32_t aNotificationType, PRBool aEnable, PRBool aDbBatching) = 0;
  NS_IMETHOD IsCommandEnabled(const nsACString& aCommand, PRBool* aResult) = 0;
  NS_IMETHOD MatchOrChangeFilterDestination(nsIMsgFolder* aNewFolder, PRBool aCaseInsensitive, PRBool* aFound) = 0;
  NS_IMETHOD ConfirmFolderDeletionForFilter(nsIMsgWindow* aMsgWindow, PRBool* aConfirmed) = 0;
  NS_IMETHOD AlertFilterChanged(nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD ThrowAlertMsg(const char* aMsgName, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD GetStringWithFolderNameFromBundle(const char* aMsgName, nsAString& aResult) = 0;
  NS_IMETHOD NotifyCompactCompleted() = 0;
  NS_IMETHOD CompareSortKeys(nsIMsgFolder* aMsgFolder, int32_t* aResult) = 0;
  NS_IMETHOD GetSortKey(uint32_t* aLength, uint8_t** aKey) = 0;
  NS_IMETHOD GetRetentionSettings(nsIMsgRetentionSettings** aSettings) = 0;
  NS_IMETHOD SetRetentionSettings(nsIMsgRetentionSettings* aSettings) = 0;
  NS_IMETHOD GetDownloadSettings(nsIMsgDownloadSettings** aSettings) = 0;
  NS_IMETHOD SetDownloadSettings(nsIMsgDownloadSettings* aSettings) = 0;
  NS_IMETHOD CallFilterPlugins(nsIMsgWindow* aMsgWindow, PRBool* aFiltersRun) = 0;
  NS_IMETHOD GetSortOrder(int32_t* aOrder) = 0;
  NS_IMETHOD SetSortOrder(int32_t aOrder) = 0;
  NS_IMETHOD GetParentMsgFolder(nsIMsgFolder** aParent) = 0;
  NS_IMETHOD GetDBTransferInfo(nsIDBFolderInfo** aTransferInfo) = 0;
  NS_IMETHOD SetDBTransferInfo(nsIDBFolderInfo* aTransferInfo) = 0;
  NS_IMETHOD GetStringProperty(const char* aPropertyName, nsACString& aValue) = 0;
  NS_IMETHOD SetStringProperty(const char* aPropertyName, const nsACString& aValue) = 0;
  NS_IMETHOD GetLastMessageLoaded(nsMsgKey* aKey) = 0;
  NS_IMETHOD SetLastMessageLoaded(nsMsgKey aKey) = 0;
  NS_IMETHOD GetURI(nsACString& aURI) = 0;
  NS_IMETHOD GetName(nsAString& aName) = 0;
  NS_IMETHOD SetName(const nsAString& aName) = 0;
  NS_IMETHOD GetPrettyName(nsAString& aName) = 0;
  NS_IMETHOD SetPrettyName(const nsAString& aName) = 0;
  NS_IMETHOD GetAbbreviatedName(nsAString& aName) = 0;
  NS_IMETHOD GetParent(nsIMsgFolder** aParent) = 0;
  NS_IMETHOD SetParent(nsIMsgFolder* aParent) = 0;
  NS_IMETHOD GetSubFolders(nsISimpleEnumerator** aSubFolders) = 0;
  NS_IMETHOD GetHasSubFolders(PRBool* aResult) = 0;
  NS_IMETHOD GetNumSubFolders(uint32_t* aCount) = 0;
  NS_IMETHOD IsAncestorOf(nsIMsgFolder* aFolder, PRBool* aResult) = 0;
  NS_IMETHOD ContainsChildNamed(const nsAString& aName, PRBool* aResult) = 0;
  NS_IMETHOD GetChildNamed(const nsAString& aName, nsIMsgFolder** aChild) = 0;
  NS_IMETHOD FindSubFolder(const nsACString& aEscapedSubFolderName, nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD AddFolderListener(nsIFolderListener* aListener) = 0;
  NS_IMETHOD RemoveFolderListener(nsIFolderListener* aListener) = 0;
  NS_IMETHOD NotifyPropertyChanged(nsIAtom* aProperty, const nsACString& aOldValue, const nsACString& aNewValue) = 0;
  NS_IMETHOD NotifyIntPropertyChanged(nsIAtom* aProperty, int32_t aOldValue, int32_t aNewValue) = 0;
  NS_IMETHOD NotifyBoolPropertyChanged(nsIAtom* aProperty, PRBool aOldValue, PRBool aNewValue) = 0;
  NS_IMETHOD NotifyPropertyFlagChanged(nsIMsgDBHdr* aItem, nsIAtom* aProperty, uint32_t aOldValue,
                                       uint32_t aNewValue) = 0;
  NS_IMETHOD NotifyUnicharPropertyChanged(nsIAtom* aProperty, const nsAString& aOldValue,
                                          const nsAString& aNewValue) = 0;
  NS_IMETHOD NotifyItemAdded(nsISupports* aItem) = 0;
  NS_IMETHOD NotifyItemRemoved(nsISupports* aItem) = 0;
  NS_IMETHOD NotifyFolderEvent(nsIAtom* aEvent) = 0;
  NS_IMETHOD ListDescendants(nsISupportsArray* aDescendants) = 0;
  NS_IMETHOD Shutdown(PRBool aShutdownChildren) = 0;
  NS_IMETHOD GetInVFEditSearchScope(PRBool* aResult) = 0;
  NS_IMETHOD SetInVFEditSearchScope(PRBool aSearchThisFolder, PRBool aSetOnSubFolders) = 0;
  NS_IMETHOD CopyDataToOutputStreamForAppend(nsIInputStream* aIStream, int32_t aLength,
                                             nsIOutputStream* aOutputStream) = 0;
  NS_IMETHOD CopyDataDone() = 0;
  NS_IMETHOD SetJunkScoreForMessages(nsIArray* aMessages, const nsACString& aJunkScore) = 0;
  NS_IMETHOD ApplyRetentionSettings() = 0;
  NS_IMETHOD FetchMsgPreviewText(nsMsgKey* aKeysToFetch, uint32_t aNumKeys, PRBool aLocalOnly,
                                 nsIUrlListener* aUrlListener, PRBool* aAsyncResults) = 0;
  NS_IMETHOD AddKeywordsToMessages(nsIArray* aMessages, const nsACString& aKeywords) = 0;
  NS_IMETHOD RemoveKeywordsFromMessages(nsIArray* aMessages, const nsACString& aKeywords) = 0;
  NS_IMETHOD GetMsgTextFromStream(nsIInputStream* aStream, const nsACString& aCharset, uint32_t aBytesToRead,
                                  uint32_t aMaxOutputLen, PRBool aCompressQuotes, PRBool aStripHTMLTags,
                                  nsACString& aContentType, nsACString& aMsgText) = 0;
  NS_IMETHOD GetCustomIdentity(nsIMsgIdentity** aIdentity) = 0;
};
