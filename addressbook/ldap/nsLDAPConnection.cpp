/*
 * Runs an LDAP connection from host lookup to the delivery of results. Init starts an asynchronous
 * DNS query; OnLookupComplete builds the library handle from the addresses, starts the polling
 * thread and reports to the init listener. From then on the thread repeats PollOnce, which asks
 * the library for results of the requests in the pending table and passes them to their listeners
 * through InvokeMessageCallback. The table is shared with callers and guarded by mPendingLock,
 * which is released before a listener is called. The thread ends once the last outside reference
 * is gone.
 */
#include "nsLDAPConnection.h"

#include <poll.h>
#include <prnetdb.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "nsComponentManagerUtils.h"
#include "nsILDAPURL.h"
#include "nsLDAPInternal.h"
#include "nsLDAPMessage.h"
#include "nsLDAPModule.h"
#include "nsLDAPOperation.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// Each library I/O call, connect and TLS step waits at most this long.
constexpr int kIOTimeoutSeconds = 10;
// The pause of the thread when nothing is pending or nothing arrived; it
// ends early when a request is added or the socket turns readable.
constexpr int kPollPauseMs = 40;
// Limits what one request may take in a pass: with 200 search entries waiting, it gets 64, 64, 64
// and 8 over four passes, while other requests are served in between.
constexpr int kMessagesPerPass = 64;
// Messages alive at most before the thread waits for their listeners.
constexpr uint32_t kMaxLiveMessages = 1024;

// Connection threads not yet joined.
std::atomic<uint32_t> gLiveThreads{0};

// These four statuses reach the caller or listener unchanged; both users of this test replace a
// different failure with NS_ERROR_UNEXPECTED.
bool IsStatusKept(nsresult aStatus) {
  return aStatus == NS_ERROR_OUT_OF_MEMORY || aStatus == NS_ERROR_FAILURE || aStatus == NS_ERROR_OFFLINE ||
         aStatus == NS_ERROR_UNKNOWN_HOST;
}

}  // namespace

nsIClassInfo* nsLDAPConnection::ClassInfo() {
  static nsLDAPClassInfo sInfo(NS_LDAPCONNECTION_CID, NS_LDAPCONNECTION_CONTRACTID, "LDAP Connection",
                               {NS_GET_IID(nsILDAPConnection), NS_GET_IID(nsISupportsWeakReference),
                                NS_GET_IID(nsIDNSListener)});
  return &sInfo;
}

uint32_t NS_LDAPConnectionThreads() { return gLiveThreads.load(); }

// ---- reference counting

NS_IMETHODIMP nsLDAPConnection::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  if (aIID.Equals(NS_GET_IID(nsIClassInfo))) {
    *aInstancePtr = ClassInfo();
    return NS_OK;
  }
  return tw::QueryInterfaceList<nsLDAPConnection, nsILDAPConnection, nsISupportsWeakReference, nsIDNSListener>(
      this, aIID, aInstancePtr);
}

NS_IMETHODIMP_(nsrefcnt) nsLDAPConnection::AddRef() { return mRefCnt.fetch_add(1) + 1; }

// Takes a reference only from a nonzero count. A failed compare_exchange_weak reloads count, so
// when another thread drops the last reference meanwhile, the loop sees 0 and gives up instead of
// reviving the object.
bool nsLDAPConnection::TryAddRef() {
  nsrefcnt count = mRefCnt.load();
  while (count > 0)
    if (mRefCnt.compare_exchange_weak(count, count + 1)) return true;
  return false;
}

NS_IMETHODIMP_(nsrefcnt) nsLDAPConnection::Release() {
  nsrefcnt count = mRefCnt.fetch_sub(1) - 1;
  if (count) return count;
  if (mRunnable) {
    // Once the pointer is gone the thread cannot take a new reference.
    {
      // The thread calls TryAddRef while holding this lock, so taking it here makes the deletion
      // below wait until the thread is finished with the raw pointer.
      std::lock_guard<std::mutex> lock(mRunnable->mLock);
      mRunnable->mConnection = nullptr;
    }
    mRunnable->mWake.notify_all();
  }
  delete this;
  return 0;
}

nsLDAPConnection::~nsLDAPConnection() {
  Close();
  mRunnable = nullptr;
}

