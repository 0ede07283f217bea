// The timer component. Armed timers live in their thread's timer queue,
// which holds a reference, so an armed timer fires even when its creator
// dropped it.
#pragma once
#include <mutex>
#include "nsCOMPtr.h"
#include "nsITimer.h"
#include "nsThread.h"

class nsTimerImpl final : public nsITimer {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(nsIObserver* aObserver, uint32_t aDelayMs, uint32_t aType) override;
  NS_IMETHOD InitWithCallback(nsITimerCallback* aCallback, uint32_t aDelayMs, uint32_t aType) override;
  NS_IMETHOD InitWithFuncCallback(nsTimerCallbackFunc aFunc, void* aClosure, uint32_t aDelayMs,
                                  uint32_t aType) override;
  NS_IMETHOD Cancel() override;
  NS_IMETHOD GetDelay(uint32_t* aDelayMs) override;
  NS_IMETHOD SetDelay(uint32_t aDelayMs) override;
  NS_IMETHOD GetType(uint32_t* aType) override;
  NS_IMETHOD SetType(uint32_t aType) override;
  NS_IMETHOD GetClosure(void** aClosure) override;
  NS_IMETHOD GetCallback(nsITimerCallback** aCallback) override;

  nsTimerImpl();
  // Called by the owning thread's loop for a queue entry that came due.
  void Fire(uint64_t aGeneration, nsThread::Clock::time_point aDueTime);

 private:
  ~nsTimerImpl() = default;
  enum class Kind : uint8_t { kNone, kObserver, kCallback, kFunc };
  nsresult InitCommon(Kind aKind, nsIObserver* aObserver, nsITimerCallback* aCallback, nsTimerCallbackFunc aFunc,
                      void* aClosure, uint32_t aDelayMs, uint32_t aType);
  // With mLock held: queues the timer on mThread for aDeadline.
  void ArmLocked(nsThread::Clock::time_point aDeadline);
  void DisarmLocked(nsCOMPtr<nsIObserver>& aOldObserver, nsCOMPtr<nsITimerCallback>& aOldCallback);

  std::recursive_mutex mLock;  // Protects all members.
  Kind mKind = Kind::kNone;
  nsCOMPtr<nsIObserver> mObserver;
  nsCOMPtr<nsITimerCallback> mCallback;
  nsTimerCallbackFunc mFunc = nullptr;
  void* mClosure = nullptr;
  uint32_t mDelay = 0;
  uint32_t mType = TYPE_ONE_SHOT;
  uint64_t mGeneration = 0;  // bumped by every Init, Cancel and re-arm
  bool mArmed = false;
  nsRefPtr<nsThread> mThread;
};
