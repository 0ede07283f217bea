#include "nsMsgStatusFeedback.h"

#include "nsClock.h"
#include "nsIChannel.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgHeaderSink.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsIMsgWindow.h"
#include "nsIStringBundle.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsMsgStatusFeedback, nsIMsgStatusFeedback, nsIProgressEventSink, nsIWebProgressListener,
                  nsISupportsWeakReference)

namespace {
// The mail URL type of a message being displayed.
constexpr uint32_t kDisplayUrlType = 2;
}  // namespace

nsString nsMsgStatusFeedback::BundleText(const PRUnichar* aName) {
  nsString text;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (bundles) bundles->CreateBundle("chrome://messenger/locale/messenger.properties", getter_AddRefs(bundle));
  PRUnichar* found = nullptr;
  if (bundle && NS_SUCCEEDED(bundle->GetStringFromName(aName, &found)) && found) text.Adopt(found);
  return text;
}

NS_IMETHODIMP nsMsgStatusFeedback::OnStateChange(nsIWebProgress*, nsIRequest* aRequest, uint32_t aStateFlags,
                                                 nsresult) {
  if (!(aStateFlags & nsIWebProgressListener::STATE_IS_NETWORK)) return NS_OK;
  if (aStateFlags & nsIWebProgressListener::STATE_START) {
    mLastPercentage = 0;
    StartMeteors();
    return ShowStatusString(BundleText(u"documentLoading"));
  }
  if (aStateFlags & nsIWebProgressListener::STATE_STOP) {
    MessageLoaded(aRequest);
    StopMeteors();
    return ShowStatusString(BundleText(u"documentDone"));
  }
  return NS_OK;
}

// A displayed message finished loading: its window's header sink hears
// the end of the download and its folder remembers it as the last loaded.
void nsMsgStatusFeedback::MessageLoaded(nsIRequest* aRequest) {
  nsCOMPtr<nsIChannel> channel = do_QueryInterface(aRequest);
  nsCOMPtr<nsIURI> uri;
  if (channel) channel->GetURI(getter_AddRefs(uri));
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(uri);
  PRBool display = PR_FALSE;
  if (!mailUrl || NS_FAILED(mailUrl->IsUrlType(kDisplayUrlType, &display)) || !display) return;
  nsCOMPtr<nsIMsgWindow> window;
  mailUrl->GetMsgWindow(getter_AddRefs(window));
  nsCOMPtr<nsIMsgHeaderSink> sink;
  if (window) window->GetMsgHeaderSink(getter_AddRefs(sink));
  if (sink) sink->OnEndMsgDownload(mailUrl);
  nsCOMPtr<nsIMsgFolder> folder;
  mailUrl->GetFolder(getter_AddRefs(folder));
  nsCOMPtr<nsIMsgMessageUrl> messageUrl = do_QueryInterface(mailUrl);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  if (messageUrl) messageUrl->GetMessageHeader(getter_AddRefs(hdr));
  nsMsgKey key = nsMsgKey(-1);
  if (folder && hdr && NS_SUCCEEDED(hdr->GetMessageKey(&key))) folder->SetLastMessageLoaded(key);
}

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
