/*
 * Runs a queue of events and a queue of timers on one thread, which it either creates or wraps.
 * Dispatch and AddTimer put work in from any thread; the thread itself takes it out one item at a
 * time in ProcessOne, due timers ahead of events. A synchronous Dispatch and Shutdown both keep
 * pumping the caller's own queue until an empty event sent back wakes them to check again. mLock
 * guards the queues and shutdown state, and is let go before events, timers or observers are
 * called.
 */
#include "nsThread.h"

#include <memory>
#include <vector>
#include "nsThreadsLog.h"
#include "nsThreadManager.h"
#include "nsThreadUtils.h"
#include "nsTimerImpl.h"

static thread_local nsThread* sCurrentThread = nullptr;

NS_IMPL_ISUPPORTS(nsThread, nsIThreadInternal, nsIThread, nsIEventTarget)

nsThread::nsThread() = default;

nsThread::~nsThread() {
  // A joinable thread that was never shut down is joined by the manager at
  // platform shutdown; reaching here with it running cannot happen because
  // the running thread holds a reference to itself.
}

nsThread* nsThread::Current() { return sCurrentThread; }

already_AddRefed<nsThread> nsThread::WrapCurrent() {
  nsRefPtr<nsThread> thread = new nsThread();
  thread->mPRThread = PR_GetCurrentThread();
  thread->mOwnsThread = false;
  // This pointer holds no reference, so the caller must keep the returned one for as long as
  // Current() is used on this thread.
  sCurrentThread = thread.get();
  return thread.forget();
}

nsresult nsThread::Create(uint32_t aStackSize, nsIRunnable* aInitialEvent, nsThread** aResult) {
  *aResult = nullptr;
  nsRefPtr<nsThread> thread = new nsThread();
  thread->mOwnsThread = true;
  thread->mInitialEvent = aInitialEvent;
  // The running thread owns one reference, dropped when it exits.
  thread->AddRef();
  PRThread* prThread = PR_CreateThread(PR_USER_THREAD, ThreadFunc, thread.get(), PR_PRIORITY_NORMAL,
                                       PR_GLOBAL_THREAD, PR_JOINABLE_THREAD, aStackSize);
  if (!prThread) {
    // ThreadFunc will not run, so the reference meant for it is dropped here; the smart pointer
    // drops the other.
    thread->Release();
    return NS_ERROR_OUT_OF_MEMORY;
  }
  {
    // The new thread may already have stored this value itself. Both sides write the same one, so
    // either may come first.
    std::lock_guard<std::mutex> guard(thread->mLock);
    thread->mPRThread = prThread;
  }
  *aResult = thread.forget().take();
  return NS_OK;
}

void nsThread::ThreadFunc(void* aArg) {
  nsThread* self = static_cast<nsThread*>(aArg);
  {
    // Create() stores mPRThread after PR_CreateThread returns.
    std::lock_guard<std::mutex> guard(self->mLock);
    self->mPRThread = PR_GetCurrentThread();
  }
  sCurrentThread = self;
  TW_LOG_THREADS("(%p) thread started", self);

  // Moved out of the member and cleared after running, so that the event does not live as long as
  // the thread.
  nsCOMPtr<nsIRunnable> initial = std::move(self->mInitialEvent);
  if (initial) {
    initial->Run();
    initial = nullptr;
  }
  // Run until asked to stop, then drain what is queued.
  for (;;) {
    // False means that shutdown was requested and nothing was ready. An event may have slipped in
    // since, so the queue is checked again under the lock. mEventsDoomed is set in that same
    // locked section, which leaves no gap in which Dispatch could accept an event that would not
    // run.
    if (!self->ProcessOne(true, true)) {
      std::lock_guard<std::mutex> guard(self->mLock);
      if (self->mShutdownRequested && self->mEvents.empty()) {
        self->mEventsDoomed = true;
        break;
      }
    }
  }
  nsCOMPtr<nsIThread> caller;
  std::map<TimerKey, TimerEntry> timers;
  {
    std::lock_guard<std::mutex> guard(self->mLock);
    // Set together with the swap, so AddTimer refuses timers from here on. The old ones are
    // released after the lock is dropped, because releasing them may run other code.
    self->mExited = true;
    caller = std::move(self->mShutdownCaller);
    timers.swap(self->mTimers);
  }
  timers.clear();
  TW_LOG_THREADS("(%p) thread exits", self);
  sCurrentThread = nullptr;
  // Wake the thread waiting in Shutdown.
  if (caller) caller->Dispatch(nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([] {})), DISPATCH_NORMAL);
  caller = nullptr;
  // Drops the reference Create() took for the running thread; self may be gone after this line.
  self->Release();
}

bool nsThread::HasExited() {
  std::lock_guard<std::mutex> guard(mLock);
  return mExited;
}

