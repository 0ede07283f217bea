// Progress and status of a request, for status bars.
#pragma once
#include "nsISupports.h"

#define NS_IPROGRESSEVENTSINK_IID {0x9d088152, 0x6be0, 0x46a4, {0x83, 0x2a, 0x4e, 0x78, 0x9d, 0x01, 0xa5, 0x41}}

class nsIRequest;

class nsIProgressEventSink : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROGRESSEVENTSINK_IID)
  // aProgressMax UINT64_MAX = unknown.
  NS_IMETHOD OnProgress(nsIRequest* aRequest, nsISupports* aContext, uint64_t aProgress, uint64_t aProgressMax) = 0;
  // aStatusArg: text to fill into the status message (a host name ...).
  NS_IMETHOD OnStatus(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus, const PRUnichar* aStatusArg) = 0;
};
#define NS_DECL_NSIPROGRESSEVENTSINK                                                                        \
  NS_IMETHOD OnProgress(nsIRequest* aRequest, nsISupports* aContext, uint64_t aProgress, uint64_t aProgressMax) \
      override;                                                                                             \
  NS_IMETHOD OnStatus(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus, const PRUnichar* aStatusArg) \
      override;
