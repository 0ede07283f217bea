// Something that runs runnables, normally a thread's event queue.
// Dispatch may be called from any thread.
#pragma once
#include "nsIRunnable.h"

#define NS_IEVENTTARGET_IID {0x291d72c6, 0x27be, 0x4c5a, {0x86, 0x44, 0x3a, 0x2a, 0x8e, 0x20, 0xf4, 0x88}}

class nsIEventTarget : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IEVENTTARGET_IID)
  // DISPATCH_NORMAL queues the event and returns. DISPATCH_SYNC returns once
  // the event has run; while waiting the calling thread keeps running its
  // own events, so a target that calls back synchronously cannot deadlock.
  // On the target's own thread DISPATCH_SYNC runs the event at once.
  enum : uint32_t { DISPATCH_NORMAL = 0, DISPATCH_SYNC = 1 };
  // Fails with NS_ERROR_UNEXPECTED once the target no longer accepts events
  // (its thread is shutting down); the event is then not run.
  NS_IMETHOD Dispatch(nsIRunnable* aEvent, uint32_t aFlags) = 0;
  NS_IMETHOD IsOnCurrentThread(PRBool* aResult) = 0;
};
#define NS_DECL_NSIEVENTTARGET                                            \
  NS_IMETHOD Dispatch(nsIRunnable* aEvent, uint32_t aFlags) override; \
  NS_IMETHOD IsOnCurrentThread(PRBool* aResult) override;
