// An IMAP folder, one per mailbox of the server and one for its root:
// the folder base plus the mailbox state the server reports (box flags,
// online name, hierarchy delimiter, verified-online state) and the tree
// operations discovery builds on. Its summary and ".sbd" directory sit
// below the server's directory under names made safe from the server's.
// The protocol reaches it through the folder and message sinks (on the
// main thread, through synchronous proxies). Main thread.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "nsIImapMailFolderSink.h"
#include "nsImapFolderRightsTable.h"
#include "nsImapMailCopyState.h"
#include "nsImapMoveCoalescer.h"
#include "nsMsgFilterCore.h"
#include "nsIImapMessageSink.h"
#include "nsIImapService.h"
#include "nsIMsgImapMailFolder.h"
#include "nsITimer.h"
#include "nsMsgDBFolder.h"

struct nsImapPseudoCopy;

#define NS_IMAPMAILFOLDER_CID {0xfa32d000, 0xf6a0, 0x11d2, {0xaf, 0x8d, 0x00, 0x10, 0x83, 0x00, 0x2d, 0xa8}}
// Answers QueryInterface with the object itself, for the IMAP module's
// own code (the server's discovery).
#define NS_IMAPMAILFOLDER_IMPL_IID {0x5e3b8a21, 0x64c0, 0x4f09, {0xa1, 0x7d, 0x2b, 0x90, 0x3c, 0x58, 0xe4, 0x16}}

// Box flags as the response parser sets them.
enum : uint32_t {
  kImapBoxMarked = 0x1,
  kImapBoxUnmarked = 0x2,
  kImapBoxNoInferiors = 0x4,
  kImapBoxNoSelect = 0x8,
  kImapBoxTrash = 0x10,
  kImapBoxJustExpanded = 0x20,
  kImapBoxPersonal = 0x40,
  kImapBoxPublic = 0x80,
  kImapBoxOtherUsers = 0x100,
  kImapBoxNamespace = 0x200,
  kImapBoxNewlyCreated = 0x400,
};

