// Start and end of a request. OnStopRequest comes exactly once after
// OnStartRequest, also after a Cancel; a failure returned from
// OnStartRequest cancels the request with that status.
#pragma once
#include "nsIRequest.h"

#define NS_IREQUESTOBSERVER_IID {0x9aa78e56, 0xc258, 0x4d8b, {0x9d, 0xd1, 0x98, 0x50, 0xdc, 0x6c, 0xd2, 0x80}}

class nsIRequestObserver : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IREQUESTOBSERVER_IID)
  NS_IMETHOD OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) = 0;
  NS_IMETHOD OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatusCode) = 0;
};
#define NS_DECL_NSIREQUESTOBSERVER                                                 \
  NS_IMETHOD OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) override; \
  NS_IMETHOD OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatusCode) override;
