/*
 * Resolves host names to addresses, either blocking on the caller's thread or on three resolver
 * threads fed from one locked queue. AsyncResolve queues a Request, ThreadMain pops it,
 * Request::Run calls the static Lookup, and the answer travels as an event to the target, where
 * the listener is called. Resolve calls the same Lookup directly. An atomic state decides whether
 * the lookup or a cancel posts the event. Shutdown stops the threads first and then cancels what
 * was still queued.
 */
#include "nsDNSService.h"

#include <prnetdb.h>
#include <unistd.h>
#include <atomic>
#include "nsIEventTarget.h"
#include "nsIObserverService.h"
#include "nsLog.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

TW_LAZY_LOG_MODULE(DNSLog, "dns")

NS_IMPL_ISUPPORTS(nsDNSRecord, nsIDNSRecord)

NS_IMETHODIMP nsDNSRecord::GetCanonicalName(nsACString& aResult) {
  aResult = mName;
  return NS_OK;
}

// Each success uses up one address, and GetNextAddrAsString moves the same mNext. With two
// addresses the third call gives NS_ERROR_NOT_AVAILABLE until Rewind.
NS_IMETHODIMP nsDNSRecord::GetNextAddr(uint16_t aPort, PRNetAddr* aAddr) {
  if (!aAddr) return NS_ERROR_NULL_POINTER;
  if (mNext >= mAddrs.size()) return NS_ERROR_NOT_AVAILABLE;
  *aAddr = mAddrs[mNext++];
  if (aAddr->raw.family == PR_AF_INET) aAddr->inet.port = PR_htons(aPort);
  else aAddr->ipv6.port = PR_htons(aPort);
  return NS_OK;
}

NS_IMETHODIMP nsDNSRecord::GetNextAddrAsString(nsACString& aResult) {
  PRNetAddr addr;
  nsresult rv = GetNextAddr(0, &addr);
  if (NS_FAILED(rv)) return rv;
  char buf[64];
  if (PR_NetAddrToString(&addr, buf, sizeof buf) != PR_SUCCESS) return NS_ERROR_FAILURE;
  aResult = buf;
  return NS_OK;
}

NS_IMETHODIMP nsDNSRecord::HasMore(PRBool* aResult) {
  *aResult = mNext < mAddrs.size();
  return NS_OK;
}

NS_IMETHODIMP nsDNSRecord::Rewind() {
  mNext = 0;
  return NS_OK;
}

// One asynchronous lookup; also the handle the caller may cancel. The
// listener hears exactly once; a Cancel that comes before that call (even
// after the lookup finished) makes it the cancel reason.
class nsDNSService::Request final : public nsICancelable {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Cancel(nsresult aReason) override {
    // Complete's event recognises a cancel by NS_FAILED, so a success code cannot serve as the
    // reason and is replaced.
    nsresult reason = NS_FAILED(aReason) ? aReason : NS_BINDING_ABORTED;
    nsresult expected = NS_OK;
    // The first reason wins. It is stored before the state is tried, so an event that Run has
    // already posted but that has not yet run still reports the cancel.
    mCancelReason.compare_exchange_strong(expected, reason);
    int pending = kPending;
    if (mState.compare_exchange_strong(pending, kCancelled)) Complete(nullptr, reason);
    return NS_OK;
  }
  Request(const nsACString& aHost, uint32_t aFlags, nsIDNSListener* aListener, nsIEventTarget* aTarget)
      : mHost(aHost), mFlags(aFlags), mListener(aListener), mTarget(aTarget) {}
  // Runs on the resolver thread.
  void Run() {
    // Cancelled while queued: Cancel has posted the answer, so the lookup is skipped.
    if (mState != kPending) return;
    nsRefPtr<nsDNSRecord> rec;
    nsresult rv = nsDNSService::Lookup(mHost, mFlags, getter_AddRefs(rec));
    int pending = kPending;
    // Fails when a Cancel came during the lookup; the record is then dropped, because a second
    // event must not be posted.
    if (mState.compare_exchange_strong(pending, kLookedUp)) Complete(rec, rv);
  }
  nsCString mHost;
  uint32_t mFlags;

