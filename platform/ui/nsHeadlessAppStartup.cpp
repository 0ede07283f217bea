/*
 * Runs the quit sequence: an optional vote by observers, the process-wide quit flag, the
 * "quit-application" notice, then the closing of windows. The flag is static and atomic, so it is
 * shared by all instances, while the survival depth belongs to one instance.
 */
#include "nsHeadlessAppStartup.h"

#include "nsComponentManagerUtils.h"
#include "nsHeadlessWindowWatcher.h"
#include "nsIObserverService.h"
#include "nsISupportsPrimitives.h"
#include "nsLog.h"

TW_LAZY_LOG_MODULE(StartupLog, "AppStartup")

std::atomic<bool> nsHeadlessAppStartup::sQuitRequested{false};

NS_IMPL_ISUPPORTS(nsHeadlessAppStartup, nsIAppStartup)

NS_IMETHODIMP nsHeadlessAppStartup::Quit(uint32_t aMode) {
  if (aMode != eConsiderQuit && aMode != eAttemptQuit && aMode != eForceQuit) return NS_ERROR_INVALID_ARG;
  // Once a quit has gone through, further requests succeed without doing anything.
  if (sQuitRequested) return NS_OK;
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (aMode == eConsiderQuit) {
    // An open survival area holds back only eConsiderQuit; the other modes go on regardless.
    if (mSurvivalDepth > 0) return NS_OK;
    nsCOMPtr<nsISupportsPRBool> cancel = NS_NewSupportsPRBool(PR_FALSE);
    if (obs && cancel) {
      // Observers veto by setting the shared boolean to true. If the observer service or the
      // boolean is unavailable, no vote is held and the quit proceeds.
      obs->NotifyObservers(cancel, "quit-application-requested", nullptr);
      PRBool cancelled = PR_FALSE;
      cancel->GetData(&cancelled);
      if (cancelled) {
        PR_LOG(StartupLog(), PR_LOG_DEBUG, ("quit cancelled by an observer"));
        return NS_OK;
      }
    }
  }
  // Set first: an observer of "quit-application" that asks to quit again
  // must not start a second round.
  sQuitRequested = true;
  PR_LOG(StartupLog(), PR_LOG_DEBUG, ("quitting (mode %u)", aMode));
  if (obs) obs->NotifyObservers(nullptr, "quit-application", u"shutdown");
  // Comes after the notice, so observers of "quit-application" run before this call closes the
  // windows.
  if (nsHeadlessWindowWatcher* watcher = nsHeadlessWindowWatcher::Get()) watcher->CloseAll();
  return NS_OK;
}

// Areas nest: after two enters, one exit leaves the depth at 1 and eConsiderQuit still does
// nothing.
NS_IMETHODIMP nsHeadlessAppStartup::EnterLastWindowClosingSurvivalArea() {
  ++mSurvivalDepth;
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessAppStartup::ExitLastWindowClosingSurvivalArea() {
  // An exit without a matching enter fails and keeps the depth from going negative.
  if (mSurvivalDepth == 0) return NS_ERROR_FAILURE;
  --mSurvivalDepth;
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessAppStartup::GetShuttingDown(PRBool* aShuttingDown) {
  NS_ENSURE_ARG_POINTER(aShuttingDown);
  *aShuttingDown = sQuitRequested.load();
  return NS_OK;
}
