/*
 * Keeps a process-wide list of the threads it starts and the foreign threads it wraps, and records
 * which thread is the main one. Init does that recording and subscribes to the shutdown topic;
 * when the topic reaches Observe, the listed threads are joined and the main thread's queues are
 * emptied. mLock guards just the list and is not held while a thread is being joined.
 */
#include "nsThreadManager.h"

#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsIObserverService.h"
#include "nsThreadsLog.h"

PRLogModuleInfo* TW_ThreadsLog() {
  static PRLogModuleInfo* sModule = PR_NewLogModule("Threads");
  return sModule;
}

NS_IMPL_ISUPPORTS(nsThreadManager, nsIThreadManager, nsIObserver)

nsThreadManager* nsThreadManager::Get() {
  // Lives for the process: threads may still ask for it while the
  // component manager is being torn down.
  static nsThreadManager* sManager = [] {
    nsThreadManager* manager = new nsThreadManager();
    // This reference is not given back, so paired AddRef and Release calls elsewhere cannot bring
    // the count to zero.
    manager->AddRef();
    return manager;
  }();
  return sManager;
}

nsresult nsThreadManager::Init() {
  if (!mMainThread) {
    nsThread* current = nsThread::Current();
    if (current) {
      mMainThread = current;
    } else {
      mMainThread = nsThread::WrapCurrent();
    }
    mMainPRThread = PR_GetCurrentThread();
  } else if (!IsMainThread()) {
    // A later call keeps the main thread recorded by the first one, so a call from another thread
    // is refused.
    return NS_ERROR_UNEXPECTED;
  }
  // The platform may be started again in one process (tests): listen anew.
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) obs->AddObserver(this, NS_XPCOM_SHUTDOWN_THREADS_OBSERVER_ID, PR_FALSE);
  return NS_OK;
}

nsresult nsThreadManager::NewThreadWithEvent(uint32_t aStackSize, nsIRunnable* aInitialEvent,
                                             nsIThread** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsThread* raw = nullptr;
  nsresult rv = nsThread::Create(aStackSize, aInitialEvent, &raw);
  if (NS_FAILED(rv)) return rv;
  // Adopts the reference from Create without adding another; the list takes its own, and forget()
  // passes this one to the caller.
  nsRefPtr<nsThread> thread = already_AddRefed<nsThread>(raw);
  {
    std::lock_guard<std::mutex> guard(mLock);
    mThreads.push_back(thread);
  }
  TW_LOG_THREADS("(%p) new thread", thread.get());
  *aResult = thread.forget().take();
  return NS_OK;
}

NS_IMETHODIMP nsThreadManager::NewThread(uint32_t aStackSize, nsIThread** aResult) {
  return NewThreadWithEvent(aStackSize, nullptr, aResult);
}

NS_IMETHODIMP nsThreadManager::GetMainThread(nsIThread** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mMainThread.get();
  if (!*aResult) return NS_ERROR_NOT_INITIALIZED;
  (*aResult)->AddRef();
  return NS_OK;
}

// Returns the pointer without adding a reference for the caller, so code that hands it on must
// AddRef, as GetCurrentThread does. A thread wraps only itself, so two threads cannot race to make
// the same wrapper and the lock need cover just the list.
nsThread* nsThreadManager::CurrentThreadOrWrap() {
  nsThread* current = nsThread::Current();
  if (current) return current;
  nsRefPtr<nsThread> wrapped = nsThread::WrapCurrent();
  std::lock_guard<std::mutex> guard(mLock);
  mThreads.push_back(wrapped);
  return wrapped.get();
}

NS_IMETHODIMP nsThreadManager::GetCurrentThread(nsIThread** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = CurrentThreadOrWrap();
  NS_IF_ADDREF(*aResult);
  return *aResult ? NS_OK : NS_ERROR_UNEXPECTED;
}

NS_IMETHODIMP nsThreadManager::GetIsMainThread(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = IsMainThread();
  return NS_OK;
}

// Does nothing when the thread is not listed. The lock is not recursive, so a destructor run under
// it could deadlock if it came back to the manager.
void nsThreadManager::Forget(nsThread* aThread) {
  nsRefPtr<nsThread> keep;  // released after the lock
  std::lock_guard<std::mutex> guard(mLock);
  for (auto it = mThreads.begin(); it != mThreads.end(); ++it) {
    if (it->get() == aThread) {
      keep = std::move(*it);
      mThreads.erase(it);
      break;
    }
  }
}

void nsThreadManager::ShutdownThreads() {
  // Threads may start further threads while they stop: repeat until none
  // of ours is left. Wrappers of foreign threads are only dropped.
  for (;;) {
    nsRefPtr<nsThread> next;
    {
      std::lock_guard<std::mutex> guard(mLock);
      for (auto it = mThreads.begin(); it != mThreads.end();) {
        if ((*it)->IsWrapper()) {
          it = mThreads.erase(it);
        } else {
          next = *it;
          break;
        }
      }
    }
    if (!next) break;
    TW_LOG_THREADS("(%p) joined at shutdown", next.get());
    // mLock is free here because a stopping thread that starts another needs it to add to the
    // list. Forget then takes the entry out, or the loop would pick the same thread again.
    next->Shutdown();
    Forget(next.get());
  }
  // What the main thread still has queued would run against a platform
  // that is gone: drop it.
  if (mMainThread) mMainThread->DiscardQueues();
}

NS_IMETHODIMP nsThreadManager::Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) {
  if (!strcmp(aTopic, NS_XPCOM_SHUTDOWN_THREADS_OBSERVER_ID)) {
    if (!IsMainThread()) return NS_ERROR_UNEXPECTED;
    ShutdownThreads();
    nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
    if (obs) obs->RemoveObserver(this, NS_XPCOM_SHUTDOWN_THREADS_OBSERVER_ID);
  }
  return NS_OK;
}
