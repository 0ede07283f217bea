#include "nsMsgStatusFeedback.h"

#include "nsClock.h"
#include "nsIStringBundle.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsMsgStatusFeedback, nsIMsgStatusFeedback, nsIProgressEventSink, nsISupportsWeakReference)

already_AddRefed<nsIMsgStatusFeedback> nsMsgStatusFeedback::Wrapped() {
  nsCOMPtr<nsIMsgStatusFeedback> wrapped;
  if (mWrappedWeak) wrapped = do_QueryReferent(mWrappedWeak);
  return wrapped.forget();
}

NS_IMETHODIMP nsMsgStatusFeedback::ShowStatusString(const nsAString& aStatus) {
  nsCOMPtr<nsIMsgStatusFeedback> wrapped = Wrapped();
  return wrapped ? wrapped->ShowStatusString(aStatus) : NS_OK;
}

NS_IMETHODIMP nsMsgStatusFeedback::StartMeteors() {
  nsCOMPtr<nsIMsgStatusFeedback> wrapped = Wrapped();
  return wrapped ? wrapped->StartMeteors() : NS_OK;
}

NS_IMETHODIMP nsMsgStatusFeedback::StopMeteors() {
  nsCOMPtr<nsIMsgStatusFeedback> wrapped = Wrapped();
  return wrapped ? wrapped->StopMeteors() : NS_OK;
}

NS_IMETHODIMP nsMsgStatusFeedback::ShowProgress(int32_t aPercent) {
  if (aPercent == mLastPercentage) return NS_OK;
  // A finish without any progress before it is not worth a flicker.
  if (mLastPercentage == 0 && aPercent >= 100) return NS_OK;
  mLastPercentage = aPercent;
  if (aPercent < 100) {
    uint64_t now = TW_IntervalNowMs();
    if (mProgressReported && now - mLastProgressTime < kMinProgressIntervalMs) return NS_OK;
    mProgressReported = true;
    mLastProgressTime = now;
  } else {
    mProgressReported = false;
    mLastProgressTime = 0;
  }
  nsCOMPtr<nsIMsgStatusFeedback> wrapped = Wrapped();
  return wrapped ? wrapped->ShowProgress(aPercent) : NS_OK;
}

NS_IMETHODIMP nsMsgStatusFeedback::SetStatusString(const nsAString& aStatus) {
  nsCOMPtr<nsIMsgStatusFeedback> wrapped = Wrapped();
  return wrapped ? wrapped->SetStatusString(aStatus) : NS_OK;
}

NS_IMETHODIMP nsMsgStatusFeedback::SetWrappedStatusFeedback(nsIMsgStatusFeedback* aFeedback) {
  NS_ENSURE_ARG_POINTER(aFeedback);
  mWrappedWeak = do_GetWeakReference(aFeedback);
  return mWrappedWeak ? NS_OK : NS_ERROR_NO_INTERFACE;
}

NS_IMETHODIMP nsMsgStatusFeedback::OnProgress(nsIRequest*, nsISupports*, uint64_t, uint64_t) { return NS_OK; }

NS_IMETHODIMP nsMsgStatusFeedback::OnStatus(nsIRequest*, nsISupports*, nsresult aStatus,
                                           const PRUnichar* aStatusArg) {
  nsresult rv;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  PRUnichar* text = nullptr;
  rv = bundles->FormatStatusMessage(aStatus, aStatusArg, &text);
  if (NS_FAILED(rv)) return rv;
  nsString status(text ? text : u"");
  if (text) NS_Free(text);
  return ShowStatusString(status);
}
