// The folder of every account whose mail lives on the local disk: one
// mbox file per folder, its summary beside it (".msf") and its
// subfolders in the directory named like it followed by ".sbd".
#pragma once

#include <memory>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsICopyMessageListener.h"
#include "nsIJunkMailPlugin.h"
#include "nsIMsgDatabase.h"  // NS_MSG_FOLDER_BUSY
#include "nsIMsgLocalMailFolder.h"
#include "nsMboxFormat.h"
#include "nsMsgDBFolder.h"

class nsIMsgCopyServiceListener;
class nsIMsgMessageService;
class nsIMsgParseMailMsgState;
class nsIMsgStatusFeedback;
class nsIOutputStream;
class nsIStringBundle;
class nsIStreamListener;
class nsLocalMoveCopyMsgTxn;

#define NS_MSG_ERROR_WRITING_MAIL_FOLDER nsresult(0x8055000F)

// The one copy or move into a local folder that may run at a time.
struct LocalFolderCopyState {
  LocalFolderCopyState();
  ~LocalFolderCopyState();

  nsCOMPtr<nsIOutputStream> m_fileStream;
  nsCOMPtr<nsISupports> m_srcSupport;
  nsCOMPtr<nsIArray> m_messages;
  nsRefPtr<nsLocalMoveCopyMsgTxn> m_undoMsgTxn;
  nsCOMPtr<nsIMsgDBHdr> m_message;
  nsCOMPtr<nsIMsgParseMailMsgState> m_parseMsgState;
  nsCOMPtr<nsIMsgCopyServiceListener> m_listener;
  nsCOMPtr<nsIMsgWindow> m_msgWindow;
  nsCOMPtr<nsIMsgDatabase> m_destDB;
  nsCOMPtr<nsIMsgStatusFeedback> m_statusFeedback;
  nsCOMPtr<nsIStringBundle> m_stringBundle;
  int64_t m_lastProgressTime = 0;
  nsMsgKey m_curDstKey = nsMsgKey_None;
  uint32_t m_curCopyIndex = 0;
  nsCOMPtr<nsIMsgMessageService> m_messageService;
  uint32_t m_totalMsgCount = 0;
  // One spare byte ahead of the data: room for the ">" of an escaped line.
  std::vector<char> m_dataBuffer;
  uint32_t m_dataBufferSize = 0;
  uint32_t m_leftOver = 0;
  // Lines cut but not yet written: one write per piece received instead
  // of one per line.
  std::string m_pendingOut;
  bool m_isMove = false;
  bool m_isFolder = false;
  bool m_dummyEnvelopeNeeded = false;
  bool m_copyingMultipleMessages = false;
  bool m_fromLineSeen = false;
  bool m_allowUndo = false;
  bool m_writeFailed = false;
  bool m_notifyFolderLoaded = false;
  // A move's destination goes to disk while the copy runs: the sync before
  // the sources are deleted then waits only for the last piece.
  int m_writebackFd = -1;
  int64_t m_writebackStart = 0;
  int64_t m_writeEnd = 0;
};

// Milliseconds of the clock that paces copy progress; tests move it on.
int64_t TW_CopyProgressClock();
void TW_AdvanceClock(int64_t aMilliseconds);

#define NS_LOCALMAILFOLDERRESOURCE_CID {0xe490d22c, 0xcd67, 0x11d2, {0x8c, 0xca, 0x00, 0x60, 0xb0, 0xfc, 0x14, 0xa3}}

// The summary is being rebuilt; the URL listener hears when it is ready.
#define NS_MSG_SUMMARY_BEING_REBUILT NS_ERROR_NOT_INITIALIZED
// A folder whose server is missing or is not a local one.
#define NS_MSG_INVALID_OR_MISSING_SERVER nsresult(0x80550016)

// Mboxes past this size no longer leave room for a message: the keys are
// 32-bit byte offsets.
constexpr int64_t kMaxLocalMailboxSize = 0xFFF00000LL;

