#include "nsImapProtocol.h"

#include <cstring>
#include <prtime.h>
#include "nsAutoLock.h"
#include "nsIEventTarget.h"
#include "nsIImapHostSessionList.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapMailFolderSink.h"
#include "nsIImapMessageSink.h"
#include "nsIImapServerSink.h"
#include "nsIImapUrl.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIProxyObjectManager.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIThread.h"
#include "nsServiceManagerUtils.h"
#include "nsImapLog.h"
#include "nsImapSinkProxies.h"
#include "nsMemory.h"
#include "nsProxyObject.h"
#include "nsString.h"
#include "nsThreadUtils.h"

NS_IMPL_THREADSAFE_ISUPPORTS(nsImapProtocol, nsIImapProtocol, nsIRunnable, nsIImapProtocolSink)

namespace {
std::atomic<nsImapStateRoutines*> sStateRoutines{nullptr};
constexpr uint32_t kWaitMs = 1000;  // every wait ends within a second, so death is seen
}  // namespace

void nsImapProtocol::SetStateRoutines(nsImapStateRoutines* aRoutines) { sStateRoutines.store(aRoutines); }

nsImapProtocol::nsImapProtocol() = default;

nsImapProtocol::~nsImapProtocol() {
  for (PRMonitor* m : {mObjectMonitor, mUrlReadyMonitor, mThreadDeathMonitor, mDataAvailableMonitor,
                       mPseudoInterruptMonitor, mDiscoveryStatusMonitor, mHdrListMonitor, mBodyListMonitor}) {
    nsAutoMonitor::DestroyMonitor(m);
  }
}

NS_IMETHODIMP nsImapProtocol::Initialize(nsIImapHostSessionList* aHostSessionList, nsIMsgIncomingServer* aServer,
                                         nsIEventTarget* aMainThread) {
  TW_ASSERT(NS_IsMainThread(), "Initialize runs on the main thread");
  if (!aHostSessionList || !aServer || !aMainThread) return NS_ERROR_NULL_POINTER;
  mFlagState = new nsImapFlagAndUidState(100);
  mMainThread = aMainThread;
  mHostSessionList = aHostSessionList;
  mServer = aServer;
  if (mThread) return NS_OK;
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
  return NS_NewThread(getter_AddRefs(mThread), this);
}

