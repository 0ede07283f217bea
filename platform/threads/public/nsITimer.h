// "@zoduvid.ezu/timer;1": fires on the thread that created it (the main
// thread normally), from that thread's event loop. Timers due at the
// same moment fire in the order they were armed.
#pragma once
#include "nsIObserver.h"

#define NS_ITIMER_IID {0xeaafafd6, 0x4f45, 0x4993, {0x9b, 0x64, 0xb0, 0xa5, 0xe5, 0x02, 0x6a, 0xf7}}
#define NS_ITIMERCALLBACK_IID {0xb8edf4ff, 0xabd7, 0x4651, {0x9d, 0xda, 0x12, 0x77, 0xe6, 0x37, 0x90, 0x59}}
#define NS_TIMER_CONTRACTID "@zoduvid.ezu/timer;1"
#define NS_TIMER_CALLBACK_TOPIC "timer-callback"

class nsITimer;
typedef void (*nsTimerCallbackFunc)(nsITimer* aTimer, void* aClosure);

class nsITimerCallback : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITIMERCALLBACK_IID)
  NS_IMETHOD Notify(nsITimer* aTimer) = 0;
};
#define NS_DECL_NSITIMERCALLBACK NS_IMETHOD Notify(nsITimer* aTimer) override;

class nsITimer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITIMER_IID)
  // SLACK re-arms delay ms after its callback returned; PRECISE keeps the
  // schedule (each firing delay ms after the previous due time).
  enum : uint32_t { TYPE_ONE_SHOT = 0, TYPE_REPEATING_SLACK = 1, TYPE_REPEATING_PRECISE = 2 };

  // Each Init cancels a previous arming. The observer form calls
  // Observe(timer, "timer-callback", nullptr). The timer holds its
  // observer or callback until it is cancelled or a one-shot has fired.
  NS_IMETHOD Init(nsIObserver* aObserver, uint32_t aDelayMs, uint32_t aType) = 0;
  NS_IMETHOD InitWithCallback(nsITimerCallback* aCallback, uint32_t aDelayMs, uint32_t aType) = 0;
  NS_IMETHOD InitWithFuncCallback(nsTimerCallbackFunc aFunc, void* aClosure, uint32_t aDelayMs, uint32_t aType) = 0;
  // After Cancel returns the callback will not start again.
  NS_IMETHOD Cancel() = 0;
  NS_IMETHOD GetDelay(uint32_t* aDelayMs) = 0;
  // Re-arms an armed timer delay ms from now.
  NS_IMETHOD SetDelay(uint32_t aDelayMs) = 0;
  NS_IMETHOD GetType(uint32_t* aType) = 0;
  NS_IMETHOD SetType(uint32_t aType) = 0;
  NS_IMETHOD GetClosure(void** aClosure) = 0;
  NS_IMETHOD GetCallback(nsITimerCallback** aCallback) = 0;
};
