// A set of requests that belong together (one window's loads), itself a
// request: cancelling the group cancels its members. The interface lives
// here because nsIRequest names it; the implementation is the network's.
#pragma once
#include "nsIRequest.h"

#define NS_ILOADGROUP_IID {0x3de0a31c, 0xfeaf, 0x400f, {0x9f, 0x1e, 0x4e, 0xf7, 0x1f, 0x8b, 0x20, 0xcc}}

class nsIInterfaceRequestor;
class nsIRequestObserver;
class nsISimpleEnumerator;

class nsILoadGroup : public nsIRequest {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILOADGROUP_IID)
  // The observer hears OnStartRequest when a request joins and
  // OnStopRequest when it leaves.
  NS_IMETHOD GetGroupObserver(nsIRequestObserver** aObserver) = 0;
  NS_IMETHOD SetGroupObserver(nsIRequestObserver* aObserver) = 0;
  NS_IMETHOD GetDefaultLoadRequest(nsIRequest** aRequest) = 0;
  NS_IMETHOD SetDefaultLoadRequest(nsIRequest* aRequest) = 0;
  NS_IMETHOD AddRequest(nsIRequest* aRequest, nsISupports* aContext) = 0;
  NS_IMETHOD RemoveRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) = 0;
  NS_IMETHOD GetRequests(nsISimpleEnumerator** aRequests) = 0;
  NS_IMETHOD GetActiveCount(uint32_t* aCount) = 0;
  NS_IMETHOD GetNotificationCallbacks(nsIInterfaceRequestor** aCallbacks) = 0;
  NS_IMETHOD SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) = 0;
};
