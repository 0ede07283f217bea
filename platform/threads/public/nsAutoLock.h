// RAII guards over NSPR locks and monitors, and named monitors.
//
//   PRLock* mLock;  // Protects mQueue.
//   { nsAutoLock guard(mLock); ... }
//   { nsAutoMonitor mon(mMonitor); while (!ready) mon.Wait(); }
//   { nsAutoCMonitor mon(this); ... }   // monitor keyed by an address
//
// NSPR monitors are re-entrant; locks are not.
#pragma once
#include <prlock.h>
#include <prmon.h>
#include <prcmon.h>
#include "nscore.h"

class nsAutoLock {
 public:
  explicit nsAutoLock(PRLock* aLock) : mLock(aLock) { PR_Lock(mLock); }
  ~nsAutoLock() { PR_Unlock(mLock); }
  nsAutoLock(const nsAutoLock&) = delete;
  nsAutoLock& operator=(const nsAutoLock&) = delete;

  // Named locks are only a debugging aid in NSPR; the name is not kept.
  static PRLock* NewLock(const char* aName) { return PR_NewLock(); }
  static void DestroyLock(PRLock* aLock) {
    if (aLock) PR_DestroyLock(aLock);
  }

 private:
  PRLock* mLock;
};

class nsAutoMonitor {
 public:
  explicit nsAutoMonitor(PRMonitor* aMonitor) : mMonitor(aMonitor), mEntered(true) { PR_EnterMonitor(mMonitor); }
  ~nsAutoMonitor() {
    if (mEntered) PR_ExitMonitor(mMonitor);
  }
  nsAutoMonitor(const nsAutoMonitor&) = delete;
  nsAutoMonitor& operator=(const nsAutoMonitor&) = delete;

  PRStatus Wait(PRIntervalTime aTimeout = PR_INTERVAL_NO_TIMEOUT) { return PR_Wait(mMonitor, aTimeout); }
  PRStatus Notify() { return PR_Notify(mMonitor); }
  PRStatus NotifyAll() { return PR_NotifyAll(mMonitor); }
  // For a caller that must call out without the monitor.
  void Exit() {
    if (mEntered) PR_ExitMonitor(mMonitor);
    mEntered = false;
  }
  void Enter() {
    if (!mEntered) PR_EnterMonitor(mMonitor);
    mEntered = true;
  }

  // A new monitor of the caller's own. The name is a debugging aid.
  static PRMonitor* NewMonitor(const char* aName) { return PR_NewMonitor(); }
  static void DestroyMonitor(PRMonitor* aMonitor) {
    if (aMonitor) PR_DestroyMonitor(aMonitor);
  }
  // The process-wide monitor of that name ("signon-lock", ...): every
  // caller asking for the same name gets the same re-entrant monitor. It
  // lives until the process ends; do not destroy it.
  static PRMonitor* GetNamedMonitor(const char* aName);

 private:
  PRMonitor* mMonitor;
  bool mEntered;
};

// A monitor keyed by an object's address (NSPR's cached monitors).
class nsAutoCMonitor {
 public:
  explicit nsAutoCMonitor(void* aAddress) : mAddress(aAddress) { PR_CEnterMonitor(mAddress); }
  ~nsAutoCMonitor() { PR_CExitMonitor(mAddress); }
  nsAutoCMonitor(const nsAutoCMonitor&) = delete;
  nsAutoCMonitor& operator=(const nsAutoCMonitor&) = delete;
  PRStatus Wait(PRIntervalTime aTimeout = PR_INTERVAL_NO_TIMEOUT) { return PR_CWait(mAddress, aTimeout); }
  PRStatus Notify() { return PR_CNotify(mAddress); }
  PRStatus NotifyAll() { return PR_CNotifyAll(mAddress); }

 private:
  void* mAddress;
};
