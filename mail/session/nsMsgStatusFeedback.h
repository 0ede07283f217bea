// "@zoduvid.ezu/messenger/statusfeedback;1": passes status texts and
// progress to the user interface's status bar object, at most one progress
// report per 250 ms below 100 %.
#pragma once

#include <cstdint>

#include "nsCOMPtr.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIProgressEventSink.h"
#include "nsIWeakReference.h"
#include "nsIWebProgress.h"

#define NS_MSGSTATUSFEEDBACK_CID {0x0d1e5f7a, 0x2b63, 0x4f39, {0xa8, 0x4c, 0x71, 0x9e, 0x02, 0xd5, 0x3b, 0xe4}}

// As a web progress listener of the message pane it shows a load's start
// ("documentLoading", meteors on) and end ("documentDone", meteors off),
// and tells the window and folder of a displayed message that it loaded.
class nsMsgStatusFeedback final : public nsIMsgStatusFeedback,
                                  public nsIProgressEventSink,
                                  public nsIWebProgressListener,
                                  public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROGRESSEVENTSINK

  NS_IMETHOD OnStateChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest, uint32_t aStateFlags,
                           nsresult aStatus) override;
  NS_IMETHOD OnProgressChange(nsIWebProgress*, nsIRequest*, int32_t, int32_t, int32_t, int32_t) override {
    return NS_OK;
  }
  NS_IMETHOD OnLocationChange(nsIWebProgress*, nsIRequest*, nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStatusChange(nsIWebProgress*, nsIRequest*, nsresult, const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD OnSecurityChange(nsIWebProgress*, nsIRequest*, uint32_t) override { return NS_OK; }

  NS_IMETHOD ShowStatusString(const nsAString& aStatus) override;
  NS_IMETHOD StartMeteors() override;
  NS_IMETHOD StopMeteors() override;
  NS_IMETHOD ShowProgress(int32_t aPercent) override;
  NS_IMETHOD SetStatusString(const nsAString& aStatus) override;
  NS_IMETHOD SetWrappedStatusFeedback(nsIMsgStatusFeedback* aFeedback) override;

  static constexpr uint64_t kMinProgressIntervalMs = 250;

 private:
  ~nsMsgStatusFeedback() override = default;
  already_AddRefed<nsIMsgStatusFeedback> Wrapped();
  // A text of "messenger.properties"; empty when the bundle lacks it.
  nsString BundleText(const PRUnichar* aName);
  void MessageLoaded(nsIRequest* aRequest);

  nsCOMPtr<nsIWeakReference> mWrappedWeak;
  int32_t mLastPercentage = 0;
  bool mProgressReported = false;  // a report below 100 % since the last 100 %
  uint64_t mLastProgressTime = 0;
};