class nsMsgLocalMailFolder : public nsMsgDBFolder,
                             public nsIMsgLocalMailFolder,
                             public nsICopyMessageListener,
                             public nsIJunkMailClassificationListener {
 public:
  NS_DECL_ISUPPORTS_INHERITED

  NS_DECL_NSICOPYMESSAGELISTENER

  // The junk classifier's verdicts (nsLocalMailFolderDelete.cpp).
  NS_IMETHOD OnMessageClassified(const char* aMsgURI, uint32_t aClassification, uint32_t aJunkPercent) override;
  nsresult SpamFilterClassifyMessage(const char* aURI, nsIMsgWindow* aMsgWindow,
                                     nsIJunkMailPlugin* aJunkMailPlugin) override;
  nsresult SpamFilterClassifyMessages(const char** aURIs, uint32_t aCount, nsIMsgWindow* aMsgWindow,
                                      nsIJunkMailPlugin* aJunkMailPlugin) override;

  nsMsgLocalMailFolder();

  // nsIMsgLocalMailFolder.
  NS_IMETHOD SetFlagsOnDefaultMailboxes(uint32_t aFlags) override;
  NS_IMETHOD GetDatabaseWOReparse(nsIMsgDatabase** aDatabase) override;
  NS_IMETHOD GetDatabaseWithReparse(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow,
                                    nsIMsgDatabase** aDatabase) override;
  NS_IMETHOD ParseFolder(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) override;
  NS_IMETHOD CopyFolderLocal(nsIMsgFolder* aSrcFolder, PRBool aIsMove, nsIMsgWindow* aMsgWindow,
                             nsIMsgCopyServiceListener* aListener) override;
  NS_IMETHOD CopyAllSubFolders(nsIMsgFolder* aSrcFolder, nsIMsgWindow* aMsgWindow,
                               nsIMsgCopyServiceListener* aListener) override;
  NS_IMETHOD OnCopyCompleted(nsISupports* aSrcSupport, PRBool aMoveCopySucceeded) override;
  NS_IMETHOD GetCheckForNewMessagesAfterParsing(PRBool* aValue) override;
  NS_IMETHOD SetCheckForNewMessagesAfterParsing(PRBool aValue) override;
  NS_IMETHOD MarkMsgsOnPop3Server(nsIArray* aMessages, int32_t aMark) override;
  NS_IMETHOD RefreshSizeOnDisk() override;
  NS_IMETHOD AddMessage(const char* aMessage) override;
  NS_IMETHOD DeleteDownloadMsg(nsIMsgDBHdr* aMsgHdr, PRBool* aDoSelect) override;
  NS_IMETHOD SelectDownloadMsg() override;
  NS_IMETHOD NotifyDelete() override;
  NS_IMETHOD GetFolderScanState(MboxHeaderScanState* aState) override;
  NS_IMETHOD GetUidlFromFolder(MboxHeaderScanState* aState, nsIMsgDBHdr* aMsgHdr) override;
  NS_IMETHOD WarnIfLocalFileTooBig(nsIMsgWindow* aMsgWindow, PRBool* aTooBig) override;

  // nsIMsgFolder.
  NS_IMETHOD GetSubFolders(nsISimpleEnumerator** aSubFolders) override;
  NS_IMETHOD AddSubfolder(const nsAString& aFolderName, nsIMsgFolder** aNewFolder) override;
  NS_IMETHOD GetName(nsAString& aName) override;
  NS_IMETHOD GetPrettyName(nsAString& aName) override;
  NS_IMETHOD SetPrettyName(const nsAString& aName) override;
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aFolderInfo, nsIMsgDatabase** aDatabase) override;
  NS_IMETHOD GetMessages(nsIMsgWindow* aMsgWindow, nsISimpleEnumerator** aResult) override;
  NS_IMETHOD UpdateFolder(nsIMsgWindow* aWindow) override;
  NS_IMETHOD GetFolderURL(nsACString& aURL) override;
  NS_IMETHOD GetSizeOnDisk(uint32_t* aSize) override;
  NS_IMETHOD GetManyHeadersToDownload(PRBool* aResult) override;
  NS_IMETHOD Shutdown(PRBool aShutdownChildren) override;
  NS_IMETHOD OnAnnouncerGoingAway(nsIDBChangeAnnouncer* aInstigator) override;
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;
  NS_IMETHOD DownloadMessagesForOffline(nsIArray* aMessages, nsIMsgWindow* aWindow) override;
  NS_IMETHOD CopyMessages(nsIMsgFolder* aSrcFolder, nsIArray* aMessages, PRBool aIsMove, nsIMsgWindow* aMsgWindow,
                          nsIMsgCopyServiceListener* aListener, PRBool aIsFolder, PRBool aAllowUndo) override;
  NS_IMETHOD CopyFileMessage(nsILocalFile* aFile, nsIMsgDBHdr* aMsgToReplace, PRBool aIsDraft, uint32_t aNewMsgFlags,
                             nsIMsgWindow* aMsgWindow, nsIMsgCopyServiceListener* aListener) override;

  // Deleting messages and keywords in the mbox (nsLocalMailFolderDelete.cpp).
  NS_IMETHOD GetDeletable(PRBool* aDeletable) override;
  NS_IMETHOD DeleteMessages(nsIArray* aMessages, nsIMsgWindow* aMsgWindow, PRBool aDeleteStorage, PRBool aIsMove,
                            nsIMsgCopyServiceListener* aListener, PRBool aAllowUndo) override;
  NS_IMETHOD AddKeywordsToMessages(nsIArray* aMessages, const nsACString& aKeywords) override;
  NS_IMETHOD RemoveKeywordsFromMessages(nsIArray* aMessages, const nsACString& aKeywords) override;
  NS_IMETHOD Compact(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD CompactAll(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsISupportsArray* aFolderArray,
                        PRBool aCompactOfflineAlso, nsISupportsArray* aOfflineFolderArray) override;
  NS_IMETHOD NotifyCompactCompleted() override;
  NS_IMETHOD GetNewMessages(nsIMsgWindow* aWindow, nsIUrlListener* aListener) override;
  NS_IMETHOD FetchMsgPreviewText(nsMsgKey* aKeysToFetch, uint32_t aNumKeys, PRBool aLocalOnly,
                                 nsIUrlListener* aUrlListener, PRBool* aAsyncResults) override;
  // The root's first folder flagged Trash; NS_ERROR_FAILURE without one.
  nsresult FindTrashFolder(nsIMsgFolder** aTrash);
  nsresult ChangeKeywords(nsIArray* aMessages, const nsACString& aKeywords, bool aAdd);
  // The folder tree on disk (nsLocalFolderTree.cpp).
  NS_IMETHOD CreateSubfolder(const nsAString& aFolderName, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD CreateStorageIfMissing(nsIUrlListener* aUrlListener) override;
  NS_IMETHOD Delete() override;
  NS_IMETHOD DeleteSubFolders(nsIArray* aFolders, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD RenameSubFolders(nsIMsgWindow* aMsgWindow, nsIMsgFolder* aOldFolder) override;
  NS_IMETHOD EmptyTrash(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) override;
  NS_IMETHOD CopyFolder(nsIMsgFolder* aSrcFolder, PRBool aIsMoveFolder, nsIMsgWindow* aMsgWindow,
                        nsIMsgCopyServiceListener* aListener) override;
  // Makes the child and copies the source's messages into it; its
  // subfolders follow when that copy ends.
  nsresult CopyFolderFromOtherStore(nsIMsgFolder* aSrcFolder, nsIMsgWindow* aMsgWindow,
                                    nsIMsgCopyServiceListener* aListener);
  // True for this folder or an ancestor below the root flagged Trash.
  nsresult IsInTrashSubtree(bool* aInTrash);
  // Whether aFolder is a server's root, this folder or one above it.
  bool IsSelfOrAncestor(nsIMsgFolder* aFolder);
  // Asks the user through the window whether a folder may go to the
  // trash; aOk is left as it is without a window to ask in.
  nsresult ConfirmMoveFolderToTrash(nsIMsgWindow* aMsgWindow, bool* aOk);

  // The folder base's class operations.
  nsresult GetDatabase(nsIMsgWindow* aMsgWindow) override;
  nsresult GetIncomingServerType(nsACString& aType) override;
  nsresult CreateBaseMessageURI(const nsACString& aURI) override;
  nsresult WriteToFolderCacheElem(nsIMsgFolderCacheElement* aElement) override;
  nsresult ReadFromFolderCacheElem(nsIMsgFolderCacheElement* aElement) override;

 protected:
  ~nsMsgLocalMailFolder() override;

  // The stream listener that rebuilds this folder's summary from the
  // bytes of its mbox.
  virtual nsresult CreateMailboxParser(nsIStreamListener** aParser);
  // Adds a subfolder for every entry of aDirectory that can be an mbox.
  nsresult AddDirectoryEntries(nsILocalFile* aDirectory);
  // The mbox's size, or a failure when it cannot be read.
  nsresult GetMailboxSize(int64_t& aSize);

  // Receiving copies.
  nsresult InitCopyState(nsISupports* aSupport, nsIArray* aMessages, PRBool aIsMove,
                         nsIMsgCopyServiceListener* aListener, nsIMsgWindow* aMsgWindow, PRBool aIsFolder,
                         PRBool aAllowUndo);
  nsresult InitCopyMsgHdrAndFileStream();
  nsresult StreamOneMessageIn(nsISupports* aMessage, nsIMsgWindow* aMsgWindow, PRBool aIsMove);
  nsresult StreamMessagesIn(const std::vector<nsMsgKey>& aKeys, nsIMsgWindow* aMsgWindow, PRBool aIsMove);
  // Queues a line for the mbox being copied into; FlushCopyBytes writes
  // the queue, and a short write fails.
  nsresult WriteCopyBytes(const char* aData, uint32_t aLength);
  nsresult FlushCopyBytes();
  nsresult WriteAllCopyBytes(const char* aData, uint32_t aLength);
  // Brings the message being received to its end: the left-over line
  // (with a line end) and the separator line.
  nsresult FinishCopiedMessage();
  // Cuts the mbox back to the start of the message being received.
  nsresult TruncateToCurrentMessage();
  nsresult SyncCopyDestination();
  void ShowCopyProgress();
  void CarryHeaderProperties(nsIMsgDBHdr* aNewHdr, nsIMsgDBHdr* aSrcHdr);
  void NotifySourceEvent(const char* aEvent);
  // The header block of a message up to its status line: the keys line,
  // the account key and the UIDL are read only there.
  static void ScanPop3Lines(const char* aBlock, uint32_t aLength, nsACString& aAccountKey, nsACString& aUidl);

  // Own members, in the order of the data model. The copy state and the
  // junk and download bookkeeping arrive with message copying and the
  // junk classifier.
  nsCString mType;
  bool mInitialized = false;
  bool mCheckForNewMessagesAfterParsing = false;
  bool mParsingFolder = false;
  nsCOMPtr<nsIUrlListener> mReparseListener;
  // The window of the running rebuild, for its alerts.
  nsCOMPtr<nsIMsgWindow> mParseWindow;
  std::unique_ptr<LocalFolderCopyState> mCopyState;
  // Junk verdicts still to come for the running batch, and the junk
  // messages that go to the junk folder once the last one is in.
  int32_t mNumFilterClassifyRequests = 0;
  std::vector<nsMsgKey> mSpamKeysToMove;
  nsCString mSpamFolderURI;
  // Fetching the rest of partial messages: 0 none, 1 started, 2 the first
  // new message seen, 3 it was selected.
  int32_t mDownloadState = 0;
  std::vector<nsCOMPtr<nsIMsgDBHdr>> mDownloadMessages;
  nsCOMPtr<nsIMsgWindow> mDownloadWindow;
  nsMsgKey mDownloadSelectKey = nsMsgKey_None;
};
