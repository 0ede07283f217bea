// One thread and its event queue and timer queue. Made by the thread
// manager; code elsewhere sees it as nsIThread.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include "nsClock.h"
#include "nsCOMPtr.h"
#include "nsIThread.h"

class nsTimerImpl;

class nsThread final : public nsIThreadInternal {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIEVENTTARGET
  NS_IMETHOD GetPRThread(PRThread** aResult) override;
  NS_IMETHOD Shutdown() override;
  NS_IMETHOD HasPendingEvents(PRBool* aResult) override;
  NS_IMETHOD ProcessNextEvent(PRBool aMayWait, PRBool* aResult) override;
  NS_IMETHOD SetObserver(nsIThreadObserver* aObserver) override;
  NS_IMETHOD GetNextTimerDelay(uint32_t* aDelayMs) override;

  // Frozen and advanced by tests through nsClock.h.
  typedef nsIntervalClock Clock;

  // The nsThread of the calling thread, or null when it has none yet.
  static nsThread* Current();
  // Wraps the calling thread (main thread, or a thread not made by us).
  static already_AddRefed<nsThread> WrapCurrent();
  // Starts a new thread that first runs aInitialEvent (may be null).
  static nsresult Create(uint32_t aStackSize, nsIRunnable* aInitialEvent, nsThread** aResult);

  bool IsCurrent() const { return mPRThread == PR_GetCurrentThread(); }
  bool IsWrapper() const { return !mOwnsThread; }
  bool HasExited();

  // Timer queue. Entries carry the timer's generation at arming; a stale
  // one (the timer was cancelled or re-armed) is dropped when it comes up.
  void AddTimer(nsTimerImpl* aTimer, Clock::time_point aDeadline, uint64_t aGeneration);
  void RemoveTimer(nsTimerImpl* aTimer);
  // For the test clock: the earliest queued deadline (false when none), and
  // firing the first queued timer when it is due (false when none is).
  bool NextTimerDeadline(Clock::time_point* aDeadline);
  bool FireOneDueTimer();
  // Drops queued events and timers (main thread at platform shutdown).
  void DiscardQueues();

 private:
  nsThread();
  ~nsThread();
  static void ThreadFunc(void* aArg);
  // aStopOnShutdown: the thread's outermost loop also wakes for a
  // shutdown request; nested loops wait for events only.
  bool ProcessOne(bool aMayWait, bool aStopOnShutdown);
  void NotifyObserver();

  struct TimerKey {
    Clock::time_point mDeadline;
    uint64_t mSeq;
    bool operator<(const TimerKey& aOther) const {
      return mDeadline != aOther.mDeadline ? mDeadline < aOther.mDeadline : mSeq < aOther.mSeq;
    }
  };
  struct TimerEntry {
    nsRefPtr<nsTimerImpl> mTimer;
    uint64_t mGeneration;
  };

  std::mutex mLock;  // Protects everything below up to mPRThread.
  std::condition_variable mWake;
  std::deque<nsCOMPtr<nsIRunnable>> mEvents;
  std::map<TimerKey, TimerEntry> mTimers;
  uint64_t mTimerSeq = 0;
  nsCOMPtr<nsIThreadObserver> mObserver;
  bool mShutdownRequested = false;
  bool mEventsDoomed = false;  // no more Dispatch accepted
  bool mExited = false;
  nsCOMPtr<nsIThread> mShutdownCaller;  // woken when the thread exits

  PRThread* mPRThread = nullptr;
  bool mOwnsThread = false;
  nsCOMPtr<nsIRunnable> mInitialEvent;  // run first, on the thread only
  int mNesting = 0;                     // only touched on the thread
};