NS_IMETHODIMP nsThread::Dispatch(nsIRunnable* aEvent, uint32_t aFlags) {
  NS_ENSURE_ARG_POINTER(aEvent);
  if (aFlags & DISPATCH_SYNC) {
    // Waiting for our own queue would hang, so the event runs at once, ahead of those queued. This
    // path returns the event's own result; the cross-thread path returns NS_OK whatever the event
    // returned.
    if (IsCurrent()) return aEvent->Run();
    nsRefPtr<nsThread> caller = Current();
    if (!caller) caller = nsThreadManager::Get()->CurrentThreadOrWrap();
    if (!caller) return NS_ERROR_UNEXPECTED;
    // The event runs there; we keep running our own events meanwhile so a
    // target calling back into us synchronously cannot deadlock.
    struct SyncState {
      std::atomic<bool> mDone{false};
    };
    // Shared because the caller may see mDone and return while the wrapper is still finishing on
    // the other thread. callerRef keeps the caller's thread object alive for the same reason.
    auto state = std::make_shared<SyncState>();
    nsCOMPtr<nsIRunnable> event(aEvent);
    nsCOMPtr<nsIThread> callerRef(caller.get());
    nsCOMPtr<nsIRunnable> wrapper = NS_NewRunnableFunction([event, state, callerRef]() {
      event->Run();
      // Must come before the wake-up event: a caller that woke and still saw false would go back
      // to sleep with nothing left to wake it.
      state->mDone = true;
      callerRef->Dispatch(nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([] {})), DISPATCH_NORMAL);
    });
    nsresult rv = Dispatch(wrapper, DISPATCH_NORMAL);
    wrapper = nullptr;
    if (NS_FAILED(rv)) return rv;
    while (!state->mDone) caller->ProcessOne(true, false);
    return NS_OK;
  }
  {
    std::lock_guard<std::mutex> guard(mLock);
    if (mEventsDoomed) return NS_ERROR_UNEXPECTED;
    mEvents.emplace_back(aEvent);
  }
  mWake.notify_all();
  NotifyObserver();
  return NS_OK;
}

void nsThread::NotifyObserver() {
  // Copied under the lock but called without it, so the observer may call methods that take mLock,
  // such as HasPendingEvents.
  nsCOMPtr<nsIThreadObserver> observer;
  {
    std::lock_guard<std::mutex> guard(mLock);
    observer = mObserver;
  }
  if (observer) observer->OnDispatchedEvent(this);
}

NS_IMETHODIMP nsThread::IsOnCurrentThread(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = IsCurrent();
  return NS_OK;
}

NS_IMETHODIMP nsThread::GetPRThread(PRThread** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::lock_guard<std::mutex> guard(mLock);
  *aResult = mPRThread;
  return NS_OK;
}

NS_IMETHODIMP nsThread::Shutdown() {
  // A wrapped thread is not ours to join, and a thread cannot join itself.
  if (!mOwnsThread || IsCurrent()) return NS_ERROR_UNEXPECTED;
  nsRefPtr<nsThread> caller = Current();
  if (!caller) caller = nsThreadManager::Get()->CurrentThreadOrWrap();
  if (!caller) return NS_ERROR_UNEXPECTED;
  PRThread* prThread;
  {
    std::lock_guard<std::mutex> guard(mLock);
    // A second call returns at once, without waiting for the thread to exit.
    if (mShutdownRequested) return NS_OK;
    mShutdownRequested = true;
    mShutdownCaller = caller.get();
    prThread = mPRThread;
  }
  mWake.notify_all();
  NotifyObserver();
  TW_LOG_THREADS("(%p) shutting down", this);
  // Keep the caller's loop running: the dying thread may still make
  // synchronous calls onto it while it drains.
  while (!HasExited()) caller->ProcessOne(true, false);
  // mExited is set while ThreadFunc still has steps to do; the join waits for those to end.
  PR_JoinThread(prThread);
  nsThreadManager::Get()->Forget(this);
  return NS_OK;
}

NS_IMETHODIMP nsThread::HasPendingEvents(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!IsCurrent()) return NS_ERROR_UNEXPECTED;
  std::lock_guard<std::mutex> guard(mLock);
  *aResult = !mEvents.empty() || (!mTimers.empty() && mTimers.begin()->first.mDeadline <= Clock::now());
  return NS_OK;
}

NS_IMETHODIMP nsThread::ProcessNextEvent(PRBool aMayWait, PRBool* aResult) {
  if (!IsCurrent()) return NS_ERROR_UNEXPECTED;
  bool ran = ProcessOne(aMayWait, false);
  if (aResult) *aResult = ran;
  return NS_OK;
}