void nsLDAPConnection::Close() {
  LDAP_LOG(PR_LOG_DEBUG, ("unbinding\n"));
  if (mConnectionHandle) {
    int rc = ldap_unbind_ext(mConnectionHandle, nullptr, nullptr);
    if (rc != LDAP_SUCCESS)
      LDAP_LOG(PR_LOG_WARNING, ("nsLDAPConnection::Close(): %s\n", ldap_err2string(rc)));
    mConnectionHandle = nullptr;
    mTLSState = nullptr;
  }
  LDAP_LOG(PR_LOG_DEBUG, ("unbound\n"));
  {
    std::lock_guard<std::mutex> lock(mPendingLock);
    mPendingOperations.clear();
  }
  if (mDNSRequest) {
    mDNSRequest->Cancel(NS_ERROR_ABORT);
    mDNSRequest = nullptr;
  }
  mInitListener = nullptr;
}

// ---- nsILDAPConnection

NS_IMETHODIMP nsLDAPConnection::GetErrorString(PRUnichar** aErrorString) {
  if (!aErrorString) return NS_ERROR_NULL_POINTER;
  *aErrorString = nullptr;
  int code = LDAPHandleError(mConnectionHandle);
  // The library's texts are indexed by its own (negative) client codes.
  int libraryCode = code >= 81 && code <= 97 ? 80 - code : code;
  // LDAPHandleError has turned a library code such as -1 into 81, and 80 - 81 = -1 restores it.
  // Server result codes below 81 go through as they are.
  const char* text = ldap_err2string(libraryCode);
  if (!text) return NS_ERROR_OUT_OF_MEMORY;
  *aErrorString = NS_strdup(NS_ConvertUTF8toUTF16(text).get());
  return *aErrorString ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsLDAPConnection::GetBindName(nsACString& aBindName) {
  aBindName = mBindName;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPConnection::GetClosure(nsISupports** aClosure) {
  if (!aClosure) return NS_ERROR_INVALID_ARG;
  NS_IF_ADDREF(*aClosure = mClosure);
  return NS_OK;
}

NS_IMETHODIMP nsLDAPConnection::SetClosure(nsISupports* aClosure) {
  mClosure = aClosure;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPConnection::GetLdErrno(nsACString& aMatched, nsACString& aErrString, int32_t* aCode) {
  if (!aCode) return NS_ERROR_NULL_POINTER;
  *aCode = LDAPHandleError(mConnectionHandle, &aMatched, &aErrString);
  return NS_OK;
}

NS_IMETHODIMP nsLDAPConnection::Init(nsILDAPURL* aUrl, const nsACString& aBindName,
                                     nsILDAPMessageListener* aMessageListener, nsISupports* aClosure,
                                     uint32_t aVersion) {
  if (!aUrl || !aMessageListener) return NS_ERROR_NULL_POINTER;
  mBindName = aBindName;
  mClosure = aClosure;
  mInitListener = aMessageListener;
  if (aVersion != 2 && aVersion != 3) return NS_ERROR_INVALID_ARG;
  mVersion = int32_t(aVersion);

  nsresult rv = aUrl->GetPort(&mPort);
  if (NS_FAILED(rv)) return rv;
  uint32_t options;
  rv = aUrl->GetOptions(&options);
  if (NS_FAILED(rv)) return rv;
  mSSL = options & nsILDAPURL::OPT_SECURE;

  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  if (!current) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIDNSService> dns = do_GetService(NS_DNSSERVICE_CONTRACTID);
  if (!dns) return NS_ERROR_FAILURE;

  rv = aUrl->GetAsciiHost(mDNSHost);
  if (NS_FAILED(rv)) return rv;
  mDNSHost.CompressWhitespace(true, true);
  size_t blank = mDNSHost.find(' ');
  // The URL may name several hosts separated by blanks; only the first is looked up, so "a b"
  // becomes "a".
  if (blank != nsCString::npos) mDNSHost.Truncate(blank);
  if (mDNSHost.IsEmpty()) return NS_ERROR_UNKNOWN_HOST;

  nsCOMPtr<nsIDNSListener> self(this);
  rv = dns->AsyncResolve(mDNSHost, 0, self, current, getter_AddRefs(mDNSRequest));
  if (NS_FAILED(rv)) {
    mDNSHost.Truncate();
    return IsStatusKept(rv) ? rv : NS_ERROR_UNEXPECTED;
  }
  return NS_OK;
}

// Ends what Init began. It always returns NS_OK, since the outcome, good or bad, goes to the init
// listener as rv.
NS_IMETHODIMP nsLDAPConnection::OnLookupComplete(nsICancelable* aRequest, nsIDNSRecord* aRecord, nsresult aStatus) {
  nsresult rv = NS_OK;
  if (aRecord) {
    mResolvedIP.Truncate();
    PRNetAddr addr;
    while (NS_SUCCEEDED(aRecord->GetNextAddr(0, &addr))) {
      bool mapped = addr.raw.family == PR_AF_INET6 && PR_IsNetAddrType(&addr, PR_IpAddrV4Mapped);
      // Only IPv4 addresses are kept, including those mapped into IPv6; a successful lookup that
      // yields none ends as NS_ERROR_UNKNOWN_HOST below.
      if (addr.raw.family != PR_AF_INET && !mapped) continue;
      char buf[64];
      if (PR_NetAddrToString(&addr, buf, sizeof buf) != PR_SUCCESS) continue;
      const char* text = buf;
      if (buf[0] == ':' && strlen(buf) > 7) text += 7;  // "::ffff:"
      if (!mResolvedIP.IsEmpty()) mResolvedIP.push_back(' ');
      mResolvedIP.append(text);
    }
  }

  if (NS_FAILED(aStatus)) {
    rv = IsStatusKept(aStatus) ? aStatus : NS_ERROR_UNEXPECTED;
  } else if (mResolvedIP.IsEmpty()) {
    rv = NS_ERROR_UNKNOWN_HOST;
  } else {
    // One URL per address; "ldaps" without a port of its own means 636.
    int32_t port = mPort != -1 ? mPort : (mSSL ? 636 : 389);
    nsCString uris;
    size_t start = 0;
    while (start < mResolvedIP.size()) {
      size_t end = mResolvedIP.find(' ', start);
      if (end == nsCString::npos) end = mResolvedIP.size();
      if (!uris.IsEmpty()) uris.push_back(' ');
      // The scheme stays the plain one even with mSSL, because nsLDAPInstallSSL arranges for TLS
      // at connect time. Two addresses without TLS or a port of their own give two entries
      // separated by a blank, both ending in ":389", a list the library tries in turn.
      uris.append("ldap://");
      uris.append(mResolvedIP.substr(start, end - start));
      uris.push_back(':');
      uris.AppendInt(port);
      start = end + 1;
    }
    LDAP* handle = nullptr;
    // ldap_initialize makes the handle without connecting, so an unreachable server shows up with
    // a later request and not in the init result.
    if (ldap_initialize(&handle, uris.c_str()) != LDAP_SUCCESS || !handle) {
      rv = NS_ERROR_LDAP_CONNECT_ERROR;
    } else {
      int version = mVersion;
      struct timeval timeout = {kIOTimeoutSeconds, 0};
      unsigned int userTimeout = kIOTimeoutSeconds * 1000;
      // References come back as messages; the library never follows them.
      if (ldap_set_option(handle, LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS ||
          ldap_set_option(handle, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) != LDAP_OPT_SUCCESS ||
          ldap_set_option(handle, LDAP_OPT_NETWORK_TIMEOUT, &timeout) != LDAP_OPT_SUCCESS ||
          ldap_set_option(handle, LDAP_OPT_TCP_USER_TIMEOUT, &userTimeout) != LDAP_OPT_SUCCESS) {
        rv = NS_ERROR_FAILURE;
      } else {
        rv = nsLDAPInstallSSL(handle, mSSL ? mDNSHost.c_str() : nullptr, &mTLSState);
      }
      if (NS_FAILED(rv)) {
        ldap_unbind_ext(handle, nullptr, nullptr);
        mTLSState = nullptr;
      }
      else mConnectionHandle = handle;
    }
  }

  if (NS_SUCCEEDED(rv)) {
    mRunnable = new nsLDAPConnectionRunnable(this);
    nsCOMPtr<nsIThread> thread;
    if (NS_FAILED(NS_NewThread(getter_AddRefs(thread), mRunnable))) {
      rv = NS_ERROR_NOT_AVAILABLE;
    } else {
      gLiveThreads++;
      mThread = thread;
      mRunnable->SetThread(thread);
    }
  }

  // These members are cleared before the callback, so anything the listener starts on this
  // connection from inside it is not wiped afterwards.
  mDNSRequest = nullptr;
  mDNSHost.Truncate();
  nsCOMPtr<nsILDAPMessageListener> listener = std::move(mInitListener);
  if (listener) listener->OnLDAPInit(this, rv);
  return NS_OK;
}

nsresult nsLDAPConnection::TLSError(nsACString* aMessage) { return nsLDAPSSLLastError(mTLSState, aMessage); }

// ---- the pending table

nsresult nsLDAPConnection::AddPendingOperation(nsILDAPOperation* aOperation) {
  if (!aOperation) return NS_ERROR_INVALID_ARG;
  int32_t id = 0;
  aOperation->GetMessageId(&id);
  size_t count;
  bool replaced;
  {
    std::lock_guard<std::mutex> lock(mPendingLock);
    // The index operator creates an empty slot for a new id. An id already present has its
    // operation replaced, and the call then returns NS_ERROR_UNEXPECTED although the new operation
    // is in the table.
    auto& slot = mPendingOperations[id];
    replaced = slot != nullptr;
    slot = aOperation;
    count = mPendingOperations.size();
  }
  if (mRunnable) mRunnable->Kick();
  LDAP_LOG(PR_LOG_DEBUG, ("pending operation added; total pending operations now = %d\n", int(count)));
  return replaced ? NS_ERROR_UNEXPECTED : NS_OK;
}

nsresult nsLDAPConnection::RemovePendingOperation(nsILDAPOperation* aOperation) {
  if (!aOperation) return NS_ERROR_NULL_POINTER;
  int32_t id = 0;
  nsresult rv = aOperation->GetMessageId(&id);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILDAPOperation> removed;  // released outside the lock
  size_t count;
  {
    std::lock_guard<std::mutex> lock(mPendingLock);
    auto it = mPendingOperations.find(id);
    // The entry goes only if it is still this operation; another one registered under the same id
    // stays. Finding nothing is not an error.
    if (it != mPendingOperations.end() && it->second == aOperation) {
      removed = std::move(it->second);
      mPendingOperations.erase(it);
    }
    count = mPendingOperations.size();
  }
  if (removed)
    LDAP_LOG(PR_LOG_DEBUG, ("nsLDAPConnection::RemovePendingOperation(): operation removed; total pending "
                            "operations now = %d\n",
                            int(count)));
  else
    LDAP_LOG(PR_LOG_DEBUG, ("nsLDAPConnection::RemovePendingOperation(): could not remove operation; perhaps it "
                            "already completed."));
  return NS_OK;
}

nsresult nsLDAPConnection::InvokeMessageCallback(LDAPMessage* aMsgHandle, nsLDAPMessage* aMsg,
                                                 bool aRemoveOpFromConnQ) {
  int32_t id = aMsgHandle ? ldap_msgid(aMsgHandle) : aMsg->SyntheticId();
  if (id == -1) return NS_ERROR_FAILURE;
  nsCOMPtr<nsILDAPOperation> operation;
  {
    std::lock_guard<std::mutex> lock(mPendingLock);
    auto it = mPendingOperations.find(id);
    // The reference taken here keeps the operation alive after the lock is released. The lock must
    // be free during the callback, because a listener that adds or removes a request takes the
    // same non-recursive mutex and would deadlock.
    if (it != mPendingOperations.end()) operation = it->second;
  }
  // A request can be removed between the poll and this lookup; its late result is then dropped and
  // counts as handled.
  if (!operation) {
    LDAP_LOG(PR_LOG_WARNING, ("Warning: InvokeMessageCallback(): couldn't find nsILDAPOperation corresponding to "
                              "this message id\n"));
    return NS_OK;
  }
  aMsg->SetOperation(operation);
  nsCOMPtr<nsILDAPMessageListener> listener;
  if (NS_FAILED(operation->GetMessageListener(getter_AddRefs(listener)))) return NS_ERROR_UNEXPECTED;
  if (listener) listener->OnLDAPMessage(aMsg);
  // A listener may have sent a new request on the operation meanwhile:
  // then it stays as it is.
  int32_t current = 0;
  operation->GetMessageId(&current);
  if (aRemoveOpFromConnQ && current == id) {
    static_cast<nsLDAPOperation*>(operation.get())->Clear();
    size_t count;
    {
      std::lock_guard<std::mutex> lock(mPendingLock);
      auto it = mPendingOperations.find(id);
      if (it != mPendingOperations.end() && it->second == operation) mPendingOperations.erase(it);
      count = mPendingOperations.size();
    }
    LDAP_LOG(PR_LOG_DEBUG, ("pending operation removed; total pending operations now = %d\n", int(count)));
  }
  return NS_OK;
}

// ---- the thread

void nsLDAPConnectionRunnable::Kick() {
  {
    std::lock_guard<std::mutex> lock(mLock);
    // The flag remembers a wake-up that comes while the thread is working and not yet waiting;
    // without it the new request could sit for a whole pause.
    mKicked = true;
  }
  mWake.notify_all();
}

void nsLDAPConnectionRunnable::SetThread(nsIThread* aThread) {
  std::lock_guard<std::mutex> lock(mLock);
  mThread = aThread;
}

NS_IMPL_ISUPPORTS(nsLDAPConnectionRunnable, nsIRunnable)

NS_IMETHODIMP nsLDAPConnectionRunnable::Run() {
  for (;;) {
    nsLDAPConnection* connection;
    {
      std::lock_guard<std::mutex> lock(mLock);
      connection = mConnection;
      if (connection && !connection->TryAddRef()) connection = nullptr;
    }
    if (!connection) break;
    bool busy = connection->PollOnce();
    // This can be the last reference, so the connection is not touched after it. In that case
    // Release has already cleared mConnection, and the next round leaves the loop without a pause.
    connection->Release();
    if (!busy) {
      std::unique_lock<std::mutex> lock(mLock);
      if (mConnection && !mKicked) mWake.wait_for(lock, std::chrono::milliseconds(kPollPauseMs));
      mKicked = false;
    }
  }
  // Nothing waits for this thread; the main thread joins it.
  nsCOMPtr<nsIThread> thread;
  {
    std::lock_guard<std::mutex> lock(mLock);
    thread = std::move(mThread);
  }
  if (thread) {
    // A thread cannot join itself, so Shutdown is sent to the main thread; the lambda's copy of
    // the pointer keeps the thread object until then. The live count drops here only after the
    // join.
    nsCOMPtr<nsIRunnable> join = NS_NewRunnableFunction([thread]() {
      thread->Shutdown();
      gLiveThreads--;
    });
    NS_DispatchToMainThread(join);
  } else {
    gLiveThreads--;
  }
  return NS_OK;
}

void nsLDAPConnection::WaitForSocket() {
  int fd = -1;
  // Polling the descriptor lets an arriving answer end the pause early. Before the library has a
  // socket there is nothing to wait on, so a plain sleep keeps the thread from spinning.
  if (mConnectionHandle && ldap_get_option(mConnectionHandle, LDAP_OPT_DESC, &fd) == LDAP_OPT_SUCCESS && fd >= 0) {
    struct pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, kPollPauseMs);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kPollPauseMs));
}

bool nsLDAPConnection::PollOnce() {
  std::vector<std::pair<int32_t, nsCOMPtr<nsILDAPOperation>>> snapshot;
  {
    std::lock_guard<std::mutex> lock(mPendingLock);
    if (mPendingOperations.empty()) return false;
    // The copies hold references, so a listener may add or remove requests during the pass without
    // disturbing the loop below; a request added now waits for the next pass.
    snapshot.assign(mPendingOperations.begin(), mPendingOperations.end());
  }
  // With 1024 messages alive on a working connection the pass reads nothing and returns true, so
  // Run comes back after about a millisecond instead of taking the longer pause.
  if (mLiveMessages.load() >= kMaxLiveMessages && !mDead) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  // CheckOneResult clears this as soon as ldap_result returns something, so only a pass in which
  // nothing came waits for the socket.
  mQuietPass = true;
  for (auto& [id, operation] : snapshot) CheckLDAPOperationResult(id, operation);
  if (mQuietPass) WaitForSocket();
  return true;
}

void nsLDAPConnection::FailPendingOperations(int32_t aCode) {
  // Set first, so that requests a listener makes from the callbacks below already find the
  // connection dead.
  mDead = true;
  std::map<int32_t, nsCOMPtr<nsILDAPOperation>> pending;
  {
    std::lock_guard<std::mutex> lock(mPendingLock);
    // The loop needs its own copy, since InvokeMessageCallback erases entries from the table.
    pending = mPendingOperations;
  }
  for (auto& [id, operation] : pending) {
    // After garbage the library keeps the request and its connection; after
    // a hang-up it has dropped both, and an abandon would reach freed memory.
    if (aCode == 84) ldap_abandon_ext(mConnectionHandle, id, nullptr, nullptr);
    auto* op = static_cast<nsLDAPOperation*>(operation.get());
    nsRefPtr<nsLDAPMessage> message = new nsLDAPMessage();
    message->InitFinal(this, id, op->ResultType(), aCode);
    InvokeMessageCallback(nullptr, message, true);
  }
}

void nsLDAPConnection::CheckLDAPOperationResult(int32_t aMsgId, nsILDAPOperation* aOperation) {
  // A search's entries that have arrived are taken together (a few at a
  // time, so that the other requests get their turn).
  for (int i = 0; i < kMessagesPerPass && mLiveMessages.load() < kMaxLiveMessages; i++)
    if (!CheckOneResult(aMsgId, aOperation)) return;
}

bool nsLDAPConnection::CheckOneResult(int32_t aMsgId, nsILDAPOperation* aOperation) {
  if (mDead) {
    FailPendingOperations(81);
    return false;
  }
  struct timeval zero = {0, 0};
  LDAPMessage* msgHandle = nullptr;
  // A zero timeout makes ldap_result a poll: 0 means nothing has arrived, -1 an error, and another
  // value is the type of the message.
  int rc = ldap_result(mConnectionHandle, aMsgId, LDAP_MSG_ONE, &zero, &msgHandle);
  if (rc == 0) return false;
  mQuietPass = false;
  if (rc == -1) {
    int code = LDAPHandleError(mConnectionHandle);
    if (code == 81) {
      LDAP_LOG(PR_LOG_DEBUG, ("CheckLDAPOperationResult(): ldap_result returned LDAP_SERVER_DOWN"));
    } else if (code == 84) {
      LDAPConsoleWarning("LDAP: WARNING: decoding error; possible corrupt data received");
    } else if (code != 89 && code != 90) {
      LDAP_LOG(PR_LOG_ERROR, ("lderrno = 0x%x", code));
    }
    // A lost or garbled connection ends every request on it.
    if (code == 81 || code == 84) FailPendingOperations(code);
    return false;
  }

  // Entries, references and intermediate responses leave the request open; another type is its
  // last message and takes it out of the table.
  bool remove = rc != LDAP_RES_SEARCH_ENTRY && rc != LDAP_RES_SEARCH_REFERENCE && rc != LDAP_RES_INTERMEDIATE;
  nsRefPtr<nsLDAPMessage> message = new nsLDAPMessage();
  // Init takes over msgHandle even when it rejects the message, so the handle is freed with the
  // object on each path below.
  nsresult rv = message->Init(this, msgHandle);
  if (NS_FAILED(rv)) {
    if (rv == NS_ERROR_LDAP_DECODING_ERROR)
      LDAPConsoleWarning("LDAP: WARNING: decoding error; possible corrupt data received");
    // The message would have ended the request: end it with the error.
    if (remove) {
      auto* op = static_cast<nsLDAPOperation*>(aOperation);
      nsRefPtr<nsLDAPMessage> final = new nsLDAPMessage();
      final->InitFinal(this, aMsgId, op->ResultType(), 84);
      InvokeMessageCallback(nullptr, final, true);
    }
    return false;
  }

  // Only a bind answered with protocolError on version 3 is tried again
  // as version 2; any other request keeps its answer.
  int32_t code = 0;
  message->GetErrorCode(&code);
  // Setting mVersion to 2 also prevents a second retry, since the next refusal fails the test for
  // 3. When the new bind is sent, the first answer is kept from the listener; otherwise it is
  // delivered below as it came.
  if (rc == LDAP_RES_BIND && code == LDAP_PROTOCOL_ERROR && mVersion == 3) {
    int version = 2;
    mVersion = 2;
    ldap_set_option(mConnectionHandle, LDAP_OPT_PROTOCOL_VERSION, &version);
    if (NS_SUCCEEDED(aOperation->SimpleBind(nsCString()))) return false;
  }
  InvokeMessageCallback(msgHandle, message, remove);
  return !remove;
}
