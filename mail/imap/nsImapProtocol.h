// One IMAP connection as the server's connection cache sees it: a thread
// of its own (from Initialize to the end) that waits for URLs, connects
// and logs in once, runs each URL and reports through synchronous proxies
// of the URL's sinks, so sink code runs on the main thread.
//
// Main-thread calls (LoadImapUrl, IsBusy, CanHandleUrl, TellThreadToDie,
// PseudoInterruptMsgLoad, Notify*ToDownload, GetFlagsForUID, CloseStreams,
// OverrideConnectionInfo, Initialize) only read or set state under the
// object monitor and wake the thread; none writes to the socket or waits
// for the network. The socket belongs to the connection thread alone.
//
//   idle --LoadImapUrl--> URL ready --thread--> running (busy)
//     --ProcessCurrentURL--> released --LoadNextQueuedUrl--> running | idle
//   TellThreadToDie: the thread logs out politely and ends
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include <prmon.h>
#include "nsCOMPtr.h"
#include "nsIImapProtocol.h"
#include "nsIImapProtocolSink.h"
#include "nsIRunnable.h"
#include "nsImapConnection.h"

class nsIImapMailFolderSink;
class nsIImapMockChannel;
class nsIImapMessageSink;
class nsIImapServerSink;
class nsIMsgIncomingServer;
class nsISocketTransport;
class nsIThread;
class nsImapProtocol;
struct nsImapSessionState;

// The commands of a URL once the connection is logged in: the selected-
// and authenticated-state routines, which the IMAP folders supply; and
// IDLE between URLs, which the run loop starts and feeds.
class nsImapStateRoutines {
 public:
  virtual ~nsImapStateRoutines() = default;
  virtual void ProcessSelectedStateURL(nsImapProtocol& aProtocol, nsIImapUrl* aUrl, nsImapConnection& aConn) = 0;
  virtual void ProcessAuthenticatedStateURL(nsImapProtocol& aProtocol, nsIImapUrl* aUrl, nsImapConnection& aConn) = 0;
  // True when IDLE is now active.
  virtual bool StartIdle(nsImapProtocol& aProtocol, nsImapConnection& aConn) { return false; }
  // While IDLE is active and no URL came: what the server said meanwhile.
  virtual void HandleIdleResponses(nsImapProtocol& aProtocol, nsImapConnection& aConn) {}
  // Before the next URL runs (or the connection ends).
  virtual void EndIdle(nsImapProtocol& aProtocol, nsImapConnection& aConn) {}
};

// Preferences every connection shares, read once by the first
// connection made (main thread); missing ones keep these defaults.
struct nsImapProtocolStatics {
  int32_t chunkFast = 2;                   // "mail.imap.chunk_fast"
  int32_t chunkIdeal = 4;                  // "mail.imap.chunk_ideal"
  int32_t chunkAdd = 2048;                 // "mail.imap.chunk_add"
  int32_t chunkSize = 10240;               // "mail.imap.chunk_size"
  int32_t chunkThreshold = 14336;          // "mail.imap.min_chunk_size_threshold"
  int32_t maxChunkSize = 40960;            // "mail.imap.max_chunk_size"
  bool hideOtherUsers = false;             // "mail.imap.hide_other_users"
  bool hideUnusedNamespaces = true;        // "mail.imap.hide_unused_namespaces"
  int32_t noopCheckCount = 0;              // "mail.imap.noop_check_count"
  bool useEnvelopeCmd = false;             // "mail.imap.use_envelope_cmd"
  bool useLiteralPlus = true;              // "mail.imap.use_literal_plus"
  bool expungeAfterDelete = false;         // "mail.imap.expunge_after_delete"
  bool checkDeletedBeforeExpunge = false;  // "mail.imap.check_deleted_before_expunge"
  int32_t expungeThreshold = 20;           // "mail.imap.expunge_threshold_number"
};

// Percentage reports: a repeat of the last figure is dropped, and below
// 100 % so is one less than 750 ms after the previous report.
class nsImapProgressThrottle {
 public:
  static constexpr int64_t kIntervalUs = 750 * 1000;
  bool ShouldReport(int64_t aCurrent, int64_t aMax, int64_t aNowUs);
  void Reset() {
    mLastPercent = -1;
    mLastReportUs = 0;
  }