NS_IMETHODIMP nsImapProtocol::LoadImapUrl(nsIURI* aUrl, nsISupports*) {
  TW_ASSERT(NS_IsMainThread(), "LoadImapUrl runs on the main thread");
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
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  char* languages = nullptr;
  if (prefs && NS_SUCCEEDED(prefs->GetCharPref("intl.accept_languages", &languages)) && languages) {
    settings.acceptLanguages = languages;
    NS_Free(languages);
  }
  {
    nsAutoMonitor mon(mObjectMonitor);
    if (!mOverrideHost.empty()) {
      settings.host = mOverrideHost;
      settings.port = mOverridePort;
    }
    mBusy = true;
    mRunningUrl = imapUrl;
    mSettings = settings;
    mFolderSink = nullptr;
  }
  mLastActive = int64_t(PR_Now());
  nsAutoMonitor ready(mUrlReadyMonitor);
  mNextUrlReadyToRun = true;
  ready.Notify();
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::IsBusy(PRBool* aIsConnectionBusy, PRBool* aIsInboxConnection) {
  if (!aIsConnectionBusy || !aIsInboxConnection) return NS_ERROR_NULL_POINTER;
  nsAutoMonitor mon(mObjectMonitor);
  *aIsConnectionBusy = PR_FALSE;
  *aIsInboxConnection = PR_FALSE;
  if (!mHaveConnection && !mBusy) return NS_ERROR_FAILURE;
  *aIsConnectionBusy = mBusy;
  std::string name = mSelectedName;
  for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
  *aIsInboxConnection = name == "inbox";
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::CanHandleUrl(nsIImapUrl* aImapUrl, PRBool* aCanRunUrl, PRBool* aHasToWait) {
  if (!aImapUrl || !aCanRunUrl || !aHasToWait) return NS_ERROR_NULL_POINTER;
  *aCanRunUrl = PR_FALSE;
  *aHasToWait = PR_FALSE;
  if (DeathSignalReceived()) return NS_ERROR_FAILURE;
  nsAutoMonitor mon(mObjectMonitor);
  if (!mHaveConnection) return NS_ERROR_FAILURE;
  nsImapState state = 0;
  aImapUrl->GetRequiredImapState(&state);
  if (state != 1u) {
    if (!mBusy) *aCanRunUrl = PR_TRUE;
    return NS_OK;
  }
  if (mSelectedName.empty()) return NS_OK;
  char* path = nullptr;
  aImapUrl->CreateServerSourceFolderPathString(&path);
  bool same = path && mSelectedName == path;
  NS_Free(path);
  if (same) {
    if (mBusy) {
      *aHasToWait = PR_TRUE;
    } else {
      *aCanRunUrl = PR_TRUE;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::NotifyHdrsToDownload(uint32_t* aUids, uint32_t aCount) {
  nsAutoMonitor mon(mHdrListMonitor);
  mHdrUids.assign(aUids, aUids + (aUids ? aCount : 0));
  mHdrsReady = true;
  mon.Notify();
  return NS_OK;
}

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
  {
    nsAutoMonitor death(mThreadDeathMonitor);
    mThreadShouldDie = true;
    mSafeToClose = aIsSafeToClose;
  }
  PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("%p:TellThreadToDie: close socket connection", this));
  {
    nsAutoMonitor data(mDataAvailableMonitor);
    data.Notify();
  }
  nsAutoMonitor ready(mUrlReadyMonitor);
  ready.NotifyAll();
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::GetLastActiveTimeStamp(int64_t* aTimeStamp) {
  if (!aTimeStamp) return NS_ERROR_NULL_POINTER;
  *aTimeStamp = mLastActive;
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::PseudoInterruptMsgLoad(nsIMsgFolder*, nsIMsgWindow*, PRBool* aInterrupted) {
  if (!aInterrupted) return NS_ERROR_ILLEGAL_VALUE;
  *aInterrupted = PR_FALSE;
  nsAutoMonitor mon(mObjectMonitor);
  if (!mRunningUrl) return NS_OK;
  nsImapAction action = 0;
  mRunningUrl->GetImapAction(&action);
  if (action == 0x10000018) {
    nsAutoMonitor interrupt(mPseudoInterruptMonitor);
    mPseudoInterrupted = true;
    *aInterrupted = PR_TRUE;
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("%p:CONTROL: PSEUDO-Interrupted", this));
  }
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::GetSelectedMailboxName(char** aFolderName) {
  if (!aFolderName) return NS_ERROR_NULL_POINTER;
  nsAutoMonitor mon(mObjectMonitor);
  *aFolderName = nullptr;
  if (mSelectedName.empty()) return NS_OK;
  *aFolderName = static_cast<char*>(NS_Alloc(mSelectedName.size() + 1));
  if (!*aFolderName) return NS_ERROR_OUT_OF_MEMORY;
  memcpy(*aFolderName, mSelectedName.c_str(), mSelectedName.size() + 1);
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::ResetToAuthenticatedState() {
  // The parser is the thread's; it drops the mailbox before the next URL.
  nsAutoMonitor mon(mObjectMonitor);
  mResetToAuthenticated = true;
  mSelectedName.clear();
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::OverrideConnectionInfo(const PRUnichar* aPseudoHostName, uint16_t aPort,
                                                     const char* aCookieData) {
  nsAutoMonitor mon(mObjectMonitor);
  mOverrideHost.clear();
  for (const PRUnichar* p = aPseudoHostName; p && *p; ++p) {
    if (*p > 0x7f) return NS_ERROR_ILLEGAL_VALUE;
    mOverrideHost += char(*p);
  }
  mOverridePort = aPort;
  if (aCookieData) mSettings.password = aCookieData;
  return NS_OK;
}

NS_IMETHODIMP nsImapProtocol::CloseStreams() {
  TW_ASSERT(NS_IsMainThread(), "CloseStreams runs on the main thread");
  nsCOMPtr<nsIMsgIncomingServer> server;
  {
    nsAutoMonitor mon(mObjectMonitor);
    mHaveConnection = false;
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

bool nsImapProtocol::PromptForPassword(std::string& aPassword) {
  if (!mServerSink) return false;
  char* password = nullptr;
  nsresult rv = mServerSink->PromptForPassword(&password, nullptr);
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

void nsImapProtocol::SetupSinkProxies(nsIImapUrl* aUrl) {
  nsCOMPtr<nsIImapMailFolderSink> folder;
  nsCOMPtr<nsIImapMessageSink> message;
  nsCOMPtr<nsIImapServerSink> server;
  aUrl->GetImapMailFolderSink(getter_AddRefs(folder));
  aUrl->GetImapMessageSink(getter_AddRefs(message));
  aUrl->GetImapServerSink(getter_AddRefs(server));
  const int32_t flags = PROXY_SYNC | PROXY_ALWAYS;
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
  if (server && !mServerSink) {
    NS_GetProxyForObject(mMainThread, NS_GET_IID(nsIImapServerSink), server, flags,
                         reinterpret_cast<void**>(static_cast<nsIImapServerSink**>(getter_AddRefs(mServerSink))));
  }
}

bool nsImapProtocol::EnsureSession() {
  if (mConnection && mConnection->Connected()) return true;
  nsImapConnectionSettings settings;
  {
    nsAutoMonitor mon(mObjectMonitor);
    settings = mSettings;
    mSettings.password.clear();
  }
  mConnection = std::make_unique<nsImapConnection>(settings, *this);
  mConnection->UseFlagState(mFlagState);
  if (NS_FAILED(mConnection->Connect())) {
    Alert(5093);
    return false;
  }
  {
    nsAutoMonitor mon(mObjectMonitor);
    mHaveConnection = true;
  }
  return mConnection->EstablishSession();
}

void nsImapProtocol::ReleaseUrlState() {
  nsCOMPtr<nsIImapUrl> url;
  nsAutoMonitor mon(mObjectMonitor);
  url.swap(mRunningUrl);
  mBusy = false;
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
    resetState = mResetToAuthenticated;
    mResetToAuthenticated = false;
  }
  if (!url) return false;
  {
    nsAutoMonitor interrupt(mPseudoInterruptMonitor);
    mPseudoInterrupted = false;
  }
  SetupSinkProxies(url);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  if (mFolderSink) mFolderSink->SetUrlState(this, mailUrl, PR_TRUE, NS_OK);
  bool sessionOk = EnsureSession();
  if (sessionOk && resetState) mConnection->Parser().ResetToAuthenticatedState();
  if (sessionOk) mConnection->SendLanguageOnce();
  // The commands this URL writes start here; a URL that wrote none may
  // run again on a new connection, one that wrote any never does.
  uint32_t before = mConnection ? mConnection->CommandsWritten() : 0;
  if (sessionOk && !DeathSignalReceived()) {
    nsImapStateRoutines* routines = sStateRoutines.load();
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
  bool failed = !sessionOk || !mConnection || !mConnection->Connected();
  bool retry = failed && sessionOk && mConnection && mConnection->CommandsWritten() == before &&
               !DeathSignalReceived();
  bool succeeded = !failed && mConnection->Parser().LastCommandSuccessful();
  if (mFolderSink) mFolderSink->SetUrlState(this, mailUrl, PR_FALSE, succeeded ? NS_OK : NS_ERROR_FAILURE);
  ReleaseUrlState();
  bool handedOver = false;
  if (mServerSink) {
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
  if (failed && mConnection) mConnection->CloseConnection();
  mFolderSink = nullptr;
  mMessageSink = nullptr;
  return handedOver;
}

void nsImapProtocol::LogoutAndClose() {
  if (!mConnection) return;
  bool safeToClose;
  {
    nsAutoMonitor death(mThreadDeathMonitor);
    safeToClose = mSafeToClose;
  }
  if (mConnection->Connected()) {
    if (safeToClose && mConnection->Parser().GetIMAPstate() == eIMAPstate::kFolderSelected) {
      mConnection->RunCommand("close");
    }
    mConnection->Logout();
  }
  mConnection->CloseConnection();
}

NS_IMETHODIMP nsImapProtocol::Run() {
  {
    nsAutoMonitor mon(mObjectMonitor);
    if (mThreadIsRunning) return NS_OK;
    mThreadIsRunning = true;
  }
  PR_LOG(IMAPLog(), PR_LOG_DEBUG, ("ImapThreadMainLoop entering [this=%p]", this));
  while (!DeathSignalReceived()) {
    bool ready = false;
    {
      nsAutoMonitor mon(mUrlReadyMonitor);
      while (!mNextUrlReadyToRun && !DeathSignalReceived()) mon.Wait(PR_MillisecondsToInterval(kWaitMs));
      ready = mNextUrlReadyToRun;
      mNextUrlReadyToRun = false;
    }
    if (ready && !DeathSignalReceived() && ProcessCurrentURL()) {
      nsAutoMonitor mon(mUrlReadyMonitor);
      mNextUrlReadyToRun = true;
    }
  }
  LogoutAndClose();
  mConnection.reset();
  mFolderSink = nullptr;
  mMessageSink = nullptr;
  mServerSink = nullptr;
  {
    nsAutoMonitor mon(mObjectMonitor);
    mThreadIsRunning = false;
    mHaveConnection = false;
  }
  PR_LOG(IMAPLog(), PR_LOG_DEBUG, ("ImapThreadMainLoop leaving [this=%p]", this));
  mThreadEnded = true;
  // A thread cannot shut itself down: the main thread does it.
  nsCOMPtr<nsIThread> self;
  NS_GetCurrentThread(getter_AddRefs(self));
  if (self) {
    // The ended connection also leaves its server's cache.
    nsCOMPtr<nsIImapProtocolSink> ended = this;
    nsCOMPtr<nsIRunnable> shutdown = NS_NewRunnableFunction([self, ended] {
      ended->CloseStreams();
      self->Shutdown();
    });
    NS_DispatchToMainThread(shutdown);
  }
  return NS_OK;
}
