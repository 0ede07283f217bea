// The mechanism under the proxy object manager. A proxy class for an
// interface derives from the interface and from nsProxyObjectBase, and
// forwards each method through CallOnTarget:
//
//   class nsFooProxy final : public nsIFoo, public nsProxyObjectBase {
//    public:
//     NS_DECL_ISUPPORTS
//     nsFooProxy(nsIEventTarget* t, nsISupports* o, int32_t f)
//         : nsProxyObjectBase(t, o, f), mReal(do_QueryInterface(o)) {}
//     NS_IMETHOD GetCount(int32_t* aCount) override {
//       return CallOnTarget([=] { return mReal->GetCount(aCount); });
//     }
//    private:
//     ~nsFooProxy() { ReleaseOnTarget(mReal); }
//     nsCOMPtr<nsIFoo> mReal;
//   };
//   NS_RegisterProxyClass(NS_GET_IID(nsIFoo), NS_PROXY_CLASS_FACTORY(nsFooProxy, nsIFoo));
//
// For asynchronous proxies the lambda runs later: it must capture copies
// of its arguments (strings by value, interface pointers as nsCOMPtr), not
// pointers into the caller's frame.
#pragma once
#include <functional>
#include "nsCOMPtr.h"
#include "nsIEventTarget.h"
#include "nsIProxyObjectManager.h"

class nsProxyObjectBase {
 public:
  nsProxyObjectBase(nsIEventTarget* aTarget, nsISupports* aObject, int32_t aFlags);
  virtual ~nsProxyObjectBase();

  nsIEventTarget* Target() const { return mTarget; }
  int32_t Flags() const { return mFlags; }

 protected:
  // Sync: runs aCall on the target (directly when already there) and
  // returns its result. Async: queues it and returns NS_OK, or the
  // dispatch failure.
  nsresult CallOnTarget(std::function<nsresult()> aCall);
  // Hands the last reference of a proxied object to the target thread.
  template <class T>
  void ReleaseOnTarget(nsCOMPtr<T>& aObject) {
    T* raw = nullptr;
    aObject.forget(&raw);
    ReleaseRawOnTarget(raw);
  }
  void ReleaseRawOnTarget(nsISupports* aObject);

 private:
  nsCOMPtr<nsIEventTarget> mTarget;
  nsCOMPtr<nsISupports> mObject;  // the real object's identity
  int32_t mFlags;
};

// Builds a proxy for aObject; aObject answers aIID.
typedef nsresult (*nsProxyClassFactory)(nsIEventTarget* aTarget, nsISupports* aObject, int32_t aFlags,
                                        void** aResult);
// Registers (or replaces) the proxy class of one interface. Any thread.
nsresult NS_RegisterProxyClass(REFNSIID aIID, nsProxyClassFactory aFactory);

#define NS_PROXY_CLASS_FACTORY(_ProxyClass, _Interface)                                           \
  [](nsIEventTarget* aTarget, nsISupports* aObject, int32_t aFlags, void** aResult) -> nsresult { \
    nsCOMPtr<_Interface> real = do_QueryInterface(aObject);                                      \
    if (!real) return NS_ERROR_NO_INTERFACE;                                                      \
    _ProxyClass* proxy = new _ProxyClass(aTarget, aObject, aFlags);                               \
    proxy->AddRef();                                                                              \
    *aResult = static_cast<_Interface*>(proxy);                                                   \
    return NS_OK;                                                                                 \
  }

// Shorthand for GetProxyForObject through the manager.
nsresult NS_GetProxyForObject(nsIEventTarget* aTarget, REFNSIID aIID, nsISupports* aObject, int32_t aFlags,
                              void** aResult);
