/*
 * Runs one IMAP connection on a thread of its own. On the main thread LoadImapUrl gathers
 * everything a URL needs, stores it under mObjectMonitor and raises mNextUrlReadyToRun; the loop
 * in Run wakes, and ProcessCurrentURL opens or reuses the session, hands the URL to the state
 * routines, reports the result and asks the server sink for the next URL. Between URLs the thread
 * waits or sits in IDLE. State shared by the two threads is guarded by monitors, and the sinks are
 * reached through proxies that run on the main thread. TellThreadToDie sets flags, and the thread
 * itself logs out and closes.
 */
#include "nsImapProtocol.h"

#include <cstring>
#include <prtime.h>
#include "nsAutoLock.h"
#include "nsIEventTarget.h"
#include "nsIImapHostServerInfo.h"
#include "nsIImapHostSessionList.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapMailFolderSink.h"
#include "nsIImapMessageSink.h"
#include "nsIImapMockChannel.h"
#include "nsIImapServerSink.h"
#include "nsIImapUrl.h"
#include "nsIMsgIncomingServer.h"
#include "nsIInterfaceRequestor.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgWindow.h"
#include "nsIProgressEventSink.h"
#include "nsIProtocolProxyService.h"
#include "nsIURI.h"
#include "nsIProxyObjectManager.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISocketTransport.h"
#include "nsIStreamListener.h"
#include "nsIThread.h"
#include "nsServiceManagerUtils.h"
#include "nsImapLog.h"
#include "nsImapSinkProxies.h"
#include "nsImapUrlRunner.h"
#include "nsMemory.h"
#include "nsProxyObject.h"
#include "nsString.h"
#include "nsThreadUtils.h"

// The main thread and the connection thread both take and drop references, so the count has to be
// atomic.
NS_IMPL_THREADSAFE_ISUPPORTS(nsImapProtocol, nsIImapProtocol, nsIRunnable, nsIImapProtocolSink)

namespace {
// Shared by the connections and not owned: whatever is stored here must outlive every connection
// that may still call it. Atomic because SetStateRoutines may store while connection threads load.
std::atomic<nsImapStateRoutines*> sStateRoutines{nullptr};
constexpr uint32_t kWaitMs = 1000;  // every wait ends within a second, so death is seen
}  // namespace

// Null puts the engine's own routines back.
void nsImapProtocol::SetStateRoutines(nsImapStateRoutines* aRoutines) { sStateRoutines.store(aRoutines); }

namespace {
// Loaded afresh for each step and not kept for a whole URL, so a swap takes effect at the next
// step. An IDLE begun by one set of routines may therefore be ended by another.
nsImapStateRoutines* CurrentRoutines() {
  nsImapStateRoutines* r = sStateRoutines.load();
  return r ? r : nsImapDefaultRoutines::Get();
}
}  // namespace

namespace {
// Filled in before the constructor of the first connection returns, hence before that connection's
// thread exists. Statics() hands it out without a lock, so it must not be rewritten while
// connections run.
nsImapProtocolStatics sStatics;
bool sStaticsRead = false;  // main thread

// Starts from the built-in defaults and lets each preference that can be read replace its own. The
// values count as read even when there is no preference service; the defaults then stay until
// ForgetStaticsForTesting.
void ReadStatics() {
  TW_ASSERT(NS_IsMainThread(), "the preferences are read on the main thread");
  sStatics = nsImapProtocolStatics();
  sStaticsRead = true;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs) return;
  auto readInt = [&](const char* aName, int32_t& aValue) {
    // The call writes to a local, so a preference that is missing or of another type leaves the
    // default in aValue as it was.
    int32_t v = 0;
    if (NS_SUCCEEDED(prefs->GetIntPref(aName, &v))) aValue = v;
  };
  auto readBool = [&](const char* aName, bool& aValue) {
    PRBool v = PR_FALSE;
    if (NS_SUCCEEDED(prefs->GetBoolPref(aName, &v))) aValue = v;
  };
  readInt("mail.imap.chunk_fast", sStatics.chunkFast);
  readInt("mail.imap.chunk_ideal", sStatics.chunkIdeal);
  readInt("mail.imap.chunk_add", sStatics.chunkAdd);
  readInt("mail.imap.chunk_size", sStatics.chunkSize);
  readInt("mail.imap.min_chunk_size_threshold", sStatics.chunkThreshold);
  readInt("mail.imap.max_chunk_size", sStatics.maxChunkSize);
  readBool("mail.imap.hide_other_users", sStatics.hideOtherUsers);
  readBool("mail.imap.hide_unused_namespaces", sStatics.hideUnusedNamespaces);
  readInt("mail.imap.noop_check_count", sStatics.noopCheckCount);
  readBool("mail.imap.use_envelope_cmd", sStatics.useEnvelopeCmd);
  readBool("mail.imap.use_literal_plus", sStatics.useLiteralPlus);
  readBool("mail.imap.expunge_after_delete", sStatics.expungeAfterDelete);
  readBool("mail.imap.check_deleted_before_expunge", sStatics.checkDeletedBeforeExpunge);
  readInt("mail.imap.expunge_threshold_number", sStatics.expungeThreshold);
}

bool IsAsciiEqualIgnoreCase(const std::string& aA, const std::string& aB) {
  if (aA.size() != aB.size()) return false;
  for (size_t i = 0; i < aA.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, which a byte above 0x7F is where
    // char is signed.
    if (tolower(static_cast<unsigned char>(aA[i])) != tolower(static_cast<unsigned char>(aB[i]))) return false;
  }
  return true;
}

// Folder names match exactly, but INBOX in any case.
bool SameMailbox(const std::string& aA, const std::string& aB) {
  // "inbox" and "INBOX" are the same mailbox, while "Sent" and "sent" are two. A name that is not
  // INBOX cannot match INBOX through the exact comparison below either.
  if (IsAsciiEqualIgnoreCase(aA, "INBOX")) return IsAsciiEqualIgnoreCase(aB, "INBOX");
  return aA == aB;
}

// CanHandleUrl treats these actions as needing their folder selected, even when the URL's required
// state does not say so.
bool IsSelectedStateAction(uint32_t aAction) {
  switch (aAction) {
    case 6: case 7: case 8: case 15: case 22: case 0x10000028: return true;
    default: return false;
  }
}

// Authenticated-state actions that must not overlap on one connection.
bool IsExclusiveAction(uint32_t aAction) { return aAction == 13 || aAction == 16 || aAction == 17 || aAction == 20; }

// The window's callbacks first, then the mock channel's: what the TLS
// layer asks of a connection is answered by either.
class nsImapCallbackPair final : public nsIInterfaceRequestor {
 public:
  // Made on the main thread in LoadImapUrl, then passed through the settings to the connection
  // thread, so references move between threads.
  NS_DECL_THREADSAFE_ISUPPORTS
  nsImapCallbackPair(nsIInterfaceRequestor* aFirst, nsIInterfaceRequestor* aSecond)
      : mFirst(aFirst), mSecond(aSecond) {}
  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override {
    if (!aResult) return NS_ERROR_NULL_POINTER;
    *aResult = nullptr;
    // Success with a null result counts as no answer, and the second requestor is asked. Where
    // both could answer, the first one wins.
    if (mFirst && NS_SUCCEEDED(mFirst->GetInterface(aIID, aResult)) && *aResult) return NS_OK;
    if (mSecond) return mSecond->GetInterface(aIID, aResult);
    return NS_NOINTERFACE;
  }

 private:
  ~nsImapCallbackPair() = default;
  nsCOMPtr<nsIInterfaceRequestor> mFirst, mSecond;
};
NS_IMPL_THREADSAFE_ISUPPORTS(nsImapCallbackPair, nsIInterfaceRequestor)

// Drops the reference on the main thread, where the object lives.
template <class T>
void ReleaseOnMainThread(nsIEventTarget* aMain, nsCOMPtr<T>& aRef) {
  if (!aRef) return;
  nsCOMPtr<nsISupports> held = do_QueryInterface(aRef);
  aRef = nullptr;
  if (NS_IsMainThread() || !aMain) return;
  nsCOMPtr<nsIRunnable> release = NS_NewRunnableFunction([held]() mutable { held = nullptr; });
  aMain->Dispatch(release, nsIEventTarget::DISPATCH_NORMAL);
}
}  // namespace