// Runs one due timer or one event and returns true. False means nothing ran, because waiting was
// not allowed or because a stop was requested. After each wake the loop looks at both queues
// again, so a spurious wake does no harm.
bool nsThread::ProcessOne(bool aMayWait, bool aStopOnShutdown) {
  nsCOMPtr<nsIRunnable> event;
  TimerEntry timer;
  Clock::time_point due;
  {
    std::unique_lock<std::mutex> guard(mLock);
    for (;;) {
      Clock::time_point now = Clock::now();
      if (!mTimers.empty() && mTimers.begin()->first.mDeadline <= now) {
        auto first = mTimers.begin();
        due = first->first.mDeadline;
        timer = std::move(first->second);
        mTimers.erase(first);
        break;
      }
      if (!mEvents.empty()) {
        event = std::move(mEvents.front());
        mEvents.pop_front();
        break;
      }
      // Tested after both queues, so a thread asked to stop still runs what is queued, while
      // timers not yet due do not hold it up.
      if (!aMayWait || (aStopOnShutdown && mShutdownRequested)) return false;
      if (mTimers.empty()) {
        mWake.wait(guard);
      } else {
        // A copy: the entry may be removed while we sleep.
        const Clock::time_point deadline = mTimers.begin()->first.mDeadline;
        mWake.wait_until(guard, deadline);
      }
    }
  }
  // Counts nested processing, since an event may itself pump this thread.
  ++mNesting;
  if (timer.mTimer) {
    timer.mTimer->Fire(timer.mGeneration, due);
  } else {
    event->Run();
  }
  --mNesting;
  return true;
}

NS_IMETHODIMP nsThread::SetObserver(nsIThreadObserver* aObserver) {
  std::lock_guard<std::mutex> guard(mLock);
  mObserver = aObserver;
  return NS_OK;
}

NS_IMETHODIMP nsThread::GetNextTimerDelay(uint32_t* aDelayMs) {
  NS_ENSURE_ARG_POINTER(aDelayMs);
  std::lock_guard<std::mutex> guard(mLock);
  if (mTimers.empty()) {
    *aDelayMs = PR_UINT32_MAX;
    return NS_OK;
  }
  // PR_UINT32_MAX stands for no timer, so longer waits are capped one below it. With 1.2 ms left,
  // the answer is 2.
  auto left = mTimers.begin()->first.mDeadline - Clock::now();
  if (left <= Clock::duration::zero()) {
    *aDelayMs = 0;
  } else {
    // Round up so a poll never wakes just before the timer is due.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    *aDelayMs = ms >= int64_t(PR_UINT32_MAX) ? PR_UINT32_MAX - 1 : uint32_t(ms);
  }
  return NS_OK;
}

void nsThread::AddTimer(nsTimerImpl* aTimer, Clock::time_point aDeadline, uint64_t aGeneration) {
  {
    std::lock_guard<std::mutex> guard(mLock);
    if (mExited) return;
    // The sequence number keeps keys distinct when deadlines match, as a map holds one entry per
    // key.
    mTimers.emplace(TimerKey{aDeadline, ++mTimerSeq}, TimerEntry{aTimer, aGeneration});
  }
  mWake.notify_all();
  NotifyObserver();
}

void nsThread::RemoveTimer(nsTimerImpl* aTimer) {
  // Declared before the guard, so it is destroyed after the guard has unlocked.
  std::vector<TimerEntry> dropped;  // released after the lock
  std::lock_guard<std::mutex> guard(mLock);
  // The map is ordered by deadline, so finding a timer takes a full scan, which also catches
  // several entries for the same one.
  for (auto it = mTimers.begin(); it != mTimers.end();) {
    if (it->second.mTimer.get() == aTimer) {
      dropped.push_back(std::move(it->second));
      it = mTimers.erase(it);
    } else {
      ++it;
    }
  }
}

void nsThread::DiscardQueues() {
  // These locals outlive the locked block, so events and timers are destroyed without mLock held
  // and their destructors may use this thread.
  std::deque<nsCOMPtr<nsIRunnable>> events;
  std::map<TimerKey, TimerEntry> timers;
  {
    std::lock_guard<std::mutex> guard(mLock);
    events.swap(mEvents);
    timers.swap(mTimers);
  }
}

bool nsThread::NextTimerDeadline(Clock::time_point* aDeadline) {
  std::lock_guard<std::mutex> guard(mLock);
  if (mTimers.empty()) return false;
  *aDeadline = mTimers.begin()->first.mDeadline;
  return true;
}

// The timer half of ProcessOne, used by TW_AdvanceClock: it does not wait, and it leaves queued
// events alone. False means that the earliest timer is not yet due or that there is none.
bool nsThread::FireOneDueTimer() {
  TimerEntry timer;
  Clock::time_point due;
  {
    std::lock_guard<std::mutex> guard(mLock);
    if (mTimers.empty() || mTimers.begin()->first.mDeadline > Clock::now()) return false;
    auto first = mTimers.begin();
    due = first->first.mDeadline;
    timer = std::move(first->second);
    mTimers.erase(first);
  }
  ++mNesting;
  timer.mTimer->Fire(timer.mGeneration, due);
  --mNesting;
  return true;
}
