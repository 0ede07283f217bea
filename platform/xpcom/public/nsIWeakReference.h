// Weak references: an observer that does not keep its subject alive.
#pragma once
#include "nsCOMPtr.h"

#define NS_IWEAKREFERENCE_IID {0x9188bc85, 0xf92e, 0x11d2, {0x81, 0xef, 0x00, 0x60, 0x08, 0x3a, 0x0b, 0xcf}}
#define NS_ISUPPORTSWEAKREFERENCE_IID {0x9188bc86, 0xf92e, 0x11d2, {0x81, 0xef, 0x00, 0x60, 0x08, 0x3a, 0x0b, 0xcf}}

class nsIWeakReference : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IWEAKREFERENCE_IID)
  // Fails with NS_ERROR_NULL_POINTER once the referent is gone.
  NS_IMETHOD QueryReferent(REFNSIID aIID, void** aResult) = 0;
};

class nsISupportsWeakReference : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISUPPORTSWEAKREFERENCE_IID)
  NS_IMETHOD GetWeakReference(nsIWeakReference** aResult) = 0;
};

class nsWeakReference;

// Mix-in that implements nsISupportsWeakReference; list
// nsISupportsWeakReference in the class's QueryInterface.
class nsSupportsWeakReference : public nsISupportsWeakReference {
 public:
  nsSupportsWeakReference() : mProxy(nullptr) {}
  NS_IMETHOD GetWeakReference(nsIWeakReference** aResult) override;

 protected:
  // This base destructor runs after those of derived classes. A class whose weak references must
  // stop answering before its own members go has to call ClearWeakReferences earlier itself.
  ~nsSupportsWeakReference() override { ClearWeakReferences(); }
  void ClearWeakReferences();
  bool HasWeakReferences() const { return mProxy != nullptr; }

 private:
  friend class nsWeakReference;
  // A raw pointer that holds no reference; null means no weak reference is attached, which is what
  // HasWeakReferences tests.
  nsWeakReference* mProxy;
};

nsIWeakReference* NS_GetWeakReference(nsISupports* aInstance, nsresult* aResult = nullptr);

inline already_AddRefed<nsIWeakReference> do_GetWeakReference(nsISupports* aInstance, nsresult* aResult = nullptr) {
  // Wraps the pointer without another AddRef, so NS_GetWeakReference returns a reference already
  // added, and a direct caller of it must release that.
  return already_AddRefed<nsIWeakReference>(NS_GetWeakReference(aInstance, aResult));
}

// Carries the query into an nsCOMPtr assignment, which calls operator() with the ID of its own
// interface type.
class nsQueryReferent final : public nsCOMPtr_helper {
 public:
  nsQueryReferent(nsIWeakReference* aWeakPtr, nsresult* aErrorPtr) : mWeakPtr(aWeakPtr), mErrorPtr(aErrorPtr) {}
  nsresult operator()(const nsIID& aIID, void** aResult) const override {
    // A null weak pointer gives the same error as a dead referent, so callers need one check for
    // both.
    nsresult rv = mWeakPtr ? mWeakPtr->QueryReferent(aIID, aResult) : NS_ERROR_NULL_POINTER;
    if (NS_FAILED(rv)) *aResult = nullptr;
    if (mErrorPtr) *mErrorPtr = rv;
    return rv;
  }

 private:
  // Borrowed, not counted: the weak reference must outlive the statement that uses this helper.
  nsIWeakReference* mWeakPtr;
  nsresult* mErrorPtr;
};
inline nsQueryReferent do_QueryReferent(nsIWeakReference* aRawPtr, nsresult* aErrorPtr = nullptr) {
  return nsQueryReferent(aRawPtr, aErrorPtr);
}
