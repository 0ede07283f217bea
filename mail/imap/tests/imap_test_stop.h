// The end of a URL or a copy, counted: a copy's listener is to hear its
// end once.
#pragma once
#include <chrono>

#include "nsIMsgCopyServiceListener.h"
#include "nsIThread.h"
#include "nsIUrlListener.h"
#include "nsThreadUtils.h"

// Turns an asynchronous end into something a test can wait for. Both the URL and the copy
// callbacks lead to End, which records the latest status and counts the call, and WaitForEnd runs
// the current thread's events until that has happened. Use a new object per operation, since
// stopped is never reset.
class TestStop final : public nsIUrlListener, public nsIMsgCopyServiceListener {
 public:
  NS_DECL_ISUPPORTS
  bool stopped = false;
  int stops = 0;
  // Starts as a failure, so an operation that has not ended cannot pass for a success.
  nsresult status = NS_ERROR_UNEXPECTED;
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aStatus) override { return End(aStatus); }
  NS_IMETHOD OnStartCopy() override { return NS_OK; }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey) override { return NS_OK; }
  NS_IMETHOD GetMessageId(nsACString& aId) override {
    aId.Truncate();
    return NS_OK;
  }
  NS_IMETHOD OnStopCopy(nsresult aStatus) override { return End(aStatus); }

 private:
  nsresult End(nsresult aStatus) {
    stopped = true;
    ++stops;
    status = aStatus;
    return NS_OK;
  }
  ~TestStop() = default;
};
NS_IMPL_ISUPPORTS(TestStop, nsIUrlListener, nsIMsgCopyServiceListener)

inline nsresult WaitForEnd(TestStop* aStop, int aSeconds = 60) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(aSeconds);
  // An end already heard returns at once. Otherwise events are run without blocking, with a short
  // sleep when none is pending, so the deadline is still checked on an idle queue.
  while (!aStop->stopped && std::chrono::steady_clock::now() < deadline)
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(2));
  return aStop->stopped ? aStop->status : NS_ERROR_NET_TIMEOUT;
}

inline nsCOMPtr<nsIEventTarget> Here() {
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  return do_QueryInterface(thread);
}
