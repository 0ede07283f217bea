// Helpers over the thread manager and event targets.
#pragma once
#include <functional>
#include "nsCOMPtr.h"
#include "nsIThreadManager.h"

// A new thread; when aInitialEvent is given it is the first event the
// thread runs (a long-lived protocol loop usually lives there).
nsresult NS_NewThread(nsIThread** aResult, nsIRunnable* aInitialEvent = nullptr);
nsresult NS_GetMainThread(nsIThread** aResult);
nsresult NS_GetCurrentThread(nsIThread** aResult);
PRBool NS_IsMainThread();
nsresult NS_DispatchToMainThread(nsIRunnable* aEvent, uint32_t aFlags = nsIEventTarget::DISPATCH_NORMAL);
nsresult NS_DispatchToCurrentThread(nsIRunnable* aEvent);

// Runs events of aThread (the current thread when null) until none is left
// or aTimeoutMs has passed (PR_UINT32_MAX = no limit). Must be called on
// that thread.
nsresult NS_ProcessPendingEvents(nsIThread* aThread, uint32_t aTimeoutMs = PR_UINT32_MAX);
// One event of aThread (current when null); false when none ran.
PRBool NS_ProcessNextEvent(nsIThread* aThread = nullptr, PRBool aMayWait = PR_TRUE);
PRBool NS_HasPendingEvents(nsIThread* aThread = nullptr);
// Main program helper: runs the current thread's events and timers until
// no event is queued and no timer is due. Timers due later are left.
nsresult NS_ProcessPendingEventsUntilIdle();

// A runnable over any callable.
class nsRunnableFunction final : public nsIRunnable {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIRUNNABLE
  explicit nsRunnableFunction(std::function<void()> aFunction) : mFunction(std::move(aFunction)) {}

 private:
  ~nsRunnableFunction() = default;
  std::function<void()> mFunction;
};
already_AddRefed<nsIRunnable> NS_NewRunnableFunction(std::function<void()> aFunction);

// NS_NewRunnableMethod(obj, &Class::Method): calls the method on obj,
// which is held strongly until the runnable is gone.
template <class T, class R>
already_AddRefed<nsIRunnable> NS_NewRunnableMethod(T* aObject, R (T::*aMethod)()) {
  nsRefPtr<T> keep(aObject);
  return NS_NewRunnableFunction([keep, aMethod]() { (keep.get()->*aMethod)(); });
}