class nsImapMailFolder final : public nsMsgDBFolder,
                               public nsIImapFolderNames,
                               public nsIMsgImapMailFolder,
                               public nsIImapMailFolderSink,
                               public nsIImapMessageSink {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMAPMAILFOLDER_IMPL_IID)
  NS_DECL_ISUPPORTS_INHERITED
  nsImapMailFolder();

  // nsIImapFolderNames
  // Tree operations run on the server through the IMAP service.
  NS_IMETHOD CreateSubfolder(const nsAString& aFolderName, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD Rename(const nsAString& aName, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD EmptyTrash(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) override;
  NS_IMETHOD Compact(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) override;
  // On first use the children stand on disk: one per summary, named by
  // the folder cache ("onlineName", "hierDelim", "boxFlags").
  NS_IMETHOD GetSubFolders(nsISimpleEnumerator** aSubFolders) override;
  NS_IMETHOD GetHierarchyDelimiter(char* aDelimiter) override;
  NS_IMETHOD GetOnlineName(nsACString& aName) override;
  // nsIMsgImapMailFolder (flags on the server come with the folder's sinks)
  NS_IMETHOD StoreImapFlags(int32_t aFlags, PRBool aAdd, const nsMsgKey* aKeys, uint32_t aCount,
                            nsIUrlListener* aListener) override;
  NS_IMETHOD StoreCustomKeywords(nsIMsgWindow* aWindow, const nsACString& aFlagsToAdd,
                                 const nsACString& aFlagsToRemove, const nsMsgKey* aKeys, uint32_t aCount,
                                 nsIURI** aUrl) override;
  NS_IMETHOD RemoveSubFolder(nsIMsgFolder* aFolder) override;
  NS_IMETHOD CreateClientSubfolderInfo(const nsACString& aFolderName, char aHierarchyDelimiter, int32_t aFlags,
                                       PRBool aSuppressNotification) override;
  NS_IMETHOD List() override;
  NS_IMETHOD RenameLocal(const nsACString& aNewName, nsIMsgFolder* aParent) override;
  NS_IMETHOD PrepareToRename() override;
  NS_IMETHOD PerformExpand(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD RecursiveCloseActiveConnections(nsIImapIncomingServer* aServer) override;
  NS_IMETHOD RenameClient(nsIMsgWindow* aMsgWindow, nsIMsgFolder* aMsgFolder, const nsACString& aOldName,
                          const nsACString& aNewName) override;
  NS_IMETHOD ReplayOfflineMoveCopy(const nsMsgKey* aKeys, uint32_t aCount, PRBool aIsMove, nsIMsgFolder* aDstFolder,
                                   nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD PlaybackOfflineFolderCreate(const nsAString& aFolderName, nsIMsgWindow* aMsgWindow,
                                         nsIURI** aUrl) override;
  NS_IMETHOD LiteSelect(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) override;
  // The namespace and the is-namespace flag again from the host's list,
  // for this folder and every folder below it.
  NS_IMETHOD ResetNamespaceReferences() override;
  NS_IMETHOD FindOnlineSubFolder(const nsACString& aOnlineName, nsIMsgImapMailFolder** aResult) override;
  NS_IMETHOD UpdateStatus(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD UpdateFolderWithListener(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) override;
  NS_IMETHOD IssueCommandOnMsgs(const nsACString& aCommand, const nsACString& aUids, nsIMsgWindow* aMsgWindow,
                                nsIURI** aUrl) override;
  NS_IMETHOD FetchCustomMsgAttribute(const nsACString& aAttribute, const nsACString& aUids, nsIMsgWindow* aMsgWindow,
                                     nsIURI** aUrl) override;
  NS_IMETHOD PerformBiffNotifications() override;
  NS_IMETHOD GetVerifiedAsOnlineFolder(PRBool* aResult) override;
  NS_IMETHOD GetExplicitlyVerify(PRBool* aResult) override;
  NS_IMETHOD GetBoxFlags(uint32_t* aBoxFlags) override;
  NS_IMETHOD SetOnlineName(const nsACString& aName) override;
  NS_IMETHOD GetIsNamespace(PRBool* aResult) override;
  NS_IMETHOD SetIsNamespace(PRBool aValue) override;
  NS_IMETHOD GetAdminUrl(nsACString& aUrl) override;
  NS_IMETHOD SetAdminUrl(const nsACString& aUrl) override;
  NS_IMETHOD GetHasAdminUrl(PRBool* aResult) override;
  NS_IMETHOD GetPerformingBiff(PRBool* aResult) override;
  NS_IMETHOD GetHdrParser(nsIMsgParseMailMsgState** aParser) override;
  NS_IMETHOD GetImapServer(nsIImapIncomingServer** aServer) override;
  NS_IMETHOD GetQuota(PRBool* aValid, uint32_t* aUsedKB, uint32_t* aLimitKB) override;
  NS_IMETHOD ChangePendingTotal(int32_t aDelta) override;
  NS_IMETHOD ChangePendingUnread(int32_t aDelta) override;
  // The user who owns an other users' folder: the first level below the
  // namespace prefix; the account's user for any other folder.
  nsresult GetOwnersOnlineFolderName(nsACString& aOwner);
  // An other users' folder, when delegation is on, answers as its owner.
  NS_IMETHOD GetCustomIdentity(nsIMsgIdentity** aIdentity) override;
  // With no list given, every folder of the server that can be compacted.
  NS_IMETHOD CompactAll(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsISupportsArray* aFolderArray,
                        PRBool aCompactOfflineAlso, nsISupportsArray* aOfflineFolderArray) override;

  // nsIImapMailFolderSink: the folder's own state, the summary brought in
  // line with what a SELECT reported, and header download.
  NS_IMETHOD GetFolderNeedsACLListed(PRBool* aResult) override;
  NS_IMETHOD SetFolderNeedsACLListed(PRBool aValue) override;
  NS_IMETHOD GetFolderNeedsSubscribing(PRBool* aResult) override;
  NS_IMETHOD SetFolderNeedsSubscribing(PRBool aValue) override;
  NS_IMETHOD GetFolderNeedsAdded(PRBool* aResult) override;
  NS_IMETHOD SetFolderNeedsAdded(PRBool aValue) override;
  NS_IMETHOD GetAclFlags(uint32_t* aResult) override;
  NS_IMETHOD SetAclFlags(uint32_t aValue) override;
  NS_IMETHOD GetUidValidity(int32_t* aResult) override;
  NS_IMETHOD SetUidValidity(int32_t aValue) override;
  NS_IMETHOD GetFolderQuotaCommandIssued(PRBool* aResult) override;
  NS_IMETHOD SetFolderQuotaCommandIssued(PRBool aValue) override;
  NS_IMETHOD SetFolderQuotaData(const char* aFolderQuotaRoot, uint32_t aUsedKB, uint32_t aMaxKB) override;
  NS_IMETHOD GetShouldDownloadAllHeaders(PRBool* aResult) override;
  NS_IMETHOD GetOnlineDelimiter(char* aResult) override;
  NS_IMETHOD OnNewIdleMessages() override;
  NS_IMETHOD UpdateImapMailboxInfo(nsIImapProtocol* aProtocol, nsImapMailboxSpec* aSpec) override;
  NS_IMETHOD UpdateImapMailboxStatus(nsIImapProtocol* aProtocol, nsImapMailboxSpec* aSpec) override;
  NS_IMETHOD ParseMsgHdrs(nsIImapProtocol* aProtocol, nsISupports* aHeaderInfo) override;
  NS_IMETHOD AbortHeaderParseStream(nsIImapProtocol* aProtocol) override;
  NS_IMETHOD OnlineCopyCompleted(nsIImapProtocol* aProtocol, int32_t aCopyState) override;
  NS_IMETHOD StartMessage(nsIMsgMailNewsUrl* aUrl) override;
  NS_IMETHOD EndMessage(nsIMsgMailNewsUrl* aUrl, uint32_t aUidOfMessage) override;
  NS_IMETHOD NotifySearchHit(nsIMsgMailNewsUrl* aUrl, const char* aHitLine) override;
  NS_IMETHOD CopyNextStreamMessage(PRBool aCopySucceeded, nsISupports* aCopyState) override;
  NS_IMETHOD CloseMockChannel(nsISupports* aChannel) override;
  NS_IMETHOD SetUrlState(nsIImapProtocol* aProtocol, nsIMsgMailNewsUrl* aUrl, PRBool aIsRunning,
                         nsresult aStatusCode) override;
  NS_IMETHOD ReleaseUrlCacheEntry(nsIMsgMailNewsUrl* aUrl) override;
  NS_IMETHOD HeaderFetchCompleted(nsIImapProtocol* aProtocol) override;
  NS_IMETHOD SetBiffStateAndUpdate(int32_t aBiffState) override;
  NS_IMETHOD ProgressStatus(nsIImapProtocol* aProtocol, uint32_t aStatusId, const PRUnichar* aExtraInfo) override;
  NS_IMETHOD PercentProgress(nsIImapProtocol* aProtocol, const PRUnichar* aMessage, int64_t aCurrent,
                             int64_t aMax) override;
  NS_IMETHOD ClearFolderRights() override;
  NS_IMETHOD SetCopyResponseUid(const char* aMsgIdString, nsIImapUrl* aUrl) override;
  NS_IMETHOD SetAppendMsgUid(uint32_t aNewKey, nsIImapUrl* aUrl) override;
  NS_IMETHOD GetMessageId(nsIImapUrl* aUrl, char** aResult) override;

  // nsIImapMessageSink: message bodies to a file or the offline store, and
  // flags and expunges the server reports.
  NS_IMETHOD SetupMsgWriteStream(nsISupports* aFile, PRBool aAddDummyEnvelope, const char* aMsgKey) override;
  NS_IMETHOD ParseAdoptedMsgLine(const char* aAdoptedMsgLine, uint32_t aLength, uint32_t aUidOfMsg,
                                 nsIImapUrl* aImapUrl) override;
  NS_IMETHOD NormalEndMsgWriteStream(uint32_t aUidOfMessage, PRBool aMarkMsgRead, nsIImapUrl* aImapUrl) override;
  NS_IMETHOD AbortMsgWriteStream() override;
  NS_IMETHOD GetNotifyDownloadedLines(PRBool* aResult) override;
  NS_IMETHOD SetNotifyDownloadedLines(PRBool aValue) override;
  NS_IMETHOD BeginMessageUpload() override;
  NS_IMETHOD NotifyMessageFlags(uint32_t aFlags, const char* aKeywords, uint32_t aMessageKey) override;
  NS_IMETHOD NotifyMessageDeleted(const char* aOnlineFolderName, PRBool aDeleteAllMsgs,
                                  const char* aMsgIdString) override;
  NS_IMETHOD GetMessageSizeFromDB(const char* aId, uint32_t* aSize) override;
  NS_IMETHOD SetContentModified(nsIImapUrl* aImapUrl, int32_t aContentModified) override;
  NS_IMETHOD SetImageCacheSessionForUrl(nsIMsgMailNewsUrl* aUrl) override;
  NS_IMETHOD GetCurMoveCopyMessageInfo(nsIImapUrl* aRunningUrl, int64_t* aDate, char** aKeywords,
                                       uint32_t* aFlags) override;

  // nsIMsgFolder
  NS_IMETHOD GetMessages(nsIMsgWindow* aMsgWindow, nsISimpleEnumerator** aResult) override;
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aFolderInfo, nsIMsgDatabase** aDatabase) override;
  NS_IMETHOD UpdateFolder(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD GetNoSelect(PRBool* aResult) override;
  NS_IMETHOD GetCanCreateSubfolders(PRBool* aResult) override;
  NS_IMETHOD GetDeletable(PRBool* aResult) override;
  NS_IMETHOD GetRequiresCleanup(PRBool* aResult) override;
  // Drops the header parser and any open message stream, then the base's.
  NS_IMETHOD Shutdown(PRBool aShutdownChildren) override;
  NS_IMETHOD DownloadMessagesForOffline(nsIArray* aMessages, nsIMsgWindow* aWindow) override;
  NS_IMETHOD DownloadAllForOffline(nsIUrlListener* aListener, nsIMsgWindow* aWindow) override;
  NS_IMETHOD FetchMsgPreviewText(nsMsgKey* aKeysToFetch, uint32_t aNumKeys, PRBool aLocalOnly,
                                 nsIUrlListener* aUrlListener, PRBool* aAsyncResults) override;

  // Server flags of one message into its summary header (read, replied,
  // marked, forwarded, IMAP deleted, label, MDN sent).
  nsresult ApplyServerFlags(nsIMsgDBHdr* aHdr, uint16_t aFlags);
  // The server's keywords of one message: junk keywords (whole words,
  // ignoring case) set the junk score, the rest goes to "keywords".
  nsresult HandleCustomFlags(nsMsgKey aKey, nsIMsgDBHdr* aHdr, const char* aKeywords);
  uint32_t GetSupportedUserFlags();
  void SetSupportedUserFlags(uint32_t aFlags);
  // The junk score a keyword list gives: "0", "100", or empty for none.
  static const char* JunkScoreForKeywords(const std::string& aKeywords);
  // The server's folder page: asked for when not known; opened by the
  // external handler only for http and https after the user agrees.
  NS_IMETHOD FolderPrivileges(nsIMsgWindow* aMsgWindow) override;
  const std::string& GetAdminUrl() const { return mAdminUrl; }
  void SetAdminUrl(const std::string& aUrl) { mAdminUrl = aUrl; }
  // A text of imapMsgs.properties by number, through the server.
  nsresult GetImapString(int32_t aId, nsString& aText);
  // The folder-properties dialog's type, sharing and quota texts.
  NS_IMETHOD FillInFolderProps(nsIMsgImapFolderProps* aProps) override;
  // How many header downloads ended since the folder was made.
  uint32_t HeaderFetchesCompleted() const { return mHeaderFetchesCompleted; }
  // Set by the access list when "anyone" holds a right on the folder.
  void SetSharedWithAnyone(bool aShared) { mSharedWithAnyone = aShared; }

  NS_IMETHOD SetHierarchyDelimiter(char aDelimiter) override {
    mHierarchyDelimiter = aDelimiter;
    return NS_OK;
  }
  void SetOnlineName(const std::string& aName);
  uint32_t GetBoxFlags();
  // Stores the box flags and makes the folder flags follow them.
  NS_IMETHOD SetBoxFlags(uint32_t aBoxFlags) override;
  bool GetVerifiedAsOnlineFolder() const { return mVerifiedAsOnlineFolder; }
  // True also marks every ancestor verified.
  NS_IMETHOD SetVerifiedAsOnlineFolder(PRBool aVerified) override;
  bool GetExplicitlyVerify() const { return mExplicitlyVerify; }
  NS_IMETHOD SetExplicitlyVerify(PRBool aVerify) override {
    mExplicitlyVerify = aVerify;
    return NS_OK;
  }
  // Set while a biff checks this folder: new mail found then is news.
  bool GetPerformingBiff() const { return mPerformingBiff; }
  NS_IMETHOD SetPerformingBiff(PRBool aBiff) override {
    mPerformingBiff = aBiff;
    return NS_OK;
  }
  void SetServerForRoot(nsIMsgIncomingServer* aServer);

  // The local child for a mailbox of the server: aFullName is the
  // canonical ('/'-separated) name below the root, aLeaf its last
  // segment. Its files sit below the server directory under safe names.
  nsresult CreateClientSubfolderInfo(const std::string& aFullName, const std::string& aLeaf, char aDelimiter,
                                     uint32_t aBoxFlags, nsImapMailFolder** aChild);
  // The direct child whose leaf (the last segment of its full name) is
  // aLeaf; null when none.
  nsImapMailFolder* FindChild(const std::string& aLeaf);
  // The folder of that full name ("/" between levels) in the server's tree.
  static nsImapMailFolder* FindOnServer(nsIMsgIncomingServer* aServer, const std::string& aFullName);
  // Takes the child out of the tree and removes its summary and its
  // subfolder directory.
  nsresult RemoveSubFolder(nsImapMailFolder* aChild);
  // --- Renames by the server, and storage asked for by URI
  // (nsImapMailFolderRename.cpp). A rename moves this folder's ".msf" and
  // ".sbd" to the safe names of aNewFullName below aNewParent; the folder
  // objects stay as they are.
  nsresult RenameLocal(const std::string& aNewFullName, nsImapMailFolder* aNewParent);
  // Then the new parent makes aOld (named aOldName) again below itself as
  // aNewFullName, with its state, summary and subfolders, and tells the
  // notification service.
  nsresult RenameClient(nsIMsgWindow* aMsgWindow, nsImapMailFolder* aOld, const std::string& aOldName,
                        const std::string& aNewFullName, nsImapMailFolder** aNew);
  NS_IMETHOD RenameSubFolders(nsIMsgWindow* aMsgWindow, nsIMsgFolder* aOldFolder) override;
  // A folder the server does not know yet is made there through the IMAP
  // service; the listener hears the end either way.
  NS_IMETHOD CreateStorageIfMissing(nsIUrlListener* aUrlListener) override;
  // --- end of renames and storage
  const std::string& FullName() const { return mFullName; }
  template <class Visit>
  void ForEachDescendant(Visit aVisit);

 protected:
  nsresult GetIncomingServerType(nsACString& aType) override;
  nsresult GetDatabase(nsIMsgWindow* aMsgWindow) override;
  nsresult WriteToFolderCacheElem(nsIMsgFolderCacheElement* aElement) override;
  nsresult ReadFromFolderCacheElem(nsIMsgFolderCacheElement* aElement) override;

 private:
  ~nsImapMailFolder() override = default;

  char mHierarchyDelimiter = '^';  // '^': not known yet
  uint32_t mBoxFlags = 0;
  std::string mOnlineName;
  std::string mFullName;  // canonical, below the root
  bool mVerifiedAsOnlineFolder = false;
  bool mPerformingBiff = false;
  bool mSubFoldersRead = false;
  nsresult SafePathBelowServer(const std::string& aFullName, nsIMsgIncomingServer** aServer,
                               nsILocalFile** aServerDir, nsILocalFile** aPath);
  nsresult ReadSubFoldersFromDisk();
  bool mExplicitlyVerify = false;
  bool mNeedsACLListed = true;
  bool mNeedsSubscribing = false;
  bool mNeedsAdded = false;
  bool mQuotaCommandIssued = false;
  bool mQuotaDataValid = false;
  uint32_t mAclFlags = 0xFFFFFFFF;  // not known yet
  int32_t mUidValidity = -1;        // not known yet
  nsCOMPtr<nsISupports> mHdrParser;  // the message-state parser, made on first use
  nsMsgKey mCurMsgKey = 0;
  uint32_t mCurMsgSize = 0;
  int32_t mServerRecentCount = 0;
  int32_t mServerUnseenCount = 0;
  uint32_t mSupportedUserFlags = 0;
  bool mNotifyDownloadedLines = false;
  bool mDownloadingForOffline = false;
  // The file SetupMsgWriteStream opened, when the body goes to a file.
  nsCOMPtr<nsIOutputStream> mMsgFileStream;
  std::string mAdminUrl;
  bool mUrlRunning = false;
  bool mSharedWithAnyone = false;
  uint32_t mHeaderFetchesCompleted = 0;
  uint32_t mHeadersSinceCommit = 0;
  int32_t mBatchDuplicateAction = -1;  // asked once per header batch; -1 outside one
  nsresult EnsureHdrParser(class nsIMsgParseMailMsgState** aParser);
  nsresult ParseOneHeader(nsIImapProtocol* aProtocol, nsIMsgParseMailMsgState* aParser, uint32_t aUid,
                          uint32_t aSize, std::string_view aText);
  bool ShowDeletedMessages();
  // Server flags and keywords onto the rows of aKnown (ascending keys).
  void SyncFlags(nsIImapFlagAndUidState* aFlagState, const std::vector<nsMsgKey>& aKnown);
  void EndOfflineDownload();
  nsresult BeginOfflineDownload(nsIMsgWindow* aWindow);
  std::string mQuotaRoot;
  uint32_t mQuotaUsedKB = 0, mQuotaLimitKB = 0;
  std::string mOwnerName;  // computed once, for an other users' folder
  // The host's namespace that holds the folder, found on first use.
  bool mNamespaceKnown = false;
  bool mIsNamespace = false;
  std::string mNamespacePrefix;
  int32_t mNamespaceKind = 0;
  void FindNamespace();
  // Inbox duplicates the server's "dup_action" sends to the Trash.
  std::vector<nsMsgKey> mDuplicatesToTrash;
  void MoveDuplicatesToTrash();
  // The folder notification service hears of a header the download added.
  void NotifyHeaderAdded(nsIMsgDBHdr* aHdr);
  nsresult ServiceCall(nsIImapService** aService, class nsIThread** aThread);

  // --- Message operations, flags and rights (nsImapMailFolderFlags.cpp,
  // nsImapMailFolderRights.cpp).
 public:
  NS_IMETHOD MarkMessagesRead(nsIArray* aMessages, PRBool aMarkRead) override;
  NS_IMETHOD MarkMessagesFlagged(nsIArray* aMessages, PRBool aMarkFlagged) override;
  NS_IMETHOD MarkAllMessagesRead() override;
  NS_IMETHOD MarkThreadRead(nsISupports* aThread) override;
  NS_IMETHOD AddKeywordsToMessages(nsIArray* aMessages, const nsACString& aKeywords) override;
  NS_IMETHOD RemoveKeywordsFromMessages(nsIArray* aMessages, const nsACString& aKeywords) override;
  NS_IMETHOD GetCanFileMessages(PRBool* aResult) override;
  NS_IMETHOD GetCanDeleteMessages(PRBool* aResult) override;
  NS_IMETHOD IsCommandEnabled(const nsACString& aCommand, PRBool* aResult) override;
  NS_IMETHOD DeleteMessages(nsIArray* aMessages, nsIMsgWindow* aMsgWindow, PRBool aDeleteStorage, PRBool aIsMove,
                            nsIMsgCopyServiceListener* aListener, PRBool aAllowUndo) override;
  NS_IMETHOD CopyMessages(nsIMsgFolder* aSrcFolder, nsIArray* aMessages, PRBool aIsMove, nsIMsgWindow* aMsgWindow,
                          nsIMsgCopyServiceListener* aListener, PRBool aIsFolder, PRBool aAllowUndo) override;
  NS_IMETHOD CopyFileMessage(nsILocalFile* aFile, nsIMsgDBHdr* aMsgToReplace, PRBool aIsDraft, uint32_t aNewMsgFlags,
                             nsIMsgWindow* aMsgWindow, nsIMsgCopyServiceListener* aListener) override;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;
  NS_IMETHOD GetNewMessages(nsIMsgWindow* aWindow, nsIUrlListener* aListener) override;
  NS_IMETHOD SetJunkScoreForMessages(nsIArray* aMessages, const nsACString& aJunkScore) override;
  NS_IMETHOD CopyDataToOutputStreamForAppend(nsIInputStream* aIStream, int32_t aLength,
                                             nsIOutputStream* aOutputStream) override;
  NS_IMETHOD CopyDataDone() override;
  // The line a streamed message ended without its line end, and a fresh
  // start for the next message.
  nsresult FinishAppendData(nsIOutputStream* aOutputStream);
  // The server's delete model (0 mark, 1 to the Trash, 2 at once).
  int32_t DeleteModel();
  // The flags of the UIDs replaced on the server.
  NS_IMETHOD SetImapFlags(const nsACString& aUids, int32_t aFlags, nsIURI** aUrl) override;
  // The server's ACL answer for one user (empty: the account's user).
  NS_IMETHOD AddFolderRights(const nsACString& aUser, const nsACString& aRights) override;
  // The personal-shared folder flag from the table.
  NS_IMETHOD RefreshFolderRights() override;
  NS_IMETHOD GetCanIOpenThisFolder(PRBool* aResult) override;
  nsresult GetRightsDescription(nsAString& aText);
  nsImapFolderRightsTable* RightsTable();

 private:
  // The key's queued operation, made when missing (the folder then has
  // offline operations); a new one starts from the message's flags.
  nsresult OfflineOpFor(nsIMsgDatabase* aDb, nsMsgKey aKey, class nsIMsgOfflineImapOperation** aOp);
  std::unique_ptr<nsImapFolderRightsTable> mRightsTable;
  // The copy into this folder that runs; the copy service is told once
  // when it ends.
  nsRefPtr<nsImapMailCopyState> mCopyState;
  void OnCopyCompleted(nsISupports* aSrc, nsresult aStatus);

 public:
  // A copy from another account ended (all stored, or stopped at aStatus).
  void StreamCopyDone(nsIMsgFolder* aSrc, nsresult aStatus);

 private:
  // Offline: the copy or move is queued in the source summary for
  // playback, and shows here at once under fake keys.
  nsresult CopyMessagesOffline(nsIMsgFolder* aSrcFolder, nsIArray* aMessages, bool aIsMove);
  static nsImapMailCopyState* CopyStateOf(nsISupports* aState);

  // --- Pseudo-offline copies within the server (nsImapMailFolderPseudo.cpp).
 public:
  // This folder as the destination: the copy queued in the source's
  // summary and shown here under pseudo keys; the source's timer armed.
  nsresult QueuePseudoCopy(const std::shared_ptr<nsImapPseudoCopy>& aCopy, nsIMsgWindow* aWindow);
  // This folder as the source: the timer fired, the playback ended.
  void PseudoPlaybackDue();
  void PseudoPlaybackEnded(nsresult aStatus);
  void UnqueuePseudoCopy(const std::shared_ptr<nsImapPseudoCopy>& aCopy);
  // This folder as the destination: the copy's playback ended (or it was
  // undone before): pseudo headers replaced or removed, the copy service told.
  void PseudoCopyEnded(nsImapPseudoCopy& aCopy, nsresult aStatus);
  // This folder as the destination of a move back: a message that came
  // from here by a queued move goes back by taking that move away. True
  // when it did (nothing is to be recorded for it).
  bool CancelQueuedMoveBack(nsIMsgFolder* aSrc, nsIMsgDatabase* aSrcDb, nsIMsgDBHdr* aHdr);
  // The folder closes: its timer stops and its queued copies stay queued
  // in the summary for the next playback.
  void ShutdownPseudoCopies();
  // A header shown in a move's destination remembers its source key.
  static void MarkMovedFrom(nsIMsgDBHdr* aShown, nsMsgKey aSrcKey);

 private:
  nsresult CopyMessagesPseudoOffline(nsImapMailFolder* aSrc, nsIArray* aMessages, bool aIsMove,
                                     nsIMsgWindow* aWindow, nsIMsgCopyServiceListener* aListener);
  void ArmPseudoPlayback(nsIMsgWindow* aWindow);
  // COPYUID of a playback's copy URL (this folder its source).
  bool NotePseudoCopyUids(const char* aMsgIdString, nsIImapUrl* aUrl);
  nsCOMPtr<nsITimer> mPseudoTimer;
  nsCOMPtr<nsIMsgWindow> mPseudoWindow;
  nsRefPtr<nsImapMailFolder> mPseudoKeepAlive;  // while the timer is armed
  bool mPseudoArmed = false;
  bool mPseudoPlaying = false;
  std::vector<std::shared_ptr<nsImapPseudoCopy>> mPseudoQueued, mPseudoInPlay;
  // --- end of pseudo-offline copies
  // Told once when the folder's next URL ends (Get Mail's caller).
  nsCOMPtr<nsIUrlListener> mStopListener;
  // A message streamed in for an APPEND, between pieces.
  std::string mAppendLine;
  bool mAppendAtStart = true, mAppendInHeaders = true, mAppendLastCR = false;

 public:
  // New Inbox headers through the server's incoming filters
  // (nsImapMailFolderFilters.cpp): a header being parsed meets the filter
  // list; *aDropped when it is not to enter the summary. The URL's end
  // runs the filter copies, the junk classifier and the coalesced moves.
  nsresult ApplyIncomingFilters(nsIImapProtocol* aProtocol, nsIMsgDBHdr* aHdr, std::string_view aHeaders,
                                bool* aDropped);
  nsresult ApplyFilterHit(nsIMsgFilter* aFilter, nsIMsgWindow* aMsgWindow, PRBool* aApplyMore);
  nsresult OnMessageClassified(const char* aUri, uint32_t aClassification, uint32_t aJunkPercent);
  void EndIncomingFilters(nsIMsgWindow* aMsgWindow);
  // An incoming filter replies or forwards: whether it may is told by
  // headers beyond those a download asks for.
  bool IncomingFiltersNeedAllHeaders();
  // A header download's filter or junk work, or a copy into this folder,
  // has not ended yet.
  bool IncomingWorkPending() const { return mFilteredUrl || mClassificationCount > 0 || mCopyState; }

 protected:
  // Messages are named "imap-message:/..." and their key.
  nsresult CreateBaseMessageURI(const nsACString& aURI) override;
  nsresult SpamFilterClassifyMessage(const char* aURI, nsIMsgWindow* aMsgWindow,
                                     nsIJunkMailPlugin* aJunkMailPlugin) override;
  nsresult SpamFilterClassifyMessages(const char** aURIs, uint32_t aCount, nsIMsgWindow* aMsgWindow,
                                      nsIJunkMailPlugin* aJunkMailPlugin) override;

 private:
  // The filter-move step: the move joins the coalescer; a target that
  // cannot take messages disables the filter (0x80550009).
  nsresult FilterMove(const nsCString& aTarget, nsIMsgDBHdr* aHdr, nsIMsgFilter* aFilter, nsIMsgWindow* aWindow);
  // Whether a filter may answer or forward this message automatically.
  bool MayAutoRespond(nsIMsgDBHdr* aHdr);
  void PlaybackPendingJunk();
  nsCOMPtr<nsIURI> mFilteredUrl;  // the header download the end step listens to
  nsCOMPtr<nsIUrlListener> mFilterEnd;
  nsCOMPtr<nsIMsgDBHdr> mFilterHdr;
  std::string_view mFilterHeaders;
  bool mMovedByFilter = false;
  nsRefPtr<nsImapMoveCoalescer> mMoveCoalescer;
  std::vector<nsMsgKey> mPendingJunk[2];  // junk, not junk
  std::vector<nsMsgKey> mJunkToMarkRead;
  std::vector<std::pair<nsCOMPtr<nsIMsgFolder>, nsMsgKey>> mFilterCopies;
  int32_t mClassificationCount = 0;
  // Whole folders (nsImapMailFolderTree.cpp): deleted on the server or
  // moved to the Trash once the user agreed.
 public:
  NS_IMETHOD DeleteSubFolders(nsIArray* aFolders, nsIMsgWindow* aMsgWindow) override;
  // A folder of this server moved below this one by the server's folder
  // move.
  NS_IMETHOD CopyFolder(nsIMsgFolder* aSrcFolder, PRBool aIsMoveFolder, nsIMsgWindow* aMsgWindow,
                        nsIMsgCopyServiceListener* aListener) override;
  // The base's removal from the tree and storage, once the server let go.
  static nsresult RemoveDeletedSubFolders(nsIMsgFolder* aParent, nsIArray* aFolders, nsIMsgWindow* aWindow);
  // The folder's own files go: its summary and its path.
  NS_IMETHOD Delete() override;
  // A folder copy or move ended: the copy service hears it once, by the
  // folder made (aMade) or, when none was, by the destination.
  static void FolderCopyEnded(nsIMsgFolder* aSrc, nsIMsgFolder* aDst, nsIMsgFolder* aMade,
                              nsIMsgCopyServiceListener* aListener, nsresult aStatus);
  // A copy into this folder that is one step of a folder copy: its end goes
  // to that folder copy alone.
  static bool IsFolderCopyStep(nsIMsgCopyServiceListener* aListener);

 private:
  // This folder or an ancestor is the Trash.
  bool IsInTrash();
  // aSrcFolder's tree made below this folder on the server, its messages
  // copied; a move deletes the source once all is stored.
  nsresult CopyFolderTree(nsIMsgFolder* aSrcFolder, bool aIsMove, nsIMsgWindow* aMsgWindow,
                          nsIMsgCopyServiceListener* aListener);
  // A saved search copied or moved here, without the server.
  nsresult CopyVirtualFolder(nsIMsgFolder* aSrcFolder, bool aIsMove, nsIMsgWindow* aMsgWindow,
                             nsIMsgCopyServiceListener* aListener);
  // --- end of message operations, flags and rights
};

NS_DEFINE_STATIC_IID_ACCESSOR(nsImapMailFolder, NS_IMAPMAILFOLDER_IMPL_IID)

template <class Visit>
void nsImapMailFolder::ForEachDescendant(Visit aVisit) {
  // Iterative, so a deep tree costs no stack.
  std::vector<nsImapMailFolder*> pending{this};
  while (!pending.empty()) {
    nsImapMailFolder* folder = pending.back();
    pending.pop_back();
    for (const auto& child : folder->mSubFolders) {
      nsCOMPtr<nsIMsgFolder> keep = child;
      nsRefPtr<nsImapMailFolder> imap;
      child->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imap));
      if (!imap) continue;
      aVisit(imap.get());
      pending.push_back(imap.get());
    }
  }
}