 private:
  enum : int { kPending, kLookedUp, kCancelled };
  ~Request() = default;
  void Complete(nsDNSRecord* aRecord, nsresult aStatus) {
    // The event holds these references, so the request and record live until it has run, even if
    // the caller and the queue have let go.
    nsRefPtr<Request> self(this);
    nsRefPtr<nsDNSRecord> rec(aRecord);
    nsCOMPtr<nsIRunnable> ev = NS_NewRunnableFunction([self, rec, aStatus]() {
      nsCOMPtr<nsIDNSListener> listener;
      listener.swap(self->mListener);  // only ever touched on the target thread
      if (!listener) return;
      nsresult cancelled = self->mCancelReason;
      if (NS_FAILED(cancelled)) listener->OnLookupComplete(self, nullptr, cancelled);
      else listener->OnLookupComplete(self, rec, aStatus);
    });
    if (mTarget) mTarget->Dispatch(ev, nsIEventTarget::DISPATCH_NORMAL);
    else ev->Run();
  }
  nsCOMPtr<nsIDNSListener> mListener;
  nsCOMPtr<nsIEventTarget> mTarget;
  std::atomic<int> mState{kPending};
  // NS_OK means that nobody has cancelled.
  std::atomic<nsresult> mCancelReason{NS_OK};
};
NS_IMPL_ISUPPORTS(nsDNSService::Request, nsICancelable)

NS_IMPL_ISUPPORTS(nsDNSService, nsIDNSService, nsIObserver)

static std::mutex sDNSLock;
static nsDNSService* sDNSService = nullptr;  // Protected by sDNSLock; holds a reference.

nsDNSService* nsDNSService::GetSingleton() {
  std::lock_guard<std::mutex> g(sDNSLock);
  if (!sDNSService) {
    nsDNSService* svc = new nsDNSService();
    svc->AddRef();
    if (NS_FAILED(svc->Init())) {
      svc->Release();
      return nullptr;
    }
    sDNSService = svc;
  }
  // This reference is the caller's; the one taken at creation belongs to sDNSService and is
  // released in Observe.
  sDNSService->AddRef();
  return sDNSService;
}

nsresult nsDNSService::Init() {
  static const int kResolverThreads = 3;
  for (int i = 0; i < kResolverThreads; ++i) mThreads.emplace_back([this]() { ThreadMain(); });
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) obs->AddObserver(this, NS_XPCOM_SHUTDOWN_THREADS_OBSERVER_ID, PR_FALSE);
  return NS_OK;
}

nsDNSService::~nsDNSService() { Shutdown(); }

// The flag is set under mLock so that a thread cannot test it, miss the wake-up and sleep on. The
// joins wait for lookups in progress, and they must end before the members go, since the threads
// use this object. A later call, as from the destructor after Observe, finds the queue and thread
// list empty.
void nsDNSService::Shutdown() {
  std::deque<nsRefPtr<Request>> left;
  {
    std::lock_guard<std::mutex> g(mLock);
    mShutdown = true;
    left.swap(mQueue);
  }
  mWake.notify_all();
  for (auto& t : mThreads)
    if (t.joinable()) t.join();
  mThreads.clear();
  for (auto& r : left) r->Cancel(NS_ERROR_ABORT);  // heard once their target runs
}

NS_IMETHODIMP nsDNSService::Observe(nsISupports*, const char* aTopic, const PRUnichar*) {
  Shutdown();
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) obs->RemoveObserver(this, aTopic);
  std::lock_guard<std::mutex> g(sDNSLock);
  if (sDNSService == this) {
    sDNSService = nullptr;
    Release();
  }
  return NS_OK;
}

void nsDNSService::ThreadMain() {
  for (;;) {
    nsRefPtr<Request> req;
    {
      std::unique_lock<std::mutex> g(mLock);
      mWake.wait(g, [this] { return mShutdown || !mQueue.empty(); });
      // Tested before the queue, so a thread leaves even when requests remain; Shutdown cancels
      // those.
      if (mShutdown) return;
      req = mQueue.front();
      mQueue.pop_front();
    }
    // Runs with mLock released, so the other threads can take requests while this lookup blocks.
    req->Run();
  }
}

// Letters, digits, '-' and '_' in labels of 1 to 63 bytes, 253 in all.
static bool IsValidHostName(const nsACString& aHost) {
  if (aHost.empty() || aHost.size() > 253) return false;
  size_t label = 0;
  for (size_t i = 0; i < aHost.size(); ++i) {
    char c = aHost[i];
    if (c == '.') {
      if (label == 0 && i + 1 != aHost.size()) return false;
      label = 0;
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok || ++label > 63) return false;
  }
  return aHost[0] != '.';
}