const nsImapProtocolStatics& nsImapProtocol::Statics() { return sStatics; }

// The next connection constructed reads the preferences again; connections that already exist do
// not trigger it.
void nsImapProtocol::ForgetStaticsForTesting() { sStaticsRead = false; }

// Limits progress reports to changes of a whole percent, spaced by kIntervalUs. With 300 of 1200
// the percent is 25; a following 310 is still 25 and is dropped. A maximum of zero or less counts
// as 0 percent.
bool nsImapProgressThrottle::ShouldReport(int64_t aCurrent, int64_t aMax, int64_t aNowUs) {
  int64_t percent = aMax > 0 ? aCurrent * 100 / aMax : 0;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (int32_t(percent) == mLastPercent) return false;
  // A step to 100 skips the interval, so the end of a download is reported at once. A dropped step
  // leaves mLastPercent alone: if 26 comes too soon after 25, a later call with 26 can still pass.
  // A negative mLastPercent means nothing was reported yet, and the first report does not wait.
  if (percent < 100 && mLastPercent >= 0 && aNowUs - mLastReportUs < kIntervalUs) return false;
  mLastPercent = int32_t(percent);
  mLastReportUs = aNowUs;
  return true;
}

nsImapProtocol::nsImapProtocol() {
  // ReadStatics asserts the main thread, so the first connection has to be constructed there.
  if (!sStaticsRead) ReadStatics();
  IMAPLog();
}

nsImapProtocol::~nsImapProtocol() {
  for (PRMonitor* m : {mObjectMonitor, mUrlReadyMonitor, mThreadDeathMonitor, mDataAvailableMonitor,
                       mPseudoInterruptMonitor, mDiscoveryStatusMonitor, mHdrListMonitor, mBodyListMonitor}) {
    nsAutoMonitor::DestroyMonitor(m);
  }
}

// Must succeed before any URL is loaded: it creates the monitors that nearly every other method
// enters, then starts the thread.
NS_IMETHODIMP nsImapProtocol::Initialize(nsIImapHostSessionList* aHostSessionList, nsIMsgIncomingServer* aServer,
                                         nsIEventTarget* aMainThread) {
  TW_ASSERT(NS_IsMainThread(), "Initialize runs on the main thread");
  if (!aHostSessionList || !aServer || !aMainThread) return NS_ERROR_NULL_POINTER;
  mFlagState = new nsImapFlagAndUidState(100);
  mMainThread = aMainThread;
  mHostSessionList = aHostSessionList;
  mServer = aServer;
  nsCString key;
  aServer->GetKey(key);
  mServerKey.assign(key.get(), key.Length());
  // A repeated call keeps the thread and monitors it already has; new monitors would leave the
  // running thread waiting on the old ones.
  if (mThread) return NS_OK;
  // SetupSinkProxies asks for proxies of the sink interfaces on the connection thread, so these
  // are registered before that thread starts.
  nsresult rv = nsImapRegisterSinkProxies();
  if (NS_FAILED(rv)) return rv;
  mObjectMonitor = nsAutoMonitor::NewMonitor("imap-object");
  mUrlReadyMonitor = nsAutoMonitor::NewMonitor("imap-url-ready");
  mThreadDeathMonitor = nsAutoMonitor::NewMonitor("imap-thread-death");
  mDataAvailableMonitor = nsAutoMonitor::NewMonitor("imap-data-available");
  mPseudoInterruptMonitor = nsAutoMonitor::NewMonitor("imap-pseudo-interrupt");
  mDiscoveryStatusMonitor = nsAutoMonitor::NewMonitor("imap-discovery-status");
  mHdrListMonitor = nsAutoMonitor::NewMonitor("imap-hdr-list");
  mBodyListMonitor = nsAutoMonitor::NewMonitor("imap-body-list");
  // Last, because Run starts at once on the new thread and enters mObjectMonitor and
  // mUrlReadyMonitor straight away.
  return NS_NewThread(getter_AddRefs(mThread), this);
}

// Collects server settings, preferences, callbacks and the proxy in locals first, calling out
// without holding a monitor. Then it stores them in one locked block and wakes the thread. It
// returns before the URL has run; the outcome reaches the folder sink through SetUrlState.
NS_IMETHODIMP nsImapProtocol::LoadImapUrl(nsIURI* aUrl, nsISupports*) {
  TW_ASSERT(NS_IsMainThread(), "LoadImapUrl runs on the main thread");
  // No URL is not an error: nothing is stored and the thread is not woken.
  if (!aUrl) return NS_OK;
  nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(aUrl);
  if (!imapUrl || !mServer) return NS_ERROR_FAILURE;
  // The server's settings are read here, on the main thread.
  nsImapConnectionSettings settings;
  nsCString host, user, password;
  mServer->GetRealHostName(host);
  mServer->GetRealUsername(user);
  mServer->GetPassword(password);
  int32_t port = 0, socketType = 0;
  PRBool secure = PR_FALSE;
  mServer->GetPort(&port);
  mServer->GetSocketType(&socketType);
  mServer->GetUseSecAuth(&secure);
  settings.host.assign(host.get(), host.Length());
  settings.user.assign(user.get(), user.Length());
  settings.password.assign(password.get(), password.Length());
  settings.port = port;
  settings.socketType = socketType >= 0 && socketType <= 3 ? nsImapSocketType(socketType) : nsImapSocketType::kPlain;
  settings.useSecureAuth = secure;
  settings.useLiteralPlus = sStatics.useLiteralPlus;
  PRBool useIdle = PR_FALSE;
  mServer->GetBoolValue("use_idle", &useIdle);
  nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(mServer);
  PRBool shuttingDown = PR_FALSE;
  if (imapServer) imapServer->GetShuttingDown(&shuttingDown);
  UrlSettings urlSettings;
  if (imapServer) {
    PRBool b = PR_FALSE;
    imapServer->GetDeleteModel(&urlSettings.deleteModel);
    if (NS_SUCCEEDED(imapServer->GetFetchByChunks(&b))) urlSettings.fetchByChunks = b;
    if (NS_SUCCEEDED(imapServer->GetUsingSubscription(&b))) urlSettings.usingSubscription = b;
    if (NS_SUCCEEDED(imapServer->GetMimePartsOnDemand(&b))) urlSettings.mimePartsOnDemand = b;
    if (NS_SUCCEEDED(imapServer->GetCleanupInboxOnExit(&b))) urlSettings.cleanupInboxOnExit = b;
    nsString trash;
    if (NS_SUCCEEDED(imapServer->GetTrashFolderName(trash))) {
      // One byte for each UTF-16 unit, with a question mark for whatever is not ASCII: "Müll"
      // becomes "M?ll".
      for (uint32_t i = 0; i < trash.Length(); ++i) urlSettings.trashFolder += char(trash[i] < 0x80 ? trash[i] : '?');
    }
  }
  // TLS prompts (a certificate to accept) go to the URL's window.
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aUrl);
  nsCOMPtr<nsIMsgWindow> window;
  if (mailUrl) mailUrl->GetMsgWindow(getter_AddRefs(window));
  // The URL's mock channel hears the transport's status and adds its
  // own callbacks to the window's.
  nsCOMPtr<nsIImapMockChannel> channel;
  imapUrl->GetMockChannel(getter_AddRefs(channel));
  nsCOMPtr<nsIInterfaceRequestor> windowCallbacks = do_QueryInterface(window);
  nsCOMPtr<nsIInterfaceRequestor> channelCallbacks;
  if (channel) channel->GetNotificationCallbacks(getter_AddRefs(channelCallbacks));
  if (windowCallbacks && channelCallbacks) {
    settings.securityCallbacks = new nsImapCallbackPair(windowCallbacks, channelCallbacks);
  } else {
    // With only one of the two there is nothing to pair, and with neither the callbacks are null.
    settings.securityCallbacks = windowCallbacks ? windowCallbacks : channelCallbacks;
  }
  settings.eventSink = do_QueryInterface(channel);
  // The connection has no event queue that its callers know of, so events from the transport are
  // directed to the main thread.
  settings.eventTarget = mMainThread;
  nsImapAction action = 0;
  nsImapState urlState = 0;
  imapUrl->GetImapAction(&action);
  imapUrl->GetRequiredImapState(&urlState);
  char* folderPath = nullptr;
  // State 1 is what ProcessCurrentURL sends to ProcessSelectedStateURL, so only such a URL has a
  // folder to select. For other URLs mRunningFolder stays empty, which CanHandleUrl reads as "no
  // folder on its way".
  if (urlState == 1u) imapUrl->CreateServerSourceFolderPathString(&folderPath);
  std::string folder = folderPath ? folderPath : "";
  NS_Free(folderPath);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  char* languages = nullptr;
  if (prefs && NS_SUCCEEDED(prefs->GetCharPref("intl.accept_languages", &languages)) && languages) {
    settings.acceptLanguages = languages;
    NS_Free(languages);
  }
  char* customHeaders = nullptr;
  if (prefs && NS_SUCCEEDED(prefs->GetCharPref("mailnews.customDBHeaders", &customHeaders)) && customHeaders) {
    urlSettings.customDBHeaders = customHeaders;
    NS_Free(customHeaders);
  }
  {
    // An override replaces host and port together; without a host the port given to
    // OverrideConnectionInfo has no effect. The monitor is left again before the proxy service is
    // called.
    nsAutoMonitor mon(mObjectMonitor);
    if (!mOverrideHost.empty()) {
      settings.host = mOverrideHost;
      settings.port = mOverridePort;
    }
  }
  // The proxy is chosen for the place actually connected to.
  int32_t proxyPort = settings.port >= 1 ? settings.port : (settings.socketType == nsImapSocketType::kSsl ? 993 : 143);
  nsCOMPtr<nsIProtocolProxyService> pps = do_GetService(NS_PROTOCOLPROXYSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> proxyUri = do_CreateInstance(NS_STANDARDURL_CONTRACTID);
  if (pps && proxyUri) {
    nsCString spec("imap://");
    spec.Append(settings.host.c_str());
    spec.AppendLiteral(":");
    spec.AppendInt(proxyPort);
    // A lookup that fails does not fail the URL: the settings then go on without a proxy.
    if (NS_FAILED(proxyUri->SetSpec(spec)) || NS_FAILED(pps->Resolve(proxyUri, 0, getter_AddRefs(settings.proxy)))) {
      settings.proxy = nullptr;
    }
  }
  {
    // Everything the thread and CanHandleUrl look at changes in one locked block, so neither can
    // see the new URL with the old folder or settings.
    nsAutoMonitor mon(mObjectMonitor);
    // The cookie stands in for the account's password until OverrideConnectionInfo is called again
    // without one.
    if (!mOverrideCookie.empty()) settings.password = mOverrideCookie;
    // During shutdown no new IDLE is begun, since RunIdleStep looks at this flag after each URL.
    mUseIdle = useIdle && !shuttingDown;
    mUrlSettings = urlSettings;
    mRunningAction = action;
    mRunningFolder = folder;
    // The account's own host, not settings.host, which may be the override: CanHandleUrl compares
    // this with the host in a URL.
    mHostName.assign(host.get(), host.Length());
    mUserName.assign(user.get(), user.Length());
    mBusy = true;
    mRunningUrl = imapUrl;
    mMockChannel = channel;
    mSettings = settings;
    mFolderSink = nullptr;
  }
  mLastActive = int64_t(PR_Now());
  nsAutoMonitor ready(mUrlReadyMonitor);
  // Raised after the locked block above, because the thread may take the URL as soon as it sees
  // the flag. The flag stays set if the thread is not waiting right now, so a missed notification
  // loses nothing.
  mNextUrlReadyToRun = true;
  ready.Notify();
  return NS_OK;
}

