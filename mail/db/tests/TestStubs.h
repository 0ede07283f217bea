// Folder and server stand-ins for the database tests: every operation
// answers "not implemented" unless a test class overrides it.
#pragma once
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"

// Each override has the same body: it returns NS_ERROR_NOT_IMPLEMENTED and does nothing else.
// Arguments are not read, so null pointers are accepted, and out parameters are not written, so
// callers must test the nsresult before using a result. The class adds no state of its own beyond
// what NS_DECL_ISUPPORTS brings in, which means a setter has no effect on its getter. A test
// derives from it and overrides just the calls its code path reaches; any other call shows up as a
// failure code rather than a plausible default.
class StubMsgFolder : public nsIMsgFolder {
 public:
  // Declares QueryInterface, AddRef and Release along with the reference count; the bodies have to
  // come from an NS_IMPL_ISUPPORTS macro in a source file, or linking fails. A derived test class
  // inherits all of this and needs no declaration of its own unless it exposes a further
  // interface. In that case NS_DECL_ISUPPORTS_INHERITED keeps the single counter, whereas
  // repeating NS_DECL_ISUPPORTS would add a second one.
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetMessages(nsIMsgWindow* aMsgWindow, nsISimpleEnumerator** aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The override keyword here and below ties each signature to the interface. If nsIMsgFolder
  // changes a parameter, the compiler rejects the stale line instead of treating it as a new,
  // unrelated virtual. If the interface gains a pure virtual, this class becomes abstract, and
  // creating an instance fails to compile until a stub for it is added.
  NS_IMETHOD StartFolderLoading() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD EndFolderLoading() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD UpdateFolder(nsIMsgWindow* aWindow) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // String results keep whatever the caller's string held. A string that already contains "Inbox"
  // still contains "Inbox" after the failed call, so a test that compares the text without
  // checking the return code can pass by accident.
  NS_IMETHOD GetPrettiestName(nsAString& aName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetFolderURL(nsACString& aURL) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // A failure here is not the same as an answer of false. With a PRBool preset to PR_TRUE, the
  // call returns an error and the variable is still PR_TRUE. An override that means "no" has to
  // write PR_FALSE and return NS_OK.
  NS_IMETHOD GetShowDeletedMessages(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // XPCOM getters hand the caller a reference it must release, so an override has to AddRef the
  // object before storing it in the out parameter. On the failure path here nothing is added, so
  // there is nothing to release. A caller using getter_AddRefs ends up with a null nsCOMPtr,
  // because that helper clears the pointer before the call; a raw pointer keeps its old value.
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetIsServer(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanSubscribe(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanFileMessages(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetNoSelect(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetImapShared(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanDeleteMessages(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanCreateSubfolders(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanRename(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanCompact(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Independent of GetServer: overriding that one does not make the root reachable from here. A
  // test that needs a whole folder tree has to supply this, GetParent and GetSubFolders separately
  // and keep their answers consistent.
  NS_IMETHOD GetRootFolder(nsIMsgFolder** aRootFolder) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetFilterList(nsIMsgWindow* aMsgWindow, nsIMsgFilterList** aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetFilterList(nsIMsgFilterList* aFilterList) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ForceDBClosed() override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The deletion calls touch neither storage nor child folders, even when aDeleteStorage is true.
  // A test can therefore let code run into them without losing files on disk, but it must not
  // expect a folder to be gone afterwards.
  NS_IMETHOD Delete() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD DeleteSubFolders(nsIArray* aFolders, nsIMsgWindow* aMsgWindow) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD PropagateDelete(nsIMsgFolder* aFolder, PRBool aDeleteStorage, nsIMsgWindow* aMsgWindow) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD RecursiveDelete(PRBool aDeleteStorage, nsIMsgWindow* aMsgWindow) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD CreateSubfolder(const nsAString& aFolderName, nsIMsgWindow* aMsgWindow) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD AddSubfolder(const nsAString& aFolderName, nsIMsgFolder** aNewFolder) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD CreateStorageIfMissing(nsIUrlListener* aUrlListener) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The failure is returned synchronously and aListener is not called. A test that spins an event
  // loop until the listener's OnStopRunningUrl arrives would wait forever, so it must check the
  // return code first. An override that returns NS_OK takes on the duty of notifying the listener.
  NS_IMETHOD Compact(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD CompactAll(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsISupportsArray* aFolderArray, PRBool aCompactOfflineAlso, nsISupportsArray* aOfflineFolderArray) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD CompactAllOfflineStores(nsIMsgWindow* aMsgWindow, nsISupportsArray* aOfflineFolderArray) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD EmptyTrash(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD Rename(const nsAString& aName, nsIMsgWindow* aMsgWindow) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD RenameSubFolders(nsIMsgWindow* aMsgWindow, nsIMsgFolder* aOldFolder) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // No name is generated, and aPrefix is not copied to aName as a fallback, so the output string
  // must not be used to create a folder after this call.
  NS_IMETHOD GenerateUniqueSubfolderName(const nsAString& aPrefix, nsIMsgFolder* aOtherFolder, nsAString& aName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // No totals are kept, so aForce makes no difference and the counts below are not refreshed by
  // this call or by SummaryChanged.
  NS_IMETHOD UpdateSummaryTotals(PRBool aForce) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SummaryChanged() override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The count is left alone rather than set to zero. A variable that starts at -1 is still -1
  // afterwards, which makes such a starting value a handy way to see that no override answered.
  // aDeep is ignored, so an override has to decide for itself whether subfolders are counted.
  NS_IMETHOD GetNumUnread(PRBool aDeep, int32_t* aNumUnread) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetTotalMessages(PRBool aDeep, int32_t* aTotal) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetHasNewMessages(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The value is dropped. Calling this with PR_TRUE does not change what GetHasNewMessages does,
  // nor does ClearNewMessages undo anything.
  NS_IMETHOD SetHasNewMessages(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetFirstNewMessage(nsIMsgDBHdr** aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ClearNewMessages() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetExpungedBytes(uint32_t* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetDeletable(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetDisplayRecipients(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetManyHeadersToDownload(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRequiresCleanup(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ClearRequiresCleanup() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetKnowsSearchNntpExtension(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetAllowsPosting(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRelativePathName(nsACString& aPath) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSizeOnDisk(uint32_t* aSize) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Sizes are not remembered: after SetSizeOnDisk(4096), GetSizeOnDisk still fails and does not
  // report 4096. A test that checks a round trip has to override both and add a field for the
  // value.
  NS_IMETHOD SetSizeOnDisk(uint32_t aSize) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetUsername(nsACString& aUsername) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetHostname(nsACString& aHostname) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The flag calls do not share a bit mask. SetFlag, ClearFlag and ToggleFlag change nothing, and
  // OnFlagChange is not triggered by them.
  NS_IMETHOD SetFlag(uint32_t aFlag) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ClearFlag(uint32_t aFlag) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Does not consult GetFlags. If a test overrides GetFlags to report 0x4, GetFlag(0x4, &result)
  // still returns the error and leaves result as it was. Code under test may use either form, so
  // an override of one usually calls for a matching override of the other.
  NS_IMETHOD GetFlag(uint32_t aFlag, PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ToggleFlag(uint32_t aFlag) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD OnFlagChange(uint32_t aFlag) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetFlags(uint32_t* aFlags) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetFlags(uint32_t aFlags) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ApplyIdentityFolderFlags() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetFolderWithFlags(uint32_t aFlags, nsIMsgFolder** aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetFoldersWithFlags(uint32_t aFlags, nsIArray** aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Here the caller supplies the array, unlike GetFoldersWithFlags, which has an out parameter for
  // one. Nothing is appended, so entries already in aFolders stay and its length does not change.
  NS_IMETHOD ListFoldersWithFlags(uint32_t aFlags, nsIMutableArray* aFolders) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetExpansionArray(nsISupportsArray* aExpansionArray) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The URI is not built from other stubs: overriding GetBaseMessageURI has no influence on this
  // method or on GenerateMessageURI. A test whose code turns headers or keys into URIs must
  // override the exact call that is used.
  NS_IMETHOD GetUriForMsg(nsIMsgDBHdr* aMsgHdr, nsACString& aURI) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD DeleteMessages(nsIArray* aMessages, nsIMsgWindow* aMsgWindow, PRBool aDeleteStorage, PRBool aIsMove, nsIMsgCopyServiceListener* aListener, PRBool aAllowUndo) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Neither source nor destination changes, and a move does not remove anything from aSrcFolder.
  // As the copy listener gets no start or stop callback, the returned error is the sole sign that
  // the copy did not happen.
  NS_IMETHOD CopyMessages(nsIMsgFolder* aSrcFolder, nsIArray* aMessages, PRBool aIsMove, nsIMsgWindow* aMsgWindow, nsIMsgCopyServiceListener* aListener, PRBool aIsFolder, PRBool aAllowUndo) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD CopyFolder(nsIMsgFolder* aSrcFolder, PRBool aIsMoveFolder, nsIMsgWindow* aMsgWindow, nsIMsgCopyServiceListener* aListener) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD CopyFileMessage(nsILocalFile* aFile, nsIMsgDBHdr* aMsgToReplace, PRBool aIsDraft, uint32_t aNewMsgFlags, nsIMsgWindow* aMsgWindow, nsIMsgCopyServiceListener* aListener) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // No holder is recorded, so a failed acquire must not be read as "locked by someone else".
  // TestSemaphore and GetLocked cannot report a lock either. A test of locking needs overrides of
  // the whole group working on one shared holder field, with ReleaseSemaphore clearing it for the
  // same holder that acquired it.
  NS_IMETHOD AcquireSemaphore(nsISupports* aSemHolder) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ReleaseSemaphore(nsISupports* aSemHolder) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD TestSemaphore(nsISupports* aSemHolder, PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetLocked(PRBool* aLocked) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetNewMessages(nsIMsgWindow* aWindow, nsIUrlListener* aListener) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD WriteToFolderCache(nsIMsgFolderCache* aFolderCache, PRBool aDeep) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCharset(nsACString& aCharset) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetCharset(const nsACString& aCharset) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCharsetOverride(PRBool* aOverride) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetCharsetOverride(PRBool aOverride) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The folder's biff state is unrelated to the one in StubIncomingServer; setting or overriding
  // one does not carry over to the other.
  NS_IMETHOD GetBiffState(uint32_t* aBiffState) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetBiffState(uint32_t aBiffState) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetNumNewMessages(PRBool aDeep, int32_t* aNumNew) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetNumNewMessages(int32_t aNumNew) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetGettingNewMessages(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetGettingNewMessages(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // No file object is created. Code that opens the folder's storage by path needs an override that
  // returns an AddRef'd nsILocalFile, and a test that does so becomes responsible for the file on
  // disk.
  NS_IMETHOD GetFilePath(nsILocalFile** aPath) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetFilePath(nsILocalFile* aPath) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetBaseMessageURI(nsACString& aURI) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GenerateMessageURI(nsMsgKey aMsgKey, nsACString& aURI) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD AddMessageDispositionState(nsIMsgDBHdr* aMessage, int32_t aDispositionFlag) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The headers in aMessages are not touched, so their read state is the same before and after.
  // The same holds for the flagged and label variants below.
  NS_IMETHOD MarkMessagesRead(nsIArray* aMessages, PRBool aMarkRead) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD MarkAllMessagesRead() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD MarkMessagesFlagged(nsIArray* aMessages, PRBool aMarkFlagged) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD MarkThreadRead(nsISupports* aThread) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetLabelForMessages(nsIArray* aMessages, int32_t aLabel) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The folder neither opens nor caches a database. A database test that passes its own database
  // around directly can leave this alone; one whose code asks the folder for it must override this
  // method and return an added reference.
  NS_IMETHOD GetMsgDatabase(nsIMsgWindow* aMsgWindow, nsIMsgDatabase** aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Takes no reference to aDatabase, so the stub does not keep a database alive. If a test stores
  // the pointer in an override, an owning nsCOMPtr keeps it valid, but that also delays its
  // release until the folder lets go.
  NS_IMETHOD SetMsgDatabase(nsIMsgDatabase* aDatabase) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Two results depend on one return code here. Neither is written on failure; an override that
  // returns NS_OK should fill both, each with its own reference, since callers are entitled to use
  // the pair.
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aFolderInfo, nsIMsgDatabase** aDatabase) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetMessageHeader(nsMsgKey aMsgKey, nsIMsgDBHdr** aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSupportsOffline(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ShouldStoreMsgOffline(nsMsgKey aMsgKey, PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD HasMsgOffline(nsMsgKey aMsgKey, PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // None of the three outputs is set, so aOffset and aSize must not be used to seek or read after
  // the failure. An override has to keep them consistent with the stream it returns: for a message
  // stored at bytes 100 to 149, the offset is 100 and the size is 50.
  NS_IMETHOD GetOfflineFileStream(nsMsgKey aMsgKey, uint32_t* aOffset, uint32_t* aSize, nsIInputStream** aStream) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetOfflineStoreOutputStream(nsIOutputStream** aStream) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetOfflineStoreInputStream(nsIInputStream** aStream) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD DownloadMessagesForOffline(nsIArray* aMessages, nsIMsgWindow* aWindow) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetChildWithURI(const nsACString& aUri, PRBool aDeep, PRBool aCaseInsensitive, nsIMsgFolder** aChild) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD DownloadAllForOffline(nsIUrlListener* aListener, nsIMsgWindow* aWindow) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // There is no enable counter or batching state behind this. Disabling notifications and enabling
  // them again has no effect, and both calls return the error.
  NS_IMETHOD EnableNotifications(int32_t aNotificationType, PRBool aEnable, PRBool aDbBatching) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD IsCommandEnabled(const nsACString& aCommand, PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD MatchOrChangeFilterDestination(nsIMsgFolder* aNewFolder, PRBool aCaseInsensitive, PRBool* aFound) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ConfirmFolderDeletionForFilter(nsIMsgWindow* aMsgWindow, PRBool* aConfirmed) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD AlertFilterChanged(nsIMsgWindow* aMsgWindow) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // No alert is shown and aMsgWindow is not used, so tests that reach this or the two calls above
  // do not block on a dialog. aConfirmed in ConfirmFolderDeletionForFilter stays as the caller set
  // it, so it cannot be taken as the user's consent.
  NS_IMETHOD ThrowAlertMsg(const char* aMsgName, nsIMsgWindow* aMsgWindow) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetStringWithFolderNameFromBundle(const char* aMsgName, nsAString& aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD NotifyCompactCompleted() override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The ordering result is not written. A sort that ignored the return code would be working from
  // whatever value the variable held, possibly a leftover from the previous comparison.
  NS_IMETHOD CompareSortKeys(nsIMsgFolder* aMsgFolder, int32_t* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // No key buffer is allocated, so after the failure there is nothing to free, and aLength does
  // not describe any memory.
  NS_IMETHOD GetSortKey(uint32_t* aLength, uint8_t** aKey) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRetentionSettings(nsIMsgRetentionSettings** aSettings) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetRetentionSettings(nsIMsgRetentionSettings* aSettings) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetDownloadSettings(nsIMsgDownloadSettings** aSettings) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetDownloadSettings(nsIMsgDownloadSettings* aSettings) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD CallFilterPlugins(nsIMsgWindow* aMsgWindow, PRBool* aFiltersRun) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSortOrder(int32_t* aOrder) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetSortOrder(int32_t aOrder) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Separate from GetParent, even though both return a folder through the same kind of out
  // parameter. An override of one does not serve callers of the other.
  NS_IMETHOD GetParentMsgFolder(nsIMsgFolder** aParent) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetDBTransferInfo(nsIDBFolderInfo** aTransferInfo) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetDBTransferInfo(nsIDBFolderInfo* aTransferInfo) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetStringProperty(const char* aPropertyName, nsACString& aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Properties are not stored, so GetStringProperty fails in the same way for a name that was just
  // set as for one never used.
  NS_IMETHOD SetStringProperty(const char* aPropertyName, const nsACString& aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetLastMessageLoaded(nsMsgKey* aKey) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetLastMessageLoaded(nsMsgKey aKey) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetURI(nsACString& aURI) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetName(nsAString& aName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetName(const nsAString& aName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetPrettyName(nsAString& aName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetPrettyName(const nsAString& aName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetAbbreviatedName(nsAString& aName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetParent(nsIMsgFolder** aParent) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The parent is not remembered and gains no reference. An override that stores it should avoid
  // owning references in both directions: if a parent owns its children and each child owns its
  // parent, their counts do not reach zero and neither is destroyed.
  NS_IMETHOD SetParent(nsIMsgFolder* aParent) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSubFolders(nsISimpleEnumerator** aSubFolders) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetHasSubFolders(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetNumSubFolders(uint32_t* aCount) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD IsAncestorOf(nsIMsgFolder* aFolder, PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ContainsChildNamed(const nsAString& aName, PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetChildNamed(const nsAString& aName, nsIMsgFolder** aChild) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD FindSubFolder(const nsACString& aEscapedSubFolderName, nsIMsgFolder** aFolder) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The listener is not kept or AddRef'd, so the Notify calls below have no one to deliver to. To
  // observe notifications, a test can override the specific Notify method, or override this one
  // with a real list and forward events to it.
  NS_IMETHOD AddFolderListener(nsIFolderListener* aListener) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD RemoveFolderListener(nsIFolderListener* aListener) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Each Notify variant is a separate stub and does not funnel into a common one. A test that
  // counts changes must override the variant matching the value type: a string change arrives
  // here, while an integer change arrives in NotifyIntPropertyChanged. Returning NS_OK from the
  // override matters when the caller passes the result on.
  NS_IMETHOD NotifyPropertyChanged(nsIAtom* aProperty, const nsACString& aOldValue, const nsACString& aNewValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD NotifyIntPropertyChanged(nsIAtom* aProperty, int32_t aOldValue, int32_t aNewValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD NotifyBoolPropertyChanged(nsIAtom* aProperty, PRBool aOldValue, PRBool aNewValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD NotifyPropertyFlagChanged(nsIMsgDBHdr* aItem, nsIAtom* aProperty, uint32_t aOldValue, uint32_t aNewValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD NotifyUnicharPropertyChanged(nsIAtom* aProperty, const nsAString& aOldValue, const nsAString& aNewValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD NotifyItemAdded(nsISupports* aItem) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD NotifyItemRemoved(nsISupports* aItem) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD NotifyFolderEvent(nsIAtom* aEvent) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ListDescendants(nsISupportsArray* aDescendants) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD Shutdown(PRBool aShutdownChildren) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetInVFEditSearchScope(PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetInVFEditSearchScope(PRBool aSearchThisFolder, PRBool aSetOnSubFolders) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // aIStream is not read, so its position does not move and aLength bytes are not consumed.
  // aOutputStream receives nothing.
  NS_IMETHOD CopyDataToOutputStreamForAppend(nsIInputStream* aIStream, int32_t aLength, nsIOutputStream* aOutputStream) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD CopyDataDone() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetJunkScoreForMessages(nsIArray* aMessages, const nsACString& aJunkScore) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ApplyRetentionSettings() override { return NS_ERROR_NOT_IMPLEMENTED; }
  // aKeysToFetch is not dereferenced and aNumKeys is not checked. aAsyncResults stays unset, so
  // after the failure it cannot tell a caller whether to wait for aUrlListener.
  NS_IMETHOD FetchMsgPreviewText(nsMsgKey* aKeysToFetch, uint32_t aNumKeys, PRBool aLocalOnly, nsIUrlListener* aUrlListener, PRBool* aAsyncResults) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD AddKeywordsToMessages(nsIArray* aMessages, const nsACString& aKeywords) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD RemoveKeywordsFromMessages(nsIArray* aMessages, const nsACString& aKeywords) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Nothing is decoded, and both trailing strings, aContentType and aMsgText, keep their earlier
  // contents. The limits on bytes read and output length have no effect here; an override has to
  // apply them itself.
  NS_IMETHOD GetMsgTextFromStream(nsIInputStream* aStream, const nsACString& aCharset, uint32_t aBytesToRead, uint32_t aMaxOutputLen, PRBool aCompressQuotes, PRBool aStripHTMLTags, nsACString& aContentType, nsACString& aMsgText) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCustomIdentity(nsIMsgIdentity** aIdentity) override { return NS_ERROR_NOT_IMPLEMENTED; }
 protected:
  // Protected, so outside code cannot delete a stub or place one on the stack; its life ends when
  // Release drops the count to zero. Instances belong on the heap, held by an nsCOMPtr or
  // nsRefPtr. It is virtual so that deletion through a StubMsgFolder pointer also runs the
  // destructor of the derived test class and releases its fields.
  virtual ~StubMsgFolder() = default;
};

// Server counterpart of StubMsgFolder, built on the same rule: each method fails without reading
// its arguments or writing its outputs. The two classes do not refer to each other's instances, so
// a test that needs a folder and server to find one another must override StubMsgFolder::GetServer
// and the root folder getters here. At most one side of that link should own the other, otherwise
// the two references form a cycle that keeps both alive.
class StubIncomingServer : public nsIMsgIncomingServer {
 public:
  // The server has its own reference count, separate from that of any folder a test connects to
  // it, and its QueryInterface, AddRef and Release likewise need definitions in a source file.
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetKey(nsACString& aKey) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The key is not stored, so two stub servers cannot be told apart by key unless a test overrides
  // GetKey with distinct values.
  NS_IMETHOD SetKey(const nsACString& aKey) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetPrettyName(nsAString& aName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetPrettyName(const nsAString& aName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetConstructedPrettyName(nsAString& aName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetHostName(nsACString& aHostName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetHostName(const nsACString& aHostName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Not derived from GetHostName, and GetRealUsername is likewise not derived from GetUsername.
  // Code that reads the "real" form still fails when only the plain getter is overridden.
  NS_IMETHOD GetRealHostName(nsACString& aHostName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetRealHostName(const nsACString& aHostName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The port is not defaulted from the server type or from the secure setting; the caller's
  // integer is unchanged.
  NS_IMETHOD GetPort(int32_t* aPort) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetPort(int32_t aPort) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetUsername(nsACString& aUsername) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetUsername(const nsACString& aUsername) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRealUsername(nsACString& aUsername) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetRealUsername(const nsACString& aUsername) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Code that branches on the server type gets no type string from here. An override has to return
  // the exact text that code compares with, since nothing in this class normalizes or checks it.
  NS_IMETHOD GetType(nsACString& aType) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetType(const nsACString& aType) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetAccountManagerChrome(nsAString& aChrome) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetLocalStoreType(nsACString& aType) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD OnUserOrHostNameChanged(const nsACString& aOldName, const nsACString& aNewName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRememberPassword(PRBool* aRemember) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetRememberPassword(PRBool aRemember) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetPassword(nsACString& aPassword) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetPassword(const nsACString& aPassword) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // No prompt appears. Both aOkayValue and aPassword are left alone, so a preset PR_TRUE in
  // aOkayValue would survive the call and must not be mistaken for an accepted prompt.
  NS_IMETHOD GetPasswordWithUI(const nsAString& aPromptString, const nsAString& aPromptTitle, nsIMsgWindow* aMsgWindow, PRBool* aOkayValue, nsACString& aPassword) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ForgetPassword() override { return NS_ERROR_NOT_IMPLEMENTED; }
  // No password is written to or removed from any store by this call or by the two Forget calls
  // around it.
  NS_IMETHOD StorePassword() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ForgetSessionPassword() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetDownloadOnBiff(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetDownloadOnBiff(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetDoBiff(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetDoBiff(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetBiffMinutes(int32_t* aMinutes) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetBiffMinutes(int32_t aMinutes) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetBiffState(uint32_t* aState) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetBiffState(uint32_t aState) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetPerformingBiff(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Does not guard anything: with the flag discarded, GetPerformingBiff cannot report that a check
  // is running, and PerformBiff neither sets nor tests it.
  NS_IMETHOD SetPerformingBiff(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetLocalPath(nsILocalFile** aPath) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetLocalPath(nsILocalFile* aPath) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetServerURI(nsACString& aURI) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // GetRootMsgFolder is a separate stub and does not forward here. A test that provides a root
  // folder should override both if its code may use either, return the same object from each, and
  // add a reference on every successful call.
  NS_IMETHOD GetRootFolder(nsIMsgFolder** aFolder) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetRootFolder(nsIMsgFolder* aFolder) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRootMsgFolder(nsIMsgFolder** aFolder) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetServerBusy(PRBool* aBusy) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetServerBusy(PRBool aBusy) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetIsSecure(PRBool* aSecure) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetIsSecure(PRBool aSecure) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetUseSecAuth(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetUseSecAuth(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSocketType(int32_t* aType) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetSocketType(int32_t aType) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetLogonFallback(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetLogonFallback(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetIsSecureServer(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetEmptyTrashOnExit(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetEmptyTrashOnExit(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetFilterList(nsIMsgWindow* aMsgWindow, nsIMsgFilterList** aList) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetFilterList(nsIMsgFilterList* aList) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetDefaultLocalPath(nsILocalFile* aPath) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD PerformBiff(nsIMsgWindow* aMsgWindow) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetNewMessages(nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetServerRequiresPasswordForBiff(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD PerformExpand(nsIMsgWindow* aMsgWindow) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD WriteToFolderCache(nsIMsgFolderCache* aFolderCache) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Teardown calls fail like the rest, although there is nothing to close. Cleanup code that stops
  // at the first error would stop here, so a test of such code needs overrides that return NS_OK.
  NS_IMETHOD CloseCachedConnections() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD Shutdown() override { return NS_ERROR_NOT_IMPLEMENTED; }
  // No preference is read, and the answer does not depend on aName. The typed getters do not go
  // through these generic ones: an override of GetIntValue that returns 143 for "port" still
  // leaves GetPort failing.
  NS_IMETHOD GetBoolValue(const char* aName, PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetBoolValue(const char* aName, PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetIntValue(const char* aName, int32_t* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetIntValue(const char* aName, int32_t aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCharValue(const char* aName, nsACString& aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetCharValue(const char* aName, const nsACString& aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetUnicharValue(const char* aName, nsAString& aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetUnicharValue(const char* aName, const nsAString& aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetFileValue(const char* aRelPrefName, const char* aAbsPrefName, nsILocalFile** aFile) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetFileValue(const char* aRelPrefName, const char* aAbsPrefName, nsILocalFile* aFile) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // There are no stored values to clear, so it cannot serve as a reset between test cases. Any
  // fields added by a derived class have to be reset by that class.
  NS_IMETHOD ClearAllValues() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD PrepareForRemoval() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetValid(PRBool* aValid) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetValid(PRBool aValid) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ToString(nsAString& aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD DisplayOfflineMsg(nsIMsgWindow* aMsgWindow) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Fails even when a server is compared with itself: server->Equals(server, &same) returns the
  // error and leaves same untouched. No pointer or key comparison takes place, so code that
  // searches a list of servers needs an override.
  NS_IMETHOD Equals(nsIMsgIncomingServer* aServer, PRBool* aResult) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetDownloadMessagesAtStartup(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanHaveFilters(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanDelete(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetCanDelete(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetLoginAtStartup(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetLoginAtStartup(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetLimitOfflineMessageSize(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetLimitOfflineMessageSize(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetMaxMessageSize(int32_t* aSize) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetMaxMessageSize(int32_t aSize) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Unlike a successful call that returns a null settings object, this failure says nothing about
  // whether settings exist. The server's settings are also not a fallback for
  // StubMsgFolder::GetRetentionSettings.
  NS_IMETHOD GetRetentionSettings(nsIMsgRetentionSettings** aSettings) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetRetentionSettings(nsIMsgRetentionSettings* aSettings) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanBeDefaultServer(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanSearchMessages(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanEmptyTrashOnExit(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetDisplayStartupPage(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetDisplayStartupPage(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetDownloadSettings(nsIMsgDownloadSettings** aSettings) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetDownloadSettings(nsIMsgDownloadSettings* aSettings) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetOfflineSupportLevel(int32_t* aLevel) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetOfflineSupportLevel(int32_t aLevel) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GeneratePrettyName(nsAString& aName) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSupportsDiskSpace(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetAllowsSpecialFoldersUsage(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetAllowsSpecialFoldersUsage(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanCreateFolders(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetCanCreateFolders(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanFileMessages(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetCanFileMessages(PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanCompactFoldersOnServer(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanUndoDeleteOnServer(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetFilterScope(int32_t* aScope) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSearchScope(int32_t* aScope) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // The attribute accessors are separate from the Value accessors above. An override of
  // GetUnicharValue does not answer GetUnicharAttribute for the same name.
  NS_IMETHOD GetUnicharAttribute(const char* aName, nsAString& aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetUnicharAttribute(const char* aName, const nsAString& aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCharAttribute(const char* aName, nsACString& aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetCharAttribute(const char* aName, const nsACString& aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetBoolAttribute(const char* aName, PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetBoolAttribute(const char* aName, PRBool aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetIntAttribute(const char* aName, int32_t* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetIntAttribute(const char* aName, int32_t aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetPasswordPromptRequired(PRBool* aRequired) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ConfigureTemporaryFilters(nsIMsgFilterList* aFilterList) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ClearTemporaryReturnReceiptsFilter() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSpamSettings(nsISpamSettings** aSettings) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSpamFilterPlugin(nsIMsgFilterPlugin** aPlugin) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // aFolderResource is not handed back through aFolder, and aURI is not parsed. An override that
  // returns the folder it was given must AddRef it first, because the caller will release the
  // result.
  NS_IMETHOD GetMsgFolderFromURI(nsIMsgFolder* aFolderResource, const nsACString& aURI, nsIMsgFolder** aFolder) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetIsDeferredTo(PRBool* aValue) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetIncomingDuplicateAction(int32_t* aAction) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetIncomingDuplicateAction(int32_t aAction) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Headers are not remembered, so passing the same header twice gives the same error both times
  // and aIsDup is not set. A test of duplicate handling needs this override together with
  // GetIncomingDuplicateAction, since detecting a duplicate and choosing what to do with it are
  // separate calls.
  NS_IMETHOD IsNewHdrDuplicate(nsIMsgDBHdr* aNewHdr, PRBool* aIsDup) override { return NS_ERROR_NOT_IMPLEMENTED; }
 protected:
  // As with the folder stub, destruction goes through Release, and the virtual destructor lets a
  // derived server drop the folders or settings it holds.
  virtual ~StubIncomingServer() = default;
};
