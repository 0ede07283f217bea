/*
 * Offers free functions over the thread manager that start threads, queue runnables and run queued
 * events. Where a function takes aThread, null means the calling thread, which is given an
 * nsThread on first use if it has none.
 */
#include "nsThreadUtils.h"

#include "nsThreadManager.h"

NS_IMPL_ISUPPORTS(nsRunnableFunction, nsIRunnable)

NS_IMETHODIMP nsRunnableFunction::Run() {
  if (mFunction) mFunction();
  return NS_OK;
}

already_AddRefed<nsIRunnable> NS_NewRunnableFunction(std::function<void()> aFunction) {
  nsCOMPtr<nsIRunnable> runnable = new nsRunnableFunction(std::move(aFunction));
  return runnable.forget();
}

nsresult NS_NewThread(nsIThread** aResult, nsIRunnable* aInitialEvent) {
  return nsThreadManager::Get()->NewThreadWithEvent(0, aInitialEvent, aResult);
}

nsresult NS_GetMainThread(nsIThread** aResult) { return nsThreadManager::Get()->GetMainThread(aResult); }

nsresult NS_GetCurrentThread(nsIThread** aResult) { return nsThreadManager::Get()->GetCurrentThread(aResult); }

PRBool NS_IsMainThread() { return nsThreadManager::Get()->IsMainThread(); }

nsresult NS_DispatchToMainThread(nsIRunnable* aEvent, uint32_t aFlags) {
  nsThread* main = nsThreadManager::Get()->MainThread();
  // Before the manager's Init there is no main thread to queue on, and the event is not run.
  if (!main) return NS_ERROR_NOT_INITIALIZED;
  return main->Dispatch(aEvent, aFlags);
}

nsresult NS_DispatchToCurrentThread(nsIRunnable* aEvent) {
  nsThread* current = nsThreadManager::Get()->CurrentThreadOrWrap();
  if (!current) return NS_ERROR_UNEXPECTED;
  return current->Dispatch(aEvent, nsIEventTarget::DISPATCH_NORMAL);
}

static nsIThread* ThreadOrCurrent(nsIThread* aThread) {
  return aThread ? aThread : static_cast<nsIThread*>(nsThreadManager::Get()->CurrentThreadOrWrap());
}

// Runs events without waiting until none is ready or the time is up. The limit is checked after an
// event has run, so a long event can overrun it and even a limit of 0 lets one through.
nsresult NS_ProcessPendingEvents(nsIThread* aThread, uint32_t aTimeoutMs) {
  nsIThread* thread = ThreadOrCurrent(aThread);
  if (!thread) return NS_ERROR_UNEXPECTED;
  PRIntervalTime start = PR_IntervalNow();
  const bool hasLimit = aTimeoutMs != PR_UINT32_MAX;
  PRIntervalTime limit = hasLimit ? PR_MillisecondsToInterval(aTimeoutMs) : 0;
  for (;;) {
    PRBool ran = PR_FALSE;
    nsresult rv = thread->ProcessNextEvent(PR_FALSE, &ran);
    if (NS_FAILED(rv)) return rv;
    if (!ran) break;
    // Unsigned subtraction survives a wrap of the interval counter: from 0xFFFFFFF0 to 0x10 gives
    // 0x20, or 32 ticks.
    if (hasLimit && PRIntervalTime(PR_IntervalNow() - start) > limit) break;
  }
  return NS_OK;
}

// PR_FALSE can mean that no event ran or that the call failed; callers cannot tell which.
PRBool NS_ProcessNextEvent(nsIThread* aThread, PRBool aMayWait) {
  nsIThread* thread = ThreadOrCurrent(aThread);
  if (!thread) return PR_FALSE;
  PRBool ran = PR_FALSE;
  if (NS_FAILED(thread->ProcessNextEvent(aMayWait, &ran))) return PR_FALSE;
  return ran;
}

PRBool NS_HasPendingEvents(nsIThread* aThread) {
  nsIThread* thread = ThreadOrCurrent(aThread);
  PRBool pending = PR_FALSE;
  if (thread) thread->HasPendingEvents(&pending);
  return pending;
}

// PR_UINT32_MAX turns the time limit off, so events that keep queueing further events keep this
// call running.
nsresult NS_ProcessPendingEventsUntilIdle() { return NS_ProcessPendingEvents(nullptr, PR_UINT32_MAX); }
