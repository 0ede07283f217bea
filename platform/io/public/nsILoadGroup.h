// A set of requests that belong together (one window's loads), itself a
// request: cancelling the group cancels its members. The interface lives
// here because nsIRequest names it; the implementation is the network's.
#pragma once
#include "nsIRequest.h"

#define NS_ILOADGROUP_IID {0xc7e1bc20, 0x46cd, 0x4e07, {0x96, 0xcc, 0xda, 0xae, 0xa0, 0x84, 0x61, 0xf5}}

class nsIRequestObserver;

class nsILoadGroup : public nsIRequest {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILOADGROUP_IID)
  NS_IMETHOD AddRequest(nsIRequest* aRequest, nsISupports* aContext) = 0;
  NS_IMETHOD RemoveRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) = 0;
  NS_IMETHOD GetActiveCount(uint32_t* aCount) = 0;
  NS_IMETHOD GetGroupObserver(nsIRequestObserver** aObserver) = 0;
  NS_IMETHOD SetGroupObserver(nsIRequestObserver* aObserver) = 0;
};
