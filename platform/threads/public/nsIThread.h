// A thread with an event queue and the timers created on it.
//
// Event loop: ProcessNextEvent first fires the earliest due timer of the
// thread, else runs the oldest queued event; with mayWait it sleeps until
// one of them is there. Loops may nest: an event may itself call
// ProcessNextEvent, and the inner loop runs any event, including the
// runnables that carry synchronous proxy calls.
//
// Hook for socket polling (net): a thread that must also wait on file
// descriptors sets an nsIThreadObserver through nsIThreadInternal. The
// observer hears of every dispatch (from any thread) and can wake its
// poll, e.g. by setting a PRPollableEvent; the socket thread's own loop
// then polls with the timeout from nsIThreadInternal::GetNextTimerDelay
// and calls ProcessNextEvent(PR_FALSE) after each wake-up.
#pragma once
#include "nsIEventTarget.h"
#include <prthread.h>

#define NS_ITHREAD_IID {0x51651dd1, 0x1d0c, 0x4b2a, {0x8f, 0x09, 0xb6, 0x1a, 0xa2, 0xdd, 0x99, 0x9f}}
#define NS_ITHREADOBSERVER_IID {0x10d2b6f1, 0xea2e, 0x47e6, {0xa5, 0x25, 0x94, 0xaa, 0xc8, 0x44, 0x24, 0x4e}}
#define NS_ITHREADINTERNAL_IID {0x6ba6fc7c, 0x011c, 0x4c15, {0xbf, 0xd5, 0xed, 0x8c, 0x22, 0x91, 0xb7, 0x6e}}

class nsIThread : public nsIEventTarget {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITHREAD_IID)
  NS_IMETHOD GetPRThread(PRThread** aResult) = 0;
  // Stops accepting events, lets the thread run what is queued and finish
  // its initial runnable, then joins it. The caller's own events keep
  // running meanwhile. Must not be called on the thread itself nor on the
  // main thread (NS_ERROR_UNEXPECTED); a second call does nothing.
  NS_IMETHOD Shutdown() = 0;
  // Events or due timers waiting. Only meaningful on the thread itself.
  NS_IMETHOD HasPendingEvents(PRBool* aResult) = 0;
  // Only on the thread itself (NS_ERROR_UNEXPECTED otherwise).
  // *aResult tells whether an event or timer was run.
  NS_IMETHOD ProcessNextEvent(PRBool aMayWait, PRBool* aResult) = 0;
};

class nsIThreadObserver : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITHREADOBSERVER_IID)
  // Called on the dispatching thread right after an event or a timer was
  // queued for aThread. Must not block nor dispatch.
  NS_IMETHOD OnDispatchedEvent(nsIThread* aThread) = 0;
};

class nsIThreadInternal : public nsIThread {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITHREADINTERNAL_IID)
  NS_IMETHOD SetObserver(nsIThreadObserver* aObserver) = 0;
  // Milliseconds until the next timer of this thread is due (0 = one is due
  // now, PR_UINT32_MAX = none).
  NS_IMETHOD GetNextTimerDelay(uint32_t* aDelayMs) = 0;
};
