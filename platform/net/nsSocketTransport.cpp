/*
 * Runs one TCP connection, with optional socket layers such as TLS on top, and the two stream
 * objects that read and write through it. Opening or first using a stream posts the start to the
 * socket thread, which resolves the host, tries its addresses in turn and drives the handshake.
 * Once connected, reads and writes run on the caller's thread and borrow the descriptor through
 * AcquireFD and ReleaseFD. Failures and closes meet in Fail, which keeps the first reason, wakes
 * blocked callers and fires pending callbacks. mLock guards the shared state and is released
 * before callbacks and status reports go out.
 */
#include "nsSocketTransport.h"

#include <prerror.h>
#include <ssl.h>
#include <algorithm>
#include "nsDNSService.h"
#include "nsISSLSocketControl.h"
#include "nsISocketProvider.h"
#include "nsLog.h"
#include "nsSecurityErrors.h"
#include "nsServiceManagerUtils.h"
#include "nsSocketTransportService.h"
#include "nsThreadUtils.h"

TW_LAZY_LOG_MODULE(SocketLog, "socket")
#define SOCKET_LOG(args) PR_LOG(SocketLog(), PR_LOG_DEBUG, args)

// How long a blocking read or write sleeps in one poll before it looks at
// the transport's state again (a Close from another thread, a time-out).
static const uint32_t kBlockingSliceMs = 50;

// ---------------------------------------------------------------- streams

class nsSocketInputStream final : public nsIAsyncInputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIINPUTSTREAM
  NS_DECL_NSIASYNCINPUTSTREAM
  nsSocketInputStream(nsSocketTransport* aTransport, bool aBlocking) : mTransport(aTransport), mBlocking(aBlocking) {}

 private:
  ~nsSocketInputStream() = default;
  // Keeps the transport alive as long as the stream exists. The transport refers back to a stream
  // only while an AsyncWait is pending, and FireCallback empties that slot, so the reference cycle
  // ends there.
  nsRefPtr<nsSocketTransport> mTransport;
  const bool mBlocking;
  // Atomic because one thread may close the stream while another is reading from it.
  std::atomic<bool> mClosed{false};
};
NS_IMPL_ISUPPORTS(nsSocketInputStream, nsIAsyncInputStream, nsIInputStream)

NS_IMETHODIMP nsSocketInputStream::Close() { return CloseWithStatus(NS_BASE_STREAM_CLOSED); }
NS_IMETHODIMP nsSocketInputStream::CloseWithStatus(nsresult aStatus) {
  // Only the first close reaches the transport; a later one returns NS_OK and its status is
  // dropped.
  if (mClosed.exchange(true)) return NS_OK;
  mTransport->StreamClosed(nsSocketTransport::Dir::kIn, aStatus);
  return NS_OK;
}
NS_IMETHODIMP nsSocketInputStream::Available(uint32_t* aAvailable) {
  if (mClosed) return NS_BASE_STREAM_CLOSED;
  return mTransport->StreamAvailable(aAvailable);
}
NS_IMETHODIMP nsSocketInputStream::Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) {
  *aReadCount = 0;
  if (mClosed) return NS_BASE_STREAM_CLOSED;
  return mTransport->StreamRead(aBuf, aCount, aReadCount, mBlocking);
}
NS_IMETHODIMP nsSocketInputStream::ReadSegments(nsWriteSegmentFun, void*, uint32_t, uint32_t* aReadCount) {
  *aReadCount = 0;
  // Bytes go straight from the socket into the caller's buffer, so there is no internal segment to
  // hand out.
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsSocketInputStream::IsNonBlocking(PRBool* aResult) {
  *aResult = !mBlocking;
  return NS_OK;
}
NS_IMETHODIMP nsSocketInputStream::AsyncWait(nsIInputStreamCallback* aCallback, uint32_t aFlags, uint32_t,
                                             nsIEventTarget* aTarget) {
  // The requested byte count is ignored: the callback fires on socket readiness, however little
  // has arrived. A null callback cancels the pending wait.
  return mTransport->StreamAsyncWait(nsSocketTransport::Dir::kIn, static_cast<nsIAsyncInputStream*>(this),
                                     aCallback, aFlags, aTarget);
}

class nsSocketOutputStream final : public nsIAsyncOutputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOUTPUTSTREAM
  NS_DECL_NSIASYNCOUTPUTSTREAM
  nsSocketOutputStream(nsSocketTransport* aTransport, bool aBlocking) : mTransport(aTransport), mBlocking(aBlocking) {}

 private:
  ~nsSocketOutputStream() = default;
  nsRefPtr<nsSocketTransport> mTransport;
  const bool mBlocking;
  std::atomic<bool> mClosed{false};
};
NS_IMPL_ISUPPORTS(nsSocketOutputStream, nsIAsyncOutputStream, nsIOutputStream)