// Uses no member state, so several threads may run it at once. On success the caller owns one
// reference to the record; on failure the result is null.
nsresult nsDNSService::Lookup(const nsACString& aHost, uint32_t aFlags, nsDNSRecord** aResult) {
  *aResult = nullptr;
  nsCString host(aHost);
  // An IPv6 address may come in URL form: "[::1]" becomes "::1", which the literal parse below
  // accepts.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The calls below take a C string, which would end at an embedded NUL and so look up a
  // different, shorter name.
  if (host.empty() || host.find('\0') != std::string::npos) return NS_ERROR_UNKNOWN_HOST;
  std::vector<PRNetAddr> addrs;
  // Zeroed: the parse of an IPv6 literal leaves the scope id alone, and a
  // stray one prints as a "%n" suffix.
  PRNetAddr literal{};
  if (PR_StringToNetAddr(host.c_str(), &literal) == PR_SUCCESS) {
    addrs.push_back(literal);
  } else if (!IsValidHostName(host)) {
    // Never hand the resolver a name no server can have (spaces, control
    // bytes, empty labels): it would only go out on the network to fail.
    return NS_ERROR_UNKNOWN_HOST;
  } else {
    PRIntn flags = PR_AI_ADDRCONFIG;
    if (!(aFlags & nsIDNSService::RESOLVE_CANONICAL_NAME)) flags |= PR_AI_NOCANONNAME;
    PRAddrInfo* info = PR_GetAddrInfoByName(host.c_str(), PR_AF_UNSPEC, flags);
    if (!info) {
      PR_LOG(DNSLog(), PR_LOG_DEBUG, ("lookup of %s failed", EscapeForLog(host).c_str()));
      return NS_ERROR_UNKNOWN_HOST;
    }
    void* it = nullptr;
    PRNetAddr a;
    while ((it = PR_EnumerateAddrInfo(it, info, 0, &a)) != nullptr) addrs.push_back(a);
    if (aFlags & nsIDNSService::RESOLVE_CANONICAL_NAME) {
      const char* cname = PR_GetCanonNameFromAddrInfo(info);
      if (cname) host = cname;
    }
    PR_FreeAddrInfo(info);
  }
  if (addrs.empty()) return NS_ERROR_UNKNOWN_HOST;
  nsDNSRecord* rec = new nsDNSRecord(host, std::move(addrs));
  NS_ADDREF(rec);
  *aResult = rec;
  return NS_OK;
}

NS_IMETHODIMP nsDNSService::AsyncResolve(const nsACString& aHost, uint32_t aFlags, nsIDNSListener* aListener,
                                         nsIEventTarget* aTarget, nsICancelable** aRequest) {
  if (!aListener) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIEventTarget> target(aTarget);
  if (!target) {
    nsCOMPtr<nsIThread> current;
    NS_GetCurrentThread(getter_AddRefs(current));
    target = current;
    if (!target) return NS_ERROR_FAILURE;
  }
  nsRefPtr<Request> req = new Request(aHost, aFlags, aListener, target);
  {
    std::lock_guard<std::mutex> g(mLock);
    // Checked under the same lock as the push, so no request enters the queue after Shutdown has
    // emptied it. The listener is not called in this case.
    if (mShutdown) return NS_ERROR_NOT_AVAILABLE;
    mQueue.push_back(req);
  }
  mWake.notify_one();
  if (aRequest) {
    NS_ADDREF(*aRequest = req.get());
  }
  return NS_OK;
}

NS_IMETHODIMP nsDNSService::Resolve(const nsACString& aHost, uint32_t aFlags, nsIDNSRecord** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsDNSRecord* rec = nullptr;
  nsresult rv = Lookup(aHost, aFlags, &rec);
  *aResult = rec;
  return rv;
}

NS_IMETHODIMP nsDNSService::GetMyHostName(nsACString& aResult) {
  char buf[256];
  if (gethostname(buf, sizeof buf - 1) != 0) return NS_ERROR_FAILURE;
  // gethostname need not terminate a name it had to cut, so the last byte is set here.
  buf[sizeof buf - 1] = '\0';
  aResult = buf;
  return NS_OK;
}
