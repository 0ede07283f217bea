#include "nsMsgShutdownService.h"

#include <prinrval.h>
#include "nsIAppStartup.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISimpleEnumerator.h"
#include "nsLog.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

TW_LAZY_LOG_MODULE(ShutdownLog, "MsgShutdown")

NS_IMPL_ISUPPORTS(nsMsgShutdownService, nsIMsgShutdownService, nsIUrlListener, nsIObserver)

nsresult nsMsgShutdownService::Init() {
  nsresult rv;
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return obs->AddObserver(this, "quit-application-requested", PR_FALSE);
}

nsMsgShutdownService::~nsMsgShutdownService() {
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) obs->RemoveObserver(this, "quit-application-requested");
}

uint32_t nsMsgShutdownService::TaskTimeoutMs() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  int32_t value = 0;
  if (!prefs || NS_FAILED(prefs->GetIntPref(MSG_SHUTDOWN_TASK_TIMEOUT_PREF, &value)) || value <= 0)
    return kDefaultTaskTimeoutMs;
  return uint32_t(value);
}

NS_IMETHODIMP nsMsgShutdownService::Observe(nsISupports*, const char*, const PRUnichar*) {
  nsresult rv;
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return NS_ERROR_UNEXPECTED;
  nsCOMPtr<nsISimpleEnumerator> observers;
  if (NS_FAILED(obs->EnumerateObservers("msg-shutdown", getter_AddRefs(observers))) || !observers) return NS_OK;
  mTasks.clear();
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(observers->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(observers->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIMsgShutdownTask> task = do_QueryInterface(item);
    PRBool needed = PR_FALSE;
    if (task && NS_SUCCEEDED(task->GetNeedsToRunTask(&needed)) && needed) mTasks.push_back(task);
  }
  if (mTasks.empty()) return NS_OK;
  // No progress window here: the tasks run now, each within its bound,
  // and the quit goes on afterwards.
  mTaskIndex = 0;
  mCancelled = false;
  RunTasks();
  mTasks.clear();
  return NS_OK;
}

void nsMsgShutdownService::RunTasks() {
  while (!mCancelled && mTaskIndex < int32_t(mTasks.size())) {
    nsCOMPtr<nsIMsgShutdownTask> task = mTasks[mTaskIndex];
    nsString name;
    task->GetCurrentTaskName(name);
    SetStatusText(name);
    mTaskReported = false;
    PRBool running = PR_TRUE;
    nsresult rv = task->DoShutdownTask(this, nullptr, &running);
    if (NS_SUCCEEDED(rv) && running) {
      uint32_t bound = TaskTimeoutMs();
      PRIntervalTime start = PR_IntervalNow();
      while (!mTaskReported && !mCancelled && PR_IntervalToMilliseconds(PR_IntervalNow() - start) < bound) {
        if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(1));
      }
      if (!mTaskReported && !mCancelled)
        PR_LOG(ShutdownLog(), PR_LOG_WARNING,
               ("(%p) shutdown task %d did not report within %u ms", this, mTaskIndex, bound));
    }
    ++mTaskIndex;
  }
}

NS_IMETHODIMP nsMsgShutdownService::GetNumTasks(int32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = int32_t(mTasks.size());
  return NS_OK;
}

NS_IMETHODIMP nsMsgShutdownService::StartShutdownTasks() {
  RunTasks();
  return NS_OK;
}

NS_IMETHODIMP nsMsgShutdownService::CancelShutdownTasks() {
  mCancelled = true;
  nsresult rv;
  nsCOMPtr<nsIAppStartup> startup = do_GetService(NS_APPSTARTUP_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return NS_ERROR_FAILURE;
  return startup->Quit(nsIAppStartup::eAttemptQuit);
}

NS_IMETHODIMP nsMsgShutdownService::SetShutdownListener(nsIWebProgressListener*) {
  // Listeners attach to a progress window, which this program does not open.
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMsgShutdownService::SetStatusText(const nsAString& aText) {
  PR_LOG(ShutdownLog(), PR_LOG_DEBUG, ("(%p) %s", this, NS_ConvertUTF16toUTF8(aText).get()));
  return NS_OK;
}

NS_IMETHODIMP nsMsgShutdownService::OnStartRunningUrl(nsIURI*) { return NS_OK; }

NS_IMETHODIMP nsMsgShutdownService::OnStopRunningUrl(nsIURI*, nsresult) {
  mTaskReported = true;
  return NS_OK;
}
