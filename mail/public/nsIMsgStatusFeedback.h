// Status line and progress meter of a mail window, as the user interface
// shows them. Implemented by "@zoduvid.ezu/messenger/statusfeedback;1"
// over the window's own object.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IMSGSTATUSFEEDBACK_IID {0x9b5f4a0e, 0x3c1d, 0x4e62, {0x9a, 0x17, 0x5d, 0x2e, 0x80, 0x41, 0xc3, 0x6b}}
#define NS_MSGSTATUSFEEDBACK_CONTRACTID "@zoduvid.ezu/messenger/statusfeedback;1"

class nsIMsgStatusFeedback : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSTATUSFEEDBACK_IID)
  NS_IMETHOD ShowStatusString(const nsAString& aStatus) = 0;
  NS_IMETHOD StartMeteors() = 0;
  NS_IMETHOD StopMeteors() = 0;
  NS_IMETHOD ShowProgress(int32_t aPercent) = 0;
  NS_IMETHOD SetStatusString(const nsAString& aStatus) = 0;
  NS_IMETHOD SetWrappedStatusFeedback(nsIMsgStatusFeedback* aFeedback) = 0;
};
