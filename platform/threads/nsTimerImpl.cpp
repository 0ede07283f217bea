/*
 * Implements one-shot and repeating timers that wait in the queue of the thread that created them.
 * The Init variants store one kind of target and arm the timer; the thread's loop later calls
 * Fire, which calls that target and re-arms a repeating timer. Each arming or disarming raises
 * mGeneration, which is how Fire recognizes a queue entry or a running callback that has been
 * overtaken.
 */
#include "nsTimerImpl.h"

#include "nsThreadManager.h"
#include "nsThreadsLog.h"

NS_IMPL_ISUPPORTS(nsTimerImpl, nsITimer)

// Timers fire on the thread that created them, wherever Init is called.
nsTimerImpl::nsTimerImpl() : mThread(nsThreadManager::Get()->CurrentThreadOrWrap()) {}

static bool ValidType(uint32_t aType) {
  return aType == nsITimer::TYPE_ONE_SHOT || aType == nsITimer::TYPE_REPEATING_SLACK ||
         aType == nsITimer::TYPE_REPEATING_PRECISE;
}

// The generation goes up before queueing, so the new entry carries the current number and earlier
// entries become stale. mThread must not be null here.
void nsTimerImpl::ArmLocked(nsThread::Clock::time_point aDeadline) {
  ++mGeneration;
  mArmed = true;
  mThread->AddTimer(this, aDeadline, mGeneration);
}

void nsTimerImpl::DisarmLocked(nsCOMPtr<nsIObserver>& aOldObserver, nsCOMPtr<nsITimerCallback>& aOldCallback) {
  // Removing the queue entry is not enough if the thread's loop has already taken it out to fire;
  // the new generation makes Fire ignore that one.
  ++mGeneration;
  mArmed = false;
  if (mThread) mThread->RemoveTimer(this);
  aOldObserver = std::move(mObserver);
  aOldCallback = std::move(mCallback);
  mFunc = nullptr;
  mClosure = nullptr;
  mKind = Kind::kNone;
}

nsresult nsTimerImpl::InitCommon(Kind aKind, nsIObserver* aObserver, nsITimerCallback* aCallback,
                                 nsTimerCallbackFunc aFunc, void* aClosure, uint32_t aDelayMs, uint32_t aType) {
  // Both checks come before the disarming, so a rejected call leaves an earlier schedule running.
  if (!ValidType(aType)) return NS_ERROR_INVALID_ARG;
  if (!mThread) return NS_ERROR_UNEXPECTED;
  // References dropped after the lock: a callback's destructor may touch
  // timers.
  nsCOMPtr<nsIObserver> oldObserver;
  nsCOMPtr<nsITimerCallback> oldCallback;
  std::lock_guard<std::recursive_mutex> guard(mLock);
  DisarmLocked(oldObserver, oldCallback);
  mKind = aKind;
  mObserver = aObserver;
  mCallback = aCallback;
  mFunc = aFunc;
  mClosure = aClosure;
  mDelay = aDelayMs;
  mType = aType;
  ArmLocked(nsThread::Clock::now() + std::chrono::milliseconds(aDelayMs));
  return NS_OK;
}

NS_IMETHODIMP nsTimerImpl::Init(nsIObserver* aObserver, uint32_t aDelayMs, uint32_t aType) {
  NS_ENSURE_ARG_POINTER(aObserver);
  return InitCommon(Kind::kObserver, aObserver, nullptr, nullptr, nullptr, aDelayMs, aType);
}

NS_IMETHODIMP nsTimerImpl::InitWithCallback(nsITimerCallback* aCallback, uint32_t aDelayMs, uint32_t aType) {
  NS_ENSURE_ARG_POINTER(aCallback);
  return InitCommon(Kind::kCallback, nullptr, aCallback, nullptr, nullptr, aDelayMs, aType);
}

NS_IMETHODIMP nsTimerImpl::InitWithFuncCallback(nsTimerCallbackFunc aFunc, void* aClosure, uint32_t aDelayMs,
                                                uint32_t aType) {
  NS_ENSURE_ARG_POINTER(aFunc);
  return InitCommon(Kind::kFunc, nullptr, nullptr, aFunc, aClosure, aDelayMs, aType);
}

NS_IMETHODIMP nsTimerImpl::Cancel() {
  nsCOMPtr<nsIObserver> oldObserver;
  nsCOMPtr<nsITimerCallback> oldCallback;
  std::lock_guard<std::recursive_mutex> guard(mLock);
  DisarmLocked(oldObserver, oldCallback);
  return NS_OK;
}