NS_IMETHODIMP nsSocketOutputStream::Close() { return CloseWithStatus(NS_BASE_STREAM_CLOSED); }
NS_IMETHODIMP nsSocketOutputStream::CloseWithStatus(nsresult aStatus) {
  if (mClosed.exchange(true)) return NS_OK;
  mTransport->StreamClosed(nsSocketTransport::Dir::kOut, aStatus);
  return NS_OK;
}
// Write hands its bytes directly to the socket, so nothing is held back here that a flush could
// push out.
NS_IMETHODIMP nsSocketOutputStream::Flush() { return mClosed ? NS_BASE_STREAM_CLOSED : NS_OK; }
NS_IMETHODIMP nsSocketOutputStream::Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) {
  *aWritten = 0;
  if (mClosed) return NS_BASE_STREAM_CLOSED;
  return mTransport->StreamWrite(aBuf, aCount, aWritten, mBlocking);
}
// Copies through a stack buffer. With a source that fills each read, 10000 bytes go as 4096, 4096
// and 1808. A source that ends early gives NS_OK with a smaller *aWritten.
NS_IMETHODIMP nsSocketOutputStream::WriteFrom(nsIInputStream* aFrom, uint32_t aCount, uint32_t* aWritten) {
  *aWritten = 0;
  char buf[4096];
  while (aCount > 0) {
    uint32_t got = 0;
    nsresult rv = aFrom->Read(buf, std::min<uint32_t>(aCount, sizeof buf), &got);
    // Once something has been copied, a read failure (a would-block included) is held back so that
    // the caller learns the count.
    if (NS_FAILED(rv)) return *aWritten ? NS_OK : rv;
    if (got == 0) break;
    uint32_t off = 0;
    // StreamWrite can report success for part of the bytes when the connection fails midway. The
    // next round then gets the failure itself, which ends the loop.
    while (off < got) {
      uint32_t n = 0;
      // Bytes already taken from aFrom must not be lost: write them whole.
      rv = mTransport->StreamWrite(buf + off, got - off, &n, true);
      if (NS_FAILED(rv)) return rv;
      off += n;
    }
    *aWritten += got;
    aCount -= got;
  }
  return NS_OK;
}
NS_IMETHODIMP nsSocketOutputStream::WriteSegments(nsReadSegmentFun, void*, uint32_t, uint32_t* aWritten) {
  *aWritten = 0;
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsSocketOutputStream::IsNonBlocking(PRBool* aResult) {
  *aResult = !mBlocking;
  return NS_OK;
}
NS_IMETHODIMP nsSocketOutputStream::AsyncWait(nsIOutputStreamCallback* aCallback, uint32_t aFlags, uint32_t,
                                              nsIEventTarget* aTarget) {
  return mTransport->StreamAsyncWait(nsSocketTransport::Dir::kOut, static_cast<nsIAsyncOutputStream*>(this),
                                     aCallback, aFlags, aTarget);
}

// -------------------------------------------------------------- transport

NS_IMPL_ISUPPORTS(nsSocketTransport, nsISocketTransport, nsITransport, nsIDNSListener)

nsSocketTransport::nsSocketTransport(const std::vector<nsCString>& aTypes, const nsACString& aHost, int32_t aPort)
    : mTypes(aTypes), mHost(aHost), mPort(aPort) {}

nsSocketTransport::~nsSocketTransport() {
  // Only reached once no stream and no socket-thread list holds us.
  if (mFD) PR_Close(mFD);
}

// Taken fresh each time: after shutdown there is none and work that would
// go to the socket thread is done (or refused) on the caller's thread.
static nsRefPtr<nsSocketTransportService> GetSTS() {
  nsRefPtr<nsSocketTransportService> sts = already_AddRefed<nsSocketTransportService>(nsSocketTransportService::GetSingleton());
  return sts;
}

NS_IMETHODIMP nsSocketTransport::OpenInputStream(uint32_t aFlags, uint32_t, uint32_t, nsIInputStream** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  {
    // A transport that already failed (a refused certificate can end it
    // between the two opens) still hands out its stream: the failure comes
    // from the stream's first use, so callers see it in one place.
    std::lock_guard<std::mutex> g(mLock);
    // A second open finds the state past kIdle and starts nothing new, so both streams share one
    // connection.
    if (NS_SUCCEEDED(mCondition)) EnsureConnecting();
  }
  // Each call makes a new stream object, but the closed flag and the wait slot belong to the
  // transport's direction, so two input streams would share them.
  nsSocketInputStream* s = new nsSocketInputStream(this, aFlags & OPEN_BLOCKING);
  NS_ADDREF(*aResult = s);
  return NS_OK;
}

NS_IMETHODIMP nsSocketTransport::OpenOutputStream(uint32_t aFlags, uint32_t, uint32_t, nsIOutputStream** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  {
    // A transport that already failed (a refused certificate can end it
    // between the two opens) still hands out its stream: the failure comes
    // from the stream's first use, so callers see it in one place.
    std::lock_guard<std::mutex> g(mLock);
    if (NS_SUCCEEDED(mCondition)) EnsureConnecting();
  }
  nsSocketOutputStream* s = new nsSocketOutputStream(this, aFlags & OPEN_BLOCKING);
  NS_ADDREF(*aResult = s);
  return NS_OK;
}

NS_IMETHODIMP nsSocketTransport::Close(nsresult aReason) {
  // A success code must not become mCondition: the waiters and stream calls recognise a closed
  // transport by a failure value there.
  Fail(NS_SUCCEEDED(aReason) ? NS_BASE_STREAM_CLOSED : aReason);
  return NS_OK;
}

NS_IMETHODIMP nsSocketTransport::SetEventSink(nsITransportEventSink* aSink, nsIEventTarget* aTarget) {
  // Sink and target change together under the lock, and SendStatus copies both under it, so a
  // report never pairs a new sink with an old target.
  std::lock_guard<std::mutex> g(mLock);
  mSink = aSink;
  mSinkTarget = aTarget;
  return NS_OK;
}

NS_IMETHODIMP nsSocketTransport::GetHost(nsACString& aHost) {
  aHost = mHost;
  return NS_OK;
}
NS_IMETHODIMP nsSocketTransport::GetPort(int32_t* aPort) {
  *aPort = mPort;
  return NS_OK;
}

NS_IMETHODIMP nsSocketTransport::GetPeerAddr(PRNetAddr* aAddr) {
  std::lock_guard<std::mutex> g(mLock);
  // mPeer is rewritten for each address tried, so it is given out only once one of them has won.
  if (mState != State::kConnected) return NS_ERROR_NOT_CONNECTED;
  *aAddr = mPeer;
  return NS_OK;
}

NS_IMETHODIMP nsSocketTransport::GetSelfAddr(PRNetAddr* aAddr) {
  // The borrowed descriptor stays open during the call without holding mLock; each successful
  // AcquireFD needs exactly one ReleaseFD.
  PRFileDesc* fd = AcquireFD();
  if (!fd) return NS_ERROR_NOT_CONNECTED;
  PRStatus st = PR_GetSockName(fd, aAddr);
  ReleaseFD();
  return st == PR_SUCCESS ? NS_OK : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsSocketTransport::GetSecurityInfo(nsISupports** aResult) {
  std::lock_guard<std::mutex> g(mLock);
  // Null until a socket layer has been added. With several layers the last one's info is kept,
  // since OnTCPConnected overwrites it each time.
  NS_IF_ADDREF(*aResult = mSecInfo.get());
  return NS_OK;
}

NS_IMETHODIMP nsSocketTransport::GetSecurityCallbacks(nsIInterfaceRequestor** aResult) {
  std::lock_guard<std::mutex> g(mLock);
  NS_IF_ADDREF(*aResult = mSecCallbacks.get());
  return NS_OK;
}

NS_IMETHODIMP nsSocketTransport::SetSecurityCallbacks(nsIInterfaceRequestor* aCallbacks) {
  nsCOMPtr<nsISSLSocketControl> ctl;
  {
    std::lock_guard<std::mutex> g(mLock);
    mSecCallbacks = aCallbacks;
    ctl = do_QueryInterface(mSecInfo);
  }
  // Called without mLock, which is not recursive: a control that called back into this transport
  // would otherwise deadlock. Callbacks set before any layer exists are handed over by
  // OnTCPConnected.
  if (ctl) ctl->SetNotificationCallbacks(aCallbacks);
  return NS_OK;
}

NS_IMETHODIMP nsSocketTransport::IsAlive(PRBool* aResult) {
  *aResult = PR_FALSE;
  PRFileDesc* fd = AcquireFD();
  if (!fd) return NS_OK;
  char c;
  // Peeking leaves the byte queued for the next real read. A byte waiting or a would-block error
  // means the connection is up; 0 means the peer has closed its side, and other errors count as
  // dead.
  int32_t n = PR_Recv(fd, &c, 1, PR_MSG_PEEK, PR_INTERVAL_NO_WAIT);
  *aResult = n > 0 || (n < 0 && PR_GetError() == PR_WOULD_BLOCK_ERROR);
  ReleaseFD();
  return NS_OK;
}

NS_IMETHODIMP nsSocketTransport::GetTimeout(uint32_t aType, uint32_t* aSeconds) {
  // aType is used directly as an index into mTimeouts, so it is checked first.
  if (aType > TIMEOUT_READ_WRITE) return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::mutex> g(mLock);
  *aSeconds = mTimeouts[aType];
  return NS_OK;
}

NS_IMETHODIMP nsSocketTransport::SetTimeout(uint32_t aType, uint32_t aSeconds) {
  if (aType > TIMEOUT_READ_WRITE) return NS_ERROR_INVALID_ARG;
  {
    std::lock_guard<std::mutex> g(mLock);
    // PR_UINT32_MAX switches the limit off and is the default. A value of 0 does not:
    // CheckTimeouts then sees the limit as reached at its next look.
    mTimeouts[aType] = aSeconds;
  }
  nsRefPtr<nsSocketTransportService> sts = GetSTS();
  if (sts) sts->Wake();  // the poll recomputes its deadline
  return NS_OK;
}

// Answers by target state. kIdle cannot be entered again, so one transport object makes at most
// one connection.
bool nsSocketTransport::IsAllowedTransition(State aFrom, State aTo) {
  switch (aTo) {
    case State::kIdle:
      return false;
    case State::kResolving:
      return aFrom == State::kIdle;
    case State::kConnecting:
      // Connecting may follow itself because each further address is a new attempt in the same
      // state.
      return aFrom == State::kResolving || aFrom == State::kConnecting;
    case State::kHandshaking:
      return aFrom == State::kConnecting;
    case State::kConnected:
      // Without a TLS layer the handshaking state is skipped.
      return aFrom == State::kConnecting || aFrom == State::kHandshaking;
    case State::kClosed:
      return true;
  }
  return false;
}

// Callers check mState under the same lock before they move it, because another thread may have
// closed the transport. Waking waiters on mStateChanged is also left to them.
void nsSocketTransport::SetState(State aTo) {
  TW_ASSERT(IsAllowedTransition(mState, aTo), "socket transport moved against its state order");
  mState = aTo;
}

// Under mLock.
void nsSocketTransport::EnsureConnecting() {
  // Makes the call harmless to repeat; opens, reads, writes and waits all go through here.
  if (mState != State::kIdle) return;
  SetState(State::kResolving);
  // One clock covers lookup, all connection attempts and the handshake. With a 30 s connect limit,
  // a lookup that took 12 s leaves 18 s for everything else.
  mConnectStart = PR_IntervalNow();
  // The posted task holds its own reference, so the transport outlives the wait in the queue.
  nsRefPtr<nsSocketTransport> self(this);
  nsRefPtr<nsSocketTransportService> sts = GetSTS();
  nsresult rv = sts ? sts->Post([self]() { self->StartConnect(); }) : NS_ERROR_NOT_AVAILABLE;
  if (NS_FAILED(rv)) {
    // Fail would take mLock, which the caller already holds, so the closed state and its reason
    // are set directly.
    SetState(State::kClosed);
    mCondition = NS_ERROR_ABORT;
  }
}

void nsSocketTransport::StartConnect() {
  nsRefPtr<nsSocketTransportService> sts = GetSTS();
  {
    std::lock_guard<std::mutex> g(mLock);
    // A Close that came in after the task was posted has already moved the state to kClosed;
    // nothing is attached or looked up then.
    if (mState != State::kResolving) return;
    mAttached = true;
  }
  sts->Attach(this);
  SOCKET_LOG(("(%p) resolving %s", this, EscapeForLog(mHost).c_str()));
  SendStatus(STATUS_RESOLVING, 0);
  nsRefPtr<nsDNSService> dns = already_AddRefed<nsDNSService>(nsDNSService::GetSingleton());
  nsCOMPtr<nsICancelable> req;
  nsresult rv = dns ? dns->AsyncResolve(mHost, 0, this, sts, getter_AddRefs(req)) : NS_ERROR_NOT_AVAILABLE;
  if (NS_FAILED(rv)) {
    Fail(NS_ERROR_UNKNOWN_HOST);
    return;
  }
  std::lock_guard<std::mutex> g(mLock);
  // Kept so that Fail can cancel a lookup still under way.
  mDNSRequest = req;
}

NS_IMETHODIMP nsSocketTransport::OnLookupComplete(nsICancelable*, nsIDNSRecord* aRecord, nsresult aStatus) {
  {
    std::lock_guard<std::mutex> g(mLock);
    mDNSRequest = nullptr;
    // An answer that arrives after the transport has failed or been closed is ignored.
    if (mState != State::kResolving) return NS_OK;
    if (NS_SUCCEEDED(aStatus) && aRecord) {
      PRNetAddr addr;
      while (NS_SUCCEEDED(aRecord->GetNextAddr(uint16_t(mPort), &addr))) mAddrs.push_back(addr);
    }
  }
  if (mAddrs.empty()) {
    SOCKET_LOG(("(%p) unknown host", this));
    // A specific lookup failure is passed on. A lookup that succeeded but gave no address becomes
    // NS_ERROR_UNKNOWN_HOST, so Fail never gets a success code from here.
    Fail(NS_FAILED(aStatus) && aStatus != NS_ERROR_UNKNOWN_HOST ? aStatus : NS_ERROR_UNKNOWN_HOST);
    return NS_OK;
  }
  TryNextAddress();
  return NS_OK;
}

// Starts attempts until one succeeds or is in progress. Take three addresses: the first is refused
// at once and the loop goes on; the second is in progress, so this returns. If that one fails
// later, OnSocketReady calls again and mNextAddr (2) selects the third. When that fails too, the
// index 3 ends the loop and the last attempt's error is reported.
void nsSocketTransport::TryNextAddress() {
  for (;;) {
    PRNetAddr addr;
    {
      std::lock_guard<std::mutex> g(mLock);
      // Checked on every round, since the transport can be closed from another thread between two
      // attempts.
      if (mState != State::kResolving && mState != State::kConnecting) return;
      if (mNextAddr >= mAddrs.size()) break;
      addr = mAddrs[mNextAddr++];
      SetState(State::kConnecting);
    }
    SendStatus(STATUS_CONNECTING_TO, 0);
    PRFileDesc* fd = PR_OpenTCPSocket(addr.raw.family);
    if (!fd) {
      mLastError = NS_ERROR_OUT_OF_MEMORY;
      continue;
    }
    PRSocketOptionData opt;
    // Must be set before PR_Connect, so that a slow connect returns as in progress instead of
    // holding up the socket thread.
    opt.option = PR_SockOpt_Nonblocking;
    opt.value.non_blocking = PR_TRUE;
    PR_SetSocketOption(fd, &opt);
    opt.option = PR_SockOpt_NoDelay;
    opt.value.no_delay = PR_TRUE;
    PR_SetSocketOption(fd, &opt);
    PRStatus st = PR_Connect(fd, &addr, PR_INTERVAL_NO_WAIT);
    int32_t err = st == PR_SUCCESS ? 0 : PR_GetError();
    if (st == PR_SUCCESS || err == PR_IN_PROGRESS_ERROR) {
      {
        std::lock_guard<std::mutex> g(mLock);
        // The transport was closed while the connect was being started. The descriptor is not in
        // mFD yet, so no other code would close it.
        if (mState != State::kConnecting) {
          PR_Close(fd);
          return;
        }
        mFD = fd;
        mPeer = addr;
      }
      // An immediate connect goes on here; one in progress continues from OnSocketReady.
      if (st == PR_SUCCESS) OnTCPConnected();
      return;
    }
    PR_Close(fd);
    mLastError = ErrorFromPR(err, true);
  }
  Fail(mLastError);
}

void nsSocketTransport::OnSocketReady(int16_t aOutFlags) {
  State state;
  {
    std::lock_guard<std::mutex> g(mLock);
    // Only a copy is taken under the lock, because the handlers below lock mLock themselves.
    state = mState;
  }
  switch (state) {
    case State::kConnecting: {
      if (PR_ConnectContinue(mFD, aOutFlags) == PR_SUCCESS) {
        OnTCPConnected();
        return;
      }
      int32_t err = PR_GetError();
      // The attempt is still under way; the next poll brings it back here.
      if (err == PR_IN_PROGRESS_ERROR || err == PR_WOULD_BLOCK_ERROR) return;
      mLastError = ErrorFromPR(err, true);
      SOCKET_LOG(("(%p) connect failed: 0x%08x", this, unsigned(mLastError)));
      PRFileDesc* fd;
      {
        std::lock_guard<std::mutex> g(mLock);
        // Taken out of mFD under the lock before closing, so that CloseFDIfUnused cannot close the
        // same descriptor a second time.
        fd = mFD;
        mFD = nullptr;
      }
      PR_Close(fd);
      TryNextAddress();
      return;
    }
    case State::kHandshaking:
      DriveHandshake();
      return;
    case State::kConnected: {
      // An error or hang-up is reported to both directions: the waiter finds out what happened
      // from its next read or write. A lone PR_POLL_HUP thus fires both slots, and FireCallback
      // does nothing for an empty one.
      const int16_t errFlags = PR_POLL_ERR | PR_POLL_HUP | PR_POLL_NVAL | PR_POLL_EXCEPT;
      if (aOutFlags & (PR_POLL_READ | errFlags)) FireCallback(Dir::kIn);
      if (aOutFlags & (PR_POLL_WRITE | errFlags)) FireCallback(Dir::kOut);
      return;
    }
    case State::kIdle:
    case State::kResolving:
    case State::kClosed:
      return;
  }
}

void nsSocketTransport::OnTCPConnected() {
  SOCKET_LOG(("(%p) connected to %s:%d", this, EscapeForLog(mHost).c_str(), mPort));
  SendStatus(STATUS_CONNECTED_TO, 0);
  bool handshake = false;
  nsCOMPtr<nsIInterfaceRequestor> callbacks;
  {
    std::lock_guard<std::mutex> g(mLock);
    callbacks = mSecCallbacks;
  }
  // Layers are added to the same descriptor in the order of mTypes. An empty list means plain TCP,
  // which goes straight to OnReady.
  for (const nsCString& type : mTypes) {
    nsCString contract(NS_NETWORK_SOCKET_CONTRACTID_PREFIX);
    contract += type;
    nsresult rv;
    nsCOMPtr<nsISocketProvider> provider = do_GetService(contract.c_str(), &rv);
    nsCOMPtr<nsISupports> info;
    if (NS_SUCCEEDED(rv))
      rv = provider->AddToSocket(mPeer.raw.family, mHost.c_str(), mPort, nullptr, 0, 0, mFD, getter_AddRefs(info));
    if (NS_FAILED(rv)) {
      SOCKET_LOG(("(%p) no socket layer '%s': 0x%08x", this, type.c_str(), unsigned(rv)));
      // A security error keeps its own code; a missing provider or any other failure is reported
      // as NS_ERROR_SEC_NOT_INITIALIZED.
      Fail(NS_FAILED(rv) && NS_IsSecurityError(rv) ? rv : NS_ERROR_SEC_NOT_INITIALIZED);
      return;
    }
    if (type == "ssl") handshake = true;
    nsCOMPtr<nsISSLSocketControl> ctl = do_QueryInterface(info);
    // Done before the handshake starts, so the control has the callbacks in place while it runs.
    if (ctl && callbacks) ctl->SetNotificationCallbacks(callbacks);
    std::lock_guard<std::mutex> g(mLock);
    mSecInfo = info;
  }
  if (handshake) {
    {
      std::lock_guard<std::mutex> g(mLock);
      // Another thread may have closed the transport while the layers were added, and kClosed must
      // not be left again.
      if (mState != State::kConnecting) return;
      SetState(State::kHandshaking);
    }
    DriveHandshake();
    return;
  }
  OnReady();
}

// Runs once when TCP connects and again each time the socket becomes ready during the handshake.
// Each call goes as far as the received bytes allow; would-block means waiting for the next poll.
void nsSocketTransport::DriveHandshake() {
  if (SSL_ForceHandshake(mFD) == SECSuccess) {
    OnReady();
    return;
  }
  int32_t err = PR_GetError();
  if (err == PR_WOULD_BLOCK_ERROR) return;
  SOCKET_LOG(("(%p) handshake failed: %d", this, err));
  // Whatever ended it (an alert, a hang-up, bytes that are not TLS), the
  // connection failed as a TLS handshake; the security info says how.
  nsCOMPtr<nsITransportSecurityInfo> info;
  {
    std::lock_guard<std::mutex> g(mLock);
    info = do_QueryInterface(mSecInfo);
  }
  // Stands as the reason when there is no security info to map the error.
  nsresult rv = NS_ERROR_SEC_HANDSHAKE_FAILED;
  if (info) info->MapPRError(err, &rv);
  Fail(rv);
}

void nsSocketTransport::OnReady() {
  std::lock_guard<std::mutex> g(mLock);
  if (mState != State::kConnecting && mState != State::kHandshaking) return;
  SetState(State::kConnected);
  PRIntervalTime now = PR_IntervalNow();
  // Waits registered before the connection was up would otherwise have connecting time charged
  // against their read/write limit.
  mWait[0].since = mWait[1].since = now;
  // Releases blocking streams held in WaitForConnected.
  mStateChanged.notify_all();
}

int16_t nsSocketTransport::PollFlags() {
  std::lock_guard<std::mutex> g(mLock);
  switch (mState) {
    case State::kConnecting:
      // A non-blocking connect reports completion as writability; some platforms report its
      // failure as an exception instead.
      return PR_POLL_WRITE | PR_POLL_EXCEPT;
    case State::kHandshaking:
      return PR_POLL_READ | PR_POLL_EXCEPT;
    case State::kConnected: {
      // With no callback waiting the flags stay 0, so unread data on an idle connection does not
      // keep waking the poll.
      int16_t flags = 0;
      // A closure-only wait does not ask for readiness, since arriving data is no answer to it.
      if (mWait[0].callback && !(mWait[0].flags & nsIAsyncInputStream::WAIT_CLOSURE_ONLY)) flags |= PR_POLL_READ;
      if (mWait[1].callback && !(mWait[1].flags & nsIAsyncOutputStream::WAIT_CLOSURE_ONLY)) flags |= PR_POLL_WRITE;
      if (flags) flags |= PR_POLL_EXCEPT;
      return flags;
    }
    case State::kIdle:
    case State::kResolving:
    case State::kClosed:
      return 0;
  }
  return 0;
}

// Gives the smallest remaining time of the limits that apply. With a 30 s limit and 29400 ms spent
// it returns 600; at 30000 ms the transport fails and the result is 0.
uint32_t nsSocketTransport::CheckTimeouts(PRIntervalTime aNow) {
  uint32_t left = PR_UINT32_MAX;
  bool expired = false;
  {
    std::lock_guard<std::mutex> g(mLock);
    auto check = [&](PRIntervalTime aSince, uint32_t aSeconds) {
      if (aSeconds == PR_UINT32_MAX) return;
      // Widened first, because a 32-bit product would overflow above 4294967 seconds.
      uint64_t limitMs = uint64_t(aSeconds) * 1000;
      // The unsigned subtraction stays right when the interval counter wraps between the two
      // times.
      uint64_t spent = PR_IntervalToMilliseconds(PRIntervalTime(aNow - aSince));
      if (spent >= limitMs) expired = true;
      else left = uint32_t(std::min<uint64_t>(left, limitMs - spent));
    };
    switch (mState) {
      case State::kResolving:
      case State::kConnecting:
      case State::kHandshaking:
        check(mConnectStart, mTimeouts[TIMEOUT_CONNECT]);
        break;
      case State::kConnected:
        // Only directions with a pending callback are timed here, so an idle connection does not
        // expire. Blocking calls keep their own time in TransferOnce.
        for (int d = 0; d < 2; ++d)
          if (mWait[d].callback) check(mWait[d].since, mTimeouts[TIMEOUT_READ_WRITE]);
        break;
      case State::kIdle:
      case State::kClosed:
        break;
    }
  }
  if (expired) {
    SOCKET_LOG(("(%p) timed out", this));
    // Has to wait until the block above has released mLock, which Fail takes.
    Fail(NS_ERROR_NET_TIMEOUT);
    return 0;
  }
  return left;
}

// The one way to close after connecting has begun. The order matters: reason and state are set
// first, so that woken waiters and fired callbacks already see the failure.
void nsSocketTransport::Fail(nsresult aReason) {
  nsCOMPtr<nsICancelable> dns;
  {
    std::lock_guard<std::mutex> g(mLock);
    // The first reason wins; later failures and closes change nothing.
    if (NS_FAILED(mCondition)) return;
    mCondition = aReason;
    SetState(State::kClosed);
    dns.swap(mDNSRequest);
    mStateChanged.notify_all();
  }
  SOCKET_LOG(("(%p) closing: 0x%08x", this, unsigned(aReason)));
  // Cancelled outside the lock, because OnLookupComplete takes mLock as well.
  if (dns) dns->Cancel(NS_BINDING_ABORTED);
  FireCallback(Dir::kIn);
  FireCallback(Dir::kOut);
  nsRefPtr<nsSocketTransport> self(this);
  nsRefPtr<nsSocketTransportService> sts = GetSTS();
  // Off the socket thread the close is posted, so that a descriptor is not closed while that
  // thread may be polling it. With no service to take the task it happens right here.
  if (sts && sts->OnSocketThread()) CloseFDIfUnused();
  else if (!sts || NS_FAILED(sts->Post([self]() { self->CloseFDIfUnused(); }))) CloseFDIfUnused();
}

void nsSocketTransport::CloseFDIfUnused() {
  PRFileDesc* fd = nullptr;
  {
    std::lock_guard<std::mutex> g(mLock);
    // A stream call still using the descriptor puts off the close; its ReleaseFD arranges it when
    // the count drops to 0.
    if (mState != State::kClosed || mFDUsers > 0) return;
    fd = mFD;
    mFD = nullptr;
    mDetached = true;
  }
  if (fd) PR_Close(fd);
}

void nsSocketTransport::OnServiceShutdown() {
  Fail(NS_ERROR_ABORT);
  CloseFDIfUnused();
  std::lock_guard<std::mutex> g(mLock);
  // Set even when a stream call still holds the descriptor; the last ReleaseFD then closes it.
  mDetached = true;
}

// Each wait fires once. The slot is emptied under the lock before the callback runs, so two
// threads cannot both deliver it, and the callback can register its next wait from inside.
void nsSocketTransport::FireCallback(Dir aDir) {
  Wait w;
  {
    std::lock_guard<std::mutex> g(mLock);
    Wait& slot = mWait[int(aDir)];
    if (!slot.callback) return;
    w.stream.swap(slot.stream);
    w.callback.swap(slot.callback);
    w.target.swap(slot.target);
  }
  nsCOMPtr<nsISupports> stream = w.stream;
  nsCOMPtr<nsISupports> cb = w.callback;
  nsCOMPtr<nsIRunnable> ev;
  if (aDir == Dir::kIn) {
    ev = NS_NewRunnableFunction([stream, cb]() {
      nsCOMPtr<nsIInputStreamCallback> c = do_QueryInterface(cb);
      nsCOMPtr<nsIAsyncInputStream> s = do_QueryInterface(stream);
      if (c) c->OnInputStreamReady(s);
    });
  } else {
    ev = NS_NewRunnableFunction([stream, cb]() {
      nsCOMPtr<nsIOutputStreamCallback> c = do_QueryInterface(cb);
      nsCOMPtr<nsIAsyncOutputStream> s = do_QueryInterface(stream);
      if (c) c->OnOutputStreamReady(s);
    });
  }
  // Without a target, or when it refuses the event, the callback runs on the current thread; a
  // lost one would leave its waiter hanging.
  if (!w.target || NS_FAILED(w.target->Dispatch(ev, nsIEventTarget::DISPATCH_NORMAL))) ev->Run();
}

void nsSocketTransport::SendStatus(nsresult aStatus, uint64_t aProgress) {
  nsCOMPtr<nsITransportEventSink> sink;
  nsCOMPtr<nsIEventTarget> target;
  {
    std::lock_guard<std::mutex> g(mLock);
    sink = mSink;
    target = mSinkTarget;
  }
  if (!sink) return;
  nsRefPtr<nsSocketTransport> self(this);
  nsCOMPtr<nsIRunnable> ev = NS_NewRunnableFunction([self, sink, aStatus, aProgress]() {
    sink->OnTransportStatus(self, aStatus, aProgress, UINT64_MAX);
  });
  if (!target || NS_FAILED(target->Dispatch(ev, nsIEventTarget::DISPATCH_NORMAL))) {
    // If an existing target refuses the event, the report is dropped and not run on some other
    // thread.
    if (!target) ev->Run();
  }
}

// Turns an NSPR or NSS error into an nsresult. The two ranges tested are -8192 to -7193 and -12288
// to -11289; codes in them are mapped by the security info, the rest by the switch.
nsresult nsSocketTransport::ErrorFromPR(int32_t aPRError, bool aConnecting) {
  // NSS's codes count up from SEC_ERROR_BASE (-0x2000) and SSL_ERROR_BASE
  // (-0x3000), a thousand each.
  if ((aPRError >= -0x2000 && aPRError < -0x2000 + 1000) || (aPRError >= -0x3000 && aPRError < -0x3000 + 1000)) {
    nsCOMPtr<nsITransportSecurityInfo> info;
    {
      std::lock_guard<std::mutex> g(mLock);
      info = do_QueryInterface(mSecInfo);
    }
    nsresult rv = NS_ERROR_SEC_HANDSHAKE_FAILED;
    if (info) info->MapPRError(aPRError, &rv);
    return rv;
  }
  switch (aPRError) {
    case PR_CONNECT_REFUSED_ERROR:
    case PR_NETWORK_UNREACHABLE_ERROR:
    case PR_HOST_UNREACHABLE_ERROR:
    case PR_ADDRESS_NOT_AVAILABLE_ERROR:
      return NS_ERROR_CONNECTION_REFUSED;
    case PR_IO_TIMEOUT_ERROR:
    case PR_CONNECT_TIMEOUT_ERROR:
      return NS_ERROR_NET_TIMEOUT;
    case PR_CONNECT_RESET_ERROR:
      // A refusal of the SYN is PR_CONNECT_REFUSED_ERROR; a reset means the
      // connection was there, however briefly.
      return NS_ERROR_NET_RESET;
    case PR_CONNECT_ABORTED_ERROR:
    case PR_END_OF_FILE_ERROR:
    case PR_NOT_CONNECTED_ERROR:
      // The same code reads differently by phase: PR_END_OF_FILE_ERROR during a connect counts as
      // refused, but during a transfer as an interruption.
      return aConnecting ? NS_ERROR_CONNECTION_REFUSED : NS_ERROR_NET_INTERRUPT;
    default:
      return aConnecting ? NS_ERROR_CONNECTION_REFUSED : NS_ERROR_NET_RESET;
  }
}

PRFileDesc* nsSocketTransport::AcquireFD() {
  std::lock_guard<std::mutex> g(mLock);
  // Null means not connected, or no longer so. A non-null result raises mFDUsers, which keeps
  // CloseFDIfUnused away until the matching ReleaseFD.
  if (mState != State::kConnected || !mFD) return nullptr;
  ++mFDUsers;
  return mFD;
}

void nsSocketTransport::ReleaseFD() {
  bool closeNow = false;
  {
    std::lock_guard<std::mutex> g(mLock);
    TW_ASSERT(mFDUsers > 0, "descriptor released more often than acquired");
    // True just for the last user after the transport was closed, when Fail's own attempt to close
    // had to leave the descriptor alone.
    closeNow = --mFDUsers == 0 && mState == State::kClosed && mFD;
  }
  if (!closeNow) return;
  nsRefPtr<nsSocketTransport> self(this);
  nsRefPtr<nsSocketTransportService> sts = GetSTS();
  if (!sts || NS_FAILED(sts->Post([self]() { self->CloseFDIfUnused(); }))) CloseFDIfUnused();
}

nsresult nsSocketTransport::Condition() {
  std::lock_guard<std::mutex> g(mLock);
  return mCondition;
}

// Blocking callers sleep until OnReady or Fail wakes them. There is no limit of its own here; the
// connect time-out acts by way of Fail. It must not block on the socket thread, which does the
// connecting.
nsresult nsSocketTransport::WaitForConnected(bool aBlocking) {
  std::unique_lock<std::mutex> g(mLock);
  EnsureConnecting();
  if (aBlocking)
    mStateChanged.wait(g, [this] { return mState == State::kConnected || NS_FAILED(mCondition); });
  if (NS_FAILED(mCondition)) return mCondition;
  // Reached only by non-blocking callers, while the connection is still being made.
  if (mState != State::kConnected) return NS_BASE_STREAM_WOULD_BLOCK;
  return NS_OK;
}

nsresult nsSocketTransport::StreamAvailable(uint32_t* aAvail) {
  *aAvail = 0;
  nsresult rv = WaitForConnected(false);
  // Not being connected yet is no error here: the answer is simply 0 bytes.
  if (rv == NS_BASE_STREAM_WOULD_BLOCK) return NS_OK;
  if (NS_FAILED(rv)) return rv;
  PRFileDesc* fd = AcquireFD();
  if (!fd) return Condition();
  int32_t n = PR_Available(fd);
  ReleaseFD();
  if (n > 0) *aAvail = uint32_t(n);
  return NS_OK;
}

nsresult nsSocketTransport::TransferOnce(Dir aDir, bool aBlocking, PRIntervalTime& aLastProgress,
                                         const std::function<int32_t(PRFileDesc*)>& aOp, uint32_t* aDone) {
  *aDone = 0;
  const int16_t pollFlags = (aDir == Dir::kIn ? PR_POLL_READ : PR_POLL_WRITE) | PR_POLL_EXCEPT;
  for (;;) {
    // Borrowed anew on each round, so a Close from another thread gets its chance between two
    // slices.
    PRFileDesc* fd = AcquireFD();
    if (!fd) {
      nsresult condition = Condition();
      TW_ASSERT(NS_FAILED(condition), "a connected socket loses its descriptor only by failing");
      return condition;
    }
    int32_t n = aOp(fd);
    // Read before ReleaseFD, whose own NSPR calls could overwrite the thread's last error.
    int32_t err = n < 0 ? PR_GetError() : 0;
    if (n >= 0) {
      ReleaseFD();
      *aDone = uint32_t(n);
      return NS_OK;
    }
    if (err != PR_WOULD_BLOCK_ERROR) {
      ReleaseFD();
      nsresult rv = ErrorFromPR(err, false);
      // A hard error ends the whole transport, so the other direction sees it too.
      Fail(rv);
      return rv;
    }
    if (!aBlocking) {
      ReleaseFD();
      return NS_BASE_STREAM_WOULD_BLOCK;
    }
    PRPollDesc pd{fd, pollFlags, 0};
    bool ready = PR_Poll(&pd, 1, PR_MillisecondsToInterval(kBlockingSliceMs)) > 0;
    ReleaseFD();
    uint32_t limit;
    {
      std::lock_guard<std::mutex> g(mLock);
      // Looked at after each slice, so a blocked call notices a close within about
      // kBlockingSliceMs.
      if (NS_FAILED(mCondition)) return mCondition;
      limit = mTimeouts[TIMEOUT_READ_WRITE];
    }
    // A readable socket is progress even when it carried only TLS records;
    // a writable one is not until bytes go out.
    if (ready && aDir == Dir::kIn) aLastProgress = PR_IntervalNow();
    else if (limit != PR_UINT32_MAX &&
             PR_IntervalToMilliseconds(PRIntervalTime(PR_IntervalNow() - aLastProgress)) >= uint64_t(limit) * 1000) {
      Fail(NS_ERROR_NET_TIMEOUT);
      return NS_ERROR_NET_TIMEOUT;
    }
  }
}

nsresult nsSocketTransport::StreamRead(char* aBuf, uint32_t aCount, uint32_t* aRead, bool aBlocking) {
  *aRead = 0;
  nsresult rv = WaitForConnected(aBlocking);
  if (NS_FAILED(rv)) return rv;
  PRIntervalTime progress = PR_IntervalNow();
  // Keeps the count within int32_t, which PR_Recv takes; a larger request just gets a short read.
  const int32_t want = int32_t(std::min<uint32_t>(aCount, 1u << 30));
  rv = TransferOnce(Dir::kIn, aBlocking, progress,
                    [&](PRFileDesc* aFD) { return PR_Recv(aFD, aBuf, want, 0, PR_INTERVAL_NO_WAIT); }, aRead);
  // Zero bytes with NS_OK is the end of the stream; no status is sent for it.
  if (NS_FAILED(rv) || *aRead == 0) return rv;
  uint64_t total;
  {
    std::lock_guard<std::mutex> g(mLock);
    total = mReceived += *aRead;
  }
  SendStatus(STATUS_RECEIVING_FROM, total);
  return NS_OK;
}

nsresult nsSocketTransport::StreamWrite(const char* aBuf, uint32_t aCount, uint32_t* aWritten, bool aBlocking) {
  *aWritten = 0;
  nsresult rv = WaitForConnected(aBlocking);
  if (NS_FAILED(rv)) return rv;
  PRIntervalTime progress = PR_IntervalNow();
  // A blocking write goes on until all bytes are out, at most 1 MiB per send, so 2.5 MiB takes at
  // least three. A non-blocking write stops after one successful transfer, which may be short.
  while (*aWritten < aCount) {
    const int32_t want = int32_t(std::min<uint32_t>(aCount - *aWritten, 1u << 20));
    uint32_t n = 0;
    rv = TransferOnce(Dir::kOut, aBlocking, progress,
                      [&](PRFileDesc* aFD) { return PR_Send(aFD, aBuf + *aWritten, want, 0, PR_INTERVAL_NO_WAIT); },
                      &n);
    if (NS_SUCCEEDED(rv) && n == 0) {
      // want is above 0 here, so a send that takes nothing would repeat without end; it is treated
      // as a broken connection.
      rv = NS_ERROR_NET_INTERRUPT;
      Fail(rv);
    }
    // Bytes already sent are reported; the failure shows on the next call.
    if (NS_FAILED(rv)) return *aWritten ? NS_OK : rv;
    *aWritten += n;
    uint64_t total;
    {
      std::lock_guard<std::mutex> g(mLock);
      total = mSent += n;
    }
    SendStatus(STATUS_SENDING_TO, total);
    // Restarts the time-out after each piece sent, so the limit measures a stall and not the
    // length of the whole write.
    progress = PR_IntervalNow();
    if (!aBlocking) break;
  }
  return NS_OK;
}

nsresult nsSocketTransport::StreamAsyncWait(Dir aDir, nsISupports* aStream, nsISupports* aCallback, uint32_t aFlags,
                                            nsIEventTarget* aTarget) {
  bool fireNow = false;
  {
    std::lock_guard<std::mutex> g(mLock);
    Wait& w = mWait[int(aDir)];
    // There is one slot per direction: a new wait replaces the earlier one, whose callback is then
    // not called.
    w.callback = aCallback;
    w.stream = aCallback ? aStream : nullptr;
    w.target = aCallback ? aTarget : nullptr;
    w.flags = aFlags;
    w.since = PR_IntervalNow();
    // A null callback has just cleared the slot, which is all a cancel needs.
    if (!aCallback) return NS_OK;
    if (NS_FAILED(mCondition)) fireNow = true;
    else EnsureConnecting();
  }
  if (fireNow) {
    // A failed transport gets no more poll events, so the callback is fired here, after mLock is
    // released.
    FireCallback(aDir);
    return NS_OK;
  }
  nsRefPtr<nsSocketTransportService> sts = GetSTS();
  // The poll may be sleeping with old flags and an old deadline; waking it lets PollFlags and
  // CheckTimeouts take in the new wait.
  if (sts) sts->Wake();
  return NS_OK;
}

void nsSocketTransport::StreamClosed(Dir aDir, nsresult aReason) {
  bool both;
  {
    std::lock_guard<std::mutex> g(mLock);
    (aDir == Dir::kIn ? mInClosed : mOutClosed) = true;
    // The connection outlives the close of one direction, so a caller can finish writing and still
    // read the reply.
    both = mInClosed && mOutClosed;
  }
  // An error reason ends both directions at once. An ordinary close ends the transport only when
  // it is the second one; until then it just fires its own direction's waiter.
  if (NS_FAILED(aReason) && aReason != NS_BASE_STREAM_CLOSED) Fail(aReason);
  else if (both) Fail(NS_BASE_STREAM_CLOSED);
  else FireCallback(aDir);
}
