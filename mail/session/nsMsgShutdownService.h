// Runs the mail shutdown tasks when the program is asked to quit.
#pragma once

#include <vector>
#include "nsCOMPtr.h"
#include "nsIMsgShutdown.h"
#include "nsIObserver.h"
#include "nsIUrlListener.h"

#define NS_MSGSHUTDOWNSERVICE_CID {0x483c8abb, 0xecf9, 0x48a3, {0xa3, 0x94, 0x2c, 0x60, 0x4b, 0x60, 0x3b, 0xd6}}
// Milliseconds a started task has to report before it counts as done.
#define MSG_SHUTDOWN_TASK_TIMEOUT_PREF "mail.shutdown.task_timeout_ms"

class nsMsgShutdownService final : public nsIMsgShutdownService, public nsIUrlListener, public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  nsresult Init();
  NS_IMETHOD GetNumTasks(int32_t* aCount) override;
  NS_IMETHOD StartShutdownTasks() override;
  NS_IMETHOD CancelShutdownTasks() override;
  NS_IMETHOD SetShutdownListener(nsIWebProgressListener* aListener) override;
  NS_IMETHOD SetStatusText(const nsAString& aText) override;
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) override;

  static const uint32_t kDefaultTaskTimeoutMs = 30000;

 private:
  ~nsMsgShutdownService();
  void RunTasks();
  uint32_t TaskTimeoutMs();

  std::vector<nsCOMPtr<nsIMsgShutdownTask>> mTasks;
  int32_t mTaskIndex = 0;
  bool mTaskReported = false;
  bool mCancelled = false;
};