// Works in three steps: copy the target under the lock, call it with this lock released, then lock
// again to settle what follows. The copied references keep the target alive even if it cancels the
// timer from inside its own callback.
void nsTimerImpl::Fire(uint64_t aGeneration, nsThread::Clock::time_point aDueTime) {
  // The callback may drop the last outside reference, and members are still read after it returns.
  nsRefPtr<nsTimerImpl> kungFuDeathGrip(this);
  Kind kind;
  nsCOMPtr<nsIObserver> observer;
  nsCOMPtr<nsITimerCallback> callback;
  nsTimerCallbackFunc func;
  void* closure;
  uint64_t generation;
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    if (aGeneration != mGeneration || !mArmed) return;  // cancelled or re-armed since
    kind = mKind;
    observer = mObserver;
    callback = mCallback;
    func = mFunc;
    closure = mClosure;
    if (mType == TYPE_REPEATING_PRECISE) {
      // Keep the schedule; a timer far behind skips the missed turns.
      auto next = aDueTime + std::chrono::milliseconds(mDelay);
      auto now = nsThread::Clock::now();
      // With a delay of 100 ms and a due time of 1000, firing at 1030 gives 1100, but firing at
      // 1350 gives 1350 instead of the missed 1100.
      if (next < now) next = now;
      ArmLocked(next);
    } else {
      // While its callback runs, such a timer counts as unarmed, so SetDelay then just stores the
      // value, and a slack timer uses it for the next turn.
      mArmed = false;
    }
    // Read after the precise re-arm above, so that re-arm is not mistaken below for a change made
    // by the callback.
    generation = mGeneration;
  }
  switch (kind) {
    case Kind::kObserver:
      observer->Observe(static_cast<nsITimer*>(this), NS_TIMER_CALLBACK_TOPIC, nullptr);
      break;
    case Kind::kCallback:
      callback->Notify(this);
      break;
    case Kind::kFunc:
      func(this, closure);
      break;
    case Kind::kNone:
      break;
  }
  nsCOMPtr<nsIObserver> oldObserver;
  nsCOMPtr<nsITimerCallback> oldCallback;
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    if (generation != mGeneration) return;  // the callback re-armed or cancelled it
    if (mType == TYPE_REPEATING_SLACK) {
      // The delay counts from the end of the callback: with 100 ms, a callback running from 0 to
      // 30 is followed by the next turn at 130.
      ArmLocked(nsThread::Clock::now() + std::chrono::milliseconds(mDelay));
    } else if (mType == TYPE_ONE_SHOT) {
      // A fired one-shot lets go of its callback.
      oldObserver = std::move(mObserver);
      oldCallback = std::move(mCallback);
    }
  }
}

NS_IMETHODIMP nsTimerImpl::GetDelay(uint32_t* aDelayMs) {
  NS_ENSURE_ARG_POINTER(aDelayMs);
  std::lock_guard<std::recursive_mutex> guard(mLock);
  *aDelayMs = mDelay;
  return NS_OK;
}

// An armed timer starts its wait over with the new delay: armed at 0 for 500 ms and set to 200 at
// time 300, it comes due at 500. An unarmed timer stays unarmed.
NS_IMETHODIMP nsTimerImpl::SetDelay(uint32_t aDelayMs) {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  mDelay = aDelayMs;
  if (mArmed) {
    mThread->RemoveTimer(this);
    ArmLocked(nsThread::Clock::now() + std::chrono::milliseconds(aDelayMs));
  }
  return NS_OK;
}

NS_IMETHODIMP nsTimerImpl::GetType(uint32_t* aType) {
  NS_ENSURE_ARG_POINTER(aType);
  std::lock_guard<std::recursive_mutex> guard(mLock);
  *aType = mType;
  return NS_OK;
}

NS_IMETHODIMP nsTimerImpl::SetType(uint32_t aType) {
  if (!ValidType(aType)) return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::recursive_mutex> guard(mLock);
  // The queue entry is left alone; a waiting timer keeps its deadline and follows the new type
  // when it fires.
  mType = aType;
  return NS_OK;
}

NS_IMETHODIMP nsTimerImpl::GetClosure(void** aClosure) {
  NS_ENSURE_ARG_POINTER(aClosure);
  std::lock_guard<std::recursive_mutex> guard(mLock);
  *aClosure = mClosure;
  return NS_OK;
}

// Gives null with NS_OK for a timer set up with an observer or a function. The reference is added
// under the lock, so a Cancel on another thread cannot release the callback first.
NS_IMETHODIMP nsTimerImpl::GetCallback(nsITimerCallback** aCallback) {
  NS_ENSURE_ARG_POINTER(aCallback);
  std::lock_guard<std::recursive_mutex> guard(mLock);
  *aCallback = mCallback.get();
  NS_IF_ADDREF(*aCallback);
  return NS_OK;
}