 private:
  int32_t mLastPercent = -1;
  int64_t mLastReportUs = 0;
};

#define NS_IMAPPROTOCOL_CLASSNAME "IMAP Protocol Channel"

class nsImapProtocol final : public nsIImapProtocol,
                             public nsIRunnable,
                             public nsIImapProtocolSink,
                             public nsImapConnectionObserver {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  nsImapProtocol();

  // nsIImapProtocol
  NS_IMETHOD LoadImapUrl(nsIURI* aUrl, nsISupports* aConsumer) override;
  NS_IMETHOD IsBusy(PRBool* aIsConnectionBusy, PRBool* aIsInboxConnection) override;
  NS_IMETHOD CanHandleUrl(nsIImapUrl* aImapUrl, PRBool* aCanRunUrl, PRBool* aHasToWait) override;
  NS_IMETHOD Initialize(nsIImapHostSessionList* aHostSessionList, nsIMsgIncomingServer* aServer,
                        nsIEventTarget* aMainThread) override;
  NS_IMETHOD NotifyHdrsToDownload(uint32_t* aUids, uint32_t aCount) override;
  NS_IMETHOD NotifyBodysToDownload(uint32_t* aKeys, uint32_t aCount) override;
  NS_IMETHOD GetFlagsForUID(uint32_t aUid, PRBool* aFoundIt, uint16_t* aFlags, char** aCustomFlags) override;
  NS_IMETHOD GetSupportedUserFlags(uint16_t* aFlags) override;
  NS_IMETHOD GetRunningImapURL(nsIImapUrl** aImapUrl) override;
  NS_IMETHOD GetRunningUrl(nsIURI** aUrl) override;
  NS_IMETHOD TellThreadToDie(PRBool aIsSafeToClose) override;
  NS_IMETHOD GetLastActiveTimeStamp(int64_t* aTimeStamp) override;
  NS_IMETHOD PseudoInterruptMsgLoad(nsIMsgFolder* aImapFolder, nsIMsgWindow* aMsgWindow,
                                    PRBool* aInterrupted) override;
  NS_IMETHOD GetSelectedMailboxName(char** aFolderName) override;
  NS_IMETHOD ResetToAuthenticatedState() override;
  NS_IMETHOD OverrideConnectionInfo(const PRUnichar* aPseudoHostName, uint16_t aPort,
                                    const char* aCookieData) override;
  // nsIRunnable: the connection thread's body.
  NS_IMETHOD Run() override;
  // nsIImapProtocolSink
  NS_IMETHOD CloseStreams() override;

  // The routines every connection runs URLs with (set once at start-up).
  static void SetStateRoutines(nsImapStateRoutines* aRoutines);
  static const nsImapProtocolStatics& Statics();
  // The next connection made reads the preferences again.
  static void ForgetStaticsForTesting();
  // Connection thread: a percentage to the folder sink, throttled.
  void PercentProgressUpdateWithText(const PRUnichar* aText, int64_t aCurrent, int64_t aMax);
  // Connection thread: stops every series of commands.
  bool DeathSignalReceived() override;
  // The discovered-mailbox handler's small state (folder discovery).
  void SetMailboxDiscoveryStatus(int32_t aStatus);
  int32_t GetMailboxDiscoveryStatus();
  // Whether the thread has ended (for tests).
  bool ThreadEnded() const { return mThreadEnded; }

  // For the state routines, on the connection thread: the running URL's
  // sink proxies (null when the URL has none), the main thread, and what
  // the connection keeps between URLs.
  nsIImapMailFolderSink* FolderSink() { return mFolderSink; }
  nsIImapMessageSink* MessageSink() { return mMessageSink; }
  nsIImapServerSink* ServerSink() { return mServerSink; }
  nsIEventTarget* MainThread() { return mMainThread; }
  nsIImapHostSessionList* HostSessionList() { return mHostSessionList; }
  const std::string& ServerKey() const { return mServerKey; }
  nsImapSessionState& Session();
  // The server's settings as read when the URL was loaded.
  struct UrlSettings {
    int32_t deleteModel = 0;
    bool fetchByChunks = true;
    bool usingSubscription = true;
    bool mimePartsOnDemand = true;
    bool cleanupInboxOnExit = false;
    std::string trashFolder;
    std::string customDBHeaders;  // "mailnews.customDBHeaders"
  };
  UrlSettings CurrentUrlSettings();
  // The running URL's mock channel (main-thread object; held only).
  already_AddRefed<nsIImapMockChannel> RunningMockChannel();
  // The UIDs the folder handed with NotifyHdrsToDownload since the last
  // clear; false when it handed none.
  bool TakeHdrsToDownload(std::vector<uint32_t>& aUids);
  void ClearHdrsToDownload();
  bool PseudoInterrupted();
  void ClearPseudoInterrupt();
  // Where the parser's data goes while a runner works (null: nowhere).
  void SetDataObserver(nsImapConnectionObserver* aObserver) { mDataObserver = aObserver; }
  // The new-mail state (0 new, 1 none, 2 unknown); true when it changed.
  bool ChangeBiffState(int32_t aState) {
    if (aState == mBiffState) return false;
    mBiffState = aState;
    return true;
  }
  // The running URL's display channel got its stream (or its end).
  void MarkChannelServed() { mChannelServed = true; }
  bool ChannelServed() const { return mChannelServed; }
  // The IDLE wake-up: data came on the socket.
  void WakeForIdleData();

 private:
  ~nsImapProtocol() override;
  bool ProcessCurrentURL();
  bool EnsureSession();
  // The running URL's callbacks and mock channel on the session's
  // transport (the channel hears its status and gets its security info),
  // and off it again when the URL ends.
  void AttachUrlToTransport();
  void DetachUrlFromTransport();
  void ReleaseUrlState();
  void LogoutAndClose();
  void SetupSinkProxies(nsIImapUrl* aUrl);
  // nsImapConnectionObserver: alerts and passwords go to the server sink.
  bool GetNextLine(std::string&) override { return false; }
  void Alert(int32_t aId) override;
  bool PromptForPassword(std::string& aPassword) override;
  void ForgetPassword() override;
  void CapabilitiesCommitted(eIMAPCapabilityFlags aCaps) override;
  void UserAuthenticated() override;
  void LoginRoundFailed() override;
  bool HostHasServerInfo() override;
  void MailServerUrls(const std::string& aManageAccount, const std::string& aManageLists,
                      const std::string& aManageFilters) override;
  bool ShouldDiscoverNamespaces() override;
  void NamespacesDiscovered(const std::vector<nsImapFoundNamespace>& aNamespaces) override;
  void RunIdleStep(bool aUrlReady);
  // Parser data on to the running URL's runner.
  void Exists(uint32_t aCount) override;
  void Recent(uint32_t aCount) override;
  void Expunge(uint32_t aSeq) override;
  void AppendUid(uint32_t aUid) override;
  void CopyUid(std::string_view aSet) override;
  void FetchResponseEnds(const nsImapFetchResult& aResult) override;
  void BeginMessageData(uint32_t aSeq, uint32_t aUid, uint32_t aSize, bool aHeaderOnly) override;
  void HandleMessageDownLoadLine(const char* aLine, uint32_t aLength, bool aLast) override;
  void NormalMessageEndDownload() override;
  void AbortMessageDownLoad() override;
  void SearchLine(const std::vector<uint32_t>& aNumbers) override;
  void MailboxDiscovered(std::string_view aName, char aDelimiter, uint32_t aBoxFlags, bool aLsub) override;
  void StatusResponse(const nsImapStatusResult& aStatus) override;
  void RightsFound(std::string_view aBox, std::string_view aUser, std::string_view aRights) override;
  void QuotaFound(std::string_view aRoot, uint64_t aUsed, uint64_t aLimit) override;
  void MailboxInfoFound(std::string_view aBox, std::string_view aUrl) override;
  void AlertUserEventFromServer(std::string_view aText) override;
  void BodyShellRead(uint32_t aSeq, nsIMAPBodyShell* aShell) override;
  void EnvelopeLine(uint32_t aSeq, std::string_view aLine) override;
  nsIMAPBodyShellCache* ShellCache() override;
  nsIMAPBodyShell::ContentMode ShellContentMode() override;

  PRMonitor* mObjectMonitor = nullptr;  // Protects mRunningUrl, mRunningAction, mRunningFolder, mBusy,
                                        // mSettings, mSelectedName, mHaveConnection, mResetToAuthenticated,
                                        // mOverride*, mUseIdle, mTransport.
  PRMonitor* mUrlReadyMonitor = nullptr;        // Protects mNextUrlReadyToRun.
  PRMonitor* mThreadDeathMonitor = nullptr;     // Protects mThreadShouldDie, mSafeToClose and mSkipLogout.
  PRMonitor* mDataAvailableMonitor = nullptr;   // Woken by TellThreadToDie; guards nothing.
  PRMonitor* mPseudoInterruptMonitor = nullptr;  // Protects mPseudoInterrupted.
  PRMonitor* mDiscoveryStatusMonitor = nullptr;  // Protects mDiscoveryStatus.
  PRMonitor* mHdrListMonitor = nullptr;   // Protects mHdrUids and mHdrsReady.
  PRMonitor* mBodyListMonitor = nullptr;  // Protects mBodyKeys and mBodysReady.

  nsCOMPtr<nsIThread> mThread;
  nsCOMPtr<nsIEventTarget> mMainThread;
  nsCOMPtr<nsIImapHostSessionList> mHostSessionList;
  nsCOMPtr<nsIMsgIncomingServer> mServer;
  nsCOMPtr<nsImapFlagAndUidState> mFlagState;
  nsCOMPtr<nsIImapUrl> mRunningUrl;
  nsCOMPtr<nsIImapMockChannel> mMockChannel;  // of mRunningUrl; used on the main thread only
  nsCOMPtr<nsIImapMailFolderSink> mFolderSink;   // proxies; connection thread
  nsCOMPtr<nsIImapMessageSink> mMessageSink;
  nsCOMPtr<nsIImapServerSink> mServerSink;
  std::unique_ptr<nsImapConnection> mConnection;  // connection thread only
  nsImapConnectionSettings mSettings;
  std::string mSelectedName;
  std::string mServerKey;      // set by Initialize, then read only
  uint32_t mRunningAction = 0;  // of mRunningUrl
  std::string mRunningFolder;   // of mRunningUrl
  nsImapProgressThrottle mProgress;  // connection thread
  std::string mOverrideHost;
  std::string mOverrideCookie;  // the password to give instead of the stored one
  std::string mHostName, mUserName;  // the server's, for CanHandleUrl
  int32_t mOverridePort = 0;
  std::vector<uint32_t> mHdrUids, mBodyKeys;
  int32_t mDiscoveryStatus = 0;
  std::atomic<int64_t> mLastActive{0};
  std::atomic<bool> mThreadEnded{false};
  bool mBusy = false;
  bool mHaveConnection = false;
  bool mNextUrlReadyToRun = false;
  bool mThreadShouldDie = false;
  bool mSafeToClose = false;
  bool mSkipLogout = false;
  bool mPseudoInterrupted = false;
  bool mHdrsReady = false;
  bool mBodysReady = false;
  bool mResetToAuthenticated = false;
  bool mThreadIsRunning = false;
  bool mUseIdle = false;
  std::atomic<bool> mIdleActive{false};  // set on the connection thread
  nsCOMPtr<nsISocketTransport> mTransport;  // of the session; for CanHandleUrl's liveness check
  int32_t mBiffState = 2;    // connection thread; 0 new mail, 1 none, 2 unknown
  UrlSettings mUrlSettings;  // under mObjectMonitor
  std::unique_ptr<nsImapSessionState> mSession;  // connection thread
  nsImapConnectionObserver* mDataObserver = nullptr;  // connection thread
  bool mChannelServed = false;                        // connection thread
};