// Fails when there is neither a connection nor a URL under way, and both answers are then false. A
// connection still being opened for its first URL is busy and does get an answer.
NS_IMETHODIMP nsImapProtocol::IsBusy(PRBool* aIsConnectionBusy, PRBool* aIsInboxConnection) {
  if (!aIsConnectionBusy || !aIsInboxConnection) return NS_ERROR_NULL_POINTER;
  nsAutoMonitor mon(mObjectMonitor);
  *aIsConnectionBusy = PR_FALSE;
  *aIsInboxConnection = PR_FALSE;
  if (!mHaveConnection && !mBusy) return NS_ERROR_FAILURE;
  *aIsConnectionBusy = mBusy;
  // Lowercased in a copy, as the server may spell INBOX in any case and mSelectedName has to keep
  // its spelling.
  std::string name = mSelectedName;
  for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
  *aIsInboxConnection = name == "inbox";
  return NS_OK;
}

// Gives one of three answers: run it now, wait for this connection, or neither, which leaves the
// caller to look elsewhere. An error means the connection is ending or not open. Nothing is
// reserved for the caller: mBusy changes only when LoadImapUrl is called.
NS_IMETHODIMP nsImapProtocol::CanHandleUrl(nsIImapUrl* aImapUrl, PRBool* aCanRunUrl, PRBool* aHasToWait) {
  if (!aImapUrl || !aCanRunUrl || !aHasToWait) return NS_ERROR_NULL_POINTER;
  *aCanRunUrl = PR_FALSE;
  *aHasToWait = PR_FALSE;
  if (DeathSignalReceived()) return NS_ERROR_FAILURE;
  nsImapAction action = 0;
  nsImapState state = 0;
  aImapUrl->GetImapAction(&action);
  aImapUrl->GetRequiredImapState(&state);
  bool selectedUrl = state == 1u || IsSelectedStateAction(action);
  nsCString urlUser, urlHost;
  nsCOMPtr<nsIURI> uri = do_QueryInterface(aImapUrl);
  if (uri) {
    uri->GetUsername(urlUser);
    uri->GetAsciiHost(urlHost);
  }
  std::string urlFolder;
  if (selectedUrl) {
    char* path = nullptr;
    aImapUrl->CreateServerSourceFolderPathString(&path);
    if (path) urlFolder = path;
    NS_Free(path);
  }
  {
    // An idle connection whose peer hung up ends instead of taking the URL.
    // Only while idle: the connection thread reads the socket otherwise.
    nsCOMPtr<nsISocketTransport> transport;
    {
      nsAutoMonitor mon(mObjectMonitor);
      if (!mHaveConnection) return NS_ERROR_FAILURE;
      // IDLE is excluded as well as a running URL, because the connection thread looks at the
      // socket during both.
      if (!mBusy && !mIdleActive) transport = mTransport;
    }
    PRBool alive = PR_TRUE;
    // Asked after the monitor is left, on a reference of our own, so the transport cannot go away
    // during the call.
    if (transport && NS_SUCCEEDED(transport->IsAlive(&alive)) && !alive) {
      TellThreadToDie(PR_FALSE);
      return NS_ERROR_FAILURE;
    }
  }
  nsAutoMonitor mon(mObjectMonitor);
  // Looked at again because the monitor was free meanwhile and the connection may have ended.
  if (!mHaveConnection) return NS_ERROR_FAILURE;
  // Another account's URL, even on the same host, is not ours to run.
  auto matches = [](const std::string& aMine, const nsCString& aTheirs) {
    // An empty name of ours matches any URL; otherwise case is ignored in both user and host.
    return aMine.empty() || IsAsciiEqualIgnoreCase(aMine, std::string(aTheirs.get(), aTheirs.Length()));
  };
  if (!matches(mUserName, urlUser) || !matches(mHostName, urlHost)) return NS_OK;
  if (!selectedUrl) {
    // Two exclusive actions queue up behind each other: action 16 waits while 13 runs. When action
    // 6 is running instead, 16 gets neither answer, so it is not held up behind a folder's work.
    if (IsExclusiveAction(action) && mBusy && IsExclusiveAction(mRunningAction)) {
      *aHasToWait = PR_TRUE;
    } else if (!mBusy) {
      *aCanRunUrl = PR_TRUE;
    }
    return NS_OK;
  }
  // The folder selected now, and the one the running URL is selecting.
  bool inSelectedState = !mSelectedName.empty();
  std::string second;
  // While a URL moves the connection from "Sent" to "Drafts", both names count. A URL for either
  // folder waits, and one for "Archive" gets neither answer.
  if (mBusy && mRunningUrl && !mRunningFolder.empty()) {
    second = mRunningFolder;
    inSelectedState = true;
  }
  // A connection with no folder selected or being selected does not offer itself for a folder's
  // URL, even when it is free.
  if (!inSelectedState || urlFolder.empty()) return NS_OK;
  bool same = (!mSelectedName.empty() && SameMailbox(urlFolder, mSelectedName)) ||
              (!second.empty() && SameMailbox(urlFolder, second));
  if (same) {
    if (mBusy) {
      *aHasToWait = PR_TRUE;
    } else {
      *aCanRunUrl = PR_TRUE;
    }
  }
  return NS_OK;
}

