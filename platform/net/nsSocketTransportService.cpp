/*
 * Runs one background thread that serves the attached socket transports and a queue of closures.
 * Other threads add work under mLock and set the pollable event, which ends the thread's PR_Poll.
 * The thread then runs the work, drops detached transports and polls the rest together with the
 * event. Work accepted before shutdown still runs, because the loop ends on an empty queue and
 * Post tests the shutdown flag under the lock that guards both. The singleton is created on demand
 * and torn down by the shutdown observer.
 */
#include "nsSocketTransportService.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include "nsIObserverService.h"
#include "nsIProtocolProxyService.h"
#include "nsLog.h"
#include "nsServiceManagerUtils.h"
#include "nsSocketTransport.h"

TW_LAZY_LOG_MODULE(STSLog, "socket")

NS_IMPL_ISUPPORTS(nsSocketTransportService, nsISocketTransportService, nsIEventTarget, nsIObserver)

static std::mutex sSTSLock;
static nsSocketTransportService* sSTS = nullptr;  // Protected by sSTSLock; holds a reference.

nsSocketTransportService* nsSocketTransportService::GetSingleton() {
  std::lock_guard<std::mutex> g(sSTSLock);
  if (!sSTS) {
    nsSocketTransportService* svc = new nsSocketTransportService();
    // This reference becomes the one sSTS holds. If Init fails, dropping it runs the destructor,
    // which cleans up a half-built service.
    svc->AddRef();
    if (NS_FAILED(svc->Init())) {
      svc->Release();
      return nullptr;
    }
    sSTS = svc;
  }
  sSTS->AddRef();
  return sSTS;
}

NS_IMETHODIMP nsSocketTransportService::CloseAllSockets() {
  nsRefPtr<nsSocketTransportService> self(this);
  // Refused once shut down: the thread has then closed them already.
  Post(
      [self]() {
        for (auto& s : self->mSockets) s->OnServiceShutdown();
      },
      true);
  return NS_OK;
}

nsresult nsSocketTransportService::Init() {
  // The event must exist before the thread starts, since Loop puts it first in its poll list.
  mPollEvent = PR_NewPollableEvent();
  if (!mPollEvent) return NS_ERROR_OUT_OF_MEMORY;
  mThread = PR_CreateThread(PR_USER_THREAD, ThreadMain, this, PR_PRIORITY_NORMAL, PR_GLOBAL_THREAD,
                            PR_JOINABLE_THREAD, 0);
  if (!mThread) return NS_ERROR_OUT_OF_MEMORY;
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) obs->AddObserver(this, NS_XPCOM_SHUTDOWN_OBSERVER_ID, PR_FALSE);
  return NS_OK;
}

nsSocketTransportService::~nsSocketTransportService() {
  Shutdown();
  if (mPollEvent) PR_DestroyPollableEvent(mPollEvent);
}

void nsSocketTransportService::Shutdown() {
  {
    std::lock_guard<std::mutex> g(mLock);
    if (mShuttingDown) return;
    mShuttingDown = true;
  }
  // mLock is released by now: Loop needs it to see the flag, so joining with it held would hang.
  Wake();
  if (mThread) {
    PR_JoinThread(mThread);
    mThread = nullptr;
  }
}

NS_IMETHODIMP nsSocketTransportService::Observe(nsISupports*, const char* aTopic, const PRUnichar*) {
  Shutdown();
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) obs->RemoveObserver(this, aTopic);
  std::lock_guard<std::mutex> g(sSTSLock);
  if (sSTS == this) {
    sSTS = nullptr;
    Release();
  }
  return NS_OK;
}

bool nsSocketTransportService::OnSocketThread() const { return PR_GetCurrentThread() == mThread; }

void nsSocketTransportService::Wake() {
  if (mPollEvent) PR_SetPollableEvent(mPollEvent);
}

nsresult nsSocketTransportService::Post(std::function<void()> aWork, bool aSync) {
  // Queueing and then waiting here would block the thread on itself, so the work runs inline.
  if (aSync && OnSocketThread()) {
    aWork();
    return NS_OK;
  }
  struct Done {
    std::mutex lock;  // Protects done.
    std::condition_variable cv;
    bool done = false;
  };
  // Shared by the caller and the closure, because the caller may wake and leave while the socket
  // thread is still inside notify_all.
  std::shared_ptr<Done> done;
  if (aSync) {
    done = std::make_shared<Done>();
    aWork = [work = std::move(aWork), done]() {
      work();
      std::lock_guard<std::mutex> g(done->lock);
      done->done = true;
      done->cv.notify_all();
    };
  }
  {
    std::lock_guard<std::mutex> g(mLock);
    // Refusing before the push keeps a synchronous caller from waiting for work that no thread
    // will run.
    if (mShuttingDown) return NS_ERROR_UNEXPECTED;
    mQueue.push_back(std::move(aWork));
  }
  Wake();
  if (done) {
    std::unique_lock<std::mutex> g(done->lock);
    done->cv.wait(g, [&] { return done->done; });
  }
  return NS_OK;
}

