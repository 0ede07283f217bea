// The requests of one operation: the group observer hears each one join
// and leave, Cancel cancels them all. Used on one thread.
#pragma once
#include <vector>
#include "nsCOMPtr.h"
#include "nsIChannel.h"
#include "nsIInterfaceRequestor.h"
#include "nsIRequestObserver.h"

// A group is itself a request, so it can be cancelled, suspended or queried like one. It is
// reference counted, with a private destructor: it goes when the last reference is released.
class nsLoadGroup final : public nsILoadGroup {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUEST
  NS_IMETHOD GetGroupObserver(nsIRequestObserver** aObserver) override;
  NS_IMETHOD SetGroupObserver(nsIRequestObserver* aObserver) override;
  NS_IMETHOD GetDefaultLoadRequest(nsIRequest** aRequest) override;
  NS_IMETHOD SetDefaultLoadRequest(nsIRequest* aRequest) override;
  NS_IMETHOD AddRequest(nsIRequest* aRequest, nsISupports* aContext) override;
  NS_IMETHOD RemoveRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) override;
  NS_IMETHOD GetRequests(nsISimpleEnumerator** aRequests) override;
  NS_IMETHOD GetActiveCount(uint32_t* aCount) override;
  NS_IMETHOD GetNotificationCallbacks(nsIInterfaceRequestor** aCallbacks) override;
  NS_IMETHOD SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) override;

 private:
  ~nsLoadGroup() = default;
  // In order of joining, each request once; AddRequest and RemoveRequest are the methods that
  // change it.
  std::vector<nsCOMPtr<nsIRequest>> mRequests;
  nsCOMPtr<nsIRequestObserver> mObserver;
  nsCOMPtr<nsIRequest> mDefaultRequest;
  nsCOMPtr<nsIInterfaceRequestor> mCallbacks;
  nsCOMPtr<nsILoadGroup> mParent;
  nsLoadFlags mLoadFlags = LOAD_NORMAL;
  nsresult mStatus = NS_OK;
  // Count of Suspend calls not yet matched by Resume; two of the first need two of the second.
  uint32_t mSuspended = 0;
};
