#include "nsUrlStopListener.h"

NS_IMPL_ISUPPORTS(nsUrlStopListener, nsIUrlListener)

NS_IMETHODIMP nsUrlStopListener::OnStartRunningUrl(nsIURI*) { return NS_OK; }

NS_IMETHODIMP nsUrlStopListener::OnStopRunningUrl(nsIURI*, nsresult aExitCode) {
  mDone = true;
  mStatus = aExitCode;
  return NS_OK;
}