// Hands the thread its list of headers; TakeHdrsToDownload picks it up. A newer list replaces one
// not yet taken.
NS_IMETHODIMP nsImapProtocol::NotifyHdrsToDownload(uint32_t* aUids, uint32_t aCount) {
  nsAutoMonitor mon(mHdrListMonitor);
  // A null array counts as an empty list whatever aCount says. The flag below is still set, so
  // "nothing to download" differs from "no answer yet".
  mHdrUids.assign(aUids, aUids + (aUids ? aCount : 0));
  mHdrsReady = true;
  mon.Notify();
  return NS_OK;
}

// The same handover for bodies, with a monitor, list and flag of its own, so the two lists cannot
// be mistaken for each other.
NS_IMETHODIMP nsImapProtocol::NotifyBodysToDownload(uint32_t* aKeys, uint32_t aCount) {
  nsAutoMonitor mon(mBodyListMonitor);
  mBodyKeys.assign(aKeys, aKeys + (aKeys ? aCount : 0));
  mBodysReady = true;
  mon.Notify();
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::GetFlagsForUID(uint32_t aUid, PRBool* aFoundIt, uint16_t* aFlags,
                                             char** aCustomFlags) {
  if (!aFoundIt || !aFlags || !mFlagState) return NS_ERROR_NULL_POINTER;
  bool found = false;
  int32_t index = 0;
  *aFlags = mFlagState->GetMessageFlagsFromUID(aUid, &found, &index);
  *aFoundIt = found;
  if (aCustomFlags) {
    *aCustomFlags = nullptr;
    // Keywords are looked up only for a message that was found and whose flags say it has some;
    // otherwise the caller gets null.
    if (found && (*aFlags & kImapMsgKeywords)) mFlagState->GetCustomFlags(aUid, aCustomFlags);
  }
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::GetSupportedUserFlags(uint16_t* aFlags) {
  if (!aFlags) return NS_ERROR_NULL_POINTER;
  *aFlags = mFlagState ? mFlagState->GetSupportedUserFlags() : 0;
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::GetRunningImapURL(nsIImapUrl** aImapUrl) {
  if (!aImapUrl) return NS_ERROR_NULL_POINTER;
  nsAutoMonitor mon(mObjectMonitor);
  // Having no running URL is reported as an error, so a caller that gets success also holds a
  // reference.
  if (!mRunningUrl) return NS_ERROR_NULL_POINTER;
  NS_ADDREF(*aImapUrl = mRunningUrl);
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::GetRunningUrl(nsIURI** aUrl) {
  if (!aUrl) return NS_ERROR_NULL_POINTER;
  nsAutoMonitor mon(mObjectMonitor);
  if (!mRunningUrl) return NS_ERROR_NULL_POINTER;
  return mRunningUrl->QueryInterface(NS_GET_IID(nsIURI), reinterpret_cast<void**>(aUrl));
}

// Only flags and wake-ups: the thread itself says DONE, CLOSE and LOGOUT.
NS_IMETHODIMP nsImapProtocol::TellThreadToDie(PRBool aIsSafeToClose) {
  // During an APPEND a LOGOUT could end up inside the message's literal.
  bool appending;
  {
    // Each monitor is entered and left by itself, so no two are held together. The running action
    // is read first because it decides about mSkipLogout below.
    nsAutoMonitor mon(mObjectMonitor);
    appending = mBusy && mRunningUrl && (mRunningAction == 15 || mRunningAction == 0x10000028);
  }
  {
    // The flags are set before either wake-up; a thread woken earlier could look, find nothing and
    // wait again.
    nsAutoMonitor death(mThreadDeathMonitor);
    mThreadShouldDie = true;
    mSafeToClose = aIsSafeToClose;
    // Set here and not cleared when a later call finds no append running: LogoutAndClose then
    // closes without CLOSE or LOGOUT.
    if (appending) mSkipLogout = true;
  }
  PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("%p:TellThreadToDie: close socket connection", this));
  {
    nsAutoMonitor data(mDataAvailableMonitor);
    data.Notify();
  }
  // Reaches a thread waiting in Run for its next URL, so it need not sit out the rest of its wait.
  nsAutoMonitor ready(mUrlReadyMonitor);
  ready.NotifyAll();
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::GetLastActiveTimeStamp(int64_t* aTimeStamp) {
  if (!aTimeStamp) return NS_ERROR_NULL_POINTER;
  *aTimeStamp = mLastActive;
  return NS_OK;
}

// Stops one kind of load without ending the connection. Action 0x10000018 is the one that can be
// interrupted; for others, or with no URL running, aInterrupted stays false and the call still
// succeeds.
NS_IMETHODIMP nsImapProtocol::PseudoInterruptMsgLoad(nsIMsgFolder*, nsIMsgWindow*, PRBool* aInterrupted) {
  if (!aInterrupted) return NS_ERROR_ILLEGAL_VALUE;
  *aInterrupted = PR_FALSE;
  nsAutoMonitor mon(mObjectMonitor);
  if (!mRunningUrl) return NS_OK;
  nsImapAction action = 0;
  mRunningUrl->GetImapAction(&action);
  if (action == 0x10000018) {
    // Entered while mObjectMonitor is held. Code that holds mPseudoInterruptMonitor must therefore
    // not enter mObjectMonitor, or the two threads could block each other.
    nsAutoMonitor interrupt(mPseudoInterruptMonitor);
    mPseudoInterrupted = true;
    *aInterrupted = PR_TRUE;
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("%p:CONTROL: PSEUDO-Interrupted", this));
  }
  return NS_OK;
}

// Success with a null name means no folder is selected. A name is allocated with NS_Alloc, and the
// caller frees it.
NS_IMETHODIMP nsImapProtocol::GetSelectedMailboxName(char** aFolderName) {
  if (!aFolderName) return NS_ERROR_NULL_POINTER;
  nsAutoMonitor mon(mObjectMonitor);
  *aFolderName = nullptr;
  if (mSelectedName.empty()) return NS_OK;
  *aFolderName = static_cast<char*>(NS_Alloc(mSelectedName.size() + 1));
  if (!*aFolderName) return NS_ERROR_OUT_OF_MEMORY;
  // The extra byte copies the terminating zero along with the name.
  memcpy(*aFolderName, mSelectedName.c_str(), mSelectedName.size() + 1);
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::ResetToAuthenticatedState() {
  // The parser is the thread's; it drops the mailbox before the next URL.
  nsAutoMonitor mon(mObjectMonitor);
  mResetToAuthenticated = true;
  // Cleared at once, though the parser follows only with the next URL, so CanHandleUrl stops
  // offering the old folder right away.
  mSelectedName.clear();
  return NS_OK;
}

// Takes effect with the next LoadImapUrl and does not touch a connection already open. A null or
// empty host lifts the host override, and a null cookie brings the account's password back. The
// host must be ASCII, as it is kept one byte to a character.
NS_IMETHODIMP nsImapProtocol::OverrideConnectionInfo(const PRUnichar* aPseudoHostName, uint16_t aPort,
                                                     const char* aCookieData) {
  nsAutoMonitor mon(mObjectMonitor);
  mOverrideHost.clear();
  for (const PRUnichar* p = aPseudoHostName; p && *p; ++p) {
    if (*p > 0x7f) return NS_ERROR_ILLEGAL_VALUE;
    mOverrideHost += char(*p);
  }
  mOverridePort = aPort;
  mOverrideCookie = aCookieData ? aCookieData : "";
  return NS_OK;
}

// Takes this connection out of its server's cache. The runnable posted at the end of Run calls it
// for a thread that has ended.
NS_IMETHODIMP nsImapProtocol::CloseStreams() {
  TW_ASSERT(NS_IsMainThread(), "CloseStreams runs on the main thread");
  nsCOMPtr<nsIMsgIncomingServer> server;
  {
    nsAutoMonitor mon(mObjectMonitor);
    mHaveConnection = false;
    // The server is copied out so that RemoveConnection is called without the monitor, in case it
    // comes back into this object.
    server = mServer;
  }
  nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(server);
  if (imapServer) imapServer->RemoveConnection(this);
  return NS_OK;
}

void nsImapProtocol::SetMailboxDiscoveryStatus(int32_t aStatus) {
  nsAutoMonitor mon(mDiscoveryStatusMonitor);
  mDiscoveryStatus = aStatus;
}

int32_t nsImapProtocol::GetMailboxDiscoveryStatus() {
  nsAutoMonitor mon(mDiscoveryStatusMonitor);
  return mDiscoveryStatus;
}

// Built on first use, so a connection that does not need session state has none. The chunk sizes
// start from the preferences and are then kept per connection.
nsImapSessionState& nsImapProtocol::Session() {
  if (!mSession) mSession = std::make_unique<nsImapSessionState>();
  if (!mSession->initialized) {
    mSession->initialized = true;
    mSession->chunks.Init(sStatics);
  }
  return *mSession;
}

// Returns a copy, so the caller works with one consistent set even if LoadImapUrl stores new
// settings meanwhile.
nsImapProtocol::UrlSettings nsImapProtocol::CurrentUrlSettings() {
  nsAutoMonitor mon(mObjectMonitor);
  return mUrlSettings;
}

already_AddRefed<nsIImapMockChannel> nsImapProtocol::RunningMockChannel() {
  nsAutoMonitor mon(mObjectMonitor);
  nsCOMPtr<nsIImapMockChannel> channel = mMockChannel;
  return channel.forget();
}

// False means no list has come yet, while true with an empty aUids means there is nothing to
// fetch. A list is given out once: taking it lowers the flag until the next NotifyHdrsToDownload.
bool nsImapProtocol::TakeHdrsToDownload(std::vector<uint32_t>& aUids) {
  nsAutoMonitor mon(mHdrListMonitor);
  if (!mHdrsReady) return false;
  aUids.swap(mHdrUids);
  mHdrUids.clear();
  mHdrsReady = false;
  return true;
}

// Throws away a list not yet taken, so that one meant for an earlier request is not picked up by
// the next.
void nsImapProtocol::ClearHdrsToDownload() {
  nsAutoMonitor mon(mHdrListMonitor);
  mHdrUids.clear();
  mHdrsReady = false;
}

bool nsImapProtocol::PseudoInterrupted() {
  nsAutoMonitor interrupt(mPseudoInterruptMonitor);
  return mPseudoInterrupted;
}

void nsImapProtocol::ClearPseudoInterrupt() {
  nsAutoMonitor interrupt(mPseudoInterruptMonitor);
  mPseudoInterrupted = false;
}

// Wakes the wait in Run before its second is over. With IDLE active the loop then leaves the wait
// and calls RunIdleStep(false).
void nsImapProtocol::WakeForIdleData() {
  nsAutoMonitor ready(mUrlReadyMonitor);
  ready.NotifyAll();
}

// This and the methods below pass what the server sent to mDataObserver when one is set. Without
// one the data is dropped, so an observer has to be in place before the command whose answer it
// needs.
void nsImapProtocol::Exists(uint32_t aCount) {
  if (mDataObserver) mDataObserver->Exists(aCount);
}
void nsImapProtocol::Recent(uint32_t aCount) {
  if (mDataObserver) mDataObserver->Recent(aCount);
}
void nsImapProtocol::Expunge(uint32_t aSeq) {
  if (mDataObserver) mDataObserver->Expunge(aSeq);
}
void nsImapProtocol::AppendUid(uint32_t aUid) {
  if (mDataObserver) mDataObserver->AppendUid(aUid);
}
void nsImapProtocol::CopyUid(std::string_view aSet) {
  if (mDataObserver) mDataObserver->CopyUid(aSet);
}
void nsImapProtocol::FetchResponseEnds(const nsImapFetchResult& aResult) {
  if (mDataObserver) mDataObserver->FetchResponseEnds(aResult);
}
void nsImapProtocol::BeginMessageData(uint32_t aSeq, uint32_t aUid, uint32_t aSize, bool aHeaderOnly) {
  if (mDataObserver) mDataObserver->BeginMessageData(aSeq, aUid, aSize, aHeaderOnly);
}
void nsImapProtocol::HandleMessageDownLoadLine(const char* aLine, uint32_t aLength, bool aLast) {
  if (mDataObserver) mDataObserver->HandleMessageDownLoadLine(aLine, aLength, aLast);
}
void nsImapProtocol::NormalMessageEndDownload() {
  if (mDataObserver) mDataObserver->NormalMessageEndDownload();
}
void nsImapProtocol::AbortMessageDownLoad() {
  if (mDataObserver) mDataObserver->AbortMessageDownLoad();
}
void nsImapProtocol::SearchLine(const std::vector<uint32_t>& aNumbers) {
  if (mDataObserver) mDataObserver->SearchLine(aNumbers);
}
void nsImapProtocol::MailboxDiscovered(std::string_view aName, char aDelimiter, uint32_t aBoxFlags, bool aLsub) {
  if (mDataObserver) mDataObserver->MailboxDiscovered(aName, aDelimiter, aBoxFlags, aLsub);
}
void nsImapProtocol::StatusResponse(const nsImapStatusResult& aStatus) {
  if (mDataObserver) mDataObserver->StatusResponse(aStatus);
}
void nsImapProtocol::RightsFound(std::string_view aBox, std::string_view aUser, std::string_view aRights) {
  if (mDataObserver) mDataObserver->RightsFound(aBox, aUser, aRights);
}
void nsImapProtocol::QuotaFound(std::string_view aRoot, uint64_t aUsed, uint64_t aLimit) {
  if (mDataObserver) mDataObserver->QuotaFound(aRoot, aUsed, aLimit);
}
void nsImapProtocol::MailboxInfoFound(std::string_view aBox, std::string_view aUrl) {
  if (mDataObserver) mDataObserver->MailboxInfoFound(aBox, aUrl);
}
void nsImapProtocol::EnvelopeLine(uint32_t aSeq, std::string_view aLine) {
  if (mDataObserver) mDataObserver->EnvelopeLine(aSeq, aLine);
}
void nsImapProtocol::BodyShellRead(uint32_t aSeq, nsIMAPBodyShell* aShell) {
  if (mDataObserver) mDataObserver->BodyShellRead(aSeq, aShell);
}
// Without an observer there is no cache, and callers have to expect null.
nsIMAPBodyShellCache* nsImapProtocol::ShellCache() { return mDataObserver ? mDataObserver->ShellCache() : nullptr; }
nsIMAPBodyShell::ContentMode nsImapProtocol::ShellContentMode() {
  return mDataObserver ? mDataObserver->ShellContentMode() : nsIMAPBodyShell::ContentMode::kAllInline;
}

void nsImapProtocol::AlertUserEventFromServer(std::string_view aText) {
  if (!mServerSink) return;
  // A string_view need not end in a zero byte, and the sink takes a C string.
  std::string text(aText);
  mServerSink->FEAlertFromServer(text.c_str(), nullptr);
}

bool nsImapProtocol::DeathSignalReceived() {
  {
    nsAutoMonitor interrupt(mPseudoInterruptMonitor);
    if (mPseudoInterrupted) return false;
  }
  nsAutoMonitor death(mThreadDeathMonitor);
  return mThreadShouldDie;
}

void nsImapProtocol::Alert(int32_t aId) {
  if (!mServerSink) return;
  PRUnichar* text = nullptr;
  if (NS_SUCCEEDED(mServerSink->GetImapStringByID(aId, &text)) && text) {
    mServerSink->FEAlert(text, nullptr);
    NS_Free(text);
  }
}

// True only for a non-empty password that was not cancelled; otherwise aPassword keeps its old
// value. The sink's call is synchronous, so the connection thread stands still while the user
// types.
bool nsImapProtocol::PromptForPassword(std::string& aPassword) {
  if (!mServerSink) return false;
  char* password = nullptr;
  nsresult rv = mServerSink->PromptForPassword(&password, nullptr);
  // Cancelling has a result code of its own that is compared separately, because NS_SUCCEEDED
  // alone does not rule it out.
  bool ok = NS_SUCCEEDED(rv) && rv != NS_MSG_PASSWORD_PROMPT_CANCELLED && password && *password;
  if (ok) aPassword = password;
  if (password) {
    memset(password, 0, strlen(password));
    NS_Free(password);
  }
  return ok;
}

void nsImapProtocol::ForgetPassword() {
  if (mServerSink) mServerSink->ForgetPassword();
}

void nsImapProtocol::CapabilitiesCommitted(eIMAPCapabilityFlags aCaps) {
  // Stored under the server's key, in the list that all connections to that account look at.
  if (mHostSessionList) mHostSessionList->SetCapabilityForHost(mServerKey.c_str(), aCaps);
  if (mServerSink) mServerSink->SetCapability(aCaps);
}

void nsImapProtocol::UserAuthenticated() {
  if (mServerSink) mServerSink->SetUserAuthenticated(PR_TRUE);
  // Takes back state 2, which LoginRoundFailed sets; any other state is left as it is and the
  // folder sink hears nothing.
  if (mBiffState == 2) {
    mBiffState = 1;
    if (mFolderSink) mFolderSink->SetBiffStateAndUpdate(mBiffState);
  }
}

// Whether there is new mail cannot be known without a login.
void nsImapProtocol::LoginRoundFailed() {
  mBiffState = 2;
  if (mFolderSink) mFolderSink->SetBiffStateAndUpdate(mBiffState);
}

bool nsImapProtocol::HostHasServerInfo() {
  nsCOMPtr<nsIImapHostServerInfo> info = do_QueryInterface(mHostSessionList);
  PRBool has = PR_FALSE;
  return info && NS_SUCCEEDED(info->GetHostHasAdminURL(mServerKey.c_str(), &has)) && has;
}

void nsImapProtocol::MailServerUrls(const std::string& aManageAccount, const std::string& aManageLists,
                                    const std::string& aManageFilters) {
  if (mServerSink) mServerSink->SetMailServerUrls(aManageAccount.c_str(), aManageLists.c_str(), aManageFilters.c_str());
  nsCOMPtr<nsIImapHostServerInfo> info = do_QueryInterface(mHostSessionList);
  // From here on HostHasServerInfo answers true for this host, so the URLs are known to have been
  // handed over.
  if (info) info->SetHostHasAdminURL(mServerKey.c_str(), PR_TRUE);
}

// True when the host's namespaces may be overridden and no answer is recorded yet. If the first
// cannot be found out, the answer is no.
bool nsImapProtocol::ShouldDiscoverNamespaces() {
  if (!mHostSessionList) return false;
  PRBool overridable = PR_FALSE;
  if (NS_FAILED(mHostSessionList->GetNamespacesOverridableForHost(mServerKey.c_str(), &overridable)) || !overridable) {
    return false;
  }
  nsCOMPtr<nsIImapHostServerInfo> info = do_QueryInterface(mHostSessionList);
  PRBool got = PR_FALSE;
  if (info) info->GetGotNamespacesForHost(mServerKey.c_str(), &got);
  return !got;
}

// The server's answer replaces what it said before; the server sink then
// writes the host's namespaces to its preferences.
void nsImapProtocol::NamespacesDiscovered(const std::vector<nsImapFoundNamespace>& aNamespaces) {
  nsCOMPtr<nsIImapHostServerInfo> info = do_QueryInterface(mHostSessionList);
  if (!info) return;
  // Cleared before the loop, or namespaces the server no longer names would stay beside the new
  // ones.
  mHostSessionList->ClearServerAdvertisedNamespacesForHost(mServerKey.c_str());
  for (const auto& ns : aNamespaces) {
    info->AddHostServerNamespace(mServerKey.c_str(), ns.kind, ns.prefix.c_str(), ns.delimiter);
  }
  // Set for an empty answer too, so a server without namespaces is not asked again.
  // CommitNamespaces comes last because it works on the finished list.
  info->SetGotNamespacesForHost(mServerKey.c_str(), PR_TRUE);
  if (mServerSink) mServerSink->CommitNamespaces();
}

// Reports to two places: the channel's progress sink, without waiting, and the folder sink,
// through its synchronous proxy. The throttle comes first, so most calls in a long download cost
// neither.
void nsImapProtocol::PercentProgressUpdateWithText(const PRUnichar* aText, int64_t aCurrent, int64_t aMax) {
  TW_ASSERT(!NS_IsMainThread(), "progress comes from the connection thread");
  if (!mProgress.ShouldReport(aCurrent, aMax, int64_t(PR_Now()))) return;
  nsCOMPtr<nsIImapMockChannel> channel;
  {
    nsAutoMonitor mon(mObjectMonitor);
    channel = mMockChannel;
  }
  // OnProgress takes unsigned numbers, in which -1 would become an enormous size. The folder sink
  // below takes signed ones and is told in any case.
  if (channel && mMainThread && aCurrent >= 0 && aMax >= 0) {
    uint64_t current = uint64_t(aCurrent), max = uint64_t(aMax);
    // The callbacks are looked up inside the runnable, as they belong to the main thread. The
    // numbers are copied because this method has returned by then.
    nsCOMPtr<nsIRunnable> tell = NS_NewRunnableFunction([channel, current, max]() {
      nsCOMPtr<nsIInterfaceRequestor> callbacks;
      channel->GetNotificationCallbacks(getter_AddRefs(callbacks));
      nsCOMPtr<nsIProgressEventSink> sink;
      if (callbacks) callbacks->GetInterface(NS_GET_IID(nsIProgressEventSink), getter_AddRefs(sink));
      if (sink) sink->OnProgress(channel, nullptr, current, max);
    });
    mMainThread->Dispatch(tell, nsIEventTarget::DISPATCH_NORMAL);
  }
  if (mFolderSink) mFolderSink->PercentProgress(this, aText, aCurrent, aMax);
}

void nsImapProtocol::SetupSinkProxies(nsIImapUrl* aUrl) {
  nsCOMPtr<nsIImapMailFolderSink> folder;
  nsCOMPtr<nsIImapMessageSink> message;
  nsCOMPtr<nsIImapServerSink> server;
  aUrl->GetImapMailFolderSink(getter_AddRefs(folder));
  aUrl->GetImapMessageSink(getter_AddRefs(message));
  aUrl->GetImapServerSink(getter_AddRefs(server));
  // Each call on a sink waits until the main thread has run it. No monitor that the main thread
  // may want can be held during such a call, or both threads would stop.
  const int32_t flags = PROXY_SYNC | PROXY_ALWAYS;
  // Dropped first, so a URL that brings no sink of its own does not report to the previous URL's.
  mFolderSink = nullptr;
  mMessageSink = nullptr;
  if (folder) {
    NS_GetProxyForObject(mMainThread, NS_GET_IID(nsIImapMailFolderSink), folder, flags,
                         reinterpret_cast<void**>(static_cast<nsIImapMailFolderSink**>(getter_AddRefs(mFolderSink))));
  }
  if (message) {
    NS_GetProxyForObject(mMainThread, NS_GET_IID(nsIImapMessageSink), message, flags,
                         reinterpret_cast<void**>(static_cast<nsIImapMessageSink**>(getter_AddRefs(mMessageSink))));
  }
  // One connection serves one server, so this proxy is made once and kept until the thread ends.
  // The other two belong to the URL.
  if (server && !mServerSink) {
    NS_GetProxyForObject(mMainThread, NS_GET_IID(nsIImapServerSink), server, flags,
                         reinterpret_cast<void**>(static_cast<nsIImapServerSink**>(getter_AddRefs(mServerSink))));
  }
}

// Reuses an open connection, or connects and logs in with the settings LoadImapUrl stored. False
// means the URL cannot run; ProcessCurrentURL then treats the connection as failed.
bool nsImapProtocol::EnsureSession() {
  if (mConnection && mConnection->Connected()) return true;
  nsImapConnectionSettings settings;
  {
    nsAutoMonitor mon(mObjectMonitor);
    settings = mSettings;
    // The local copy goes on to the connection, and the shared settings keep no password after
    // this. The next LoadImapUrl fills it in again.
    mSettings.password.clear();
  }
  mConnection = std::make_unique<nsImapConnection>(settings, *this);
  // The very object GetFlagsForUID reads, so what the connection learns about flags can be queried
  // from outside.
  mConnection->UseFlagState(mFlagState);
  if (NS_FAILED(mConnection->Connect())) {
    Alert(5093);
    return false;
  }
  bool ok = mConnection->EstablishSession();
  nsAutoMonitor mon(mObjectMonitor);
  // Also set when the session could not be established; the failure path in ProcessCurrentURL
  // lowers it again. The transport is published only for a working session.
  mHaveConnection = true;
  mTransport = ok ? mConnection->Transport() : nullptr;
  return ok;
}

// The transport outlives a URL, while prompts and status belong to one URL, so these are set anew
// for each. DetachUrlFromTransport takes them off again.
void nsImapProtocol::AttachUrlToTransport() {
  nsCOMPtr<nsISocketTransport> transport = mConnection ? mConnection->Transport() : nullptr;
  if (!transport) return;
  nsCOMPtr<nsIInterfaceRequestor> callbacks;
  nsCOMPtr<nsITransportEventSink> sink;
  nsCOMPtr<nsIImapMockChannel> channel;
  {
    nsAutoMonitor mon(mObjectMonitor);
    callbacks = mSettings.securityCallbacks;
    sink = mSettings.eventSink;
    channel = mMockChannel;
  }
  transport->SetSecurityCallbacks(callbacks);
  transport->SetEventSink(sink, sink ? mMainThread.get() : nullptr);
  nsCOMPtr<nsISupports> securityInfo;
  transport->GetSecurityInfo(getter_AddRefs(securityInfo));
  if (channel && securityInfo && mMainThread) {
    // The channel is used on the main thread, so it gets the security information there. Both
    // objects are captured and stay alive until the runnable has run.
    nsCOMPtr<nsIRunnable> hand =
        NS_NewRunnableFunction([channel, securityInfo]() { channel->SetSecurityInfo(securityInfo); });
    mMainThread->Dispatch(hand, nsIEventTarget::DISPATCH_NORMAL);
  }
}

void nsImapProtocol::DetachUrlFromTransport() {
  // A display that heard nothing (the URL failed before any data) still
  // hears its start and its end, and its channel closes.
  nsCOMPtr<nsIImapMockChannel> unserved;
  // mChannelServed is lowered again just below, so each URL starts as unserved until something is
  // delivered to its channel.
  if (!mChannelServed) unserved = RunningMockChannel();
  mChannelServed = false;
  if (unserved && mMainThread) {
    nsCOMPtr<nsIRunnable> finish = NS_NewRunnableFunction([unserved]() {
      nsCOMPtr<nsIStreamListener> listener;
      nsCOMPtr<nsISupports> context;
      unserved->GetChannelListener(getter_AddRefs(listener));
      unserved->GetChannelContext(getter_AddRefs(context));
      if (listener) {
        listener->OnStartRequest(unserved, context);
        listener->OnStopRequest(unserved, context, NS_ERROR_FAILURE);
      }
      unserved->Close();
    });
    // Waits for the main thread, so the listener has had its end before the URL is released and
    // another can start. No monitor is held at this point.
    mMainThread->Dispatch(finish, nsIEventTarget::DISPATCH_SYNC);
  }
  nsCOMPtr<nsISocketTransport> transport = mConnection ? mConnection->Transport() : nullptr;
  if (transport) {
    // Cleared before the members below, so the transport does not keep calling objects of a URL
    // that is over.
    transport->SetSecurityCallbacks(nullptr);
    transport->SetEventSink(nullptr, nullptr);
  }
  nsCOMPtr<nsIImapMockChannel> channel;
  nsCOMPtr<nsIInterfaceRequestor> callbacks;
  nsCOMPtr<nsITransportEventSink> sink;
  {
    // The members are emptied under the monitor and the references dropped after it, since a last
    // release can run foreign code.
    nsAutoMonitor mon(mObjectMonitor);
    channel.swap(mMockChannel);
    callbacks.swap(mSettings.securityCallbacks);
    sink.swap(mSettings.eventSink);
  }
  ReleaseOnMainThread(mMainThread, channel);
  ReleaseOnMainThread(mMainThread, callbacks);
  ReleaseOnMainThread(mMainThread, sink);
}

// Ends the URL's hold on this connection. Detaching comes before the monitor is entered because it
// may wait for the main thread, which could itself be waiting for mObjectMonitor.
void nsImapProtocol::ReleaseUrlState() {
  DetachUrlFromTransport();
  // Declared ahead of the monitor on purpose: locals are destroyed in reverse order, so the URL is
  // released after the monitor has been left.
  nsCOMPtr<nsIImapUrl> url;
  nsAutoMonitor mon(mObjectMonitor);
  url.swap(mRunningUrl);
  mBusy = false;
  // The parser belongs to the connection thread; this copy is what the main thread may read in
  // CanHandleUrl and IsBusy.
  if (mConnection) mSelectedName = mConnection->Parser().SelectedMailboxName();
}

// Connection thread: runs the URL handed over by LoadImapUrl; true when
// the server handed this connection its next URL.
bool nsImapProtocol::ProcessCurrentURL() {
  TW_ASSERT(!NS_IsMainThread(), "URLs run on the connection thread");
  nsCOMPtr<nsIImapUrl> url;
  bool resetState = false;
  {
    nsAutoMonitor mon(mObjectMonitor);
    url = mRunningUrl;
    // Read and cleared in one locked step, so a request that arrives while this URL runs is kept
    // for the next one.
    resetState = mResetToAuthenticated;
    mResetToAuthenticated = false;
  }
  if (!url) return false;
  nsImapStateRoutines* idleRoutines = CurrentRoutines();
  // IDLE has to be ended before any other command can be sent, so this precedes everything that
  // writes.
  if (mIdleActive) {
    mIdleActive = false;
    if (idleRoutines && mConnection) idleRoutines->EndIdle(*this, *mConnection);
  }
  {
    // An interruption was meant for the URL before and must not stop this one.
    nsAutoMonitor interrupt(mPseudoInterruptMonitor);
    mPseudoInterrupted = false;
  }
  SetupSinkProxies(url);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  // The folder hears that the URL has started even if the connection then fails, so each start has
  // the matching end further down.
  if (mFolderSink) mFolderSink->SetUrlState(this, mailUrl, PR_TRUE, NS_OK);
  bool sessionOk = EnsureSession();
  if (sessionOk) AttachUrlToTransport();
  if (sessionOk) mConnection->SetWaitingBetweenUrls(false);
  if (sessionOk && resetState) mConnection->Parser().ResetToAuthenticatedState();
  if (sessionOk) mConnection->SendLanguageOnce();
  // The commands this URL writes start here; a URL that wrote none may
  // run again on a new connection, one that wrote any never does.
  uint32_t before = mConnection ? mConnection->CommandsWritten() : 0;
  if (sessionOk && !DeathSignalReceived()) {
    nsImapStateRoutines* routines = CurrentRoutines();
    nsImapState state = 0;
    url->GetRequiredImapState(&state);
    if (routines) {
      if (state == 1u) {
        routines->ProcessSelectedStateURL(*this, url, *mConnection);
      } else {
        routines->ProcessAuthenticatedStateURL(*this, url, *mConnection);
      }
    }
  }
  // After an answer that could not be read the session may be out of
  // step: it ends with this URL, and the queue goes with it.
  bool failed = !sessionOk || !mConnection || !mConnection->Connected() || mConnection->HadSyntaxError();
  bool retry = failed && sessionOk && mConnection && mConnection->CommandsWritten() == before &&
               !DeathSignalReceived();
  bool succeeded = !failed && mConnection->Parser().LastCommandSuccessful();
  if (mFolderSink) mFolderSink->SetUrlState(this, mailUrl, PR_FALSE, succeeded ? NS_OK : NS_ERROR_FAILURE);
  if (!failed) mConnection->SetWaitingBetweenUrls(true);
  // Fetched while the URL is still held, as ReleaseUrlState gives up the running URL and the copy
  // needs its state afterwards.
  nsCOMPtr<nsISupports> copyState;
  url->GetCopyState(getter_AddRefs(copyState));
  // Once the URL state is released the server may hand this connection
  // its next URL, which replaces the folder sink: keep this URL's.
  nsCOMPtr<nsIImapMailFolderSink> folderSink = mFolderSink;
  // Must precede LoadNextQueuedUrl: it lowers mBusy, and a connection still busy would be refused
  // the next URL by CanHandleUrl.
  ReleaseUrlState();
  // A copy streamed message by message goes on with its next one, or
  // learns that it cannot.
  if (folderSink) folderSink->CopyNextStreamMessage(succeeded && !failed, copyState);
  folderSink = nullptr;
  bool handedOver = false;
  if (mServerSink) {
    // Three ways out: a URL that wrote nothing is offered again, another failure drops the queue,
    // and a healthy connection asks for more work. The last includes a URL whose command the
    // server merely refused.
    if (retry) {
      url->SetRerunningUrl(PR_TRUE);
      mServerSink->RetryUrl(url);
    } else if (failed) {
      PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("%p:ProcessCurrentURL: aborting queued urls", this));
      mServerSink->AbortQueuedUrls();
    } else {
      PRBool next = PR_FALSE;
      mServerSink->LoadNextQueuedUrl(this, &next);
      handedOver = next;
    }
  }
  if (failed) {
    // A connection that failed is not used again: the server drops it
    // from its cache and the thread ends.
    if (mConnection) mConnection->CloseConnection();
    {
      nsAutoMonitor mon(mObjectMonitor);
      mHaveConnection = false;
      mTransport = nullptr;
    }
    nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(mServer);
    if (imapServer) {
      // Removing the connection from the cache may drop the reference the cache held, so the
      // runnable carries one of its own.
      nsCOMPtr<nsIImapProtocol> self = this;
      nsCOMPtr<nsIRunnable> remove = NS_NewRunnableFunction([imapServer, self] { imapServer->RemoveConnection(self); });
      NS_DispatchToMainThread(remove, nsIEventTarget::DISPATCH_SYNC);
    }
    nsAutoMonitor death(mThreadDeathMonitor);
    // Makes the loop in Run end after this URL, without anyone calling TellThreadToDie.
    mThreadShouldDie = true;
  }
  mMessageSink = nullptr;
  // The next URL counts from the beginning; without this, an equal percentage left from the last
  // one would swallow its first report.
  mProgress.Reset();
  return handedOver;
}

// After a URL (aUrlReady): IDLE when the server and settings allow it,
// else the folder sink goes. Between URLs: what came during IDLE.
void nsImapProtocol::RunIdleStep(bool aUrlReady) {
  nsImapStateRoutines* routines = CurrentRoutines();
  if (!aUrlReady) {
    if (routines && mConnection && mConnection->Connected()) routines->HandleIdleResponses(*this, *mConnection);
    return;
  }
  // Both are read in one locked step. Busy means another URL arrived since the last was released,
  // and an IDLE begun now would only have to be ended at once.
  bool useIdle, busy;
  {
    nsAutoMonitor mon(mObjectMonitor);
    useIdle = mUseIdle;
    busy = mBusy;
  }
  if (useIdle && !busy && routines && mConnection && mConnection->Connected() &&
      (mConnection->Parser().GetCapabilityFlag() & kHasIdleCapability) &&
      mConnection->Parser().GetIMAPstate() == eIMAPstate::kFolderSelected) {
    // The routines may decline, and then the thread waits as it does without IDLE.
    mIdleActive = routines->StartIdle(*this, *mConnection);
  }
  // During IDLE the folder sink stays, so news about the folder still has someone to go to.
  if (!mIdleActive) mFolderSink = nullptr;
}

// Last step of the thread, after its loop: ends IDLE, says goodbye if the peer can still hear it,
// and closes the socket in every case where a connection was made.
void nsImapProtocol::LogoutAndClose() {
  if (!mConnection) return;
  nsImapStateRoutines* routines = CurrentRoutines();
  if (mIdleActive) {
    // DONE before CLOSE and LOGOUT.
    mIdleActive = false;
    if (routines) routines->EndIdle(*this, *mConnection);
  }
  bool safeToClose, skipLogout;
  {
    nsAutoMonitor death(mThreadDeathMonitor);
    safeToClose = mSafeToClose;
    skipLogout = mSkipLogout;
  }
  // A peer that went away meanwhile gets no CLOSE or LOGOUT (and the user
  // no alert for their failing).
  if (!skipLogout && mConnection->Connected() && mConnection->TransportAlive()) {
    // CLOSE expunges: only where deleted messages are hidden anyway.
    int32_t deleteModel = CurrentUrlSettings().deleteModel;
    // All three must hold: the caller of TellThreadToDie allowed it, the delete model is not 0,
    // and a folder is selected. With model 0 the folder is left by LOGOUT alone, which removes no
    // messages.
    if (safeToClose && deleteModel != 0 && mConnection->Parser().GetIMAPstate() == eIMAPstate::kFolderSelected) {
      mConnection->RunCommand("close");
    }
    mConnection->Logout();
  }
  mConnection->CloseConnection();
}

// The connection thread's main loop. Each round waits for a URL, a death signal or, in IDLE, one
// tick, then does a single step. The order after the loop matters: logout still needs the
// connection and its sinks, so these go afterwards.
NS_IMETHODIMP nsImapProtocol::Run() {
  {
    nsAutoMonitor mon(mObjectMonitor);
    // A second call while the loop runs returns at once; two loops would share one socket and
    // parser.
    if (mThreadIsRunning) return NS_OK;
    mThreadIsRunning = true;
  }
  PR_LOG(IMAPLog(), PR_LOG_DEBUG, ("ImapThreadMainLoop entering [this=%p]", this));
  while (!DeathSignalReceived()) {
    bool ready = false;
    {
      nsAutoMonitor mon(mUrlReadyMonitor);
      // During IDLE one wait is enough: what the server said is looked at
      // between waits.
      while (!mNextUrlReadyToRun && !DeathSignalReceived()) {
        // Wait leaves the monitor while it sleeps, so LoadImapUrl can get in to raise the flag. A
        // notification that came too early costs at most one second.
        mon.Wait(PR_MillisecondsToInterval(kWaitMs));
        if (mIdleActive) break;
      }
      ready = mNextUrlReadyToRun;
      // Taken and lowered under the same monitor that guards raising it, so a URL loaded from now
      // on is seen in the next round.
      mNextUrlReadyToRun = false;
    }
    if (ready && !DeathSignalReceived()) {
      if (ProcessCurrentURL()) {
        nsAutoMonitor mon(mUrlReadyMonitor);
        // The next URL is already stored, so the coming round must not wait, and IDLE is not begun
        // in between.
        mNextUrlReadyToRun = true;
      } else {
        RunIdleStep(true);
      }
    } else if (!ready && mIdleActive) {
      RunIdleStep(false);
    }
  }
  // Runs on this thread because the connection and its parser are used here; TellThreadToDie
  // merely asks for it.
  LogoutAndClose();
  mConnection.reset();
  mFolderSink = nullptr;
  mMessageSink = nullptr;
  mServerSink = nullptr;
  {
    // From here on CanHandleUrl fails for this connection, even before the main thread has taken
    // it out of the cache.
    nsAutoMonitor mon(mObjectMonitor);
    mThreadIsRunning = false;
    mHaveConnection = false;
    mTransport = nullptr;
  }
  PR_LOG(IMAPLog(), PR_LOG_DEBUG, ("ImapThreadMainLoop leaving [this=%p]", this));
  mThreadEnded = true;
  // A thread cannot shut itself down: the main thread does it.
  nsCOMPtr<nsIThread> self;
  NS_GetCurrentThread(getter_AddRefs(self));
  if (self) {
    // The ended connection also leaves its server's cache.
    nsCOMPtr<nsIImapProtocolSink> ended = this;
    // Holds the thread and this object until both calls are done. Leaving the cache comes first,
    // so the server does not offer a connection whose thread is being shut down.
    nsCOMPtr<nsIRunnable> shutdown = NS_NewRunnableFunction([self, ended] {
      ended->CloseStreams();
      self->Shutdown();
    });
    // Posted without waiting: Shutdown waits for this thread to finish, and a thread waiting here
    // for Shutdown would never do so.
    NS_DispatchToMainThread(shutdown);
  }
  return NS_OK;
}
