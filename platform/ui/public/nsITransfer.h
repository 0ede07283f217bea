// "@zoduvid.ezu/transfer;1": the progress of one download into a file, as
// a download manager shows it. The platform ships none; a caller goes on
// without one. After Init it hears the download as a web progress
// listener: OnProgressChange as bytes arrive, OnStateChange with
// STATE_STOP and the status at the end.
#pragma once
#include <prtime.h>
#include "nsIWebProgress.h"

class nsILocalFile;
class nsIMIMEInfo;
class nsIRequest;
class nsIURI;

#define NS_TRANSFER_CONTRACTID "@zoduvid.ezu/transfer;1"
#define NS_ITRANSFER_IID {0x23c51569, 0xe9a1, 0x4a92, {0xad, 0xeb, 0x3f, 0xd3, 0x5e, 0x7a, 0x41, 0x0b}}

class nsITransfer : public nsIWebProgressListener {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITRANSFER_IID)
  // aMIMEInfo may be null; aRequest is what a cancel stops.
  NS_IMETHOD Init(nsIURI* aSource, nsIURI* aTarget, const nsAString& aDisplayName, nsIMIMEInfo* aMIMEInfo,
                  PRTime aStartTime, nsILocalFile* aTempFile, nsIRequest* aRequest) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsITransfer, NS_ITRANSFER_IID)
