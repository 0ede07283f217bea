/*
 * Keeps a list of running requests and applies Cancel, Suspend and Resume to each of them.
 * AddRequest and RemoveRequest change the list first and then tell the group observer, so a count
 * read in the callback is already up to date. Because requests may call back into the group, the
 * loops and the enumerator work on copies that hold their own references.
 */
#include "nsLoadGroup.h"

#include <algorithm>
#include "nsISimpleEnumerator.h"

NS_IMPL_ISUPPORTS(nsLoadGroup, nsILoadGroup, nsIRequest)

namespace {
// Walks a snapshot of the requests.
class RequestEnumerator final : public nsISimpleEnumerator {
 public:
  NS_DECL_ISUPPORTS
  explicit RequestEnumerator(std::vector<nsCOMPtr<nsIRequest>> aItems) : mItems(std::move(aItems)) {}
  NS_IMETHOD HasMoreElements(PRBool* aResult) override {
    *aResult = mNext < mItems.size();
    return NS_OK;
  }
  NS_IMETHOD GetNext(nsISupports** aResult) override {
    if (mNext >= mItems.size()) return NS_ERROR_FAILURE;
    // The caller receives its own reference; mNext moves on with each call, so the walk runs once.
    NS_ADDREF(*aResult = mItems[mNext++].get());
    return NS_OK;
  }

 private:
  ~RequestEnumerator() = default;
  // Owning copies, so a request that leaves the group during the walk is still returned and stays
  // alive.
  std::vector<nsCOMPtr<nsIRequest>> mItems;
  size_t mNext = 0;
};
NS_IMPL_ISUPPORTS(RequestEnumerator, nsISimpleEnumerator)
}  // namespace

NS_IMETHODIMP nsLoadGroup::GetName(nsACString& aName) {
  aName.clear();
  return NS_OK;
}
NS_IMETHODIMP nsLoadGroup::IsPending(PRBool* aResult) {
  *aResult = !mRequests.empty();
  return NS_OK;
}
NS_IMETHODIMP nsLoadGroup::GetStatus(nsresult* aStatus) {
  *aStatus = mStatus;
  return NS_OK;
}
NS_IMETHODIMP nsLoadGroup::Cancel(nsresult aStatus) {
  if (NS_SUCCEEDED(aStatus)) return NS_ERROR_INVALID_ARG;
  // A request may leave the group while it is cancelled: work on a copy.
  std::vector<nsCOMPtr<nsIRequest>> all = mRequests;
  // The code is visible through GetStatus just during the loop; afterwards the group is back at
  // NS_OK and can be used for new requests.
  mStatus = aStatus;
  nsresult first = NS_OK;
  for (auto& r : all) {
    nsresult rv = r->Cancel(aStatus);
    // One failure does not stop the rest; the first one is returned.
    if (NS_FAILED(rv) && NS_SUCCEEDED(first)) first = rv;
  }
  mStatus = NS_OK;
  return first;
}
NS_IMETHODIMP nsLoadGroup::Suspend() {
  ++mSuspended;
  std::vector<nsCOMPtr<nsIRequest>> all = mRequests;
  for (auto& r : all) r->Suspend();
  return NS_OK;
}
NS_IMETHODIMP nsLoadGroup::Resume() {
  // Refuses a Resume without a matching Suspend, which would wrap the unsigned counter from 0 to
  // 4294967295.
  if (!mSuspended) return NS_ERROR_UNEXPECTED;
  --mSuspended;
  std::vector<nsCOMPtr<nsIRequest>> all = mRequests;
  for (auto& r : all) r->Resume();
  return NS_OK;
}
NS_IMETHODIMP nsLoadGroup::GetLoadGroup(nsILoadGroup** aLoadGroup) {
  NS_IF_ADDREF(*aLoadGroup = mParent.get());
  return NS_OK;
}
NS_IMETHODIMP nsLoadGroup::SetLoadGroup(nsILoadGroup* aLoadGroup) {
  mParent = aLoadGroup;
  return NS_OK;
}
NS_IMETHODIMP nsLoadGroup::GetLoadFlags(nsLoadFlags* aLoadFlags) {
  *aLoadFlags = mLoadFlags;
  return NS_OK;
}
NS_IMETHODIMP nsLoadGroup::SetLoadFlags(nsLoadFlags aLoadFlags) {
  mLoadFlags = aLoadFlags;
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::GetGroupObserver(nsIRequestObserver** aObserver) {
  NS_IF_ADDREF(*aObserver = mObserver.get());
  return NS_OK;
}
NS_IMETHODIMP nsLoadGroup::SetGroupObserver(nsIRequestObserver* aObserver) {
  mObserver = aObserver;
  return NS_OK;
}
NS_IMETHODIMP nsLoadGroup::GetDefaultLoadRequest(nsIRequest** aRequest) {
  NS_IF_ADDREF(*aRequest = mDefaultRequest.get());
  return NS_OK;
}
NS_IMETHODIMP nsLoadGroup::SetDefaultLoadRequest(nsIRequest* aRequest) {
  mDefaultRequest = aRequest;
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::AddRequest(nsIRequest* aRequest, nsISupports* aContext) {
  if (!aRequest) return NS_ERROR_NULL_POINTER;
  // Adding a request twice is a success without effect: the observer hears a single start, and one
  // RemoveRequest takes it out.
  if (std::find(mRequests.begin(), mRequests.end(), aRequest) != mRequests.end()) return NS_OK;
  mRequests.emplace_back(aRequest);
  if (mObserver) mObserver->OnStartRequest(aRequest, aContext);
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::RemoveRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) {
  if (!aRequest) return NS_ERROR_NULL_POINTER;
  auto it = std::find(mRequests.begin(), mRequests.end(), aRequest);
  if (it == mRequests.end()) return NS_ERROR_FAILURE;
  // Erasing drops the group's reference, which may be the last; keep holds the request until the
  // observer has been told.
  nsCOMPtr<nsIRequest> keep = *it;
  mRequests.erase(it);
  if (mObserver) mObserver->OnStopRequest(aRequest, aContext, aStatus);
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::GetRequests(nsISimpleEnumerator** aRequests) {
  NS_ADDREF(*aRequests = new RequestEnumerator(mRequests));
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::GetActiveCount(uint32_t* aCount) {
  *aCount = uint32_t(mRequests.size());
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::GetNotificationCallbacks(nsIInterfaceRequestor** aCallbacks) {
  NS_IF_ADDREF(*aCallbacks = mCallbacks.get());
  return NS_OK;
}
NS_IMETHODIMP nsLoadGroup::SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) {
  mCallbacks = aCallbacks;
  return NS_OK;
}