NS_IMETHODIMP nsSocketTransportService::Dispatch(nsIRunnable* aEvent, uint32_t aFlags) {
  if (!aEvent) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIRunnable> ev(aEvent);
  // The closure's reference keeps the event alive until it has run. The result of Run is dropped
  // and does not reach the caller.
  return Post([ev]() { ev->Run(); }, aFlags & DISPATCH_SYNC);
}

NS_IMETHODIMP nsSocketTransportService::IsOnCurrentThread(PRBool* aResult) {
  *aResult = OnSocketThread();
  return NS_OK;
}

void nsSocketTransportService::Attach(nsSocketTransport* aTransport) { mSockets.push_back(aTransport); }

void nsSocketTransportService::ThreadMain(void* aSelf) {
  PR_SetCurrentThreadName("Socket Thread");
  static_cast<nsSocketTransportService*>(aSelf)->Loop();
}

void nsSocketTransportService::Loop() {
  std::vector<PRPollDesc> pds;
  std::vector<nsSocketTransport*> owners;
  for (;;) {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard<std::mutex> g(mLock);
      work.swap(mQueue);
      if (mShuttingDown && work.empty()) break;
    }
    for (auto& w : work) w();
    // Frees the closures and what they captured now, not after the poll, which may block for up to
    // a second.
    work.clear();
    // A transport its users dropped without closing would keep its socket
    // open until shutdown.
    for (auto& s : mSockets)
      if (s->Abandoned() && !s->Detached()) s->OnServiceShutdown();
    mSockets.erase(std::remove_if(mSockets.begin(), mSockets.end(), [](const nsRefPtr<nsSocketTransport>& s) {
                     return s->Detached();
                   }),
                   mSockets.end());

    pds.clear();
    owners.clear();
    pds.push_back(PRPollDesc{mPollEvent, PR_POLL_READ, 0});
    // Upper limit for one poll, lowered by the transports below: answers of 4000 and 250 give a
    // wait of 250.
    uint32_t waitMs = 1000;
    PRIntervalTime now = PR_IntervalNow();
    for (size_t i = 0; i < mSockets.size(); ++i) {
      nsSocketTransport* s = mSockets[i].get();
      waitMs = std::min(waitMs, s->CheckTimeouts(now));
      int16_t flags = s->PollFlags();
      if (flags && s->PollFD()) {
        pds.push_back(PRPollDesc{s->PollFD(), flags, 0});
        // owners[k] belongs to pds[k + 1], as entry 0 is the wake event. The plain pointers stay
        // valid for this pass because mSockets keeps its references until the next cleanup.
        owners.push_back(s);
      }
    }
    {
      // Work queued during this pass makes the poll return at once. Work posted after this check
      // sets the event, which ends the poll.
      std::lock_guard<std::mutex> g(mLock);
      if (!mQueue.empty() || mShuttingDown) waitMs = 0;
    }
    int32_t n = PR_Poll(pds.data(), PRIntn(pds.size()), PR_MillisecondsToInterval(waitMs));
    if (n <= 0) continue;
    // Consumes the wake-up; left set, the event would make the following polls return at once.
    if (pds[0].out_flags & PR_POLL_READ) PR_WaitForPollableEvent(mPollEvent);
    for (size_t i = 1; i < pds.size(); ++i) {
      if (pds[i].out_flags) owners[i - 1]->OnSocketReady(pds[i].out_flags);
    }
  }
  for (auto& s : mSockets) s->OnServiceShutdown();
  mSockets.clear();
  PR_LOG(STSLog(), PR_LOG_DEBUG, ("socket thread done"));
}

NS_IMETHODIMP nsSocketTransportService::CreateTransport(const char** aSocketTypes, uint32_t aTypeCount,
                                                        const nsACString& aHost, int32_t aPort,
                                                        nsIProxyInfo* aProxyInfo, nsISocketTransport** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aHost.empty()) return NS_ERROR_INVALID_ARG;
  if (aPort <= 0 || aPort > 0xFFFF) return NS_ERROR_INVALID_ARG;
  // Only direct connections: this build has no proxy support, and talking
  // to a proxy as if it were the server would be wrong.
  if (aProxyInfo) {
    nsCString type;
    aProxyInfo->GetType(type);
    if (type != "direct") return NS_ERROR_UNKNOWN_PROXY_HOST;
  }
  std::vector<nsCString> types;
  for (uint32_t i = 0; i < aTypeCount; ++i) {
    if (!aSocketTypes || !aSocketTypes[i]) return NS_ERROR_INVALID_ARG;
    types.emplace_back(aSocketTypes[i]);
  }
  nsSocketTransport* t = new nsSocketTransport(types, aHost, aPort);
  NS_ADDREF(*aResult = t);
  return NS_OK;
}
