// The thread manager service: owns the list of live threads, the main
// thread's nsThread, and joins what is left at "xpcom-shutdown-threads".
#pragma once
#include <mutex>
#include <vector>
#include "nsIObserver.h"
#include "nsIThreadManager.h"
#include "nsThread.h"

class nsThreadManager final : public nsIThreadManager, public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD NewThread(uint32_t aStackSize, nsIThread** aResult) override;
  NS_IMETHOD GetMainThread(nsIThread** aResult) override;
  NS_IMETHOD GetCurrentThread(nsIThread** aResult) override;
  NS_IMETHOD GetIsMainThread(PRBool* aResult) override;
  NS_DECL_NSIOBSERVER

  // The one manager; never null.
  static nsThreadManager* Get();
  // Called on the main thread at registration: wraps it and listens for
  // the shutdown topic.
  nsresult Init();
  nsresult NewThreadWithEvent(uint32_t aStackSize, nsIRunnable* aInitialEvent, nsIThread** aResult);
  nsThread* MainThread() const { return mMainThread; }
  using nsIThreadManager::IsMainThread;  // the interface's, beside this one
  bool IsMainThread() const { return mMainPRThread && PR_GetCurrentThread() == mMainPRThread; }
  // The caller's nsThread, made on first use for a foreign thread.
  nsThread* CurrentThreadOrWrap();
  // A thread that was shut down leaves the list.
  void Forget(nsThread* aThread);

 private:
  nsThreadManager() = default;
  ~nsThreadManager() = default;
  void ShutdownThreads();

  std::mutex mLock;                          // Protects mThreads.
  std::vector<nsRefPtr<nsThread>> mThreads;  // made here or wrapped, not yet shut down
  nsRefPtr<nsThread> mMainThread;            // set once on the main thread
  PRThread* mMainPRThread = nullptr;
};
