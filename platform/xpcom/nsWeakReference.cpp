/*
 * Hands out weak references through a proxy shared by all who ask while it lives. Proxy and
 * referent point at each other without owning, and gWeakLock guards both links:
 * ClearWeakReferences cuts the proxy off from its referent, and the proxy's destructor cuts the
 * other way.
 */
#include <mutex>
#include "nsIWeakReference.h"

// The proxy lives as long as anyone holds it; the referent clears the
// back pointer when it dies. The lock makes QueryReferent safe against a
// referent dying on another thread.
static std::mutex gWeakLock;

class nsWeakReference final : public nsIWeakReference {
 public:
  NS_DECL_ISUPPORTS
  explicit nsWeakReference(nsSupportsWeakReference* aReferent) : mReferent(aReferent) {}
  NS_IMETHOD QueryReferent(REFNSIID aIID, void** aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = nullptr;
    std::lock_guard<std::mutex> guard(gWeakLock);
    if (!mReferent) return NS_ERROR_NULL_POINTER;
    // The lock is held during this call and is not recursive, so the referent's QueryInterface
    // must not ask for a weak reference.
    return mReferent->QueryInterface(aIID, aResult);
  }
  // The caller must hold gWeakLock; taking it here would lock it twice.
  void NoticeReferentDestruction() { mReferent = nullptr; }

 private:
  ~nsWeakReference() override {
    std::lock_guard<std::mutex> guard(gWeakLock);
    if (mReferent) mReferent->mProxy = nullptr;
  }
  nsSupportsWeakReference* mReferent;
};

NS_IMPL_ISUPPORTS(nsWeakReference, nsIWeakReference)

NS_IMETHODIMP nsSupportsWeakReference::GetWeakReference(nsIWeakReference** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::lock_guard<std::mutex> guard(gWeakLock);
  if (!mProxy) mProxy = new nsWeakReference(this);
  *aResult = mProxy;
  mProxy->AddRef();
  return NS_OK;
}

void nsSupportsWeakReference::ClearWeakReferences() {
  std::lock_guard<std::mutex> guard(gWeakLock);
  if (mProxy) {
    mProxy->NoticeReferentDestruction();
    mProxy = nullptr;
  }
}

// Returns a reference the caller owns, or null. aResult is optional.
nsIWeakReference* NS_GetWeakReference(nsISupports* aInstance, nsresult* aResult) {
  nsresult rv = NS_ERROR_NULL_POINTER;
  nsIWeakReference* result = nullptr;
  if (aInstance) {
    nsCOMPtr<nsISupportsWeakReference> factory = do_QueryInterface(aInstance, &rv);
    if (factory) rv = factory->GetWeakReference(&result);
  }
  if (aResult) *aResult = rv;
  return result;
}
